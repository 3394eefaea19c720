; jobsim: --param 99=5
; Lead-in moves: a line at an angle, then a start of compensation on an arc;
; lead-out moves end exactly at their programmed points
G90 G17 G0 X-1 Y-1 Z0
G41 D50 G1 X0 Y0 F20
X2
G40 G1 X3 Y-1
G0 X0 Y-2
G42 D50 G2 X1 Y-1 I1 J0
G1 X3 Y-1
G40 G1 X4 Y-2
