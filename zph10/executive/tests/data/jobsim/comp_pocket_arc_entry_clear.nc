; jobsim: --param 99=5
; Square pocket (G41 counter-clockwise, D 0.24) whose first side is an arc of
; radius 2 bulging into it. Compensation starts on that arc, with no lead-in
; line, 0.3 short of the 60 degree corner at its end: that arc is the run's
; lead-in, not a wall, and the closing arc's copy runs into the corner it
; leaves, so the run is refused before it moves
G90 G17 G0 X0.7299 Y-0.87 Z0
G41 D24 G2 X1 Y-1 I-0.7299 J-1.862 F20
G1 Y1
X-1
Y-1
G2 X0.7299 Y-0.87 I1 J-1.7321
G40 G1 X0 Y0
