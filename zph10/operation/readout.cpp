/*
 * Shows the axis values on two panels and repaints only what changed. dro_update takes a numbered
 * request: some requests only set file-level state and return, the others go on to refresh, which
 * reads the positions, formats the visible axes and passes a caption to the panel when its text
 * differs from the cached one. The small panel is updated in the same pass through
 * second_dro_update and shows the opposite quantity: distance to go beside the current position,
 * or the reverse. The panels are made on first use, and a full redraw resets the caches so that
 * the captions are written again.
 */
#include "zph10/operation/readout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "zph10/base/messages.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/readout_widgets.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

int dro_coordinate_mode = 21;

namespace {

constexpr int AXES = 5;
constexpr int READOUT_COLOUR = 17; // palette entry of the readout texts
// Largest value per unit index, inch then millimetre (9999.9999 times 25.4). reset_caches goes one
// past it to get a number that no position within the limit can equal.
constexpr double UNIT_LIMIT[2] = {9999.9999, 253999.997};
constexpr char DEG = char(0xB0);

int readout_mode = 0;
// Set by requests that need a repaint but return at once. It counts only while readout_mode is 1,
// so a repaint asked for on a hidden readout waits until it is shown.
int redraw_pending = 0;
int position_kind = 20; // 20 current position, 21 distance to go
int value_state = 26;   // 27 values, 26 dashes
int last_value_state = 26;
int last_position_kind = 21;
int last_wcs_shown = 255;
// The wish set by requests 0 and 1; whether the panel really shows also depends on display_flag(8)
// and on the PLC display being closed.
int second_shown_wanted = 1;
int second_last_content = -1;
// Axis index for each slot, main panel first. Captions, labels and meters are addressed by slot,
// but values, caches and unit factors by axis, so the two subscripts must not be swapped even
// while the order is 0 to 4.
int slot_order[2][AXES] = {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}};
double cached_value[2][AXES];
std::string cached_text[2][AXES];
double unit_factors[2][AXES] = {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};
const char* unit_labels[4] = {"", "", "", ""};
Dro* main_panel = nullptr;
Dro* second_panel = nullptr;

// Parameter 143 is a sum of bits: 1 drive meters, 2 their bevel, 4 a fifth inch decimal on the
// main panel, 8 the second readout. A value of 9 gives meters and the second readout.
bool display_flag(int bit) {
    return (std::lround(machine_param(143)) & bit) != 0;
}

// Folds every answer other than 1 to inch, which keeps the result a valid subscript for the
// two-element tables.
int unit_index() {
    return units_index() == 1 ? 1 : 0;
}

int decimals(bool main) {
    if (unit_index() == 1) return 3;
    return main && display_flag(4) ? 5 : 4;
}

// Puts an out-of-range number and a blank text in the caches, so that both comparisons fail on the
// next pass and the caption is written even if the axis has not moved.
void reset_caches(int which) {
    for (int a = 0; a < AXES; ++a) {
        cached_value[which][a] = UNIT_LIMIT[unit_index()] + 1.0;
        cached_text[which][a] = std::string(11, ' ');
    }
}

void fetch_unit_labels() {
    unit_labels[0] = tr("@INCHES_LABEL");
    unit_labels[1] = tr("@MM_LABEL");
    unit_labels[2] = tr("@INCHES_ABBREV");
    unit_labels[3] = tr("@MM_LABEL");
}

TColor readout_colour() {
    return scr_colors[READOUT_COLOUR];
}

// The port is optional; when none is installed the display counts as closed.
bool plc_display_open() {
    return installed_operation_ports().plc_io_display_on &&
           installed_operation_ports().plc_io_display_on();
}

// A form that went away took the panels' widgets with it (a test makes a form
// per case): the panels are dropped, to start again on the form in use.
void drop_dead_panels() {
    // The main panel's widget stands for both, since create_panels puts the two on the same form.
    // Nulling both pointers is what makes create_panels build a new pair.
    if (main_panel && !main_panel->widget()) {
        delete main_panel;
        delete second_panel;
        main_panel = second_panel = nullptr;
    }
}

