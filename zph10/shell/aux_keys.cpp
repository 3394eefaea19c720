/*
 * Turns level changes on PLC inputs and queued key codes into calls of action functions.
 * aux_keys_init fills the table g_entries from machine parameters, with row_of choosing the
 * actions for each function code, and must run before aux_keys_poll does anything. The poll finds
 * inputs that changed and either runs the entry at once or queues its key code, which
 * aux_key_replay later turns back into an entry. Keyboard, poll and replay all end in
 * aux_key_event, where g_busy keeps exclusive actions from nesting.
 */
#include "zph10/shell/aux_keys.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/jog.h"
#include "zph10/operation/power_feed.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/shell/later_features.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/main_window.h"

// oneshot_mode is the conversational feature's own (zph10/vantorix/current_values.cpp).

namespace {

constexpr int ENTRIES = AUX_KEYS_MAX + AUX_PLC_ENTRIES;
constexpr int INPUT_BITS[AUX_KEYS_MAX] = {49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 70, 71};

using action_fn = void (*)(int entry, int state);

// How one function code behaves. An exclusive entry is refused while another exclusive action
// runs; an immediate one runs from aux_keys_poll on both press and release and is not queued.
struct entry_t {
    int function = 0;
    action_fn press = nullptr;
    action_fn release = nullptr;
    bool exclusive = true;
    bool immediate = false;
};

// Console keys fill 0 to g_count - 1 and the PLC entries follow directly, so with 10 keys the PLC
// entries are 10 to 13.
entry_t g_entries[ENTRIES];
int g_count = 0;
bool g_initialized = false;
bool g_busy = false;
int g_last[ENTRIES];
int g_state[ENTRIES];
int g_macro[AUX_KEYS_MAX];
int g_plc_bit[AUX_PLC_ENTRIES];
int g_function_key[100];
int g_enter_alt4 = 0;
int g_enter_alt5 = 0;

int key_count_of_type(int type) {
    switch (type) {
    case 1:
        return 10;
    case 2:
        return 4;
    case 3:
    case 4:
        return 0;
    case 5:
        return 5;
    default:
        return 12;
    }
}

bool card_idle() {
    // A card whose dual port is not ready counts as idle, so these actions still run without it.
    return !dual_port_ready() || dual_read_run_state() == 0;
}

void timed(const char* text, int ms) {
    show_message(tr(text), ms);
}

// ---- actions ----

void oneshot_program(int entry, int) {
    static const struct {
        int code;
        const char* name;
    } programs[] = {{6, "__osdr__.cnc"},  {7, "__oscp__.cnc"},  {8, "__osrp__.cnc"},
                    {9, "__osfr__.cnc"},  {10, "__osfa__.cnc"}, {17, "__osdb__.cnc"},
                    {18, "__osda__.cnc"}, {56, "__oschf_.cnc"}, {57, "__ostrn_.cnc"},
                    {58, "__osfac_.cnc"}, {59, "__osrad_.cnc"}, {60, "__osdri_.cnc"}};
    if (!card_idle()) return;
    const int code = g_entries[entry].function;
    const char* name = nullptr;
    for (const auto& p : programs)
        if (p.code == code) name = p.name;
    if (!name) return;
    // A path that does not fit the job path would name another file.
    char path[OSI_PATH_MAX];
    const int n = std::snprintf(path, sizeof path, "%s%s", vantorix_path, name);
    // The limit is the size of the job path, not of this buffer, because the text is copied there
    // together with its zero.
    if (n < 0 || n >= static_cast<int>(JOB_PATH_SIZE)) {
        timed("@ERR_OPEN_FILE", 3000);
        return;
    }
    oneshot_mode = code;
    char kept[JOB_PATH_SIZE];
    // The current job path is lent to the program: saved whole, replaced for the duration of
    // vantorix_main and put back, so the program's name does not stay as the current job.
    std::memcpy(kept, job_data.current_job_path, sizeof kept);
    std::memcpy(job_data.current_job_path, path, static_cast<size_t>(n) + 1);
    vantorix_main();
    std::memcpy(job_data.current_job_path, kept, sizeof kept);
    oneshot_mode = 0;
    redraw_requested = 1;
}

// The macro runs as the job for the length of the run: run_job appends its
// extra path to the job path, so the macro's own path goes in its place. The
// file is the home directory's, wherever the control was started from.
void macro_program(int entry, int) {
    char path[JOB_PATH_SIZE];
    const int n = std::snprintf(path, sizeof path, "%szph10.m%d", home_dir, g_macro[entry]);
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
        timed("@ERR_OPEN_FILE", 3000);
        return;
    }
    char kept[JOB_PATH_SIZE];
    std::memcpy(kept, job_data.current_job_path, sizeof kept);
    std::memcpy(job_data.current_job_path, path, static_cast<size_t>(n) + 1);
    run_job(1, 0, nullptr);
    std::memcpy(job_data.current_job_path, kept, sizeof kept);
    redraw_requested = 1;
}

