; jobsim: --param 99=5
; A 3 x 2 pocket cut clockwise with G42 (D 0.4), its bottom notched 0.2 wide
; and 0.3 deep: the notch is out of reach, the rest is cut whole.
; expect: cut
G90 G17 G40 G20
G0 X1.5000 Y1.0000 Z0
G42 D40 G1 X1.5000 Y2.0000 F20
G1 X3.0000 Y2.0000
G1 X3.0000 Y0.0000
G1 X1.6000 Y0.0000
G1 X1.6000 Y-0.3000
G1 X1.4000 Y-0.3000
G1 X1.4000 Y0.0000
G1 X0.0000 Y0.0000
G1 X0.0000 Y2.0000
G1 X1.5000 Y2.0000
G40 G1 X1.5000 Y1.0000
