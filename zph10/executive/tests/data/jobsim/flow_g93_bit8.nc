; jobsim: --param 56=8
; Inverse-time feed with parameter 56 bit value 8: the feed is length x F
G0 X0 Y0 Z0
G93 G1 X5 F4
X15 F3
Y10 F1
G94 G1 X0 F20
