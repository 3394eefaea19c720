; jobsim: --config mill3mm --param 99=5
; A slot pocket 20 mm wide with round ends (R 10) and a tool of 24.892 mm
; (D98), led out to the centre of an end arc: no path of the tool fits the
; slot, so it is refused before any move.
; expect: refused
G90 G17 G40 G21
G0 X20.000 Y0.000 Z0
G41 D98 G1 X20.000 Y-10.000 F20
G1 X40.000 Y-10.000
G3 X40.000 Y10.000 I0.000 J10.000
G1 X0.000 Y10.000
G3 X0.000 Y-10.000 I0.000 J-10.000
G1 X20.000 Y-10.000
G40 G1 X40.000 Y0.000
