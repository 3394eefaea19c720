#include "zph10/executive/graph_link.h"

int graph_lookahead_wanted = 0;
double graph_sim_position[5];
int32_t graph_sim_counts[5];

void (*graph_simulate_command_hook)(const uint8_t* command, int block_number,
                                    int* status) = nullptr;

namespace {
graph_event_sink g_events = nullptr;
} // namespace

void graph_simulate_command(const uint8_t* command, int block_number, int* status) {
    *status = 0;
    if (graph_simulate_command_hook) graph_simulate_command_hook(command, block_number, status);
}

void graph_set_event_sink(graph_event_sink sink) {
    g_events = sink;
}

void graph_apply_event(int op_type, int value) {
    if (g_events) g_events(op_type, value);
}
