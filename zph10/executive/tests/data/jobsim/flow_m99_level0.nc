; M99 in the main program ends it (status 51 to the job runner)
G0 X1
M99
G0 X2
