; jobsim: --param 99=5
; Helix: one turn of radius 1 from Z0 to Z-4 with the tool outside; every
; quarter descends 1
G90 G17 G0 X0 Y0 Z0
G42 D50 G1 X1 Y0 F20
G3 X1 Y0 Z-4 I-1 J0
G40 G1 X2 Y0
