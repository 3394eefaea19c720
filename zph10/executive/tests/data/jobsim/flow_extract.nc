; An inline definition is copied to O9100.cnc, not run, and called by number
G0 X0 Y0 Z0
O9100 (square)
G91 G1 X1 F20
Y1
X-1
Y-1
G90
M99
M98 P9100 L2
G0 Z1
