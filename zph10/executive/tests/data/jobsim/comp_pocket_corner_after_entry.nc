; jobsim: --param 99=5
; Triangle pocket (G41 counter-clockwise, D 0.4) entered 0.2 before its 63
; degree corner: the tool cannot reach the entry without cutting into the
; second side, so the contour is refused before it moves
G90 G17 G0 X1.5312 Y0.9201 Z0
G41 D40 G1 X2.8 Y0 F20
X3 Y0
X1.5936 Y2.7602
X0 Y0
X2.8 Y0
G40 G1 X1.5312 Y0.9201
