#include "zph10/shell/main_window.h"

#include "zph10/base/base_ports.h"
#include "zph10/base/clock.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/plc_messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/firmware.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/servo_card.h"
#include "zph10/config/config_ports.h"
#include "zph10/digitize/digitize_ports.h"
#include "zph10/config/idle_keys.h"
#include "zph10/laser/laser_calibration.h"
#include "zph10/laser/laser_ports.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/paired_axes.h"
#include "zph10/dxf/dxf_form.h"
#include "zph10/dxf/dxf_ports.h"
#include "zph10/executive/units_counts.h"
#include "zph10/files/files_ports.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/files/load_flow.h"
#include "zph10/geometry/geometry.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/jobrun/jobrun_ports.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/setup_report.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/shell/aux_keys.h"
#include "zph10/toolpath/post_commands.h"
#include "zph10/vantorix/vantorix.h"
#include "zph10/vantorix/vantorix_ports.h"
#include "zph10/vantorix/file_menu.h"
#include "zph10/vantorix/post_settings.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/shell/background.h"
#include "zph10/shell/block_prompts.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/exit_menu.h"
#include "zph10/shell/main_menu.h"
#include "zph10/shell/op_window.h"
#include "zph10/shell/status_display.h"
#include "zph10/tuning/data_plot.h"
#include "zph10/tuning/drag_test.h"
#include "zph10/tuning/tuning_ports.h"

#include <unistd.h>

#include <cassert>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

TmainForm* mainForm = nullptr;
TBitmap* offscreen_bitmap = nullptr;
bool startup_pending = true;
char home_dir[1024] = "";
startup_report startup_faults;

namespace {
uint32_t last_repaint = 0;

// The translation of key, else the program's own text: with a language file
// short of the key the line still says what happened.
const char* text_or(const char* key, const char* builtin) {
    const char* text = tr(key);
    return std::strcmp(text, key) == 0 || !*text ? builtin : text;
}

// "107 <file> is <problem>: <what the control does>". The number makes it a
// counted message, written to the log at every log level from 1.
std::string startup_fault_line(const startup_fault& f) {
    static const char* const problems[][2] = {
        {"@SETUP_FILE_MISSING_FMT", "%s is missing"},
        {"@SETUP_FILE_UNREADABLE_FMT", "%s cannot be opened"},
        {"@SETUP_FILE_EMPTY_FMT", "%s is empty"},
        {"@SETUP_FILE_CUT_SHORT_FMT", "%s is cut short"},
        {"@SETUP_FILE_DAMAGED_FMT", "%s is damaged"},
        {"@SETUP_FILE_OUT_OF_DATE_FMT", "%s is out of date"},
    };
    static const char* const effects[][2] = {
        {"@SETUP_FAULT_DEFAULTS_USED", "defaults are used"},
        {"@SETUP_FAULT_CANNOT_START", "the control ends"},
        {"@SETUP_FAULT_KEYS_SHOWN", "texts show their keys"},
        {"@SETUP_FAULT_UNCOMPENSATED", "its axis is not compensated"},
    };
    const int p = f.problem >= SETUP_FILE_MISSING && f.problem <= SETUP_FILE_OUT_OF_DATE
                      ? f.problem - SETUP_FILE_MISSING
                      : SETUP_FILE_DAMAGED - SETUP_FILE_MISSING;
    const int e = f.effect >= 0 && f.effect <= SETUP_FAULT_UNCOMPENSATED ? f.effect : 0;
    char what[300];
    std::snprintf(what, sizeof what, get_translated_format(problems[p][0], problems[p][1]),
                  f.name.c_str());
    return std::string("107 ") + what + ": " + text_or(effects[e][0], effects[e][1]);
}

void log_startup_faults(startup_report& report) {
    for (startup_fault& f : report.faults) {
        if (f.logged) continue;
        log_message(startup_fault_line(f).c_str(), 1, home_dir);
        f.logged = true;
    }
}

// What is wrong with a language file the reader refused: a parse error on
// the last line of a file that ends inside a line is a file cut short.
int language_file_problem(const std::string& path, bool there, int status) {
    if (!there) return SETUP_FILE_MISSING;
    FILE* f = osi_fopen(path.c_str(), "rb");
    if (!f) return SETUP_FILE_UNREADABLE;
    long lines = 1;
    int c = 0, last = '\n';
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') ++lines;
        last = c;
    }
    osi_fclose(f);
    const int problem = setup_file_problem_of(path, 0);
    if (problem == SETUP_FILE_DAMAGED && status != TMSG_READ_ERROR && last != '\n' &&
        tmsg_status_text(status).ends_with(", line = " + std::to_string(lines)))
        return SETUP_FILE_CUT_SHORT;
    return problem;
}

