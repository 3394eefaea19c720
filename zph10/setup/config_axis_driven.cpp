// The control's answer for the configuration loader: the executive knows
// which axes are driven (spindle encoder and the non-moving letters are not).
#include "zph10/setup/setup_files.h"

#include "zph10/setup/axis_attr.h"

int config_axis_driven(int axis) {
    return axis_is_driven(axis);
}
