/*
 * Turns a whole drawing into engraving or contouring operations in the program list and, on
 * request, posts them to a file. dxf_engrave_drawing drives the steps in a fixed order: chains are
 * built and ordered, converted to operations, given the form's values, recomputed and then posted.
 * The form, its check and the step that writes the values into the operations share the global
 * parameters below. dxf_contouring_mode and dxf_cam_entry decide which rows the form shows and
 * which values are checked, so both must be set before the run starts.
 */
#include "zph10/dxf/dxf_engrave.h"
#include "zph10/base/key_codes.h"
#include "zph10/dxf/dxf_ports.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/dxf/dxf2vtx.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/screen/step_cancel.h"
#include "zph10/files/load_flow.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_recompute.h"
#include "zph10/vantorix/parameter_blocks.h"

// These keep their values from one form to the next, except that opening the form sets the
// clearance anew, and a rate that is not above 0 is replaced by the current one.
double dxf_engrave_surface = 0.0;
double dxf_engrave_clearance = 0.0;
double dxf_engrave_plunge_rate = 0.0;
double dxf_engrave_feedrate = 0.0;
double dxf_engrave_depth = 0.0;
int16_t dxf_engrave_coolant = 9;
int32_t dxf_engrave_spindle_speed = 0;
uint8_t dxf_engrave_tool = 0;

