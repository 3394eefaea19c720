#100 = #100 + 1
G91 G0 Y0.5
G90
M99
G0 Z9 (after the return: never run)
