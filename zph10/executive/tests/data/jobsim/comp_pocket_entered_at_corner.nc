; jobsim: --param 99=1
; Square pocket (G41 counter-clockwise, D 0.5) entered at a corner with a
; hold-back shorter than the contour: the run is read whole before it moves,
; so the closing corner is trimmed where both walls are clear and the pocket
; is cut whole
G90 G17 G0 X1 Y1 Z0
G41 D50 G1 X0 Y0 F20
X2
Y2
X0
Y0
G40 G1 X1 Y1
