; jobsim: --param 99=5
; The triangle of comp_reach_triangle_entry_near_60 entered 0.4 before the
; corner its first side runs into: clear of its reach, cut whole.
; expect: cut
G90 G17 G40 G20
G0 X1.5000 Y0.8660 Z0
G41 D42 G1 X2.6000 Y0.0000 F20
G1 X3.0000 Y0.0000
G1 X1.5000 Y2.5981
G1 X0.0000 Y0.0000
G1 X2.6000 Y0.0000
G40 G1 X1.5000 Y0.8660
