; A square from a subprogram, a program stop, and the square again
G20 G17 G90 G54
G0 X0 Y0 Z0.5
M98 P1001
M0
G0 X1
M98 P1001
G0 X0 Y0
M30
