; jobsim: --cmds
; G92 moves the work origin without moving; G193 presets the card's counters of the axes that change
G90 G1 X1 Y1 F10
G92 X0 Y0
G1 X1
G193 X5 Y1
G1 X6
G92
