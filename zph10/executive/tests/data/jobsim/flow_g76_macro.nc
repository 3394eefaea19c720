; jobsim: --files zph10/executive/tests/data/jobsim/flow_g76_macro.files
; G76 with the spindle orientation macro zph10.m19
G0 X0 Y0 Z1
S800 M3
G98 G76 X1 Y1 Z-0.3 R0.1 Q0.05 F5
G80
