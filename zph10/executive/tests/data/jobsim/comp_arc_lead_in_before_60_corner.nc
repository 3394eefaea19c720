; jobsim: --homed --param 99=50
; Triangle pocket (G41, D 0.42: the tool reaches 0.364 along a side from a
; 60 degree corner) entered by a tangent arc that ends 0.4 before a corner:
; clear of it, so the contour is cut whole
G90 G17 G0 X0.0000 Y0.0000 Z0
G41 D42 G1 X0.6800 Y-0.4460 F20
G3 X1.1000 Y-0.8660 I0.4200 J0.0000
G1 X1.5000 Y-0.8660
G1 X0.0000 Y1.7320
G1 X-1.5000 Y-0.8660
G1 X1.1000 Y-0.8660
G40 G1 X0.0000 Y0.0000
M2
