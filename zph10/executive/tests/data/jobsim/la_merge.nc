; jobsim: --lookahead --segment-ms 20
; Short rapid moves along one axis merge while they arrive within 50 ms of the
; start of the merge window (20 ms pass with each segment executed here);
; opposite directions and other axes never merge.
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
