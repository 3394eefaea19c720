; Work offsets: G54 with its origin set, G52 local offset, E words and G54 P
#2501 = 1
#2601 = 2
#2502 = 10
#2515 = -5
G90 G0 X0 Y0 Z0
G52 X0.5 Y0.25
X0 Y0
G52 X0 Y0
E2 X0 Y0
G55 X1
G54 P1 X0 Y0
E9 X0
G54 X0 Y0
G54 P13
