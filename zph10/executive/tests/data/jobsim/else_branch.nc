; IF THEN ELSE with a THEN branch longer than the word search looks at
#1 = 1
IF [#1 EQ 1] THEN G1 X1.0000000 Y1.0000000 Z0.0000000 F10.0000000 (padding the then branch well past 99 characters) ELSE G1 X9 Y9
IF [#1 EQ 2] THEN G1 X2.0000000 Y2.0000000 Z0.0000000 F10.0000000 (padding the then branch well past 99 characters) ELSE G1 X3 Y3
