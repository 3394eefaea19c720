; jobsim: --param 83=0.05 --param 81=-1
; Drilling grids in G90: G81 with K repeats at one place, G83 pecks, G98
; back to the first level, G99 at R
G0 X0 Y0 Z1
G98 G81 X1 Y1 Z-0.5 R0.1 F10 K2
X2
G99 G83 X3 Y1 Z-1 R0.1 Q0.3
Y2
G80 G0 Z1
