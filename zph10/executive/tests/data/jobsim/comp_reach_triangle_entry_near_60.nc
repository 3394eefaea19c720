; jobsim: --param 99=5
; An equilateral triangle pocket (side 3) entered on its bottom 0.4 from a
; corner of 60 degrees, r 0.21 (D42): the corner reaches 0.364, so the entry
; is clear of it and the pocket is cut whole.
; expect: cut
G90 G17 G40 G20
G0 X1.5000 Y0.8660 Z0
G41 D42 G1 X0.4000 Y0.0000 F20
G1 X3.0000 Y0.0000
G1 X1.5000 Y2.5981
G1 X0.0000 Y0.0000
G1 X0.4000 Y0.0000
G40 G1 X1.5000 Y0.8660
