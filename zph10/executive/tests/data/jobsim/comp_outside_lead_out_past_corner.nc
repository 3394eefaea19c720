; jobsim: --param 99=5
; Outside pentagon (G41 clockwise, D 0.8) entered 0.3 along its first side,
; with a lead-out of 1.0 along that side past its far corner, across the
; second side's offset: the whole contour is cut before the lead-out
G90 G17 G0 X2.2895 Y-0.8241 Z0
G41 D80 G1 X1.3486 Y-0.4854 F20
X0.5257 Y-1.6180
X-1.3764 Y-1.0000
X-1.3764 Y1.0000
X0.5257 Y1.6180
X1.7013 Y0.0000
X1.3486 Y-0.4854
G40 G1 X-0.0621 Y-2.4271
