/*
 * Runs the setup menu and the configuration menu behind it, each as a loop that draws its keys,
 * waits for one and calls the chosen screen. The way from the first to the second goes through
 * check_config_access, which sets config_full_access; the configuration menu and the parameter
 * screen read that flag to decide what to allow. A cycle-start request ends both loops, so the
 * nested menus unwind together. The axis keys work beside this: parameters 130 and 131 supply
 * their letters, captions and whether they act.
 */
#include "zph10/config/setup_menu.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zph10/base/key_codes.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/config/config_common.h"
#include "zph10/config/control_config.h"
#include "zph10/config/idle_keys.h"
#include "zph10/config/later_screens.h"
#include "zph10/config/machine_config.h"
#include "zph10/config/parameter_screen.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/jobrun/run_job.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/homing.h"
#include "zph10/operation/power_feed.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/logo_box.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

using namespace cfg;

constexpr int FACTORY_CODE_DEFAULT = 806;

// A whole-number setting from the environment; fallback when unset or not a number.
bool setting_int(const char* name, int* value) {
    // On false the value is left untouched, so callers can load a default beforehand.
    const char* text = std::getenv(name);
    if (!text || !*text) return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Text after the digits, as in "12a", is refused. A number too big for long comes back as the
    // largest or smallest long and fails the range test.
    if (*end || v < 0 || v > 99999999) return false;
    *value = int(v);
    return true;
}

// The viewport, font and colours are set anew each time, because the screens called from the menus
// leave their own behind.
void clear_body() {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

void draw_setup_menu() {
    // The captions are passed on as bare pointers, so these strings must outlive the call that
    // sets the softkeys. Giving add a temporary would leave a dangling pointer.
    std::string f5, f6;
    axis_toggle_labels(&f5, &f6);
    const std::string f1 = tr("@PART_LABEL"), f2 = tr("@TOOL_LABEL"),
                      f3 = tr("@CONFIG_BUTTON"), f4 = tr("@FEED_BUTTON"),
                      f7 = tr("@AUTO_TOOL_CHANGE_BUTTON");
    const char* captions[7];
    const char* names[7];
    int n = 0;
    auto add = [&](const std::string& caption, const char* name) {
        captions[n] = caption.c_str();
        names[n++] = name;
    };
    add(f1, "F1");
    add(f2, "F2");
    add(f3, "F3");
    add(f4, "F4");
    // An empty caption means that the key has no function, so it is left out. At most seven
    // entries are added, the size of both arrays.
    if (!f5.empty()) add(f5, "F5");
    if (!f6.empty()) add(f6, "F6");
    if (machine_param(6) != 0) add(f7, "F7");
    softkey_clear_all();
    softkey_set_by_name(captions, names, n);

    clear_body();
    draw_centered_text(tr("@SETUP_BUTTON"), 15);
    draw_centered_text(make_version_string(product_name()), 45);
    const std::string id =
        format("SYSTEM ID %010ld", "SYSTEM ID %010ld", long(read_card_system_id()));
    draw_centered_text(id.c_str(), 80);
    show_ad_box(120, home());
}

void draw_config_menu() {
    const std::string f5 = tr("Test"), f6 = tr("\\ATC\\Init");
    const char* captions[6] = {tr("@CONTROL_BUTTON"), tr("@MACHINE_BUTTON"), tr("@PARAMS_BUTTON"),
                               tr("@PID_BUTTON"), f5.c_str(), f6.c_str()};
    const char* names[6] = {"F1", "F2", "F3", "F4", "F5", "F6"};
    softkey_clear_all();
    // The sixth key appears under the same P160 test that config_menu makes when F6 is pressed.
    softkey_set_by_name(captions, names, machine_param(160) != 0 ? 6 : 5);
    clear_body();
    draw_centered_text(tr("@CONFIG_TITLE"), 15);
}

// The system test: a warning, then the job systest.cnc of the home directory
// on cycle start.
void system_test() {
    const int key = show_message_wait_key(
        tr("WARNING: SYSTEM TESTING REQUIRES SPECIFIC SETUP PROCEDURES.\nFOR USE ONLY BY "
           "QUALIFIED TECHNICIANS.\nDO NOT START TESTING UNTIL\nTHE SPINDLE IS EMPTY AND THE "
           "WORK TABLE IS CLEARED.\nPress CYCLE START to continue or ESC cancel"));
    show_message("", -1);
    if (key != KEY_CONSOLE_START && key != KEY_ALT_S) return;
    // Both menu loops end on this flag, so the start that was just used up is cleared before the
    // run.
    cycle_start_requested = 0;
    char saved[sizeof job_data.current_job_path];
    // The job path is put aside and restored after the run, so the operator's job is the current
    // one again.
    std::memcpy(saved, job_data.current_job_path, sizeof saved);
    // The file name is joined to home() without a separator, so the directory must end with one.
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%ssystest.cnc",
                  home());
    run_job(1, 0, nullptr);
    std::memcpy(job_data.current_job_path, saved, sizeof saved);
}

} // namespace