// Does nothing while a live pair exists. Without a main form the pointers stay null, so callers
// have to test main_panel afterwards.
void create_panels() {
    drop_dead_panels();
    if (main_panel) return;
    TCncForm* form = gr_main_form();
    if (!form) return;
    const double s = GetScreenScale();
    const scr_region_t& r = region_readout;
    main_panel = new Dro(form);
    main_panel->set_color(scr_colors[SC_BACKGROUND]);
    // Positions on the design surface, which is centred in the form.
    const int x0 = form->surface_left, y0 = form->surface_top;
    // The top 20 design units stay outside the panel, because the title and the work coordinate
    // label are drawn there. With scale 1.5, top 30 and bottom 230 the panel starts 75 pixels down
    // the surface and is 270 high.
    main_panel->set_bounds(x0 + r.left, y0 + int(s * (r.top + 20)), int(s * (r.right - r.left)),
                           int(s * (r.bottom - r.top - 20)));
    main_panel->SetAxisCount(AXES);
    main_panel->SetFontColor(readout_colour());
    main_panel->set_visible(false);
    // Samples in the shapes that dro_format_main produces: numbers, dashes, angles with and
    // without turns, and asterisks. A change of format there belongs here too.
    static const char* const main_scenarios[] = {
        "+999999.9999",     "+99999.99999",     "+------.----",     "+-----.-----",
        "      999.99\xB0", "     +999.99\xB0", "+9999R999.99\xB0", "+****R999.99\xB0",
        "*****.*****",      "******.****",      "*******.***",      "---------.--\xB0"};
    for (const char* sc : main_scenarios)
        main_panel->AddScenario(sc);

    const scr_region_t& q = region_readout_side;
    second_panel = new Dro(form);
    second_panel->set_color(scr_colors[SC_BACKGROUND]);
    second_panel->set_bounds(x0 + q.left, y0 + int(s * (q.top + 20)),
                             int(s * (q.right + 1 - q.left) + 1.0),
                             int(s * (q.bottom - q.top - 20)));
    TFontSpec f = second_panel->font();
    f.weight = 60;
    second_panel->set_font(f);
    second_panel->SetAxisCount(AXES);
    second_panel->SetFontColor(readout_colour());
    second_panel->set_visible(false);
    static const char* const second_scenarios[] = {"+9999.9999", "+999.99999", "+----.----",
                                                   "+---.-----", "***.*****",  "****.****",
                                                   "*****.***"};
    for (const char* sc : second_scenarios)
        second_panel->AddScenario(sc);
    // New panels hold no captions yet; caches left from an earlier pair would match and leave the
    // axes blank.
    reset_caches(0);
    reset_caches(1);
}

// Values of the five axes in display units for a position kind (20 current
// part position, anything else distance to go) or the machine position.
void axis_values(bool machine, int kind, const double factor[AXES], double v[AXES]) {
    for (int a = 0; a < AXES; ++a) {
        if (machine) {
            v[a] = machine_position[a];
        } else if (kind == 20) {
            v[a] = part_position[a];
        } else {
            v[a] = 0.0;
            if (current_state_info && (axis_is_driven(a) || axis_letter(a) == '@')) {
                // Distance to go exists only in control modes 1 and 2: a state position of 5.0
                // with the machine at 3.5 gives 1.5. In other modes this read has a side effect:
                // it sets the state position to the machine's, and the value stays 0.
                if (run_state.control_mode == 1 || run_state.control_mode == 2)
                    v[a] = current_state_info->position[a] - machine_position[a];
                else
                    current_state_info->position[a] = machine_position[a];
            }
        }
        v[a] *= factor[a];
    }
}

// Formats in two passes. The first puts the digit count into the format, turning "%%+11.%df" with
// 4 into "%+11.4f"; the second applies that to the value, so the doubled percent sign in the
// argument is required.
std::string format_number(const char* fmt, int digits, double v) {
    char f[16];
    std::snprintf(f, sizeof f, fmt, digits);
    char text[64];
    std::snprintf(text, sizeof text, f, v);
    return text;
}

