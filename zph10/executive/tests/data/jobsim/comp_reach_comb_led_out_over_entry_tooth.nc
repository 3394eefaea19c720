; A comb pocket entered at the mouth of its last slot, the slots 0.2562
; wide, narrower than the tool (D 0.34), led out back over the tooth beside
; the entry. The slot's loop spans the closing point, so the corner there is
; joined; leaving from the end of that join, where the lead-in came, the
; lead-out would cut the tooth's corner (line 4). The path runs on round
; the closing corner on the tool's radius and leaves from there; cut
; whole.
; expect: cut whole
G90 G17 G40 G20
G0 X1.8168 Y0.2987 Z0
G42 D34 G1 X1.5371 Y0.0000 F20
G1 X1.1528 Y0.0000
G1 X1.1528 Y-0.2545
G1 X0.8967 Y-0.2545
G1 X0.8967 Y0.0000
G1 X0.5124 Y0.0000
G1 X0.5124 Y-0.2545
G1 X0.2562 Y-0.2545
G1 X0.2562 Y0.0000
G1 X0.0000 Y0.0000
G1 X0.0000 Y1.2545
G1 X2.4338 Y1.2545
G1 X2.4338 Y0.0000
G1 X1.7933 Y0.0000
G1 X1.7933 Y-0.2545
G1 X1.5371 Y-0.2545
G1 X1.5371 Y0.0000
G40 G1 X1.6368 Y0.1470
