/*
 * Runs the operator's side of probing: a selection menu, one set-up form per cycle, a result
 * window and a manual two-point wall rotation. The menu loads the settings from the job record, a
 * function key opens a form, and the form edits the shared probing_settings and writes them back
 * to the job at each change. A start request turns the form's orientation, side and numbers into
 * axis and direction arguments and runs the cycle, whose status goes back to the caller. After a
 * status of 0 the menu can show what the cycle left in probing_information. The rotation forms (7
 * and 8) also change the active coordinate system, and they open without loading the settings, so
 * load_probing_settings has to run before them.
 */
#include "zph10/probing/probing_screens.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/machine_access.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/wcs_line.h"
#include "zph10/operation/readout.h"
#include "zph10/probing/probe_moves.h"
#include "zph10/probing/probing_cycles.h"
#include "zph10/probing/wcs_config.h"
#include "zph10/screen/cell_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

// Indexed by cycle number, 0 to 8. Entries 0 to 7 are kept in the job record; entry 8, the manual
// rotation screen, has no fields and no choice of orientation or side, so it is neither loaded nor
// stored.
probing_setting_t probing_settings[PROBING_SCREENS];
// Raised by each store of the settings and by each cycle that got past the input check, whatever
// its status; nothing in these screens lowers it again.
int job_info_changed = 0;
int wcs_changed = 0;

