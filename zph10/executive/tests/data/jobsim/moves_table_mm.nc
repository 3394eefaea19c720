; jobsim: --config mill3mm --cmds --table X=zph10/executive/tests/data/jobsim/moves_x_mm.tab
; A metric machine with a table in thousandths of a millimetre on X
G90 G1 X10 F500
X25
X12.7
X-5
X300
