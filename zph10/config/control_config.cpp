/*
 * Runs the control configuration screen, a table of ten rows edited on a private copy of
 * control_info and the LAN path. ESC drops the copy; F10 hands it to control_config_accept, which
 * stores it in the globals, saves it and brings the drive, the card and the displays up to date.
 * Rows with an empty mask change by key press through control_config_press; the others are typed
 * and checked by control_config_take_text. The row number ties the label table and the switch
 * statements together, so a new or moved row must be changed in all of them.
 */
#include "zph10/config/control_config.h"

#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zph10/base/key_codes.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/spindle_output.h"
#include "zph10/config/config_common.h"
#include "zph10/config/config_ports.h"
#include "zph10/config/idle_keys.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/units_counts.h"
#include "zph10/jobrun/run_job.h"
#include "zph10/operation/leadscrew_question.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/units_change.h"

namespace {

using namespace cfg;

constexpr int LABEL_X = 10;
constexpr int VALUE_X = 250;
constexpr int HINT_X = 420;
constexpr int FIRST_ROW_Y = 24;
constexpr int ROW_H = 18;
// Characters without the terminating zero, counted after a drive has been put in front.
constexpr int LAN_PATH_MAX = 43;

struct row_text_t {
    const char* label;
    const char* hint;
};
// Indexed by row number, in the order the switch statements use. A null hint leaves the hint
// column empty.
const row_text_t ROWS[CONTROL_CONFIG_ROWS] = {
    {"@DRO_UNITS_LABEL", "@UNITS_VALUES"},
    {"@MACHINE_UNITS_LABEL", "@UNITS_VALUES"},
    {"@MAX_HIGH_SPINDLE_LABEL", "@SPINDLE_RANGE_VALUES"},
    {"@MIN_HIGH_SPINDLE_LABEL", "@MIN_SPINDLE_RANGE_VALUES"},
    {"@HOME_AT_PWRUP_LABEL", "@HOME_TYPES_LABEL"},
    {"@PLC_TYPE_LABEL", "@PLC_TYPE_VALUES"},
    {"@JOG_TYPE_LABEL", nullptr},
    {"@JOG_OPT_LABEL", "@NO_YES_VALUES"},
    {"@SCREEN_BLANK_LABEL", "@SCREEN_BLANK_VALUES"},
    {"@RS232_DIR_LABEL", nullptr},
};

int row_y(int row) {
    return FIRST_ROW_Y + row * ROW_H;
}

// Draws in the current viewport and font, so the caller must set both first. The whole row is
// erased before drawing, or a shorter value would leave the end of the old one behind. The normal
// colors are set again at the end because draw_prompt writes with whatever colors it finds.
void draw_row(const control_config_copy_t& c, int row, bool highlighted) {
    const int y = row_y(row);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(0, y, 639, y + ROW_H - 1, 1);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_draw_text(tr(ROWS[row].label), LABEL_X, y, 1);
    if (ROWS[row].hint) mlgt_draw_text(tr(ROWS[row].hint), HINT_X, y, 1);
    const std::string value = control_config_value_text(c, row);
    const TColor text = scr_colors[highlighted ? SC_BACKGROUND : SC_TEXT];
    const TColor back = scr_colors[highlighted ? SC_TEXT : SC_BACKGROUND];
    SetFillColor(back);
    // The box is at least 40 wide, so the cursor stays visible on an empty value: a text 25 wide
    // still gets a box from 248 to 292.
    scr_rect(VALUE_X - 2, y, VALUE_X + std::max(mlgt_text_width(value.c_str()), 40) + 2,
             y + ROW_H - 2, 1);
    mlgt_set_colors(text, back);
    mlgt_draw_text(value.c_str(), VALUE_X, y, 1);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

// The toggle prompt on the bottom line while the cursor is on a key-press row.
void draw_prompt(int row) {
    const int y = region_body.bottom - region_body.top - ROW_H;
    SetFillColor(scr_colors[SC_BACKGROUND]);
    // Erased for every row, so that the prompt disappears when the cursor moves to a typed row.
    scr_rect(0, y, 639, y + ROW_H - 1, 1);
    if (!*control_config_mask(row)) {
        const char* text = tr("@TOGGLE_PROMPT_MESSAGE");
        mlgt_draw_text(text, (640 - mlgt_text_width(text)) / 2, y, 1);
    }
}

void draw_screen(const control_config_copy_t& c, int row) {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    draw_centered_text(tr("@CONTROL_CONFIGURATION_MESSAGE"), 2);
    for (int r = 0; r < CONTROL_CONFIG_ROWS; ++r)
        draw_row(c, r, r == row);
    draw_prompt(row);
}

// Compares the machine units alone; a change of the display units does not convert the setup.
bool changes_units(const control_info_t& a, const control_info_t& b) {
    return a.default_units_of_measure != b.default_units_of_measure;
}

} // namespace

// The input mask for get_string. An empty mask also marks a row as changed by key press, which the
// menu and the prompt line both rely on.
const char* control_config_mask(int row) {
    switch (row) {
    case 2:
    case 3:
        return "########";
    case 8:
        return "#####";
    case 9:
        return "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
    default:
        return "";
    }
}

// The text shown in the row, which is also what ENTER puts into the input field for editing.
std::string control_config_value_text(const control_config_copy_t& c, int row) {
    char text[80] = "";
    const control_info_t& i = c.info;
    switch (row) {
    case 0:
    case 1: {
        const int units = row == 0 ? i.display_units_of_measure : i.default_units_of_measure;
        // 21 stands for millimeters; any other value shows as inches.
        return tr(units == 21 ? "@MM_NAME" : "@INCHES_LJ");
    }
    case 2:
        std::snprintf(text, sizeof text, "%-8.1f", i.spindle_max_high);
        break;
    case 3:
        std::snprintf(text, sizeof text, "%-8.1f", i.spindle_min_high);
        break;
    case 4:
        if (i.home_at_powerup == 1) return tr("@HOME_TYPE_LABEL2");
        if (i.home_at_powerup == 2) return tr("@HOME_TYPE_LABEL3");
        // Reached for 0 and for any value other than 1 and 2.
        std::snprintf(text, sizeof text, "%-11.11s", tr("@JOG_BUTTON"));
        break;
    case 5: {
        static const char* const PLC[4] = {"@PLC_ABSENT_SYMBOL", "@PLC_NORMAL_SYMBOL",
                                           "@PLC_LITE_SYMBOL", "@PLC_DUAL_SYMBOL"};
        // A type outside 0 to 3 shows as the first entry, which keeps the index inside the table.
        return tr(PLC[i.plc_type >= 0 && i.plc_type <= 3 ? i.plc_type : 0]);
    }
    case 6:
        std::snprintf(text, sizeof text, "%-12.12s",
                      console_info[i.console_index < CONSOLE_ROWS ? i.console_index : 0].name);
        break;
    case 7:
        // The stored option is the reverse of the answer shown: 1 reads as no, anything else as
        // yes.
        return tr(i.console_option == 1 ? "@NO_MSG" : "@YES_MSG");
    case 8:
        // Kept in milliseconds, shown in whole minutes: 300000 shows as 5.
        std::snprintf(text, sizeof text, "%-5d", int(i.screen_blank_ms / 60000));
        break;
    case 9:
        return c.path;
    default:
        break;
    }
    return text;
}

// Drops every blank, also those inside the path, and makes sure a drive stands in front: "jobs"
// and "\jobs" both become "E:\jobs", an empty text becomes "E:\", and "C:\jobs" stays as it is.
// The cut comes last, so the added drive counts toward the limit.
std::string control_config_lan_path(const char* text) {
    std::string s;
    for (const char* p = text; *p; ++p)
        if (*p != ' ') s += *p;
    const bool has_drive = s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) &&
                           s[1] == ':';
    if (!has_drive) s = (!s.empty() && s[0] == '\\' ? "E:" : "E:\\") + s;
    if (s.size() > size_t(LAN_PATH_MAX)) s.resize(LAN_PATH_MAX);
    return s;
}