namespace {

// A line of the message window holds this many characters.
constexpr size_t MESSAGE_LINE = 81;

// Number of choices F1 and F2 step through on each screen. The key handler takes them as modulus
// and the loader as upper bound, and a 1 hides the soft key. Screen 6 has five orientations: four
// directions in the plane and, as number 4, a touch along Z.
const int ORIENTATIONS[PROBING_SCREENS] = {1, 4, 3, 4, 4, 4, 5, 4, 1};
const int SIDES[PROBING_SCREENS] = {1, 1, 1, 1, 1, 2, 1, 1, 1};

// Any unit code other than 20 counts as millimetres.
bool millimetre() {
    return machine_default_units() != 20;
}

// Enough places to show the smallest size the fields accept, 0.003 mm or 0.0001 inch.
int decimals() {
    return millimetre() ? 3 : 4;
}

void soft_keys_clear() {
    for (int n = 1; n <= 10; ++n)
        softkey_set_cell(n, nullptr, scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                         scr_colors[SC_SOFTKEY_TEXT]);
}

void soft_key(int n, const char* caption) {
    softkey_set_cell(n, caption, scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                     scr_colors[SC_SOFTKEY_TEXT]);
}

// Keys through the idle hot keys (which turn Alt+S and the console start
// key into a cycle-start request); a key they used becomes 0.
int next_key(int state) {
    // The caller must look at cycle_start_requested before it drops a 0, because a start request
    // comes back as key 0 with only that flag raised. The flag is not cleared here.
    int key = 0;
    wait_for_key(&key);
    int redraw = 0;
    if (installed_operation_ports().idle_hot_keys) {
        installed_operation_ports().idle_hot_keys(&key, state, &redraw);
    } else if (key == KEY_ALT_S || key == KEY_CONSOLE_START) {
        cycle_start_requested = 1;
        key = 0;
    }
    return key;
}

// The override keys get the key first; the invalid-key message appears only when no such port is
// installed or it declines the key.
void other_key(int key) {
    int redraw = 0;
    if (installed_operation_ports().override_keys && installed_operation_ports().override_keys(key, &redraw)) return;
    show_message(tr("@ERR_INVALID_KEY"), 300);
}

// ---- the set-up screens' fields ------------------------------------------------

enum field_kind { FIELD_VALUE, FIELD_CLEARANCE, FIELD_TOGGLE };
// The prompt is a message key, translated each time it is drawn. The kind tells which member of
// the setting the row edits: value, clearance or manual.
struct field_t {
    const char* prompt;
    field_kind kind;
};

// Fills the form's rows from the top and returns how many there are; entries past that count stay
// unset. A return of 0 means a form without fields, for which a caller must not step the
// selection, since that divides by the count.
int fields_of(int cycle, field_t out[3]) {
    switch (cycle) {
    case 1:
        out[0] = {"@BOSS_DIAMETER_PROMPT", FIELD_VALUE};
        out[1] = {"@CLEARANCE_DIST_PROMPT", FIELD_CLEARANCE};
        return 2;
    case 3:
        out[0] = {"@WEB_WIDTH_PROMPT", FIELD_VALUE};
        out[1] = {"@CLEARANCE_DIST_PROMPT", FIELD_CLEARANCE};
        return 2;
    case 4:
        out[0] = {"@CLEARANCE_DIST_PROMPT", FIELD_CLEARANCE};
        return 1;
    case 5:
        out[0] = {"@CNR_DIST_PROMPT", FIELD_VALUE};
        out[1] = {"@CLEARANCE_DIST_PROMPT", FIELD_CLEARANCE};
        return 2;
    case 7:
        out[0] = {"@CSR_DIST_PROMPT", FIELD_VALUE};
        out[1] = {"@CLEARANCE_DIST_PROMPT", FIELD_CLEARANCE};
        out[2] = {"@MANUAL_JOG_PROMPT", FIELD_TOGGLE};
        return 3;
    default:
        return 0;
    }
}

// Some cases return the static buffer, so a name is good only until the next call. Masks and
// clamps keep the table indexes and file numbers in range whatever the orientation holds.
const char* picture_of(int cycle, const probing_setting_t& s) {
    static char name[40];
    const int o = s.orientation;
    switch (cycle) {
    case 0:
        return "bmps/m_bore.bmp";
    case 1: {
        static const char* const n[4] = {"bmps/m_bossl.bmp", "bmps/m_bossf.bmp", "bmps/m_bossr.bmp",
                                         "bmps/m_bossb.bmp"};
        return n[o & 3];
    }
    case 2: {
        static const char* const n[3] = {"bmps/m_xslot.bmp", "bmps/m_yslot.bmp", "bmps/m_prbsqr.bmp"};
        return n[std::clamp<int>(o, 0, 2)];
    }
    case 3: {
        static const char* const n[4] = {"bmps/m_webl.bmp", "bmps/m_webf.bmp", "bmps/m_webr.bmp",
                                         "bmps/m_webb.bmp"};
        return n[o & 3];
    }
    case 4:
        std::snprintf(name, sizeof name, "bmps/m_incor%d.bmp", (o & 3) + 1);
        return name;
    case 5:
        // Two pictures for each corner, numbered 1 to 8: orientation 0 with side 0 gives 1,
        // orientation 2 with side 1 gives 2 * 2 + 1 + 1 = 6.
        std::snprintf(name, sizeof name, "bmps/moutcor%d.bmp", 2 * (o & 3) + (s.side & 1) + 1);
        return name;
    case 6:
        std::snprintf(name, sizeof name, "bmps/m_axis%d.bmp", std::clamp<int>(o, 0, 4) + 1);
        return name;
    case 7: {
        static const char* const n[4] = {"bmps/m_csr_l.bmp", "bmps/m_csr_f.bmp", "bmps/m_csr_r.bmp",
                                         "bmps/m_csr_b.bmp"};
        return n[o & 3];
    }
    default:
        return "bmps/m_csr_f.bmp";
    }
}

void draw_picture(int cycle) {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(10, 10, 170, 155, 1);
    draw_bitmap_file(picture_of(cycle, probing_settings[cycle]), 10, 10, 170, 155, 0, 1);
}

// The numbered instructions: the first character of each translated line
// becomes its number.
void draw_instructions(int cycle) {
    // Seven slots cover the longest list, which is five instructions and the start line. A null
    // entry marks the place of the line formatted into corner_axis.
    const char* keys[7] = {};
    int n = 0;
    char corner_axis[MESSAGE_LINE] = "";
    switch (cycle) {
    case 0:
        keys[n++] = "@BORE_POSITION_INST";
        break;
    case 1:
        for (const char* k : {"@ORIENT_INST", "@BOSS_POSITION_INST", "@ENTER_BOSS_DIA_INST",
                              "@ENTER_CLEARANCE_INST"})
            keys[n++] = k;
        break;
    case 2:
        keys[n++] = "@ORIENT_INST";
        keys[n++] = "@SLOT_POSITION_INST";
        break;
    case 3:
        for (const char* k : {"@ORIENT_WEB_INST", "@WEB_POSITION_INST", "@ENTER_WEB_WIDTH_INST",
                              "@ENTER_CLEARANCE_INST"})
            keys[n++] = k;
        break;
    case 4:
        for (const char* k : {"@ORIENT_CORNER_INST", "@IN_CNR_POSITION_INST", "@ENTER_CLEARANCE_INST"})
            keys[n++] = k;
        break;
    case 5: {
        keys[n++] = "@ORIENT_CORNER_INST";
        keys[n++] = "@F2_PROBE_INST";
        keys[n++] = "@OUT_CNR_POSITION_INST";
        // The distance runs along the axis that is not touched first: side 0 touches along axis 0
        // in probing_outside_corner_args, so the text names axis 1, and the other way round.
        const int side = probing_settings[5].side;
        std::snprintf(corner_axis, sizeof corner_axis,
                      get_translated_format("@ENTER_CNR_DIST_FMT",
                                            "x Enter the distance along %c to beyond the corner"),
                      axis_letter(side == 0 ? 1 : 0));
        keys[n++] = nullptr; // the formatted line
        keys[n++] = "@ENTER_CLEARANCE_INST";
        break;
    }
    case 6:
        keys[n++] = "@ORIENT_INST";
        keys[n++] = "@PROBE_AXIS_INST";
        break;
    case 7:
        for (const char* k : {"@ORIENT_INST", "@CSR_POSITION_INST", "@ENTER_CSR_DIST_INST",
                              "@ENTER_CLEARANCE_INST", "@CSR_AUTO_MAN_INST"})
            keys[n++] = k;
        break;
    default:
        for (const char* k : {"@MANUAL_CSR_LINE1", " . Press F10 to accept FIRST position.",
                              " . Jog probe to SECOND position along wall.",
                              " . Press F10 to accept SECOND position."})
            keys[n++] = k;
        break;
    }
    // The manual screen uses F10 to accept a position and spells that out in its own lines, so it
    // gets no start line.
    if (cycle != 8) keys[n++] = "@F10_START_INST";
    assert(n <= 7);
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    const int h = mlgt_text_height();
    // Seven rows are cleared whatever n is, so a shorter list leaves nothing of a longer one
    // behind.
    scr_rect(200, 20, 639, 20 + 7 * (h + 2), 1);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    for (int i = 0; i < n; ++i) {
        // The first character is overwritten, so each text, translated or built in, must begin
        // with one to spare: " . Press F10" in the second row becomes "2. Press F10". An empty
        // translation is widened to a blank to give the digit a place.
        std::string line = keys[i] ? tr(keys[i]) : corner_axis;
        if (line.empty()) line = " ";
        line[0] = static_cast<char>('1' + i);
        if (line.size() >= MESSAGE_LINE) line.resize(MESSAGE_LINE - 1);
        mlgt_draw_text(line.c_str(), 200, 20 + i * (h + 2), 0);
    }
}

// Meant for number fields only; a toggle would fall through to the clearance, so callers test for
// FIELD_TOGGLE first.
double field_value(int cycle, const field_t& f) {
    const probing_setting_t& s = probing_settings[cycle];
    return f.kind == FIELD_VALUE ? s.value : s.clearance;
}

void draw_fields(int cycle, int selected) {
    field_t fields[3];
    const int count = fields_of(cycle, fields);
    if (count == 0) return;
    scr_set_viewport(region_body);
    const int h = mlgt_text_height();
    int widest = 0;
    for (int i = 0; i < count; ++i)
        widest = std::max(widest, mlgt_text_width(tr(fields[i].prompt)));
    // All values end at one right edge, set by the widest translated prompt, a gap of 10 and room
    // for the longest number expected. With prompts 120 and 180 wide, both values end at 390 plus
    // the width of the sample number.
    const int value_right = 200 + widest + 10 + mlgt_text_width("-99999.9999");
    for (int i = 0; i < count; ++i) {
        // edit_field works out its row with the same formula; change both together or the entry
        // opens beside its field.
        const int y = 150 + i * (h + 2);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_rect(200, y, 639, y + h, 1);
        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
        mlgt_draw_text(tr(fields[i].prompt), 200, y, 0);
        char value[40];
        if (fields[i].kind == FIELD_TOGGLE)
            std::snprintf(value, sizeof value, "%s",
                          tr(probing_settings[cycle].manual ? "@JOG_BUTTON" : "@AUTO"));
        else
            std::snprintf(value, sizeof value, "%9.*f", decimals(), field_value(cycle, fields[i]));
        if (i == selected)
            mlgt_set_colors(scr_colors[SC_BACKGROUND], scr_colors[SC_TEXT]);
        mlgt_draw_text(value, value_right - mlgt_text_width(value), y, 0);
        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    }
}

// Edits a number field from `first` (a character typed, or 0 for the field's
// text); false when the operator left the edit.
bool edit_field(int cycle, const field_t& f, int index, int first) {
    double minimum = 0, maximum = 0;
    probing_field_limits(cycle, f.kind == FIELD_VALUE ? 0 : 1, millimetre(), &minimum, &maximum);
    const int h = mlgt_text_height();
    const int y = 150 + index * (h + 2);
    // With a typed character the text starts empty and the character goes back into the key queue,
    // so get_string reads it as the first keystroke. Otherwise the current value is laid out for
    // correction.
    char text[20] = "";
    if (first)
        key_queue_unget(first);
    else
        std::snprintf(text, sizeof text, "%.*f", decimals(), field_value(cycle, f));
    for (;;) {
        scr_set_viewport(region_body);
        const int key = get_string(text, "#############", 420, y, nullptr, nullptr);
        // Leaving with any key but Enter keeps the old value, as nothing has been written to the
        // setting yet.
        if (key != KEY_ENTER) return false;
        double v = 0;
        // The range test is written in the negative so that a NaN, which fails every comparison,
        // is refused as well. On an inch machine a web width of 0 is refused because the limits
        // are 0.0001 and 9999.9999.
        if (!cell_text_number(text, &v) || !(v >= minimum && v <= maximum)) {
            char message[MESSAGE_LINE];
            char low[30], high[30];
            std::snprintf(low, sizeof low, "%.*f", decimals(), minimum);
            std::snprintf(high, sizeof high, "%.*f", decimals(), maximum);
            std::snprintf(
                message, sizeof message,
                get_translated_format("@INVALID_VALUE_FMT", "Invalid value: enter %s to %s"), low,
                high);
            // The refused text is edited again; a character typed on starts
            // a new entry rather than writing over it.
            if (show_refusal_new_entry(message)) text[0] = '\0';
            continue;
        }
        probing_setting_t& s = probing_settings[cycle];
        (f.kind == FIELD_VALUE ? s.value : s.clearance) = v;
        // Stored as soon as it is accepted, so the value is in the job record even if the operator
        // then leaves without running the cycle.
        store_probing_settings();
        return true;
    }
}

void draw_screen(int cycle, int selected) {
    static const char* const titles[PROBING_SCREENS] = {
        "@BORE_TITLE", "@BOSS_TITLE",      "@SLOT_TITLE", "@WEB_TITLE",
        "@IN_CNR_TITLE", "@OUT_CNR_TITLE", "@PROBE_AXIS_TITLE", "@CSR_LABEL",
        "Manual Coordinate System Rotation"};
    mlgt_clear_body();
    draw_centered_text(tr(titles[cycle]), 0);
    soft_keys_clear();
    // The captions follow the same tables as the key handler, so a key without a choice shows no
    // label. Screen 7 has one side only, which leaves F2 free for the manual screen.
    if (ORIENTATIONS[cycle] > 1) soft_key(1, tr("@ORIENT_BUTTON"));
    if (SIDES[cycle] > 1) soft_key(2, tr("@SIDE_BUTTON"));
    if (cycle == 7 || cycle == 8) {
        if (cycle == 7) soft_key(2, tr("Manual"));
        soft_key(3, "\\Zero\\Cur");
        soft_key(4, tr("@ZERO_ALL_BUTTON"));
        soft_key(6, tr("@PREV_WCS_BUTTON"));
        soft_key(7, tr("@NEXT_WCS_BUTTON"));
        soft_key(9, tr("@WCS_BUTTON"));
        if (cycle == 8) soft_key(10, tr("Accept"));
    }
    draw_picture(cycle);
    draw_instructions(cycle);
    draw_fields(cycle, selected);
    if (cycle == 7 || cycle == 8) draw_wcs_csr_line(50, 165);
}

// Called once the new angles are in the table. The work offsets are brought up to date before the
// readout is redrawn, since the readout depends on them. The table is only flagged as changed
// here, while manual_rotation_two_points writes the file itself.
void after_rotation_change() {
    jpm_update_work_offsets();
    dro_update(2);
    wcs_changed = 1;
    scr_set_viewport(region_body);
    draw_wcs_csr_line(50, 165);
}

// Runs the cycle of a screen with its settings.
int start_cycle(int cycle) {
    // A failed input check ends the start before any cycle is called and leaves job_info_changed
    // alone.
    if (probe_input_check() != 0) return PROBE_CANCELLED;
    const probing_setting_t& s = probing_settings[cycle];
    const int o = s.orientation;
    int axis = 0, dir = 1, side_dir = 1, status = 0;
    switch (cycle) {
    case 0:
        status = probe_bore_cycle();
        break;
    case 1:
        probing_cycle_axis_dir(o, &axis, &dir);
        status = probe_boss_cycle(axis, dir, s.value, s.clearance);
        break;
    case 2:
        // Orientation 0, 1 or 2 becomes the axis mask 1 (X), 2 (Y) or 3 (both).
        status = probe_slot_cycle(o + 1);
        break;
    case 3:
        probing_cycle_axis_dir(o, &axis, &dir);
        status = probe_web_cycle(axis, dir, s.value, s.clearance);
        break;
    case 4: {
        int dx = 1, dy = 1;
        probing_inside_corner_dirs(o, &dx, &dy);
        status = probe_inside_corner_cycle(dx, dy, s.clearance);
        break;
    }
    case 5:
        probing_outside_corner_args(s.side, o, &axis, &dir, &side_dir);
        status = probe_outside_corner_cycle(axis, dir, side_dir, s.value, s.clearance);
        break;
    case 6:
        // Orientation 4 is the downward Z touch and must be caught here: probing_cycle_axis_dir
        // would turn 4 into axis 0, direction -1.
        if (o == 4)
            status = probe_axis_cycle(2, -1);
        else {
            probing_cycle_axis_dir(o, &axis, &dir);
            status = probe_axis_cycle(axis, dir);
        }
        break;
    // Reached for screen 7; probing_screen never starts a cycle from screen 8.
    default:
        probing_cycle_axis_dir(o, &axis, &dir);
        status = probe_rotation_cycle(axis, dir, s.value, s.clearance, s.manual);
        break;
    }
    job_info_changed = 1;
    return status;
}

bool yes_to(const char* question) {
    return is_yes_key(show_message_wait_key(question));
}

} // namespace

