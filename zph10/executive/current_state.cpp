#include "zph10/executive/current_state.h"

#include <cassert>

#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/units_counts.h"
#include "zph10/setup/axis_attr.h"

double machine_position[5];
double part_position[5];
int32_t axis_counts[5];

namespace {

double held_position[5];

} // namespace

void ucs_read_card_state() {
    assert(jp_environment == JP_ENV_ACTUAL);
    if (!dual_port_ready()) return;
    const int card = dual_card_index;
    servo_refresh(card);
    current_state_info_rec* s = current_state_info;
    int run_state = 0, card_state = 0, third = 0;
    if (servo_status_bytes(card, &run_state, &card_state, &third) == 0) {
        s->run_state = run_state;
        s->card_state = card_state;
        s->status_byte_1014 = third;
    }
    s->sync_op_id = servo_sync_op_id(card);
    for (int c = 0; c < 6; ++c)
        s->counts[c] = servo_axis_position(card, c);
    for (int a = 0; a < 5; ++a)
        s->pid_output[a] = servo_axis_pid_out(card, a);
    s->card_byte_1006 = dual_read_byte_1006();
    s->active_m_code = dual_read_active_m_code();
    s->online_flags = dual_read_online_flags();
    s->tick_counter = static_cast<int16_t>(dual_read_byte(DP_TICK_COUNTER) |
                                           dual_read_byte(DP_TICK_COUNTER + 1) << 8);
    s->servo_on_flags = dual_read_servo_on_flags();
}

void update_positions(int request) {
    if (jp_environment == JP_ENV_ACTUAL) ucs_read_card_state();
    for (int a = 0; a < 5; ++a) {
        axis_counts[a] = axis_is_present(a) ? current_state_info->counts[a] : 0;
        const int direction = current_state_info->move_direction[a];
        if (!axis_is_present(a)) {
            machine_position[a] = 0.0;
        } else if (direction == 1 || direction == -1) {
            held_position[a] = counts_to_units(axis_counts[a], a, direction);
            machine_position[a] = held_position[a];
        } else {
            machine_position[a] = held_position[a];
        }
    }
    if (request == 21) machine_to_part(machine_position, part_position, 5, current_state_ipmodal);
}

void machine_to_part(const double* in, double* out, int dimensions, const ipmodal* modal) {
    assert(dimensions >= 2 && dimensions <= 5);
    for (int i = 0; i < dimensions; ++i)
        out[i] = in[i] - modal->total_offset[i];
    if (modal->wcs_rotation_active && axis_is_present(0) && axis_is_present(1)) {
        const double c = modal->wcs_rotation_cos, s = modal->wcs_rotation_sin;
        const double x = out[0], y = out[1];
        out[0] = x * c + y * s;
        out[1] = y * c - x * s;
    }
}
