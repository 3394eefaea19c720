; Blocks with many words, in the order block execution applies them: the
; variable is assigned first (the next block reads it); the distance mode,
; length offset, work system and spindle speed travel as one modal op ahead of
; the spindle output (class 7/10); the F word's sync op follows, then the feed
; and the tool with the motion; the dwell of G4, G9 or G61 comes last
G0 X0 Y0 Z0
G91 G1 G43 H1 G55 S1200 F25 T3 X1 Y2 Z-0.5 #100 = 7
G90 G0 X#100
G4 X2
G4 P0.25 F30 S500
G61 G1 X2 F5
G9 G64 X3
X4
