#include "zph10/executive/units_counts.h"

#include <cassert>

#include "zph10/setup/setup_files.h"

double counts_to_units(int32_t counts, int axis, int direction) {
    (void)direction;
    assert(axis >= 0 && axis < 5);
    assert(axis_info[axis].counts_per_unit != 0);
    return counts / axis_info[axis].counts_per_unit;
}
