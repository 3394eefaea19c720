// Operations on master_ipmodal: reset, work and tool offsets, and the modal
// groups of a parsed block.
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/base/record_bytes.h"
#include "zph10/card/dual_port.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"

int graph_range_set = 0;
int job_data_changed_flag = 0;

void jpm_update_tool_offsets() {
    assert(master_ipmodal != 0);
    ipmodal* m = master_ipmodal;
    for (int a = 0; a < 5; ++a) {
        // The tool table is asked only for an axis whose offset is on.
        const int direction = m->tool_offset_direction[a];
        double offset = 0.0;
        if (direction == 1 || direction == -1) {
            double length = 0.0;
            const int number = m->tool_offset_number[a];
            if (number >= 0 && number <= 200) tool_length_offset_value(number, &length);
            const float l = static_cast<float>(length);
            offset = direction == 1 ? l : -l;
        }
        ipm_store(m, m->tool_length_offset[a], offset);
    }
}

namespace {

// The work offsets are brought up to date before every block, and nearly
// always nothing they depend on has changed. Their inputs are written in many
// places (the tool table, the work-coordinate table and the parameters by
// screens, file loads, probing and G10; the modal record by blocks and modal
// ops), so instead of being told of changes the update keeps what it read and
// wrote last time and compares it. When all of it is the same, running the
// update again would store only equal values and mark nothing changed, so it
// is skipped.
struct work_offsets_memo {
    bool valid = false;
    const ipmodal* record = nullptr;
    int32_t wcs = 0;
    int environment = 0;
    const tool_library_t* tools = nullptr;
    unsigned offsets_on = 0;  // the axes whose length offset is on
    uint64_t lengths[5] = {}; // the table's length of each of them
    uint64_t angle = 0;       // the work system's rotation
    uint64_t parameter_150 = 0;
    uint64_t parameter_35 = 0; // with the letters: which axes are present
    char labels[5] = {};
    // The record's bytes: rotation flag, sine and cosine, then the local
    // offsets, offset numbers and directions, tool lengths and totals, then
    // the work system's origin.
    unsigned char rotation[32 - 16 + 8];
    unsigned char offsets[920 - 760];
    unsigned char origin[5 * sizeof(double)];
};

constexpr int ROTATION_BYTES =
    offsetof(ipmodal, wcs_origin) - offsetof(ipmodal, wcs_rotation_active);
constexpr int OFFSET_BYTES =
    offsetof(ipmodal, last_oneshot_g_code) - offsetof(ipmodal, local_offset);
static_assert(ROTATION_BYTES == sizeof work_offsets_memo::rotation);
static_assert(OFFSET_BYTES == sizeof work_offsets_memo::offsets);

work_offsets_memo offsets_memo;

uint64_t bits_of(double v) {
    return std::bit_cast<uint64_t>(v);
}

// The table length an axis's offset takes (0 for an axis whose offset is off).
double table_length(const ipmodal* m, int axis) {
    const int direction = m->tool_offset_direction[axis];
    double length = 0.0;
    if (direction == 1 || direction == -1) {
        const int number = m->tool_offset_number[axis];
        if (number >= 0 && number <= 200) tool_length_offset_value(number, &length);
    }
    return length;
}

double wcs_angle(const ipmodal* m) {
    double angle = 0.0;
    wcs_rotation_radians(m->WCS_number, &angle);
    return angle;
}

bool work_offsets_unchanged(const ipmodal* m) {
    const work_offsets_memo& k = offsets_memo;
    if (!k.valid || k.record != m || k.wcs != m->WCS_number || k.environment != jp_environment ||
        k.tools != tool_library)
        return false;
    const unsigned char* bytes = ipmodal_bytes(m);
    if (any_difference(
            byte_difference<OFFSET_BYTES>(k.offsets, bytes + offsetof(ipmodal, local_offset)) |
            byte_difference<ROTATION_BYTES>(k.rotation,
                                            bytes + offsetof(ipmodal, wcs_rotation_active)) |
            byte_difference<sizeof k.origin>(k.origin, m->wcs_origin[m->WCS_number - 1])))
        return false;
    if (bits_of(wcs_angle(m)) != k.angle || bits_of(machine_param(150)) != k.parameter_150 ||
        bits_of(machine_param(35)) != k.parameter_35)
        return false;
    // Axis by axis without a loop: this runs once a block.
    if (axis_info[0].label != k.labels[0] || axis_info[1].label != k.labels[1] ||
        axis_info[2].label != k.labels[2] || axis_info[3].label != k.labels[3] ||
        axis_info[4].label != k.labels[4])
        return false;
    // The directions are among the compared bytes: only the axes whose offset
    // is on read the table.
    for (unsigned on = k.offsets_on; on; on &= on - 1) {
        const int a = std::countr_zero(on);
        if (bits_of(table_length(m, a)) != k.lengths[a]) return false;
    }
    return true;
}

// Keeps what the update just read and wrote. A NaN among the results would
// be stored again (it equals nothing), so then nothing is kept.
void remember_work_offsets(const ipmodal* m) {
    work_offsets_memo& k = offsets_memo;
    k.valid = false;
    for (int a = 0; a < 5; ++a)
        if (std::isnan(m->total_offset[a]) || std::isnan(m->tool_length_offset[a])) return;
    if (std::isnan(m->wcs_rotation_sin) || std::isnan(m->wcs_rotation_cos)) return;
    k.record = m;
    k.wcs = m->WCS_number;
    k.environment = jp_environment;
    k.tools = tool_library;
    const unsigned char* bytes = ipmodal_bytes(m);
    std::memcpy(k.offsets, bytes + offsetof(ipmodal, local_offset), OFFSET_BYTES);
    std::memcpy(k.rotation, bytes + offsetof(ipmodal, wcs_rotation_active), ROTATION_BYTES);
    std::memcpy(k.origin, m->wcs_origin[m->WCS_number - 1], sizeof k.origin);
    k.angle = bits_of(wcs_angle(m));
    k.parameter_150 = bits_of(machine_param(150));
    k.parameter_35 = bits_of(machine_param(35));
    k.offsets_on = 0;
    for (int a = 0; a < 5; ++a) {
        k.labels[a] = axis_info[a].label;
        const int direction = m->tool_offset_direction[a];
        if (direction == 1 || direction == -1) k.offsets_on |= 1u << a;
        k.lengths[a] = bits_of(table_length(m, a));
    }
    k.valid = true;
}

void update_work_offsets(ipmodal* m);

} // namespace