// ---- settings and the cycle arguments -----------------------------------------

void encode_probing_setting(const probing_setting_t& s, uint8_t* r) {
    // A packed record of 22 bytes: three 16-bit integers at 0, 2 and 4, then two doubles at 6 and
    // 14 without padding. decode_probing_setting must use the same offsets, and a change of layout
    // makes the settings in existing jobs unreadable.
    le::put_i16(r, 0, s.orientation);
    le::put_i16(r, 2, s.side);
    le::put_i16(r, 4, s.manual);
    le::put_f64(r, 6, s.value);
    le::put_f64(r, 14, s.clearance);
}

void decode_probing_setting(const uint8_t* r, probing_setting_t& s) {
    s.orientation = le::get_i16(r, 0);
    s.side = le::get_i16(r, 2);
    s.manual = le::get_i16(r, 4);
    s.value = le::get_f64(r, 6);
    s.clearance = le::get_f64(r, 14);
}

// Brings every stored setting into the range the forms and table lookups rely on. Corrections stay
// in probing_settings and reach the job record with the next store, so loading alone does not mark
// the job as changed.
void load_probing_settings() {
    for (int i = 0; i < 8; ++i) {
        decode_probing_setting(job_data.digitize4 + i * PROBING_SETTING_SIZE, probing_settings[i]);
        probing_setting_t& s = probing_settings[i];
        // Settings of another version or an empty file start at the first choice.
        if (s.orientation < 0 || s.orientation >= ORIENTATIONS[i]) s.orientation = 0;
        if (s.side < 0 || s.side >= SIDES[i]) s.side = 0;
        if (s.manual != 0 && s.manual != 1) s.manual = 0;
        // NaN and infinity become 0 first, so that members the form has no field for are finite
        // too; the limits below are applied only to the fields of the form.
        if (!std::isfinite(s.value)) s.value = 0;
        if (!std::isfinite(s.clearance)) s.clearance = 0;
        // A form opens with values its own fields take: a stored value they
        // refuse (0 in a new job) gives way to the field's default.
        field_t fields[3];
        const int count = fields_of(i, fields);
        for (int f = 0; f < count; ++f) {
            if (fields[f].kind == FIELD_TOGGLE) continue;
            const int which = fields[f].kind == FIELD_VALUE ? 0 : 1;
            double& v = which == 0 ? s.value : s.clearance;
            double minimum = 0, maximum = 0;
            probing_field_limits(i, which, millimetre(), &minimum, &maximum);
            // In a new job on a millimetre machine a boss diameter of 0 lies below 0.003 and
            // becomes 25.4. The rotation screen accepts 0 for both of its numbers, so a 0 stays
            // there.
            if (!(v >= minimum && v <= maximum)) v = probing_field_default(millimetre());
        }
    }
}

