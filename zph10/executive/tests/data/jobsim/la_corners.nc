; jobsim: --lookahead
; Look-ahead over corners: straight on, a right angle, a reversal, a feed
; change, then a program stop that ends the motion sequence.
G90 G1 X1 F20
X2
X2 Y1
X1.5 Y1.0001
X0.5
X1.5
F60 Y2
M0
G0 Z0.5
G1 X0 Y0 F40
