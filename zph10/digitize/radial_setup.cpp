/*
 * Runs the two operator screens for radial digitizing: the settings table and the sector screen.
 * Both edit a work copy through the field editor, pass typed text to the accept functions, and
 * write to the global settings, the job block and the job file only when the changes are to be
 * kept. The settings screen also takes the centre from the machine position and starts the run,
 * which needs a centre and, for a partial contour, a visited sector screen. The sector screen
 * draws the arc with a marker for the probe's direction, which radial_marker_refresh keeps moving
 * while that screen is shown.
 */
#include "zph10/digitize/dig_files.h"
#include "zph10/digitize/radial_setup.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/str_util.h"
#include "zph10/digitize/dig_field_editor.h"
#include "zph10/digitize/grid_settings.h"
#include "zph10/digitize/radial_run.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/jp_records.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A typed number: the whole text read, blanks around it allowed.
bool number_of(const char* text, double* v) {
    return cell_text_number(text, v);
}

// Gives the rows stored as double, so that display and entry share one mapping. The replay
// feedrate in row 5 is a float and is handled apart by both callers.
double* length_row(radial_digitize_settings_t& r, int row) {
    switch (row) {
    case 0: return &r.containment_radius;
    case 1: return &r.z_length;
    case 2: return &r.z_step;
    case 3: return &r.contour_step;
    case 10: return &r.clearance;
    default: return nullptr;
    }
}

// Rounded to 0.01 degree, half away from zero.
double hundredths(double degrees) {
    // 33.336 becomes 3334 hundredths and so 33.34. A value just under 360, such as 359.996,
    // becomes 360, which radial_sector_from_position has to allow for.
    return double(round_to_int(degrees * 100)) * 0.01;
}

} // namespace

bool radial_row_is_toggle(int row) {
    return row == RADIAL_ROW_PATTERN || row == RADIAL_ROW_FULL || row == RADIAL_ROW_PATCH ||
           row == RADIAL_ROW_MOVE;
}

int radial_last_row(const radial_digitize_settings_t& r) {
    // The two last rows say how to get from the end of one level to the start of the next. That
    // matters for a partial contour run in one direction; zig-zag starts the next level where the
    // last one ended, and a full contour closes on itself.
    if (r.pattern == RADIAL_ZIG_ZAG || r.full_partial == RADIAL_FULL) return RADIAL_ROW_PATCH;
    if (r.move_between != RADIAL_MOVE_CLEARANCE) return RADIAL_ROW_MOVE;
    return RADIAL_ROW_CLEARANCE;
}

std::string radial_field_text(const radial_digitize_settings_t& r, int multiple_patch, int row,
                              int units) {
    const int decimals = digitize_limits(units).decimals;
    char text[64] = "";
    // length_row hands out a writable pointer, so the const settings are copied before it is used
    // for reading.
    radial_digitize_settings_t copy = r;
    if (const double* v = length_row(copy, row)) {
        std::snprintf(text, sizeof text, "%10.*f", decimals, *v);
        return text;
    }
    const char* key = nullptr;
    switch (row) {
    case RADIAL_ROW_PATTERN:
        key = r.pattern == RADIAL_CCW ? "@CCW_LABEL"
              : r.pattern == RADIAL_CW ? "@CW_LABEL"
                                       : "@ZIG_ZAG_LABEL";
        break;
    case 5:
        std::snprintf(text, sizeof text, "%10.*f", decimals, double(r.replay_feedrate));
        return text;
    case RADIAL_ROW_NAME:
        std::snprintf(text, sizeof text, "%8s", r.file_name);
        return text;
    case RADIAL_ROW_FULL:
        key = r.full_partial == RADIAL_PARTIAL ? "@PARTIAL_LABEL" : "@FULL_ANGLE_LABEL";
        break;
    case RADIAL_ROW_PATCH:
        key = multiple_patch ? "@YES_MSG" : "@NO_SYMBOL_RIGHT_JUS";
        break;
    case RADIAL_ROW_MOVE:
        key = r.move_between == RADIAL_MOVE_CENTER   ? "@CENTER_LABEL"
              : r.move_between == RADIAL_MOVE_DIRECT ? "@DIRECT_LABEL"
                                                     : "@CLEARANCE_LABEL";
        break;
    default:
        return "";
    }
    std::snprintf(text, sizeof text, "%.15s", tr(key));
    return text;
}

