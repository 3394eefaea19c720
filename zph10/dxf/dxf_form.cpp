/*
 * Runs the window that turns a DXF drawing into machining operations or engraving. Execute() waits
 * for keys and runs the action bound to each in keys_, so a menu or selection state is largely a
 * set of bindings laid down by main_menu(), file_menu() or operation_selection(). Picks made with
 * the cursor gather entities into chain, which belongs to chain_set, and done() passes that set on
 * to become operations. The cursor is drawn by XOR, so code that repaints entities erases it first
 * and draws it again afterwards. Execute() must create chain_set before a selection starts;
 * exit_window() deletes it and ends the loop.
 */
#include "zph10/dxf/dxf_form.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/dxf/dxf2vtx.h"
#include "zph10/dxf/dxf_engrave.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/paths_file.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/file_menu.h"
#include "zph10/vantorix/operation_names.h"
#include "zph10/vantorix/operation_lists.h"

TDxfForm* DxfForm = nullptr;

namespace {

// Colour of the mark at the drawing origin. Besides Redraw(), pick() and undo() paint it again,
// because repainting an entity that passes through the origin can cover it.
constexpr TColor ZERO_MARK = 0xFF00;

// Work-region texts: the prompt line and the coordinate label.
constexpr int PROMPT_Y = 380, LABEL_Y = 398;

} // namespace

// Creates the form on first use and hands out the same one afterwards. The drawing, file name and
// gap tolerance therefore outlive a closed window, and a later Execute() can carry on with them.
TDxfForm* dxf_form() {
    if (!DxfForm) DxfForm = new TDxfForm;
    return DxfForm;
}

TDxfForm::TDxfForm() = default;

// Only the set is deleted here, since each chain is handed to it with Add(). exit_window() nulls
// the pointer after its own delete, so the two never free the same set.
TDxfForm::~TDxfForm() {
    delete chain_set;
}

void TDxfForm::clear_keys() {
    keys_.clear();
}

// A second bind() on a key replaces the first, so callers that override a default must bind after
// the code that set it. A null caption gives a working key with no softkey cell. The screen does
// not change until show_keys() runs.
void TDxfForm::bind(int key, const char* caption, std::function<void(int)> action) {
    keys_[key] = {caption ? tr(caption) : "", std::move(action)};
}

// Paints the cells from scratch, so a key erased from keys_ loses its cell too. KEY_F1 goes to
// cell 1 and KEY_F10 to cell 10; arrows, Esc and keys without a caption stay invisible but active.
void TDxfForm::show_keys() {
    softkey_clear_all();
    for (const auto& [key, b] : keys_)
        if (key >= KEY_F1 && key <= KEY_F10 && !b.caption.empty())
            softkey_set_cell(key - KEY_F1 + 1, b.caption.c_str(), scr_colors[SC_SOFTKEY_TEXT],
                             scr_colors[SC_MENU_CELL], scr_colors[SC_FRAME]);
}

// Takes the area in unscaled units relative to region_work and converts it to bitmap pixels. With
// a scale of 1.5 and region_work.left at 0, left 40 becomes 60 and width 560 becomes 840, so the
// right edge is at 900. Without an offscreen bitmap the plot stays as it was.
void TDxfForm::SetPlotArea(int left, int top, int width, int height) {
    const double s = GetScreenScale();
    plot_left_ = left;
    plot_top_ = top;
    TBitmap* screen = gr_offscreen_bitmap();
    if (!screen) return;
    const int l = static_cast<int>((region_work.left + left) * s);
    const int t = static_cast<int>((region_work.top + top) * s);
    plot.SetScreenArea(l, t, l + static_cast<int>(width * s), t + static_cast<int>(height * s), screen->canvas());
    plot.background = 0;
    drawing.FitPlot();
}

// Clears and redraws just the strip from y 378 to 414. The plot set up by Execute() ends at 25 +
// 350 = 375, so the texts can change without touching the drawing or the cursor.
void TDxfForm::draw_texts() {
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(0, PROMPT_Y - 2, region_work.right - region_work.left, LABEL_Y + 16);
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(0, 0);
    const int mid = (region_work.right - region_work.left) / 2;
    if (prompt_shown) mlgt_draw_text(prompt.c_str(), mid, PROMPT_Y, 1);
    if (label_shown) mlgt_draw_text(coordinate_label.c_str(), mid, LABEL_Y, 1);
    mlgt_set_text_justify(-1, 0);
}

