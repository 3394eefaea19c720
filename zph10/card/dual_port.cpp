/*
 * Reads and writes single bytes of the card's dual-port memory through dual_port, the window that
 * dual_init chooses; the accessors must not run before it is set. Card functions go through the
 * mailbox byte: the control writes a function number, and the card's answer sets it back to 0.
 * send_card_function waits for a free mailbox and posts, while send_card_function_sync also waits
 * until the card has answered. These waits are limited in time and call card_wait_round on each
 * round.
 */
#include "zph10/card/dual_port.h"

#include <algorithm>
#include <cassert>

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dp_access.h"
#include "zph10/card/servo_card.h"

uint8_t* dual_port = nullptr;
int dual_card_index = 0;
bool dual_link_initialized = false;

namespace {

uint8_t g_own_buffer[DP_SIZE];

int rd(int off) {
    return dp_load(dual_port, off);
}
// Only the low 8 bits of the value reach the memory.
void wr(int off, int v) {
    dp_store(dual_port, off, uint8_t(v));
}

} // namespace

void dual_init(int card_index, uintptr_t base_address) {
    uint8_t* window = nullptr;
    if (base_address != 0) servo_get_dual_port(card_index, &window);
    if (!window) {
        // No card answers this buffer: every card function times out.
        std::fill(std::begin(g_own_buffer), std::end(g_own_buffer), 0);
        g_own_buffer[DP_FEED_OVERRIDE] = 100;
        window = g_own_buffer;
    }
    dual_port = window;
    dual_card_index = card_index;
    dual_link_initialized = true;
}

bool dual_port_ready() {
    return dual_port != nullptr;
}

int dual_read_byte_1006() {
    return rd(DP_BYTE_1006);
}
int dual_read_mailbox() {
    return rd(DP_MAILBOX);
}
int dual_read_feed_override() {
    return rd(DP_FEED_OVERRIDE);
}
void dual_set_feed_override(int percent) {
    // The limit also keeps the value within one byte: 300 would otherwise be stored as 44.
    wr(DP_FEED_OVERRIDE, std::clamp(percent, 0, 200));
}
int dual_read_feed_knob() {
    return rd(DP_FEED_KNOB);
}
int dual_read_spindle_override() {
    return rd(DP_SPINDLE_OVERRIDE);
}
void dual_set_spindle_override(int percent) {
    wr(DP_SPINDLE_OVERRIDE, std::clamp(percent, 0, 200));
}
int dual_read_encoder_flags() {
    return rd(DP_ENCODER_FLAGS);
}
int dual_read_jog_panel_state() {
    return rd(DP_JOG_PANEL_STATE);
}
int dual_flag_1007_set() {
    return rd(DP_FLAG_1007) != 0 ? 1 : 0;
}
int dual_read_spindle_output() {
    return rd(DP_SPINDLE_OUTPUT);
}

// Each axis takes 12 bytes of the status block, and the count is the first four, low byte first.
// Bytes FE FF FF FF read as -2.
int32_t dual_read_axis_counts(int axis) {
    int off = DP_STATUS_BLOCK + 12 * axis;
    return int32_t(uint32_t(rd(off)) | uint32_t(rd(off + 1)) << 8 | uint32_t(rd(off + 2)) << 16 |
                   uint32_t(rd(off + 3)) << 24);
}

// The ring positions are kept in units of 16 bytes and handed out in bytes: a stored 3 is byte 48.
int dual_ring_read_pos() {
    return rd(DP_RING_READ) * 16;
}
int dual_ring_write_pos() {
    return rd(DP_RING_WRITE) * 16;
}

int dual_read_io_byte(int IO_index) {
    assert(IO_index >= 0 && IO_index < 30);
    return rd(DP_IO_IMAGE + IO_index);
}

int dual_read_online_flags() {
    return rd(DP_ONLINE_FLAGS);
}

// Asks the servo card layer instead of reading the window directly; the outputs not needed are
// passed as null.
int dual_read_run_state() {
    int run_state = 0;
    servo_status_bytes(dual_card_index, &run_state, nullptr, nullptr);
    return run_state;
}

int dual_read_tool_number() {
    int v = rd(DP_TOOL_NUMBER);
    // The byte holds two decimal digits, one in each half: 0x25 is tool 25.
    return (v & 0x0F) + 10 * (v >> 4);
}

