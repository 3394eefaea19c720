; Coordinate rotation: G68 about the origin and about a centre, incremental
; moves, an arc under rotation, and the refusals
G90 G17 G0 X0 Y0 Z0
G68 R30
G1 X1 F10
G91 X1
G90 G3 X1 Y1 I-1 J0
G69
G0 X0 Y0
G68 X1 Y1 R90
G1 X2 Y1
G28 X0
G69
G68 X0
