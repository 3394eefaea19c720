/*
 * Edits the feature's settings through a working copy. Opening the screen fills vtx_setup_work
 * from the machine parameters and control settings, and the rows edit its fields in place. F10
 * checks the copy, writes it back, saves it and brings dependent program values up to date; Esc
 * leaves without writing, and the next opening loads the copy afresh. A change of machine units
 * also reaches the caller, because the operation list must then be rebuilt.
 */
#include "zph10/vantorix/setup_screen.h"

#include <cmath>

#include "zph10/config/config_common.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/units_change.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/form_rows.h"
#include "zph10/vantorix/list_editor.h"
#include "zph10/vantorix/operation_picture.h"
#include "zph10/vantorix/screen_frame.h"

vtx_setup_values vtx_setup_work;

namespace {

// Returns a reference, so assigning to P(n) changes the live parameter table.
double& P(int n) {
    return machine_info->p[n];
}

// Carries the outcome from vtx_setup_accept to vtx_setup_menu across the menu loop, and is reset
// at each opening.
bool g_units_changed = false;

void accept_key(int) {
    mb_clear_pending_key();
    // Stores the cell contents first, so that the accept works on what was typed last. A refused
    // accept keeps the screen open.
    mb_store_cell_values();
    if (vtx_setup_accept() == 0) mb_leave_menu();
}

void escape_key(int) {
    mb_clear_pending_key();
    mb_leave_menu();
}

void no_yes(int row_id, const char* label, int* value) {
    vtx_obld_choice_row(row_id, label, value, 3, VK_F1, "Toggle");
    vtx_obld_bits_choice(0, "No", 3);
    vtx_obld_bits_choice(1, "Yes", 3);
}

// The stored values are the G-code numbers for units, 20 for inches and 21 for millimeters.
void units_row(int row_id, const char* label, int16_t* value) {
    vtx_obld_choice_row(row_id, label, value, 5, VK_F1, "Toggle");
    vtx_obld_bits_choice(20, "@INCHES_LJ", 5);
    vtx_obld_bits_choice(21, "Millimeters", 5);
}

void setup_draw() {
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
}

} // namespace

// Must run before the rows are built, or they would start from the values of an earlier visit.
// Parameters are doubles, so the toggles go through parm_int.
void vtx_setup_load() {
    vtx_setup_values& w = vtx_setup_work;
    w.comments = parm_int(P(100));
    w.clearance = P(101);
    w.delay = P(102);
    w.corner_override = P(103);
    w.modal_linear = parm_int(P(104));
    w.modal_arc = parm_int(P(105));
    w.modal_drill = parm_int(P(106));
    // P94 holds the fourth axis's other flags too: the row shows bit 0.
    w.rotary = parm_int(P(94)) & 1;
    w.help_icons = parm_int(P(115));
    w.dro_units = control_info.display_units_of_measure;
    w.machine_units = control_info.default_units_of_measure;
}

