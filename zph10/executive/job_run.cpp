#include "zph10/executive/job_run.h"

int control_mode = 0;
int job_interrupted = 0;
int block_mode_setting = 0;
int block_mode_active = 0;
int stops_setting = 0;
int rapid_override_on = 0;
int spindle_started = 0;
