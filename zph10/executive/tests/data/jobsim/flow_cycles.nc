; jobsim: --param 73=0.02 --param 74=4 --param 84=3
; G73 chip breaking, G74 floating tap (spindle codes of parameters 74 and 84),
; G76 fine boring without an orientation macro (M19 is refused), G82 dwell
G0 X0 Y0 Z1
S500 M3
G98 G73 X1 Y1 Z-0.5 R0.1 Q0.2 F10
G82 X2 Y1 Z-0.2 R0.1 P0.5
G74 X3 Y1 Z-0.4 R0.2 F20 P1
G76 X4 Y1 Z-0.3 R0.1 Q0.05 P0.25
G80
