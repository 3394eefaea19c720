// For the library's own tests only: line-equation normalisation is switched
// on once per run and never off, so tests put it back to the start state.
#pragma once

namespace geometry_test {
void clear_normalize();
bool normalize_on();
} // namespace geometry_test
