// The motion card's 1024-byte dual-port memory: the window set by dual_init,
// one accessor per byte or field, and the card-function mailbox.
#pragma once

#include <cstdint>

#include "zph10/base/job_status.h"

constexpr int DP_SIZE = 1024;
// Offset 896 is also the first fixed field, DP_STATUS_LOCK_OWN, so this size and the offsets below
// have to change together.
constexpr int DP_RING_SIZE = 896;
constexpr int DP_STATUS_LOCK_OWN = 896;
constexpr int DP_STATUS_LOCK_CARD = 897;
constexpr int DP_SERVO_FLAGS = 899;
constexpr int DP_STATUS_BLOCK = 900;
constexpr int DP_TICK_COUNTER = 964;
constexpr int DP_JOG_KEY = 966;
constexpr int DP_ENCODER_FLAGS = 967;
constexpr int DP_IO_IMAGE = 968;
constexpr int DP_CONSOLE_FLAGS = 977;
constexpr int DP_SPINDLE_OUTPUT = 980;
constexpr int DP_TOOL_NUMBER = 983;
constexpr int DP_CONSOLE_KEY = 998;
constexpr int DP_ONLINE_FLAGS = 999;
constexpr int DP_INFO_LOCK_OWN = 1000;
constexpr int DP_INFO_LOCK_CARD = 1001;
constexpr int DP_FEED_KNOB = 1002;
// While firmware is being downloaded, this and the other fields from 944 to 1019 serve as the
// loader's line buffer (see send_line), so their normal meaning holds only outside a download.
constexpr int DP_MAILBOX = 1003;
constexpr int DP_RING_READ = 1004;
constexpr int DP_RING_WRITE = 1005;
constexpr int DP_BYTE_1006 = 1006;
constexpr int DP_FLAG_1007 = 1007;
constexpr int DP_SEQUENCE = 1008;
constexpr int DP_RUN_STATE = 1012;
constexpr int DP_CARD_STATE = 1013;
constexpr int DP_STATUS_1014 = 1014;
constexpr int DP_ACTIVE_M_CODE = 1015;
constexpr int DP_FEED_OVERRIDE = 1016;
constexpr int DP_SPINDLE_OVERRIDE = 1017;
constexpr int DP_SYNC_OP_ID = 1018;
constexpr int DP_EXEC_CHANNEL = 1020;
// Shares its offset with DP_EXEC_CHANNEL. As a four-byte value it spans 1020 to 1023 and takes in
// DP_JOG_PANEL_STATE and DP_ARGUMENT, so a write to one of those changes the long value too.
constexpr int DP_LONG_1020 = 1020;
constexpr int DP_JOG_PANEL_STATE = 1021;
constexpr int DP_ARGUMENT = 1022;

constexpr uint32_t MAILBOX_TIMEOUT_MS = 10000;
constexpr uint32_t MAILBOX_SYNC_TIMEOUT_MS = 1500;

// The window and the card in use.
extern uint8_t* dual_port;
extern int dual_card_index;
extern bool dual_link_initialized;

void dual_init(int card_index, uintptr_t base_address);
bool dual_port_ready();

int dual_read_byte_1006();
int dual_read_mailbox();
int dual_read_feed_override();
void dual_set_feed_override(int percent);
int dual_read_feed_knob();
int dual_read_spindle_override();
void dual_set_spindle_override(int percent);
int dual_read_encoder_flags();
int dual_read_jog_panel_state();
int dual_flag_1007_set();
int dual_read_spindle_output();
int32_t dual_read_axis_counts(int axis);
int dual_ring_read_pos();
int dual_ring_write_pos();
int dual_read_io_byte(int index);
int dual_read_online_flags();
int dual_read_run_state();
int dual_read_tool_number();
int dual_read_tool_number_raw();
int dual_read_active_m_code();
int dual_read_servo_on_flags();
uint32_t dual_read_long_1020();
int dual_read_byte(int offset);
int dual_read_console_key();
void dual_write_mailbox(int function);
void dual_set_command_argument(int value);
void dual_set_byte_1012(int value);
void dual_set_card_state(int value);
void dual_set_ring_write_pos(int bytes);
void dual_set_ring_read_pos(int bytes);
void dual_set_jog_key(int code);
int dual_read_jog_key();
// Takes a raw offset. The download uses it for the line buffer and for direct records, and limits
// the addresses of those records to 1023 before it calls this.
void dual_write_byte(int offset, int value);
int dual_read_console_flags();
void post_card_function_2();

// Mailbox. Status 0 posted, 3 cancelled by the operator, 254 no answer.
void send_card_function(int function, int* status);
// Zero means the card finished the posted function. download_card_firmware posts 255 and takes any
// other result as the sign that the firmware has to be sent.
int wait_card_function_done(uint32_t ms);
int send_card_function_sync(int function);
uint32_t read_card_system_id();
