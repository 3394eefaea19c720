; jobsim: --param 99=5
; A D pocket (arc R 1 closed by a line) entered on its arc at 30 degrees by
; a short radial line, D 0.5: the arc is cut from its entry, whole.
; expect: cut
G90 G17 G40 G20
G0 X0.4330 Y0.2500 Z0
G41 D50 G1 X0.8660 Y0.5000 F20
G3 X0.0000 Y1.0000 I-0.8660 J-0.5000
G1 X0.0000 Y-1.0000
G3 X0.8660 Y0.5000 I0.0000 J1.0000
G40 G1 X0.5000 Y0.0000