// The setup port's file_fault entry: into the shell's record.
void setup_file_fault(const char* name, int problem, int effect) {
    startup_report& report = startup_faults;
    if (report.over) {
        // The loader's own report is on the screen; the log keeps it.
        if (report.log_open)
            log_message(startup_fault_line({name, problem, effect}).c_str(), 1, home_dir);
        return;
    }
    report.faults.push_back({name, problem, effect});
    if (report.log_open) log_startup_faults(report);
}

// Translate, log at level 1, print and show for 3000 ms.
void report(const char* key) {
    const char* text = tr(key);
    log_message(text, 1, home_dir);
    std::printf("%s\n", text);
    show_message(text, 3000);
}

void card_function(int fn) {
    int status = 0;
    send_card_function(fn, &status);
}

void main_form_key_handler(TCncForm*, int& key, TShiftState shift) {
    if (keyboard_jog_mode == 1) {
        jog_mode_key_event(key, 0, shift);
        key = 0;
        return;
    }
    // One key event can reach this handler twice: through the form's key
    // preview and again from the focused control that passes its keys on.
    // It is translated once.
    static unsigned last_serial = 0;
    const unsigned serial = ui_key_event_serial();
    if (serial != 0 && serial == last_serial) return;
    last_serial = serial;
    mainForm->key_preview = true;
    kbd_translate_key(key, 0, shift);
    // The translation holds one key until it is polled: a second key typed
    // before the screen's loop came round would be dropped. The queue takes
    // it now.
    if (zph10keys_initialized) key_queue_poll();
}

bool msg_log_param(int number, double* value) {
    if (!machine_info) return false;
    int status = 0;
    parm_get(machine_info, number, value, &status);
    return status == 0;
}

void setup_sink(int kind, const char* text) {
    if (kind == SETUP_REPORT_CLEAR) {
        show_message("", -1);
        return;
    }
    if (kind & SETUP_REPORT_SHOW) show_message(text, SETUP_REPORT_MS);
    if ((kind & SETUP_REPORT_STATUS) && op_struct_ptr) op_window(11, text);
}

void job_message_to_op_window(const char* text) {
    op_window(11, text);
}

void pump_events() {
    ui_app()->process_messages();
}

int card_background() {
    int status = 0;
    do_background_tasks(0, &status);
    return status;
}
bool card_in_background() {
    return doing_background_tasks != 0;
}
void card_show(const char* text, int ms) {
    show_message(tr(text), ms);
}
bool card_cancel() {
    return key_queue_contains(27) || (dual_port_ready() && (dual_read_console_flags() & 2));
}