void draw_title() {
    const char* unit = unit_labels[unit_index()];
    char text[160];
    std::snprintf(text, sizeof text,
                  position_kind == 20
                      ? get_translated_format("@CURRENT_POSITION_FMT", "Current Position (%s)")
                      : get_translated_format("Distance to Go (%s)", "Distance to Go (%s)"),
                  unit);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    // Starts at x 125, right of the work coordinate label, which refresh clears and draws between
    // 5 and 124.
    mlgt_draw_text(text, 125, 2, 1);
}

// Labels one slot for axis a. Where a picture stands for the axis, the main label becomes a blank
// so that the two do not overlap; the second panel gets letters only, which is why '@' reads Z
// there.
void set_slot_labels(int slot, int a) {
    const char letter = axis_letter(a);
    std::string picture, main_label(1, letter), second_label(1, letter);
    const bool waterjet = installed_operation_ports().waterjet_active &&
                          installed_operation_ports().waterjet_active();
    if (letter == '@') {
        picture = "bmps/mmanzsym.bmp";
        main_label = " ";
        second_label = "Z";
    } else if (letter == 'M') {
        picture = "bmps/mmansym.bmp";
        main_label = " ";
    } else if (letter == 'Z' && waterjet) {
        picture = "bmps/mwaterjet.bmp";
        main_label = " ";
    }
    DroAxis* m = main_panel->Axis(slot);
    DroAxis* s2 = second_panel->Axis(slot);
    m->SetLabel(main_label);
    s2->SetLabel(second_label);
    if (!picture.empty()) m->LabelImage()->picture()->load_from_file(picture);
    // The mode label names the axis paired with this one on the handwheels, as a letter or a
    // picture. A partner outside 0 to 4 means no pair and leaves it blank.
    const int partner = handwheel_pairs[a].partner;
    std::string mode_label = " ";
    if (partner >= 0 && partner < AXES) {
        const char pl = axis_letter(partner);
        if (pl == '@')
            m->ModeImage()->picture()->load_from_file("bmps/mmanzsym.bmp");
        else if (pl == 'M')
            m->ModeImage()->picture()->load_from_file("bmps/mmansym.bmp");
        else
            mode_label = std::string(1, pl);
    }
    m->SetModeLabel(mode_label);
}

// Repaints both panels' surroundings and sets up the slots. It expects the main region as the
// viewport; second_dro_refresh switches to its own region and puts this one back before the clear
// below.
void full_redraw() {
    main_panel->SetFontColor(readout_colour());
    second_panel->SetFontColor(readout_colour());
    fetch_unit_labels();
    second_dro_refresh(2);
    redraw_pending = 0;
    readout_mode = 1;
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    draw_title();
    bool changed = false;
    for (int i = 0; i < AXES; ++i) {
        const int a = slot_order[0][i];
        const bool shown = axis_shown_on_dro(a);
        if (shown) set_slot_labels(i, a);
        const bool second = shown && axis_letter(a) != 'M';
        if (main_panel->GetAxisVisible(i) != shown) changed = true;
        if (second_panel->GetAxisVisible(i) != second) changed = true;
        main_panel->SetAxisVisible(i, shown);
        second_panel->SetAxisVisible(i, second);
        second_panel->Axis(i)->Meter()->set_visible(false);
    }
    // The captions and the work coordinate label must be produced again after the clear, so the
    // remembered values are spoiled here; refresh then finds them different in the same pass.
    reset_caches(0);
    last_wcs_shown = 255;
    get_axis_unit_scales(nullptr, unit_factors[0]);
    static bool fitted = false;
    // Refitting is limited to the first time and to a change in the visible slots, the cases in
    // which the layout differs.
    if (changed || !fitted) {
        fitted = true;
        main_panel->ScaleToFit(display_flag(1));
        second_panel->ScaleToFit(false);
    }
}

