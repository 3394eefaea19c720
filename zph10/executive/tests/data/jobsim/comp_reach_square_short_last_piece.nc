; jobsim: --param 99=5
; A square pocket (D 0.4) whose first side is X1.97 then X2, the last piece
; shorter than the radius: cut whole.
; expect: cut
G90 G17 G40 G20
G0 X1.0000 Y1.0000 Z0
G41 D40 G1 X0.0000 Y0.0000 F20
G1 X1.9700 Y0.0000
G1 X2.0000 Y0.0000
G1 X2.0000 Y2.0000
G1 X0.0000 Y2.0000
G1 X0.0000 Y0.0000
G40 G1 X1.0000 Y1.0000
