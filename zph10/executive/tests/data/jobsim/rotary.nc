; jobsim: --config mill4
; A rotary fourth axis: degrees as written, rapids with the A axis, G91 A
G90 G0 X0 Y0 Z0 A0
G1 A90 F100
X1 A180
G91 A-45
G90 G0 Z1 A0
G21 G1 X25.4 A10