// One pass over both panels. Environment, viewport and text colours are saved first and put back
// at the end, because screens call this in the middle of their own drawing.
void refresh(int request) {
    // Visibility follows the readout mode; showing it again redraws it.
    if (main_panel->visible() != (readout_mode == 1)) {
        main_panel->set_visible(readout_mode == 1);
        if (readout_mode == 1) redraw_pending = 1;
    }
    const int saved_env = jp_set_environment(JP_ENV_ACTUAL);
    scr_region_t saved_vp;
    scr_get_viewport(&saved_vp);
    TColor text_c, back_c;
    mlgt_get_colors(&text_c, &back_c);
    scr_set_viewport(region_readout);
    // Has to come before axis_values, which takes machine_position and part_position as they
    // stand.
    update_positions(21);

    const bool backplot = installed_operation_ports().backplot_active &&
                          installed_operation_ports().backplot_active();
    // While the backplot is active it receives the positions through its port, and neither panel's
    // captions are touched.
    if (request == 31 || backplot) {
        if (installed_operation_ports().backplot_position_readout)
            installed_operation_ports().backplot_position_readout(4);
    } else {
        if (request == 2 || request == 24 || (redraw_pending && readout_mode == 1)) full_redraw();
        double v[AXES];
        axis_values(dro_coordinate_mode == 22, position_kind, unit_factors[0], v);
        // 0 stands for machine coordinates and is also used when no modal record exists; the label
        // code below turns anything under 1 into the machine label.
        const int w = dro_coordinate_mode == 21 && current_state_ipmodal
                          ? current_state_ipmodal->WCS_number
                          : 0;
        dro_text_style_t style;
        style.values = value_state == 27;
        style.units = unit_index();
        style.decimals = decimals(true);
        for (int i = 0; i < AXES; ++i) {
            const int a = slot_order[0][i];
            if (!main_panel->GetAxisVisible(i)) continue;
            // An unmoved axis must still be formatted again when values change to dashes or the
            // work coordinate system changes. The text comparison that follows then spares the
            // panel a caption it already has.
            if (v[a] != cached_value[0][a] || value_state != last_value_state ||
                w != last_wcs_shown) {
                cached_value[0][a] = v[a];
                style.rotary = axis_is_rotary(a);
                style.tilt = axis_is_tilt_axis(a);
                style.plain = axis_no_angle_format(a);
                style.modulo = (axis_flags(a) & 2) != 0;
                const std::string text = dro_format_main(v[a], style);
                if (text != cached_text[0][a]) {
                    cached_text[0][a] = text;
                    main_panel->SetAxisCaption(i, text);
                }
            }
            DroAxisMeter* meter = main_panel->Axis(i)->Meter();
            const bool bar = axis_is_driven(a) && display_flag(1);
            if (meter->visible() != bar) meter->set_visible(bar);
            if (bar) {
                meter->set_bevel(display_flag(2) ? 2 : 0, 0);
                const int p = axis_drive_percent(a);
                if (p != meter->GetPercent()) meter->SetPercent(p);
            }
        }
        // Updated after the loop, so that every visible axis sees the change of state and not just
        // the first.
        last_value_state = value_state;
        // Only requests 2 and 4 get past the switch in there at this point. Request 24 is already
        // served, since full_redraw refreshed the second panel with request 2.
        second_dro_update(request, position_kind);
        if (w != last_wcs_shown) {
            last_wcs_shown = w;
            if (readout_mode == 1) {
                char label[120];
                if (w < 1)
                    std::snprintf(label, sizeof label, "%s", tr("@MACHINE_LABEL"));
                else
                    format_wcs_label(w, label, sizeof label);
                SetFillColor(scr_colors[SC_BACKGROUND]);
                scr_clear_rect(5, 2, 124, 20);
                mlgt_set_font("Helvetica");
                mlgt_set_font_size(12);
                mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
                mlgt_draw_text(label, 15, 2, 1);
            }
            // The angle mark goes on the first visible slot, or slot 0 if none is visible. It is
            // evaluated again after a full redraw, which sets last_wcs_shown to 255.
            int first = 0;
            while (first < AXES && !main_panel->GetAxisVisible(first))
                ++first;
            if (first == AXES) first = 0;
            const bool angle =
                w >= 1 && current_state_ipmodal && current_state_ipmodal->wcs_rotation_active;
            main_panel->Axis(first)->SetAngleMode(angle);
            second_panel->Axis(first)->SetAngleMode(angle);
        }
        if (last_position_kind != position_kind && readout_mode == 1) {
            fetch_unit_labels();
            SetFillColor(scr_colors[SC_BACKGROUND]);
            scr_clear_rect(125, 2, region_readout.right - region_readout.left, 20);
            draw_title();
        }
        last_position_kind = position_kind;
    }
    scr_set_viewport(saved_vp);
    mlgt_set_colors(text_c, back_c);
    if (saved_env >= 0) jp_set_environment(saved_env);
}

} // namespace

