// The machine-code operations: Comment, M & G Codes, Cutter Comp, the fixed
// M codes (Spindle Off, Clamp On and Off) and Go to Z Home, Spindle CW and
// CCW, and Coolant.
#include <cstdio>

#include "zph10/setup/machine_params.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/generators_internal.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/parameter_blocks.h"

// The text travels in the shared vm_line_prefix, which must be filled before vm_dwell is called;
// text too long for that buffer is cut short.
int vm_gen_comment(vtx_operation* op) {
    char text[text_p::SIZE + 1];
    vp_text(op, text_p::TEXT, text_p::SIZE, text);
    std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "; %s ", text);
    return vm_dwell(0.0);
}

int vm_gen_mg_codes(vtx_operation* op) {
    char text[text_p::SIZE + 1];
    vp_text(op, text_p::TEXT, text_p::SIZE, text);
    std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "\n%s", text);
    return vm_dwell(0.0);
}

int vm_gen_cutter_comp(vtx_operation* op) {
    vm_cutter_comp(vp_u8(op, comp_p::COMP));
    return 0;
}

int vm_gen_fixed_code(vtx_operation* op) {
    const int type = op->operation_type;
    if (type == VTX_Z_HOME_OP) {
        int status = vm_rapid(op->end[0], op->end[1], op->end[2]);
        // A first-motion status counts as success here, so the closing newline is still appended
        // and the caller gets 0.
        if (status == VTX_POST_FIRST_MOTION) status = 0;
        if (status != 0) return status;
    } else {
        // The offset changes at type 20, so 6 is skipped: type 19 gives M5 and type 20 gives M7.
        vm_append_format("M%u\n", unsigned(type < 20 ? type - 14 : type - 13));
    }
    vtx_post_append("\n");
    return 0;
}

int vm_gen_spindle_coolant(vtx_operation* op) {
    unsigned code;
    if (op->operation_type == VTX_COOLANT) {
        const int block_code = vp_u8(op, coolant_p::COOLANT);
        // The setup's coolant overrides the block's unless it is 1000, but a block's 9 always
        // stands: with setup 8, block 7 gives M8 and block 9 gives M9.
        code = unsigned((vtx_setup_coolant == 1000 || block_code == 9) ? block_code
                                                                       : vtx_setup_coolant);
        vm_coolant_code = int(code);
    } else {
        code = op->operation_type == VTX_SPINDLE_CW ? 3 : 4;
        vm_spindle_code = int(code);
    }
    std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "M%u", code);
    // Code 9 asks for no dwell; spindle starts and other coolant codes wait for machine parameter
    // 102.
    const int status = vm_dwell(code == 9 ? 0.0 : machine_param(102));
    vtx_post_append("\n");
    return status;
}
