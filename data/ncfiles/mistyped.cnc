; A square with a mistyped word on line 8: the run stops there with an error
G20 G17 G90 G54
G0 X0 Y0 Z0.5
G1 Z-0.05 F20
G1 X1 F30
Y1
X0
G1 Y0 Z-0.05 W0.5
G0 Z0.5
M30
