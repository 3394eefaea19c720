/*
 * Runs a one-row table screen on which the operator picks an axis, types the coordinate the
 * present position should read, and sets the zero of the active work system there. The cells are
 * the working copy: edits go into the menu texts, and set_zero_from_cells parses them into a
 * part_zero_t for set_part_zero, which does the arithmetic and stores the origin. The F4 path
 * first touches the surface, fills the third column from the probe's tool data and then takes the
 * same route. Changes only raise flags, and the menu loop writes the job and work-system files
 * after each completed action. The current axis, the last tool and probe_detect_skip are shared
 * state, so the order of setting and clearing them matters.
 */
#include "zph10/probing/part_setup.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/lookahead.h"
#include "zph10/executive/machine_access.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/wcs_line.h"
#include "zph10/probing/probe_moves.h"
#include "zph10/probing/probing_cycles.h"
#include "zph10/probing/probing_screens.h"
#include "zph10/probing/wcs_config.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"

namespace {

// Column 1 shows the axis letter. COL_THIRD changes meaning with the axis: edge-finder diameter on
// axes 0 and 1, tool number on axis 2, standoff on the others.
constexpr int COL_POSITION = 2, COL_THIRD = 3, COL_SIDE = 4;
// The cell editor's actions for this screen's keys (not key codes): F1 the
// next axis, F4 the surface probe, F5 the probing menu, F6/F7 the work
// system down/up, F9 the work-system configuration.
constexpr int ACT_NEXT_AXIS = 13, ACT_SURFACE_PROBE = 24, ACT_PROBING_MENU = 27,
              ACT_WCS_DOWN = 14, ACT_WCS_UP = 15, ACT_WCS_CONFIG = 23;

// Any default other than 20 counts as millimetres.
bool millimetre() {
    return machine_default_units() != 20;
}

// Screen state.
int axis = 0;
// Kept while the program runs, so the tool number is offered again after an axis change or on the
// next visit to the screen.
int last_tool = 0;
// True from an accepted position entry until the zero is set or the entry is dropped; it decides
// whether the discard message appears.
bool value_pending = false;

// Axis 2 has no side choice and always answers 1, so its setup_direction entry is not used here.
// The other axes hold -1, 0 or +1 in the job data.
int side(int a) {
    return a == 2 ? 1 : job_data.setup_direction[a];
}

void set_side(int a, int s) {
    job_data.setup_direction[a] = static_cast<int16_t>(s);
    job_data_changed = 1;
}

// Bound in either direction for typed positions, diameters and standoffs. The two figures are the
// same length: 9999.9999 x 25.4 = 253999.99746, cut to three decimals.
double limit() {
    return millimetre() ? 253999.997 : 9999.9999;
}

// The largest millimetre value, 253999.997, fills the ten characters exactly, which also matches
// the ten-place cell mask.
const char* value_format() {
    return millimetre() ? "%10.3f" : "%10.4f";
}

// Puts the row back to its defaults: position 0, the remembered tool or the job's diameter, and a
// standoff of 0 on axes 3 and 4. A typed position does not survive this call.
void fill_row() {
    std::snprintf(menu.value[1][1], CELL_TEXT_SIZE, "%c", axis_letter(axis));
    std::snprintf(menu.value[COL_POSITION][1], CELL_TEXT_SIZE, value_format(), 0.0);
    if (axis == 2)
        std::snprintf(menu.value[COL_THIRD][1], CELL_TEXT_SIZE, "%3d", last_tool);
    else
        std::snprintf(menu.value[COL_THIRD][1], CELL_TEXT_SIZE, value_format(),
                      axis < 2 ? job_data.edge_finder_diameter : 0.0);
    // Axis 2 has no side column, and part_side_label asserts that it is not asked for that axis.
    if (axis != 2)
        std::snprintf(menu.value[COL_SIDE][1], CELL_TEXT_SIZE, "%s",
                      part_side_label(axis, side(axis)));
}

// Resets the whole table, cell texts included, so fill_row has to run after it.
void set_up_table() {
    menu = cell_table{};
    menu.screen_kind = 8;
    menu.max_row = 1;
    menu.columns = axis == 2 ? 3 : 4;
    // Right of the picture box (10..190).
    menu.indent = 22;
    menu.column_width[1] = 5;
    menu.column_width[COL_POSITION] = 12;
    menu.column_width[COL_THIRD] = 12;
    menu.column_width[COL_SIDE] = 10;
    std::snprintf(menu.mask[COL_POSITION], CELL_MASK_SIZE, "##########");
    std::snprintf(menu.mask[COL_THIRD], CELL_MASK_SIZE, axis == 2 ? "###" : "##########");
    menu.column_kind[1] = CELL_DISPLAY;
    menu.column_kind[COL_POSITION] = CELL_TYPING;
    menu.column_kind[COL_THIRD] = CELL_TYPING;
    menu.column_kind[COL_SIDE] = CELL_TOGGLE;
    // The row right under its column heads.
    menu.row_gap[0] = -65;
}

// A text over the picture at (x, y) of its box.
struct picture_text {
    const char* text;
    int x, y;
};

// The picture of the axis and side, its texts drawn first and the picture
// over them with its paper left out.
void draw_picture() {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(10, 10, 190, 190, 1);
    const int s = side(axis);
    const char* name = nullptr;
    std::vector<picture_text> texts;
    if (axis == 0 && s < 0) {
        name = "bmps/mstxlft.bmp";
        texts = {{"From", 85, 23}, {"Left (-)", 85, 38}, {"Part", 2, 133}, {"Pos", 2, 148},
                 {"Dia", 23, 68}};
    } else if (axis == 0 && s > 0) {
        name = "bmps/mstxrgt.bmp";
        // "Part Pos" right of the part's edge, over the dimension line.
        texts = {{"From", 40, 23}, {"Right (+)", 40, 38}, {"Part", 88, 133}, {"Pos", 88, 148},
                 {"Dia", 146, 68}};
    } else if (axis == 0) {
        // The centre pictures carry no texts; the list stays empty.
        name = "bmps/mstxctr.bmp";
    } else if (axis == 1 && s < 0) {
        name = "bmps/mstyfnt.bmp";
        texts = {{"From", 5, 144}, {"Front (-)", 5, 159}, {"Part", 2, 70}, {"Pos", 2, 85},
                 {"Dia", 78, 63}};
    } else if (axis == 1 && s > 0) {
        name = "bmps/mstybck.bmp";
        texts = {{"From", 39, 7}, {"Back (+)", 38, 24}, {"Part", 7, 50}, {"Pos", 7, 67},
                 {"Dia", 116, 27}};
    } else if (axis == 1) {
        name = "bmps/mstyctr.bmp";
    } else if (axis == 2) {
        name = "bmps/mstzpos.bmp";
        texts = {{"Part", 2, 64}, {"Pos", 2, 81}, {"Tool #", 72, 2}};
    } else {
        name = s < 0 ? "bmps/mstrtneg.bmp" : s > 0 ? "bmps/mstrtpos.bmp" : "bmps/mstrtzro.bmp";
    }
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    for (const picture_text& t : texts)
        mlgt_draw_text(t.text, 10 + t.x, 10 + t.y, 0);
    draw_bitmap_file(name, 10, 10, 190, 190, 1, 1);
}

// The title, the column heads and the cells.
void draw_heads() {
    // Blank title lines keep the table below the instructions.
    const char* titles[6] = {tr("@SET_ZERO_TITLE"), "", "", "", "", ""};
    const char* row1[4], *row2[4];
    // "Part" and "Tool" are the first lines of the setup menu's two-line
    // soft-key captions ("Part\nSetup"): a head shows that line alone.
    const auto first_line = [](const char* caption) {
        const char* text = tr(caption);
        // Without a line break strcspn gives the full length, so a one-line caption passes
        // unchanged.
        return std::string(text, std::strcspn(text, "\n"));
    };
    // These strings own the text that row1 points into, so they must live until the header has
    // been drawn.
    const std::string part = first_line("@PART_LABEL"), tool = first_line("@TOOL_LABEL");
    row1[0] = tr("@AXIS_LABEL");
    row2[0] = "";
    row1[1] = part.c_str();
    row2[1] = tr("@POSITION_LABEL");
    if (axis < 2) {
        row1[2] = tr("@EDGE_FINDER_DIAMETER_LABEL_1");
        row2[2] = tr("@DIAMETER_LABEL");
    } else if (axis == 2) {
        row1[2] = tool.c_str();
        row2[2] = tr("@TOOL_NUMBER_LABEL_2");
    } else {
        row1[2] = tr("@STANDOFF_DISTANCE_LABEL_1");
        row2[2] = tr("@DISTANCE_LABEL");
    }
    row1[3] = tr("@APPROACH_FROM_LABEL_1");
    row2[3] = tr("@APPROACH_FROM_LABEL_2");
    cell_table_draw_header(titles, 6, row1, row2, nullptr);
}

// Rebuilds the table before painting, so cells return to their defaults. The menu loop uses it
// after anything that covered the body region or changed the axis; smaller changes go through
// redraw_cells.
void draw_screen() {
    set_up_table();
    fill_row();
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    const TColor t = scr_colors[SC_TEXT], b = scr_colors[SC_BACKGROUND],
                 f = scr_colors[SC_SOFTKEY_TEXT];
    // All ten keys are blanked first, so no caption of the previous screen stays on a key that is
    // not set below.
    for (int n = 1; n <= 10; ++n)
        softkey_set_cell(n, nullptr, t, b, f);
    softkey_show_accept(2);
    softkey_set_cell(1, tr("@NEXT_AXIS_BUTTON"), t, b, f);
    softkey_set_cell(4, tr("@AUTO"), t, b, f);
    softkey_set_cell(5, tr("@PROBE_BUTTON"), t, b, f);
    softkey_set_cell(6, tr("@PREV_WCS_BUTTON"), t, b, f);
    softkey_set_cell(7, tr("@NEXT_WCS_BUTTON"), t, b, f);
    softkey_set_cell(8, tr("@CSR_BUTTON"), t, b, f);
    softkey_set_cell(9, tr("@WCS_BUTTON"), t, b, f);
    draw_picture();
    draw_heads();
    scr_set_viewport(region_body);
    mlgt_set_font("Helvetica");
    mlgt_set_colors(t, b);
    const int h = mlgt_text_height();
    const char* lines[4] = {"@F1_SELECT_AXIS", "@PART_INSTRUCTIONS_LINE_2",
                            "@PART_INSTRUCTIONS_LINE_3", "@PART_INSTRUCTIONS_LINE_4"};
    for (int i = 0; i < 4; ++i)
        mlgt_draw_text(tr(lines[i]), 225, 30 + i * h, 0);
    draw_wcs_csr_line(50, 195);
}

// The cells again with what clearing the table's area takes with it: their
// heads, the lower part of the picture and the work-system line.
void redraw_cells() {
    // The editor is called with a throwaway text, row and column, so the cursor kept by
    // part_setup_menu does not move.
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 1, action = 6;
    cell_table_edit(text, &row, &column, &action);
    draw_heads();
    draw_picture();
    scr_set_viewport(region_body);
    draw_wcs_csr_line(50, 195);
}

// The typed value of a cell: within the limits, else a refusal that stays
// until a key.
bool read_limited(const char* text, double* out) {
    // The output is written only on success, so a caller's value stays as it was after a refusal.
    // Both bounds are inclusive.
    double v = 0;
    if (!cell_text_number(text, &v)) {
        show_entry_refusal(tr("@ERR_INVALID_VALUE"));
        return false;
    }
    char message[120], bound[40];
    if (v > limit()) {
        std::snprintf(bound, sizeof bound, value_format(), limit());
        std::snprintf(message, sizeof message,
                      get_translated_format("@MAX_VALUE_FMT", "Value too large: at most %s"),
                      bound);
        show_entry_refusal(message);
        return false;
    }
    if (v < -limit()) {
        std::snprintf(bound, sizeof bound, value_format(), -limit());
        std::snprintf(message, sizeof message,
                      get_translated_format("@MIN_VALUE_FMT", "Value too small: at least %s"),
                      bound);
        show_entry_refusal(message);
        return false;
    }
    *out = v;
    return true;
}

// Steps to the next axis whose letter is not 'N', wrapping from 4 to 0. Five steps cover every
// axis once, so a sole axis finds itself again, and with none present the loop still ends.
// Starting from -1 it tries axis 0 first.
void next_axis() {
    for (int i = 0; i < 5; ++i) {
        axis = axis >= 4 ? 0 : axis + 1;
        if (axis_letter(axis) != 'N') return;
    }
}

// The two files have separate flags, so a change of side rewrites only the job file, while a new
// zero, which raises both, rewrites both.
void save_changes() {
    const char* home = cncreg_home_directory();
    if (job_data_changed) {
        jpm_save_current_state();
        save_job_file(home);
    }
    if (wcs_changed) {
        jpm_save_wcs_table();
        save_wcs_file(home);
        wcs_changed = 0;
    }
}

// Sets the zero of the current axis from the screen's cells.
void set_zero_from_cells() {
    part_zero_t z;
    z.axis = axis;
    // The cell text is the source, so the zero uses the value as rounded for display. A text that
    // does not parse counts as 0.
    if (std::sscanf(menu.value[COL_POSITION][1], "%lf", &z.value) != 1) z.value = 0;
    z.side = side(axis);
    z.third = std::atof(menu.value[COL_THIRD][1]);
    // Still set from automatic_surface_probe when the touch was made on the device; set_part_zero
    // clears it once the zero is stored, so it holds for one zero only.
    z.on_touch_off_device = probe_detect_skip != 0;
    if (set_part_zero(z) == 0) {
        // Reading the position left the card ready for motion, which the
        // status reports as a job processing: the end of a motion sequence
        // stops it where it stands.
        int status = 0;
        send_sync_command(&status);
        if (status == 0) decel_flush(&status);
        show_message(tr("@MSG_PART_ZERO_ACCEPT"), 750);
        handwheels_off();
        handwheels_rearm();
    }
    value_pending = false;
    fill_row();
    redraw_cells();
}

// F4: touch the surface with the probe (or the touch-off device) and set
// the zero there.
void automatic_surface_probe() {
    const int key = show_message_wait_key(tr("@MOVE_PROBE_TO_SURFACE_MESSAGE"));
    if (key == KEY_REDRAW) {
        draw_screen();
        return;
    }
    // Only cycle start or Alt-S lets the machine move; any other key leaves without probing.
    if (key != KEY_CONSOLE_START && key != KEY_ALT_S) return;
    // A nonzero P71 selects the touch-off device. The flag must be up before the cycle starts,
    // because probe_arm then skips its check that the probe is present.
    if (machine_param(71) != 0) probe_detect_skip = 1;
    const int s = side(axis);
    // A centre zero on axis 0 or 1 needs both walls, so the slot cycle runs with the axis as a
    // bit: 1 for axis 0, 2 for axis 1. Everything else is a single contact, with side 0 taken as
    // the plus direction.
    const int status = s == 0 && axis < 2 ? probe_slot_cycle(1 << axis)
                                          : probe_to_contact(axis, s == 0 ? 1 : s, 2);
    if (status != 0) {
        // Left set, the flag would let a later probing move skip the probe-present check.
        probe_detect_skip = 0;
        return;
    }
    // With the probe itself, the third column comes from the tool named by P12 instead of what was
    // typed: its number on axis 2, its D offset diameter on axes 0 and 1. The job's edge-finder
    // diameter is not changed.
    if (!probe_detect_skip && tool_library) {
        const int t = static_cast<int>(std::trunc(machine_param(12)));
        if (t >= 0 && t < TOOL_COUNT) {
            if (axis == 2) {
                last_tool = t;
                std::snprintf(menu.value[COL_THIRD][1], CELL_TEXT_SIZE, "%3d", t);
            } else if (axis < 2) {
                const int d = tool_library->tools[t].d_number;
                const double diameter = d >= 0 && d < TOOL_COUNT ? tool_library->diameter_offsets[d] : 0;
                std::snprintf(menu.value[COL_THIRD][1], CELL_TEXT_SIZE, value_format(), diameter);
            }
        }
    }
    set_zero_from_cells();
}

} // namespace

