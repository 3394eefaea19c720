; jobsim: --config mill3mm
; An inch program on the millimetre machine
G90 G0 X0 Y0 Z0
G1 X10 F100
G20 X1 Y1
G3 X2 Y2 R1
