/*
 * Runs the tilt table screens: one edits the three side lengths a, b and c, the other finds a
 * rotation centre by probing a ball at three tilt positions. The finder's keys change the shared
 * state tc, and each measurement fills one point of the chosen axis. Once all three points are in,
 * a circle is laid through them and its centre shown. Saving works the centre out again from the
 * stored points, sets two machine parameters and writes the parameter file. tc outlives the menu,
 * so points measured earlier are still there when the operator comes back.
 */
#include "zph10/probing/tilt_table.h"
#include "zph10/base/clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/units_counts.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/probing/probing_cycles.h"
#include "zph10/screen/cell_table.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The centre finder's state, kept while the control runs.
struct tilt_center_t {
    // Axis index, 3 or 4: F1 switches between the two. It also indexes the first dimension of the
    // arrays below.
    int axis = 3;
    // 0 to 2 here, shown to the operator as 1 to 3.
    int point = 0;
    int choice = 1; // 1 rotary table, -1 tail stock
    // Ball centres by axis, point and coordinate (X, Y, Z).
    double ball[5][3][3] = {};
    int measured[5][3] = {};
    // By axis: element 0 is Z, element 1 is Y for axis 3 and X for axis 4.
    double centre[5][2] = {};
    // Set when a centre has been worked out. Saving leaves it set and raises the saved flag beside
    // it, so F10 can write the same centre again, while Esc asks only when this one stands alone.
    bool unsaved = false;
    bool saved = false;
    // The axis whose heading was last written to the log. With -1 the first measurement writes
    // one.
    int last_axis_named = -1;
} tc;

// The cells count from 1 and the array from 0, so captions[9] is F10. A null caption is handed on
// as it is.
void soft_keys(const char* const captions[10]) {
    for (int n = 1; n <= 10; ++n)
        softkey_set_cell(n, captions[n - 1], scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                         scr_colors[SC_SOFTKEY_TEXT]);
}

// Searches downwards, so the highest axis with flag 256 wins when several carry it; with none the
// answer is axis 0.
int tilt_axis() {
    for (int a = 4; a >= 0; --a)
        if (axis_flags(a) & 256) return a;
    return 0;
}

// Clears four text lines and draws them again: one for each point, the fourth for the centre. It
// can therefore be called alone after a measurement, without drawing the whole menu.
void draw_status() {
    scr_set_viewport(region_body);
    const int h = mlgt_text_height();
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(0, 160, 300, 160 + 4 * h, 1);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    for (int p = 0; p < 3; ++p) {
        char line[60];
        std::snprintf(line, sizeof line, tc.measured[tc.axis][p] ? "Point %d: Done"
                                                                  : "Point %d: Not Measured",
                      p + 1);
        // The text is looked up with its number already in it, so the message key is the whole
        // line, such as "Point 1: Done".
        mlgt_draw_text(tr(line), 10, 160 + p * h, 0);
    }
    // The centre array keeps its old numbers after a clear; these flags alone decide whether they
    // are shown.
    if (tc.unsaved || tc.saved) {
        char line[80];
        std::snprintf(line, sizeof line,
                      tc.axis == 3 ? "%c axis center Y:%9.4lf   Z%9.4lf"
                                   : "%c axis center X:%9.4lf   Z%9.4lf",
                      axis_letter(tc.axis), tc.centre[tc.axis][1], tc.centre[tc.axis][0]);
        mlgt_draw_text(line, 10, 160 + 3 * h, 0);
    }
}

void draw_picture() {
    static const char* const pictures[3][2] = {{"bmps/mtiltcenter2.bmp", "bmps/mtiltcenter5.bmp"},
                                               {"bmps/mtiltcenter1.bmp", "bmps/mtiltcenter6.bmp"},
                                               {"bmps/mtiltcenter3.bmp", "bmps/mtiltcenter4.bmp"}};
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(320, 20, 600, 200, 1);
    // Row by point, column by axis: point index 1 on axis 4 picks mtiltcenter6.
    draw_bitmap_file(pictures[tc.point][tc.axis == 4 ? 1 : 0], 320, 20, 600, 200, 0, 1);
    draw_status();
}