// Leaves the plot without a cursor, because Clear() wipes it. A caller that wants one must call
// draw_cursor() exactly once afterwards and must not try to erase the old one.
void TDxfForm::Redraw() {
    if (!plot.canvas) return;
    plot.Clear();
    drawing.Draw(draw_mask);
    plot.DrawPoint({0, 0, 0}, 11, ZERO_MARK);
    draw_texts();
    UpdateScreen();
}

// XOR drawing makes this both the draw and the erase: a second call at the same position restores
// the pixels beneath. Calls must stay paired, and cursor_x and cursor_y must not change while the
// cursor is visible. Both are relative to the plot's corner, so the rectangle's origin is added
// here.
void TDxfForm::draw_cursor() {
    if (!plot.rect) return;
    plot.DrawCursor(plot.rect->left + cursor_x, plot.rect->top + cursor_y, 0, scr_colors[SC_XOR_CURSOR]);
    UpdateScreen();
}

// Changes the position only. Call it while no cursor is on screen, or the old one can no longer be
// erased.
void TDxfForm::centre_cursor() {
    cursor_x = plot.width / 2;
    cursor_y = plot.height / 2;
}

// Expects the cursor to be visible and leaves it visible at the new place. Keys other than the
// four arrows abort the program.
void TDxfForm::move_cursor(int key) {
    draw_cursor(); // erases it
    // A key that follows the last within 200 ms lengthens the step by 1.3, up to 20 pixels; a
    // longer pause returns it to 1. Four quick presses of Right from 100 use steps of 1, 1.3, 1.69
    // and 2.197 and land on 101, 102, 103 and 105, as the fraction is cut off each time.
    if (ms_since(last_move_) >= 200) step_ = 1.0;
    else step_ = std::min(step_ * 1.3, 20.0);
    last_move_ = ms_clock();
    double x = cursor_x, y = cursor_y;
    switch (key) {
    case KEY_LEFT: x -= step_; break;
    case KEY_UP: y -= step_; break;
    case KEY_RIGHT: x += step_; break;
    case KEY_DOWN: y += step_; break;
    default: std::fprintf(stderr, "Assertion failed: false, dxfmenu\n"); std::abort();
    }
    cursor_x = std::clamp(static_cast<int>(std::trunc(x)), 0, plot.width);
    cursor_y = std::clamp(static_cast<int>(std::trunc(y)), 0, plot.height);
    draw_cursor();
}

// Offers the keys that act on the picked entity, by selection_mode: 0 builds chains, 1 collects
// points, and any other value sets the zero reference. pick() calls this when an entity comes
// under the cursor, and remove_pick_keys() takes the keys away again.
void TDxfForm::add_pick_keys() {
    if (selection_mode == 0) {
        // Operation 38 gets no Reverse because single() uses F1 there to start an island.
        if (operation_ != 38) bind(KEY_F1, "Reverse", [this](int) {
                if (!picked) return;
                draw_cursor();
                picked->entity->Reverse();
                draw_cursor();
            });
        bind(KEY_F2, "Single", [this](int k) { single(k); });
        bind(KEY_F3, "Chain", [this](int k) { chain_key(k); });
    } else if (selection_mode == 1) {
        bind(KEY_F2, "Single", [this](int k) { single(k); });
    } else {
        bind(KEY_F2, "\\Set\\Zero", [this](int) {
            if (!picked) return;
            TEntityNode* p = picked;
            p->entity->Deselect();
            picked = nullptr;
            // The picked point becomes the origin by moving the whole drawing the opposite way: a
            // point at (2, 1, 0) shifts everything by (-2, -1, 0). The label is taken after the
            // move, so it describes the point in the new coordinates.
            const tg_pnt3d z = p->entity->GetStartPoint();
            drawing.Translate({-z.x, -z.y, -z.z});
            coordinate_label = p->entity->Describe();
            remove_pick_keys();
            Redraw();
            draw_cursor();
        });
    }
    show_keys();
}

