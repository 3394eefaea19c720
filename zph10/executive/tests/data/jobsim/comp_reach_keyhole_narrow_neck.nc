; jobsim: --param 99=5
; A keyhole: a 2 x 1 pocket joined by a neck 0.24 wide to a round chamber
; R 0.5; D 0.4 cannot pass the neck and the chamber would be left: refused
; before any move.
; expect: refused
G90 G17 G40 G20
G0 X-1.0000 Y0.0000 Z0
G41 D40 G1 X-2.0000 Y0.0000 F20
G1 X-2.0000 Y-0.5000
G1 X0.0000 Y-0.5000
G1 X0.0000 Y-0.1200
G1 X0.6146 Y-0.1200
G3 X0.6146 Y0.1200 I0.4854 J0.1200
G1 X0.0000 Y0.1200
G1 X0.0000 Y0.5000
G1 X-2.0000 Y0.5000
G1 X-2.0000 Y0.0000
G40 G1 X-1.0000 Y0.0000
