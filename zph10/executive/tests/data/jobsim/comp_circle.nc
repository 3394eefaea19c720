; jobsim: --param 99=5
; Full circle of radius 1 with the tool inside: split into quarters of radius
; 0.75, entered from the centre and left towards it
G90 G17 G0 X0 Y0 Z0
G41 D50 G1 X1 Y0 F20
G3 X1 Y0 I-1 J0
G40 G1 X0 Y0