// ---- access code ----------------------------------------------------------------

int config_factory_code() {
    int code = FACTORY_CODE_DEFAULT;
    // The default stays when the setting is missing or refused.
    setting_int("ZPH10_ACCESS_CODE", &code);
    return code;
}

config_access_rule_t config_access_rule(double p42) {
    // Every early return below keeps this starting rule, which expects the factory code.
    config_access_rule_t rule{false, config_factory_code(), "###"};
    // An infinite value or NaN could not be converted to a whole number further down.
    if (!std::isfinite(p42)) return rule;
    int free_value = 0;
    // The free value is looked at before the site code, so it wins if P42 would match both.
    if (setting_int("ZPH10_ACCESS_FREE_P42", &free_value) && p42 == double(free_value)) {
        rule.free = true;
        return rule;
    }
    const double a = std::fabs(p42);
    // The limit keeps the conversion to long within range.
    if (a >= 100000000.0) return rule;
    const long n = long(a);
    // The digits after the point are rounded, not cut, because 2468.2468 has no exact binary form
    // and its fraction may come out just below 2468.
    const long d = std::lround((a - double(n)) * 10000.0);
    // 2468.2468 gives n = 2468 and d = 2468, so 2468 is expected. 2468.1357 differs and 123.0123
    // is below 1000, so both keep the factory code.
    if (n >= 1000 && n == d) {
        rule.expected = int(n);
        rule.mask = "####";
    }
    return rule;
}

int config_access_answer(const config_access_rule_t& rule, const char* typed) {
    char* end = nullptr;
    const long value = std::strtol(typed, &end, 10);
    // An empty entry is no number: a wrong code, not the 0 of limited access.
    if (end == typed) return -1;
    // Trailing blanks are skipped, so "806 " counts as 806.
    while (*end == ' ')
        ++end;
    // Anything that is not a whole number is a wrong code.
    if (*end) return -1;
    // Zero is tested before the expected code, so it means limited access whatever code is set;
    // "00" does the same.
    if (value == 0) return 0;
    return value == rule.expected ? 1 : -1;
}

// Asks until a code is right, limited access is chosen or Esc is pressed. Esc leaves
// config_full_access as it was, and the caller must then not open the menu.
void check_config_access(int* ok) {
    const config_access_rule_t rule = config_access_rule(machine_param(42));
    if (rule.free) {
        config_full_access = 1;
        *ok = 1;
        return;
    }
    for (;;) {
        // The buffer is new in each round, so a refused code is not offered again.
        char text[8] = "";
        const char* lines[1] = {tr("@ENTER_PASSWORD_MESSAGE")};
        // The code is typed unseen.
        TMessageForm* form = message_form();
        form->input->set_password(true);
        const int key = MessageFormShow(form, lines, 1, rule.mask, text);
        // Other prompts use the same form, so hidden input must be switched off before any way out
        // of this round.
        form->input->set_password(false);
        show_message("", -1);
        if (key == KEY_ESC) {
            *ok = 0;
            return;
        }
        if (key != KEY_ENTER && key != KEY_F10) {
            invalid_key();
            continue;
        }
        const int answer = config_access_answer(rule, text);
        if (answer == 0) {
            // Limited access still reports ok = 1: the menu opens, but with the flag at 0.
            show_message(tr("@MSG_ACCESS_LIMITED"), 2000);
            config_full_access = 0;
            *ok = 1;
            return;
        }
        if (answer == 1) {
            config_full_access = 1;
            *ok = 1;
            return;
        }
        // Until a key, which goes on to the code asked again.
        show_refusal_until_key(tr("@ERR_INCORRECT_PASSWORD"));
    }
}