// Space goes to the next console and wraps at the end. A letter finds the next name that starts
// with it, searching from the row after the present one, so pressing it again walks through all
// consoles with that letter. With no other match the row stays. The menu passes printable keys
// only, which keeps isalpha within its range.
int control_config_console_step(int from, int key) {
    if (from < 0 || from >= CONSOLE_ROWS) from = 0;
    if (key == ' ') return (from + 1) % CONSOLE_ROWS;
    if (!std::isalpha(key)) return from;
    const int letter = std::toupper(key);
    for (int r = (from + 1) % CONSOLE_ROWS; r != from; r = (r + 1) % CONSOLE_ROWS)
        if (std::toupper(static_cast<unsigned char>(console_info[r].name[0])) == letter) return r;
    return from;
}

// Changes the copy only when the text is accepted. A refused number sets error_key to the message
// to show; a row that is not typed returns false with error_key null, so the menu calls this for
// rows with a mask only.
bool control_config_take_text(control_config_copy_t* c, int row, const char* text,
                              const char** error_key) {
    *error_key = nullptr;
    double v = 0;
    switch (row) {
    case 2:
        // Maximum and minimum are checked each on its own, so the operator can enter them in
        // either order; control_config_accept settles a minimum that is not below the maximum.
        if (!read_number(text, &v) || v < 1 || v > 500000) {
            *error_key = "@SPINDLE_SPEED_RANGE_MESSAGE";
            return false;
        }
        c->info.spindle_max_high = v;
        return true;
    case 3:
        if (!read_number(text, &v) || v < 0 || v > 500000) {
            *error_key = "@MIN_SPINDLE_SPEED_RANGE_MESSAGE";
            return false;
        }
        c->info.spindle_min_high = v;
        return true;
    case 8:
        // Whole minutes only. The limit of 200 gives 12000000 ms, well within 32 bits.
        if (!read_number(text, &v) || v != std::floor(v) || v < 0 || v > 200) {
            *error_key = "@SCREEN_BLANK_RANGE_MESSAGE";
            return false;
        }
        c->info.screen_blank_ms = int32_t(v) * 60000;
        return true;
    case 9: {
        const std::string path = control_config_lan_path(text);
        std::snprintf(c->path, sizeof c->path, "%s", path.c_str());
        return true;
    }
    default:
        return false;
    }
}

