; jobsim: --param 99=5
; The slot pocket clockwise with G42, entered by a tangent arc (R 0.3) onto
; the bottom 0.2 before the left end arc. The entry arc is a lead through
; the pocket's waste, not a wall: the closing copy may cross it, so the run
; is cut whole.
; expect: cut
G90 G17 G40 G20
G0 X-0.5000 Y0.0000 Z0
G42 D40 G1 X-0.5000 Y-0.3000 F20
G2 X-0.8000 Y-0.6000 I-0.3000 J0.0000 ; lead-in
G1 X-1.0000 Y-0.6000
G2 X-1.0000 Y0.6000 I0.0000 J0.6000
G1 X1.0000 Y0.6000
G2 X1.0000 Y-0.6000 I0.0000 J-0.6000
G1 X-0.8000 Y-0.6000
G40 G1 X-0.5000 Y0.0000
