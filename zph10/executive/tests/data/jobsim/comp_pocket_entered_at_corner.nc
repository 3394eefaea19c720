; jobsim: --param 99=1
; Square pocket (G41 counter-clockwise, D 0.5) entered at a corner with a
; hold-back shorter than the contour: at the closure the entry is seen
; within the tool's reach of the last side, and the run stops there
G90 G17 G0 X1 Y1 Z0
G41 D50 G1 X0 Y0 F20
X2
Y2
X0
Y0
G40 G1 X1 Y1