// ---- texts ---------------------------------------------------------------------------

std::string dro_format_main(double v, const dro_text_style_t& style) {
    // Any unit other than 1 is treated as inch. Unknown values return dashes before v is looked
    // at, so v may hold anything when style.values is false.
    const int u = style.units == 1 ? 1 : 0;
    const bool angle_display = (style.rotary || style.tilt) && !style.plain;
    if (!style.values) {
        if (style.rotary && !style.plain) return std::string("------.----") + DEG;
        return u == 0 ? "------.----" : "-------.---";
    }
    if (!angle_display) {
        // Keeps a minus sign off zero: -0.00003 inch with 4 decimals would print as -0.0000 and
        // now gives +0.0000.
        if (std::fabs(v) < (u == 0 ? 0.00005 : 0.0005)) v = 0.0;
        const std::string text = format_number("%%+11.%df", style.decimals, v);
        // The field is 11 wide, but printf widens it when needed. +99999.9999 just fits; 100000
        // inches needs 12 characters and is replaced by asterisks.
        if (text.size() >= 12) return u == 0 ? "******.****" : "*******.***";
        return text;
    }
    if (std::fabs(v) < 0.005) v = 0.0;
    const double s = v >= 0 ? 1.0 : -1.0;
    // Splits the size of the angle into whole turns and a remainder; the sign is kept apart in s.
    // 725.5 gives t = 2 and r = 5.5, shown as +2R005.5000, and -725.5 gives -2R005.5000.
    double t = std::floor(std::fabs(v) / 360.0);
    double r = std::fabs(v) - 360.0 * t;
    char text[64];
    // The angle always has three integer digits (010.0000): one width for
    // every value, as the readout's samples have.
    if (style.modulo) {
        // Folds negative angles into one turn: -90 becomes 270. -360 first becomes 360, which the
        // next line takes to 0.
        if (v < 0) r = 360.0 - r;
        if (r + 0.005 > 360.0) r = 0.0;
        std::snprintf(text, sizeof text, "   %6.4f%c", r, DEG);
        return text;
    }
    // A remainder within 0.005 of a full turn is carried into the turn count: 359.997 shows as
    // +1R000.0000.
    if (r + 0.005 > 360.0) {
        r = 0.0;
        t += 1.0;
    }
    // The turn count appears only from one whole turn on. Sign and count have five places, so from
    // 10000 turns asterisks replace the count while the angle stays readable: 3600010 shows as
    // +****R010.0000.
    if (t == 0)
        std::snprintf(text, sizeof text, "   %+6.4f%c", s * r + 0.0, DEG);
    else if (t >= 10000)
        std::snprintf(text, sizeof text, "%c****R%08.4f%c", s > 0 ? '+' : '-', r, DEG);
    else
        std::snprintf(text, sizeof text, "%+5.0fR%08.4f%c", s * t, r, DEG);
    return text;
}

