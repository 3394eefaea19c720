; jobsim: --cmds
; Feed moves in counts: speed words, the leading axis, slices of at most 32600 counts
G90 G1 X1 F10
X1.5 Y0.5 Z-0.1 F20
X5 Y0.5
Y-3 F200
G91 X-0.00004
X-0.5 Y0.5 Z0.1
