; jobsim: --files zph10/executive/tests/data/jobsim/flow_macro_m.files --homed
; Macro M files: M50 runs zph10.m50; M6 runs zph10.m6, whose own M6 is the
; built-in tool change; M51 has no file and is refused
T2 M6
M50
M51
