; jobsim: --cmds
; Rapids in legs: Z up first, Z down last; the card's rapid mode 194 at the axis's rapid rate
G90 G0 X1 Y1
Z0.5
X3 Y2 Z1
X4 Z-1
X4 Y-3