// Returns nullptr when the value is stored, otherwise the key of a message that the caller still
// has to translate. For the numeric rows, r is untouched on refusal.
const char* radial_field_accept(radial_digitize_settings_t& r, int row, const char* text,
                                int units) {
    const digitize_limits_t& lim = digitize_limits(units);
    // The name is handled before the number conversion, which would refuse it.
    if (row == RADIAL_ROW_NAME) return dig_accept_file_name(text, r.file_name, sizeof r.file_name);
    double v = 0;
    if (!number_of(text, &v)) return "@ERR_INVALID_VALUE";
    switch (row) {
    case 0:
        if (v > lim.travel_max) return "@ERR_INVALID_VALUE";
        // Rows 0 and 3 hold the same rule from both sides: the radius is at least two contour
        // steps. With a radius of 1.0 a step of 0.5 passes and 0.6 is refused, and the radius
        // cannot then be cut to 0.9.
        if (parmlt(v, 2 * r.contour_step)) return "@STEPOVER_TOO_LARGE";
        break;
    case 1:
        // Zero is refused as an entry, although radial_contours_expected still counts a zero
        // length as one level.
        if (v < lim.travel_min || v > lim.travel_max || parmzero(v)) return "@ERR_INVALID_VALUE";
        break;
    case 2:
        // The step is not compared with the Z length. A step of 2 on a length of 1 simply gives
        // two levels, the start and the end.
        if (v < lim.step_min || v > lim.travel_max) return "@ERR_INVALID_VALUE";
        break;
    case 3:
        if (v < lim.step_min) return "@ERR_INVALID_VALUE";
        if (parmgt(v, r.containment_radius / 2)) return "@STEPOVER_TOO_LARGE";
        break;
    case 5:
        if (v < lim.feed_min || v > lim.feed_max) return "@ERR_INVALID_VALUE";
        // Stored and returned here because length_row has no pointer for this row; reaching the
        // common store below would write through nullptr.
        r.replay_feedrate = float(v);
        return nullptr;
    case 10:
        if (!(v > 0) || v > lim.travel_max) return "@ERR_INVALID_VALUE";
        break;
    default:
        return "@ERR_INVALID_VALUE";
    }
    *length_row(r, row) = v;
    return nullptr;
}

void radial_field_toggle(radial_digitize_settings_t& r, int* multiple_patch, int row) {
    switch (row) {
    case RADIAL_ROW_PATTERN: {
        // Zig-zag, CCW, CW, zig-zag: leaving CCW or CW turns the sector round,
        // so that it covers the same arc from its other end.
        const int was = r.pattern;
        r.pattern = was == RADIAL_ZIG_ZAG ? RADIAL_CCW : was == RADIAL_CCW ? RADIAL_CW
                                                                          : RADIAL_ZIG_ZAG;
        // Counter-clockwise 0 to 90 becomes clockwise 90 to 0, and going on to zig-zag turns it
        // back to 0 to 90. The sweep is 90 degrees each time.
        if (was == RADIAL_CCW || was == RADIAL_CW) {
            const double start = r.start_angle;
            r.start_angle = r.end_angle;
            r.end_angle = std::trunc(start);
        }
        break;
    }
    case RADIAL_ROW_FULL:
        r.full_partial = r.full_partial == RADIAL_PARTIAL ? RADIAL_FULL : RADIAL_PARTIAL;
        break;
    case RADIAL_ROW_PATCH:
        *multiple_patch = *multiple_patch ? 0 : 1;
        break;
    case RADIAL_ROW_MOVE:
        // Relies on the three move constants being 0, 1 and 2 without a gap; a fourth choice needs
        // the divisor changed too.
        r.move_between = int16_t((r.move_between + 1) % 3);
        break;
    default:
        break;
    }
}

bool radial_sector_accept(radial_digitize_settings_t& r, int row, const char* text) {
    double v = 0;
    if (!number_of(text, &v)) return false;
    const double other = row == 0 ? r.end_angle : r.start_angle;
    bool same = false;
    {
        // Half of the 0.01 degree the angles are rounded to. With an end of 90.00, a start of
        // 90.004 is refused because it would round to the same angle. The inner block limits the
        // wider tolerance to this one comparison.
        const tg_tolerance_scope angle_tolerance(0.005);
        same = parmeq(v, other);
    }
    if (same) return false;
    // The start may be 0 but not 360, the end 360 but not 0, so a whole turn can be written as 0
    // to 360. Both range checks come before the assignment, so a refused value leaves r as it was.
    if (row == 0) {
        if (v < 0 || v >= 360) return false;
        r.start_angle = v;
    } else {
        if (!(v > 0) || v > 360) return false;
        r.end_angle = v;
    }
    r.start_angle = hundredths(r.start_angle);
    r.end_angle = hundredths(r.end_angle);
    return true;
}