void draw_center_menu() {
    mlgt_clear_body();
    draw_centered_text(tr("Tilt Table Rotation Center"), 0);
    const int h = mlgt_text_height();
    const char* steps[5] = {"1) Select axis to find center of rotation", "2) Select Point to measure",
                            "3) Move probe and axis to position", "4) Press cycle start",
                            "5) Repeat for 2 other points"};
    for (int i = 0; i < 5; ++i)
        mlgt_draw_text(tr(steps[i]), 20, (i + 1) * h, 0);
    char row[120];
    std::snprintf(row, sizeof row, "%s %c   %s %d", tr("@AXIS_LABEL"), axis_letter(tc.axis),
                  tr("Point"), tc.point + 1);
    mlgt_draw_text(row, 20, 7 * h, 0);
    // The table or tail stock choice is offered for axis 3 only, the same condition under which
    // the space key changes it.
    if (tc.axis == 3) {
        std::snprintf(row, sizeof row, "%s %s", tr("Rotary Table or Tail Stock?"),
                      tr(tc.choice == 1 ? "Rotary Table" : "Tail Stock"));
        mlgt_draw_text(row, 20, 8 * h, 0);
    }
    const char* keys[10] = {"\\Toggle\\Axis", "\\Toggle\\Point", "MDI", tr("Clear"), tr("Debug"),
                            nullptr, nullptr, nullptr, nullptr, tr("Save")};
    soft_keys(keys);
    draw_picture();
}

// One ball centre: the boss cycle on the 1.0 ball for X and Y, then a touch
// down for Z.
int probe_point() {
    double d = 0, length = 0;
    // Without usable probe offsets no cycle is started.
    if (!probe_tool_offsets(&d, &length)) return PROBE_BAD_TOOL;
    int status = probe_boss_cycle(0, tc.choice, 1.0, d + 0.55);
    if (status) return status;
    double* ball = tc.ball[tc.axis][tc.point];
    // X and Y are copied before the Z touch, because that cycle reports through the same
    // structure.
    ball[0] = probing_information.position[0];
    ball[1] = probing_information.position[1];
    status = probe_axis_cycle(2, -1);
    if (status) return status;
    // The touch meets the top of the ball, and the centre of a 1.0 ball lies its radius lower: a
    // touch at Z -2.0 gives a centre at -2.5.
    ball[2] = probing_information.position[2] - 0.5;
    return 0;
}

// Forgets the points of the chosen axis only; those of the other axis stay. The next measurement
// starts again at the first point.
void clear_axis() {
    for (int p = 0; p < 3; ++p) {
        tc.measured[tc.axis][p] = 0;
        for (double& v : tc.ball[tc.axis][p])
            v = 0;
    }
    tc.point = 0;
    tc.unsaved = tc.saved = false;
}