void TDxfForm::remove_pick_keys() {
    if (selection_mode == 0) {
        // F1 survives here for operation 38 once the chain has an entity, since it then carries
        // the island key and not Reverse.
        if (operation_ != 38 || !chain || chain->Count() == 0) keys_.erase(KEY_F1);
        keys_.erase(KEY_F2);
        keys_.erase(KEY_F3);
    } else {
        keys_.erase(KEY_F2);
        if (selection_mode == 2) keys_.erase(KEY_F2);
    }
    show_keys();
}

// Moves the highlight to the entity nearest the cursor among the kinds in pick_mask. Nothing is
// repainted while the nearest entity stays the same, which keeps cursor moves cheap. With no
// entity found, the pick keys and the label go away.
void TDxfForm::pick() {
    TEntityNode* n = drawing.FindNearest(plot.rect->left + cursor_x, plot.rect->top + cursor_y, pick_mask);
    if (n == picked) return;
    draw_cursor();
    if (picked) {
        picked->entity->Deselect();
        plot.DrawPoint({0, 0, 0}, 11, ZERO_MARK);
    }
    picked = n;
    if (n) {
        n->entity->Highlight();
        if (label_shown) coordinate_label = n->entity->Describe();
        add_pick_keys();
    } else {
        remove_pick_keys();
        if (label_shown) coordinate_label.clear();
    }
    draw_texts();
    draw_cursor();
}

// Turns a click into plot pixels and replays it as a Down key, so that picking and window
// selection work the same for mouse and arrows. Clicks outside the plot are ignored.
void TDxfForm::MouseClick(int x, int y) {
    if (!active || !plot.rect) return;
    const double s = GetScreenScale();
    const int px = static_cast<int>(x * s) - plot.rect->left;
    const int py = static_cast<int>(y * s) - plot.rect->top;
    if (px < 0 || py < 0 || px > plot.width || py > plot.height) return;
    if (!keys_.count(KEY_DOWN)) return; // clicks pick only while selecting
    draw_cursor();
    cursor_x = px;
    // The Down action adds one pixel, so the cursor is put one row higher first: a click on row 50
    // sets 49 and the step brings it to 50. Backdating last_move_ by a second forces that step to
    // be 1 and not an accelerated one.
    cursor_y = std::max(0, py - 1);
    draw_cursor();
    // As the Down key: one step onto the clicked row, then the pick there.
    last_move_ = ms_clock() - 1000;
    auto it = keys_.find(KEY_DOWN);
    it->second.action(KEY_DOWN);
}

// Resets the selection state and binds the top-level keys. No arrow keys are bound, so mouse
// clicks do nothing here. It does not repaint the drawing; callers follow it with Redraw() where
// the plot needs it.
void TDxfForm::main_menu() {
    clear_keys();
    picked = nullptr;
    selection_mode = 0;
    pick_mask = 0;
    prompt = tr("@SELECT_OP_MSG");
    prompt_shown = true;
    label_shown = false;
    bind(KEY_ESC, nullptr, [this](int) { exit_window(); });
    const struct {
        int key;
        const char* caption;
        int type;
    } ops[] = {{KEY_F1, "Contour", 47}, {KEY_F2, "Pocket", 38}, {KEY_F3, "Frame", 15},
               {KEY_F4, "Drill", 6},    {KEY_F5, "Bore", 8},    {KEY_F6, "Tap", 10},
               {KEY_F7, "Thread", 37}};
    for (const auto& o : ops) {
        const int type = o.type;
        bind(o.key, o.caption, [this, type](int) { operation_selection(type); });
    }
    bind(KEY_F8, "Engraving", [this](int k) { engrave(k); });
    bind(KEY_F10, "@FILE_BUTTON", [this](int) { file_menu(); });
    show_keys();
}

void TDxfForm::file_menu() {
    clear_keys();
    bind(KEY_ESC, nullptr, [this](int) { main_menu(); Redraw(); });
    bind(KEY_F1, "@LOAD_BUTTON", [this](int) { load(); });
    bind(KEY_F2, "Zero", [this](int) { zero_reference(); });
    bind(KEY_F3, "Gap", [this](int) { gap(); });
    show_keys();
}

