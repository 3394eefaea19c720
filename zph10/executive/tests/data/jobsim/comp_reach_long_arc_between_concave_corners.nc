; jobsim: --param 99=5
; A pocket whose top is a long arc (R 2.5) meeting its sides at two concave
; corners, D 0.4: the arc can be reached along nearly all its length and is
; cut.
; expect: cut
G90 G17 G40 G20
G0 X1.5000 Y0.5000 Z0
G41 D40 G1 X1.5000 Y0.0000 F20
G1 X3.0000 Y0.0000
G1 X3.0000 Y1.0000
G3 X0.0000 Y1.0000 I-1.5000 J-1.2000
G1 X0.0000 Y0.0000
G1 X1.5000 Y0.0000
G40 G1 X1.5000 Y0.5000
