; jobsim: --cmds --param 86=100
; Parameter 86 holds back feed moves too short for their feed (more than 100 a second): the next move goes straight on, and the job's end makes a move held last; rapids and the closing moves of arcs are never held
G90 G1 X1 F600
X1.001
X2
X2.001
G0 X2.0015
G3 X2.0015 Y0.0005 I-0.00025 J0.00025 F600
G1 X2.002
