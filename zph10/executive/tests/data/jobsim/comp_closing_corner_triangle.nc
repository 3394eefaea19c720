; jobsim: --homed --param 99=1
; Triangle pocket (G41, D 0.4) entered 0.2 after its 63 degree corner, where
; the contour closes: the tool would stand 0.111 inside the closing side. The
; run is read whole and refused before any move, naming that side
G90 G17 G0 X0.0000 Y0.0000 Z0
G41 D40 G1 X1.3780 Y-0.7419 F20
G1 X0.0624 Y1.8401
G1 X-1.5312 Y-0.9201
G1 X1.4688 Y-0.9201
G1 X1.3780 Y-0.7419
G40 G1 X0.0000 Y0.0000
M2