// Probes the chosen point and appends it to the log. When that axis has all three points, it
// checks the tram and then works out the centre. The log is opened first, and if that fails
// nothing is probed. Every later way out has to close it.
void measure() {
    FILE* f = osi_fopen("tiltdata.out", "a");
    if (!f) return;
    const std::time_t now = wall_clock_now();
    char date[32] = "";
    // ctime ends its text with a newline; the limit of 24 characters leaves it off.
    std::snprintf(date, sizeof date, "%.24s", std::ctime(&now));
    std::fprintf(f, "@date %24.24s\n", date);
    if (tc.axis != tc.last_axis_named)
        std::fprintf(f, "\nCenter of rotation being found for %c axis\n", axis_letter(tc.axis));
    tc.last_axis_named = tc.axis;
    if (probe_point() == 0) {
        tc.measured[tc.axis][tc.point] = 1;
        const double* b = tc.ball[tc.axis][tc.point];
        std::fprintf(f, "Ball Center Point %d at angle %9.4lf X: %9.4lf Y: %9.4lf Z: %9.4lf\n",
                     tc.point + 1, part_position[tc.axis], b[0], b[1], b[2]);
        draw_status();
    }
    const int a = tc.axis;
    if (tc.measured[a][0] && tc.measured[a][1] && tc.measured[a][2]) {
        // Axis 3 turns the ball in the Y-Z plane, so X should be the same at every point; axis 4
        // turns it in X-Z, so there it is Y.
        const int k = a == 3 ? 0 : 1; // the tram coordinate
        const double(*p)[3] = tc.ball[a];
        const double d = p[0][k] - p[2][k];
        // There is no tolerance: any difference between the first and third point brings up the
        // question.
        if (std::fabs(d) > 0) {
            // The angle of the line from first to third point, seen from above. On axis 3, with
            // the first at X 0, Y 0 and the third at X 0.01, Y 5, d is -0.01 and the angle
            // atan2(0.01, 5), about 0.115 degrees.
            const double degrees = 180 / PI *
                                   (a == 3 ? std::atan2(p[2][0] - p[0][0], p[2][1] - p[0][1])
                                           : std::atan2(p[0][1] - p[2][1], p[0][0] - p[2][0]));
            char question[200];
            std::snprintf(question, sizeof question,
                          "%c axis out of tram by %9.4lf, %9.8lf degrees\nKeep measured points "
                          "(Y/N)?;",
                          axis_letter(a), d, degrees);
            const int key = show_message_wait_key(question);
            std::fprintf(f, "%c axis out of tram by %9.4lf, %9.8lf degrees\n", axis_letter(a), d,
                         degrees);
            // Any key but Y throws the three points away, so no centre is worked out from them.
            if (key != 'Y' && key != 'y') {
                clear_axis();
                show_message(tr("Data Reset"), 750);
                std::fclose(f);
                draw_picture();
                return;
            }
        }
        // The circle is fitted in the plane the ball moves in: Y and Z for axis 3, X and Z for
        // axis 4.
        const int jx = a == 3 ? 1 : 0;
        const double j[3] = {p[0][jx], p[1][jx], p[2][jx]}, z[3] = {p[0][2], p[1][2], p[2][2]};
        double cj = 0, cz = 0;
        if (!tilt_circle_centre(j, z, &cj, &cz)) {
            // Points on one line (or on one spot) have no circle: nothing is
            // shown or kept as a centre.
            show_refusal_until_key(tr("The three points lie on one line: measure them again"));
        } else {
            // Z goes first, the order in which draw_status reads the pair.
            tc.centre[a][0] = cz;
            tc.centre[a][1] = cj;
            tc.unsaved = true;
            draw_status();
            std::fprintf(f, a == 4 ? "Rotation Center X: %9.4lf Z: %9.4lf \n\n"
                                   : "Rotation Center Y: %9.4lf Z: %9.4lf \n\n",
                         cj, cz);
        }
    }
    std::fclose(f);
}

// Needs all three points and a centre worked out from them. The parameters are set in memory
// first, then the file is written; if setting them fails, the file is not touched and the operator
// gets the same message as for an empty save.
bool save_centre() {
    const int a = tc.axis;
    if (!(tc.measured[a][0] && tc.measured[a][1] && tc.measured[a][2]) || !tc.unsaved) {
        show_message(tr("Nothing to Save"), 750);
        return false;
    }
    if (!tilt_center_store(a, tc.ball[a])) {
        show_message(tr("Nothing to Save"), 750);
        return false;
    }
    save_parameter_file(cncreg_home_directory());
    show_message(tr("Center Saved"), 750);
    tc.saved = true;
    return true;
}

} // namespace

