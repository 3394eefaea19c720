; jobsim: --param 99=5
; Square of side 2 counter-clockwise with the tool inside (G41, radius 0.25):
; the offset sides are trimmed where they cross at the inner corners
G90 G17 G0 X1 Y1 Z0
G41 D50 G1 X1 Y0 F20
X2
Y2
X0
Y0
X1
G40 G1 X1 Y1
