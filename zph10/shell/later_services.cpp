// Least behaviour of the services of later subsystems; see later_services.h.
#include "zph10/shell/later_services.h"

#include "zph10/base/messages.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/shell/drawing.h"
#include "zph10/shell/message_window.h"
#include "zph10/shell/text_layer.h"

#include <algorithm>
#include <cstdio>
#include <string>

int job_listing_pending = 0;
int reenter_run_menu = 0;
int all_axes_homed = 0;
int homing_program_used = 0;
int keyboard_jog_mode = 0;
short runtime_backplot = 0;
short backplot_active = 0;
char graph_pending_message[200] = "";

namespace {
std::string g_job_prompts[4];
bool g_plc_io_display = false;
} // namespace

static const char* console_start_key_name() {
    const char* name = console_info[console_row()].start_key_name;
    return name ? name : "";
}

// Shows the operator message that a function is not available yet.
static void function_not_available() {
    show_message(get_translated_msg("@FUNCTION_NOT_AVAILABLE_MSG", __FILE__, __LINE__), 2000);
}

// ---- job executive ----
void run_job(int, int, int) {
    function_not_available();
}
void run_menu(int* result) {
    if (result) *result = 0;
    function_not_available();
}
void mdi_loop() {
    function_not_available();
}
int16_t part_counter = 0;
void sync_rapid_override() {}
void run_settings_panel(int) {}

// ---- manual machine operation ----
void update_all_homed_flag() {
    if (parm_bits_set(5, 1)) {
        all_axes_homed = 1;
        return;
    }
    int homed = 1;
    for (int axis = 0; axis < SETUP_AXES; ++axis)
        if (axis_info[axis].label != 'N' && axis_info[axis].label != 0 && !job_data.homed[axis])
            homed = 0;
    all_axes_homed = homed;
}

void draw_home_prompt() {
    if (all_axes_homed) return;
    char line3[120];
    std::snprintf(line3, sizeof line3,
                  get_translated_format("@HOME_PROMPT_LINE3A_FMT", "Press %s to home the machine.",
                                        __FILE__, __LINE__),
                  console_start_key_name());
    const char* lines[3] = {get_translated_msg("@HOME_PROMPT_LINE1", __FILE__, __LINE__),
                            get_translated_msg("@HOME_PROMPT_LINE2", __FILE__, __LINE__), line3};
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    // The prompt colours of the scheme, on a box of the prompt background.
    int widest = 0;
    for (const char* line : lines)
        widest = std::max(widest, mlgt_text_width(line));
    scr_region_t vp;
    scr_get_viewport(&vp);
    const int centre = (vp.right - vp.left + 1) / 2;
    SetFillColor(scr_colors[SC_PROMPT_BACK]);
    scr_rect(centre - widest / 2 - 6, 2, centre + widest / 2 + 6,
             5 + 3 * (mlgt_text_height() + 2) + 2, 1);
    mlgt_set_colors(scr_colors[SC_PROMPT_TEXT], scr_colors[SC_PROMPT_BACK]);
    draw_centered_texts(lines, 3, 5);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

int set_machine_home(int axis, int flag) {
    if (!flag) return 0;
    for (int a = 0; a < SETUP_AXES; ++a)
        if (axis < 0 || a == axis) job_data.homed[a] = 1;
    job_data_changed = 1;
    return 1;
}
void park_axes() {
    function_not_available();
}
void handwheels_disable() {}
void handwheels_enable() {}
void handwheels_off_at_exit() {}
void map_handwheel_axes() {}
void jog_background_task() {}
void jog_mode_key_event(int, int, int) {}
int read_slow_jog_switch() {
    return 0;
}
int read_continuous_jog_switch() {
    return 0;
}
int read_jog_increment_multiplier() {
    return 1;
}
void dro_update(int) {}
void second_dro_update(int, int) {}
void second_dro_refresh(int) {}
void digitize_menu() {
    function_not_available();
}

// ---- job files, loading and utilities ----
void graph_alloc_saved_globals() {}
void hd2_init() {}
int load_job_menu(const char*, const char*, int) {
    function_not_available();
    return 0;
}
void utility_menu() {
    function_not_available();
}
void graph_screen(int, int, int) {
    function_not_available();
}
bool graph_mouse_active() {
    return false;
}
void graph_mouse_click(int, int, int) {}
void backplot_screen(int, int, int) {}
void backplot_exit(int) {}
void backplot_message_lines(int, const char*, const char*) {}

// ---- shell screens of later work ----
void cell_table_reset_columns() {}
void aux_keys_init() {}
bool cam_menu() {
    function_not_available();
    return false;
}
void plc_io_display(int mode) {
    if (mode == 0) g_plc_io_display = false;
}
bool plc_io_display_on() {
    return g_plc_io_display;
}
void job_listing_draw() {}
void pid_display(int) {}
bool pid_display_on() {
    return false;
}
void servo_values_window(int) {}
int running_vantorix_offline = 0;

// ---- configuration screens and spindle ----
void setup_menu() {
    function_not_available();
}
void idle_hot_keys(int*, int, int*) {}
bool handle_override_keys(int, int*) {
    return false;
}

void build_job_start_prompts() {
    static const char* const keys[4] = {"", "@RESTART_JOB_FMT", "@RESUME_JOB_FMT",
                                        "@CYCLE_START_BEGIN_FMT"};
    for (int i = 1; i < 4; ++i) {
        char buf[160];
        std::snprintf(buf, sizeof buf, get_translated_format(keys[i], "Press %s", __FILE__, __LINE__),
                      console_start_key_name());
        g_job_prompts[i] = buf;
    }
}
const char* job_start_prompt(int which) {
    return which >= 1 && which <= 3 ? g_job_prompts[which].c_str() : "";
}

void init_spindle_control() {}
void shutdown_spindle_control() {}
bool PC_calculating_spindle_output() {
    return false;
}
void update_pc_spindle_output(int* status) {
    if (status) *status = 0;
}
double pc_spindle_output_value() {
    return 0.0;
}
double spindle_range_ratio(int) {
    return 1.0;
}
