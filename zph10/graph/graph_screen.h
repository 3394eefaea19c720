// The graph screen: the current job drawn before it runs, in the top, front,
// right or isometric view, with zoom, pan, a line or block range and the
// part-time estimate.
#pragma once

// The whole screen; returns when the operator leaves. suppress 1 keeps the
// move routines' job warnings from being shown; search_mode 0..4 as for a job
// run; view 0, 1, 3 or 6.
void graph_screen(int suppress_move_messages, int search_mode, int view);
bool graph_mouse_active();
void graph_mouse_click(int x, int y, int button);
// Zoom steps; each returns whether the scale changed.
bool graph_zoom_in();
bool graph_zoom_out();
// Recentres on a point of the graph region (logical units from its corner).
bool graph_pan_to_point(int x, int y);
// The range dialog: 1 when a new range was accepted.
int graph_set_range();
// The crosshair; the key that ended it (Esc gives 0).
int graph_crosshair_cursor();
// The data plot's use of the crosshair: while active, every move writes the
// sample and value under the cursor (linear in the ranges over the graph
// region) at the top of the region, calls the port's dataplot_cursor_values,
// and the crosshair never pans. The cursor position stays here for the plot.
struct graph_dataplot_cursor_t {
    bool active = false;
    long x_min = 0, x_max = 0;
    double y_min = 0, y_max = 0;
    long cursor_x = 0;
    float cursor_y = 0;
};
graph_dataplot_cursor_t& graph_dataplot_cursor();
void graph_draw_program_limits();
// Fills the graph area, lays out rulers and status, runs the drawing pass.
void graph_redraw();
// Sizes the graph area to the graph region and takes the start point.
void graph_prepare_area();