void jpm_update_work_offsets() {
    assert(master_ipmodal != 0);
    ipmodal* m = master_ipmodal;
    if (m->WCS_number < 1 || m->WCS_number > WCS_COUNT) {
        std::printf("Invalid WCS -> %d\n", m->WCS_number);
        std::printf("master phase = %d\n", master_phase);
        assert(!"WCS_number within 1..18");
    }
    if (work_offsets_unchanged(m)) return;
    update_work_offsets(m);
    remember_work_offsets(m);
}

namespace {

void update_work_offsets(ipmodal* m) {
    jpm_update_tool_offsets();
    double local[5];
    for (int a = 0; a < 5; ++a)
        local[a] = m->local_offset[a];
    double angle = 0.0;
    wcs_rotation_radians(m->WCS_number, &angle);
    const bool rotate =
        angle != 0.0 && (jp_environment == JP_ENV_ACTUAL ||
                         (jp_environment == JP_ENV_SIMULATION && (machine_param_int(150) & 2)));
    if (rotate) {
        const double s = std::sin(angle);
        const double c = std::cos(angle);
        const double x = local[0], y = local[1];
        local[0] = x * c - y * s;
        local[1] = y * c + x * s;
        ipm_store(m, m->wcs_rotation_active, 1);
        ipm_store(m, m->wcs_rotation_sin, s);
        ipm_store(m, m->wcs_rotation_cos, c);
    } else {
        ipm_store(m, m->wcs_rotation_active, 0);
    }
    const unsigned present = present_axes_mask();
    for (int a = 0; a < 5; ++a) {
        const double total = (present & (1u << a)) ? m->wcs_origin[m->WCS_number - 1][a] +
                                                         local[a] + m->tool_length_offset[a]
                                                   : 0.0;
        ipm_store(m, m->total_offset[a], total);
    }
}

} // namespace

