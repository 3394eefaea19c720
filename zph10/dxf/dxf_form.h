// The drawing import window: the operator loads a drawing, sets its zero
// reference, chooses an operation kind and picks the chains or points that
// become conversational operations or an engraving program. It draws on the
// main window's screen and runs its own key loop; clicks on the drawing pick
// as the cursor keys do.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "zph10/dxf/dxf_entities.h"
#include "zph10/dxf/plot.h"

class TDxfForm {
  public:
    TDxfForm();
    ~TDxfForm();
    TDxfForm(const TDxfForm&) = delete;
    TDxfForm& operator=(const TDxfForm&) = delete;

    // Shows the window and runs it until the operator leaves it.
    void Execute();
    // Plot area in 640 by 480 design units of the work region.
    void SetPlotArea(int left, int top, int width, int height);
    void Redraw();
    // A click at a point of the main window's surface (design units).
    void MouseClick(int x, int y);
    // Reads a drawing: true when it holds entities (snap points added, the
    // view fitted).
    bool ReadDrawing(const std::string& path);

    TEntityList drawing;
    TEntityPtrList* chain = nullptr;
    TEntityListSet* chain_set = nullptr;
    TEntityNode* picked = nullptr;
    std::string file_name;
    bool active = false;
    bool cam_entry = false;
    bool window_selecting = false;
    int cursor_x = 0, cursor_y = 0;
    int selection_mode = 0; // 0 chains, 1 points, 2 zero reference
    int pick_mask = 0;
    int draw_mask = 6;
    std::string coordinate_label;
    bool label_shown = false;
    double gap_tolerance = 0.001;
    PlotWindow plot;
    std::string prompt; // the line under the drawing
    bool prompt_shown = false;

  private:
    struct binding {
        std::string caption;
        std::function<void(int)> action;
    };
    std::map<int, binding> keys_;

  public:
    // Set by the CAM entry's Accept: the drawing is engraved once the
    // window has closed.
    bool engrave_on_exit_ = false;

  private:
    int operation_ = 0;
    int window_x_ = 0, window_y_ = 0;
    double step_ = 1.0;
    uint32_t last_move_ = 0;
    int plot_left_ = 0, plot_top_ = 0;

    void clear_keys();
    void bind(int key, const char* caption, std::function<void(int)> action);
    void show_keys();
    void draw_texts();
    void draw_cursor();
    void centre_cursor();
    void move_cursor(int key);
    void pick();
    void add_pick_keys();
    void remove_pick_keys();
    void main_menu();
    void file_menu();
    void operation_selection(int type);
    void zero_reference();
    void single(int key);
    void chain_key(int key);
    void undo(int key);
    void done(int key);
    void window_key(int key);
    void window_move(int key);
    void view(int key);
    void load();
    void input_zero();
    void gap();
    void exit_window();
    void cam_finish(int key);
    void engrave(int key);
};

extern TDxfForm* DxfForm;
// The window, created on first use.
TDxfForm* dxf_form();

// The CAM menu's Engrave and Contour entries: the window on an empty
// program; the zero reference's Accept engraves and posts the drawing.
void dxf_import_from_cam();
// The editor's insert from a drawing: the chains picked go in front of the
// operation at index insert_at of the program list (from 0; past the end
// appends), the first new operation opening on the entry screen. The number
// of operations inserted, 0 when cancelled, negative on error.
int dxf_insert_ops(int insert_at);
