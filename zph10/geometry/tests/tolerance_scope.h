// Sets the geometry tolerance for one test and puts the previous one back.
#pragma once

#include "zph10/geometry/geometry.h"

struct ToleranceScope {
    explicit ToleranceScope(double tol) : saved(tg_get_tolerance()) { tg_set_tolerance(tol); }
    ~ToleranceScope() { tg_set_tolerance(saved); }
    double saved;
};
