; jobsim: --param 145=1
; IF/GOTO forward and backward through the block-number index
#100 = 0
G0 X0 Y0 Z0
GOTO 40
G0 X9
N20 #100 = #100 + 1
G1 X#100 F10
IF [#100 LT 3] GOTO 20
GOTO 50
N40 G0 Y1
GOTO 20
N50 G0 Z1
