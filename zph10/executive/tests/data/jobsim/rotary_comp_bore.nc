; jobsim: --config mill4 --cmds --param 99=50
; A bore entered on a half circle after a G41 block of its own, the A axis
; turning along the entry, the circle and the lead-out.
G90 G17 G20 G0 X0 Y0 Z-0.2 A0
G41 D61
G3 X1 Y0 I0.5 J0 A10 F20
G3 X1 Y0 I-1 J0 A100
G40 G1 X0 Y0 A110
M2
