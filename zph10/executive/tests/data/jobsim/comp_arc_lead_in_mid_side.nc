; jobsim: --homed --param 99=50
; Square pocket turned 45 degrees, entered at the middle of a side by a
; tangent arc: every side is cut, or the run is refused before it moves;
; never the arc alone and straight out
G90 G17 G0 X0.0000 Y0.0000 Z0
G41 D40 G1 X0.4950 Y-1.0607 F20
G3 X1.0607 Y-1.0607 I0.2828 J0.2828
G1 X2.1213 Y0.0000
G1 X0.0000 Y2.1213
G1 X-2.1213 Y0.0000
G1 X0.0000 Y-2.1213
G1 X1.0607 Y-1.0607
G40 G1 X0.0000 Y0.0000
M2
