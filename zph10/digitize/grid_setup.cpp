/*
 * Lets the operator edit a working copy of the grid settings and starts the digitizing run from
 * it. The outer loop loads the settings, draws the screen and hands over to the field editor,
 * whose result decides whether the copy is stored and saved and whether a run follows; after a run
 * the loop starts again. A field number from 0 to 11 ties labels, formatting, checking and
 * toggling together, so these must agree on the order. Typed text reaches the copy through
 * grid_field_accept, and the shared settings stay untouched until the copy is stored.
 */
#include "zph10/digitize/dig_files.h"
#include "zph10/digitize/grid_setup.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/str_util.h"
#include "zph10/digitize/digitize_menu.h"
#include "zph10/digitize/grid_run.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/machine_access.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/probing/probe_moves.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Editor actions.
constexpr int ACT_SAVE = 0, ACT_ESC = 1, ACT_RUN = 2, ACT_ACCEPTED = 3, ACT_ENTRY = 4,
              ACT_ACCEPT_SAVE = 7, ACT_REJECTED = 8, ACT_ACCEPT_RUN = 17;

// Gives the address of a field held as a double. Fields 6 to 10 give nullptr because they are
// 16-bit switches, the file name and the float feedrate, so callers must deal with those
// separately.
double* number_of(digitize_t& d, int field) {
    switch (field) {
    case 0: return &d.x_length;
    case 1: return &d.x_step;
    case 2: return &d.y_length;
    case 3: return &d.y_step;
    case 4: return &d.z_depth;
    case 5: return &d.z_step_up;
    case 11: return &d.probe_diam;
    default: return nullptr;
    }
}

// Screen state.
struct setup_screen {
    // Edits collect here, so leaving with Esc drops them without having touched `digitize`.
    digitize_t work;
    bool changed = false;
    int field = 0;
    // Both columns are worked out again by grid_setup_draw, because they depend on the width of
    // the translated texts. Values are drawn to end at value_right.
    int label_x = 320, value_right = 550;
    int line_h = 17;
};

