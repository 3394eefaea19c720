#include "zph10/executive/toolpath_service.h"

#include <cmath>

int fillet_between_lines(const double p1[2], const double p2[2], const double p3[2], double radius,
                         int* direction, double centre[2], double tangent1[2], double tangent2[2],
                         double tolerance) {
    // Unit vectors from the corner back along the first line and on along the second.
    double u[2] = {p1[0] - p2[0], p1[1] - p2[1]};
    double v[2] = {p3[0] - p2[0], p3[1] - p2[1]};
    const double lu = std::hypot(u[0], u[1]);
    const double lv = std::hypot(v[0], v[1]);
    if (lu <= tolerance || lv <= tolerance || radius <= tolerance) return -1;
    for (int i = 0; i < 2; ++i) {
        u[i] /= lu;
        v[i] /= lv;
    }
    const double cross = u[0] * v[1] - u[1] * v[0];
    if (std::fabs(cross) <= tolerance) return -1; // straight on, or straight back

    const double angle = std::atan2(std::fabs(cross), u[0] * v[0] + u[1] * v[1]);
    const double along = radius / std::tan(angle / 2.0);
    if (along > lu + tolerance || along > lv + tolerance) return -1;

    double bisector[2] = {u[0] + v[0], u[1] + v[1]};
    const double lb = std::hypot(bisector[0], bisector[1]);
    const double to_centre = radius / std::sin(angle / 2.0);
    for (int i = 0; i < 2; ++i) {
        tangent1[i] = p2[i] + u[i] * along;
        tangent2[i] = p2[i] + v[i] * along;
        centre[i] = p2[i] + bisector[i] / lb * to_centre;
    }
    // The travel turns left (counter-clockwise) when -u x v is positive.
    *direction = -cross > 0.0 ? 3 : 2;
    return 0;
}
