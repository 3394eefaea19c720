; Half-inch square from where the tool stands
G91 G1 X0.5 F40
Y0.5
X-0.5
Y-0.5
G90
M99
