; jobsim: --param 99=5
; Compensation switched from the left (G41) to the right (G42) mid-contour
; takes the tool across the programmed corner, into both walls: refused
; before any move, naming the wall
G90 G17 G0 X0 Y-1 Z0
G41 D50 G1 X0 Y0 F20
X2
G42 X4
Y2
D30 X2 Y3
X0 Y2
G40 G1 X-1 Y2
