; jobsim: --param 99=5
; The D pocket of comp_reach_d_pocket_arc_entry.nc (D 0.5) entered on its
; arc at 30 degrees by a line from 20 degrees off the radius: the tool meets
; the arc at 30 degrees, not where the line's offset crosses the arc's, and
; cuts the arc from there.
; expect: cut
G90 G17 G40 G20
G0 X0.3857 Y0.4596 Z0
G41 D50 G1 X0.8660 Y0.5000 F20
G3 X0.0000 Y1.0000 I-0.8660 J-0.5000
G1 X0.0000 Y-1.0000
G3 X0.8660 Y0.5000 I0.0000 J1.0000
G40 G1 X0.3857 Y0.4596
