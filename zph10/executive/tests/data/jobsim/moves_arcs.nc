; jobsim: --cmds
; Arcs cut into chords within half a count: each plane, both directions, a full circle and a helix
G90 G0 X0.1 Y0 Z0
G17 G3 X0 Y0.1 I-0.1 J0 F10
G2 X0.1 Y0 I0 J-0.1
G18 G2 X0 Z0.1 I-0.1 K0
G19 G0 X0 Y0.1 Z0
G3 Y0 Z0.1 J-0.1 K0
G17 G0 X0.1 Y0 Z0
G3 X0.1 Y0 I-0.1 J0
G3 X0.1 Y0 Z-0.05 I-0.1 J0