const char* radial_sector_from_position(radial_digitize_settings_t& r, int row, double x,
                                        double y, const double centre[2], int units) {
    // The same distance in both units: 0.0001 inch times 25.4 is 0.00254 mm. Closer than this on
    // both axes, the position gives no usable direction from the centre.
    const double tolerance = units == 1 ? 0.00254 : 0.0001;
    if (std::fabs(x - centre[0]) <= tolerance && std::fabs(y - centre[1]) <= tolerance)
        return "@SECTOR_F1_F2_POS_ERROR";
    // atan2 gives -180 to 180 degrees, so a probe straight below the centre comes out as -90 and
    // is turned into 270.
    double angle = std::atan2(y - centre[1], x - centre[0]) * 180 / M_PI;
    if (angle < 0) angle += 360;
    const double other = row == 0 ? r.end_angle : r.start_angle;
    if (std::fabs(angle - other) <= 0.005) return "@START_END_SAME_ERROR";
    (row == 0 ? r.start_angle : r.end_angle) = angle;
    r.start_angle = hundredths(r.start_angle);
    r.end_angle = hundredths(r.end_angle);
    // The start counts from 0 up, the end up to 360.
    if (r.start_angle >= 360) r.start_angle -= 360;
    // Must follow the rounding, which can itself produce 360 or 0. A probe on the positive X side
    // gives 0 as a start but 360 as an end.
    if (r.end_angle <= 0) r.end_angle += 360;
    return nullptr;
}

// ---- the screens ----

