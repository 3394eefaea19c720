; jobsim: --param 99=5
; The L pocket of comp_reach_lead_in_past_reflex entered straight, left by
; a lead-out that passes 0.144 from the reflex corner: refused before any
; move.
; expect: refused
G90 G17 G40 G20
G0 X1.1069 Y0.5000 Z0
G41 D40 G1 X1.1069 Y0.0000 F20
G1 X3.0000 Y0.0000
G1 X3.0000 Y1.0000
G1 X1.0000 Y1.0000
G1 X1.0000 Y3.0000
G1 X0.0000 Y3.0000
G1 X0.0000 Y0.0000
G1 X1.1069 Y0.0000
G40 G1 X0.3000 Y2.7000
