#include "zph10/executive/graph_link.h"

#include "zph10/executive/executive_ports.h"

int graph_lookahead_wanted = 0;
double graph_sim_position[5];
int32_t graph_sim_counts[5];

void graph_simulate_command(const uint8_t* command, int block_number, int* status) {
    *status = 0;
    const auto simulate = installed_executive_ports().graph_simulate_command;
    if (simulate) simulate(command, block_number, status);
}

void graph_apply_event(int op_type, int value) {
    const auto event = installed_executive_ports().graph_event;
    if (event) event(op_type, value);
}