// ---- axis toggle keys -------------------------------------------------------------

axis_toggle_letters_t axis_toggle_letters(int axis) {
    // The setting is read by its decimal digits: units for the off letter, tens for the on letter,
    // hundreds for freeing the axes. For axis 2, 123 gives '@', 'B' and frees_all true; the sign
    // does not matter.
    const int n = std::abs(parm_int(machine_param(axis == 2 ? 130 : 131)));
    const int u = n % 10, t = (n / 10) % 10, h = (n / 100) % 10;
    static const char OFF[] = "NM@";
    static const char ON[] = "ABCUVWXYZ";
    axis_toggle_letters_t l;
    // A digit outside its table falls back to 'N' or 'A', so a plain 1 gives those two letters.
    l.off_letter = u >= 1 && u <= 3 ? OFF[u - 1] : 'N';
    l.on_letter = t >= 1 && t <= 9 ? ON[t - 1] : 'A';
    // An odd hundreds digit counts for axis 2 only.
    l.frees_all = axis == 2 && (h % 2) == 1;
    return l;
}

void axis_toggle_labels(std::string* f5, std::string* f6) {
    f5->clear();
    f6->clear();
    const bool p130 = machine_param(130) != 0, p131 = machine_param(131) != 0;
    char text[64];
    // The captions name what a press leads to, not the present state. With both keys in use they
    // show a letter and the off or on sign; with one they show an axis count, so a driven axis 2
    // gives "2 axis" and a free one "3 axis".
    if (p130 && p131) {
        std::snprintf(text, sizeof text, "%c %s", axis_toggle_letters(2).on_letter,
                      tr(axis_is_driven(2) ? "@OFF_SYMBOL" : "@ON_SYMBOL"));
        *f5 = text;
        std::snprintf(text, sizeof text, "%c %s", axis_toggle_letters(3).on_letter,
                      tr(axis_is_driven(3) ? "@OFF_SYMBOL" : "@ON_SYMBOL"));
        *f6 = text;
    } else if (p130) {
        *f5 = format("%d axis", "%d axis", axis_is_driven(2) ? 2 : 3);
    } else if (p131) {
        *f6 = format("%d axis", "%d axis", axis_is_driven(3) ? 3 : 4);
    }
}

// Turns a driven axis off or a free one on by its label; switching off also releases the motor
// axes in the mask. The files, readout and card setup are then brought into line, in both
// directions.
void axis_toggle(int axis) {
    const axis_toggle_letters_t l = axis_toggle_letters(axis);
    if (axis_is_driven(axis)) {
        // One bit stands for each axis, so axis 2 alone is 4. If frees_all is set and axes 0, 1
        // and 2 are driven, the mask becomes 7.
        int mask = 1 << axis;
        if (l.frees_all)
            for (int a = 0; a < 5; ++a)
                if (axis_is_driven(a)) mask |= 1 << a;
        axis_info[axis].label = l.off_letter;
        release_axes(mask);
    } else {
        axis_info[axis].label = l.on_letter;
    }
    save_config_file(home());
    update_all_homed_flag();
    save_job_file(home());
    map_handwheel_axes();
    dro_update(2);
    int status = 0;
    send_machine_setup(&status);
    // A failed send is only reported; the offsets and the readout are still updated.
    if (status != 0) show_message(tr("@ERR_SEND_SETUP"), 3000);
    jpm_update_work_offsets();
    dro_update(21);
}

// ---- the menus --------------------------------------------------------------------