// Starts a selection with one empty chain in a cleared set, so chain_set must exist. Positive
// types are operation numbers; -1 from zero_reference() selects the zero point, and the set then
// gets operation 0. Any earlier pick is dropped without removing its highlight, so a caller that
// may have one deselects it first.
void TDxfForm::operation_selection(int type) {
    chain_set->Clear();
    chain = new TEntityPtrList;
    chain_set->Add(chain);
    chain_set->SetOperation(type > 0 ? type : 0);
    operation_ = type;
    clear_keys();
    picked = nullptr;
    bind(KEY_ESC, nullptr, [this](int k) { done(k); });
    for (int k : {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT})
        bind(k, nullptr, [this](int key) {
            // The arrows keep this one binding throughout; during a window selection they stretch
            // the window and do not pick.
            if (window_selecting) {
                window_move(key);
                return;
            }
            move_cursor(key);
            pick();
        });
    auto view_key = [this](int k) { view(k); };
    bind(KEY_F6, "Pan", view_key);
    bind(KEY_F7, "\\Zoom\\In", view_key);
    bind(KEY_F8, "\\Zoom\\Out", view_key);
    bind(KEY_F9, "\\Zoom\\All", view_key);
    if (type == 47 || type == 38 || type == 15) {
        pick_mask = DXF_KIND_LINE | DXF_KIND_ARC;
        selection_mode = 0;
        draw_mask = 6;
        prompt = tr("@SELECT_CHAIN_MSG");
    } else if (type > 0) {
        pick_mask = DXF_KIND_POINT;
        selection_mode = 1;
        draw_mask = 7;
        bind(KEY_F1, "Window", [this](int k) { window_key(k); });
        prompt = tr("@SELECT_POINT_MSG");
    } else {
        pick_mask = DXF_KIND_POINT;
        selection_mode = 2;
        draw_mask = 7;
        prompt = tr("@SELECT_POINT_MSG");
        bind(KEY_F10, "@ACCEPT_BUTTON", [this](int k) { done(k); });
    }
    prompt_shown = true;
    show_keys();
    Redraw();
    centre_cursor();
    draw_cursor();
}

// Builds on the point selection of operation_selection(-1) and then overrides parts of it, so that
// call must come first. When entered from CAM, Accept and Esc close the window through
// cam_finish() instead of going back to the main menu.
void TDxfForm::zero_reference() {
    operation_selection(-1);
    bind(KEY_F1, "\\Input\\Zero", [this](int) { input_zero(); });
    if (cam_entry) {
        bind(KEY_F10, "@ACCEPT_BUTTON", [this](int k) { cam_finish(k); });
        bind(KEY_ESC, nullptr, [this](int k) { cam_finish(k); });
    }
    prompt = tr("@SET_ZERO_REF_MSG");
    coordinate_label.clear();
    label_shown = true;
    show_keys();
    draw_texts();
}

// Adds the picked entity to the chain. In chain mode the first entity is taken as it is, but later
// ones must meet the chain's tail or head within gap_tolerance; a refused entity stays picked and
// the chain stays unchanged.
void TDxfForm::single(int) {
    if (!picked) return;
    if (selection_mode == 0 && chain->Count() > 0) {
        const bool after = TEntityList::Connects(chain->Tail(), picked, gap_tolerance) == 1;
        const bool before = TEntityList::Connects(picked, chain->Head(), gap_tolerance) == 1;
        if (!after && !before) {
            show_message(tr("Entity does not connect to chain"), 3000);
            return;
        }
    }
    // Undo and Done appear with the first entity, and undo() removes them when the chain is empty
    // again.
    if (chain->Count() == 0) {
        bind(KEY_F5, "Undo", [this](int k) { undo(k); });
        bind(KEY_F10, "Done", [this](int k) { done(k); });
    }
    if (chain->IsClosed(gap_tolerance)) prompt = tr("@CHAIN_CLOSED_MSG");
    else if (selection_mode == 0) prompt = tr("@SELECT_CHAIN_MSG");
    draw_cursor();
    picked->entity->Select();
    chain->Append(picked);
    picked = nullptr;
    remove_pick_keys();
    // The island key opens a further chain in the same set. With two or more chains, done() keeps
    // operation 38 and skips its circle and rectangle test.
    if (selection_mode == 0 && operation_ == 38 && chain->Count() > 0)
        bind(KEY_F1, "\\Select\\Island", [this](int) {
            chain = new TEntityPtrList;
            chain_set->Add(chain);
            chain->SetOperation(38);
            prompt = tr("@SELECT_CHAIN_MSG");
            keys_.erase(KEY_F1);
            show_keys();
            draw_texts();
        });
    show_keys();
    draw_texts();
    draw_cursor();
}