namespace {

constexpr int ROW_Y0 = 20, ROW_H = 17;

// State of one pass through the settings screen. Edits stay in work and multiple_patch until
// save_settings copies them out. The two x positions are worked out by radial_digitize_draw and
// then used by the centre block and the value cells.
struct radial_screen {
    radial_digitize_settings_t work;
    int multiple_patch = 0;
    bool changed = false;
    dfe_editor editor;
    char texts[DFE_MAX_FIELDS][DFE_TEXT_SIZE] = {};
    int label_x = 320;
    int value_right = 550;
};

int units() {
    return units_index();
}

// Rebuilds the text of all rows from the work copy. This puts back the last good value after a
// refusal and shows accepted numbers in their standard format.
void fill_texts(radial_screen& s) {
    for (int i = 0; i < RADIAL_ROWS; ++i)
        std::snprintf(s.texts[i], DFE_TEXT_SIZE, "%s",
                      radial_field_text(s.work, s.multiple_patch, i, units()).c_str());
}

void body_text_style() {
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

// The rows the cursor cannot reach stand dimmed; the editor draws the rest.
void draw_values(radial_screen& s) {
    // Set before the loop because the toggles for pattern, full or partial and move between levels
    // can change how many rows the cursor may reach.
    s.editor.variant.fields = radial_last_row(s.work) + 1;
    for (int i = 0; i < RADIAL_ROWS; ++i) {
        if (i < s.editor.variant.fields) {
            dfe_draw_cell(s.editor, s.texts[i], i, i == s.editor.cursor);
            continue;
        }
        if (screen_blanked || !scr_graphics_started) continue;
        scr_set_viewport(region_body);
        const int w = mlgt_text_width("WWWWWWWWWW");
        SetFillColor(scr_colors[SC_BACKGROUND]);
        const int y = s.editor.row_y[i];
        // Clears the whole cell first, since the new text may be shorter than the one it replaces.
        scr_rect(s.value_right - w - 2, y, s.value_right + 2, y + mlgt_text_height(), 1);
        mlgt_set_colors(scr_colors[SC_DIMMED], scr_colors[SC_BACKGROUND]);
        mlgt_draw_text(s.texts[i], s.value_right - mlgt_text_width(s.texts[i]), y, 0);
        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    }
}

void label_text(int row, char* out, size_t size) {
    // The order must match the row numbers used by radial_field_text and radial_field_accept.
    static const char* const keys[RADIAL_ROWS] = {
        "@MAX_RADIUS_LABEL",      "@MAX_Z_LABEL_FMT",      "@Z_INCREMENT_LABEL_FMT",
        "@OUTER_RADIUS_STEP_LABEL", "@REPLAY_PATTERN_LABEL", "@REPLAY_FEEDRATE_LABEL",
        "@FILE_NAME_LABEL",       "@FULL_PARTIAL_LABEL",   "@DIGITIZE_MULTIPLE_PATCH",
        "@MOVE_BETWEEN_LEVELS",   "@OW_CLEARANCE_HEIGHT"};
    // These two labels contain a %c for the axis letter, so they are used as formats; the others
    // are copied as plain text.
    if (row == 1 || row == 2)
        std::snprintf(out, size, get_translated_format(keys[row], "%c"), axis_letter(2));
    else
        std::snprintf(out, size, "%s", tr(keys[row]));
    // A label of 29 characters or more has no room beside the values.
    assert(std::strlen(out) < 29 && "strlen(label[loop]) < sizeof(label[loop])");
}

} // namespace

std::string radial_centre_line(int axis, bool set, double value, int decimals) {
    char line[64];
    if (set)
        std::snprintf(line, sizeof line, "%c: %.*f", axis_letter(axis), decimals, value);
    else
        std::snprintf(line, sizeof line, "%c: %s", axis == 0 ? 'X' : 'Y', tr("@CENTER_NOT_SET_LN1"));
    return line;
}

namespace {

void draw_centre_block(const radial_screen& s) {
    char lines[3][64];
    std::snprintf(lines[0], sizeof lines[0], "%s", tr("@SET_CENTER_KEY"));
    double part[5] = {};
    // The centre is kept in machine coordinates but shown in part coordinates. Without a centre,
    // part stays zero and radial_centre_line prints the "not set" text instead.
    if (radial_centre_set) machine_to_part(radial_centre, part, 5, current_state_ipmodal);
    const int decimals = digitize_limits(units()).decimals;
    for (int a = 0; a < 2; ++a)
        std::snprintf(lines[1 + a], sizeof lines[1 + a], "%s",
                      radial_centre_line(a, radial_centre_set, part[a], decimals).c_str());
    const int wide = std::max(mlgt_text_width(lines[0]),
                              std::max(mlgt_text_width(lines[1]), mlgt_text_width(lines[2])));
    // Centres the block between the picture's right edge at 190 and the labels. With label_x at
    // 320 the middle is 255. label_x must therefore be settled before this is called.
    const int x = (s.label_x + 190) / 2 - wide / 2;
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(x - 4, 120, s.label_x - 2, 120 + 3 * ROW_H + 2, 1);
    for (int i = 0; i < 3; ++i)
        mlgt_draw_text(lines[i], x, 120 + ROW_H * i, 0);
}

// full: soft keys, picture, title; otherwise the instructions, table and centre.
void radial_digitize_draw(radial_screen& s, bool full) {
    if (screen_blanked || !scr_graphics_started) return;
    scr_set_viewport(region_body);
    body_text_style();
    if (full) {
        softkey_show_accept(1);
        softkey_set_cell(1, tr("@SET_CENTER_KEY"), scr_colors[SC_TEXT],
                         scr_colors[SC_BACKGROUND], scr_colors[SC_SOFTKEY_TEXT]);
        softkey_set_cell(2, tr("@PARTIAL_LABEL"), scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                         scr_colors[SC_SOFTKEY_TEXT]);
        // Selected again after the soft key calls, so that the clear below is sure to act on the
        // body.
        scr_set_viewport(region_body);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        const int language = machine_param_int(9);
        const char* picture = language == 1   ? "bmps/m_radspa.bmp"
                              : language == 2 ? "bmps/m_radfrc.bmp"
                                              : "bmps/m_radeng.bmp";
        // The picture ends above the function keys, which cover the body's foot.
        scr_rect(30, 90, 190, 205, 0);
        draw_bitmap_file(picture, 30, 90, 190, 205, 0, 1);
        // The screen's caption stands centred at the top, off the picture.
        draw_centered_text(tr("@RADIAL_DIGITIZE_MESSAGE"), 2);
    }
    const char* lines[] = {tr("@RADIAL_INSTR_LINE1"), tr("@RADIAL_INSTR_LINE2"),
                           tr("@RADIAL_INSTR_LINE3"), tr("@CYCLE_START_BEGIN4")};
    draw_texts(lines, 4, 30, ROW_Y0);
    int widest = 0;
    for (const char* l : lines)
        widest = std::max(widest, mlgt_text_width(l));
    // The table moves right when translated instructions are wide: a widest line of 300 puts the
    // labels at 335 instead of 320.
    s.label_x = std::max(30 + widest + 5, 320);
    int widest_label = 0;
    for (int i = 0; i < RADIAL_ROWS; ++i) {
        char label[64];
        label_text(i, label, sizeof label);
        mlgt_draw_text(label, s.label_x, ROW_Y0 + ROW_H * i, 0);
        widest_label = std::max(widest_label, mlgt_text_width(label));
    }
    // The value cells (as wide as ten "W") stand right of the widest label.
    s.value_right = std::min(s.label_x + widest_label + 5, 550) + mlgt_text_width("WWWWWWWWWW");
    // Keeps the right edge of the values within 635. With labels from 320, a widest label of 180
    // and cells 100 wide, the edge is 505 + 100 = 605 and the limit is not needed.
    s.value_right = std::min(s.value_right, 635);
    for (int i = 0; i < DFE_MAX_FIELDS; ++i) {
        s.editor.right_x[i] = s.value_right;
        s.editor.row_y[i] = ROW_Y0 + ROW_H * i;
    }
    draw_centre_block(s);
    draw_values(s);
}

// The globals have to be set first, as the two store calls are what carry them into the job data
// that save_job_file then writes. The multiple patch choice belongs to the general digitize
// settings, hence the second store.
void save_settings(radial_screen& s) {
    radial_digitize_settings = s.work;
    digitize.multiple_patch = int16_t(s.multiple_patch);
    store_radial_settings();
    store_digitize_settings();
    save_job_file(cncreg_home_directory());
}

// Checks what the editor gave back; false (message shown, text back) when refused.
bool take_value(radial_screen& s, int row) {
    // Toggle rows have no typed value to check, so the choice is stepped on and the texts rebuilt,
    // which also dims or frees the rows that depend on it.
    if (radial_row_is_toggle(row)) {
        radial_field_toggle(s.work, &s.multiple_patch, row);
        s.changed = true;
        fill_texts(s);
        draw_values(s);
        return true;
    }
    const char* refusal = radial_field_accept(s.work, row, s.texts[row], units());
    if (refusal) {
        show_refusal_until_key(tr(refusal));
        // The refused text is replaced with the stored value before the caller goes back to
        // editing the row.
        fill_texts(s);
        return false;
    }
    s.changed = true;
    fill_texts(s);
    draw_values(s);
    return true;
}

// Updates the positions before copying, so that F1 records where the machine is now. All five axes
// are taken, because radial_target passes the centre's other three on unchanged.
void refresh_machine_position(double out[5]) {
    update_positions(22);
    for (int a = 0; a < 5; ++a)
        out[a] = machine_position[a];
}

} // namespace

// Each pass of the outer loop builds a fresh screen from the global settings, edits until a key
// ends the inner loop, then acts on that key. After a run, a sector or a new centre, the loop
// starts over with a full redraw.
void radial_digitize_menu() {
    load_radial_settings();
    load_digitize_settings();
    for (;;) {
        radial_screen s;
        s.work = radial_digitize_settings;
        s.multiple_patch = digitize.multiple_patch;
        s.editor.variant = dfe_radial_variant();
        s.editor.variant.masks[RADIAL_ROW_NAME] = "!!!!!!!!";
        s.editor.redraw_screen = [&s] { radial_digitize_draw(s, true); };
        fill_texts(s);
        radial_digitize_draw(s, true);
        int code = DFE_FIRST, field = 0;
        do {
            // Worked out again for each edit, since the toggle just taken may have added or
            // removed rows at the end.
            s.editor.variant.fields = radial_last_row(s.work) + 1;
            digitize_field_editor(s.editor, s.texts, &field, &code);
            if (code == DFE_VALUE || code == DFE_ACCEPT_EDIT || code == DFE_START_EDIT) {
                if (!take_value(s, field)) {
                    code = DFE_REEDIT;
                    // In a do-while loop this jumps to the condition, which lets DFE_REEDIT
                    // through, so the editor opens again on the same field.
                    continue;
                }
                // Accept or start pressed during an edit acts only after the value has passed; a
                // refused value stops both.
                if (code == DFE_ACCEPT_EDIT) code = DFE_ACCEPT;
                if (code == DFE_START_EDIT) code = DFE_START;
            }
            if (code == DFE_ACCEPT) {
                save_settings(s);
                s.changed = false;
            }
        } while (code == DFE_VALUE || code == DFE_REEDIT || code == DFE_ACCEPT);
        // Leaving drops unsaved edits. Start, F1 and F2 save even without a change, because the
        // run and the sector screen read the globals and the next pass rebuilds the screen from
        // them.
        if ((s.changed && code != DFE_LEAVE) || code == DFE_START || code == DFE_F1 ||
            code == DFE_F2)
            save_settings(s);
        if (code == DFE_START) {
            if (!radial_centre_set) {
                show_refusal_until_key(tr("@CENTER_NOT_DEFINED_ERR"));
            } else if (radial_digitize_settings.full_partial == RADIAL_PARTIAL &&
                       !radial_sector_defined) {
                // A partial run needs its sector first: the sector screen opens.
                const char* lines[] = {tr("@DEFINE_PARTIAL_LINE1"), tr("@DEFINE_PARTIAL_LINE2")};
                message_window_lines(lines, 2, 1);
                int key = 0;
                wait_for_key(&key);
                message_window_lines(nullptr, 0, 0);
                radial_sector_menu();
                // The run does not follow by itself. The loop returns to the settings screen, and
                // the operator has to start again.
                radial_sector_defined = true;
            } else {
                radial_digitize_draw(s, false);
                radial_digitize_run();
            }
            continue;
        }
        // The sector screen measures its angles round the centre, so it needs one just as the run
        // does.
        if (code == DFE_F2) {
            if (!radial_centre_set) {
                show_refusal_until_key(tr("@CENTER_NOT_DEFINED_ERR"));
            } else {
                radial_sector_menu();
                radial_sector_defined = true;
            }
            continue;
        }
        if (code == DFE_F1) {
            // The centre is held in memory only: the record written by encode_radial has no field
            // for it.
            refresh_machine_position(radial_centre);
            show_message(tr("@CENTER_POS_SET"), 750);
            radial_centre_set = true;
            continue;
        }
        oper_statwin_update(2);
        return;
    }
}

// ---- the sector screen ----

namespace {

// sector_shown tells radial_marker_refresh whether there is a picture to draw on. The others
// remember where the marker was last drawn, which is needed to take it away again, and the machine
// position it stood for.
bool sector_shown = false;
bool marker_first = true;
int marker_x = 100, marker_y = 100;
double marker_at[2] = {0, 0};

void indicator_viewport() {
    scr_set_viewport(region_digitize);
}

// The marker in XOR, so drawing it twice takes it away.
void xor_marker(int x, int y) {
    indicator_viewport();
    gr_set_write_mode(4);
    SetFillColor(scr_colors[SC_XOR_CURSOR]);
    SetDrawColor(scr_colors[SC_XOR_CURSOR]);
    scr_circle(x, y, 5, 1);
    // Back to normal writing, or later drawing would be combined with what is on the screen. The
    // viewport stays on the indicator; callers set the body again.
    gr_set_write_mode(0);
}

// Shows direction only, not distance: the marker sits on a circle of 80 round (100, 100), just
// outside the drawn circle of 70. Screen y grows downward, so a probe on the positive Y side lands
// at (100, 20). On the centre itself there is no direction and the marker goes to the middle.
void marker_place(const double pos[2], int* x, int* y) {
    const double dx = pos[0] - radial_centre[0], dy = pos[1] - radial_centre[1];
    if (std::hypot(dx, dy) <= 1e-9) {
        *x = 100;
        *y = 100;
        return;
    }
    const double phi = std::atan2(dy, dx);
    *x = 100 + int(std::lround(80 * std::cos(phi)));
    *y = 100 - int(std::lround(80 * std::sin(phi)));
}

void radial_sector_graph(double start, double end, int pattern) {
    if (screen_blanked || !scr_graphics_started) return;
    indicator_viewport();
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    SetDrawColor(scr_colors[SC_FRAME]);
    scr_circle(100, 100, 70, 0);
    scr_line(96, 100, 104, 100);
    scr_line(100, 96, 100, 104);
    // The arc is drawn anticlockwise, so a clockwise sector is taken from its other end: 90 to 0
    // becomes 0 to 90. An end not above the start gets a turn added, so 270 to 90 becomes 270 to
    // 450.
    if (pattern == RADIAL_CW) std::swap(start, end);
    if (end <= start) end += 360;
    SetDrawColor(scr_colors[SC_TEXT]);
    gr_set_line_style(0, 0, 3);
    // The sector's arc, counted anticlockwise from 0 degrees.
    for (double a = start; a < end; a += 360) {
        const double b = std::min(end, a + 360);
        scr_arc(30, 30, 170, 170, int(std::fmod(a, 360)), int(std::fmod(a, 360) + (b - a)));
    }
    gr_set_line_style(0, 0, 1);
    const double rays[2] = {start, end};
    const char* names[2] = {tr("@START_LABEL"), tr("@END_LABEL")};
    // Undoes the exchange for the labels, so that each ray carries the name of the angle the
    // operator entered.
    if (pattern == RADIAL_CW) std::swap(names[0], names[1]);
    for (int i = 0; i < 2; ++i) {
        const double a = rays[i] * M_PI / 180;
        const int x = 100 + int(std::lround(70 * std::cos(a)));
        const int y = 100 - int(std::lround(70 * std::sin(a)));
        scr_line(100, 100, x, y);
        // Puts the name outside the circle: a ray ending at x 170 has its text from 174, one
        // ending at x 30 has it finishing at 26.
        const int tx = x + (x >= 100 ? 4 : -4 - mlgt_text_width(names[i]));
        mlgt_draw_text(names[i], tx, y - mlgt_text_height() / 2, 0);
    }
    scr_set_line_pattern(0x3333);
    gr_set_line_style(4, 0x3333, 1);
    scr_line(105, 100, 170, 100);
    gr_set_line_style(0, 0, 1);
    mlgt_draw_text(tr("@ZERO_GRAPH_LABEL"), 175, 95, 0);
    scr_set_viewport(region_body);
}

// The whole record is copied for the pattern and the checks, but only the two angles go back to
// the global settings.
struct sector_screen {
    radial_digitize_settings_t work;
    dfe_editor editor;
    char texts[DFE_MAX_FIELDS][DFE_TEXT_SIZE] = {};
    bool changed = false;
};

void sector_texts(sector_screen& s) {
    std::snprintf(s.texts[0], DFE_TEXT_SIZE, "%6.2f", s.work.start_angle);
    std::snprintf(s.texts[1], DFE_TEXT_SIZE, "%6.2f", s.work.end_angle);
}

void radial_sector_draw(sector_screen& s) {
    if (screen_blanked || !scr_graphics_started) return;
    scr_set_viewport(region_body);
    body_text_style();
    // Converts the right edge of the graph into the body's coordinates and starts the text 30
    // further on.
    const int x = region_digitize.right - region_body.left + 30;
    const char* lines[] = {tr("@SECTOR_INSTR_LINE1"), tr("@SECTOR_INSTR_LINE2"),
                           tr("@SECTOR_INSTR_LINE3"), tr("@SECTOR_INSTR_LINE4"),
                           tr("@SECTOR_INSTR_LINE5")};
    draw_texts(lines, 5, x, ROW_Y0);
    draw_centered_text(tr("@SECTOR_TITLE"), 2);
    const char* labels[] = {tr("@START_ANGLE_LABEL"), tr("@END_ANGLE_LABEL")};
    int widest = 0;
    for (int i = 0; i < 2; ++i) {
        mlgt_draw_text(labels[i], x, 122 + ROW_H * i, 0);
        widest = std::max(widest, mlgt_text_width(labels[i]));
    }
    const int right = std::min(x + widest + 5, 550) + 10 * mlgt_text_width("W");
    for (int i = 0; i < 2; ++i) {
        s.editor.right_x[i] = std::min(right, 635);
        s.editor.row_y[i] = 122 + ROW_H * i;
        dfe_draw_cell(s.editor, s.texts[i], i, i == s.editor.cursor);
    }
}

void sector_picture(const sector_screen& s) {
    // Whole degrees, as scr_arc is given integers; cutting the rays the same way keeps them on the
    // ends of the arc.
    radial_sector_graph(std::trunc(s.work.start_angle), std::trunc(s.work.end_angle),
                        s.work.pattern);
    // The graph has just cleared its area and the old marker with it. Without this reset, the next
    // move would draw the old marker back instead of erasing it.
    marker_first = true;
    draw_radial_position_marker(true);
}

} // namespace

void draw_radial_position_marker(bool forced) {
    if (screen_blanked || !scr_graphics_started) return;
    update_positions(22);
    const double pos[2] = {machine_position[0], machine_position[1]};
    if (forced || marker_first) {
        // Right after a clear there is nothing to take away, so one drawing at the current place
        // is enough.
        if (marker_first) {
            marker_first = false;
            marker_place(pos, &marker_x, &marker_y);
        }
        xor_marker(marker_x, marker_y);
        marker_at[0] = pos[0];
        marker_at[1] = pos[1];
        scr_set_viewport(region_body);
        return;
    }
    const double tolerance = units() == 1 ? 0.00254 : 0.0001;
    // A standing machine returns here without drawing, which keeps the marker from flickering
    // through position noise.
    if (std::fabs(pos[0] - marker_at[0]) <= tolerance &&
        std::fabs(pos[1] - marker_at[1]) <= tolerance)
        return;
    int x = 0, y = 0;
    marker_place(pos, &x, &y);
    // At a distance from the centre many moves end on the same pixel. The marker is then left
    // alone and only the remembered position goes on.
    if (x != marker_x || y != marker_y) {
        xor_marker(marker_x, marker_y);
        xor_marker(x, y);
        marker_x = x;
        marker_y = y;
    }
    marker_at[0] = pos[0];
    marker_at[1] = pos[1];
    scr_set_viewport(region_body);
}

// Can be called at any time; away from the sector screen it does nothing, so no marker appears
// over another picture.
void radial_marker_refresh() {
    if (sector_shown) draw_radial_position_marker(false);
}

// Lets the operator set the sector's two angles, typed or taken from the probe's position.
// handwheels_off here is paired with handwheels_rearm at the end, so an early return added between
// them would have to rearm as well.
void radial_sector_menu() {
    handwheels_off();
    oper_statwin_update(4);
    sector_screen s;
    s.work = radial_digitize_settings;
    s.editor.variant = dfe_sector_variant();
    sector_texts(s);
    softkey_show_accept(1);
    softkey_set_cell(1, tr("@START_LABEL"), scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                     scr_colors[SC_SOFTKEY_TEXT]);
    softkey_set_cell(2, tr("@END_LABEL"), scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                     scr_colors[SC_SOFTKEY_TEXT]);
    if (scr_graphics_started && !screen_blanked) {
        scr_set_viewport(region_body);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
    }
    s.editor.redraw_screen = [&s] {
        scr_set_viewport(region_body);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        radial_sector_draw(s);
        sector_picture(s);
    };
    radial_sector_draw(s);
    sector_picture(s);
    // Set after the first picture is complete and cleared once editing ends, so outside refreshes
    // fall only in between.
    sector_shown = true;
    int code = DFE_FIRST, field = 0;
    do {
        digitize_field_editor(s.editor, s.texts, &field, &code);
        if (code == DFE_SECTOR_F1 || code == DFE_SECTOR_F2) {
            const int row = code == DFE_SECTOR_F1 ? 0 : 1;
            update_positions(22);
            const char* refusal = radial_sector_from_position(
                s.work, row, machine_position[0], machine_position[1], radial_centre, units());
            if (refusal) show_refusal_until_key(tr(refusal));
            else s.changed = true;
            sector_texts(s);
            // Refused or not, the position key goes on as an ordinary value: the texts are
            // rebuilt, picture and table are redrawn and the screen stays open.
            code = DFE_VALUE;
            s.editor.edited = row;
        } else if (code == DFE_VALUE || code == DFE_ACCEPT_EDIT || code == DFE_START_EDIT) {
            if (!radial_sector_accept(s.work, field, s.texts[field])) {
                show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
                sector_texts(s);
                code = DFE_REEDIT;
                continue;
            }
            s.changed = true;
            sector_texts(s);
            if (code == DFE_ACCEPT_EDIT) code = DFE_ACCEPT;
            // Start does not begin a run from this screen; the value is taken and editing goes on.
            if (code == DFE_START_EDIT) code = DFE_VALUE;
        }
        if (code == DFE_VALUE) {
            // The picture comes first because it clears its own area; the table is then drawn over
            // the body.
            sector_picture(s);
            radial_sector_draw(s);
        }
    } while (code == DFE_VALUE || code == DFE_REEDIT);
    sector_shown = false;
    // Accept saves even without a change and, unlike on the settings screen, also closes this one.
    // Leaving keeps the old angles.
    if ((s.changed && code != DFE_LEAVE) || code == DFE_ACCEPT) {
        radial_digitize_settings.start_angle = s.work.start_angle;
        radial_digitize_settings.end_angle = s.work.end_angle;
        store_radial_settings();
        save_job_file(cncreg_home_directory());
    }
    oper_statwin_update(2);
    handwheels_rearm();
}
