; jobsim: --param 99=5
; A bore R 1 cut with r 0.6 (D120), entered by a radial line at 30 degrees:
; the tool meets the bore at 30 degrees and cuts the whole wall.
; expect: cut
G90 G17 G40 G20
G0 X0.0000 Y0.0000 Z0
G41 D120 G1 X0.8660 Y0.5000 F20
G3 X0.8660 Y0.5000 I-0.8660 J-0.5000
G40 G1 X0.0000 Y0.0000