// Adds the picked entity through single() and then lets BuildChain() follow connected entities
// until it ends or meets a branch, where the operator has to choose the next one.
void TDxfForm::chain_key(int key) {
    if (!picked) return;
    const int before = chain->Count();
    single(key);
    // single() returns nothing, so an unchanged count is how a refused entity shows.
    if (chain->Count() == before) return;
    draw_cursor();
    TEntityPtrList scratch;
    const bool branch = chain->BuildChain(&drawing, &scratch, pick_mask, gap_tolerance);
    draw_cursor();
    if (branch) {
        show_message(tr("@BRANCH_DETECTED_MSG"), 3000);
        prompt = tr("@SELECT_BRANCH_MSG");
    } else if (chain->IsClosed(gap_tolerance)) {
        prompt = tr("@CHAIN_CLOSED_MSG");
    }
    draw_texts();
}

// Removes from the tail only, so repeated presses take entities off in reverse order of the list.
// The node is still needed for Deselect(), which is why that comes before Remove().
void TDxfForm::undo(int) {
    if (!chain || !chain->Tail()) return;
    draw_cursor();
    TEntityNode* last = chain->Tail();
    last->entity->Deselect();
    chain->Remove(last);
    if (chain->Count() == 0) {
        keys_.erase(KEY_F5);
        keys_.erase(KEY_F10);
        show_keys();
    }
    plot.DrawPoint({0, 0, 0}, 11, ZERO_MARK);
    if (selection_mode == 0) prompt = tr("@SELECT_CHAIN_MSG");
    draw_texts();
    draw_cursor();
}

// Toggles window selection. The first press anchors a corner at the cursor and steps it down and
// right so that the window has some size; the next press collects the points and returns to single
// picking.
void TDxfForm::window_key(int) {
    if (!window_selecting) {
        window_selecting = true;
        window_x_ = cursor_x;
        window_y_ = cursor_y;
        move_cursor(KEY_DOWN);
        move_cursor(KEY_RIGHT);
        prompt = tr("@WINDOW_SELECT_MSG");
        bind(KEY_ESC, nullptr, [this](int k) { window_key(k); });
        draw_texts();
        return;
    }
    // F1 again: the points inside join the chain.
    draw_cursor();
    // The highlight colour set by window_move() is the record of which points lie inside the
    // window; no separate list is kept.
    for (TEntityNode* n = drawing.Head(); n; n = n->next) {
        if (n->Kind() != DXF_KIND_POINT || n->entity->colour != DXF_HIGHLIGHT) continue;
        if (chain->Count() == 0) {
            bind(KEY_F5, "Undo", [this](int k) { undo(k); });
            bind(KEY_F10, "Done", [this](int k) { done(k); });
        }
        n->entity->Select();
        chain->Append(n);
    }
    window_selecting = false;
    bind(KEY_ESC, nullptr, [this](int k) { done(k); });
    prompt = tr("@SELECT_POINT_MSG");
    show_keys();
    draw_texts();
    draw_cursor();
}

// Moves the free corner and updates the highlight of points that entered or left the window. Both
// corners are turned from plot-relative to bitmap pixels before the test.
void TDxfForm::window_move(int key) {
    move_cursor(key);
    const tg_pnt a{double(plot.rect->left + window_x_), double(plot.rect->top + window_y_)};
    const tg_pnt b{double(plot.rect->left + cursor_x), double(plot.rect->top + cursor_y)};
    draw_cursor();
    for (TEntityNode* n = drawing.Head(); n; n = n->next) {
        // Points already selected are passed over, so a window drawn over them neither changes
        // their colour nor adds them a second time.
        if (n->Kind() != DXF_KIND_POINT || n->entity->IsSelected()) continue;
        const bool inside = n->entity->InWindow(a, b);
        if (inside && n->entity->colour != DXF_HIGHLIGHT) n->entity->Highlight();
        if (!inside && n->entity->colour == DXF_HIGHLIGHT) n->entity->Deselect();
    }
    draw_cursor();
}

