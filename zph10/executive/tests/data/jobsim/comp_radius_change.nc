; jobsim: --param 99=5
; The tool radius changes mid-contour (D50 to D30) on an outside corner:
; the corner is filled at the larger radius and the path meets the smaller
G90 G17 G0 X0 Y-1 Z0
G41 D50 G1 X0 Y0 F20
X2
X4 Y-0.5
D30 X4 Y2
X0 Y2
G40 G1 X-1 Y2
