; jobsim: --param 99=5
; An L pocket (D 0.4) entered on its bottom from the upright arm: the lead-in
; passes 0.144 from the reflex corner X1 Y1, 0.056 into it. Refused before
; any move.
; expect: refused
G90 G17 G40 G20
G0 X0.3000 Y2.7000 Z0
G41 D40 G1 X1.1069 Y0.0000 F20
G1 X3.0000 Y0.0000
G1 X3.0000 Y1.0000
G1 X1.0000 Y1.0000
G1 X1.0000 Y3.0000
G1 X0.0000 Y3.0000
G1 X0.0000 Y0.0000
G1 X1.1069 Y0.0000
G40 G1 X1.1069 Y0.5000
