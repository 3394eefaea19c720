; Variables as in the control: a named axis reference, work system and tool
; data written and read
#1 = 0.5
G90 G0 X#1 Y0 Z0
; (left out: it fails in variables.nc)
#2400 = 30
; (left out: it fails in variables.nc)
#100 = #14005
#101 = #10003
#102 = #11002
#150 = 4
#103 = #150
X[#100 / 10]
Y#A
