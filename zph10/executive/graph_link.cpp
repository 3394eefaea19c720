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
    const int id = le::get_u16(command, 2);
    const int32_t sequence =
        static_cast<int32_t>(command[8] | (command[9] << 8) | (command[10] << 16));
    current_state_info_rec* s = current_state_info;
    // A port that retired them itself (the graph's simulated card does,
    // before its move) has left nothing to do: storing the same values again
    // would find everything up to them applied already.
    if (id >= 1 && s->sync_op_id == id && s->sequence == sequence &&
        s->last_applied_sync_id == id && s->last_applied_sequence == sequence)
        return;
    s->sync_op_id = id;
    ucs_set_card_sequence(sequence);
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
