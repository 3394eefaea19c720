; jobsim: --param 99=5
; A three-pointed pocket whose side is an arc of 337 degrees (R 4.09),
; written with its end 0.0002 in off the circle of its start, D 0.32. On a
; circle through both its ends its copy would come a hair inside the margin
; the trimming keeps from the written wall on one side; the arc keeps its
; written centre instead, its end off its circle by the round-off, and its
; copy runs along the wall: cut whole, not bridged across.
; expect: cut
G90 G17 G40 G20
G0 X0.3137 Y-0.8008 Z0
G42 D32 G1 X0.6549 Y-0.6750 F20
G1 X0.6017 Y-1.1304
G2 X-0.7327 Y-0.2023 I-2.9563 J-2.8276
G1 X0.3636 Y0.3302
G2 X0.7409 Y0.0623 I0.1153 J-0.2373
G1 X0.6774 Y-0.4819
G1 X0.2782 Y-0.4353
G1 X0.2557 Y-0.6284
G1 X0.6549 Y-0.6750
G40 G1 X0.3137 Y-0.8008