const char* part_side_label(int a, int s) {
    assert(a != 2);
    assert(s >= -1 && s <= 1);
    static const char* const labels[4][3] = {
        {"@LEFT_SYMBOL", "@CENTER_SYMBOL", "@RIGHT_SYMBOL"},
        {"@FRONT_SYMBOL", "@CENTER_SYMBOL", "@BACK_SYMBOL"},
        {"@MINUS_SYMBOL", "@ZERO_SYMBOL", "@PLUS_SYMBOL"},
        {"", "", ""}};
    // Axis 3 uses the minus/zero/plus row and axis 4 the blank one. The side -1, 0, +1 becomes
    // column 0, 1, 2.
    const int row = a < 2 ? a : a == 3 ? 2 : 3;
    const char* key = labels[row][s + 1];
    return *key ? tr(key) : "";
}

// Works out e, the coordinate the machine position itself must read, and stores position - e as
// the origin. Example without rotation: axis 0, value 0, side -1, diameter 0.5 gives e = -0.25; at
// position 3.0 the origin becomes 3.25, the edge a radius further on. Axis 4 gets no correction.
int set_part_zero(const part_zero_t& z) {
    ipmodal* m = master_ipmodal;
    assert(m != 0);
    const int a = z.axis;
    double e = z.value;
    if (a < 2) {
        // Half the diameter, signed by the side; at side 0 the term vanishes and the diameter has
        // no effect.
        e = z.side * z.third * 0.5 + e;
    } else if (a == 2) {
        const int tool = static_cast<int>(z.third);
        if (tool_library && tool >= 0 && tool < TOOL_COUNT) {
            const int h = tool_library->tools[tool].h_number;
            ipm_store(m, m->tool_offset_number[2], static_cast<int32_t>(h));
            // An H number outside the table counts as length 0.
            const float length = h >= 0 && h < TOOL_COUNT ? tool_library->length_offsets[h] : 0.0f;
            e = static_cast<float>(length + static_cast<float>(e));
            ipm_store(m, m->tool_offset_direction[2], 1);
            // With bit value 1 of P3 clear, the tool also becomes the current one. With it set,
            // only the length offset is applied, and part_setup_menu cancels that on leaving.
            if (!(static_cast<int>(machine_param(3)) & 1)) ipm_store(m, m->tool_number, tool);
        }
        if (z.on_touch_off_device) e += machine_param(71);
    } else if (a == 3) {
        // A standoff counts in full, not halved like a diameter: side -1 with 2.0 lowers e by 2.0.
        e = z.side * z.third + e;
    }
    double position = 0;
    int status = 0;
    read_axis_position(&position, a, &status);
    // A failed reading returns before any origin, local offset or change flag is touched.
    if (status) return status;
    ipm_store(m, m->local_offset[a], 0.0);
    // Work systems count from 1, the rows of wcs_origin from 0.
    const int wcs = m->WCS_number;
    double angle = 0;
    wcs_rotation_radians(wcs, &angle);
    // Rotation mixes axes 0 and 1 only, so the other axes take the plain subtraction even when an
    // angle is set.
    if (!parmeq(angle, 0.0) && a < 2) {
        // The point reads the value on this axis and keeps its reading on
        // the other: both origins move.
        const int other = 1 - a;
        double machine[5] = {}, part[5] = {};
        for (int i = 0; i < 5; ++i)
            machine[i] = machine_position[i];
        // The conversion below needs offsets that already reflect the cleared local offset of this
        // axis.
        jpm_update_work_offsets();
        machine_to_part(machine, part, 5, m);
        // Cleared only after part[] was read, so the other axis's reading still includes its local
        // offset, and the new origin takes that amount over.
        ipm_store(m, m->local_offset[other], 0.0);
        part[a] = e;
        double turned[5] = {part[0], part[1], 0, 0, 0};
        double back[5] = {};
        part_to_machine_vector(turned, back, 2);
        // The wanted part point, turned into machine directions, is taken off the machine
        // position; what remains is the origin that makes both coordinates read as wanted.
        ipm_store(m, m->wcs_origin[wcs - 1][0], machine[0] - back[0]);
        ipm_store(m, m->wcs_origin[wcs - 1][1], machine[1] - back[1]);
    } else {
        ipm_store(m, m->wcs_origin[wcs - 1][a], position - e);
    }
    jpm_update_work_offsets();
    job_data_changed = 1;
    wcs_changed = 1;
    probe_detect_skip = 0;
    return 0;
}

