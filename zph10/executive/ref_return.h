// Reference-point returns: G28 and G30 by way of an intermediate point to a
// stored return point, G29 back through the same intermediate point.
#pragma once

// G28 (return point 1) and G30 (P1..P4, default 2). Status 0, 41 for a bad
// return point number, or the status of a rapid leg.
void reference_return(int* status);
// G29. Status 0, 61 without a reference return since the last G29, or the
// status of a rapid leg.
void return_from_reference(int* status);
