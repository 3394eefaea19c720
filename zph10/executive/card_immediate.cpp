#include "zph10/executive/card_immediate.h"

#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"

#include <cstring>

void (*graph_simulate_command_hook)(const uint8_t* command, int block_number,
                                    int* status) = nullptr;

void send_card_command(uint8_t* command, int* status) {
    *status = 0;
    const int op_id = exec_info->op_id;
    const int line = exec_info->line_number;
    command[2] = static_cast<uint8_t>(op_id & 0xff);
    command[3] = static_cast<uint8_t>((op_id >> 8) & 0xff);
    command[8] = static_cast<uint8_t>(line & 0xff);
    command[9] = static_cast<uint8_t>((line >> 8) & 0xff);
    command[10] = static_cast<uint8_t>((line >> 16) & 0xff);
    if (jp_environment == JP_ENV_SIMULATION) {
        if (graph_simulate_command_hook)
            graph_simulate_command_hook(command, exec_info->block_number, status);
        return;
    }
    // Nothing reaches the machine while a block search runs.
    if (exec_info->suppress) return;
    // The ring takes as many bytes as the record's class is long; a class
    // longer than the 32-byte command goes out zero-filled beyond it.
    uint8_t record[DP_RING_SIZE] = {};
    std::memcpy(record, command, CARD_COMMAND_SIZE);
    card_ring_send(record, status);
}
