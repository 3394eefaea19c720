// The answer of a program without the executive (the setup-file converter):
// it never moves an axis and does not use the acceleration time, so every
// axis counts.
#include "zph10/setup/setup_files.h"

int config_axis_driven(int) {
    return 1;
}
