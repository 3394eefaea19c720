; A comb pocket: slots 0.19 wide, narrower than the tool (D 0.27), the run
; entered and left at the first slot's mouth. The copies of the two corners
; at the mouth cross where the tool touches both; the path starts and ends
; at that crossing, so that neither lead runs into the corner past it (the
; lead-out from where the copies stopped, a hair past it, dipped 0.0001 into
; the reach of line 13, the slot's right side); cut whole.
; expect: cut whole
G90 G17 G40 G20
G0 X0.3349 Y0.1386 Z0
G41 D27 G1 X0.1896 Y0.0000 F20
G1 X0.1896 Y-0.4809
G1 X0.3792 Y-0.4809
G1 X0.3792 Y0.0000
G1 X0.6635 Y0.0000
G1 X0.6635 Y-0.4809
G1 X0.8532 Y-0.4809
G1 X0.8532 Y0.0000
G1 X1.1376 Y0.0000
G1 X1.1376 Y-0.4809
G1 X1.3272 Y-0.4809
G1 X1.3272 Y0.0000
G1 X1.6115 Y0.0000
G1 X1.6115 Y-0.4809
G1 X1.8011 Y-0.4809
G1 X1.8011 Y0.0000
G1 X2.2751 Y0.0000
G1 X2.2751 Y1.4685
G1 X0.0000 Y1.4685
G1 X0.0000 Y0.0000
G1 X0.1896 Y0.0000
G40 G1 X0.3349 Y0.1386