// Draws one value right-aligned in its row, with text and background colours swapped when the
// cursor is on it.
void draw_value(const setup_screen& s, int field, bool current) {
    const std::string text = grid_field_text(s.work, field, units_index());
    const int y = 20 + 17 * field;
    const int w = mlgt_text_width("WWWWWWWWWW");
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    // The cleared box is ten wide letters across whatever the text, so a shorter value leaves
    // nothing of a longer one behind.
    scr_rect(s.value_right - w - 2, y, s.value_right + 2, y + mlgt_text_height(), 1);
    if (current)
        mlgt_set_colors(scr_colors[SC_BACKGROUND], scr_colors[SC_TEXT]);
    else
        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_draw_text(text.c_str(), s.value_right - mlgt_text_width(text.c_str()), y, 0);
    // The normal colours are put back so that later text is not drawn in the cursor's colours.
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

// The strip lies just below the last row, at 20 + 17 * 12 + 6 = 230. It is cleared first in either
// case, so moving off a toggle field removes the prompt.
void toggle_prompt(const setup_screen& s) {
    const int y = 20 + 17 * GRID_FIELDS + 6;
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(0, y, 639, y + 19, 1);
    if (grid_field_is_toggle(s.field)) draw_centered_text(tr("@TOGGLE_PROMPT_MESSAGE"), y);
}

// Draws the whole screen and sets label_x and value_right on the way. It has to run before
// draw_value or edit_field, which place their text by value_right.
void grid_setup_draw(setup_screen& s) {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    const char* titles[] = {tr("@DIGITIZE_TITLE_LINE1"), tr("@DIGITIZE_TITLE_LINE2"),
                            tr("@DIGITIZE_TITLE_LINE3"), tr("@CYCLE_START_BEGIN4")};
    draw_texts(titles, 4, 30, 20);
    int widest = 0;
    for (const char* t : titles)
        widest = std::max(widest, mlgt_text_width(t));
    const int language = machine_param_int(9);
    const char* picture = language == 1   ? "bmps/m_grdspa.bmp"
                          : language == 2 ? "bmps/m_grdfrc.bmp"
                                          : "bmps/m_grdeng.bmp";
    // The picture ends above the function keys, which cover the body's foot.
    const int bottom = 205;
    scr_rect(30, 90, 190, bottom, 0);
    draw_bitmap_file(picture, 30, 90, 190, bottom, 0, 1);
    // The screen's caption stands centred at the top, off the picture.
    draw_centered_text(tr("@DIGITIZE_MESSAGE"), 2);
    // The labels begin at 320 unless a title reaches further: a widest title of 310 moves them to
    // 30 + 310 + 5 = 345.
    s.label_x = std::max(320, 30 + widest + 5);
    char labels[GRID_FIELDS][80];
    const struct {
        const char* key;
        int axis;
    } fmt[GRID_FIELDS] = {{"@X_TRAVEL_LABEL_FMT", 0}, {"@STEP_LABEL_FMT", 0},
                          {"@Y_TRAVEL_LABEL_FMT", 1}, {"@STEP_LABEL_FMT", 1},
                          {"@Z_DEPTH_LABEL_FMT", 2},  {"@Z_STEP_LABEL_FMT", 2},
                          {"@FIRST_AXIS_LABEL", -1},  {"@FILE_NAME_LABEL", -1},
                          {"@REPLAY_FEEDRATE_LABEL", -1}, {"@DIGITIZE_MULTIPLE_PATCH", -1},
                          {"@REPLAY_PATTERN_LABEL", -1},  {"@PROBE_RADIUS_LABEL", -1}};
    int widest_label = 0;
    for (int i = 0; i < GRID_FIELDS; ++i) {
        // An axis of -1 marks a label without an axis letter. Such a text is copied through "%s",
        // so a percent sign in it is not taken as a format.
        if (fmt[i].axis >= 0)
            std::snprintf(labels[i], sizeof labels[i], tr(fmt[i].key), axis_letter(fmt[i].axis));
        else
            std::snprintf(labels[i], sizeof labels[i], "%s", tr(fmt[i].key));
        mlgt_draw_text(labels[i], s.label_x, 20 + 17 * i, 0);
        widest_label = std::max(widest_label, mlgt_text_width(labels[i]));
    }
    // The values get ten wide letters of room after the widest label. The start is held to 550 and
    // the right edge to 635, which keeps the column on the screen.
    s.value_right = std::min(s.label_x + widest_label + 5, 550) + mlgt_text_width("WWWWWWWWWW");
    s.value_right = std::min(s.value_right, 635);
    for (int i = 0; i < GRID_FIELDS; ++i)
        draw_value(s, i, i == s.field);
    toggle_prompt(s);
}

const char* MASK_NUMBER = "##########";

// Waits for a key and turns the ways to ask for a cycle start, the request flag and Alt-S, into
// KEY_CONSOLE_START. The flag is cleared when it is taken, so one request starts one run.
int next_key() {
    int key = 0;
    wait_for_key(&key);
    if (cycle_start_requested) {
        cycle_start_requested = 0;
        return KEY_CONSOLE_START;
    }
    if (key == KEY_ALT_S) return KEY_CONSOLE_START;
    int redraw = 0;
    if (auto hot = installed_operation_ports().idle_hot_keys) {
        hot(&key, 29, &redraw);
        // The hot key handler may itself raise the request, so the flag is looked at a second
        // time. The handler also gets the key by address and may change it; a key of 0 is passed
        // over by grid_setup_edit.
        if (cycle_start_requested) {
            cycle_start_requested = 0;
            return KEY_CONSOLE_START;
        }
    }
    return key;
}

// Edits the current field with the masked input; returns the action.
int edit_field(setup_screen& s) {
    std::string old = grid_field_text(s.work, s.field, units_index());
    char text[17] = "";
    const int y = 20 + 17 * s.field;
    const int w = mlgt_text_width("WWWWWWWWWW");
    // The file name gets eight places, the most that digitize_t's file_name holds beside its
    // terminator.
    const char* mask = s.field == 7 ? "!!!!!!!!" : MASK_NUMBER;
    for (;;) {
        const int end = get_string(text, mask, s.value_right - w, y, nullptr, nullptr);
        // The copy still holds the former value, so redrawing it wipes out what was typed. The -1
        // matches no action, and grid_setup_edit simply goes on with the same field.
        if (end == KEY_ESC) {
            draw_value(s, s.field, true);
            return -1;
        }
        // The value is checked before the ending key is looked at. F10 or a cycle start on a
        // refused value therefore neither saves nor runs; the same field is asked for again,
        // starting empty.
        const char* refusal = grid_field_accept(s.work, s.field, text, units_index());
        if (refusal) {
            show_refusal_until_key(tr(refusal));
            text[0] = 0;
            continue;
        }
        s.changed = true;
        draw_value(s, s.field, false);
        // These endings leave the cursor where it is; the value is already in the working copy and
        // goes along with the save or the run.
        if (end == KEY_F10) return ACT_SAVE;
        if (end == KEY_CONSOLE_START || end == KEY_ALT_S) return ACT_RUN;
        // The cursor wraps at both ends: up from field 0 gives (0 + 12 - 1) % 12 = 11, and on from
        // field 11 gives 0.
        if (end == KEY_UP)
            s.field = (s.field + GRID_FIELDS - 1) % GRID_FIELDS;
        else
            s.field = (s.field + 1) % GRID_FIELDS;
        draw_value(s, s.field, true);
        toggle_prompt(s);
        (void)old;
        return ACT_ACCEPTED;
    }
}

// The field cursor and editor: returns 0 save, 1 Esc, 2 save and run.
int grid_setup_edit(setup_screen& s) {
    for (;;) {
        const int key = next_key();
        if (key == 0) continue;
        // Remembered so that the end of the loop redraws just the two rows involved, and nothing
        // when the cursor did not move.
        const int previous = s.field;
        const bool toggle = grid_field_is_toggle(s.field);
        if (key == KEY_UP) {
            s.field = (s.field + GRID_FIELDS - 1) % GRID_FIELDS;
        } else if (key == KEY_DOWN) {
            s.field = (s.field + 1) % GRID_FIELDS;
        } else if (key == KEY_HOME || key == KEY_PGUP) {
            s.field = 0;
        } else if (key == KEY_END || key == KEY_PGDN) {
            s.field = GRID_FIELDS - 1;
        } else if (key == KEY_ENTER && toggle) {
            s.field = (s.field + 1) % GRID_FIELDS;
        } else if (key == KEY_SPACE && toggle) {
            grid_field_toggle(s.work, s.field);
            s.changed = true;
            draw_value(s, s.field, true);
            continue;
        } else if (!toggle && (key == KEY_ENTER || (key >= '0' && key <= '9') || key == '-' ||
                               key == '.' || (s.field == 7 && key < 256 && std::isalnum(key)))) {
            // The key that opened the editor is put back, so that get_string reads it as the first
            // character of the value. Enter is not part of a value and is dropped.
            if (key != KEY_ENTER) key_queue_unget(key);
            const int action = edit_field(s);
            // After other results edit_field has already redrawn the rows and moved the cursor, so
            // the redraw at the end of the loop is skipped.
            if (action == ACT_SAVE || action == ACT_RUN) return action;
            continue;
        } else if (key == KEY_CONSOLE_START) {
            return ACT_RUN;
        } else if (key == KEY_F10) {
            return ACT_SAVE;
        } else if (key == KEY_ESC) {
            return ACT_ESC;
        } else if (key == KEY_REDRAW) {
            grid_setup_draw(s);
            continue;
        } else {
            int redraw = 0;
            auto over = installed_operation_ports().override_keys;
            // The override handler gets the key before it is called invalid, so feed and similar
            // overrides keep working on this screen.
            if (!(over && over(key, &redraw))) show_message(tr("@ERR_INVALID_KEY"), 300);
            continue;
        }
        if (previous != s.field) {
            draw_value(s, previous, false);
            draw_value(s, s.field, true);
            toggle_prompt(s);
        }
    }
}

} // namespace