// Returns 0 once everything is written, or -1 with no parameter touched when the clearance and the
// machine units were both changed.
int vtx_setup_accept() {
    vtx_setup_values& w = vtx_setup_work;
    const bool units_changed = w.machine_units != control_info.default_units_of_measure;
    const bool clearance_changed = w.clearance != P(101);
    if (units_changed && clearance_changed) {
        // Only the two conflicting fields go back; other edits stay in the working copy. Changing
        // 20 to 21 and 0.1 to 2.5 together restores 20 and 0.1.
        w.machine_units = control_info.default_units_of_measure;
        w.clearance = P(101);
        show_message(vtx_tr("Cannot change clearance amount and Machine Units at the same time"),
                     1250);
        // The accept may also run without its screen, in which case there are no cells to reload.
        if (MenuB_menu[VTX_MENU_SETUP].menu_in_use) {
            mb_reload_write_through();
            mb_set_current_cell(VTX_CELL_VALUE, 290);
        }
        return -1;
    }
    P(100) = w.comments;
    P(101) = w.clearance;
    P(102) = w.delay;
    P(103) = w.corner_override;
    P(104) = w.modal_linear;
    P(105) = w.modal_arc;
    P(106) = w.modal_drill;
    // Only bit 0 of P94 belongs to this row; the other flags stay.
    const int p94 = parm_int(P(94));
    // With P94 at 5, No stores 4; with P94 at 4, Yes stores 5.
    P(94) = (p94 & ~1) | (w.rotary ? 1 : 0);
    control_info.display_units_of_measure = w.dro_units;
    P(115) = w.help_icons;
    // Turning the icons on also shows the pictures at once, but turning them off leaves the
    // pictures as they are.
    vtx_show_pictures = parm_int(P(115)) != 0 ? 1 : vtx_show_pictures;
    if (units_changed) {
        control_info.default_units_of_measure = w.machine_units;
        convert_setup_units(cfg::home());
    } else {
        save_config_file(cfg::home());
    }
    parameters_changed = 1;
    save_parameter_file(cfg::home());
    // Read from the table, not the working copy, so that a value altered by the units conversion
    // is the one used.
    vm_current_values.cur_clearance = P(101);
    vm_init_setup_values();
    // Recomputes from the first block, since clearance and units affect the whole program; the
    // other settings do not trigger it.
    if (clearance_changed || units_changed) vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    validate_machine_parameters(machine_info, 1);
    g_units_changed = units_changed;
    if (units_changed) vtx_editor_rebuild = 1;
    return 0;
}

void vtx_setup_menu() {
    vtx_setup_load();
    g_units_changed = false;
    const int active = active_MB_menu_id;
    // Kind 3, because the screen covers both halves of the main area. The push comes before the
    // creation so that the rows belong to this menu.
    vtx_menu_push(VTX_MENU_SETUP, 3);
    mb_create_menu(vtx_main_region(), 5, 5, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_set_draw_handler(setup_draw);
    vtx_obld_set_label_width(200);
    vtx_obld_title_row("Vantorix Setup");
    // The rows receive addresses of these fields, which therefore have to outlive the menu; the
    // working copy is global.
    vtx_setup_values& w = vtx_setup_work;
    vtx_obld_choice_row(10, "Comment Generation", &w.comments, 3, VK_F1, "Toggle");
    vtx_obld_bits_choice(0, "Disabled", 3);
    vtx_obld_bits_choice(1, "@COMMENTS_ENABLED_MSG", 3);
    vtx_obld_length_row(290, "Clearance Amount", &w.clearance);
    vtx_obld_fixed2_row(30, "Spindle/Coolant Delay", &w.delay);
    vtx_obld_fixed2_row(40, "Corner Feedrate Override", &w.corner_override);
    vtx_obld_empty_row();
    no_yes(50, "Modal Linear", &w.modal_linear);
    no_yes(60, "Modal Arc", &w.modal_arc);
    no_yes(70, "Modal Drill/Bore/Tap", &w.modal_drill);
    no_yes(80, "Rotary 4th Axis", &w.rotary);
    units_row(90, "DRO Units", &w.dro_units);
    units_row(100, "Machine Units", &w.machine_units);
    no_yes(110, "Help Icons always on", &w.help_icons);
    mb_add_standard_keys();
    vtx_add_hot_keys();
    vtx_add_axis_keys();
    mb_add_key(VK_F10, vtx_tr("@ACCEPT_BUTTON"), accept_key);
    mb_add_key(VK_ESC, nullptr, escape_key);
    if (mb_find_selectable_cell(0) == 0) mb_set_pending_key(VK_HOME);
    mb_run_menu();
    // Takes no id, so it has to run while this menu is still selected, before the pop selects
    // another.
    mb_destroy_menu();
    vtx_menu_pop(VTX_MENU_SETUP);
    if (active >= 0) mb_select_menu(active);
    // After a units change the list menu, selected again just above, is left as well, so its
    // editor can rebuild with vtx_editor_rebuild set. Any other case only needs a full repaint.
    if (g_units_changed && active == VTX_MENU_LIST)
        mb_leave_menu();
    else
        vtx_redraw_screen(2);
}
