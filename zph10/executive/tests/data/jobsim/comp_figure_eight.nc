; jobsim: --param 99=10
; A path that crosses itself (a figure eight whose last side crosses the
; lead-in): the tool would run across its own walls, so the run is refused
; before any move
G90 G17 G0 X0.5 Y-1.5 Z0
G41 D20 G1 X0.5 Y0.5 F20
X1 Y1
Y-1
X-1 Y1
Y-1
X1 Y-0.5
G40
G1 X2 Y-0.5
