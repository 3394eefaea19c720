// The geometry library's round-off held for a scope.
#pragma once

#include "zph10/geometry/geometry.h"

// A tolerance of a computation's own: set on construction, the one in force
// before put back on destruction, however the computation ends (a return, an
// error path, an exception). Every change of the round-off that is not the
// standard value set at start goes through one of these.
class tg_tolerance_scope {
  public:
    explicit tg_tolerance_scope(double tol) : previous_(georoundoff) { georoundoff = tol; }
    ~tg_tolerance_scope() { georoundoff = previous_; }
    tg_tolerance_scope(const tg_tolerance_scope&) = delete;
    tg_tolerance_scope& operator=(const tg_tolerance_scope&) = delete;

  private:
    double previous_;
};
