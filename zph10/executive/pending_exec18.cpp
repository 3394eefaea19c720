// The least behaviour of entries whose units are not built yet; each is
// removed here when its owning unit lands.
#include "zph10/executive/pending_exec18.h"

#include <cassert>
#include <cmath>

#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"

// Until the motion waits are built: nothing waits.
void mfunc_wait(int, int* status) {
    *status = 0;
}
void wait_motion_stop(int, int* status) {
    *status = 0;
}

// Until job resume is built: the continue op does nothing.
void job_continue(int, int* status) {
    *status = 0;
}

namespace {

void rotate_about(double v[3], int about, double angle) {
    const int q = (about + 1) % 3, r = (about + 2) % 3;
    const double s = std::sin(angle), c = std::cos(angle);
    const double vq = v[q], vr = v[r];
    v[r] = s * vq + c * vr;
    v[q] = vq * c - s * vr;
}

} // namespace

// Until the block transforms land: the tilted-plane rotation.
void tilted_plane_transform(double point[5], const double origin[5], int plane, double angle_p,
                            double angle_q, int direction) {
    assert(plane >= 17 && plane <= 19);
    static const int FIRST[3] = {0, 2, 1}, SECOND[3] = {1, 0, 2};
    const int first = FIRST[plane - 17], second = SECOND[plane - 17];
    for (int a = 0; a < 5; ++a)
        point[a] -= origin[a];
    const double p = angle_p * M_PI / 180.0, q = angle_q * M_PI / 180.0;
    if (direction == 1) {
        rotate_about(point, second, -q);
        rotate_about(point, first, -p);
    } else {
        rotate_about(point, first, p);
        rotate_about(point, second, q);
    }
    for (int a = 0; a < 5; ++a)
        point[a] += origin[a];
}

// Until the positions unit has it: the work rotation of master_ipmodal.
void part_to_machine_vector(const double* in, double* out, int dimensions) {
    assert(dimensions >= 2 && dimensions <= 5);
    const ipmodal* m = master_ipmodal;
    for (int i = 0; i < dimensions; ++i)
        out[i] = in[i];
    if (m->wcs_rotation_active) {
        const double c = m->wcs_rotation_cos, s = m->wcs_rotation_sin;
        out[0] = in[0] * c - in[1] * s;
        out[1] = in[1] * c + in[0] * s;
    }
}
