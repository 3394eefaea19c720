// Shared by the generator units only: the generators the table names, and
// the few small helpers more than one of them writes with.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/parameter_blocks.h"

// Motion: Rapid Traverse, Linear and Arc (with their connecting radii).
int vm_gen_rapid(vtx_operation* op);
int vm_gen_linear(vtx_operation* op);
int vm_gen_arc(vtx_operation* op);
// Machine codes: Comment, M & G Codes, Cutter Comp, the fixed M codes and
// Go to Z Home, Spindle and Coolant.
int vm_gen_comment(vtx_operation* op);
int vm_gen_mg_codes(vtx_operation* op);
int vm_gen_cutter_comp(vtx_operation* op);
int vm_gen_fixed_code(vtx_operation* op);
int vm_gen_spindle_coolant(vtx_operation* op);
// The program's Header, Tool Change and End of Program.
int vm_gen_header(vtx_operation* op);
int vm_gen_tool_change(vtx_operation* op);
int vm_gen_end(vtx_operation* op);
// The hole cycles of every pattern.
int vm_gen_drill(vtx_operation* op);
int vm_gen_bore(vtx_operation* op);
int vm_gen_tap(vtx_operation* op);
// Face, the pockets and the rotary move.
int vm_gen_face(vtx_operation* op);
int vm_gen_circ_pocket(vtx_operation* op);
int vm_gen_rect_pocket(vtx_operation* op);
int vm_gen_rotary(vtx_operation* op);

// No G83/G73 peck clearance written yet: the Header's start of every post
// and preview, so that its first pecking cycle writes its own.
void vm_forget_peck_clearances();

// In a generator with an `int status`: the call's status, and the
// generator's return with it when the call failed.
#define VM_STEP(call)                                                                              \
    do {                                                                                           \
        if ((status = (call)) != 0) return status;                                                 \
    } while (0)

// Formatted text appended to the post's output (at most 599 characters).
inline void vm_append_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void vm_append_format(const char* format, ...) {
    char text[600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    vtx_post_append(text);
}

// One axis of the X, Y, Z vector of doubles at `offset` in the parameters.
inline double vm_param_axis(const vtx_operation* op, int offset, int axis) {
    return vp_f64(op, offset + 8 * axis);
}

// A generator that cuts with its own offsets turns cutter compensation off
// first: G40 ahead of its next line where compensation was on.
inline void vm_cancel_cutter_comp() {
    if (vm_comp_code != 40 && vm_get_writer_mode() == 0)
        std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "G40\n");
    vm_comp_code = 40;
}

// An arc in the XY plane about (cx, cy) to (x, y), at height z.
inline int vm_xy_arc(double cx, double cy, double x, double y, double z, int direction,
                     vm_guard_state* guard = nullptr) {
    const double centre[3] = {cx, cy, z}, end[3] = {x, y, z};
    return vm_arc(centre, end, direction, 17, guard);
}