// Near-zero values lose their sign as on the main readout. The width of 9 is only a minimum:
// +12345.6789 passes whole, while +123456.7890 reaches 12 characters and becomes asterisks.
std::string dro_format_second(double v, int units) {
    const int u = units == 1 ? 1 : 0;
    if (std::fabs(v) < (u == 0 ? 0.00005 : 0.0005)) v = 0.0;
    const std::string text = format_number("%%+9.%df", u == 0 ? 4 : 3, v);
    if (text.size() >= 12) return u == 0 ? "******.****" : "*******.***";
    return text;
}

// Systems 1 to 6 also name their G code, n + 53, so 2 gives G55; higher numbers show the number
// alone. refresh handles values below 1 itself.
void format_wcs_label(int n, char* buffer, int size) {
    if (n > 6)
        std::snprintf(buffer, size_t(size),
                      get_translated_format("@LOCAL_EXTENDED_WCS_FMT", "Work %d"), n);
    else
        std::snprintf(buffer, size_t(size),
                      get_translated_format("@LOCAL_WCS_FMT", "Work %d (G%d)"), n, n + 53);
}

// Zero unless the link is ready and both bit 0x80 and the axis's own bit are set. The output's
// sign is dropped and 128 counts as full: -64 gives 50, and 127 gives 99 by integer division.
int axis_drive_percent(int axis) {
    if (!dual_port_ready()) return 0;
    const int on = dual_read_servo_on_flags();
    if (!(on & 0x80) || !(on & (1 << axis))) return 0;
    return std::abs(servo_axis_pid_out(dual_card_index, axis)) * 100 / 128;
}

// Draws a horizontal bar in one of three frames: 0 none, 1 a rectangle, 2 a line along the bottom.
// Axis -1 draws the percentage regardless of the servos; an axis from 0 up shows a bar only while
// its servo is on.
void draw_percent_meter(int x, int y, int width, int height, int frame, int percent, int axis) {
    const int inset = frame == 0 ? 0 : 1;
    SetDrawColor(scr_colors[SC_FRAME]);
    if (frame == 1) scr_rect(x, y, x + width, y + height, 0);
    if (frame == 2) scr_line(x, y + height, x + width, y + height);
    // The old bar is erased before the early return below, so a servo switched off or a zero
    // leaves an empty meter.
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(x - inset, y + inset, x + width + inset, y + height - inset);
    bool on = axis == -1;
    if (axis >= 0 && dual_port_ready()) {
        const int flags = dual_read_servo_on_flags();
        on = (flags & 0x80) && (flags & (1 << axis));
    }
    if (!on || percent == 0) return;
    const TColor c = percent >= 90   ? scr_colors[SC_OFF]
                     : percent >= 70 ? scr_colors[SC_MIDDLE]
                                     : scr_colors[SC_ON];
    SetFillColor(c);
    // The length is proportional and not clamped here, so percent belongs in 0 to 100: 50 on a
    // width of 50 fills 25 pixels.
    scr_rect(x - inset, y + inset, x + inset + int(width * percent * 0.01), y + height - inset, 1);
}

// ---- services --------------------------------------------------------------------------

