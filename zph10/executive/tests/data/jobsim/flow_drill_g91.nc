; jobsim: --param 83=0.05 --param 81=-1
; Drilling grids in G91: each repeat one step further, R and Z incremental
G0 X0 Y0 Z1
G91 G98 G81 X1 Y0.5 Z-0.6 R-0.9 F10 K3
G99 G83 X1 Z-1 R-1 Q0.4 K2
G90 G80 G0 Z1
