/*
 * Runs the set-up screen on a working copy of the settings. The field editor handles the keys and
 * returns an exit code; the menu then checks the typed value, saves, starts the run or stores the
 * centre according to that code. A value reaches cam_settings, the job data and the job file only
 * through save, which has to come before the run because the run reads cam_settings. After a run
 * or a new centre the texts and the whole screen are built again.
 */
#include "zph10/digitize/cam_setup.h"

#include "zph10/base/messages.h"
#include "zph10/digitize/cam_run.h"
#include "zph10/digitize/cam_settings.h"
#include "zph10/digitize/dig_field_editor.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Labels longer than this are cut (a translation may run long).
constexpr size_t LABEL_SIZE = 29;

const char* const LABEL_KEYS[CAM_FIELDS] = {
    "@COPY_TYPE_LABEL",       "@X_TRAVEL_LABEL_FMT",    "@Y_TRAVEL_LABEL_FMT",
    "@CAM_AXIS_STEP_LABEL",   "@FILE_NAME_LABEL",       "@REPLAY_FEEDRATE_LABEL",
    "@CAM_PLUNGE_RATE_LABEL", "@CAM_Z_SURFACE_LABEL",   "@CAM_Z_CLEAR_LABEL",
    "@CAM_Z_DEPTH_LABEL",     "@CAM_Z_INC_LABEL",       "@PROBE_RADIUS_LABEL"};

struct cam_screen {
    // Edits collect here and become the global settings only in save, so leaving the screen can
    // drop them.
    cam_settings_t work;
    char texts[DFE_MAX_FIELDS][DFE_TEXT_SIZE] = {};
    dfe_editor editor;
    bool changed = false;
    int units = 0;
};

// The labels of rows 1 and 2 are formats filled with the axis letter; a translation has to keep
// that placeholder.
void label_text(int i, char out[LABEL_SIZE]) {
    if (i == 1 || i == 2)
        std::snprintf(out, LABEL_SIZE, tr(LABEL_KEYS[i]), axis_letter(i - 1));
    else
        std::snprintf(out, LABEL_SIZE, "%s", tr(LABEL_KEYS[i]));
}

void fill_texts(cam_screen& s) {
    for (int i = 0; i < CAM_FIELDS; ++i)
        std::snprintf(s.texts[i], DFE_TEXT_SIZE, "%s",
                      cam_field_text(s.work, i, s.units).c_str());
}

void draw_centre_block(int label_x) {
    const char* head = tr("@SET_CENTER_KEY");
    char lines[2][64];
    const int decimals = units_index() == 1 ? 3 : 4;
    for (int a = 0; a < 2; ++a) {
        // The centre is kept in machine coordinates and shown less the total offset: machine 5.0
        // with an offset of 2.0 reads 3.0.
        if (cam_centre_set)
            std::snprintf(lines[a], sizeof lines[a], "%c: %.*f", axis_letter(a), decimals,
                          cam_centre[a] - current_state_ipmodal->total_offset[a]);
        else
            std::snprintf(lines[a], sizeof lines[a], "%c: %s", axis_letter(a),
                          tr("@CENTER_NOT_SET_LN1"));
    }
    const int wider = std::max(mlgt_text_width(lines[0]), mlgt_text_width(lines[1]));
    const int x = (label_x + 190) / 2 - wider / 2;
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(x - 2, 120, label_x - 4, 120 + 3 * 17, 1);
    mlgt_draw_text(head, x, 120, 0);
    mlgt_draw_text(lines[0], x, 137, 0);
    mlgt_draw_text(lines[1], x, 154, 0);
}

// full: everything; otherwise the instructions, the table and the centre.
void cam_digitize_draw(cam_screen& s, bool full) {
    if (screen_blanked) return;
    scr_set_viewport(region_body);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    if (full) {
        softkey_show_accept(1);
        softkey_set_cell(1, tr("@SET_CENTER_KEY"), scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                         scr_colors[SC_SOFTKEY_TEXT]);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        scr_rect(20, 90, 205, 225, 0);
        draw_bitmap_file("bmps/m_digm2.bmp", 20, 90, 205, 225, 0, 1);
        draw_centered_text(tr("@CONTOUR_DIGITIZE_MESSAGE"), 2);
    }
    const char* lines[] = {tr("@CAM_INSTR_LINE1"), tr("@CAM_INSTR_LINE2"),
                           tr("@CAM_INSTR_LINE3"), tr("@CYCLE_START_BEGIN4")};
    draw_texts(lines, 4, 30, 20);
    int widest = 0;
    for (const char* l : lines)
        widest = std::max(widest, mlgt_text_width(l));
    // The labels start 5 pixels after the widest instruction but never left of 320: a width of 250
    // gives 320, a width of 300 gives 335.
    const int label_x = std::max(30 + widest + 5, 320);
    int widest_label = 0;
    for (int i = 0; i < CAM_FIELDS; ++i) {
        char label[LABEL_SIZE];
        label_text(i, label);
        mlgt_draw_text(label, label_x, 20 + 17 * i, 0);
        widest_label = std::max(widest_label, mlgt_text_width(label));
    }
    // The values stand right-aligned, on the screen however long the labels.
    const int right = std::min(10 * mlgt_text_width("W") +
                                   std::min(label_x + widest_label + 5, 550), 635);
    // The editor draws and edits at the positions stored here, so a change of layout needs no
    // change in the editor.
    for (int i = 0; i < CAM_FIELDS; ++i) {
        s.editor.right_x[i] = right;
        s.editor.row_y[i] = 20 + 17 * i;
        dfe_draw_cell(s.editor, s.texts[i], i, i == s.editor.cursor);
    }
    draw_centre_block(label_x);
}