void dro_update(int request) {
    // May leave main_panel null when there is no form, hence the tests below; state requests are
    // still recorded in that case.
    create_panels();
    if (main_panel) {
        if (main_panel->GetFontColor() != readout_colour())
            main_panel->SetFontColor(readout_colour());
        if (second_panel->GetFontColor() != readout_colour())
            second_panel->SetFontColor(readout_colour());
    }
    switch (request) {
    case 0:
        readout_mode = 0;
        if (main_panel && main_panel->visible()) main_panel->set_visible(false);
        return;
    case 1:
        readout_mode = 1;
        if (main_panel && !main_panel->visible()) {
            main_panel->set_visible(true);
            redraw_pending = 1;
        }
        return;
    // Only marks the repaint, which happens in the next pass that reaches refresh. Request 32 is
    // the one that repaints at once.
    case 2:
    case 30:
        redraw_pending = 1;
        return;
    case 21:
    case 22:
        dro_coordinate_mode = request;
        return;
    case 23:
        dro_coordinate_mode = dro_coordinate_mode == 21 ? 22 : 21;
        return;
    // Swaps current position and distance to go, then continues to refresh, where 24 forces a full
    // redraw.
    case 24:
        position_kind = position_kind == 21 ? 20 : 21;
        break;
    // No repaint is needed here: the next pass finds value_state different from last_value_state
    // and rewrites the captions.
    case 26:
    case 27:
        value_state = request;
        if (main_panel) main_panel->set_visible(true);
        return;
    // With the mode at 0, refresh hides the main panel and then calls the same port again with 4.
    case 31:
        readout_mode = 0;
        if (installed_operation_ports().backplot_position_readout)
            installed_operation_ports().backplot_position_readout(2);
        break;
    // Turned into 2 for refresh, which runs full_redraw at once.
    case 32:
        readout_mode = 1;
        request = 2;
        break;
    default:
        break;
    }
    if (main_panel) refresh(request);
}

// Request 0 hides the panel, 1 allows it, 2 repaints it and 4 updates the values. content is the
// kind shown on the main readout, 20 or 21; this panel shows the other one.
void second_dro_update(int request, int content) {
    drop_dead_panels();
    if (!second_panel) return;
    scr_region_t saved_vp;
    scr_get_viewport(&saved_vp);
    scr_set_viewport(region_readout_side);
    switch (request) {
    case 0:
        if (display_flag(8)) {
            SetFillColor(scr_colors[SC_BACKGROUND]);
            scr_clear_viewport();
        }
        second_shown_wanted = 0;
        break;
    case 1:
        second_shown_wanted = 1;
        break;
    case 2:
    case 4:
        break;
    // Other requests leave the panel alone, but the viewport set above still has to be put back.
    default:
        scr_set_viewport(saved_vp);
        return;
    }
    const bool shown = second_shown_wanted && display_flag(8) && !plc_display_open();
    if (second_panel->visible() != shown) {
        second_panel->set_visible(shown);
        // A panel that has just appeared needs its background, caches and heading done afresh, so
        // any request is raised to a repaint.
        if (shown) request = 2;
    }
    if (request == 2) {
        if (shown) {
            SetFillColor(scr_colors[SC_BACKGROUND]);
            scr_clear_viewport();
        }
        // Matches neither 20 nor 21, so the heading wiped by the clear is drawn again below.
        second_last_content = -1;
        reset_caches(1);
        get_axis_unit_scales(nullptr, unit_factors[1]);
    }
    if (shown) {
        double v[AXES];
        axis_values(false, content == 21 ? 20 : 21, unit_factors[1], v);
        for (int i = 0; i < AXES; ++i) {
            const int a = slot_order[1][i];
            if (!axis_shown_on_dro(a) || axis_letter(a) == 'M') continue;
            if (v[a] == cached_value[1][a]) continue;
            cached_value[1][a] = v[a];
            const std::string text = dro_format_second(v[a], unit_index());
            if (text != cached_text[1][a]) {
                cached_text[1][a] = text;
                second_panel->SetAxisCaption(i, text);
            }
        }
        if (content != second_last_content) {
            SetFillColor(scr_colors[SC_BACKGROUND]);
            scr_clear_rect(6, 5, region_readout_side.right - region_readout_side.left, 20);
            mlgt_set_font("Helvetica");
            mlgt_set_font_size(12);
            mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
            mlgt_draw_text(content == 21 ? tr("Current Pos") : tr("Dist to Go "), 6, 5, 1);
            second_last_content = content;
        }
    }
    scr_set_viewport(saved_vp);
}

void second_dro_refresh(int request) {
    second_dro_update(request, position_kind);
}

// Dead panels are dropped first; otherwise a panel whose form is gone would be asked for its
// visibility.
bool dro_is_visible() {
    drop_dead_panels();
    return main_panel && main_panel->visible();
}
