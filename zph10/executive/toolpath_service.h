// Services of the conversational toolpath generator that the executive
// calls. The generator's own units do not exist yet; the routine lives here
// until they do, and moves there with the same name and contract.
#pragma once

// The arc of `radius` tangent to the line p1-p2 and the line p2-p3 (points
// given by two plane coordinates). Returns 0 with the arc direction (2
// clockwise, 3 counter-clockwise, seen travelling p1 -> p2 -> p3 with the
// first coordinate to the right and the second up), the centre and the two
// tangent points, which lie within both segments. Returns -1 for a
// zero-length line, parallel lines, a radius not above the tolerance, or
// when no arc of that radius fits within both segments.
int fillet_between_lines(const double p1[2], const double p2[2], const double p3[2], double radius,
                         int* direction, double centre[2], double tangent1[2], double tangent2[2],
                         double tolerance);