void jpm_reset_master_ipmodal() {
    assert(master_ipmodal != 0);
    ipmodal* m = master_ipmodal;
    ipmodal_mark_all_changed(m);
    m->mfunc_macro_level = -1;
    const bool p3_bit0 = machine_param_int(3) & 1;
    for (int a = 0; a < 5; ++a) {
        if (p3_bit0) m->tool_offset_number[a] = 0;
        if (p3_bit0) m->tool_offset_direction[a] = 0;
    }
    jpm_update_work_offsets();
    m->card_move_mode = 194;
    m->feedrate = 3.0;
    if (machine_param(160) != 0.0) {
        const int tool = job_tool_in_spindle();
        if (tool >= 0) m->tool_number = tool;
    } else if (machine_param(6) != 0.0) {
        const int plc_tool = dual_port_ready() ? dual_read_tool_number() : 0;
        if (plc_tool != 0) m->tool_number = plc_tool;
    } else if (p3_bit0) {
        m->tool_number = 255;
    }
    m->spindle_mode = 255;
    m->coolant_mode = 255;
    m->m10_mode = 255;
    m->last_oneshot_g_code = 255;
    m->thread_pitch = 0.1;
    m->repeat_count[0] = 1;
    m->distance_mode = 90;
    m->envelope_mode = 23;
    m->canned_repeats_left = 0;
    m->peck_count = 0;
    m->rigid_tap_active = 0;
    m->search_mode = run_state.global_search_mode;
    m->graph_suppress = graph_range_set ? 1 : 0;
}

namespace {

// Scale or rotation centre of axes 0..2: the block's axis word, else the
// present position (parameter 2 bit value 16), else 0 with a warning.
double block_centre(int axis, bool warn, bool* consumed) {
    parse_block_rec* b = parse_block;
    if (b->axis_mask & (1 << axis)) {
        *consumed = true;
        return b->axis_value[axis];
    }
    if (machine_param_int(2) & 16)
        return parse_info->reached_position[axis] - parse_ipmodal->total_offset[axis];
    if (warn) {
        job_message(PARSE_PHASE, tr("@WARN_DEFAULT_SCALE_CENTER_MESSAGE"));
        // While graphing the warning waits in the graph's message buffer.
        if (jp_environment == JP_ENV_SIMULATION && installed_executive_ports().graph_modal_message)
            installed_executive_ports().graph_modal_message();
    }
    return 0.0;
}

void fail(const char* key, int* status) {
    job_message(PARSE_PHASE, tr(key));
    *status = STATUS_REFUSED;
}

} // namespace