// The order matters: the job block is encoded from cam_settings, and the file is saved after the
// block is filled.
void save(cam_screen& s) {
    cam_settings = s.work;
    store_cam_settings();
    save_job_file(cncreg_home_directory());
    s.changed = false;
}

// Checks and takes the value typed into the field; false when refused.
bool take_value(cam_screen& s, int field) {
    if (field == 0) {
        cam_field_toggle(s.work);
    } else if (const char* refusal = cam_field_accept(s.work, field, s.texts[field], s.units)) {
        show_refusal_until_key(tr(refusal));
        // A refusal left the working copy unchanged, so this puts the last good value back in the
        // row.
        std::snprintf(s.texts[field], DFE_TEXT_SIZE, "%s",
                      cam_field_text(s.work, field, s.units).c_str());
        return false;
    }
    // The accepted value is shown in its standard form; 1.5 typed in inches becomes 1.5000.
    std::snprintf(s.texts[field], DFE_TEXT_SIZE, "%s",
                  cam_field_text(s.work, field, s.units).c_str());
    s.changed = true;
    return true;
}

// Refuses a start without a centre or a depth; true when it may go.
bool may_start(const cam_screen& s) {
    // Typed depths and increments are already checked, but values loaded from the job block are
    // not. The negated comparisons also refuse a value that is not a number.
    const char* refusal = nullptr;
    if (!cam_centre_set)
        refusal = tr("@CENTER_NOT_DEFINED_ERR");
    else if (!(s.work.z_depth > 0))
        refusal = tr("Z depth must be greater than zero");
    else if (!(s.work.z_inc > 0))
        refusal = tr("Z depth increment must be greater than zero");
    if (refusal) show_refusal_until_key(refusal);
    return refusal == nullptr;
}

} // namespace

void cam_digitize_menu() {
    cam_screen s;
    s.units = units_index() == 1 ? 1 : 0;
    s.editor.variant = dfe_contour_variant();
    // The editor calls this before it returns DFE_F1; the menu saves and sets cam_centre_set
    // afterwards.
    s.editor.on_f1 = [] {
        // The centre is where the machine stands.
        update_positions(22);
        for (int a = 0; a < 5; ++a)
            cam_centre[a] = machine_position[a];
    };
    s.editor.redraw_screen = [&s] { cam_digitize_draw(s, true); };
    load_cam_settings();
    s.work = cam_settings;
    for (;;) {
        fill_texts(s);
        cam_digitize_draw(s, true);
        int code = DFE_FIRST, field = 0;
        do {
            digitize_field_editor(s.editor, s.texts, &field, &code);
            // Each of these exits carries a new value. A refusal turns into DFE_REEDIT, which
            // reopens the same row; otherwise an accept or start made during typing becomes the
            // plain code and is carried out below.
            if (code == DFE_VALUE || code == DFE_ACCEPT_EDIT || code == DFE_START_EDIT) {
                if (!take_value(s, field)) {
                    code = DFE_REEDIT;
                } else if (code == DFE_ACCEPT_EDIT) {
                    code = DFE_ACCEPT;
                } else if (code == DFE_START_EDIT) {
                    code = DFE_START;
                }
            }
            // F10 saves and stays on the screen, since DFE_ACCEPT also continues the loop.
            if (code == DFE_ACCEPT) save(s);
        } while (code == DFE_VALUE || code == DFE_REEDIT || code == DFE_ACCEPT);
        // A start saves even without changes, and does so before may_start, so a refused start has
        // still stored the settings. Esc drops whatever was not saved.
        if ((s.changed && code != DFE_LEAVE) || code == DFE_START || code == DFE_F1) save(s);
        if (code == DFE_START) {
            if (may_start(s)) {
                cam_digitize_draw(s, false);
                cam_digitize_run();
                // The run may have renamed its file.
                s.work = cam_settings;
            }
            continue;
        }
        if (code == DFE_F1) {
            show_message(tr("@CENTER_POS_SET"), 750);
            cam_centre_set = true;
            continue;
        }
        break;
    }
    oper_statwin_update(2);
}