// Pan and zoom bring the spot under the cursor to the middle, and the cursor is then centred so
// that it stays on that spot. The factors 1.1 and 1/1.1 cancel out, so one Zoom In and one Zoom
// Out restore the scale.
void TDxfForm::view(int key) {
    const int ax = plot.rect->left + cursor_x, ay = plot.rect->top + cursor_y;
    if (key == KEY_F6) plot.CenterOn(ax, ay);
    if (key == KEY_F7) {
        plot.CenterOn(ax, ay);
        plot.Zoom(1.1);
    }
    if (key == KEY_F8) {
        plot.CenterOn(ax, ay);
        plot.Zoom(1 / 1.1);
    }
    if (key == KEY_F9) drawing.FitPlot();
    Redraw();
    centre_cursor();
    draw_cursor();
}

// Ends a selection and returns to the main menu. Esc makes no operations, and neither does the
// zero reference mode (2), even when accepted.
void TDxfForm::done(int key) {
    if (window_selecting) {
        // Esc during a window selection forgets the points inside it.
        window_selecting = false;
        for (TEntityNode* n = drawing.Head(); n; n = n->next)
            if (n->Kind() == DXF_KIND_POINT && n->entity->colour == DXF_HIGHLIGHT) n->entity->Deselect();
        bind(KEY_ESC, nullptr, [this](int k) { done(k); });
        prompt = tr("@SELECT_POINT_MSG");
        draw_texts();
        return;
    }
    if (key != KEY_ESC && selection_mode != 2 && chain_set->Count() > 0) {
        // A lone chain under operation 38 is narrowed to a simpler type: 14 for a circle,
        // otherwise 13 for a rectangle. Other shapes, and sets with islands, remain 38.
        if (chain_set->Operation() == 38 && chain_set->Count() == 1) {
            TEntityPtrList* only = chain_set->Head()->chain;
            if (only->IsCircle(gap_tolerance)) chain_set->SetOperation(14);
            else if (only->IsRectangle(gap_tolerance)) chain_set->SetOperation(13);
        }
        clear_keys();
        show_keys();
        // The chains must be turned into operations before Clear() empties the set.
        dxf_set_to_ops(chain_set);
        drawing.DeselectAll();
        chain_set->Clear();
        // The entry screen drew the list and its form over the window.
        scr_set_viewport(region_work);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
    }
    draw_mask = 6;
    picked = nullptr;
    // chain pointed into chain_set, so it must not be used again until operation_selection() makes
    // a new one.
    chain = nullptr;
    prompt_shown = false;
    label_shown = false;
    main_menu();
    drawing.DeselectAll();
    drawing.FitPlot();
    Redraw();
    centre_cursor();
    draw_cursor();
}

// Returns true with the drawing ready to plot and pick. On failure the drawing is left empty,
// which load() relies on to tell that the former one is gone. Each failure code has its own
// message, and a file that could not be opened counts as -1, the general read error.
bool TDxfForm::ReadDrawing(const std::string& path) {
    // The name is resolved beneath its drive here and the reader handed the
    // file opened: a name that leads out of every drive is refused (and said).
    std::string held;
    const int fd = osi_open_read_held(path.c_str(), &held);
    const int r = fd < 0 ? -1 : drawing.Read(held.c_str());
    if (fd >= 0) close(fd);
    // What the reader passed over is said with the drawing, and instead of
    // the bare read error when it was all the drawing held.
    const std::string not_imported = dxf_skipped_text(drawing.skipped);
    if (r != 0) {
        drawing.Clear();
        // Esc while reading: the operator knows; nothing to report.
        if (r == -5) return false;
        if (r == -2 && !not_imported.empty()) {
            show_message(not_imported, 3000);
        } else if (r == -6) {
            char text[200];
            std::snprintf(text, sizeof text,
                          get_translated_format("@DXF_DAMAGED_PAIR_FMT",
                                                "Invalid group code or value at line %ld: the "
                                                "drawing is not read"),
                          drawing.damaged_line);
            show_message(text, 3000);
        } else
            show_message(tr(r == -3 ? "Binary drawing files cannot be read"
                                    : r == -4 ? "@OUT_OF_MEMORY" : "@ERR_READ_FILE"),
                         2000);
        return false;
    }
    // Snap points are added with the gap tolerance in force at the time of reading.
    drawing.AddSnapPoints(gap_tolerance);
    drawing.SetPlot(&plot);
    if (!not_imported.empty()) show_message(not_imported, 3000);
    return true;
}

