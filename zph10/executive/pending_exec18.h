// Entries that the moves and the queued-op execution call in units not built
// yet. Each owning unit's header takes its declaration over when it lands.
#pragma once

// Program and block stops: waits until the card has finished the motion.
void mfunc_wait(int mfunc_wait_type, int* status);
// Waits until the machine stands still; refresh_flag asks for a refresh.
void wait_motion_stop(int refresh_flag, int* status);
// The job-continue op of a block search.
void job_continue(int tool_change, int* status);
// Direction 1 into the plane tilted by the two angles (degrees), 0 out of
// it, about `origin`; only the first three components turn.
void tilted_plane_transform(double point[5], const double origin[5], int plane, double angle_p,
                            double angle_q, int direction);
// Machine X/Y of a part vector (work rotation only).
void part_to_machine_vector(const double* in, double* out, int dimensions);
