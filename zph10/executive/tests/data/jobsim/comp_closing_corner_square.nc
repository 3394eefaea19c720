; jobsim: --homed --param 99=1
; 3 in square pocket (G41, D 0.4) entered 0.06 after the corner where it
; closes: refused before any move, not after the first side
G90 G17 G0 X0.0000 Y0.0000 Z0
G41 D40 G1 X-1.4400 Y-1.5000 F20
G1 X1.5000 Y-1.5000
G1 X1.5000 Y1.5000
G1 X-1.5000 Y1.5000
G1 X-1.5000 Y-1.5000
G1 X-1.4400 Y-1.5000
G40 G1 X0.0000 Y0.0000
M2
