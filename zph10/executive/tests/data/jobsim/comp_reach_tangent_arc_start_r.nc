; jobsim: --param 99=5
; A slot pocket entered by a tangent arc of radius 0.2 = r: the arc starts
; exactly r from the bottom wall. The entry arc is a lead through the
; pocket's waste, not a wall: the closing copy may cross it, so the run is
; cut whole.
; expect: cut
G90 G17 G40 G20
G0 X-0.2000 Y0.0000 Z0
G41 D40 G1 X-0.2000 Y-0.4000 F20
G3 X0.0000 Y-0.6000 I0.2000 J0.0000 ; lead-in
G1 X1.0000 Y-0.6000
G3 X1.0000 Y0.6000 I0.0000 J0.6000
G1 X-1.0000 Y0.6000
G3 X-1.0000 Y-0.6000 I0.0000 J-0.6000
G1 X0.0000 Y-0.6000
G40 G1 X0.0000 Y0.0000