int dual_read_tool_number_raw() {
    return rd(DP_TOOL_NUMBER);
}
int dual_read_active_m_code() {
    return rd(DP_ACTIVE_M_CODE);
}
int dual_read_servo_on_flags() {
    return rd(DP_SERVO_FLAGS);
}

uint32_t dual_read_long_1020() {
    return uint32_t(rd(1020)) | uint32_t(rd(1021)) << 8 | uint32_t(rd(1022)) << 16 |
           uint32_t(rd(1023)) << 24;
}

int dual_read_byte(int offset) {
    return rd(offset);
}

// Takes the key: the byte is cleared, so a key press is returned once. Code 27 comes back
// unchanged, codes above 128 are raised by 128 (187 gives 315), and any other code is dropped and
// reads as 0.
int dual_read_console_key() {
    int code = rd(DP_CONSOLE_KEY);
    wr(DP_CONSOLE_KEY, 0);
    if (code == 27) return 27;
    if (code > 128) return code + 128;
    return 0;
}

void dual_write_mailbox(int function) {
    wr(DP_MAILBOX, function);
}

// Stores the low byte first: 1000 is written as 232 and then 3.
void dual_set_command_argument(int value) {
    wr(DP_ARGUMENT, value & 0xFF);
    wr(DP_ARGUMENT + 1, (value >> 8) & 0xFF);
}

void dual_set_byte_1012(int value) {
    wr(DP_RUN_STATE, value);
}
void dual_set_card_state(int value) {
    wr(DP_CARD_STATE, value);
}
void dual_set_ring_write_pos(int bytes) {
    // A position that is not a multiple of 16 would be rounded down.
    wr(DP_RING_WRITE, bytes / 16);
}
void dual_set_ring_read_pos(int bytes) {
    wr(DP_RING_READ, bytes / 16);
}
void dual_set_jog_key(int code) {
    wr(DP_JOG_KEY, code);
}
int dual_read_jog_key() {
    return rd(DP_JOG_KEY);
}
void dual_write_byte(int offset, int value) {
    wr(offset, value);
}
int dual_read_console_flags() {
    return rd(DP_CONSOLE_FLAGS);
}
// Posts without waiting and overwrites a function still in the mailbox, so a caller that needs
// that one answered must wait first.
void post_card_function_2() {
    wr(DP_MAILBOX, 2);
}

// Returns as soon as the function is posted, not when the card has performed it. The status may be
// null.
void send_card_function(int function, int* status) {
    int result = 0;
    const uint32_t start = ms_clock();
    // An operator cancel ends the wait only for these functions; others, such as the stop function
    // 2, keep waiting and are still sent.
    const bool cancellable = function == 1 || function == 3 || function == 5 || function == 36;
    while (rd(DP_MAILBOX) != 0) {
        if (ms_since(start) > MAILBOX_TIMEOUT_MS) {
            wr(DP_RUN_STATE, 0);
            wr(DP_CARD_STATE, STATUS_CARD_NO_ANSWER);
            result = STATUS_CARD_NO_ANSWER;
            break;
        }
        if (cancellable && card_cancel_requested()) {
            result = STATUS_CANCEL;
            break;
        }
        card_wait_round();
    }
    if (result == 0) wr(DP_MAILBOX, function);
    if (status) *status = result;
}

// Unlike send_card_function, this wait ignores a cancel and leaves the run state and card state
// bytes alone on a timeout.
int wait_card_function_done(uint32_t ms) {
    const uint32_t start = ms_clock();
    while (rd(DP_MAILBOX) != 0) {
        if (ms_since(start) >= ms) return STATUS_CARD_NO_ANSWER;
        card_wait_round();
    }
    return 0;
}

int send_card_function_sync(int function) {
    int status = 0;
    send_card_function(function, &status);
    // 255 can be posted only after the card has cleared the mailbox, so its acceptance proves that
    // the first function was answered.
    if (status == 0) send_card_function(255, &status);
    if (status == 0) status = wait_card_function_done(MAILBOX_SYNC_TIMEOUT_MS);
    return status;
}

// Returns 0 when function 10 fails. The bytes are read only after the card has answered, and the
// top bit is masked off. Function 9 follows without its result being checked.
uint32_t read_card_system_id() {
    if (send_card_function_sync(10) != 0) return 0;
    uint32_t id = dual_read_long_1020() & 0x7FFFFFFFu;
    send_card_function(9, nullptr);
    return id;
}
