// The Move Rotary Axis operation: the rotary axis turned to its angle
// (absolute or by an increment) with a rapid to the operation's end, where
// the machine has a rotary axis.
#include <cstdio>

#include "zph10/setup/setup_files.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/generators_internal.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/parameter_blocks.h"

int vm_gen_rotary(vtx_operation* op) {
    int status = 0;
    if (vm_rotary_enabled) {
        double value = vp_f64(op, rotary_p::ROTARY_ANGLE);
        if (vp_u8(op, rotary_p::ANGLE_INC)) value += vm_last_position[3];
        vm_last_position[3] = value;
        char number[40];
        const char c = axis_letter(3);
        vm_append_format("G0 %c%s ", (c >= 'A' && c <= 'Z') ? c : 'A',
                         vm_format_number(value, number));
        vm_last_motion_code = 0;
        status = vm_rapid(op->end[0], op->end[1], op->end[2]);
    }
    vtx_post_append("\n");
    return status;
}