void jpm_update_from_block(int* status) {
    assert(master_ipmodal != 0);
    *status = 0;
    parse_block_rec* b = parse_block;
    parse_info_rec* p = parse_info;
    ipmodal* m = master_ipmodal;
    bool tool_offsets_changed = false;

    if (b->g_distance_mode != PB_NOT_GIVEN) p->distance_mode = b->g_distance_mode;
    if (b->g_cutter_comp != PB_NOT_GIVEN) p->cutter_comp = b->g_cutter_comp;
    if (b->diameter_offset_number != PB_NOT_GIVEN) p->comp_number = b->diameter_offset_number;
    if (b->length_offset_number != PB_NOT_GIVEN) {
        ipm_store(m, m->tool_offset_number[2], b->length_offset_number);
        tool_offsets_changed = true;
    }
    if (b->g_length_comp == 43 || b->g_length_comp == 44 || b->g_length_comp == 49) {
        const int dir = b->g_length_comp == 43 ? 1 : b->g_length_comp == 44 ? -1 : 0;
        ipm_store(m, m->tool_offset_direction[2], dir);
        tool_offsets_changed = true;
    }
    if (b->g_scaling == 51) {
        p->scaling = 51;
        for (int a = 0; a < 3; ++a) {
            bool consumed = false;
            p->scale_centre[a] = block_centre(a, true, &consumed);
            if (consumed) b->axis_mask &= ~(1 << a);
            if (b->axis_mask & PB_P_GIVEN) {
                p->scale_factor[a] = b->p_value;
            } else if (b->ijk_mask & (1 << a)) {
                p->scale_factor[a] = b->ijk_value[a];
                b->ijk_mask &= ~(1 << a);
            } else {
                p->scale_factor[a] = 1.0;
            }
        }
    } else if (b->g_scaling == 50 && p->scaling == 51) {
        int i = 0, j = 1;
        if (p->plane == 18)
            i = 2, j = 0;
        else if (p->plane == 19)
            i = 1, j = 2;
        const bool mirrored = (p->scale_factor[i] < 0) != (p->scale_factor[j] < 0);
        if ((p->move_mode == 2 || p->move_mode == 3) && mirrored) {
            p->move_mode = p->move_mode == 2 ? 3 : 2;
            if (b->g_motion == 2 || b->g_motion == 3) b->g_motion = b->g_motion == 2 ? 3 : 2;
        }
        const bool xy_mirrored = (p->scale_factor[0] < 0) != (p->scale_factor[1] < 0);
        if (p->plane == 17 && xy_mirrored && (p->cutter_comp == 41 || p->cutter_comp == 42)) {
            fail("@COMP_OFF_WHEN_CANCEL_1_AXIS_MIRROR", status);
            return;
        }
        p->scaling = 50;
    }
    if (b->g_rotation == 68) {
        p->rotation = 68;
        p->rotation_angle = b->rotation_angle;
        p->rotation_plane = p->plane;
        // The centre words of a G68 block are its centre, not a move.
        for (int a = 0; a < 3; ++a) {
            bool consumed = false;
            p->rotation_centre[a] = block_centre(a, false, &consumed);
            if (consumed) b->axis_mask &= ~(1 << a);
        }
    } else if (b->g_rotation == 69 && p->rotation == 68) {
        p->rotation = 69;
    }
    if (tool_offsets_changed) jpm_update_tool_offsets();
    if (b->g_nonmodal == 52) {
        for (int a = 0; a < 5; ++a)
            if (b->axis_mask & (1 << a)) ipm_store(m, m->local_offset[a], b->axis_value[a]);
        b->axis_mask &= ~0x1f;
        job_data_changed_flag = 1;
    }
    if (b->g_motion != PB_NOT_GIVEN) {
        p->cycle_code = 80;
        p->cycle_state = 0;
        p->move_mode = b->g_motion;
    }
    if (b->g_plane != PB_NOT_GIVEN) {
        if (b->g_plane > 99) {
            p->plane = b->g_plane - 100;
            p->plane_tilt[0] = (b->axis_mask & PB_P_GIVEN) ? b->p_value : 0.0;
            p->plane_tilt[1] =
                (b->axis_mask & PB_Q_GIVEN)
                    ? b->q_value * units_factor(machine_default_units(), p->program_units)
                    : 0.0;
        } else {
            p->plane = b->g_plane;
            p->plane_tilt[0] = p->plane_tilt[1] = 0.0;
        }
        p->plane_orthogonal = (p->plane_tilt[0] == 0.0 && p->plane_tilt[1] == 0.0) ? 1 : 0;
    }
    if (b->g_work_system != PB_NOT_GIVEN) {
        int wcs;
        if (b->g_work_system >= 64) {
            wcs = b->g_work_system - 64;
        } else if (b->g_work_system == 54 && (b->axis_mask & PB_P_GIVEN)) {
            const int pn = round_to_int(b->p_value);
            if (pn < 1 || pn > 12) {
                fail("@ERR_INVALID_VALUE", status);
                return;
            }
            wcs = pn + 6;
        } else {
            wcs = b->g_work_system - 53;
        }
        ipm_store(m, m->WCS_number, wcs);
        job_data_changed_flag = 1;
    }
    if (b->g_path_mode != PB_NOT_GIVEN) p->path_mode = b->g_path_mode;
    if (b->g_canned_cycle != PB_NOT_GIVEN) {
        p->cycle_state = 0;
        p->cycle_code = b->g_canned_cycle;
    }
    if (p->scaling == 51 && !p->plane_orthogonal) {
        fail("@NO_SCALING_NON_ORTH_PLANE_MSG", status);
        return;
    }
    if (b->oneshot_g_code != PB_NOT_GIVEN) ipm_store(m, m->last_oneshot_g_code, b->oneshot_g_code);
    if (b->g_motion != PB_NOT_GIVEN) ipm_store(m, m->motion_mode, b->g_motion);
}

// A plain block gives no group but motion, and its one G code (a motion code)
// is its one-shot code as well; every other step of jpm_update_from_block
// tests a word such a block does not have.
void jpm_update_motion_from_block(int* status) {
    assert(master_ipmodal != 0);
    *status = 0;
    const parse_block_rec* b = parse_block;
    parse_info_rec* p = parse_info;
    ipmodal* m = master_ipmodal;
    if (b->g_motion != PB_NOT_GIVEN) {
        p->cycle_code = 80;
        p->cycle_state = 0;
        p->move_mode = b->g_motion;
    }
    if (p->scaling == 51 && !p->plane_orthogonal) {
        fail("@NO_SCALING_NON_ORTH_PLANE_MSG", status);
        return;
    }
    if (b->oneshot_g_code != PB_NOT_GIVEN) ipm_store(m, m->last_oneshot_g_code, b->oneshot_g_code);
    if (b->g_motion != PB_NOT_GIVEN) ipm_store(m, m->motion_mode, b->g_motion);
}
