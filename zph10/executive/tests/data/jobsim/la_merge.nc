; jobsim: --lookahead --segment-ms 20
; Short rapid moves along one axis merge while they arrive within 50 ms of the
; first of them (20 ms a segment here); opposite directions and other axes never.
G91 G0 X0.01
X0.01
X0.01
X0.01
X0.01
X-0.01
X-0.01
Y0.01
Y0.01
G90 G1 X0 Y0 F10
