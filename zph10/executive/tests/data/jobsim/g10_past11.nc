; G10 in a graph preview: the words checked and consumed, the offsets held
; for the run only (H2 takes 0.5), nothing stored (it is the machine's)
G90 G0 X0 Y0 Z0
G10 D5 R0.25
G10 H3 D4 R1
G10 H2 R0.5
G43 H2 Z0
; (left out: it fails in g10.nc)
; (left out: it fails in g10.nc)
; (left out: it fails in g10.nc)
; (left out: it fails in g10.nc)
G10 R1
G10 D1
G10 P999 R1
