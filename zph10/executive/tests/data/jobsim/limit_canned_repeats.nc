; jobsim: --max-blocks 4
; A canned cycle repeated 9999 times ends at the block limit: each hole counts
G0 Z1
G91 G81 X1 Y1 Z-1 R0.1 K9999 F10
