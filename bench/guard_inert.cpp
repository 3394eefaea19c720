// The post guard's measure made inert, linked into cleanout_bench_inert in
// place of the library's (post_clearance_measure.cpp): the writers still
// hand every move over and the generator still tries its contours against
// the walls, but no cut is judged and no floor measured. The same posts
// timed with and without it give the measure's share of a post.
#include "zph10/toolpath/post_clearance.h"

void vm_guard_note_move(vm_guard_state&, int, const double*, const double*) {}

int vm_guard_finish(vm_guard_state& guard) {
    guard = vm_guard_state{};
    return 0;
}