// Moves a key-press row on to its next value. Only the console row looks at which key it was.
void control_config_press(control_config_copy_t* c, int row, int key) {
    control_info_t& i = c->info;
    switch (row) {
    case 0:
        // Any value other than 20 becomes 20, so an odd stored value is back in range after one
        // press.
        i.display_units_of_measure = i.display_units_of_measure == 20 ? 21 : 20;
        break;
    case 1:
        i.default_units_of_measure = i.default_units_of_measure == 20 ? 21 : 20;
        break;
    case 4: {
        // Goes 0, 1, 2, 0. The remainder of a negative number is negative in C++, so a bad stored
        // value such as -5 would give -1 and is set to 0 instead.
        const int next = (i.home_at_powerup + 1) % 3;
        i.home_at_powerup = int16_t(next < 0 ? 0 : next);
        // No homing at power-up drops the leadscrew tables: ask first.
        if (i.home_at_powerup == 0) {
            bool compensated = false;
            for (int a = 0; a < SETUP_AXES; ++a)
                compensated = compensated || axis_info[a].screw_comp;
            // Any answer but yes passes over 0 and takes 1, so homing stays on and the row still
            // moves.
            if (compensated && !is_yes_key(confirm_leadscrew_disable())) i.home_at_powerup = 1;
        }
        break;
    }
    case 5:
        // 3 and any value out of range go back to 0.
        i.plc_type = int16_t(i.plc_type >= 0 && i.plc_type < 3 ? i.plc_type + 1 : 0);
        break;
    case 6:
        i.console_index = uint8_t(control_config_console_step(i.console_index, key));
        break;
    case 7:
        i.console_option = i.console_option ? 0 : 1;
        break;
    default:
        break;
    }
}

// Puts the edited copy into force. The globals are filled first, because the saving and sending
// steps below work from the new setup. Returns the result of save_config_file; when the units are
// converted instead, it stays true.
bool control_config_accept(const control_config_copy_t& c) {
    // Kept from before the overwrite, as the units change can be seen only against the old values.
    const control_info_t before = control_info;
    control_info = c.info;
    std::snprintf(lan_path, sizeof lan_path, "%s", c.path);
    const char* model = console_info[control_info.console_index < CONSOLE_ROWS
                                         ? control_info.console_index
                                         : 0]
                            .name;
    assert(std::strlen(model) < sizeof cfg_model);
    std::snprintf(cfg_model, sizeof cfg_model, "%s", model);
    // Corrected before saving and before the drive gets its parameters, so both see a proper
    // range: a minimum of 5000 with a maximum of 3000 becomes 2999.
    if (!(control_info.spindle_min_high < control_info.spindle_max_high))
        control_info.spindle_min_high = control_info.spindle_max_high - 1;
    bool saved = true;
    if (changes_units(before, control_info))
        convert_setup_units(home());
    else
        saved = save_config_file(home());
    spindle_serial_send_params();
    set_jog_panel_type();
    set_plc_type();
    // The hooks may be null when no shell has installed them, hence the test before each call.
    if (installed_config_ports().aux_keys_init) installed_config_ports().aux_keys_init();
    compute_tilt_table_limits();
    int status = 0;
    send_machine_setup(&status);
    // A failed send is only reported; the displays and prompts are still brought up to date, and
    // the return value does not show it.
    if (status != 0) show_message(tr("@ERR_SEND_SETUP"), 3000);
    dro_update(1);
    if (installed_config_ports().status_redraw) installed_config_ports().status_redraw();
    build_start_cancel_prompts();
    build_job_start_prompts();
    for (int a = 0; a < SETUP_AXES; ++a)
        if (axis_info[a].screw_comp) leadscrew_load_table(a);
    return saved;
}

