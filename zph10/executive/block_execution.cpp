#include "zph10/executive/block_execution.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/plc_program.h"
#include "zph10/executive/block_transforms.h"
#include "zph10/executive/canned_cycles.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/mfunctions.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/parser.h"
#include "zph10/executive/program_offsets.h"
#include "zph10/executive/ref_return.h"
#include "zph10/executive/spindle_speed.h"
#include "zph10/executive/sysvars.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/wcs_file.h"

namespace {

constexpr int AXIS_FLAGS = 0x1f;
constexpr int NON_AXIS_FLAGS = 0xf00;
constexpr int INPUT_ANSWER_SIZE = 62;

void message(const char* key) {
    job_message(PARSE_PHASE, tr(key));
}

bool comp_on(int comp) {
    return comp == 41 || comp == 42;
}

// An arc move whose P word no other word of its block takes (a non-modal G
// code such as G4 or G10, an M code or a call, G51, G54, a tilted plane, a
// canned cycle). Other controls read it as a number of turns, which this
// control has not: cut as one turn, a helix of three would plunge three
// times as steep.
bool arc_p_word_unused(const parse_block_rec* b, const parse_info_rec* pi) {
    if (!(b->axis_mask & PB_P_GIVEN) || (pi->move_mode != 2 && pi->move_mode != 3)) return false;
    const bool moves = (b->axis_mask & (AXIS_FLAGS | PB_R_GIVEN)) || (b->ijk_mask & 7);
    const bool taken = b->g_nonmodal != PB_NOT_GIVEN || b->m_code != PB_NOT_GIVEN ||
                       b->g_macro_call != PB_NOT_GIVEN || b->g_scaling == 51 ||
                       b->g_work_system != PB_NOT_GIVEN ||
                       (b->g_plane != PB_NOT_GIVEN && b->g_plane > 99) ||
                       b->g_canned_cycle != PB_NOT_GIVEN || pi->cycle_code != 80;
    return moves && !taken;
}

// INPUT: asks until the answer can be stored in the variable or the operator
// presses Esc, then waits for cycle start.
void ask_operator(int* status) {
    parse_block_rec* b = parse_block;
    double value = 0.0;
    for (;;) {
        char answer[INPUT_ANSWER_SIZE] = {};
        if (!installed_executive_ports().operator_ask ||
            !installed_executive_ports().operator_ask(b->comment, answer, sizeof answer)) {
            *status = STATUS_DECLINED;
            return;
        }
        int s = 0;
        parse_value_from_text(answer, &value, &s);
        if (s == 0) {
            check_system_variable_assignable(b->variable_number, value, &s);
            s = eval_status_to_parse_status(s);
        }
        if (s == 0) break;
        if (installed_executive_ports().operator_refuse)
            installed_executive_ports().operator_refuse(parse_status_text(s));
    }
    if (!installed_executive_ports().operator_confirm ||
        !installed_executive_ports().operator_confirm()) {
        *status = STATUS_DECLINED;
        return;
    }
    b->assign_value = value;
}

// The work envelope's sides are active where a limit is set.
void set_envelope_sides() {
    for (int a = 0; a < 5; ++a) {
        wcs_data.envelope_minus_set[a] = wcs_data.work_envelope[0][a] != 0.0;
        wcs_data.envelope_plus_set[a] = wcs_data.work_envelope[1][a] != 0.0;
    }
}

// T word: the tool of the modal state, a preselection only while a tool
// change is under way; a tool missing from the changer's library is refused.
void apply_tool_word(int* status) {
    parse_block_rec* b = parse_block;
    if (b->tool_word == PB_NOT_GIVEN || b->tool_word == parse_ipmodal->tool_number) return;
    const int old_tool = parse_ipmodal->tool_number;
    ipm_store(master_ipmodal, master_ipmodal->tool_number, b->tool_word);
    const bool changer = machine_param(160) != 0.0;
    if (parse_ipmodal->search_mode != 0 && changer && b->m_code != 6)
        ipm_store(master_ipmodal, master_ipmodal->tool_number, old_tool);
    if (conversational_preview_active || changer_can_call_tool(b->tool_word)) return;
    char text[JOB_MESSAGE_SIZE];
    std::snprintf(text, sizeof text, tr("Tool library invalid for T%d"), b->tool_word);
    job_message(PARSE_PHASE, text);
    *status = STATUS_REFUSED;
}

// Step of the motion codes that block execution does not move (G33).
void refuse_motion_code(int code, int* status) {
    char text[JOB_MESSAGE_SIZE];
    std::snprintf(text, sizeof text, tr("@INVALID_G_CODE_FMT"), code);
    job_message(PARSE_PHASE, text);
    char location[64];
    std::snprintf(location, sizeof location, "%s:%d", "cncxblk", __LINE__);
    std::printf("%s\n%s\n", text, location);
    job_message(PARSE_PHASE, location);
    *status = STATUS_REPORTED;
}

// The dwell of G4, or the exact stop of G9 or modal G61, after the block's M
// code: a card command queued behind the block's motion.
void queue_block_dwell(int* status) {
    parse_block_rec* b = parse_block;
    TDwellBlock dwell = {b->oneshot_g_code, parse_info->path_mode, (b->axis_mask & PB_P_GIVEN) != 0,
                         b->p_value};
    const int count = dwell_count(dwell);
    if (count == 0) return;
    unsigned char command[CARD_COMMAND_SIZE] = {};
    command[0] = 7;
    command[1] = 4;
    command[12] = static_cast<unsigned char>(count & 0xff);
    command[13] = static_cast<unsigned char>((count >> 8) & 0xff);
    command[14] = 255;
    command[15] = 255;
    queue_card_command(command, status);
}

// The motion of the block (canned cycle, rapid, feed line or arc). The
// target is the move's end as the segment takes it: five axes and three
// zeros.
void queue_block_motion(const double target[8], int* status) {
    parse_block_rec* b = parse_block;
    parse_info_rec* pi = parse_info;
    if (pi->cycle_code != 80) {
        canned_cycle(status);
        return;
    }
    const bool mirror_comp = (b->g_scaling == 51 && comp_on(pi->cutter_comp)) ||
                             (pi->scaling == 51 && comp_on(b->g_cutter_comp));
    if (mirror_comp && pi->plane == 17 &&
        (pi->scale_factor[0] < 0.0) != (pi->scale_factor[1] < 0.0))
        pi->cutter_comp = pi->cutter_comp == 41 ? 42 : 41;

    const bool axis_word = (b->axis_mask & AXIS_FLAGS) != 0;
    const int only_z = (b->axis_mask & AXIS_FLAGS) == 4 ? 1 : 0;
    const double* end = target;
    switch (pi->move_mode) {
    case 0:
        if (axis_word) rapid_in_legs(target, only_z, status);
        return;
    case 1:
        if (axis_word) queue_segment(1, end, end, only_z, status);
        return;
    case 2:
    case 3: {
        if (!axis_word && !(b->ijk_mask & 7)) return;
        if (pi->comp_cancelled) {
            message("@COMP_END_ARC_MESSAGE");
            *status = STATUS_COMP;
            return;
        }
        if (!(b->ijk_mask & 7)) {
            queue_segment(1, end, end, only_z, status);
            return;
        }
        const bool abs_centres = absolute_centres(pi->distance_mode);
        double centre[8] = {};
        for (int a = 0; a < 5; ++a) {
            centre[a] = pi->reached_position[a];
            if (a < 3 && (b->ijk_mask & (1 << a)))
                centre[a] = abs_centres ? b->ijk_value[a] : b->ijk_value[a] + centre[a];
        }
        queue_segment(pi->move_mode, centre, end, 0, status);
        return;
    }
    default:
        refuse_motion_code(pi->move_mode, status);
        return;
    }
}

// True when a block of plain words (axis words, arc words, F, N, a motion
// code) meets no mode that asks more of it than its move: no offset to apply
// again, no scaling, rotation or compensation (held or on), no canned cycle,
// and a rapid, a line or an arc. The steps of execute_steps that such a block
// skips each test a word it lacks or one of these modes.
bool takes_plain_steps(const parse_block_rec* b, const parse_info_rec* pi) {
    const int move_mode = b->g_motion != PB_NOT_GIVEN ? b->g_motion : pi->move_mode;
    return b->plain_words && static_cast<unsigned>(move_mode) <= 3 && pi->cycle_code == 80 &&
           !pi->reapply_h && !pi->reapply_d && pi->scaling != 51 && pi->rotation != 68 &&
           pi->comp_suspended != 1 && !comp_on(pi->cutter_comp);
}

// The block's feed (the execution side syncs on it), then the work offsets
// and the block's machine coordinates.
void feed_and_machine_coordinates(int* status) {
    const parse_block_rec* b = parse_block;
    *status = 0;
    if (b->word_flags & PB_F_GIVEN) {
        ipm_store(master_ipmodal, master_ipmodal->feedrate, b->feed);
        queue_sync_op(1, PARSE_PHASE, EXEC_PHASE, status);
        if (*status) return;
    }
    jpm_update_work_offsets();
    block_to_machine();
}

// execute_steps for such a block: the same calls in the same order.
void plain_steps(int cancel_flag_out[1], int* status) {
    parse_info_rec* pi = parse_info;
    cancel_flag_out[0] = 0; // no G40 given
    jpm_update_motion_from_block(status);
    if (*status) return;
    feed_and_machine_coordinates(status);
    if (*status) return;
    // An arc given by its radius gets its centre, as on the full way (the
    // move mode here is 0 to 3).
    if (pi->move_mode >= 2) {
        r_to_arc_centre(status);
        if (*status) return;
    }

    double target[8] = {};
    block_target(target);
    queue_block_motion(target, status);
    if (*status) return;

    for (int a = 0; a < 5; ++a)
        pi->parse_offsets[a] = parse_ipmodal->total_offset[a];
    queue_block_dwell(status);
}

// Steps from the first modal change to the motion of the block; any status
// ends it.
void execute_steps(int cancel_flag_out[1], int* status) {
    parse_block_rec* b = parse_block;
    parse_info_rec* pi = parse_info;
    if (takes_plain_steps(b, pi)) {
        plain_steps(cancel_flag_out, status);
        return;
    }

    if (b->g_distance_mode != PB_NOT_GIVEN)
        ipm_store(master_ipmodal, master_ipmodal->distance_mode, b->g_distance_mode);

    if (b->variable_number != PB_NOT_GIVEN && b->assign_value == 255.0 && !b->assignment_given) {
        ask_operator(status);
        if (*status) return;
    }
    if (b->variable_number != PB_NOT_GIVEN) {
        int s = 0;
        assign_system_variable(b->variable_number, b->assign_value, &s);
        if (s) {
            *status = STATUS_DECLINED;
            return;
        }
    }
    if (b->oneshot_g_code == 10) {
        program_offsets(status);
        if (*status) return;
        // The extended PLC reads its ten parameters again; a preview changed none.
        if (jp_environment == JP_ENV_ACTUAL) zplc_send_parameters();
    }
    if (pi->reapply_h) {
        if (b->length_offset_number == PB_NOT_GIVEN)
            b->length_offset_number = parse_ipmodal->tool_offset_number[2];
        pi->reapply_h = 0;
    }
    if (b->g_stroke_limit == 22 || b->g_stroke_limit == 23) {
        set_envelope_sides();
        ipm_store(master_ipmodal, master_ipmodal->envelope_mode, b->g_stroke_limit);
    }
    if (b->g_scaling == 51) {
        scaling_start_check(status);
        if (*status) return;
    }
    if (pi->scaling == 51 && b->g_scaling != 50) {
        scaling_block_check(status);
        if (*status) return;
        apply_scaling();
    }
    if (b->g_rotation == 68 && !(b->word_flags & PB_ROTATION_ANGLE_GIVEN)) {
        message("@NO_ROTATE_ANGLE_MESSAGE");
        *status = STATUS_REFUSED;
        return;
    }
    if (pi->rotation == 68 && b->g_rotation != 69) {
        const int g = b->oneshot_g_code;
        if (g == 28 || g == 29 || g == 30 || g == 92) {
            message("@NO_G_CODE_WHILE_ROTATE_MESSAGE");
            *status = STATUS_REFUSED;
            return;
        }
        if (((b->axis_mask & 7) || (b->ijk_mask & 7)) && b->rotation_angle == pi->rotation_angle)
            apply_rotation();
    }

    // Compensation is suspended across M0 and M1 and comes back after them.
    if (pi->comp_suspended == 1) {
        if (b->g_cutter_comp == PB_NOT_GIVEN) b->g_cutter_comp = pi->suspended_comp;
        pi->comp_suspended = 0;
    }
    if (b->m_code == 0 || b->m_code == 1) {
        pi->suspended_comp = pi->cutter_comp;
        b->g_cutter_comp = 40;
        pi->comp_suspended = 1;
    }
    cancel_flag_out[0] = pi->cutter_comp != 40 && b->g_cutter_comp == 40 ? 1 : 0;

    jpm_update_from_block(status);
    if (*status) return;

    if (comp_on(pi->cutter_comp)) {
        if (pi->plane != 17) {
            message("@COMP_WRONG_PLANE_MESSAGE");
            *status = STATUS_COMP;
            return;
        }
        if (run_state.run_mode == 2) {
            if (installed_executive_ports().op_window)
                installed_executive_ports().op_window(11, tr("@COMP_MDI_MESSAGE"));
            pi->cutter_comp = 40;
        }
    }
    if (b->word_flags & PB_S_GIVEN) {
        queue_spindle_speed(b->speed_word, status);
        if (*status) return;
    }
    if (b->oneshot_g_code == 4) dwell_x_as_p();
    if (b->oneshot_g_code == 92) set_work_position();
    feed_and_machine_coordinates(status);
    if (*status) return;

    apply_tool_word(status);
    if (*status) return;

    if (pi->reapply_d) {
        b->diameter_offset_number = pi->comp_number;
        pi->reapply_d = 0;
    }
    double diameter = 0.0;
    if (b->diameter_offset_number != PB_NOT_GIVEN &&
        tool_diameter_offset_value(b->diameter_offset_number, &diameter))
        pi->comp_radius = 0.5 * diameter;

    // Only an M code (M2, M6, M25) asks for Z to be retracted first.
    if (b->m_code != PB_NOT_GIVEN) {
        retract_z_for_m_code(status);
        if (*status) return;
    }
    if (pi->cycle_code != 80 && comp_on(pi->cutter_comp)) {
        message("@COMP_CAN_CYCLE_MESSAGE");
        *status = STATUS_COMP;
        return;
    }
    if (b->g_return_level == 98 || b->g_return_level == 99)
        pi->return_to_initial = b->g_return_level == 98 ? 1 : 0;

    if (arc_p_word_unused(b, pi)) {
        char text[JOB_MESSAGE_SIZE];
        std::snprintf(text, sizeof text, tr("@ARC_TURN_COUNT_FMT"), pi->stack_line[pi->top]);
        job_message(PARSE_PHASE, text);
        *status = STATUS_REPORTED;
        return;
    }
    // Only an arc can have its centre given by R.
    if (pi->move_mode == 2 || pi->move_mode == 3) {
        r_to_arc_centre(status);
        if (*status) return;
    }
    double target[8] = {};
    block_target(target);
    absolutize_m_axes();

    const bool comp = comp_on(pi->cutter_comp);
    switch (b->oneshot_g_code) {
    case 193:
        if (comp) {
            message("@COMP_G193_MESSAGE");
            *status = STATUS_COMP;
            return;
        }
        preset_machine_counts(status);
        break;
    case 53:
        if (comp) {
            message("@COMP_G53_MESSAGE");
            *status = STATUS_COMP;
            return;
        }
        if (pi->distance_mode == 90) rapid_in_legs(target, 0, status);
        b->axis_mask &= NON_AXIS_FLAGS;
        break;
    case 28:
    case 30:
    case 29:
        if (comp) {
            message("@COMP_REF_PT_MESSAGE");
            *status = STATUS_COMP;
            return;
        }
        if (b->oneshot_g_code == 29)
            return_from_reference(status);
        else
            reference_return(status);
        break;
    default:
        break;
    }
    if (*status) return;

    queue_block_motion(target, status);
    if (*status) return;

    for (int a = 0; a < 5; ++a)
        pi->parse_offsets[a] = parse_ipmodal->total_offset[a];
    if (b->m_code != PB_NOT_GIVEN) {
        process_m_code(status);
        if (*status) return;
    }
    queue_block_dwell(status);
}

} // namespace

