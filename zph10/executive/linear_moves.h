// Straight and threading moves of the execution phase as motion-card
// commands in counts, and the two block functions that set positions without
// moving (G92, G193).
#pragma once

#include <cmath>
#include <cstdint>

// Largest count change of one card command: 16-bit fields with headroom.
constexpr int32_t MAX_SLICE_COUNTS = 32600;
constexpr int32_t MAX_THREAD_SLICE_COUNTS = 16000;

// A straight move (move_mode 0 rapid, 1 feed) from the execution position to
// `target`: counts through the compensated conversion, work envelope and soft
// limits, the speed word, and slices sent through send_card_command.
// Status 0, 60 (limit), 243 (Z move while the waterjet is on) or a queue or
// card status.
void linear_move(int move_mode, const double target[5], int* status);
// linear_move(1, target) with the axes counted by scale alone already known:
// `scaled_axes` is scaled_position_axes() asked by the caller with nothing
// between that writes the axis records, the machine parameters or the
// leadscrew tables.
void linear_feed_move_scaled(const double target[5], unsigned scaled_axes, int* status);
// The straight feed move that ends an arc at its exact end point; never held
// back by the move-rate limit. `scaled_axes` is scaled_position_axes() as the
// arc read it for its chords (see linear_feed_move_scaled).
void linear_move_arc_end(const double target[5], unsigned scaled_axes, int* status);
// A spindle-synchronised move (rigid tapping) led by the spindle encoder.
// Status 0, 60, 71 (too fast for an axis or the vector limit) or a queue or
// card status.
void thread_move(const double target[5], int* status);
// Executes a feed move held back by the move-rate limit (job end).
void flush_held_move();
// G92: the active work system's origin moves so that the reached point has
// the block's coordinates.
void set_work_position();
// G193: presets the card's position counters of the given axes.
void preset_machine_counts(int* status);

// Unit tolerance of the limit tests and the direction threshold.
double move_limit_tolerance();
double move_direction_threshold();
// The direction of an axis for a move from `from` to `to`: the last one kept
// (0 becomes +1) when the change is below the direction threshold.
int move_direction(int axis, double from, double to);
// The same with the axis's last direction and the threshold given, for loops
// that step an axis many times (the chords of an arc).
inline int move_direction_from(int last, double from, double to, double threshold) {
    if (std::fabs(to - from) < threshold) return last == 0 ? 1 : last;
    return to > from ? 1 : -1;
}
// The work-envelope and soft-limit tests of one axis at `position` after a
// change; false (status 60, message given) when the move must end.
bool move_limits_ok(int axis, double position, int* status);
