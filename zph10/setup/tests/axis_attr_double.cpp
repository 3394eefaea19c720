// Test double of the executive's axis answers, from the configuration
// records and parameters, so the setup tests link without the executive.
#include "zph10/executive/axis_attr.h"

#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

#include <cmath>

int axis_flags(int axis)
{
    return int(machine_info->p[axis == 4 ? 166 : 91 + axis]);
}

int axis_is_driven(int axis)
{
    int encoder_slot = int(std::lround(machine_info->p[35])) & 7;
    char c = axis_info[axis].label;
    return axis != encoder_slot && c != 'M' && c != 'N' && c != '@' && c != 'S';
}

int axis_is_rotary(int axis)
{
    return axis_flags(axis) & 1;
}

double units_factor(int from, int to)
{
    if (from == 20 && to == 21)
        return 25.4;
    if (from == 21 && to == 20)
        return 1.0 / 25.4;
    return 1.0;
}

double convert_temperature(double value, int from, int to)
{
    if (from == 20 && to == 21)
        return (value - 32.0) * 5.0 / 9.0;
    if (from == 21 && to == 20)
        return value * 1.8 + 32.0;
    return value;
}
