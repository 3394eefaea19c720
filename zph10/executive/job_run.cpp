#include "zph10/executive/job_run.h"

int control_mode = 0;
