; jobsim: --param 99=5 --cmds
; Two tangent arcs (G2 then G3) with the tool outside the first: their
; offset copies meet where the arcs meet, so the second starts where the
; first ends, with no feed of a count between them
G90 G17 G0 X0 Y0 Z0
G42 D50 G1 X0.9997 Y0.0226 F20
G2 X0.5592 Y-0.8290 I-0.9997 J-0.0226
G3 X1.6093 Y-0.7307 I0.6151 J-0.9119
G40 G1 X2.6093 Y-0.7307
