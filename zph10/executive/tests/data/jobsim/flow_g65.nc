; jobsim: --files zph10/executive/tests/data/jobsim/flow_g65.files
; G65 arguments: A B C #1..#3, I J K #4..#6 (and again #7.. for a second I J K),
; D E F #7..#9, H #11, M #13, Q..Z #17..#26; the caller's #1 comes back
#1 = 99
G65 P9010 A1 B2 C3 I4 J5 K6 H11 M13 Q17 R18 S19 T20 U21 V22 W23 X24 Y25 Z26
G0 X#1
