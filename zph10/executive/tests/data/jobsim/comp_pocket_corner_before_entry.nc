; jobsim: --param 99=5
; Seven-sided pocket (G41, D 0.24) entered 0.205 after its 50 degree corner:
; the entry lies within the tool's reach of the last side; the run is read
; whole and refused before any move, naming the last side
G90 G17 G0 X0 Y0 Z0
G41 D24 G1 X-1.045 Y-0.8 F20
X0.9500 Y-0.8000
X1.2309 Y-0.1658
X1.2734 Y0.2969
X1.0777 Y0.5880
X0.6436 Y0.7075
X-0.0287 Y0.6555
X-1.2500 Y-0.8000
X-1.045 Y-0.8
G40 G1 X0 Y0
