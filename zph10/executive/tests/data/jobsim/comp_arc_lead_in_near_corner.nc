; jobsim: --homed --param 99=1
; Square pocket entered by a tangent arc that ends 0.1 before a corner, within
; the tool's reach of the next side: the contour closes where the arc ends, so
; the arc is a lead through the pocket's waste, not a wall, and the run is cut
; whole
G90 G17 G0 X0.0000 Y0.0000 Z0
G41 D40 G1 X1.0000 Y-1.1000 F20
G3 X1.4000 Y-1.5000 I0.4000 J0.0000
G1 X1.5000 Y-1.5000
G1 X1.5000 Y1.5000
G1 X-1.5000 Y1.5000
G1 X-1.5000 Y-1.5000
G1 X1.4000 Y-1.5000
G40 G1 X0.0000 Y0.0000
M2