void setup_menu() {
    // The caller's screen number is kept and put back on leaving.
    const int saved_screen = current_screen_id;
    bool redraw = true;
    while (!cycle_start_requested) {
        if (redraw) {
            // Set again on each redraw, so the number is right after a called screen has returned.
            current_screen_id = 17;
            draw_setup_menu();
            redraw = false;
        }
        int key = 0, hot_redraw = 0;
        wait_for_key(&key);
        idle_hot_keys(&key, 28, &hot_redraw);
        if (hot_redraw) redraw = true;
        if (key == KEY_ESC) break;
        switch (key) {
        case 0:
            break;
        case KEY_F1:
            config_part_setup_screen();
            redraw = true;
            break;
        case KEY_F2:
            config_tool_setup_screen();
            redraw = true;
            break;
        case KEY_F3: {
            int ok = 0;
            check_config_access(&ok);
            if (ok) {
                config_menu();
                // Full access lasts for one visit, so the next F3 goes through the access check
                // again.
                config_full_access = 0;
            }
            redraw = true;
            break;
        }
        case KEY_F4:
            power_feed_menu();
            redraw = true;
            break;
        case KEY_F5:
            // The key can be pressed without having a caption, so the parameter is tested again
            // here.
            if (machine_param(130) != 0) {
                // The reminder comes only when the axis is about to be switched on; the key that
                // ends it is not examined.
                if (!axis_is_driven(2))
                    show_message_wait_key(tr("Reconnect Z axis before continuing"));
                show_message("", -1);
                axis_toggle(2);
            } else {
                invalid_key();
            }
            redraw = true;
            break;
        case KEY_F6:
            if (machine_param(131) != 0)
                axis_toggle(3);
            else
                invalid_key();
            redraw = true;
            break;
        case KEY_F7:
            if (machine_param(6) != 0) {
                config_auto_tool_change_screen();
                redraw = true;
            } else {
                invalid_key();
            }
            break;
        case KEY_REDRAW:
            redraw = true;
            break;
        default:
            // Auxiliary console keys are passed over without the invalid-key response.
            if (key >= KEY_CONSOLE_AUX1 && key <= KEY_CONSOLE_AUX12) break;
            if (!handle_override_keys(key)) invalid_key();
            break;
        }
    }
    scr_set_viewport(region_full);
    current_screen_id = saved_screen;
}

void config_menu() {
    bool redraw = true;
    while (!cycle_start_requested) {
        if (redraw) {
            draw_config_menu();
            redraw = false;
        }
        int key = 0, hot_redraw = 0;
        wait_for_key(&key);
        idle_hot_keys(&key, 28, &hot_redraw);
        if (hot_redraw) redraw = true;
        if (key == KEY_ESC) break;
        switch (key) {
        case 0:
            break;
        case KEY_F1:
            control_config_menu();
            redraw = true;
            break;
        case KEY_F2:
            machine_config_menu();
            redraw = true;
            break;
        case KEY_F3:
            // The lock is raised around the parameter and PID screens only, and must be dropped as
            // soon as they return.
            aux_key_lock = 1;
            parameter_menu();
            aux_key_lock = 0;
            redraw = true;
            break;
        case KEY_F4:
            aux_key_lock = 1;
            config_pid_screen();
            aux_key_lock = 0;
            redraw = true;
            break;
        case KEY_F5:
            // The test needs full access. F1 to F4 open with limited access as well, and the
            // parameter screen then becomes read-only.
            if (config_full_access) {
                system_test();
                redraw = true;
            } else {
                invalid_key();
            }
            break;
        case KEY_F6:
            // P160 is read at each press, so a change made through F3 takes effect here without
            // leaving the menu.
            if (config_full_access && machine_param(160) != 0) {
                config_changer_init_screen();
                redraw = true;
            } else {
                invalid_key();
            }
            break;
        case KEY_REDRAW:
            redraw = true;
            break;
        default:
            if (key >= KEY_CONSOLE_AUX1 && key <= KEY_CONSOLE_AUX12) break;
            if (!handle_override_keys(key)) invalid_key();
            break;
        }
    }
}
