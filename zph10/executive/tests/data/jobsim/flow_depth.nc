; jobsim: --files zph10/executive/tests/data/jobsim/flow_depth.files
; Nineteen nested calls run; the twentieth gives 236
M98 P41
G0 X1
