; jobsim: --param 99=5
; The pocket of comp_reach_rounded_rect_mid_side (corners R 0.3, r 0.33)
; entered where its bottom leaves the corner arc: no disc of r touches the
; bottom there, so the lead-in cannot join it where the program does (as
; at the entry of comp_reach_pocket125_near_closing_corner): the path starts
; where the copies first keep the tool's radius from every wall, and the
; lead-in runs there; cut whole.
; expect: cut whole
G90 G17 G40 G20
G0 X1.5000 Y1.0000 Z0
G41 D66 G1 X0.3000 Y0.0000 F20
G1 X2.7000 Y0.0000
G3 X3.0000 Y0.3000 I0.0000 J0.3000
G1 X3.0000 Y1.7000
G3 X2.7000 Y2.0000 I-0.3000 J0.0000
G1 X0.3000 Y2.0000
G3 X0.0000 Y1.7000 I0.0000 J-0.3000
G1 X0.0000 Y0.3000
G3 X0.3000 Y0.0000 I0.3000 J0.0000
G40 G1 X1.5000 Y1.0000