namespace {

constexpr int ENGRAVE_MENU_ID = 6; // the entry form's slot

// Row labels of the form (kept for the menu's string cells).
char g_labels[12][40];
char g_title[40];
char g_colon[] = ": ";
bool g_accepted = false;

// A failed check leaves the menu open with its message, so the form can only return true with
// values that passed.
void accept_key(int) {
    mb_clear_pending_key();
    if (engraving_check_params() != 0) return;
    g_accepted = true;
    mb_leave_menu();
}

void escape_key(int) {
    mb_clear_pending_key();
    g_accepted = false;
    mb_leave_menu();
}

// Index of the next free label buffer. The cells are bound to the buffers themselves, so each row
// needs its own until the menu is destroyed. The fullest form takes 8 of the 12.
int g_row = 0;
// The value cell is added last, so the caller's mb_bind_cell call right after this one attaches to
// it. Row ids match the numbers engraving_check_params gives vtx_op_error, apart from the sign:
// 460 here, -460 there.
void label_row(int row_id, const char* label) {
    std::snprintf(g_labels[g_row], sizeof g_labels[g_row], "%s", tr(label));
    mb_add_row(row_id);
    mb_add_cell(1, 210, 1, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_string(g_labels[g_row], 0);
    mb_add_cell(3, 12, 1, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_string(g_colon, 0);
    mb_add_cell(4, 90, 3, MB_ATTR_WRITE_THROUGH);
    ++g_row;
}

int decimals() {
    return vtx_units_code() == 20 ? 4 : 3;
}

} // namespace

int engraving_check_params() {
    // Half of 0.0001 or 0.00254, depending on the units, is the tolerance for the comparisons
    // below and ends with this function.
    tg_tolerance_scope tol(vtx_by_units(0.0001, 0.00254) / 2);
    const char* const feed = "Feedrate must be greater than 0";
    // The contouring form has no clearance, depth or plunge rows, so a complaint about one of them
    // could not be answered there.
    if (dxf_contouring_mode) {
        if (parmle(dxf_engrave_feedrate, 0)) return vtx_op_error(-131, tr(feed));
        return 0;
    }
    if (parmle(dxf_engrave_clearance, 0)) return vtx_op_error(600, tr("Clearance amount must be greater than 0"));
    if (parmle(dxf_engrave_depth, 0)) return vtx_op_error(620, tr("Depth must be greater than 0"));
    if (parmle(dxf_engrave_plunge_rate, 0)) return vtx_op_error(-460, tr("Plunge rate must be greater than 0"));
    if (parmle(dxf_engrave_feedrate, 0)) return vtx_op_error(-131, tr(feed));
    // The tool row is shown for a CAM entry only, hence the same condition here.
    if (dxf_cam_entry && dxf_engrave_tool == 0) return vtx_op_error(-209, tr("Tool number must be greater than 0"));
    return 0;
}

// Walks first..last inclusive and sets each operation by its place in the sequence. With surface
// 0, clearance 0.1 and depth 0.02, a Rapid ends at Z 0.1, the Linear after it plunges to Z -0.02,
// and the following cuts keep that depth with an incremental Z of 0.
void dxf_apply_engraving_params(vtx_operation* first, vtx_operation* last) {
    if (!first || !last) return;
    bool plunge_next = false, first_cut = true;
    int mg = 0;
    for (vtx_operation* op = first;; op = op->next_operation) {
        switch (op->operation_type) {
        case VTX_RAPID:
            // END is a byte offset to doubles X, Y, Z, so +16 is Z. END_INC holds one flag byte
            // per axis, so +2 is Z's, and 0 there makes it absolute.
            vp_set_f64(op, rapid_p::END + 16, dxf_engrave_clearance + dxf_engrave_surface);
            vp_set_u8(op, rapid_p::END_INC + 2, 0);
            plunge_next = true;
            break;
        case VTX_LINEAR:
            if (plunge_next) {
                vp_set_f64(op, line_p::END + 16, dxf_engrave_surface - dxf_engrave_depth);
                vp_set_u8(op, line_p::END_INC + 2, 0);
                vp_set_f64(op, line_p::FEEDRATE, dxf_engrave_plunge_rate);
                vp_set_i16(op, line_p::FEEDRATE_MODE, VM_RATE_FIXED);
                plunge_next = false;
            } else {
                vp_set_f64(op, line_p::END + 16, 0);
                vp_set_u8(op, line_p::END_INC + 2, 1);
                // Only the first cut of the whole range, Linear or Arc, carries the feedrate. A
                // later Rapid does not reset first_cut, so the cuts of the next chains store 0 as
                // well.
                vp_set_f64(op, line_p::FEEDRATE, first_cut ? dxf_engrave_feedrate : 0);
                if (first_cut) vp_set_i16(op, line_p::FEEDRATE_MODE, VM_RATE_MODAL);
                first_cut = false;
            }
            break;
        case VTX_ARC:
            vp_set_f64(op, arc_p::END + 16, 0);
            vp_set_u8(op, arc_p::END_INC + 2, 1);
            vp_set_f64(op, arc_p::FEEDRATE, first_cut ? dxf_engrave_feedrate : 0);
            if (first_cut) vp_set_i16(op, arc_p::FEEDRATE_MODE, VM_RATE_MODAL);
            first_cut = false;
            break;
        case VTX_COOLANT:
            vp_set_i16(op, coolant_p::COOLANT, dxf_engrave_coolant);
            break;
        case VTX_MG_CODES:
            if (!dxf_contouring_mode) {
                char text[41];
                // Told apart by order alone: the first of these operations in the range takes the
                // tool's length offset, any later one the spindle start. Tool 5 at 8000 gives "g43
                // h5", then "m3 s8000".
                if (mg++ == 0) std::snprintf(text, sizeof text, "g43 h%d", dxf_engrave_tool);
                else std::snprintf(text, sizeof text, "m3 s%d", static_cast<int>(dxf_engrave_spindle_speed));
                vp_set_text(op, text_p::TEXT, text_p::SIZE, text);
            }
            break;
        default: break;
        }
        if (op == last || vtx_is_sentinel(op->next_operation)) break;
    }
    // Block numbers counted along, not searched for each operation.
    int block = vtx_block_of_op(VTX_LIST_PROGRAM, first);
    // A second pass, so that no operation is recomputed while later ones in the range still hold
    // their old values.
    for (vtx_operation* op = first;; op = op->next_operation, ++block) {
        vm_op_recompute(op, block);
        if (op == last || vtx_is_sentinel(op->next_operation)) break;
    }
}

bool dxf_engrave_form() {
    if (installed_dxf_ports().engrave_form) return installed_dxf_ports().engrave_form();
    const int d = decimals();
    if (dxf_contouring_mode) {
        // Neither value has a row in contouring. With both at 0 the Rapid operations end at Z 0.
        dxf_engrave_clearance = 0;
        dxf_engrave_surface = 0;
    } else {
        dxf_engrave_clearance = vm_current_values.cur_clearance;
    }
    // Written as a negated test so that a NaN is replaced too.
    if (!(dxf_engrave_feedrate > 0)) dxf_engrave_feedrate = vm_current_values.cur_feedrate;
    if (!(dxf_engrave_plunge_rate > 0)) dxf_engrave_plunge_rate = vm_current_values.cur_plunge_rate;

    g_row = 0;
    std::snprintf(g_title, sizeof g_title, "%s", tr(dxf_contouring_mode ? "Contouring" : "Engrave"));
    mb_select_menu(ENGRAVE_MENU_ID);
    mb_create_menu(region_work, 30, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_key(KEY_F10, tr("@ACCEPT_BUTTON"), accept_key);
    mb_add_key(27, nullptr, escape_key);
    mb_add_row(0);
    mb_add_cell(1, 250, 1, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_string(g_title, 0);
    if (dxf_contouring_mode) {
        label_row(232, "Z Height");
        mb_bind_cell_double(&dxf_z_height, 10, d);
        label_row(236, "Pierce Time");
        mb_bind_cell_double(&dxf_pierce_time, 10, 2);
        label_row(237, "Abrassive");
        mb_bind_cell_uchar(&dxf_abrasive, 1, 0);
    } else {
        label_row(232, "Surface Height");
        mb_bind_cell_double(&dxf_engrave_surface, 10, d);
        label_row(600, "Clearance Height");
        mb_bind_cell_double(&dxf_engrave_clearance, 10, d);
        label_row(620, "Depth");
        mb_bind_cell_double(&dxf_engrave_depth, 10, d);
        if (dxf_cam_entry) {
            label_row(209, "Tool Number");
            mb_bind_cell_uchar(&dxf_engrave_tool, 3, 0);
            label_row(217, "Spindle Speed");
            mb_bind_cell_long(&dxf_engrave_spindle_speed, 5, 0);
            label_row(219, "Coolant 7 Mist 8 Flood 9 Off");
            mb_bind_cell_short(&dxf_engrave_coolant, 1, 0);
        }
        label_row(460, "Plunge Rate");
        mb_bind_cell_double(&dxf_engrave_plunge_rate, 10, d);
    }
    label_row(131, "Feedrate");
    mb_bind_cell_double(&dxf_engrave_feedrate, 10, d);

    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    softkey_clear_all();
    mb_draw_menu(2, 0);
    mb_set_pending_key(KEY_HOME);
    // Only accept_key sets this, so leaving the menu any other way counts as refused.
    g_accepted = false;
    mb_run_menu();
    mb_destroy_menu();
    softkey_clear_all();
    // The check does not look at the coolant. Any entry other than 7 or 8, such as 0 or 5, becomes
    // 9.
    if (dxf_engrave_coolant != 7 && dxf_engrave_coolant != 8) dxf_engrave_coolant = 9;
    return g_accepted;
}

std::string dxf_engrave_output_path(const std::string& drawing_path) {
    std::string name;
    if (osi_fnsplit(drawing_path.c_str(), nullptr, nullptr, &name, nullptr) < 0) return "";
    // The name is appended directly, so vtx_post_path must end with its separator. Drawings of the
    // same name in different directories share one output file.
    return std::string(vtx_post_path) + name + ".cnc";
}

namespace {
// Header first and End of Program last, as every program has them.
void frame_program() {
    // The list is a ring around its sentinel: next is the first operation, previous the last. In
    // an empty list the header goes in first, and End of Program is then placed behind it.
    vtx_operation* list = &vtx_op_lists[VTX_LIST_PROGRAM];
    if (vtx_is_sentinel(list->next_operation) || list->next_operation->operation_type != VTX_HEADER) {
        vtx_operation* h = vtx_op_alloc(VTX_HEADER);
        if (h) {
            vtx_op_insert_after(h, list);
            vm_op_init_params(h);
        }
    }
    if (list->previous_operation->operation_type != VTX_END_PROGRAM) {
        vtx_operation* e = vtx_op_alloc(VTX_END_PROGRAM);
        if (e) {
            vtx_op_insert_after(e, list->previous_operation);
            vm_op_init_params(e);
        }
    }
}
} // namespace

bool dxf_engrave_chains(TEntityList* drawing, double gap, TEntityListSet* set) {
    TEntityPtrList scratch;
    step_cancel_start("chains");
    // Every drawing entity in a chain grown at both of its ends. The chain
    // grows through the drawing's grid of end points, so that the build
    // takes time in proportion to the drawing.
    if (!drawing->IndexEnds(gap, step_cancel_requested)) return false;
    bool first = true;
    for (TEntityNode* n = drawing->Head(); n; n = n->next) {
        // Selection marks an entity as already strung into a chain, so each one starts or joins a
        // single chain.
        if (!n->entity || !n->entity->IsDrawingEntity() || n->entity->IsSelected()) continue;
        if (step_cancel_requested()) return false;
        if (first) step_cancel_stage("first chain");
        first = false;
        auto* chain = new TEntityPtrList;
        // Added before it grows, so that after a cancel the caller's Clear also finds the
        // unfinished chain.
        set->Add(chain);
        n->entity->Select();
        chain->Append(n);
        chain->BuildChain(drawing, &scratch, 0xFFFF, gap, step_cancel_requested);
        // BuildChain extends one end only, so the chain is turned round and extended again.
        // Starting from B in a run A-B-C, it becomes B C, then C B, then C B A.
        chain->Reverse();
        chain->BuildChain(drawing, &scratch, 0xFFFF, gap, step_cancel_requested);
        if (step_cancelled()) return false;
    }
    return true;
}

bool dxf_engrave_drawing(TEntityList* drawing, double gap, const std::string& drawing_path, bool post) {
    TEntityListSet set;
    if (!dxf_engrave_chains(drawing, gap, &set)) {
        drawing->DeselectAllUndrawn();
        set.Clear();
        return false;
    }
    // Esc while ordering, making the operations or posting leaves the
    // program as it was and no file behind.
    // The tree of the chains' ends, then the order itself.
    step_cancel_start("tree");
    if (!set.OrderNearestFirst(step_cancel_requested, [] { step_cancel_stage("order"); })) {
        drawing->DeselectAllUndrawn();
        set.Clear();
        return false;
    }
    set.SetOperation(48);
    // Must come before the insertion point is chosen: the last operation is then End of Program,
    // and the new ones go in front of it.
    if (dxf_cam_entry) frame_program();
    if (!dxf_insert_before) dxf_insert_before = vtx_op_lists[VTX_LIST_PROGRAM].previous_operation;
    bool made = dxf_set_to_ops(&set);
    if (made) {
        if (dxf_engrave_form()) {
            dxf_apply_engraving_params(dxf_first_new_op, dxf_last_new_op);
            // The whole program is recomputed, since operations behind the inserted ones may
            // depend on the values these leave in force.
            vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
            vtx_program_modified = 1;
        } else {
            dxf_delete_ops(dxf_first_new_op, dxf_last_new_op);
            // Cleared together with the deletion, so that neither pointer is left to a deleted
            // operation.
            dxf_first_new_op = dxf_last_new_op = nullptr;
            made = false;
        }
    }
    drawing->DeselectAllUndrawn();
    set.Clear();
    if (!made || !post) return made;
    const std::string out = dxf_engrave_output_path(drawing_path);
    // The engraving program carries no comments.
    const double saved = machine_info ? machine_info->p[100] : 0;
    if (machine_info) machine_info->p[100] = 0;
    vm_waterjet_contouring = dxf_contouring_mode ? 1 : 0;
    // Posting is a long step of its own, after the form's keys.
    const int status = vtx_post_to_file(out.c_str(), true);
    // The mode flag and the parameter are put back before the status is looked at, so every
    // outcome below leaves them restored.
    vm_waterjet_contouring = 0;
    if (machine_info) machine_info->p[100] = saved;
    if (status == VTX_POST_CANCELLED) {
        // Esc while posting: no file, and the operations go with it.
        dxf_delete_ops(dxf_first_new_op, dxf_last_new_op);
        dxf_first_new_op = dxf_last_new_op = nullptr;
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        return false;
    }
    // Unlike a cancel, any other failure keeps the new operations in the program and leaves the
    // current job unchanged.
    if (status != 0) {
        show_message(tr("Cannot generate gcode"), 2000);
        return false;
    }
    // The posted program is the job from now on, after a restart too, as a
    // program chosen on the load screen is.
    if (set_current_job_path(osi_dos_path_str(out))) {
        save_job_file(cncreg_home_directory());
        add_load_history(osi_dos_path_str(out));
    }
    return true;
}