bool grid_field_is_toggle(int field) {
    return field == 6 || field == 9 || field == 10;
}

// Formats a field for display, with decimals by units: a length of 1 shows as "1.0000" in inches
// and "1.000" in millimetres, padded to ten places. An unknown field number gives an empty text.
std::string grid_field_text(const digitize_t& d, int field, int units) {
    const int decimals = digitize_limits(units).decimals;
    char text[64] = "";
    // number_of needs a structure it may change, so it is given a copy of the constant one.
    digitize_t copy = d;
    if (const double* v = number_of(copy, field)) {
        std::snprintf(text, sizeof text, "%10.*f", decimals, *v);
    } else if (field == 8) {
        std::snprintf(text, sizeof text, "%10.*f", decimals, double(d.replay_feedrate));
    } else if (field == 6) {
        std::snprintf(text, sizeof text, "%c", axis_letter(d.first_axis == 1 ? 1 : 0));
    } else if (field == 7) {
        std::snprintf(text, sizeof text, "%8s", d.file_name);
    } else if (field == 9) {
        std::snprintf(text, sizeof text, "%s",
                      tr(d.multiple_patch ? "@YES_MSG" : "@NO_SYMBOL_RIGHT_JUS"));
    } else if (field == 10) {
        std::snprintf(text, sizeof text, "%s",
                      tr(d.replay_pattern == 1 ? "@ZIG_ZAG_LABEL" : "@ONE_WAY_LABEL"));
    }
    return text;
}

