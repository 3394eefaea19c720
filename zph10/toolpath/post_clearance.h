// The post's clearance guard: while a generator that must keep walls writes
// (a clean-out keeps its boundary and islands, a frame its outline), the
// line writers hand every move to the guard in the program's own
// coordinates; the moves below the surface are the cuts. Each cut is
// measured against the walls, as it is handed over, with the tool radius it
// is made with: one that comes nearer than the radius less the round-off
// refuses the post when the generator is done, so that nothing of a
// program that would cut into its part is written. A pocket's walls come as the outlines of its
// floor: the cuts at the bottom must then sweep all of the floor that the
// first tool (the rough tool) can reach, or the post is refused too.
#pragma once

#include <cstddef>
#include <vector>

#include "zph10/geometry/path_clearance.h"
#include "zph10/toolpath/floor_coverage.h"

// One operation's recording: the walls, and the cuts at the lowest level
// reached so far (those the floor owes). The generator that keeps walls
// owns it and hands it to every call below. Each cut is measured against
// the walls when it is noted, through an index of the walls built at the
// first cut: the walls are all given before the moves (a wall given after
// a cut makes the finish refuse, as the cuts before it were not measured
// against it).
struct vm_guard_state {
    bool active = false;
    double surface = 0.0;
    double radius = 0.0;
    // The tool the recording started with: a pocket's rough tool, whose
    // reach on the floor the bottom cuts owe.
    double first_radius = 0.0;
    // Where the last move ended, once a move was seen.
    bool placed = false;
    double at[3] = {0.0, 0.0, 0.0};
    std::vector<tg_path_piece> walls;
    // The index of the walls, built when a cut or a try first needs it.
    mutable tg_wall_index_ptr index;
    // How many cuts were measured; whether one came nearer a wall than its
    // tool's radius allows, and whether a wall came after one.
    size_t cuts = 0;
    bool clash = false, late_wall = false;
    // The cuts whose end lies at the lowest level so far, a plunge to it as
    // the point where it ends, with their tools' radii.
    double lowest = 0.0;
    std::vector<floor_cut> bottom;
    // The floor's outlines, when the cuts are to clear it.
    std::vector<floor_outline> floor;
};

// A wall or cut piece: a line, or an arc about (cx, cy) in `direction` (2
// clockwise, 3 counter-clockwise).
tg_path_piece vm_line_piece(double x0, double y0, double x1, double y1);
tg_path_piece vm_arc_piece(double x0, double y0, double x1, double y1, double cx, double cy, int direction);
// The index of the walls given so far, built when a cut or a try first
// needs it (again when walls came after it).
tg_wall_index* vm_guard_index(const vm_guard_state& guard);

// Starts recording for one operation: a move with an end below `surface_z`
// is a cut made with a tool of `radius`. The walls are emptied.
void vm_guard_start(vm_guard_state& guard, double surface_z, double radius);
// The tool radius of the cuts recorded from now on.
void vm_guard_set_radius(vm_guard_state& guard, double radius);
// A tool change to a tool of `radius`: the spindle goes up to Z home first,
// so the new tool's first move only places it.
void vm_guard_tool_changed(vm_guard_state& guard, double radius);
// The walls from here on are the outline of a pocket's floor (a boundary)
// or of an island standing on it, in order.
void vm_guard_floor_outline(vm_guard_state& guard, bool island);
// A wall piece: a line, or an arc about (cx, cy) in `direction` (2
// clockwise, 3 counter-clockwise); an arc that ends where it starts is a
// full circle.
void vm_guard_wall_line(vm_guard_state& guard, double x0, double y0, double x1, double y1);
void vm_guard_wall_arc(vm_guard_state& guard, double x0, double y0, double x1, double y1, double cx, double cy,
                       int direction);
// Whether a line (kind 1) or an arc (2 clockwise, 3 counter-clockwise,
// about `centre`) from `start` to `end` keeps `radius` less the round-off
// from the walls given so far: a generator's way to try a move before it
// writes it.
bool vm_guard_clears(const vm_guard_state& guard, int kind, const double start[2], const double end[2],
                     const double centre[2], double radius);
// The same for a whole path of `count` pieces.
bool vm_guard_path_clears(const vm_guard_state& guard, const tg_path_piece* path, size_t count, double radius);
// The writers' hand-over (the generator passes the guard to each writer),
// while recording: a move to `end` (kind 0 rapid,
// 1 feed, 2 clockwise or 3 counter-clockwise arc about `centre`).
void vm_guard_note_move(vm_guard_state& guard, int kind, const double end[3], const double centre[3]);
// Whether the writers are to hand their moves over.
bool vm_guard_recording(const vm_guard_state& guard);
// Ends the recording and measures the cuts: 0, or VTX_POST_PROGRAM_ERROR
// with the refusal in vtx_post_error_msg (the post adds the block).
int vm_guard_finish(vm_guard_state& guard);
// Ends the recording without a measure (the generator failed).
void vm_guard_cancel(vm_guard_state& guard);
// The least distance a cut keeps from the walls before it refuses: its
// tool's radius less 0.0005 in (0.013 mm), the geometry layer's
// clearance tolerance of a judgement in the program's units, in them.
double vm_guard_tolerance();