void part_setup_menu() {
    // Lets next_axis begin its search at axis 0.
    axis = -1;
    next_axis();
    if (axis < 0 || axis_letter(axis) == 'N') return;
    value_pending = false;
    draw_screen();
    char text[CELL_TEXT_SIZE + 2] = "";
    // The loop hands the editor 4 after a full draw_screen, 5 when the screen still stands and 8
    // after a refused entry.
    int row = 1, column = COL_POSITION, action = 4;
    for (;;) {
        cell_table_edit(text, &row, &column, &action);
        const int done = action;
        bool leave = false;
        switch (done) {
        case 3:
            if (column == COL_POSITION) {
                double v = 0;
                if (!read_limited(text, &v)) {
                    // The continue skips the save below; a refused entry has changed nothing.
                    action = 8;
                    continue;
                }
                std::snprintf(menu.value[COL_POSITION][1], CELL_TEXT_SIZE, value_format(), v);
                value_pending = true;
            } else if (column == COL_THIRD) {
                if (axis == 2) {
                    long t = 0;
                    if (!cell_text_integer(text, &t) || t < 0 || t > 200) {
                        show_entry_refusal(tr("@ERR_INVALID_VALUE"));
                        action = 8;
                        continue;
                    }
                    last_tool = static_cast<int>(t);
                    std::snprintf(menu.value[COL_THIRD][1], CELL_TEXT_SIZE, "%3d", last_tool);
                } else {
                    double v = 0;
                    if (!read_limited(text, &v)) {
                        action = 8;
                        continue;
                    }
                    std::snprintf(menu.value[COL_THIRD][1], CELL_TEXT_SIZE, value_format(), v);
                    // Only the edge-finder diameter is kept in the job, and only when it differs,
                    // which avoids a needless file write. A standoff lives in its cell alone.
                    if (axis < 2 && v != job_data.edge_finder_diameter) {
                        job_data.edge_finder_diameter = v;
                        job_data_changed = 1;
                    }
                }
            } else if (column == COL_SIDE && axis != 2) {
                const int s = side(axis);
                // Each press goes -1, 0, +1 and back to -1. The redraw below also swaps the
                // picture to the new side.
                set_side(axis, s >= 1 ? -1 : s + 1);
                std::snprintf(menu.value[COL_SIDE][1], CELL_TEXT_SIZE, "%s",
                              part_side_label(axis, side(axis)));
            }
            redraw_cells();
            action = 5;
            break;
        case ACT_WCS_DOWN:
        case ACT_WCS_UP:
            step_active_wcs(done == ACT_WCS_DOWN ? -1 : 1);
            scr_set_viewport(region_body);
            draw_wcs_csr_line(50, 195);
            action = 5;
            break;
        case KEY_F8:
            rotation_screen_loop();
            draw_screen();
            action = 4;
            break;
        case ACT_WCS_CONFIG:
            wcs_config_menu();
            draw_screen();
            action = 4;
            break;
        case ACT_SURFACE_PROBE:
            automatic_surface_probe();
            draw_screen();
            action = 4;
            break;
        case 0:
        case 7:
            set_zero_from_cells();
            action = 5;
            break;
        case ACT_NEXT_AXIS:
        case ACT_PROBING_MENU:
        case KEY_REDRAW:
            // All three actions end in draw_screen, which resets the position cell, so the
            // operator is told that a typed value is lost.
            if (value_pending) show_message(tr("@MSG_PART_ZERO_DISCARD"), 750);
            value_pending = false;
            if (done == ACT_NEXT_AXIS) next_axis();
            if (done == ACT_PROBING_MENU && probing_selection_menu(2) == 0) {
                // After a probing menu that returned 0, both sides go to centre, so the diameter
                // term of the next zero on these axes is 0.
                set_side(0, 0);
                set_side(1, 0);
            }
            draw_screen();
            action = 4;
            break;
        default:
            leave = true;
            break;
        }
        // With bit value 1 of P3 set, the length offset applied by set_part_zero served the setup
        // only, so it is taken off and the work offsets are computed again.
        if (leave && (static_cast<int>(machine_param(3)) & 1)) {
            ipm_store(master_ipmodal, master_ipmodal->tool_offset_number[2], 0);
            ipm_store(master_ipmodal, master_ipmodal->tool_offset_direction[2], 0);
            jpm_update_work_offsets();
        }
        // Runs after each completed action as well as on leaving, so a new zero is written to its
        // file at once.
        save_changes();
        if (leave) break;
    }
    // Keeps the skip from reaching probing started from other screens.
    probe_detect_skip = 0;
}
