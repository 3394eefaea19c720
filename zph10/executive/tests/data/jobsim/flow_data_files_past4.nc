; jobsim: --param 72=0
; Data files: M120 creates, M121 appends, M122 part and M124 machine
; positions, M123 values, M127 the date and time (the harness clock)
; (left out: it fails in flow_data_files.nc)
G54 G0 X1 Y2 Z-0.5
M120 "probe#1.txt"
M122 ; first point
M122/XZ L1
M124/Y
#100 = 3.14159
M123 P#100 Q2 R8
M123 Q12 P-1
M123 ; comment only
M127
M121 "probe#1.txt"
M123 P7 Q0
M120 "../escape.txt"
