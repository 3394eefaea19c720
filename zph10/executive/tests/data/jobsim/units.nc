; Program units: a metric program on the inch machine, a G20/G21 switch in
; the middle of a block's words (the block is read again in the new units)
G90 G0 X0 Y0 Z0
G21 G1 X25.4 F254
Y25.4
G20 X2 Y2
X1 G21 Y50.8
G4 X2.5