void execute_block(int* status) {
    *status = 0;
    const tg_tolerance_scope fine(1e-8);
    int cancel_flag[1] = {0};
    execute_steps(cancel_flag, status);
    parse_info->comp_cancelled = cancel_flag[0];
}

void block_target(double target[5]) {
    const parse_block_rec* b = parse_block;
    const parse_info_rec* pi = parse_info;
    const bool incremental = pi->distance_mode == 91;
    // Unrolled: each axis's flag is then a fixed bit (a block a line).
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a) {
        target[a] = pi->reached_position[a];
        if (!(b->axis_mask & (1 << a))) continue;
        target[a] = incremental ? target[a] + b->axis_value[a] : b->axis_value[a];
    }
}

void absolutize_m_axes() {
    parse_block_rec* b = parse_block;
    if (parse_info->distance_mode != 91) return;
    for (int a = 0; a < 5; ++a)
        if (b->m_axis_mask & (1 << a)) b->m_axis_value[a] += parse_info->reached_position[a];
}

void dwell_x_as_p() {
    parse_block_rec* b = parse_block;
    assert(b->oneshot_g_code == 4);
    if (!(b->axis_mask & 1) || (b->axis_mask & PB_P_GIVEN)) return;
    b->axis_mask &= ~1;
    b->axis_mask |= PB_P_GIVEN;
    // The parser converted X as a length; the dwell time is as written.
    b->p_value =
        b->axis_value[0] * units_factor(machine_default_units(), parse_info->program_units);
}

