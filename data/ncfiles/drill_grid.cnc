; Drilling grid of six holes with a canned cycle
G20 G17 G90 G54
G0 Z0.5
S1500 M3
G81 X0.5 Y0.5 Z-0.25 R0.1 F15
X1.0
X1.5
Y1.0
X1.0
X0.5
G80
G0 Z0.5
M5
M30