// For (0,0), (2,0) and (0,2) d is 8, the squared distances from the origin are 0, 4 and 4, and
// both results come to 8/8, the centre (1,1). When the points are refused as lying on one line the
// outputs are left unwritten.
bool tilt_circle_centre(const double j[3], const double z[3], double* cj, double* cz) {
    // The circumcentre by the perpendicular bisectors; the determinant is
    // twice the triangle's area, zero for points on one line or one spot.
    const double ax = j[0], ay = z[0], bx = j[1], by = z[1], cx = j[2], cy = z[2];
    const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    const double scale = std::fabs(bx - ax) + std::fabs(by - ay) + std::fabs(cx - ax) +
                         std::fabs(cy - ay);
    // The determinant grows with the square of the triangle's size, so the limit does too and the
    // test works alike for small and large circles. In the example scale is 4 and the limit
    // 1.6e-11. Written as a negated comparison, it also refuses coordinates that are not numbers.
    if (!(std::fabs(d) > 1e-12 * (scale * scale + 1e-300)) || scale == 0) return false;
    const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    *cj = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
    *cz = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
    return std::isfinite(*cj) && std::isfinite(*cz);
}

// Axis 3 goes to parameters 116 (Y) and 117 (Z), otherwise 118 (X) and 119 (Z). Only the
// parameters in memory change; the caller writes the file. Both calls share one status, and the
// result is true only if it is still zero after them.
bool tilt_center_store(int axis, const double points[3][3]) {
    const int jx = axis == 3 ? 1 : 0;
    const double j[3] = {points[0][jx], points[1][jx], points[2][jx]};
    const double z[3] = {points[0][2], points[1][2], points[2][2]};
    double cj = 0, cz = 0;
    if (!tilt_circle_centre(j, z, &cj, &cz)) return false;
    int status = 0;
    const int first = axis == 3 ? 116 : 118;
    parm_set(machine_info, first, cj, &status);
    parm_set(machine_info, first + 1, cz, &status);
    return status == 0;
}

void tilt_table_parameters_menu() {
    axis_info_t& info = axis_info[tilt_axis()];
    // Edits are made on this copy, so Esc can leave without undoing anything; F10 alone carries
    // them into the axis data.
    double values[3] = {info.tilt_a, info.tilt_b, info.tilt_c};
    const char* names[3] = {"a:", "b:", "c:"};
    int field = 0;
    for (;;) {
        mlgt_clear_body();
        draw_centered_text(tr("Tilt Table Parameters"), 0);
        const int h = mlgt_text_height();
        mlgt_draw_text(tr("Side"), 40, 2 * h, 0);
        mlgt_draw_text(tr("Length"), 100, 2 * h, 0);
        for (int i = 0; i < 3; ++i) {
            char text[40];
            std::snprintf(text, sizeof text, "%15.10f", values[i]);
            mlgt_draw_text(names[i], 40, (3 + i) * h, 0);
            // The chosen field is drawn with its colours swapped, and they are put back before the
            // next name is drawn.
            if (i == field) mlgt_set_colors(scr_colors[SC_BACKGROUND], scr_colors[SC_TEXT]);
            mlgt_draw_text(text, 100, (3 + i) * h, 0);
            mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
        }
        draw_bitmap_file("bmps/mtiltABC.bmp", 250, 20, 550, 226, 0, 1);
        const char* keys[10] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, tr("Accept")};
        soft_keys(keys);
        int key = 0;
        wait_for_key(&key);
        if (key == KEY_ESC) return;
        if (key == KEY_F10) {
            info.tilt_a = values[0];
            info.tilt_b = values[1];
            info.tilt_c = values[2];
            save_config_file(cncreg_home_directory());
            // The new triangle moves the tilt axis's travel limits now, not
            // at the next start.
            compute_tilt_table_limits();
            return;
        }
        // Adding 2 modulo 3 is one step up with wrap-around: from field 0 to 2, from 1 to 0.
        if (key == KEY_UP || key == KEY_DOWN) field = (field + (key == KEY_UP ? 2 : 1)) % 3;
        if (key == KEY_ENTER || (key >= '0' && key <= '9') || key == '.' || key == '-') {
            char text[24] = "";
            // A typed character goes back into the queue so that the input field, opened empty,
            // takes it as its first. Enter opens the field on the present value instead.
            if (key != KEY_ENTER) key_queue_unget(key);
            else std::snprintf(text, sizeof text, "%.10f", values[field]);
            scr_set_viewport(region_body);
            // Leaving the input with any key but Enter keeps the old value, and so does text that
            // is not a number.
            if (get_string(text, "###############", 100, (3 + field) * h, nullptr, nullptr) ==
                KEY_ENTER) {
                double v = 0;
                if (cell_text_number(text, &v)) values[field] = v;
                else show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
            }
        }
    }
}