// Loops on keys until ESC or F10. Without full access the screen is for reading: ESC leaves it and
// every other key is refused.
void control_config_menu() {
    control_config_copy_t c{control_info, {}};
    std::snprintf(c.path, sizeof c.path, "%s", lan_path);
    if (config_full_access)
        softkey_show_accept(0);
    else
        softkey_show_esc_exit();
    int row = 0;
    bool changed = false;
    draw_screen(c, row);
    for (;;) {
        int key = 0, redraw = 0;
        wait_for_key(&key);
        idle_hot_keys(&key, 28, &redraw);
        // Cycle start has no meaning here.
        cycle_start_requested = 0;
        // The screen is drawn again from the copy, so edits not yet accepted survive.
        if (redraw || key == KEY_REDRAW) {
            draw_screen(c, row);
            continue;
        }
        if (key == KEY_ESC) {
            if (changed) show_message(tr("@MSG_CHANGES_LOST"), 750);
            break;
        }
        if (!config_full_access) {
            if (key != 0) invalid_key();
            continue;
        }
        // 0 means that no key is left to act on.
        if (key == 0) continue;
        if (key == KEY_F10) {
            // Runs even when nothing was changed, so F10 also saves and sends the setup again.
            control_config_accept(c);
            break;
        }
        int next = row;
        const char* mask = control_config_mask(row);
        const bool printable = key >= 32 && key < 127;
        if (key == KEY_DOWN || key == KEY_F5) {
            next = (row + 1) % CONTROL_CONFIG_ROWS;
        } else if (key == KEY_UP || key == KEY_F6) {
            // Adding the row count first keeps the remainder from going negative: from row 0 this
            // gives 9.
            next = (row + CONTROL_CONFIG_ROWS - 1) % CONTROL_CONFIG_ROWS;
        } else if (key == KEY_HOME || key == KEY_PGUP) {
            next = 0;
        } else if (key == KEY_END || key == KEY_PGDN) {
            next = CONTROL_CONFIG_ROWS - 1;
        } else if (!*mask && key == KEY_ENTER) {
            next = (row + 1) % CONTROL_CONFIG_ROWS;
        } else if (!*mask && printable) {
            control_config_press(&c, row, key);
            changed = true;
        } else if (*mask && (key == KEY_ENTER || printable)) {
            char text[LAN_PATH_SIZE] = "";
            // A typed character starts a new entry: it goes back into the queue, so that
            // get_string reads it as the first one of an empty field. ENTER edits the present
            // value instead; its padding blanks do no harm, as read_number allows them.
            if (printable)
                key_queue_unget(key);
            else
                std::snprintf(text, sizeof text, "%s",
                              control_config_value_text(c, row).c_str());
            // A refused text is edited again in its row at once; the key that
            // takes the refusal away keeps its meaning there. F10 accepts the
            // screen with the row's old value, and that key goes on to what
            // runs next.
            int end = 0;
            bool taken = false;
            for (;;) {
                scr_set_viewport(region_body);
                end = get_string(text, mask, VALUE_X, row_y(row), nullptr, nullptr);
                // Any other ending key leaves the field without taking the text, and the row keeps
                // its value.
                if (end != KEY_ENTER && end != KEY_DOWN && end != KEY_UP && end != KEY_F10) break;
                const char* error = nullptr;
                taken = control_config_take_text(&c, row, text, &error);
                if (taken) break;
                // The value kept stands in the row under the refusal.
                scr_set_viewport(region_body);
                mlgt_set_font("Helvetica");
                draw_row(c, row, true);
                if (end == KEY_F10) {
                    show_entry_refusal(tr(error));
                    break;
                }
                // True asks for a fresh entry and empties the field; otherwise the refused text
                // stays there to be corrected.
                if (show_refusal_new_entry(tr(error))) text[0] = '\0';
            }
            if (taken) changed = true;
            if (end == KEY_F10) {
                control_config_accept(c);
                break;
            }
            // ENTER and down go on to the next row, up to the one before. When nothing was taken
            // the cursor stays.
            if (taken)
                next = end == KEY_UP ? (row + CONTROL_CONFIG_ROWS - 1) % CONTROL_CONFIG_ROWS
                                     : (row + 1) % CONTROL_CONFIG_ROWS;
        } else {
            // The console aux keys do nothing here, but they pass without the refusal message.
            if (key < KEY_CONSOLE_AUX1 || key > KEY_CONSOLE_AUX12) invalid_key();
        }
        // Set again because the edit and its messages draw on the screen too, and draw_row uses
        // whatever viewport and font are current.
        scr_set_viewport(region_body);
        mlgt_set_font("Helvetica");
        // The old row is drawn plain before the new one is highlighted. In this order the
        // highlight also comes back when the row has not changed.
        draw_row(c, row, false);
        row = next;
        draw_row(c, row, true);
        draw_prompt(row);
    }
    // Every way out of the loop ends here, so the caller gets the full screen as its viewport.
    scr_set_viewport(region_full);
}
