; jobsim: --config mill4
; Scaling and mirroring: G51 with P, with I J factors, a mirror in X that
; turns G2 into G3, and the refusals
G90 G17 G0 X0 Y0 Z0
G51 X0 Y0 Z0 P2
G1 X1 Y1 F10
G91 X1
G90 G3 X1 Y2 R1
G50
G0 X0 Y0
G51 X0 Y0 Z0 I-1 J1 K1
G2 X1 Y1 I1 J0
G2 X2 Y0 R1
G1 X0 Y0
; (left out: it fails in scaling.nc)
G28
G50
G51 A1 P2
G51 X0
G51 X0 Y0 P3 G52
G0 X0 Y0
