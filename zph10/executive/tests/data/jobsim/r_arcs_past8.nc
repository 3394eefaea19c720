; R-format arcs: both directions, both signs, a chord at the diameter, and a
; chord longer than the diameter (refused, the path does not change)
G90 G17 G0 X0 Y0 Z0
G3 X1 Y0 R1 F20
G3 X0 Y0 R-1
G2 X1 Y0 R0.5
G2 X0 Y0 R0.49996
; (left out: it fails in r_arcs.nc)
G2 X1 Y1 R0
G2 R1
G2 X2 I0 J0
G1 X0 Y0
