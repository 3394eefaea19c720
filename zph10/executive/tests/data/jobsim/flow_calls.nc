; jobsim: --files zph10/executive/tests/data/jobsim/flow_calls.files
; M98 by number with repeats in P and in L, and by quoted file name
G0 X0 Y0 Z0
#100 = 0
M98 P20012
M98 P12 L2
M98 P12 L0
M98 "PART.CNC" P2
#101 = #100
G0 X#101
