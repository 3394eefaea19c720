#include "zph10/executive/card_immediate.h"

#include "zph10/card/card_commands.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"

void send_card_command(uint8_t* command, int* status) {
    const int op_id = exec_info->op_id;
    const int line = exec_info->line_number;
    command[2] = static_cast<uint8_t>(op_id & 0xff);
    command[3] = static_cast<uint8_t>((op_id >> 8) & 0xff);
    command[8] = static_cast<uint8_t>(line & 0xff);
    command[9] = static_cast<uint8_t>((line >> 8) & 0xff);
    command[10] = static_cast<uint8_t>((line >> 16) & 0xff);
    card_ring_send(command, status);
}
