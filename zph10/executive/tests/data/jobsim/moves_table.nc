; jobsim: --cmds --table X=zph10/executive/tests/data/jobsim/moves_x.tab
; X with a leadscrew table: entries at the points, interpolated between them, the backward table when moving minus, the end entries beyond the table
G90 G1 X1 F10
X2.5
X1.5
X-1
X12
