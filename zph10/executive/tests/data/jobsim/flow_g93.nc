; Inverse-time feed: the block's F is moves per minute; the feed is smoothed
; from the last one unless parameter 56 has bit value 8
G0 X0 Y0 Z0
G93 G1 X5 F4
X15 F3
Y10 F1
G94 G1 X0 F20
