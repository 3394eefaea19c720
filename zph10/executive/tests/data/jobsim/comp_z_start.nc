; jobsim: --param 99=5
; Compensation switched on with a move in Z alone: the next move in X and Y
; is the lead-in
G90 G17 G0 X0 Y-1 Z1
G41 D50 G1 Z-0.5 F20
X0 Y0
X2
Y2
G40 G1 X3 Y2
