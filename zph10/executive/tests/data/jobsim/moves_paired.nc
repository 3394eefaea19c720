; jobsim: --cmds --param 75=10 --position X=2
; Y paired with X: Y's counts are taken from its position relative to X's machine position (X stands at 2)
G90 G1 Y1 F10
Y3
X1