void tilt_center_menu() {
    draw_center_menu();
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        int redraw = 0;
        if (key == KEY_F3) {
            // MDI through the idle hot key that runs it; the menu, its
            // picture and status lines come back afterwards.
            int mdi = KEY_ALT_M;
            if (installed_operation_ports().idle_hot_keys)
                installed_operation_ports().idle_hot_keys(&mdi, 28, &redraw);
            draw_center_menu();
            continue;
        }
        // Cycle start is held back from the hot keys so that it reaches the switch below and
        // starts a measurement.
        if (installed_operation_ports().idle_hot_keys && key != KEY_ALT_S)
            installed_operation_ports().idle_hot_keys(&key, 28, &redraw);
        // A hot key that took the screen (MDI, the screen saver) leaves it
        // to be drawn again.
        if (redraw) draw_center_menu();
        switch (key) {
        case KEY_F1:
            tc.axis = tc.axis == 3 ? 4 : 3;
            // An axis with the letter N is passed over by switching straight back.
            if (axis_letter(tc.axis) == 'N') tc.axis = tc.axis == 3 ? 4 : 3;
            // Axis 4 has no tail stock choice, so a -1 left from axis 3 must not reach the boss
            // cycle.
            if (tc.axis == 4) tc.choice = 1;
            draw_center_menu();
            break;
        case KEY_F2:
            tc.point = (tc.point + 1) % 3;
            draw_center_menu();
            break;
        case KEY_F4:
            clear_axis();
            draw_center_menu();
            show_message(tr("Data Reset"), 750);
            break;
        case KEY_F5:
        case KEY_ALT_S:
        case KEY_CONSOLE_START:
            measure();
            draw_center_menu();
            break;
        case KEY_F10:
            save_centre();
            break;
        case ' ':
            if (tc.axis == 3) {
                // The choice is a sign, 1 or -1, so negating it switches between the two.
                tc.choice = -tc.choice;
                draw_center_menu();
            }
            break;
        case KEY_ESC:
            if (tc.unsaved && !tc.saved && is_yes_key(show_message_wait_key(tr("@PROMPT_SAVE_CHANGES"))))
                save_centre();
            return;
        default:
            break;
        }
    }
}

// The picture and keys are drawn again on every round, since both submenus clear the body and set
// their own keys.
void tilt_table_menu() {
    for (;;) {
        mlgt_clear_body();
        draw_centered_text(tr("Tilt Table Configuration"), 0);
        draw_bitmap_file("bmps/mtilttable6.bmp", 158, 20, 481, 220, 0, 1);
        const char* keys[10] = {"\\Set\\Parms", "\\Find\\Center", nullptr, nullptr, nullptr,
                                nullptr,        nullptr,          nullptr, nullptr, nullptr};
        // The exit key first: it clears every key before it sets its own.
        softkey_show_esc_exit();
        soft_keys(keys);
        int key = 0;
        wait_for_key(&key);
        if (key == KEY_ESC) return;
        if (key == KEY_F1) tilt_table_parameters_menu();
        if (key == KEY_F2) tilt_center_menu();
    }
}