// Writes all eight records, not just the one edited. The settings must have been loaded before, or
// the start values of the other screens overwrite what the job holds.
void store_probing_settings() {
    for (int i = 0; i < 8; ++i)
        encode_probing_setting(probing_settings[i], job_data.digitize4 + i * PROBING_SETTING_SIZE);
    job_info_changed = 1;
}

// Orientations 0 to 3 go round by quarter turns: +X, +Y, -X, -Y. Orientation 3, for example, gives
// axis 1 (3 % 2) and direction -1. Values outside 0 to 3 have to be handled by the caller.
void probing_cycle_axis_dir(int o, int* axis, int* dir) {
    *axis = o % 2;
    *dir = o < 2 ? 1 : -1;
}

// The four corners in turn: (+,+), (-,+), (-,-) and (+,-).
void probing_inside_corner_dirs(int o, int* dir_x, int* dir_y) {
    static const int d[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    *dir_x = d[o & 3][0];
    *dir_y = d[o & 3][1];
}

void probing_outside_corner_args(int side, int o, int* axis, int* dir, int* side_dir) {
    // Each row holds axis, direction and side direction. The first four rows belong to side 0 and
    // touch along axis 0, the last four to side 1 and axis 1. Side 1 with orientation 2 picks row
    // 6: axis 1, direction -1, side direction 1.
    static const int m[8][3] = {{0, 1, -1}, {0, -1, -1}, {0, -1, 1}, {0, 1, 1},
                                {1, 1, -1}, {1, 1, 1},   {1, -1, 1}, {1, -1, -1}};
    const int i = (side & 1) * 4 + (o & 3);
    *axis = m[i][0];
    *dir = m[i][1];
    *side_dir = m[i][2];
}

double probing_field_default(bool mm) {
    // An inch lifts the tip over the walls of most set-ups and is a size
    // the operator corrects rather than a 0 the field refuses.
    return mm ? 25.4 : 1.0;
}

void probing_field_limits(int cycle, int field, bool mm, double* minimum, double* maximum) {
    // The millimetre top is the inch top converted and cut to three places: 9999.9999 * 25.4 =
    // 253999.99746.
    const double top = mm ? 253999.997 : 9999.9999;
    // The rotation screen differs: its spacing (field 0) is signed, so the second touch can lie to
    // either side, and its clearance may be 0. Elsewhere both numbers must be positive.
    if (cycle == 7) {
        *minimum = field == 0 ? -top : 0.0;
        *maximum = top;
        return;
    }
    *minimum = mm ? 0.003 : 0.0001;
    *maximum = top;
}

// ---- the screens ------------------------------------------------------------------

int probing_screen(int cycle) {
    assert(cycle >= 0 && cycle < PROBING_SCREENS);
    field_t fields[3];
    const int count = fields_of(cycle, fields);
    int selected = 0;
    draw_screen(cycle, selected);
    // Cleared after drawing, so a start asked for before the form was up does not set the machine
    // moving.
    cycle_start_requested = 0;
    for (;;) {
        int key = next_key(29);
        // Tested before the key, because a start request arrives as key 0 and would be skipped
        // below. Screen 8 has no cycle, so the request is dropped there.
        if (cycle_start_requested) {
            cycle_start_requested = 0;
            if (cycle != 8) return start_cycle(cycle);
        }
        probing_setting_t& s = probing_settings[cycle];
        switch (key) {
        case 0:
            continue;
        case KEY_F1:
            if (ORIENTATIONS[cycle] > 1) {
                // Wraps to the first choice: on the single surface screen 4 is followed by (4 + 1)
                // % 5 = 0.
                s.orientation = static_cast<int16_t>((s.orientation + 1) % ORIENTATIONS[cycle]);
                store_probing_settings();
                draw_picture(cycle);
            }
            continue;
        case KEY_F2:
            if (cycle == 7) {
                // The manual screen runs nested inside this one and has painted over it, so this
                // form is drawn again on return.
                manual_rotation_screen_loop();
                draw_screen(cycle, selected);
            } else if (SIDES[cycle] > 1) {
                s.side = static_cast<int16_t>((s.side + 1) % SIDES[cycle]);
                store_probing_settings();
                draw_picture(cycle);
                // The corner instructions name an axis that depends on the side, so the text has
                // to change with the picture.
                if (cycle == 5) draw_instructions(cycle);
            }
            continue;
        case KEY_ESC:
            // The two rotation loops end on KEY_ESC alone, so these screens must return it; the
            // menu takes any status other than 0 as a return to itself.
            return cycle >= 7 ? KEY_ESC : PROBE_CANCELLED;
        case KEY_REDRAW:
            return PROBE_CANCELLED;
        default:
            break;
        }
        if (cycle >= 7) {
            // Read afresh for each key, since F6, F7 and the configuration menu can change the
            // active system between keys.
            const int wcs = master_ipmodal->WCS_number;
            if (key == KEY_F3) {
                if (yes_to(tr("Zero current fixture rotation? (Yes/No)"))) {
                    wcs_set_rotation_radians(wcs, 0.0);
                    after_rotation_change();
                }
                continue;
            }
            if (key == KEY_F4) {
                if (yes_to(tr("@PROMPT_ZERO_ALL_CSR"))) {
                    // Coordinate systems are numbered from 1, so the loop includes WCS_SYSTEMS.
                    for (int n = 1; n <= WCS_SYSTEMS; ++n)
                        wcs_set_rotation_radians(n, 0.0);
                    after_rotation_change();
                }
                continue;
            }
            if (key == KEY_F6 || key == KEY_F7) {
                step_active_wcs(key == KEY_F6 ? -1 : 1);
                scr_set_viewport(region_body);
                draw_wcs_csr_line(50, 165);
                continue;
            }
            if (key == KEY_F9) {
                wcs_config_menu();
                draw_screen(cycle, selected);
                continue;
            }
            if (cycle == 8 && key == KEY_F10) {
                // Esc while waiting for the second position leaves the whole manual screen; after
                // an accepted pair the form is redrawn and a new pair can be taken.
                if (manual_rotation_two_points() == KEY_ESC) return KEY_ESC;
                draw_screen(cycle, selected);
                continue;
            }
        }
        if (count > 0) {
            const bool back = key == KEY_UP || key == KEY_PGUP || key == KEY_LEFT;
            const bool next = key == KEY_DOWN || key == KEY_PGDN || key == KEY_RIGHT;
            if (back || next) {
                // Going back adds count - 1 rather than subtracting 1, which keeps the index from
                // going negative: with three fields, 0 goes to (0 + 2) % 3 = 2.
                selected = (selected + (back ? count - 1 : 1)) % count;
                draw_fields(cycle, selected);
                continue;
            }
            const field_t& f = fields[selected];
            if (f.kind == FIELD_TOGGLE && key == KEY_SPACE) {
                s.manual = s.manual ? 0 : 1;
                store_probing_settings();
                draw_fields(cycle, selected);
                continue;
            }
            // A minus opens the entry on every number field, though only the rotation spacing
            // accepts a negative; the limits in edit_field refuse it elsewhere.
            const bool starts = (key >= '0' && key <= '9') || key == '.' || key == '-';
            if (f.kind != FIELD_TOGGLE && (key == KEY_ENTER || starts)) {
                // An accepted number moves the selection to the next field; an abandoned edit
                // leaves it in place.
                if (edit_field(cycle, f, selected, starts ? key : 0)) selected = (selected + 1) % count;
                draw_fields(cycle, selected);
                continue;
            }
        }
        if (key == KEY_F10) continue; // nothing on the set-up screens
        other_key(key);
    }
}

int probing_selection_menu(int flags) {
    // Bit 2 of flags shows the result window after a good cycle and bit 1 keeps the menu open.
    // With 3 the result is shown and the menu returns; with 0 the first good cycle ends the menu
    // with 0.
    load_probing_settings();
    for (;;) {
        mlgt_clear_body();
        draw_centered_text(tr("@PROBING_SELECTION_TITLE"), 0);
        soft_keys_clear();
        static const char* const keys[7] = {"@BORE_BUTTON", "@BOSS_BUTTON",   "@SLOT_BUTTON",
                                            "@WEB_BUTTON",  "@IN_CNR_BUTTON", "@OUT_CNR_BUTTON",
                                            "@AXIS1_BUTTON"};
        for (int i = 0; i < 7; ++i)
            soft_key(i + 1, tr(keys[i]));
        const int t = static_cast<int>(std::trunc(machine_param(12)));
        // Guards each use of the tool library below. When it fails, the menu shows the tool number
        // message instead of a diameter and takes no entry, but the cycle keys still work.
        const bool tool_ok = t >= 1 && t <= 200 && tool_library;
        const int h = mlgt_text_height();
        char line[MESSAGE_LINE];
        std::snprintf(line, sizeof line,
                      tool_ok
                          ? get_translated_format("@PROBE_TOOL_DIAM_PROMPT_FMT",
                                                  "Probe tool T%d tip diameter:")
                          : get_translated_format("@PROBE_TOOL_NUMBER_FMT", PROBE_TOOL_NUMBER_TEXT),
                      t);
        mlgt_draw_text(line, 40, 3 * h, 0);
        const int field_x = 40 + mlgt_text_width(line) + 10;
        int d_number = tool_ok ? tool_library->tools[t].d_number : 0;
        // An offset number outside the table falls back to the tool's own number, which tool_ok
        // has bounded: tool 5 with offset number 300 uses offset 5.
        if (d_number < 0 || d_number > 200) d_number = t;
        if (tool_ok) {
            std::snprintf(line, sizeof line, "%9.4f", tool_library->diameter_offsets[d_number]);
            mlgt_draw_text(line, field_x, 3 * h, 0);
        }
        bool redraw = false;
        while (!redraw) {
            int key = next_key(28);
            // No cycle is chosen yet, so a start request is discarded.
            if (cycle_start_requested) cycle_start_requested = 0;
            if (key == 0) continue;
            if (key == KEY_ESC) return PROBE_CANCELLED;
            // F1 to F7 map to cycles 0 to 6, which relies on consecutive key codes. The rotation
            // screens are reached through their own loops.
            if (key >= KEY_F1 && key <= KEY_F1 + 6) {
                const int status = probing_screen(key - KEY_F1);
                if (status == 0) {
                    if (flags & 2) probing_result_window(key - KEY_F1);
                    if (!(flags & 1)) return 0;
                }
                redraw = true;
                continue;
            }
            if (key == KEY_REDRAW) {
                redraw = true;
                continue;
            }
            const bool starts = (key >= '0' && key <= '9') || key == '-' || key == '+' || key == '.';
            if (tool_ok && (starts || key == KEY_ENTER)) {
                char text[16] = "";
                if (starts) key_queue_unget(key);
                else std::snprintf(text, sizeof text, "%.4f", tool_library->diameter_offsets[d_number]);
                scr_set_viewport(region_body);
                const int end = get_string(text, "#########", field_x, 3 * h, nullptr, nullptr);
                if (end == KEY_ENTER) {
                    double v = 0;
                    if (cell_text_number(text, &v) && v >= -999.9999 && v <= 999.9999) {
                        // The offset belongs to the tool library, not to the probing settings, so
                        // it is saved to its file at once and applies to whatever else uses that
                        // offset number.
                        tool_library->diameter_offsets[d_number] = static_cast<float>(v);
                        save_offset_library(cncreg_home_directory());
                    } else {
                        // The tip kept stands in the field under the
                        // refusal, which stays until a key that goes on to
                        // the menu: a digit starts the entry again.
                        char kept[24];
                        std::snprintf(kept, sizeof kept, "%9.4f",
                                      tool_library->diameter_offsets[d_number]);
                        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
                        mlgt_draw_text(kept, field_x, 3 * h, 0);
                        show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
                    }
                }
                redraw = true;
                continue;
            }
            other_key(key);
        }
    }
}

void probing_result_window(int cycle) {
    const probing_information_t& info = probing_information;
    double machine[5], part[5];
    for (int a = 0; a < 5; ++a)
        machine[a] = info.position[a];
    // The cycle reports machine coordinates, while the operator reads part coordinates of the
    // active system; the probe's length offset is then added to Z alone, when the probe tool is
    // valid.
    machine_to_part(machine, part, 5, master_ipmodal);
    double diameter = 0, length = 0;
    if (probe_tool_offsets(&diameter, &length)) part[2] += length;
    static const char* const titles[PROBING_SCREENS] = {
        "@BORE_TITLE",   "@BOSS_TITLE",     "@SLOT_TITLE",       "@WEB_TITLE", "@IN_CNR_TITLE",
        "@OUT_CNR_TITLE", "@PROBE_AXIS_TITLE", "@CSR_LABEL", "@CSR_LABEL"};
    char lines[6][MESSAGE_LINE];
    int n = 0;
    auto position = [&](int axis) {
        std::snprintf(lines[n++], 14, "%c: %.*f", axis_letter(axis), decimals(), part[axis]);
    };
    std::snprintf(lines[n++], MESSAGE_LINE, "%s", tr(titles[cycle]));
    // This text serves as a printf format, so a translation must keep a %c for the axis followed
    // by a %.*f for the number.
    const char* dim_format = tr("@PROBE_INFO_LENGTH_WITH_AXIS_LBL");
    switch (cycle) {
    case 0:
    case 1:
        position(0);
        position(1);
        std::snprintf(lines[n++], MESSAGE_LINE, "%s %.*f", tr("@PROBE_INFO_DIAMETER"), decimals(),
                      info.dimension1);
        break;
    case 2:
    case 3: {
        assert(info.valid_axes >= 1 && info.valid_axes <= 3);
        const double dims[2] = {info.dimension1, info.dimension2};
        position(0);
        position(1);
        // The mask picks the lines: 1 shows the X size, 2 the Y size and 3 both, which with the
        // title and two positions makes five of the six lines.
        for (int a = 0; a < 2; ++a)
            if (info.valid_axes & (1 << a))
                std::snprintf(lines[n++], MESSAGE_LINE, dim_format, axis_letter(a), decimals(), dims[a]);
        break;
    }
    case 4:
    case 5:
        position(0);
        position(1);
        break;
    default: {
        assert(info.valid_axes >= 1 && info.valid_axes <= 4);
        // Codes 1 and 2 are one above their axis index; 4 stands for Z and needs its own case, as
        // 4 - 1 would give axis 3.
        const int axis = info.valid_axes == 4 ? 2 : info.valid_axes - 1;
        std::snprintf(lines[n++], MESSAGE_LINE, tr("@PROBE_INFO_POSITION_WITH_AXIS_LBL"),
                      axis_letter(axis), decimals(), part[axis]);
        break;
    }
    }
    const char* shown[6];
    for (int i = 0; i < n; ++i)
        shown[i] = lines[i];
    message_window_lines(shown, n, 1);
    int key = 0;
    // Any one key closes the window; it is used up here and does not reach the menu.
    wait_for_key(&key);
    message_window_lines(nullptr, 0, 0);
}

// Opens the form again after each cycle, good or failed, and after a redraw request, until Esc.
void rotation_screen_loop() {
    while (probing_screen(7) != KEY_ESC) {
    }
}

void manual_rotation_screen_loop() {
    while (probing_screen(8) != KEY_ESC) {
    }
}

int manual_rotation_two_points() {
    update_positions(22);
    // The first position is copied, because the next update_positions overwrites machine_position.
    double p1[5];
    for (int a = 0; a < 5; ++a)
        p1[a] = machine_position[a];
    show_message(tr("FIRST position accepted."), 2000);
    for (;;) {
        const int key = next_key(29);
        if (key == KEY_ESC) return KEY_ESC;
        if (key != KEY_F10) continue;
        update_positions(22);
        // The points must differ by at least 0.1 in X, whatever their distance in Y. From (0, 0),
        // a second point at (0.05, 3) is refused for its X value and one at (0.05, 0.05) as too
        // close; the first point is kept and the operator jogs on.
        if (std::fabs(machine_position[0] - p1[0]) >= 0.1) break;
        show_refusal_until_key(tr(std::fabs(machine_position[1] - p1[1]) >= 0.1
                                      ? "SECOND point must have different X value."
                                      : "SECOND point too close to FIRST point."));
    }
    // Quarter turns make the result independent of the order of the points: (0, 0) to (10, 1)
    // gives about 5.7 degrees, and the reverse gives about -174.3, which also comes to 5.7. A wall
    // at 84.3 degrees gives -5.7.
    const double a = normalise_rotation(
        std::atan2(machine_position[1] - p1[1], machine_position[0] - p1[0]));
    char text[MESSAGE_LINE];
    const int wcs = master_ipmodal->WCS_number;
    std::snprintf(text, sizeof text, "%s %d.", tr("Rotation angle calculated for WCS #"), wcs);
    show_message(text, 2000);
    // The angle goes into the table first, as the offsets, the readout and the saved file are all
    // taken from it.
    wcs_set_rotation_radians(wcs, a);
    jpm_update_work_offsets();
    dro_update(2);
    save_wcs_file(cncreg_home_directory());
    return KEY_F10;
}
