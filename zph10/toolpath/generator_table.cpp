// The generator table: the generator of every operation type, by type
// number; a null entry is a type that is never posted.
#include "zph10/toolpath/generators_internal.h"
#include "zph10/toolpath/pocket_cleanout.h"
#include "zph10/toolpath/post_loop.h"

namespace {

int gen_nothing(vtx_operation*) {
    return 0;
}

} // namespace

const vm_generator vm_generators[VTX_TYPE_COUNT] = {
    gen_nothing,            // 0
    vm_gen_rapid,           // 1 Rapid Traverse
    vm_gen_linear,          // 2 Linear
    vm_gen_arc,             // 3 Arc
    vm_gen_comment,         // 4 Comment
    vm_gen_cutter_comp,     // 5 Cutter Comp
    vm_gen_drill,           // 6 Drill
    vm_gen_drill,           // 7 Drill Bolt Holes
    vm_gen_bore,            // 8 Bore
    vm_gen_bore,            // 9 Bore Bolt Holes
    vm_gen_tap,             // 10 Tap
    vm_gen_tap,             // 11 Tap Bolt Holes
    vm_gen_face,            // 12 Face
    vm_gen_rect_pocket,     // 13 Rectangular Pocket
    vm_gen_circ_pocket,     // 14 Circular Pocket
    vm_gen_frame,           // 15 Frame
    vm_gen_fixed_code,      // 16
    vm_gen_spindle_coolant, // 17 Spindle CW
    vm_gen_spindle_coolant, // 18 Spindle CCW
    vm_gen_fixed_code,      // 19 Spindle Off
    vm_gen_tool_change,     // 20 Tool Change
    vm_gen_spindle_coolant, // 21 Coolant
    vm_gen_fixed_code,      // 22
    vm_gen_fixed_code,      // 23 Clamp On
    vm_gen_fixed_code,      // 24 Clamp Off
    vm_gen_header,          // 25 Header
    vm_gen_end,             // 26 End of Program
    vm_gen_arc,             // 27
    vm_gen_fixed_code,      // 28 Go to Z Home
    vm_gen_mg_codes,        // 29 M & G Codes
    vm_gen_repeat,          // 30 Repeat to Depth
    nullptr,                // 31
    vm_gen_repeat,          // 32 Repeat
    vm_gen_repeat,          // 33 Mirror
    vm_gen_repeat,          // 34 Rotate
    vm_gen_repeat,          // 35
    vm_gen_rotary,          // 36 Move Rotary Axis
    vm_gen_thread_mill,     // 37 Thread Dazi
    cleanout_generate,      // 38 Pocket Cleanout
    cleanout_generate,      // 39 End Pocket Cleanout
    vm_gen_drill,           // 40 Drill Array
    vm_gen_drill,           // 41 Drill Repeat
    vm_gen_bore,            // 42 Bore Array
    vm_gen_bore,            // 43 Bore Repeat
    vm_gen_tap,             // 44 Tap Array
    vm_gen_tap,             // 45 Tap Repeat
    nullptr,                // 46
    nullptr,                // 47
    nullptr,                // 48
    vm_gen_rapid,           // 49 island start
};