// Lets the operator choose a drawing and goes on to the zero reference when a new one was read. An
// empty name from the file menu means that no choice was made.
void TDxfForm::load() {
    const std::string remembered = file_name;
    bool read_new = false;
    // The conversational file menu picks the drawing, starting where the
    // present one lies; a drawing that cannot be read brings the menu back.
    for (;;) {
        vtx_dxf_file_name = file_name;
        vtx_file_menu(-1);
        file_name = vtx_dxf_file_name;
        if (file_name.empty()) break;
        if (ReadDrawing(file_name)) {
            read_new = true;
            break;
        }
    }
    if (file_name.empty()) file_name = remembered;
    // A failed attempt has emptied the drawing, so the former file is read again. With A open, if
    // B fails and the menu is then left, file_name returns to A, the count is 0, and A is
    // reloaded.
    if (!read_new && !file_name.empty() && drawing.Count() == 0) ReadDrawing(file_name);
    if (drawing.Count() > 0) {
        scr_set_viewport(region_work);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        main_menu();
        Redraw();
        if (read_new) zero_reference();
    }
}

// Lets the operator type the new zero in three fields. Esc leaves without moving the drawing, and
// both ways out return to zero_reference().
void TDxfForm::input_zero() {
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(-1, 0);
    mlgt_draw_text(tr("Enter Coordinates for new zero reference."), 120, 60, 1);
    const char* prompts[3] = {"X:", "Y:", "Z:"};
    char values[3][16];
    for (int i = 0; i < 3; ++i) {
        std::snprintf(values[i], sizeof values[i], "0.0000");
        mlgt_draw_text(prompts[i], 160, 100 + 30 * i, 1);
    }
    softkey_clear_all();
    softkey_set_cell(10, tr("Accept"), scr_colors[SC_SOFTKEY_TEXT], scr_colors[SC_MENU_CELL], scr_colors[SC_FRAME]);
    int i = 0;
    bool accepted = false;
    for (;;) {
        get_string_add_exit_key(KEY_ESC);
        get_string_add_exit_key(KEY_F10);
        get_string_add_exit_key(KEY_ENTER);
        get_string_add_exit_key(KEY_UP);
        get_string_add_exit_key(KEY_DOWN);
        const int key = get_string(values[i], "###########", 200, 100 + 30 * i, nullptr, nullptr);
        if (key == KEY_ESC) break;
        // Adding 2 modulo 3 steps back with wrap-around, so Up from X goes to Z and Down from Z
        // goes to X. Enter advances a field and accepts on Z, while F10 accepts from any field.
        if (key == KEY_UP) i = (i + 2) % 3;
        else if (key == KEY_DOWN) i = (i + 1) % 3;
        else if (key == KEY_ENTER && i < 2) ++i;
        else if (key == KEY_ENTER || key == KEY_F10) {
            double v[3];
            bool ok = true;
            // Each value is read whole: "1-2" is no zero of 1.
            for (int k = 0; k < 3 && ok; ++k)
                ok = cell_text_number(values[k], &v[k]);
            if (!ok) {
                show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
                continue;
            }
            // The typed point becomes the origin: entering 1, 2, 0 shifts the drawing by (-1, -2,
            // 0). Nothing moves unless all three values are valid.
            drawing.Translate({-v[0], -v[1], -v[2]});
            accepted = true;
            break;
        }
    }
    (void)accepted;
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    if (picked) picked->entity->Deselect();
    picked = nullptr;
    zero_reference();
}

// Edits the tolerance used to decide whether entities meet. Zero is allowed, negative or
// unreadable text is refused and asked for again, and Esc keeps the old value.
void TDxfForm::gap() {
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(-1, 0);
    mlgt_draw_text(tr("Gap Tolerance"), 200, 60, 1);
    char value[16];
    std::snprintf(value, sizeof value, "%.4f", gap_tolerance);
    for (;;) {
        get_string_add_exit_key(KEY_ESC);
        get_string_add_exit_key(KEY_F10);
        get_string_add_exit_key(KEY_ENTER);
        const int key = get_string(value, "###########", 200, 100, nullptr, nullptr);
        if (key == KEY_ESC) break;
        double v = 0.0;
        if (cell_text_number(value, &v) && v >= 0) {
            gap_tolerance = v;
            break;
        }
        show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
    }
    scr_clear_viewport();
    Redraw();
    file_menu();
}

