; jobsim: --files zph10/executive/tests/data/jobsim/flow_recursion.files
; A program that calls itself: 235
M98 P31
G0 X1
