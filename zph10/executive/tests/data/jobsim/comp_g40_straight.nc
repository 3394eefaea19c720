; jobsim: --param 99=5
; G40 on a block of its own: the move after it runs straight from the last
; offset point to its programmed end; an arc right after G40 is refused
G90 G17 G0 X0 Y-1 Z0
G41 D50 G1 X0 Y0 F20
X2
Y2
G40
G1 X3 Y3
G41 D50 G1 X2 Y4
X0
G40
G2 X-1 Y3 I0 J-1
