/*
 * Carries out a G10 from the current parse block: R supplies the value, and D, H or P names where
 * it goes. D and H write a tool offset and flag it in parse_info to be applied again; P writes a
 * machine parameter once it has passed its checks. Each word is marked as used before its value is
 * checked, so a refused block does not keep it. Refusals show a job message of the parse phase and
 * leave a non-zero status.
 */
#include "zph10/executive/program_offsets.h"

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/tool_files.h"

namespace {

// Only reports: the caller has to return straight after it.
void refuse(const char* key, int* status) {
    job_message(PARSE_PHASE, tr(key));
    *status = STATUS_PARM_UNKNOWN;
}

// Parameters belong to the machine: a graph preview only checks them.
bool stores_allowed() {
    return jp_environment == JP_ENV_ACTUAL && tool_library != nullptr;
}

} // namespace

void program_offsets(int* status) {
    *status = 0;
    parse_block_rec* b = parse_block;
    if (!(b->axis_mask & PB_R_GIVEN)) {
        refuse("@G10_NO_R_MESSAGE", status);
        return;
    }
    b->axis_mask &= ~PB_R_GIVEN;
    const double r = b->r_value;

    // D is tried before H and H before P, and each branch returns, so a block giving several uses
    // the first and leaves the others marked as given.
    if (b->diameter_offset_number != PB_NOT_GIVEN) {
        const int d = b->diameter_offset_number;
        b->diameter_offset_number = PB_NOT_GIVEN;
        if (d < 1 || d > 200) {
            refuse("@G10_INVALID_D_MESSAGE", status);
            return;
        }
        // A preview keeps the offset for its own run: it checks the radius
        // the job will cut with.
        if (set_program_offset(true, d, r)) parse_info->reapply_d = 1;
        return;
    }
    if (b->length_offset_number != PB_NOT_GIVEN) {
        const int h = b->length_offset_number;
        b->length_offset_number = PB_NOT_GIVEN;
        if (h < 1 || h > 200) {
            refuse("@G10_INVALID_H_MESSAGE", status);
            return;
        }
        if (set_program_offset(false, h, r)) parse_info->reapply_h = 1;
        return;
    }
    if (b->axis_mask & PB_P_GIVEN) {
        b->axis_mask &= ~PB_P_GIVEN;
        const int n = round_to_int(b->p_value);
        if (parm_flags(n) & PARM_FLAG_PROTECTED) {
            refuse("@G10_INVALID_P_MESSAGE", status);
            return;
        }
        // The parser read R as a length; any other kind of value is taken as
        // written in the program.
        double value = r;
        // With a machine in inches and a program in millimetres, R50.8 arrives as 2.0 and is
        // multiplied by 25.4, back to 50.8.
        if (parm_unit_class(n) != PARM_UNITS_LENGTH)
            value = r * units_factor(machine_default_units(), parse_info->program_units);
        if (!machine_info) {
            refuse("@G10_INVALID_P_MESSAGE", status);
            return;
        }
        // The read is made for its status: a number that cannot be read is refused before anything
        // is stored, in a preview too.
        double old_value = 0.0;
        int s = 0;
        parm_get(machine_info, n, &old_value, &s);
        if (s != 0) {
            job_message(PARSE_PHASE, tr("@G10_INVALID_P_MESSAGE"));
            *status = s;
            return;
        }
        if (!stores_allowed()) return;
        parm_set(machine_info, n, value, &s);
        if (s != 0) {
            job_message(PARSE_PHASE, tr("@G10_INVALID_P_MESSAGE"));
            *status = s;
            return;
        }
        validate_machine_parameters(machine_info, 1);
        parameters_changed = 1;
        // The setup is sent after the store and validation. It has its own status, so the result
        // of the send does not change that of the G10.
        if (n == 64) {
            int setup_status = 0;
            send_machine_setup(&setup_status);
        }
        return;
    }
    refuse("@G10_NO_DHP_MESSAGE", status);
}
