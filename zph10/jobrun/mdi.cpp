#include "zph10/jobrun/mdi.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/job_status.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/lookahead.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/op_queue.h"
#include "zph10/jobrun/run_job.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/jog.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

namespace {

constexpr const char* MDI_MASK = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
constexpr int INPUT_ROW = 400;

char g_block[64];
TEdit* g_box = nullptr;
int g_feed_latch = 0;
int g_input_x = 0;
std::string g_history;
bool g_block_started = false; // a typed block of this MDI run went to the card
bool g_block_refused = false; // the next run opens the line on the block that failed

bool ends_input(int key) {
    return key == KEY_F10 || key == KEY_ESC || key == KEY_CONSOLE_CANCEL || key == KEY_ENTER ||
           key == KEY_CONSOLE_START || key == KEY_ALT_S;
}

void draw_prompt() {
    scr_set_viewport(region_full);
    mlgt_set_colors(scr_colors[SC_SOFTKEY_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(-1, -1);
    const char* label = tr("@BLOCK_PROMPT_MESSAGE");
    mlgt_erase_chars(60, 10, INPUT_ROW);
    mlgt_draw_text(label, 10, INPUT_ROW, 0);
    g_input_x = 14 + mlgt_text_width(label);
}

// Waits for the start of a typed block: 0 start, 3 cancel.
int wait_for_start() {
    for (;;) {
        show_message(job_start_prompt(3), 0);
        int key = 0;
        wait_for_key(&key);
        show_message("", 1);
        if (key == KEY_CONSOLE_START || key == KEY_ALT_S) return 0;
        if (key == KEY_ESC || key == KEY_CONSOLE_CANCEL) return STATUS_CANCEL;
        if (cycle_start_requested) return 0;
    }
}

} // namespace

const char* mdi_history_path() {
    g_history = std::string(cncreg_home_directory()) + ".mdihistory";
    return g_history.c_str();
}

void mdi_feed_mode(int n, int* latch, int* value, int* mode_bits, bool param10_bit16) {
    *value = n >= 1 ? n : -n;
    if (n >= 2)
        *latch = 1;
    else if (n < 1)
        *latch = 2;
    *mode_bits = (*latch == 2 ? 1 : 0) + (param10_bit16 ? 2 : 0);
}

void mdi_begin() {
    g_block_started = false;
    dro_update(27);
    dro_update(1);
    handwheels_rearm();
    draw_prompt();
}

void mdi_next_block(int* status) {
    *status = 0;
    execute_queued_ops(status);
    if (*status) return;
    if (!op_buffer_is_empty(&SAQS->segment_queue_anchor) ||
        !op_buffer_is_empty(&SAQS->action_queue_anchor)) {
        *status = STATUS_REPORTED;
        return;
    }
    end_card_motion(status);
    if (*status != STATUS_FINISHED) return;
    *status = 0;
    if (!op_buffer_is_empty(post_exec_queue) || decel_info->decel_head != decel_info->decel_tail) {
        *status = STATUS_REPORTED;
        return;
    }
    draw_prompt();
    if (g_block_refused) {
        // The failed block is the line's text again, refused as any entry's:
        // the message stays until a key, which keeps its meaning on the line
        // (a character starts a new block, an editing key edits this one,
        // Enter takes it again); Esc puts back the empty line.
        g_block_refused = false;
        if (!g_box) g_box = get_string_edit_box(MDI_MASK, g_input_x, INPUT_ROW);
        g_box->set_text(g_block);
        g_box->set_visible(true);
        const int key = show_entry_refusal(last_job_error.text[0] ? last_job_error.text
                                                                   : tr("@JOB_CANCELLED_MESSAGE"));
        if (key == KEY_ESC) key_queue_get();
        if ((key >= 32 && key <= 126) || key == KEY_ESC) g_block[0] = '\0';
    } else {
        g_block[0] = '\0';
    }
    cycle_start_requested = 0;
    int key = 0;
    while (!cycle_start_requested) {
        if (!g_box) g_box = get_string_edit_box(MDI_MASK, g_input_x, INPUT_ROW);
        for (int k : {KEY_ENTER, KEY_ESC, KEY_ALT_S, KEY_ALT_J, KEY_F9, KEY_F10, KEY_CONSOLE_START,
                      KEY_CONSOLE_CANCEL})
            get_string_add_exit_key(k);
        key = get_string(g_block, MDI_MASK, g_input_x, INPUT_ROW, g_box, mdi_history_path());
        if (ends_input(key)) break;
        if (key == KEY_ALT_J) {
            mdi_jog_request = 1;
            *status = STATUS_CANCEL;
            return;
        }
        int redraw = 0;
        const auto& services = installed_operation_ports();
        if (services.idle_hot_keys) services.idle_hot_keys(&key, 29, &redraw);
        if (key == ' ')
            feed_hold();
        else if (key == KEY_F9)
            toggle_rapid_override();
    }
    if (key == KEY_F10 || key == KEY_ENTER) {
        if (wait_for_start() == STATUS_CANCEL) key = KEY_ESC;
    }
    cycle_start_requested = 0;
    if (key == KEY_ESC || key == KEY_CONSOLE_CANCEL) {
        *status = STATUS_CANCEL;
        return;
    }
    job_stream->block_text = g_block;
    // The message a refusal of this block shows is its own.
    last_job_error.text[0] = '\0';
    begin_card_motion(status);
    if (*status) return;
    g_block_started = true;
    for (int a = 0; a < 5; ++a)
        parse_info->reached_position[a] = exec_info->position[a];
    int value = 0, bits = 0;
    mdi_feed_mode(machine_param_int(11), &g_feed_latch, &value, &bits,
                  (machine_param_int(10) & 16) != 0);
    uint8_t command[32] = {};
    command[0] = 7;
    command[1] = 17;
    command[12] = static_cast<uint8_t>(value);
    command[13] = static_cast<uint8_t>(bits);
    send_card_command(command, status);
}

bool mdi_holds_key(int key) {
    // Alt+S starts a held feed again; otherwise it starts the next block.
    if (key == KEY_ALT_S) return !feed_hold_active();
    switch (key) {
    case KEY_ENTER: case KEY_BACKSPACE: case KEY_DEL: case KEY_INS: case KEY_HOME: case KEY_END:
    case KEY_LEFT: case KEY_RIGHT: case KEY_UP: case KEY_DOWN: case KEY_F9: case KEY_F10:
    case KEY_ALT_J:
        return true;
    default:
        return key >= 32 && key <= 126;
    }
}

void mdi_end() {
    // The box is the main window's input box: hidden, not destroyed.
    if (g_box) {
        g_box->set_visible(false);
        g_box = nullptr;
    }
}

void mdi_loop() {
    dro_update(20);
    for (;;) {
        run_job(2, 0, nullptr);
        if (mdi_jog_request) {
            mdi_jog_request = 0;
            run_keyboard_jog_mode();
            continue;
        }
        // A typed block that failed leaves the operator in MDI to put it
        // right: the cycle start meant for the next try must not reach the
        // main menu, where it would start the loaded job. A run that failed
        // before any block (a machine fault) leaves MDI.
        if (program_error && g_block_started) {
            g_block_refused = true;
            continue;
        }
        break;
    }
}