// Sets the origin of the current work system so that the axis reads `value`
// (mode 4 machine terms, mode 5 part terms with the local offset).
void set_axis_origin(int axis, double value, int mode) {
    assert(axis >= 0 && axis < 5);
    ipmodal* m = current_state_ipmodal;
    if (!m) return;
    const int w = m->WCS_number;
    if (w < 1 || w > WCS_COUNT) return;
    update_positions(mode == 5 ? 21 : 22);
    const double local = mode == 5 ? m->local_offset[axis] : 0.0;
    if (m->wcs_rotation_active && axis < 2) {
        // Rotated work systems: X and Y move together so that the axis reads
        // the value and the other keeps its part position.
        double part[5];
        machine_to_part(machine_position, part, 2, m);
        part[axis] = value;
        double rotated[5];
        part_to_machine_vector(part, rotated, 2);
        for (int a = 0; a < 2; ++a)
            ipm_store(m, m->wcs_origin[w - 1][a],
                      machine_position[a] - rotated[a] - (mode == 5 ? m->local_offset[a] : 0.0));
    } else {
        // Part position is machine position less origin and local offset. At machine 12, with
        // value 2 and a local offset of 1, mode 5 stores 12 - 2 - 1 = 9; mode 4 takes local as 0
        // and stores 10.
        ipm_store(m, m->wcs_origin[w - 1][axis], machine_position[axis] - value - local);
    }
    if (master_ipmodal && master_ipmodal != m)
        for (int a = 0; a < 5; ++a)
            ipm_store(master_ipmodal, master_ipmodal->wcs_origin[w - 1][a],
                      m->wcs_origin[w - 1][a]);
    jpm_save_wcs_table();
    jpm_update_work_offsets();
    save_wcs_file(home_dir);
}

void part_zero_axis(int entry, int) {
    const int axis = g_entries[entry].function - 1;
    assert(axis >= 0 && axis < 5);
    if (!card_idle()) return;
    handwheels_off();
    const char letter[2] = {axis_info[axis].label, 0};
    const char* lines[1] = {letter};
    char buffer[16] = "0";
    int key = 0;
    int mode = 0;
    double value = 0;
    for (;;) {
        key = MessageFormShow(message_form(), lines, 1, "#########", buffer);
        if (key == KEY_ESC) break;
        if (key == g_function_key[4] || (g_enter_alt4 && key == g_enter_alt4)) mode = 4;
        if (key == g_function_key[5] || (g_enter_alt5 && key == g_enter_alt5)) mode = 5;
        if (!mode) continue;
        // Text that is not wholly a number sets no zero: asked again.
        if (cell_text_number(buffer, &value)) break;
        show_message("", -1);
        show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
        // Without this reset the next key of whatever kind would pass the mode test and count as
        // confirmation.
        mode = 0;
    }
    show_message("", -1);
    if (key != KEY_ESC) {
        set_axis_origin(axis, value, mode);
        timed("@MSG_PART_ZERO_ACCEPT", 1000);
    }
    // Reached on Escape too, so the handwheels switched off above do not stay off.
    handwheels_rearm();
}

