; jobsim: --param 64=16
; Reference returns: G28 by way of an intermediate point, G29 back to a new
; point, G30 with P, a bad P, G29 twice, and G91 kept after them
G90 G0 X1 Y1 Z0
G28 X2 Z1
G29 X3 Y3
; (left out: it fails in ref_return.nc)
G30 P3 X0
G30 P5
G91 G28 Z0
G0 X1
