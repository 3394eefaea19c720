; jobsim: --param 99=8
; A slot 0.3 wide is narrower than the tool (diameter 0.5): the offsets of its
; walls cross and the tool path jumps across the slot instead of entering it
G90 G17 G0 X-1 Y1 Z0
G41 D50 G1 X0 Y0 F20
X1
Y-2
X1.3
Y0
X3
G40 G1 X3 Y1
