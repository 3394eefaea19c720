; M30 ends the program like M2
G0 X1
M30
G0 X2
