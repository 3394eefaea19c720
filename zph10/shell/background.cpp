#include "zph10/shell/background.h"
#include "zph10/setup/le_codec.h"

#include "platform/sim/sim_doorbell.h"
#include "platform/ui/ui.h"
#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/block_loop.h"
#include "zph10/executive/canned_cycles.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/paired_axes.h"
#include "zph10/jobrun/mdi.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/motor_temp.h"
#include "zph10/setup/setup_files.h"
#include "zph10/screen/key_queue.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/main_menu.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/shell/status_display.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
std::string home;
int waterjet_last = -1;

void update_motor_temperatures(int* status) {
    if (!temperature_module_initialized) motor_temp_init(home.c_str());
    motor_temp_step_inputs in{};
    in.now_seconds = ms_clock() / 1000;
    in.job_running = run_state.control_mode != 0;
    const int s = motor_temp_step(in, home.c_str());
    if (status) *status = s;
}
// How long the event pump may wait for an event: 1 ms while anything runs
// (a job, a move, a capture) or the card moves; while the control and the
// card are at rest, longer, so that an idle control costs next to no CPU.
// While the simulated card sleeps its bytes change only by the control's own
// writes, so nothing can be seen earlier than the displays' next update: the
// pump waits for that. Toolkit events (keys, mouse) end the wait at once.
int event_wait_ms() {
    constexpr int IDLE_WAIT_MS = 20;
    if (run_state.control_mode != 0 || !dual_port_ready()) return 1;
    if ((dual_read_run_state() & 3) != 0) return 1;
    if (sim::doorbell_card_asleep()) return std::max(1, status_display_due_in_ms());
    return IDLE_WAIT_MS;
}
} // namespace

int waterjet_active = 0;

void background_set_home_dir(const char* dir) {
    home = dir ? dir : "";
}

void set_bit_in_array(unsigned char* bytes, int n, int on) {
    if (on)
        bytes[n / 8] |= static_cast<unsigned char>(1u << (n % 8));
    else
        bytes[n / 8] &= static_cast<unsigned char>(~(1u << (n % 8)));
}

void slaved_axis_masters(int p64, int masters[2]) {
    masters[0] = (p64 & 3) != 0 ? (p64 & 3) - 1 : -1;
    masters[1] = ((p64 >> 4) & 15) != 0 ? ((p64 >> 4) & 15) - 1 : -1;
}

namespace {
uint8_t resync_busy = 0;
uint8_t resync_failed = 0;

bool estop_pressed() {
    return plc_get_bit(155) == 1;
}

void show_resync_failure() {
    show_message(tr("Error: Resync failed.\nPlease press E-stop, power off and restart"), 0);
}

// The card's run and card state bytes, read fresh.
void card_states(int* run_state, int* card_state) {
    servo_poll_card_state(dual_card_index);
    servo_status_bytes(dual_card_index, run_state, card_state, nullptr);
}

void follow_card() {
    ucs_read_card_state();
    ucs_apply_executed_ops();
    card_wait_round();
}

// Moves the slave by d counts in chunks of at most 32000 and waits for the
// move; false when the card stopped with a fault.
bool move_slave(int slave, int32_t d) {
    // Nothing to move: the wait below would never see the move start.
    if (d == 0) return true;
    const double speed =
        (std::fabs(axis_info[slave].counts_per_unit) * axis_info[slave].slow_jog + 240) / 480;
    int32_t rest = d;
    int status = 0;
    while (rest != 0 && status == 0) {
        const int32_t chunk = rest > 32000 ? 32000 : rest < -32000 ? -32000 : rest;
        rest -= chunk;
        uint8_t record[CARD_COMMAND_SIZE] = {};
        record[0] = 10;
        record[1] = 14;
        le::put_i16(record, 4, static_cast<int16_t>(speed));
        le::put_i16(record, 6, 500);
        record[11] = static_cast<uint8_t>(slave + 128);
        le::put_i16(record, 12, static_cast<int16_t>(std::abs(chunk)));
        le::put_i16(record, 14 + 2 * slave, static_cast<int16_t>(chunk));
        record[24] = 194;
        send_card_record(record, &status);
    }
    // Moving with no fault, then at rest: the low two bits of the run state
    // are 0 at rest.
    const int32_t start = dual_read_axis_counts(slave);
    int run = 0, card = 0;
    for (;;) {
        follow_card();
        card_states(&run, &card);
        if ((run == 1 && card == 0) || dual_read_axis_counts(slave) != start || status != 0) break;
    }
    for (;;) {
        follow_card();
        card_states(&run, &card);
        if (card != 0 || status != 0) return false;
        if ((run & 3) == 0) return true;
    }
}
} // namespace

