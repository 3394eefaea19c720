; R arcs in a tilted plane: the centre is found in the plane tilted by the
; G117 angles and turned back; with both angles 0 the plane is the plain one
G90 G0 X0 Y0 Z0
G117 P0 Q0 G2 X1 Y0 R0.5 F10
G117 P30 Q0
G3 X1 Y1 R1
G117 P0 Q45
G2 X2 Y1 R1
G17 G1 X0 Y0 Z0
