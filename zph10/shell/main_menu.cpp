#include "zph10/shell/main_menu.h"

#include "zph10/base/commands.h"

#include "zph10/base/job_status.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/lock_file.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/drive_resolver.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/data_capture.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/servo_card.h"
#include "zph10/files/load_flow.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/motor_temp.h"
#include "zph10/setup/setup_files.h"
#include "zph10/shell/exit_menu.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/main_window.h"
#include "zph10/shell/op_window.h"
#include "zph10/shell/status_display.h"
#include "zph10/tuning/data_plot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int idle_job_prompt = 0;

namespace {
int g_argc = 0;
char** g_argv = nullptr;
std::vector<void (*)()> g_exit_fns;

bool parse_int(const char* s, int* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || errno || v < -2147483647 || v > 2147483647) return false;
    *out = static_cast<int>(v);
    return true;
}

bool parse_double(const char* s, double* out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    if (!*s || *end || errno || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

void usage_exit() {
    const char* name = g_argc > 0 && g_argv[0] ? g_argv[0] : "zph10m";
    const char* slash = std::strrchr(name, '/');
    if (slash) name = slash + 1;
    std::printf("Usage: %s  [OPTIONS] \n", name);
    std::printf("Options:\n");
    std::printf("  --nostall             Start ZPH10 with stall detection disabled.\n");
    std::printf("  --setparm PARM VALUE  Set parameter number PARM to value VALUE.\n");
    std::printf("  --version             Display version information.\n");
    control_exit(63, true);
}

void show_main_softkeys() {
    static const char* const keys[10] = {
        "@SETUP_BUTTON", "@LOAD_BUTTON",      "@MDI_BUTTON",   "@RUN_MENU_BUTTON", "@CAM_BUTTON",
        "@EDIT_BUTTON",  "@UTILITIES_BUTTON", "@GRAPH_BUTTON", "@DIGITIZE_BUTTON", "@SHUTDOWN_BTN"};
    softkey_clear_all();
    const TColor text = scr_colors[SC_SOFTKEY_TEXT], back = scr_colors[SC_BACKGROUND],
                 frame = scr_colors[SC_FRAME];
    for (int i = 0; i < 10; ++i) {
        const bool always = i == 0 || i == 2 || i == 6 || i == 9;
        if (all_axes_homed || always) softkey_set_cell(i + 1, tr(keys[i]), text, back, frame);
    }
    dro_update(all_axes_homed ? 27 : 26);
}
} // namespace

void control_set_args(int argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
}

void control_at_exit(void (*fn)()) {
    g_exit_fns.push_back(fn);
}

const char* control_exit_text(int code) {
    switch (code) {
    case 61:
        return tr("Exiting ZPH10...Loading Editor");
    case 62:
        return tr("Exiting ZPH10...Loading CAM");
    case 63:
        return tr("Exiting ZPH10 due to a known error");
    case 64:
        return tr("Exiting ZPH10 due to a math error");
    case 65:
        return tr("Exiting ZPH10 due to a configuration error");
    case 66:
        return tr("Exiting ZPH10...Normal Exit");
    case 67:
        return tr("Exiting ZPH10 due to unknown error");
    case 68:
        return tr("Exiting ZPH10 and shutting down machine");
    default:
        return tr("Exiting ZPH10");
    }
}

void control_exit(int code, bool print) {
    // The text layer has no exit work. The spindle control stops first.
    shutdown_spindle_control();
    if (scr_graphics_started) scr_graphics_close();
    // A card that still answers stops its motion and its outputs.
    if (dual_link_initialized && servo_poll_card_state(dual_card_index) != STATUS_CARD_NO_ANSWER) {
        int status = 0;
        send_card_function(8, &status);
        send_card_function(17, &status);
    }
    save_motor_temperatures(home_dir);
    // The editors' copies are written back a last time.
    edit_sessions_end(&editor_sessions, home_dir);
    // A normal end is no news on the terminal; any other code is.
    if (print && (code != 66 || debug_output_on())) std::printf("Return code %d\n", code);
    // The data plot's buffers and the capture buffer go with the program.
    dataplot_release();
    release_move_data();
    char text[300];
    std::snprintf(text, sizeof text, "%s (%d)", control_exit_text(code), code);
    log_message(text, 1, home_dir);
    msg_count_report(home_dir);
    tmsg_group_free(&main_tmsgs);
    tmsg_list_free(&main_tmsg_tags);
    for (auto fn : g_exit_fns)
        fn();
    // This may run inside nested event loops of the toolkit: flush and end
    // the process without unwinding into them or destroying live windows.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void control_exit_asked(int code, bool print) {
    if (edit_sessions_may_end(&editor_sessions)) control_exit(code, print);
}

bool command_line_ends_program() {
    for (int i = 1; i < g_argc; ++i) {
        const char* arg = g_argv[i];
        if (std::strcmp(arg, "--nostall") != 0 && std::strcmp(arg, "--mini") != 0 &&
            std::strcmp(arg, "--nokrn12") != 0)
            return true;
    }
    return false;
}

bool command_line_asks_version() {
    for (int i = 1; i < g_argc; ++i)
        if (std::strcmp(g_argv[i], "--version") == 0) return true;
    return false;
}

void parse_command_line() {
    for (int i = 1; i < g_argc; ++i) {
        const char* arg = g_argv[i];
        if (std::strcmp(arg, "--nostall") == 0) {
            stall_detection_enabled = 0;
            log_message("Stall Detection Disabled requested", 2, home_dir);
        } else if (std::strcmp(arg, "--mini") == 0) {
            log_message("Not in full screen", 2, home_dir);
        } else if (std::strcmp(arg, "--nokrn12") == 0) {
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s\n", make_version_string(product_name()));
            control_exit(66, false);
        } else if (std::strcmp(arg, "--setparm") == 0 && i + 2 < g_argc) {
            int number = 0;
            double value = 0;
            // A number that does not parse would set a half-read parameter: refuse it.
            if (!parse_int(g_argv[i + 1], &number) || !parse_double(g_argv[i + 2], &value) ||
                !std::isfinite(value)) {
                std::printf("Invalid parameter number or value: %s %s\n", g_argv[i + 1],
                            g_argv[i + 2]);
                control_exit(63, true);
            }
            int status = 0;
            parm_set(machine_info, number, value, &status);
            if (status != 0) control_exit(63, true);
            validate_machine_parameters(machine_info, 1);
            // The write's own message names the file; the value was not set.
            if (!save_parameter_file(home_dir)) control_exit(63, true);
            double clamped = 0;
            parm_get(machine_info, number, &clamped, &status);
            std::printf("Parameter %d set to %f\n", number, clamped);
            control_exit(66, true);
        } else {
            usage_exit();
        }
    }
}

std::vector<std::string> editor_command(const char* home, const char* file,
                                        edit_session_struct* session) {
    char script[OSI_PATH_MAX];
    const std::string dos = std::string(home) + "bin\\edit.sh";
    osi_native_path(dos.c_str(), script);
    std::vector<std::string> cmd{script};
    if (file) {
        // The editor gets a private copy of the file the control resolved
        // and opened, a plain file with one name beneath its drive, never
        // the text it was given nor a name in the drive.
        if (edit_session_open(session, file) != 0) return {};
        cmd.push_back(edit_session_copy_path(*session));
    }
    return cmd;
}

edit_sessions_struct editor_sessions;

void start_editor(const char* file) {
    if (cmd_run_wait({"pidof", "partedit"}, true) == 0) {
        const std::string text = std::string(tr("@EDITOR_RUNNING_MSG")) + "\n" +
                                 tr("@PRESS_ALT_TAB_MSG") + "\n" + tr("@PRESS_ANY_KEY_MSG");
        show_message_wait_key(text.c_str());
        return;
    }
    const char* message = file ? tr("@START_EDITOR_MSG") : tr("@PRESS_ALT_TAB_MSG");
    const int ms = file ? 1700 : 4000;
    if (file && lock_file_exists(file)) {
        show_message(tr("@FILE_LOCKED_MSG"), 4000);
        return;
    }
    // The script gets the path as one argument of its own: no shell parses it.
    // A script that is missing, not executable or does not start is said so.
    edit_session_struct session;
    const std::vector<std::string> cmd = editor_command(home_dir, file, &session);
    if (cmd.empty()) {
        // A program with a second name is said as such; any other refusal
        // names the file as leading nowhere the editor may go.
        const bool hard_linked = errno == EMLINK;
        char refused[OSI_PATH_MAX + 100];
        std::snprintf(refused, sizeof refused,
                      hard_linked ? get_translated_format(
                                        "@HARD_LINKED_NAMED",
                                        "Not opened: %s has a second name (a hard link)")
                                  : get_translated_format("@INVALID_DRIVE_NAMED",
                                                          "Invalid drive or directory\n%s"),
                      file);
        show_message(refused, 3000);
        return;
    }
    const std::string cannot = std::string(tr("The editor cannot be started:")) + " " + cmd[0];
    if (access(cmd[0].c_str(), X_OK) != 0 || !cmd_run_watched(cmd, &session.watch)) {
        edit_session_close(&session);
        show_message(cannot.c_str(), 3000);
        return;
    }
    show_message(message, ms);
    // A script that fails at once (no editor on this machine) says why on
    // its standard error: the operator reads it instead of the silence.
    std::string said;
    if (cmd_watch_check(&session.watch, 2000, &said))
        show_message((cannot + "\n" + said).c_str(), 5000);
    // The copy is written back as it changes and once more when the editor
    // ends, in the background pass (at once for an editor already ended).
    if (file) {
        editor_sessions.open.push_back(std::move(session));
        edit_sessions_poll(&editor_sessions, true);
    }
}

void main_menu() {
    int key = 0, redraw = 1, rebuild = 1, run_result = 0;
    for (;;) {
        dro_update(1);
        run_result = 0;
        // The body: the home prompt until the machine is homed, the status
        // display and, on request, the logo picture.
        if (redraw && !screen_blanked) {
            op_window(0, "");
            const bool right = (parm_int(std::round(machine_info->p[143])) & 8) != 0;
            const int offset = right ? 0 : 100;
            scr_set_viewport(right ? region_body_right : region_body);
            SetFillColor(scr_colors[SC_BACKGROUND]);
            scr_clear_viewport();
            if (!all_axes_homed) {
                second_dro_refresh(0);
                draw_home_prompt();
            } else {
                second_dro_refresh(1);
            }
            statwin_update(1);
            status_display(2, nullptr);
            dro_update(1);
            redraw = 0;
            rebuild = 1;
            double p296 = 0;
            int st = 0;
            parm_get(machine_info, 296, &p296, &st);
            if (st == 0 && p296 == 3 && all_axes_homed) {
                const std::string bmp = std::string(home_dir) + "bmps\\gen_ad.bmp";
                char native[OSI_PATH_MAX];
                osi_native_path(bmp.c_str(), native);
                draw_bitmap_file(native, 20 + offset, 10, 400 + offset, 225, 1, 0);
            }
        }
        // After a run that ended on an error in its program the body shows
        // the lines around the error, unless the PLC I/O display has it.
        if (job_listing_pending && program_error && !plc_io_display_on()) error_listing_display();
        job_listing_pending = 0;
        if (rebuild) {
            show_main_softkeys();
            rebuild = 0;
            current_screen_id = 16;
            if (plc_io_display_on()) plc_io_display(1);
        }
        // While idle the status display offers the restart prompt; before
        // the machine is homed cycle start homes it, and the prompt says
        // only that it begins (the body says what).
        idle_job_prompt = all_axes_homed ? 1 : 3;
        msg_log_init(home_dir);
        show_startup_faults(startup_faults);
        wait_for_key(&key);
        idle_hot_keys(&key, 28, &redraw);
        // A key the hot keys consumed (0) still reaches the start
        // request check: Alt+S and CYCLE START only set the request.
        do {
            const int k = key;
            key = 0;
            switch (k) {
            case 0:
                break;
            case KEY_F1:
                setup_menu();
                if (!cycle_start_requested) redraw = 1;
                break;
            case KEY_F2:
                if (!all_axes_homed) break;
                second_dro_update(0, 20);
                aux_key_lock = 1;
                load_job_menu("", "", 1);
                aux_key_lock = 0;
                redraw = 1;
                break;
            case KEY_F3:
                mdi_loop();
                redraw = 1;
                break;
            case KEY_F4:
                if (all_axes_homed) {
                    second_dro_update(0, 20);
                    run_menu(&run_result);
                    if (!cycle_start_requested) redraw = 1;
                    second_dro_refresh(1);
                }
                reenter_run_menu = 0;
                break;
            case KEY_F5:
                if (!all_axes_homed) break;
                aux_key_lock = 1;
                second_dro_update(0, 20);
                plc_io_display(0);
                if (cam_menu()) control_exit_asked(62, true);
                scr_set_viewport(region_work);
                scr_clear_viewport();
                redraw = 1;
                aux_key_lock = 0;
                break;
            case KEY_F6:
                if (all_axes_homed) start_editor(job_data.current_job_path);
                break;
            case KEY_F7:
                second_dro_update(0, 20);
                msg_count_report(home_dir);
                aux_key_lock = 1;
                utility_menu();
                aux_key_lock = 0;
                redraw = 1;
                break;
            case KEY_F8:
                if (!all_axes_homed) break;
                second_dro_update(0, 20);
                aux_key_lock = 1;
                graph_screen(0, 0, 0);
                aux_key_lock = 0;
                if (!cycle_start_requested) redraw = 1;
                break;
            case KEY_F9:
                if (!all_axes_homed) break;
                second_dro_update(0, 20);
                digitize_menu();
                redraw = 1;
                break;
            case KEY_F10:
            case KEY_CTRL_ALT_X:
                exit_menu(0);
                redraw = 1;
                rebuild = 1;
                break;
            case KEY_UP:
            case KEY_LEFT:
            case KEY_RIGHT:
            case KEY_DOWN:
                plc_display_key(k);
                break;
            case KEY_REDRAW:
                scr_set_viewport(region_work);
                scr_clear_viewport();
                redraw = 1;
                break;
            default:
                if (!handle_override_keys(k, &redraw)) show_message(tr("@ERR_INVALID_KEY"), 300);
                break;
            }
            if (cycle_start_requested) {
                cycle_start_requested = 0;
                if (all_axes_homed) {
                    if (runtime_backplot) backplot_screen(0, 0, 0);
                    run_job(1, run_result, 0);
                    if (runtime_backplot) backplot_exit(0);
                    if (reenter_run_menu)
                        key = KEY_F4;
                    else if (job_listing_pending)
                        redraw = 1;
                    else
                        rebuild = 1;
                } else {
                    if (homing_program_used) {
                        run_job(5, 0, 0);
                    } else {
                        set_machine_home(-1, 1);
                        update_all_homed_flag();
                        save_job_file(home_dir);
                    }
                    int status = 0;
                    send_machine_setup(&status);
                    redraw = 1;
                }
            }
        } while (key != 0);
    }
}
