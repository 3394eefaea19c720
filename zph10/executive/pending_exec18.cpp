// The least behaviour of entries whose units are not built yet; each is
// removed here when its owning unit lands.
#include "zph10/executive/pending_exec18.h"

#include <cassert>
#include <cmath>

#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"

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
