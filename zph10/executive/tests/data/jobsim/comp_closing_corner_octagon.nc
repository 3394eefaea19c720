; jobsim: --homed --param 99=5
; Octagon pocket (G41, D 0.4) entered 0.05 after the corner where it closes,
; with a hold-back shorter than the contour: refused before any move
G90 G17 G0 X0.0000 Y0.0000 Z0
G41 D40 G1 X1.4809 Y0.0462 F20
G1 X1.0607 Y1.0607
G1 X0.0000 Y1.5000
G1 X-1.0607 Y1.0607
G1 X-1.5000 Y0.0000
G1 X-1.0607 Y-1.0607
G1 X0.0000 Y-1.5000
G1 X1.0607 Y-1.0607
G1 X1.5000 Y0.0000
G1 X1.4809 Y0.0462
G40 G1 X0.0000 Y0.0000
M2