// Checks a typed text and writes it into the field only once it has passed, so a refusal leaves
// the settings as they were. Toggle fields are refused here, as they change through
// grid_field_toggle.
const char* grid_field_accept(digitize_t& d, int field, const char* text, int units) {
    const digitize_limits_t& lim = digitize_limits(units);
    if (field == 7) return dig_accept_file_name(text, d.file_name, sizeof d.file_name);
    double v = 0;
    if (!cell_text_number(text, &v)) return "@ERR_INVALID_VALUE";
    bool ok = false;
    switch (field) {
    case 0:
    // Travel is signed and may be zero, which makes that axis a single row of points. A step must
    // reach the minimum instead: 0.002 is refused in millimetres, where the least is 0.003.
    case 2: ok = v >= lim.travel_min && v <= lim.travel_max; break;
    case 1:
    case 3: ok = v >= lim.step_min && v <= lim.travel_max; break;
    case 4:
    case 11: ok = v > 0 && v <= lim.travel_max; break;
    case 5: ok = v >= lim.z_step_min && v <= lim.travel_max; break;
    case 8: ok = v >= lim.feed_min && v <= lim.feed_max && v != 0; break;
    default: return "@ERR_INVALID_VALUE";
    }
    if (!ok) return "@ERR_INVALID_VALUE";
    // The feedrate is a float, for which number_of returns nullptr; the other fields that get this
    // far have an address there.
    if (field == 8)
        d.replay_feedrate = float(v);
    else
        *number_of(d, field) = v;
    return nullptr;
}

// Unexpected stored values settle on a valid one: a first_axis of 5 becomes 0 and a replay_pattern
// of 5 becomes 1. Fields other than the toggles are left alone.
void grid_field_toggle(digitize_t& d, int field) {
    if (field == 6) d.first_axis = d.first_axis == 0 ? 1 : 0;
    if (field == 9) d.multiple_patch = d.multiple_patch ? 0 : 1;
    if (field == 10) d.replay_pattern = d.replay_pattern == 1 ? 0 : 1;
}

// Keeps the screen going until the operator leaves it by saving or Esc; a run comes back to the
// screen.
void grid_digitize_setup() {
    setup_screen s;
    for (;;) {
        // Reading the settings again also fetches what the last run changed. That is why they are
        // stored right after the run: otherwise the reload would bring back the older file name.
        load_digitize_settings();
        s.work = digitize;
        s.changed = false;
        softkey_show_accept(1);
        grid_setup_draw(s);
        const int action = grid_setup_edit(s);
        // Saving or running stores the copy even if nothing was edited. The run works from
        // `digitize`, so the copy has to be there before it starts.
        if ((s.changed && action != ACT_ESC) || action == ACT_SAVE || action == ACT_RUN) {
            digitize = s.work;
            store_digitize_settings();
            save_job_file(cncreg_home_directory());
        }
        if (action != ACT_RUN) break;
        // While the run goes only Esc acts (it cancels): F10 saves nothing.
        const char* captions[] = {tr("@CANCEL")};
        const char* names[] = {"ESC"};
        softkey_clear_all();
        softkey_set_by_name(captions, names, 1);
        grid_setup_draw(s);
        // The flag is raised just for the length of the run and must be dropped again before the
        // screen takes keys.
        grid_digitize_active = 1;
        grid_digitize_run();
        grid_digitize_active = 0;
        // The run ended: store what it changed (the file name) and start over.
        store_digitize_settings();
    }
    oper_statwin_update(2);
}
