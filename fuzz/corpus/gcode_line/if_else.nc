IF [#1 EQ 0] THEN #2 = 1 ELSE #2 = 2