// Clearing active ends the loop in Execute() once the running action returns, so that action must
// not touch chain_set afterwards. The drawing and its name are kept.
void TDxfForm::exit_window() {
    active = false;
    delete chain_set;
    chain_set = nullptr;
    softkey_clear_all();
}

// Accept only records that engraving is wanted; dxf_import_from_cam() carries it out after
// Execute() has returned.
void TDxfForm::cam_finish(int key) {
    if (key != KEY_ESC) {
        drawing.DeselectAll();
        engrave_on_exit_ = true;
    }
    exit_window();
}

void TDxfForm::engrave(int) {
    dxf_engrave_drawing(&drawing, gap_tolerance, file_name, true);
    Redraw();
}

void TDxfForm::Execute() {
    // The plot and chain_set must be ready before load(), because a new drawing leads straight
    // into zero_reference(), which draws on the plot and fills the set.
    SetPlotArea(40, 25, 560, 350);
    pick_mask = 0;
    draw_mask = 6;
    delete chain_set;
    chain_set = new TEntityListSet;
    active = true;
    engrave_on_exit_ = false;
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    // Without a remembered file the window opens with the file menu, and closes at once if no
    // drawing results. Otherwise it resumes at the main menu with the drawing it already holds.
    if (file_name.empty()) {
        load();
        if (drawing.Count() == 0) {
            exit_window();
            return;
        }
    } else {
        main_menu();
        Redraw();
    }
    while (active) {
        int key = 0;
        wait_for_key(&key);
        if (key == 0) continue;
        auto it = keys_.find(key);
        if (it == keys_.end()) {
            show_message(tr("@ERR_INVALID_KEY"), 300);
            continue;
        }
        auto action = it->second.action; // the binding may replace itself
        action(key);
    }
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
}

// ---- entries ---------------------------------------------------------------------------

void dxf_import_from_cam() {
    // Uses the conversational program lists as a workspace: they are emptied before and after, so
    // whatever they held is lost. The cleared file name makes Execute() begin by asking for a
    // drawing.
    TDxfForm* f = dxf_form();
    f->cam_entry = true;
    dxf_cam_entry = true;
    // The conversational feature's lists and names, as its own entry sets
    // them up.
    if (!vtx_op_lists[VTX_LIST_PROGRAM].next_operation) vtx_lists_init();
    vm_init_op_names();
    for (int l = 0; l < VTX_LIST_COUNT; ++l)
        vtx_list_clear(l);
    vm_init_setup_values();
    vm_reset_master_rates();
    f->file_name.clear();
    f->drawing.Clear();
    f->Execute();
    if (f->engrave_on_exit_) {
        dxf_insert_before = nullptr;
        dxf_engrave_drawing(&f->drawing, f->gap_tolerance, f->file_name, true);
        // The lists are emptied just below, so the flag is reset and does not report a changed
        // program that no longer exists.
        vtx_program_modified = 0;
    }
    f->cam_entry = false;
    dxf_cam_entry = false;
    for (int l = 0; l < VTX_LIST_COUNT; ++l)
        vtx_list_clear(l);
    f->drawing.Clear();
    f->file_name.clear();
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    softkey_clear_all();
}

// Runs the window to add operations to the present program and returns how many blocks it gained,
// 0 if none were made. With 3 blocks, insert_at 1 selects block 2, while 3 or -1 selects the list
// head. The position must be set before Execute(), since operations are made while it runs.
int dxf_insert_ops(int insert_at) {
    TDxfForm* f = dxf_form();
    const int before = vtx_list_count(VTX_LIST_PROGRAM);
    // insert_at counts from 0, program blocks from 1; past the end appends.
    dxf_insert_before = insert_at >= 0 && insert_at < before
                            ? vtx_op_at_block(VTX_LIST_PROGRAM, insert_at + 1)
                            : &vtx_op_lists[VTX_LIST_PROGRAM];
    f->cam_entry = false;
    dxf_cam_entry = false;
    f->Execute();
    dxf_insert_before = nullptr;
    return vtx_list_count(VTX_LIST_PROGRAM) - before;
}
