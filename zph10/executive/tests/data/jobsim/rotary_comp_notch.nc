; jobsim: --config mill4 --cmds --param 99=5
; Outside square with a notch narrower than the tool on its top side, the A
; axis turning along every move: the path is bridged over the notch and the
; walls beside it are cut in part; each piece keeps the A of its fraction
; of the move, and a bridge runs from the A where the path leaves to the A
; where it comes back. A plunge in Z alone after a lead-in without Z.
G90 G17 G20 G0 X-1 Y1 Z0.1 A0
G41 D61 G1 X0 Y1 F20
G1 Z-0.2 A5
G1 X0 Y2 A12.5
G1 X0.8 Y2
G1 X0.8 Y1.97 A20
G1 X1.2 Y1.97 A25
G1 X1.2 Y2 A27.5
G1 X2 Y2 A40
G1 X2 Y0 A60
G1 X0 Y0 A80
G1 X0 Y1 A90
G40 G1 X-1 Y1 A95
M2