// Machines that drive the fourth or fifth axis as the slave of another axis
// bring the pair back together after the motors were off.
void resync_slaved_axes() {
    const int p64 = parm_int(std::round(machine_param(64)));
    if (p64 == 0 || !all_axes_homed || !dual_port_ready() || estop_pressed() || resync_busy) return;
    if (resync_failed) {
        // Nothing else is serviced until the E-stop is pressed.
        show_resync_failure();
        while (!estop_pressed()) {
            card_wait_round();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return;
    }
    resync_busy = 1;
    int masters[2];
    slaved_axis_masters(p64, masters);
    for (int pair = 0; pair < 2; ++pair) {
        const int master = masters[pair], slave = 3 + pair;
        if (master < 0 || master > 4) continue;
        // Both motors off and the counts apart: the pair needs a resync.
        const int on = dual_read_servo_on_flags();
        if ((on & (1 << master)) || (on & (1 << slave))) continue;
        if (dual_read_axis_counts(master) == dual_read_axis_counts(slave)) continue;
        int status = 0;
        send_card_function(8, &status);
        show_message(tr("Press CYCLE START to resync axes"), 0);
        // Wait for the start key; the E-stop ends the step.
        int key = 0;
        do {
            wait_for_key(&key);
            if (estop_pressed()) {
                show_message("", -1);
                resync_busy = 0;
                return;
            }
        } while (key != KEY_CONSOLE_START && key != KEY_ALT_S);
        // Once the card has left state 6, the slave moves by the difference.
        show_message("", -1);
        while (servo_poll_card_state(dual_card_index) == 6)
            card_wait_round();
        const int32_t d = dual_read_axis_counts(master) - dual_read_axis_counts(slave);
        engage_axes((1 << master) | (1 << slave));
        send_card_function(1, &status);
        if (!move_slave(slave, d)) {
            resync_failed = 1;
            show_resync_failure();
            resync_busy = 0;
            return;
        }
        // End the resync on the card: the slave's axis bit, the end record, function 7.
        uint8_t record[CARD_COMMAND_SIZE] = {};
        record[0] = 6;
        record[1] = static_cast<uint8_t>(1 << slave);
        send_card_record(record, &status);
        uint8_t end[CARD_COMMAND_SIZE] = {};
        end[0] = 7;
        end[1] = 9;
        end[15] = 255;
        send_card_record(end, &status);
        send_card_function(7, &status);
    }
    resync_busy = 0;
}

void waterjet_input_poll() {
    const double p45 = machine_param(45);
    if (p45 == 0) return;
    const int reading = plc_get_bit(static_cast<int>(std::fabs(p45)));
    if (reading == waterjet_last) return;
    waterjet_last = reading;
    const bool active = (reading == 0 && p45 > 0) || (reading == 1 && p45 < 0);
    int status = 0;
    if (active) {
        const double d = machine_param(46) * machine_param(47);
        double v = d != 0 ? std::fabs(axis_info[2].counts_per_unit / d) : 2047;
        if (v > 2047) v = 2047;
        dual_set_command_argument(static_cast<int>(32 * v));
        send_card_function(43, &status);
        waterjet_active = 1;
    } else {
        send_card_function(44, &status);
        waterjet_active = 0;
    }
    dro_update(2);
}

void do_background_tasks(int mode, int* status) {
    if (status) *status = 0;
    // Events are pumped unless a pass is already running (a wait inside one of
    // its own services).
    const int saved_env = jp_environment;
    if (!doing_background_tasks) ui_app()->process_messages(event_wait_ms());
    jp_set_environment(JP_ENV_ACTUAL);
    jog_background_task();
    resync_slaved_axes();
    doing_background_tasks = 1;
    // A service's status ends the pass early only for a caller that asks for
    // a status; an idle pass runs every service.
    int s = 0;
    auto ends_pass = [&] {
        if (status && s) return true;
        s = 0;
        return false;
    };
    do {
        ucs_read_card_state();
        ucs_apply_executed_ops();
        s = check_paired_axes(mode);
        if (ends_pass()) break;
        if (parm_int(machine_param(19)) & 4) waterjet_input_poll();
        rigid_tap_poll(&s);
        if (ends_pass()) break;
        if (PC_calculating_spindle_output()) {
            update_pc_spindle_output(&s);
            if (ends_pass()) break;
        }
        // The motor temperature model is left out of the lighter passes.
        if (mode == 0 || mode == 1) {
            update_motor_temperatures(&s);
            if (ends_pass()) break;
        }
        // The tool number the card reports is kept in the job file. The PLC
        // reports it in two BCD digits: read as stored, tool 20 would be 32.
        if (machine_param(160) != 0 && dual_port_ready() && misc_job_data) {
            const int tool = dual_read_tool_number();
            if (tool != misc_job_data->tool_in_spindle) {
                misc_job_data->tool_in_spindle = static_cast<int16_t>(tool);
                save_job_file(home.c_str());
            }
        }
        // Only the full pass refreshes the screen and runs the menu hook and
        // the logic analyser.
        if (mode == 0) {
            status_display(4, status ? &s : nullptr);
            if (ends_pass()) break;
            mb_background_hook();
            zplc_logic_analyzer_dump();
            edit_sessions_poll(&editor_sessions);
        }
    } while (false);
    if (status) *status = s;
    doing_background_tasks = 0;
    if (saved_env >= 0) jp_set_environment(saved_env);
}

namespace {

// The run-time keys. In MDI the keys of the line typed while a block runs
// are the next block's, as they are when typed after it: they wait in the
// queue, in order, and the run takes none of them as its own (Space is no
// feed hold, '-' no override there).
int next_key_nowait() {
    int key = 0;
    get_key_nowait_holding(&key, run_state.control_mode == 2 ? mdi_holds_key : nullptr);
    return key;
}

// Esc cancels from anywhere in the queue. In MDI the keys typed before it
// were the line's, which Esc leaves: they go with it, as they would have
// gone typed after the block.
bool key_waiting(int key) {
    if (run_state.control_mode == 2 && key == KEY_ESC) return key_queue_take_through(key);
    return key_queue_contains(key);
}

bool jog_mode_on() {
    return keyboard_jog_mode != 0;
}

// The run-time keys that act on screens while the machine moves.
void run_screen_key(int key, int* status) {
    (void)status;
    switch (key) {
    case 16: // Ctrl+P
        pid_display(pid_display_on() ? 0 : 1);
        return;
    case KEY_ALT_T:
        show_motor_temperatures();
        return;
    case KEY_ALT_I:
        if (!keyboard_jog_mode) plc_io_display(plc_io_display_on() ? 0 : 1);
        return;
    case KEY_ALT_D:
        dro_update(23);
        return;
    case KEY_F3: // job repeat
    case KEY_F4: // block skips
        if (key == KEY_F3)
            job_repeat_switch = !job_repeat_switch;
        else
            block_delete_switch = !block_delete_switch;
        job_data_changed = 1;
        show_run_soft_keys();
        return;
    case KEY_F5: // F5 and F6: the executive cleared the setting
    case KEY_F6:
        show_run_soft_keys();
        return;
    case KEY_F8: // the run-time backplot, when run-time graphics are on
        // Only a job run: the main menu takes the backplot down after it,
        // while MDI and the homing program would leave it standing.
        if (runtime_backplot && !backplot_active && run_state.run_mode == 1) backplot_screen(1, 0, 0);
        return;
    case KEY_F10:
        start_editor(nullptr);
        return;
    case KEY_UP:
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_DOWN:
        if (plc_io_display_on()) plc_display_key(key);
        return;
    default: {
        int redraw = 0;
        idle_hot_keys(&key, 29, &redraw); // no MDI from the run screen
        return;
    }
    }
}

} // namespace

void background_executive_ports(executive_ports& ports) {
    ports.background_pass = do_background_tasks;
    ports.get_key_nowait = next_key_nowait;
    ports.key_waiting = key_waiting;
    ports.screen_key = run_screen_key;
    ports.keyboard_jog_on = jog_mode_on;
    // While the backplot is shown it takes the run keys first.
    ports.backplot_key = [](int key) { return backplot_active ? backplot_handle_key(key) : key; };
}
