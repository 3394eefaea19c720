; jobsim: --param 145=1
; A GOTO to a block that is not in the program
N10 G0 X1
N20 GOTO 77
N30 G0 X2
