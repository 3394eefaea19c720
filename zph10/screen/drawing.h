// Drawing layer: every screen draws on the main window's off-screen bitmap in
// 640 by 480 screen units, scaled to device pixels. Canvas level (current
// canvas, clip window, pixels, clipped lines, boxes), primitive level (gr_*:
// viewport, lines, rectangles, circles, arcs, images, saved state, write mode)
// and screen level (scr_*: start-up, colour scheme, regions).
#pragma once

#include "platform/ui/ui.h"

#include <cstdint>

class TCncForm;

// ---- binding to the main window ----
// The main window (its scale and soft keys) and its off-screen bitmap.
void gr_attach_screen(TCncForm* main_form, TBitmap* offscreen);
TCncForm* gr_main_form();
TBitmap* gr_offscreen_bitmap();
// UpdateScreen runs this (the main window's repaint pacing).
// Machine parameter 7 (colour scheme) as the scheme loader reads and resets it;
// null reads as 0.
void scr_set_scheme_parameter(double* parm7);
// True when the current canvas is the off-screen bitmap's canvas, or the
// picture of one of the main window's panels.
bool gr_drawing_offscreen();
bool gr_drawing_main_picture();

// ---- canvas level ----
void SetCurrentCanvas(TCanvas* canvas);
void SetCurrentBitmap(TBitmap* bitmap);
TCanvas* GetCurrentCanvas();
// The current canvas or null, and its restoration (null allowed), for code
// that draws elsewhere for a moment.
TCanvas* gr_peek_canvas();
void gr_restore_canvas(TCanvas* canvas);
void SetDrawColor(TColor c);
void SetFillColor(TColor c);
TColor GetDrawColor();
TColor GetFillColor();
int GetScreenWidth();
int GetScreenHeight();
double GetScreenScale();
int ScaleToDevice(int v);
int ScaleToLogical(int v);
// Truncated conversion to device pixels.
int ScaleTruncated(int v);
void SetClipWindow(int x1, int y1, int x2, int y2);
void GetClipWindow(int* x1, int* y1, int* x2, int* y2);
void UpdateScreen();
void PlotPixel(int x, int y);
void PlotPixelColor(int x, int y, TColor c);
TColor ReadPixel(int x, int y);
// Note the argument order: both x, then both y.
void DrawClippedLine(int x1, int x2, int y1, int y2);
void DrawClippedLineDevice(int x1, int x2, int y1, int y2);
// Fills [x1, x2) x [y1, y2) after scaling; the y values are ordered first.
void FillBox(int x1, int y1, int x2, int y2);

// ---- primitive level ----
struct gr_state_t {
    int32_t color;
    int32_t bkcolor;
    int32_t line_pattern;
    int32_t line_thick;
    int32_t vp_left, vp_top, vp_right, vp_bottom;
    int32_t write_mode;
};

struct gr_image_t {
    TBitmap* bitmap = nullptr;
    int width = 0; // device pixels
    int height = 0;
};

void gr_set_viewport(int left, int top, int right, int bottom);
void gr_apply_viewport(int left, int top, int right, int bottom);
void gr_get_viewport(int* left, int* top, int* right, int* bottom);
void gr_clear_viewport();
void gr_clear_rect(int x1, int y1, int x2, int y2);
void gr_line(int x1, int y1, int x2, int y2);
void gr_line_color(int x1, int y1, int x2, int y2, TColor c);
void gr_line_dev(int x1, int y1, int x2, int y2);
void gr_line_dev_color(int x1, int y1, int x2, int y2, TColor c);
void gr_rect(int x1, int y1, int x2, int y2, int filled);
void gr_rect_color(int x1, int y1, int x2, int y2, TColor c, int filled);
void gr_rect_dev(int x1, int y1, int x2, int y2, int filled);
void gr_rect_dev_color(int x1, int y1, int x2, int y2, TColor c, int filled);
void gr_circle(int x, int y, int radius, int filled);
void gr_circle_color(int x, int y, int radius, TColor c, int filled);
void gr_circle_dev(int x, int y, int radius, int filled);
void gr_circle_dev_color(int x, int y, int radius, TColor c, int filled);
void gr_arc_color(int x, int y, int radius, int start, int end, TColor c);
void gr_arc_in_box(int x1, int y1, int x2, int y2, int start, int end);
void gr_put_pixel(int x, int y);
void gr_put_pixel_color(int x, int y, TColor c);
void gr_put_pixel_dev(int x, int y, TColor c);
TColor gr_get_pixel_dev(int x, int y);
int gr_image_alloc(gr_image_t* img, int width, int height, int unused1 = 0, int unused2 = 0);
void gr_image_free(gr_image_t* img);
void gr_image_get(gr_image_t* img, int left, int top);
void gr_image_put(gr_image_t* img, int left, int top);
void gr_save_state(gr_state_t* s);
void gr_restore_state(const gr_state_t* s);
// 1 NOT(pen AND screen), 2 pen AND screen, 4 pen XOR screen, else copy.
void gr_set_write_mode(int mode);
void gr_set_line_style(int style, int pattern, int thickness);
int gr_set_line_pattern(int pattern);

// ---- screen level ----
struct scr_region_t {
    int left, top, right, bottom;
};

extern scr_region_t region_full, region_softkeys, region_work, region_graph, region_graph_side,
    region_graph_corner, region_readout, region_readout_side, region_body, region_body_right,
    region_digitize, region_status, region_op_window, region_laser, region_vtx_title,
    region_vtx_drawing;
extern int region_inset, body_text_height, work_text_height;

constexpr int SCR_COLOR_COUNT = 51;
// The screen colour table, filled by scr_load_color_scheme.
extern TColor scr_colors[SCR_COLOR_COUNT];
// Entries by role.
enum : int {
    SC_FRAME = 0,
    SC_TEXT = 1,
    SC_BACKGROUND = 2,
    SC_DIMMED = 3,
    SC_EDIT_TEXT = 4,
    SC_EDIT_BACK = 5,
    SC_START_TEXT = 8,
    SC_START_BACK = 9,
    SC_PROMPT_TEXT = 10,
    SC_PROMPT_BACK = 11,
    SC_MSG_TEXT = 20,
    SC_MSG_BACK = 21,
    SC_XOR_CURSOR = 22,
    SC_OPWIN_1 = 28,
    SC_OPWIN_2 = 29,
    SC_ON = 30,
    SC_MIDDLE = 31,
    SC_OFF = 32,
    SC_SOFTKEY_TEXT = 45,
    SC_MENU_CELL = 46
};
// 1 between scr_graphics_init and scr_graphics_close.
extern int scr_graphics_started;

void scr_graphics_init(int action);
void scr_graphics_close();
void scr_load_color_scheme();
void scr_set_viewport(const scr_region_t& r);
void scr_get_viewport(scr_region_t* r);
void scr_clear_viewport();
void scr_clear_rect(int x1, int y1, int x2, int y2);
void scr_line(int x1, int y1, int x2, int y2);
void scr_rect(int x1, int y1, int x2, int y2, int filled);
void scr_circle(int x, int y, int radius, int filled);
void scr_arc(int x1, int y1, int x2, int y2, int start, int end);
void scr_set_write_mode(int mode);
void scr_set_line_style(int style, int pattern, int thickness);
int scr_set_line_pattern(int pattern);
void scr_draw_text(const char* text, int x, int y);
void scr_update_hook();