void rapid_in_legs(const double target[5], int only_z, int* status) {
    *status = 0;
    const double* reached = parse_info->reached_position;
    const double cz = reached[2], ca = reached[3];
    const double tz = target[2], ta = target[3];
    double legs[3][8] = {};
    int count = 0;
    auto add_leg = [&](const double* base, int set_z, double z, int set_a, double a) {
        for (int i = 0; i < 5; ++i)
            legs[count][i] = base[i];
        if (set_z) legs[count][2] = z;
        if (set_a) legs[count][3] = a;
        ++count;
    };
    if (machine_param_int(94) & 0x40) {
        // Axis 3 is a second vertical axis: it goes with Z.
        if (tz == cz && ta == ca) {
            add_leg(target, 0, 0, 0, 0);
        } else if (tz >= cz && ta >= ca) {
            add_leg(reached, 1, tz, 1, ta);
            add_leg(target, 0, 0, 0, 0);
        } else if (tz <= cz && ta <= ca) {
            add_leg(target, 1, cz, 1, ca);
            add_leg(target, 0, 0, 0, 0);
        } else if (tz < cz && ta > ca) {
            add_leg(reached, 0, 0, 1, ta);
            add_leg(target, 1, cz, 0, 0);
            add_leg(target, 0, 0, 0, 0);
        } else {
            add_leg(reached, 1, tz, 0, 0);
            add_leg(target, 0, 0, 1, ca);
            add_leg(target, 0, 0, 0, 0);
        }
    } else {
        const bool rest_equal = target[0] == reached[0] && target[1] == reached[1] &&
                                target[3] == reached[3] && target[4] == reached[4];
        if (tz == cz || rest_equal) {
            add_leg(target, 0, 0, 0, 0);
        } else if (tz >= cz) {
            add_leg(reached, 1, tz, 0, 0);
            add_leg(target, 0, 0, 0, 0);
        } else {
            add_leg(target, 1, cz, 0, 0);
            add_leg(target, 0, 0, 0, 0);
        }
    }
    for (int i = 0; i < count; ++i) {
        queue_segment(0, legs[i], legs[i], only_z, status);
        if (*status) return;
    }
}
