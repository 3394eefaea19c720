#include "zph10/executive/graph_link.h"

#include "zph10/executive/current_state.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/jp_records.h"
#include "zph10/setup/le_codec.h"

int graph_lookahead_wanted = 0;
double graph_sim_position[5];
int32_t graph_sim_counts[5];

namespace {

// The simulated card has passed the op a command carries (the commands the
// card echoes: classes 6 and 7 and the vector move): the ops up to it are
// applied to the current state and go back to their pool, as the card's echo
// retires them on the machine. Without this a simulated run would keep every
// op it executed until its end.
void retire_passed_ops(const uint8_t* command) {
    const int cls = command[0];
    if (cls != 6 && cls != 7 && !(cls == 10 && command[1] == 14)) return;
    current_state_info->sync_op_id = le::get_u16(command, 2);
    ucs_set_card_sequence(
        static_cast<int32_t>(command[8] | (command[9] << 8) | (command[10] << 16)));
    ucs_apply_executed_ops();
}

} // namespace

void graph_simulate_command(const uint8_t* command, int block_number, int* status) {
    *status = 0;
    const auto simulate = installed_executive_ports().graph_simulate_command;
    if (simulate) simulate(command, block_number, status);
    // A command the simulated card refused (a run ended) passes nothing.
    if (*status == 0) retire_passed_ops(command);
}

void graph_apply_event(int op_type, int value) {
    const auto event = installed_executive_ports().graph_event;
    if (event) event(op_type, value);
}