uint64_t activity_snapshot() {
    if (!dual_port_ready()) return 0;
    return (uint64_t(dual_read_run_state()) << 24) |
           (uint64_t(dual_read_byte(DP_CARD_STATE)) << 16) |
           (uint64_t(dual_read_servo_on_flags()) << 8) | uint64_t(plc_get_bit(77) & 1);
}
int console_uses_key_byte() {
    return console_info[console_row()].flags[0];
}
int read_console_key() {
    return dual_port_ready() ? dual_read_console_key() : 0;
}
int read_console_flags() {
    return dual_port_ready() ? dual_read_console_flags() : 0;
}
int get_control_activity() {
    return run_state.control_mode;
}
bool get_machine_moving() {
    if (!dual_port_ready()) return false;
    const int state = dual_read_run_state();
    return state != 255 && (state & 3) != 0;
}
int blank_delay() {
    return control_info.screen_blank_ms;
}
int console_has_display() {
    return console_info[console_row()].flags[6];
}
void blank_card_function(int fn) {
    card_function(fn);
}
void free_drive_list() {
    osi_free_drive_list();
}
} // namespace

TmainForm::TmainForm() {
    // The TCncForm base is constructed first; then the form resource's properties.
    set_caption("ZPH10");
    set_borderless(true);
    set_color(CL_HIGHLIGHT);
    key_preview = true;
    SetFrameRate(15);
    offscreen_bitmap = new TBitmap();
    ui_app()->on_idle = [this](bool& done) { AppIdle(done); };
    offscreen_bitmap->canvas()->pen_color = CL_NAVY;
    offscreen_bitmap->canvas()->brush_color = CL_NAVY;
    offscreen_bitmap->set_size(surface_width, surface_height);
    // A plain panel covers the window until the first idle event.
    startup_panel = new TPanel(this);
    startup_panel->set_bounds(0, 0, width(), height());
    startup_panel->set_color(CL_NAVY);
    startup_panel->set_bevel(0, 0);
    // The list of status lines over the operator status window, in screen units.
    StatusListBox = new TListBox(this);
    const double s = Scale;
    TFontSpec f;
    f.name = "Helvetica";
    f.size = static_cast<int>(12 * s);
    f.color = CL_YELLOW;
    StatusListBox->set_font(f);
    StatusListBox->set_bounds(surface_left + static_cast<int>(346.25 * s),
                              surface_top + static_cast<int>(97.5 * s),
                              static_cast<int>(289.375 * s), static_cast<int>(70 * s));
    for (int i = 0; i < 10; ++i)
        StatusListBox->add_item(" ");
    StatusListBox->set_visible(false);
    focused_form = this;
    LayoutFkeys();
    // Keys without a binding go to the key queue; an escaping exception ends
    // the control with 63 at once.
    DefaultKeyHandler = main_form_key_handler;
    ui_app()->on_exception = [](const std::string& what) {
        std::printf("%s\n", what.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(63);
    };
    on_paint = [this](TCanvas& c) { c.draw(surface_left, surface_top, *offscreen_bitmap); };
    on_key_up = [this](int& key, TShiftState shift) {
        if (keyboard_jog_mode == 1)
            jog_mode_key_event(key, 1, shift);
        else
            key_preview = true;
        key = 0;
    };
    on_mouse_down = [this](int button, TShiftState, int x, int y) {
        if (DxfForm && DxfForm->active) {
            // The drawing import picks at the click (design units).
            DxfForm->MouseClick(static_cast<int>((x - surface_left) / Scale),
                                static_cast<int>((y - surface_top) / Scale));
            return;
        }
        if (graph_mouse_active() && jp_environment == JP_ENV_ACTUAL)
            graph_mouse_click(x, y, button);
    };
    on_close = [] { control_exit(66, true); };
    mainForm = this;
    gr_attach_screen(this, offscreen_bitmap);
    op_window_set_list_box(StatusListBox);
}

TmainForm::~TmainForm() = default;

void TmainForm::SetFrameRate(int fps) {
    if (fps < 1 || fps > 60) return;
    frame_rate = fps;
    repaint_period = static_cast<uint32_t>(1000 / fps);
}

void TmainForm::RepaintTick() {
    if (ms_since(last_repaint) < repaint_period) return;
    if (offscreen_bitmap->modified) {
        offscreen_bitmap->modified = false;
        // Only the area drawn since the last copy goes to the window.
        int x1, y1, x2, y2;
        if (offscreen_bitmap->take_dirty_rect(&x1, &y1, &x2, &y2))
            repaint_rect(surface_left + x1, surface_top + y1, x2 - x1, y2 - y1);
    }
    last_repaint = ms_clock();
}

void TmainForm::PaintBitmap() {
    int x1, y1, x2, y2;
    offscreen_bitmap->take_dirty_rect(&x1, &y1, &x2, &y2);
    repaint_rect(surface_left, surface_top, offscreen_bitmap->width(), offscreen_bitmap->height());
}

void TmainForm::AppIdle(bool& done) {
    done = true;
    if (startup_pending) {
        startup_pending = false;
        startup_panel->set_visible(false);
        control_main();
    }
    RepaintTick();
}

void TmainForm::formCreate() {
    key_preview = true;
    control_startup();
}

namespace {
// Every port record of the layers below, built and installed once: what each
// lower layer calls of the layers above it. Entries that need the screen
// wait for it themselves, so that a start without a display (which answers
// --version, --setparm and a bad argument) never draws.
void install_ports() {
    base_ports base;
    base.log_param = msg_log_param;
    base.translate_format = [](const char* key, const char* english) {
        return get_translated_format(key, english);
    };
    base.log_keep = [](const char* text) { log_message(text, 1, nullptr); };
    base.log_show = [](const char* text, int ms) {
        if (scr_graphics_started)
            show_message(text, ms);
        else
            std::fprintf(stderr, "%s\n", text);
    };
    base.delay_pump = [] {
        if (scr_graphics_started)
            pump_events();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    };
    install_base_ports(base);

    setup_ports setup;
    executive_setup_ports(setup);
    operation_setup_ports(setup);
    // Reports reach the screen once it is drawn; before that, the console.
    setup.report = [](int kind, const char* text) {
        if (scr_graphics_started)
            setup_sink(kind, text);
        else
            setup_report_to_stdout(kind, text);
    };
    setup.file_fault = setup_file_fault;
    install_setup_ports(setup);

    card_ports card;
    card.background_pass = card_background;
    card.in_background_pass = card_in_background;
    card.show_message = card_show;
    card.cancel_requested = card_cancel;
    executive_card_ports(card);
    tuning_fill_card_ports(card);
    // The machine setup sends backlash 0 while a laser run is in progress.
    card.laser_run_active = laser_run_active;
    install_card_ports(card);

    executive_ports exec;
    exec.status_display = status_display;
    exec.op_window = op_window;
    exec.dro_update = dro_update;
    exec.job_message_display = job_message_to_op_window;
    exec.show_message = [](const char* text, int ms) { show_message(text, ms); };
    exec.waterjet_active = [] { return waterjet_active; };
    background_executive_ports(exec);
    block_prompts_executive_ports(exec);
    operation_executive_ports(exec);
    jobrun_executive_ports(exec);
    graph_executive_ports(exec);
    install_executive_ports(exec);

    screen_ports screen;
    screen.console_uses_key_byte = console_uses_key_byte;
    screen.read_console_key = read_console_key;
    screen.read_console_flags = read_console_flags;
    screen.activity_snapshot = activity_snapshot;
    screen.control_activity = get_control_activity;
    screen.machine_moving = get_machine_moving;
    screen.background_pass = do_background_tasks;
    screen.aux_key_stays_enabled = aux_key_stays_enabled;
    // The masked input ends on the idle hot keys of the setup screens.
    screen.is_hot_key = is_hot_key;
    // The cell-table editor offers its keys to the idle hot keys.
    screen.table_hot_keys = [](int* key) {
        int redraw = 0;
        idle_hot_keys(key, 28, &redraw);
    };
    screen.repaint = [] {
        if (mainForm) mainForm->RepaintTick();
    };
    screen.blank_delay_ms = blank_delay;
    screen.console_has_display = console_has_display;
    screen.send_card_function = blank_card_function;
    screen.run_blank_command = screen_blank_run_command;
    files_screen_ports(screen);
    install_screen_ports(screen);

    install_operation_ports(shell_operation_ports());

    graph_ports graph;
    graph.hide_status_windows = [] {
        statwin_update(0);
        op_window(0, "");
    };
    // What the graph hid comes back for the caller's redraw (the run menu
    // goes on to a run from there).
    graph.restore_status_windows = [] {
        op_window(10, "");
        statwin_update(1);
    };
    graph.run_soft_keys = show_run_soft_keys;
    graph.listing_redraw = [] { program_listing_display(2); };
    graph.dataplot_cursor_values = dataplot_show_cursor_values;
    graph.hot_keys = [](int* key) {
        int redraw = 0;
        idle_hot_keys(key, 29, &redraw);
    };
    jobrun_graph_ports(graph);
    install_graph_ports(graph);

    // The load screen's view of the shell: its displays and the editor start.
    files_ports files;
    files.statwin_is_shown = statwin_is_shown;
    files.statwin_update = statwin_update;
    files.op_window = op_window;
    files.dro_is_visible = dro_is_visible;
    files.dro_update = dro_update;
    files.second_dro_update = second_dro_update;
    files.start_editor = start_editor;
    files.exit_menu = exit_menu;
    files.control_exit = control_exit_asked;
    files.drag_factor_menu = drag_factor_menu;
    // The conversational feature behind a loaded job.
    files.vtx_program_from_job = vtx_program_from_current_job;
    files.vtx_backup_delete = vtx_backup_delete;
    files.vantorix_main = vantorix_main;
    files.file_details = vtx_file_details_port;
    files.vtx_graph_file = vtx_graph_file;
    install_files_ports(files);

    // The conversational feature posts through the toolpath layer and
    // inserts the chains of a drawing through the drawing import.
    vantorix_ports vantorix;
    vantorix.post_program = vtx_post_program;
    vantorix.graph_program = vtx_graph_program;
    vantorix.dxf_insert_ops = dxf_insert_ops;
    install_vantorix_ports(vantorix);

    install_jobrun_ports(shell_jobrun_ports());

    install_tuning_ports(shell_tuning_ports());
    install_config_ports(shell_config_ports());

    // The laser screens: the override keys and the status windows.
    struct laser_ports laser;
    laser.override_keys = [](int key) { return handle_override_keys(key); };
    laser.hide_status_windows = hide_status_windows_nested;
    laser.restore_status_windows = show_status_windows_again;
    install_laser_ports(laser);

    // Digitizing: the run's progress in the status window.
    digitize_ports digitize;
    digitize.run_progress = [](int activity, int32_t start, double percent) {
        if (activity != 0) run_start_ms = start;
        percent_complete = percent;
        statwin_update(activity != 0 ? 4 : 2);
    };
    digitize.frame_rate = [](int fps) {
        if (!mainForm) return 0;
        const int before = mainForm->GetFrameRate();
        if (fps > 0) mainForm->SetFrameRate(fps);
        return before;
    };
    install_digitize_ports(digitize);

    // The drawing import answers with its own screens: nothing stands in.
    install_dxf_ports(dxf_ports{});
}

// Start-up part 1 as far as the command line: everything it needs and
// nothing of the screen, so that a start without a display can still answer
// --version, --setparm and a bad argument.
void startup_through_command_line() {
    static bool called = false;
    assert(called == false);
    called = true;
    cell_table_reset_columns();
    // Records that end the program themselves when memory is short.
    op_window_alloc();
    if (cncreg_init() != 0) control_exit(63, true);
    graph_alloc_saved_globals();
    install_ports();
    tmsg_list_init(&main_tmsg_tags);
    tmsg_group_init(&main_tmsgs);
    // The home directory is where the control was started, in drive-letter form.
    char cwd[OSI_PATH_MAX];
    if (osi_getcwd(cwd) != 0) cwd[0] = 0;
    const size_t cwd_len = strnlen(cwd, sizeof home_dir - 2);
    std::memcpy(home_dir, cwd, cwd_len);
    home_dir[cwd_len] = '\\';
    home_dir[cwd_len + 1] = '\0';
    // Every file of the home is opened by a name beneath a drive (a letter
    // folder of the root): a home elsewhere has no such name, so the start
    // ends here, saying why.
    // --version needs no home: it is answered wherever the control starts.
    if (!command_line_asks_version() && !(std::isalpha(static_cast<unsigned char>(cwd[0])) && cwd[1] == ':')) {
        char native[OSI_PATH_MAX];
        if (!getcwd(native, sizeof native)) native[0] = 0;
        const char* format = "The home %s must lie beneath a drive of %s (such as %sc/zph10)\n";
        std::printf(get_translated_format(format, format), native, osi_root().c_str(),
                    osi_root().c_str());
        control_exit(63, true);
    }
    op_window_set_log_dir(home_dir);
    background_set_home_dir(home_dir);
    cncreg_set_home_directory(home_dir);
    load_set_home_directory(home_dir);
    load_paths_file(home_dir);
    if (load_parameter_file(home_dir) != 0) control_exit(63, true);
    // The unit-dependent limits wait for the configuration file.
    validate_machine_parameters(machine_info, 0);
    parse_command_line();
}
} // namespace

void control_command_line_only() {
    startup_through_command_line();
}

void control_startup() {
    startup_through_command_line();
    const std::string lang = std::string(home_dir) + "language.msg";
    // A missing file is said as such, not as a read error at its line 0.
    const bool lang_there = osi_file_exists(lang);
    const int lang_status = lang_there
                                ? tmsg_read_file(lang.c_str(), &main_tmsgs, &main_tmsg_tags, 0)
                                : TMSG_READ_ERROR;
    if (lang_status != TMSG_OK) {
        // Said in English: there are no texts. The log takes its line before
        // the exit's.
        const int problem = language_file_problem(lang, lang_there, lang_status);
        const std::string why = problem == SETUP_FILE_MISSING ? "the file is missing"
                                : problem == SETUP_FILE_UNREADABLE
                                    ? "the file cannot be opened"
                                    : tmsg_status_text(lang_status).substr(3);
        std::printf("Unable to load language file language.msg: %s\n", why.c_str());
        startup_faults.faults.push_back({"language.msg", problem, SETUP_FAULT_CANNOT_START});
        log_startup_faults(startup_faults);
        control_exit(63, true);
    }
    // A file without a single text starts the control with every text
    // showing its key.
    if (main_tmsgs.count == 0)
        startup_faults.faults.push_back(
            {"language.msg", setup_file_problem_of(lang, 0), SETUP_FAULT_KEYS_SHOWN});
    // Messages are translated from here on; everything before is English.
    tmsg_sort_group(&main_tmsgs, TMSG_SORT_KEY);
    tmsg_select_language(parm_int(std::round(machine_info->p[9])), &main_tmsgs);
    mlgt_set_language_parameter(&machine_info->p[9]);
    msg_log_init(home_dir);
    log_message(tr("ZPH10 Started"), 1, home_dir);
    startup_faults.log_open = true;
    log_startup_faults(startup_faults);
    // Drawing starts; from now on reports go to the screen.
    scr_set_scheme_parameter(&machine_info->p[7]);
    scr_graphics_init(1);
    graph_init_color();
}

void show_startup_faults(startup_report& report) {
    if (report.faults.empty()) return;
    std::string text;
    for (const startup_fault& f : report.faults)
        text += startup_fault_line(f) + "\n";
    text += text_or("@PRESS_ANY_KEY_MSG", "Press any key");
    report.faults.clear();
    show_message_wait_key(text.c_str());
}

void control_main() {
    // Key queue, operator window, soft keys and text colours.
    key_queue_init();
    // Timed messages of the start-up poll keys, and the key poll runs the
    // blanking check: start its timer now (it is restarted as the window appears).
    screen_blank(2);
    op_window(10, "");
    softkey_clear_all();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    // Card detection; the simulated card's window is mapped first so that a valid
    // window exists whatever happens next.
    const int n = servo_detect_cards();
    const int demo = servo_add_demo_card();
    if (demo >= 0) {
        servo_open(demo);
        uintptr_t demo_base = 0;
        servo_get_base_address(demo, &demo_base);
        dual_init(demo, demo_base);
    }
    // The card in slot 1: the first PCI card found, else the ISA card entry.
    int s = -1;
    uintptr_t base = 0;
    int slot = -1;
    if (n >= 0 || n == -5) {
        slot = servo_find_card(-1);
        if (servo_open(slot) != 0) report("@ERROR_INITIALIZING_SERVO_CARD");
        s = servo_get_base_address(slot, &base);
    }
    // A missing PCI driver is only reported; detection out of memory ends the control.
    if (n == -5) report("@NO_SERVO_DRIVER_LOADED");
    if (n == -1) {
        report("@OUT_OF_MEMORY");
        control_exit(63, true);
    }
    // Without a base address there is no card to talk to.
    if (s < 0 || (n < 0 && n != -5) || base == 0) {
        report("@ERROR_DETECTING_SERVO_CARD");
        control_exit(63, true);
    }
    char line[80];
    std::snprintf(line, sizeof line, "Dual port base address = %lx",
                  static_cast<unsigned long>(base));
    log_message(line, 1, home_dir);
    if (debug_output_on()) std::printf("%s\n", line);
    dual_init(slot, base);
    // The executive's records of both environments.
    if (jp_env_alloc() != 0) {
        const char* text = "Unable to allocate Job Processing components.";
        log_message(text, 1, home_dir);
        std::printf("%s\n", text);
        control_exit(63, true);
    }
    jp_set_environment(JP_ENV_ACTUAL);
    // Floating-point faults end the control with 64.
    install_math_fault_handler();
    // The extended PLC stays stopped until its program is loaded.
    zplc_stop();
    // Firmware download.
    if (download_card_firmware(home_dir) != FW_OK) {
        const char* text = tr("@ERR_INIT_KRN4_MESSAGE");
        std::printf("%s\n", text);
        log_message(text, 1, home_dir);
        control_exit(63, true);
    }
    card_function(2);
    // Removable-drive file cache.
    hd2_init();
    // Tool number reported by the card (parameter 160).
    if (machine_info->p[160] != 0) {
        dual_set_command_argument(254);
        card_function(35);
    }
    card_function(16);
    // The configuration file: out of date ends with 63, any other failure with 65.
    const int cfg = load_config_file(home_dir);
    if (cfg != CFG_LOADED) {
        show_message(tr("@OPEN_ERROR_LOADING_CFG_MESSAGE"), 3000);
        control_exit(cfg == CFG_OUT_OF_DATE ? 63 : 65, true);
    }
    // Units, tolerance and axis mode as every program that posts sets them.
    vtx_post_settings_from_setup();
    // Console, aux keys and PLC type; the handwheels stay blocked until the end of
    // start-up.
    set_jog_panel_type();
    aux_keys_init();
    set_plc_type();
    handwheels_disable();
    control_at_exit(handwheels_off_at_exit);
    // Card options chosen by parameters 19 and 128.
    if (parm_int(machine_info->p[19]) & 1) card_function(30);
    card_function(std::fabs(machine_info->p[128]) > tg_get_tolerance() ? 45 : 46);
    // Stall detection by parameter 5, bit value 4.
    if (parm_int(machine_info->p[5]) & 4) {
        stall_detection_enabled = 0;
        card_function(21);
    } else {
        stall_detection_enabled = 1;
        card_function(20);
    }
    // A keyboard console has no override knob: the override is 100 percent.
    if (console_info[console_row()].flags[3] == 1) dual_set_feed_override(100);
    build_start_cancel_prompts();
    build_job_start_prompts();
    // Work coordinates.
    load_wcs_file(home_dir);
    // The tilt tables' limits narrow the soft limits the file just brought.
    compute_tilt_table_limits();
    jpm_load_wcs_table();
    // Job file and homed state.
    if (load_job_file(home_dir) != 0) control_exit(63, true);
    update_all_homed_flag();
    // Parameter 3, bit value 2: the tool-offset Z reference is set at 0.
    if (parm_int(std::round(machine_info->p[3])) & 2) {
        job_data.reference_set[2] = 1;
        job_data.reference_position[2] = 0;
    }
    // Saved job state into the current state; parameters clamped with the unit limits.
    jpm_load_current_state();
    validate_machine_parameters(machine_info, 1);
    // PLC message texts.
    load_plc_message_file(home_dir);
    // The texts are optional; a file that is there and cannot be used is
    // named in the start's report as well.
    const std::string plc_texts = std::string(home_dir) + "plcmsg.txt";
    if (plc_msg_load() != 0) {
        show_message(tr("Error processing plcmsg.txt"), 3000);
        setup_report_file_fault(plc_texts, setup_file_problem_of(plc_texts, 0));
    } else if (!plc_msg_file_read() && osi_file_exists(plc_texts)) {
        setup_report_file_fault(plc_texts, SETUP_FILE_UNREADABLE);
    }
    // Tool and offset libraries, then the executive's current state.
    load_tool_libraries(home_dir);
    jp_init_current_state();
    card_function(5);
    map_handwheel_axes();
    statwin_update(1);
    status_display(2, nullptr);
    // Compiled PLC program; the control cannot run without it.
    int status = 0;
    send_plc_program(1, &status);
    if (status != 0) {
        const char* text = tr("@ERR_READ_PLC_MESSAGE");
        std::printf("%s\n", text);
        show_message(text, 3000);
        control_exit(63, true);
    }
    // Machine setup; a failure is only shown.
    send_machine_setup(&status);
    if (status != 0) show_message(tr("@ERR_SEND_SETUP"), 3000);
    // Extended PLC program and its parameters.
    card_function(2);
    zplc_load_and_start();
    zplc_send_parameters();
    // A machine that is not homed tells the card so.
    if (!all_axes_homed) card_function(40);
    card_function(7);
    restore_enable_mask();
    // Parameter 31: a short job pulses PLC flag 69.
    if (machine_info->p[31] != 0) {
        run_state.control_mode = 0;
        jp_start_exec(2, 0, 0, &status);
        if (status == 0) queue_plc_command(69, 1, &status);
        if (status == 0) queue_plc_command(69, 0, &status);
        if (status == 0) jp_end_exec(&status);
        jp_reset_to_current_state();
    }
    // Spindle control and screen blanking; the window appears.
    init_spindle_control();
    config_full_access = 0;
    screen_blank(2);
    mainForm->show();
    // Run-time backplot by parameter 150.
    runtime_backplot = static_cast<short>(parm_int(std::round(machine_info->p[150])) & 1);
    backplot_active = 0;
    // Leadscrew compensation tables.
    for (int axis = 0; axis < SETUP_AXES; ++axis)
        if (axis_info[axis].screw_comp) leadscrew_load_table(axis);
    // PLC symbols, handwheels and the drive list.
    load_plc_symbol_files();
    handwheels_enable();
    osi_new_drive_list();
    control_at_exit(free_drive_list);
    // Faults from here on are the loaders' own reports on the screen.
    startup_faults.over = true;
    // The main menu loop never returns.
    main_menu();
}
