; jobsim: --max-blocks 12
; An endless GOTO loop ends at the block limit with exit status 3
G91 G0 Z0
N10 G1 X0.1 F10
GOTO10