void part_zero_xyz(int, int) {
    if (!card_idle()) return;
    handwheels_off();
    // Mode 4 leaves the local offset out. Each pass goes through the saving in set_axis_origin, so
    // the three axes are not stored as one step.
    for (int axis = 0; axis < 3; ++axis)
        set_axis_origin(axis, 0.0, 4);
    timed("XYZ Position Set", 1000);
    handwheels_rearm();
}

void free_axes(int, int) {
    if (!card_idle()) return;
    if (release_axes(31) == 0) timed("All axes freed", 1000);
}

void power_feed(int, int) {
    if (!card_idle()) return;
    power_feed_menu();
    redraw_requested = 1;
}

void illegal(int, int state) {
    if (state)
        timed("Illegal Aux Key Assignment", 0);
    else
        show_message("", -1);
}

void jog_xp(int, int) {
    jog_x_plus_press();
}
void jog_xp_up(int, int) {
    jog_x_plus_release();
}
void jog_xm(int, int) {
    jog_x_minus_press();
}
void jog_xm_up(int, int) {
    jog_x_minus_release();
}
void jog_yp(int, int) {
    jog_y_plus_press();
}
void jog_yp_up(int, int) {
    jog_y_plus_release();
}
void jog_ym(int, int) {
    jog_y_minus_press();
}
void jog_ym_up(int, int) {
    jog_y_minus_release();
}

// Builds an entry from a function code. Codes with no case, among them 0, 4 and 5, get no action;
// part_zero_axis recognises 4 and 5 by their key codes instead.
entry_t row_of(int c) {
    entry_t e;
    e.function = c;
    if (c > 63) {
        e.press = e.release = illegal;
        return e;
    }
    switch (c) {
    case 1:
    case 2:
    case 3:
        e.press = part_zero_axis;
        break;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 17:
    case 18:
    case 56:
    case 57:
    case 58:
    case 59:
    case 60:
        e.press = oneshot_program;
        break;
    case 11:
        e.press = macro_program;
        break;
    case 14:
        e.press = free_axes;
        break;
    case 15:
        e.press = power_feed;
        break;
    case 16:
        e.press = part_zero_xyz;
        break;
    case 40:
        e.press = jog_xp, e.release = jog_xp_up;
        break;
    case 41:
        e.press = jog_xm, e.release = jog_xm_up;
        break;
    case 42:
        e.press = jog_yp, e.release = jog_yp_up;
        break;
    case 43:
        e.press = jog_ym, e.release = jog_ym_up;
        break;
    case 61:
    case 62:
    case 63:
        e.press = e.release = illegal;
        e.exclusive = false;
        e.immediate = true;
        break;
    default:
        if ((c >= 21 && c <= 28) || (c >= 31 && c <= 38) || (c >= 44 && c <= 55)) {
            e.exclusive = false;
            e.immediate = true;
        }
        break;
    }
    return e;
}

// Functions 4 and 5 pass the lock. aux_key_event does not ask here, so the check rests with its
// callers, and the PLC entries and replayed codes run without it.
bool allowed_under_lock(int i) {
    const int c = g_entries[i].function;
    return !aux_key_lock || c == 4 || c == 5;
}

} // namespace

// An unassigned function has key code 0, so that value is tested first; otherwise key 0 would
// match it.
bool aux_key_stays_enabled(int key) {
    return (g_function_key[4] && key == g_function_key[4]) ||
           (g_function_key[5] && key == g_function_key[5]);
}

