; inverse time example
G20
T1 M6
G0 X0 Y0 Z1
G1 Z0.5
G1 G93 X0.0 Y0.0 Z0.0
X2.0 F10
X2.0 Y1.0
Y3.0 F20
(a comment)
G94
Z1.0
X5.0
