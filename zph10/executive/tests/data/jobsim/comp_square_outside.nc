; jobsim: --param 99=5
; Square of side 2 counter-clockwise with the tool outside (G42, radius 0.25):
; the offset sides are joined by quarter circles about the corners
G90 G17 G0 X1 Y-1 Z0
G42 D50 G1 X1 Y0 F20
X2
Y2
X0
Y0
X1
G40 G1 X1 Y-1