void aux_keys_init() {
    for (auto& e : g_entries)
        e = row_of(0);
    for (int& k : g_function_key)
        k = 0;
    g_enter_alt4 = g_enter_alt5 = 0;
    g_count = key_count_of_type(console_type());
    const double* p = machine_info ? machine_info->p : nullptr;
    for (int i = 0; i < g_count + AUX_PLC_ENTRIES; ++i) {
        int v = 0;
        if (i < g_count) {
            v = p ? static_cast<int>(std::lround(p[188 + i])) : 0;
        } else {
            const int j = i - g_count;
            v = p ? static_cast<int>(std::lround(p[124 + j])) : 0;
            // The hundreds hold the PLC bit and the rest the function: 1240 means bit 12 and
            // function 40.
            g_plc_bit[j] = v / 100;
        }
        g_last[i] = g_state[i] = 0;
        // C++ remainders keep the sign, so -5 would index below the table; adding 100 first turns
        // it into 95, which row_of treats as illegal. c thus stays in 0 to 99.
        const int c = ((v % 100) + 100) % 100;
        if (i < g_count) {
            if (c == 4) g_enter_alt4 = KEY_CTRL_F1 + i;
            if (c == 5) g_enter_alt5 = KEY_CTRL_F1 + i;
            // A value of 211 gives function 11 with macro 2, which macro_program runs as zph10.m2.
            if (c == 11) g_macro[i] = v / 100;
        }
        g_entries[i] = row_of(c);
        // If two entries share a function, the later one wins, and PLC entries come after the
        // console keys.
        g_function_key[c] = KEY_CONSOLE_AUX1 + i;
    }
    g_initialized = true;
}

void aux_keys_poll() {
    if (!g_initialized) return;
    for (int i = 0; i < g_count; ++i) {
        const int state = plc_get_bit(INPUT_BITS[i]);
        if (state == g_last[i]) continue;
        // Recorded before the lock is tested, so a change under the lock is used up and does not
        // fire when the lock is lifted.
        g_last[i] = g_state[i] = state;
        if (allowed_under_lock(i)) {
            if (g_entries[i].immediate)
                aux_key_event(i, state);
            else if (state)
                key_queue_unget(KEY_CONSOLE_AUX1 + i);
        }
        // One console change is handled per call. Others still differ from g_last and are found by
        // the next polls, and the PLC entries wait as well.
        return;
    }
    for (int j = 0; j < AUX_PLC_ENTRIES; ++j) {
        const int bit = g_plc_bit[j];
        if (bit < 1 || bit > 239) continue;
        const int i = g_count + j;
        const int state = plc_get_bit(bit);
        if (state == g_last[i]) continue;
        g_last[i] = g_state[i] = state;
        aux_key_event(i, state);
    }
}

void aux_key_event(int i, int pressed) {
    if (i < 0 || i >= g_count + AUX_PLC_ENTRIES) return;
    const entry_t& e = g_entries[i];
    // An exclusive event that arrives while another runs is dropped, not deferred. This matters if
    // an action polls the keys while it waits.
    if (e.exclusive && g_busy) return;
    // Restoring the former value, not false, lets a non-exclusive action run inside an exclusive
    // one without ending its hold.
    const bool was_busy = g_busy;
    if (e.exclusive) g_busy = true;
    const action_fn fn = pressed ? e.press : e.release;
    if (fn) fn(i, pressed);
    g_busy = was_busy;
}

void aux_key_press(int i) {
    if (i < 0 || i >= g_count) return;
    // This entry point delivers a press and no release, so entries that need a release or follow
    // the input level are refused.
    if (!allowed_under_lock(i) || g_entries[i].immediate || g_entries[i].release) return;
    aux_key_event(i, 1);
}

void aux_key_replay(int code) {
    const int i = code - KEY_CONSOLE_AUX1;
    if (i < 0 || i >= ENTRIES) return;
    // The level is the latest polled one, not that of the moment of queuing: if the key is up
    // again, the release action runs, or nothing when there is none.
    aux_key_event(i, g_state[i]);
}

int aux_key_count() {
    return g_count;
}
int aux_key_function(int i) {
    return i >= 0 && i < g_count + AUX_PLC_ENTRIES ? g_entries[i].function : -1;
}
int aux_key_code_of_function(int c) {
    return c >= 0 && c < 100 ? g_function_key[c] : 0;
}
int aux_key_macro_number(int i) {
    return i >= 0 && i < AUX_KEYS_MAX ? g_macro[i] : 0;
}
int aux_key_plc_bit(int j) {
    return j >= 0 && j < AUX_PLC_ENTRIES ? g_plc_bit[j] : 0;
}
int aux_key_enter_alternate(int function) {
    return function == 4 ? g_enter_alt4 : function == 5 ? g_enter_alt5 : 0;
}
