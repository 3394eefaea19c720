/*
 * Draws lines, boxes, circles, arcs, pixels and saved images on a current canvas, in logical units
 * of a 640 by 480 screen that are scaled to device pixels. Control runs down through three levels:
 * the screen level supplies regions and colours, the primitive level adds the viewport corner, and
 * the canvas level clips, scales and paints. They share the current canvas, the viewport state and
 * the clip window, and setting a viewport also resets the clip window. A screen bitmap must be
 * attached and scr_graphics_init run before the regions and colours hold usable values.
 */
#include "zph10/screen/drawing.h"

#include "zph10/screen/fkey_form.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cassert>
#include <cmath>

// These stay all zero until scr_graphics_init fills them; right and bottom are inclusive.
scr_region_t region_full, region_softkeys, region_work, region_graph, region_graph_side,
    region_graph_corner, region_readout, region_readout_side, region_body, region_body_right,
    region_digitize, region_status, region_op_window, region_laser, region_vtx_title,
    region_vtx_drawing;
int region_inset, body_text_height, work_text_height;
TColor scr_colors[SCR_COLOR_COUNT];
int scr_graphics_started = 0;

namespace {

constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 480;

TCncForm* g_main = nullptr;
TBitmap* g_offscreen = nullptr;
// Points at the caller's parameter, which scr_load_color_scheme both reads and may overwrite, so
// the target must outlive its use here.
double* g_parm7 = nullptr;

TCanvas* g_canvas = nullptr;

// One inclusive rectangle kept twice, in logical units and in device pixels (the d fields).
// SetClipWindow updates both together; changing one half alone would make logical and device
// drawing clip differently.
struct Clip {
    int left = 0, top = 0, right = SCREEN_W - 1, bottom = SCREEN_H - 1;
    int dleft = 0, dtop = 0, dright = SCREEN_W - 1, dbottom = SCREEN_H - 1;
} g_clip;

gr_state_t g_state = {0, 0, 0, 0, 0, 0, SCREEN_W - 1, SCREEN_H - 1, 0};
int g_vp_dev_left = 0, g_vp_dev_top = 0, g_vp_dev_right = 0, g_vp_dev_bottom = 0;

// The viewport corner counts only on the off-screen bitmap, which holds the whole screen. On
// another canvas, such as a soft-key panel, coordinates start at that canvas's own corner.
int origin_x() {
    return gr_drawing_offscreen() ? g_state.vp_left : 0;
}
int origin_y() {
    return gr_drawing_offscreen() ? g_state.vp_top : 0;
}

// Liang-Barsky clipping of a segment to [l, r] x [t, b]; false when nothing of
// it lies inside. The clipped ends are rounded and stay inside the window.
bool clip_segment(int& x1, int& y1, int& x2, int& y2, int l, int t, int r, int b) {
    // Wholly inside (most of a drawing's short lines): the ends stay.
    if (x1 >= l && x1 <= r && x2 >= l && x2 <= r && y1 >= t && y1 <= b && y2 >= t && y2 <= b)
        return true;
    // The segment is x1 + u*dx, y1 + u*dy with u from 0 to 1, and each window edge narrows the
    // range u0..u1. Example: from x = -10 to 10 against l = 0, p is -20 and q is -10, so u0
    // becomes 0.5 and the new start is x = 0.
    const double dx = x2 - x1, dy = y2 - y1;
    double u0 = 0.0, u1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(x1 - l), double(r - x1), double(y1 - t), double(b - y1)};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge, so it is either wholly outside (q negative) or
        // not limited by it; this also avoids dividing by zero.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double u = q[i] / p[i];
        // A negative p means the segment enters across this edge and raises u0; a positive p means
        // it leaves and lowers u1. Once the entry lies beyond the exit, nothing is visible.
        if (p[i] < 0.0) {
            if (u > u1) return false;
            u0 = std::max(u0, u);
        } else {
            if (u < u0) return false;
            u1 = std::min(u1, u);
        }
    }
    const int ox1 = x1, oy1 = y1;
    auto at = [&](double u, int& x, int& y) {
        x = std::clamp(static_cast<int>(std::lround(ox1 + u * dx)), l, r);
        y = std::clamp(static_cast<int>(std::lround(oy1 + u * dy)), t, b);
    };
    int nx1, ny1, nx2, ny2;
    at(u0, nx1, ny1);
    at(u1, nx2, ny2);
    x1 = nx1;
    y1 = ny1;
    x2 = nx2;
    y2 = ny2;
    return true;
}

void canvas_line(int x1, int y1, int x2, int y2) {
    TCanvas* c = GetCurrentCanvas();
    c->move_to(x1, y1);
    c->line_to(x2, y2);
}

// Numbers without a case of their own, such as 0 and 3, give plain copying.
TPenMode pen_mode_of(int mode) {
    switch (mode) {
    case 1:
        return PM_NOT_MASK;
    case 2:
        return PM_MASK;
    case 4:
        return PM_XOR;
    default:
        return PM_COPY;
    }
}

} // namespace

// ---- binding ----

void gr_attach_screen(TCncForm* main_form, TBitmap* offscreen) {
    // Also makes the bitmap's canvas the current one. A null bitmap leaves no current canvas, and
    // drawing then stops at the assertion in GetCurrentCanvas until another canvas is set.
    g_main = main_form;
    g_offscreen = offscreen;
    g_canvas = offscreen ? offscreen->canvas() : nullptr;
}
TCncForm* gr_main_form() {
    return g_main;
}
TBitmap* gr_offscreen_bitmap() {
    return g_offscreen;
}
void scr_set_scheme_parameter(double* parm7) {
    g_parm7 = parm7;
}

bool gr_drawing_offscreen() {
    return g_offscreen && g_canvas == g_offscreen->canvas();
}

// Recognises the soft-key panels by comparing each panel's picture canvas with the current one.
bool gr_drawing_main_picture() {
    if (!g_main || !g_canvas) return false;
    for (TPanel* p : g_main->Fkeys)
        if (p && p->picture()->canvas() == g_canvas) return true;
    return false;
}

// ---- canvas level ----

void SetCurrentCanvas(TCanvas* canvas) {
    assert(canvas != 0);
    g_canvas = canvas;
}

void SetCurrentBitmap(TBitmap* bitmap) {
    assert(bitmap != 0);
    g_canvas = bitmap->canvas();
}

TCanvas* GetCurrentCanvas() {
    assert(g_canvas != 0);
    return g_canvas;
}

// Unlike GetCurrentCanvas this accepts that no canvas is set, and gr_restore_canvas takes null as
// well, so the pair can save and restore any state around a temporary switch.
TCanvas* gr_peek_canvas() {
    return g_canvas;
}
void gr_restore_canvas(TCanvas* canvas) {
    g_canvas = canvas;
}

// Pen and font colour must change together, because GetDrawColor asserts that they are equal. Code
// that sets only one of them on the canvas breaks that rule.
void SetDrawColor(TColor c) {
    TCanvas* cv = GetCurrentCanvas();
    cv->pen_color = c;
    cv->font.color = c;
}

void SetFillColor(TColor c) {
    GetCurrentCanvas()->brush_color = c;
}

TColor GetDrawColor() {
    TCanvas* cv = GetCurrentCanvas();
    assert(cv->font.color == cv->pen_color);
    return cv->pen_color;
}

TColor GetFillColor() {
    return GetCurrentCanvas()->brush_color;
}
int GetScreenWidth() {
    return SCREEN_W;
}
int GetScreenHeight() {
    return SCREEN_H;
}
// Without a main form the scale is 1, so logical and device units coincide.
double GetScreenScale() {
    return g_main ? g_main->Scale : 1.0;
}
// Rounds to the nearest pixel for values from zero up, while ScaleTruncated cuts the fraction off.
// At scale 1.6 a 3 gives 4.8, which becomes 5 here and 4 there, so the two must not be mixed for
// edges that have to meet.
int ScaleToDevice(int v) {
    return static_cast<int>(v * GetScreenScale() + 0.5);
}
int ScaleToLogical(int v) {
    return static_cast<int>(v / GetScreenScale() + 0.5);
}
int ScaleTruncated(int v) {
    return static_cast<int>(v * GetScreenScale());
}

// The window is cut to the screen first, and the device copy is derived from the cut values. A
// viewport partly off the screen therefore keeps its own corner as origin while its clip window is
// smaller.
void SetClipWindow(int x1, int y1, int x2, int y2) {
    g_clip.left = std::max(x1, 0);
    g_clip.top = std::max(y1, 0);
    g_clip.right = std::min(x2, SCREEN_W - 1);
    g_clip.bottom = std::min(y2, SCREEN_H - 1);
    g_clip.dleft = ScaleToDevice(g_clip.left);
    g_clip.dtop = ScaleToDevice(g_clip.top);
    g_clip.dright = ScaleToDevice(g_clip.right);
    g_clip.dbottom = ScaleToDevice(g_clip.bottom);
}

void GetClipWindow(int* x1, int* y1, int* x2, int* y2) {
    *x1 = g_clip.left;
    *y1 = g_clip.top;
    *x2 = g_clip.right;
    *y2 = g_clip.bottom;
}

void UpdateScreen() {
    if (installed_screen_ports().repaint) installed_screen_ports().repaint();
}

// Tests the clip window in logical units and then sets a single device pixel, whatever the scale.
void PlotPixel(int x, int y) {
    if (x < g_clip.left || x > g_clip.right || y < g_clip.top || y > g_clip.bottom) return;
    TCanvas* c = GetCurrentCanvas();
    c->set_pixel(ScaleTruncated(x), ScaleTruncated(y), c->pen_color);
}

// Takes device pixels, does not consult the clip window, and leaves c behind as the draw colour.
void PlotPixelColor(int x, int y, TColor c) {
    SetDrawColor(c);
    GetCurrentCanvas()->set_pixel(x, y, c);
}

// Takes device pixels. Positions outside the clip window read as 0, which a caller cannot tell
// from black.
TColor ReadPixel(int x, int y) {
    if (x < g_clip.dleft || x > g_clip.dright || y < g_clip.dtop || y > g_clip.dbottom) return 0;
    return GetCurrentCanvas()->pixel(x, y);
}

// Note the argument order: both x values come first, then both y values. Clipping happens before
// scaling and only on the off-screen bitmap; lines on other canvases go out as given.
void DrawClippedLine(int x1, int x2, int y1, int y2) {
    if (gr_drawing_offscreen() &&
        !clip_segment(x1, y1, x2, y2, g_clip.left, g_clip.top, g_clip.right, g_clip.bottom))
        return;
    canvas_line(ScaleToDevice(x1), ScaleToDevice(y1), ScaleToDevice(x2), ScaleToDevice(y2));
}

void DrawClippedLineDevice(int x1, int x2, int y1, int y2) {
    if (gr_drawing_offscreen() &&
        !clip_segment(x1, y1, x2, y2, g_clip.dleft, g_clip.dtop, g_clip.dright, g_clip.dbottom))
        return;
    canvas_line(x1, y1, x2, y2);
}

// Paints in the fill colour without consulting the clip window, so callers must keep the box
// within bounds. Swapped y values are put in order first.
void FillBox(int x1, int y1, int x2, int y2) {
    if (y1 > y2) std::swap(y1, y2);
    GetCurrentCanvas()->fill_rect(ScaleToDevice(x1), ScaleToDevice(y1), ScaleToDevice(x2),
                                  ScaleToDevice(y2));
}

// ---- primitive level ----

void gr_apply_viewport(int left, int top, int right, int bottom) {
    g_state.vp_left = left;
    g_state.vp_top = top;
    g_state.vp_right = right;
    g_state.vp_bottom = bottom;
    g_vp_dev_left = ScaleTruncated(left);
    g_vp_dev_top = ScaleTruncated(top);
    g_vp_dev_right = ScaleTruncated(right);
    g_vp_dev_bottom = ScaleTruncated(bottom);
    SetClipWindow(left, top, right, bottom);
}

void gr_set_viewport(int left, int top, int right, int bottom) {
    gr_apply_viewport(left, top, right, bottom);
}

void gr_get_viewport(int* left, int* top, int* right, int* bottom) {
    *left = g_state.vp_left;
    *top = g_state.vp_top;
    *right = g_state.vp_right;
    *bottom = g_state.vp_bottom;
}

void gr_clear_viewport() {
    // Inclusive viewport: the box reaches one unit past right and bottom.
    FillBox(g_state.vp_left, g_state.vp_top, g_state.vp_right + 1, g_state.vp_bottom + 1);
}

void gr_clear_rect(int x1, int y1, int x2, int y2) {
    FillBox(x1 + origin_x(), y1 + origin_y(), x2 + origin_x(), y2 + origin_y());
}

// Adds the viewport corner and regroups the arguments into the x, x, y, y order that
// DrawClippedLine expects.
void gr_line(int x1, int y1, int x2, int y2) {
    const int ox = origin_x(), oy = origin_y();
    DrawClippedLine(x1 + ox, x2 + ox, y1 + oy, y2 + oy);
}

void gr_line_color(int x1, int y1, int x2, int y2, TColor) {
    gr_line(x1, y1, x2, y2);
}

// Offsets are device pixels from the viewport corner, so only the corner has been scaled, not the
// distances.
void gr_line_dev(int x1, int y1, int x2, int y2) {
    DrawClippedLineDevice(x1 + g_vp_dev_left, x2 + g_vp_dev_left, y1 + g_vp_dev_top,
                          y2 + g_vp_dev_top);
}

void gr_line_dev_color(int x1, int y1, int x2, int y2, TColor) {
    gr_line_dev(x1, y1, x2, y2);
}

// A filled box uses the fill colour through FillBox, while the outline uses the draw colour.
// gr_rect_dev differs: it fills with the draw colour.
void gr_rect(int x1, int y1, int x2, int y2, int filled) {
    if (filled) {
        gr_clear_rect(x1, y1, x2, y2);
        return;
    }
    gr_line(x1, y1, x2, y1);
    gr_line(x2, y1, x2, y2);
    gr_line(x2, y2, x1, y2);
    gr_line(x1, y2, x1, y1);
}

void gr_rect_color(int x1, int y1, int x2, int y2, TColor, int filled) {
    gr_rect(x1, y1, x2, y2, filled);
}

void gr_rect_dev(int x1, int y1, int x2, int y2, int filled) {
    TCanvas* c = GetCurrentCanvas();
    // The brush is borrowed for the fill and put back afterwards, so the colour set by
    // SetFillColor survives the call.
    const TColor brush = c->brush_color;
    if (filled) c->brush_color = c->pen_color;
    c->rectangle(x1 + g_vp_dev_left, y1 + g_vp_dev_top, x2 + g_vp_dev_left, y2 + g_vp_dev_top);
    c->brush_color = brush;
}

void gr_rect_dev_color(int x1, int y1, int x2, int y2, TColor, int filled) {
    gr_rect_dev(x1, y1, x2, y2, filled);
}

static void ellipse_filled(int x, int y, int r, int filled) {
    TCanvas* c = GetCurrentCanvas();
    const TColor brush = c->brush_color;
    if (filled) c->brush_color = c->pen_color;
    c->ellipse(x - r, y - r, x + r, y + r);
    c->brush_color = brush;
}

void gr_circle(int x, int y, int radius, int filled) {
    // This test comes before the origin is added because gr_put_pixel adds it itself; the other
    // order would shift the point twice.
    if (radius < 1) {
        gr_put_pixel(x, y);
        return;
    }
    x += origin_x();
    y += origin_y();
    ellipse_filled(ScaleTruncated(x), ScaleTruncated(y), ScaleTruncated(radius), filled);
}

void gr_circle_color(int x, int y, int radius, TColor, int filled) {
    gr_circle(x, y, radius, filled);
}

void gr_circle_dev(int x, int y, int radius, int filled) {
    gr_circle_dev_color(x, y, radius, GetDrawColor(), filled);
}

void gr_circle_dev_color(int x, int y, int radius, TColor c, int filled) {
    // A radius below 1 becomes a single pixel, which also makes c the draw colour.
    if (radius < 1) {
        gr_put_pixel_dev(x, y, c);
        return;
    }
    ellipse_filled(x + g_vp_dev_left, y + g_vp_dev_top, radius, filled);
}

void gr_arc_color(int x, int y, int radius, int start, int end, TColor) {
    // Angles are in degrees, and an end before the start wraps round: 350 to 10 becomes 350 to
    // 370, a sweep of 20 degrees.
    while (start > end)
        end += 360;
    if (radius <= 0) {
        gr_put_pixel(x, y);
        return;
    }
    const double rad = 0.017453292519943295;
    // Each step covers about three quarters of a pixel along the curve, so no gaps appear. For
    // radius 100 that is about 0.0075 radians, or some 838 steps for a full circle.
    const double step = 0.75 * std::atan2(1.0, radius);
    const double a_end = end * rad;
    double a = start * rad;
    int px = 0, py = 0;
    bool first = true;
    for (;;) {
        // The half added to the radius offsets the cut of the cast: radius 10 at angle 0 gives
        // 10.5 and lands on 10. Subtracting the sine below makes angles run counterclockwise, as
        // screen y grows downwards.
        const int ux = x + static_cast<int>(std::cos(a) * (radius + 0.5));
        const int uy = y - static_cast<int>(std::sin(a) * (radius + 0.5));
        // Steps shorter than a pixel often land on the same point again; repeats are skipped.
        if (first || ux != px || uy != py) gr_put_pixel(ux, uy);
        first = false;
        px = ux;
        py = uy;
        if (a >= a_end) break;
        a += step;
        // The last step is cut to the exact end angle, so the end point is plotted and the test
        // above then ends the loop.
        if (a > a_end) a = a_end;
    }
}

// Uses the largest circle that fits the box. A box from (0, 0) to (100, 60) gives radius 30 around
// (50, 30).
void gr_arc_in_box(int x1, int y1, int x2, int y2, int start, int end) {
    const int r = std::min(x2 - x1, y2 - y1) / 2;
    gr_arc_color((x1 + x2) / 2, (y1 + y2) / 2, r, start, end, GetDrawColor());
}

void gr_put_pixel(int x, int y) {
    PlotPixel(x + origin_x(), y + origin_y());
}
void gr_put_pixel_color(int x, int y, TColor) {
    gr_put_pixel(x, y);
}
void gr_put_pixel_dev(int x, int y, TColor c) {
    PlotPixelColor(x + g_vp_dev_left, y + g_vp_dev_top, c);
}
TColor gr_get_pixel_dev(int x, int y) {
    return ReadPixel(x + g_vp_dev_left, y + g_vp_dev_top);
}

// Frees an earlier bitmap first, so img->bitmap must be null or a bitmap this image owns before
// the first call. The stored size is in device pixels.
int gr_image_alloc(gr_image_t* img, int width, int height, int, int) {
    gr_image_free(img);
    img->width = ScaleTruncated(width);
    img->height = ScaleTruncated(height);
    img->bitmap = new TBitmap(img->width, img->height);
    return 0;
}

// Clearing the pointer lets a second free pass harmlessly and makes the get and put calls return
// early.
void gr_image_free(gr_image_t* img) {
    delete img->bitmap;
    img->bitmap = nullptr;
}

// Copies from the off-screen bitmap whichever canvas is current. left and top are logical screen
// positions; the viewport corner is not added.
void gr_image_get(gr_image_t* img, int left, int top) {
    if (!img->bitmap || !g_offscreen) return;
    const int x = ScaleTruncated(left), y = ScaleTruncated(top);
    img->bitmap->canvas()->copy_rect(0, 0, img->width, img->height, *g_offscreen->canvas(), x, y,
                                     x + img->width, y + img->height);
}

// Scales the position the same way as gr_image_get, so the same left and top put the pixels back
// exactly where they came from.
void gr_image_put(gr_image_t* img, int left, int top) {
    if (!img->bitmap || !g_offscreen) return;
    const int x = ScaleTruncated(left), y = ScaleTruncated(top);
    g_offscreen->canvas()->copy_rect(x, y, x + img->width, y + img->height, *img->bitmap->canvas(),
                                     0, 0, img->width, img->height);
}

void gr_save_state(gr_state_t* s) {
    *s = g_state;
}

// Copying the record is not enough: the device corner and clip window are derived from the
// viewport, and the pen mode lives in the canvas, so both are applied again. The mode goes to
// whichever canvas is current.
void gr_restore_state(const gr_state_t* s) {
    g_state = *s;
    gr_apply_viewport(s->vp_left, s->vp_top, s->vp_right, s->vp_bottom);
    gr_set_write_mode(s->write_mode);
}

// The number is stored as given, so that gr_restore_state can pass it through the same mapping
// later.
void gr_set_write_mode(int mode) {
    GetCurrentCanvas()->pen_mode = pen_mode_of(mode);
    g_state.write_mode = mode;
}

void gr_set_line_style(int, int pattern, int thickness) {
    g_state.line_pattern = pattern;
    g_state.line_thick = thickness ? 1 : 0;
}

int gr_set_line_pattern(int) {
    return 0;
}

// ---- screen level ----

namespace {

// One colour index with its value in each scheme. Indexes without a row keep the value they had
// before loading.
struct SchemeRow {
    int entry;
    TColor c[4]; // schemes 1, 2, 3, default
};

// Entry 22 is derived from entry 16 afterwards.
const SchemeRow SCHEME_TABLE[] = {
    {0, {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}},
    {1, {0x000000, 0x00F7FF, 0x000000, 0x00F7FF}},
    {2, {0xFFFFFF, 0x800000, CL_SYS_BACKGROUND, 0x800000}},
    {3, {0x7F7F7F, 0x7F7F7F, 0x7F7F7F, 0x7F7F7F}},
    {4, {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {5, {0xFFFFFF, 0x800000, CL_SYS_BACKGROUND, 0x800000}},
    {8, {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {9, {0xFFFFFF, 0x800000, CL_SYS_BACKGROUND, 0x800000}},
    {10, {0x000000, 0x000000, 0x000000, 0x000000}},
    {11, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {12, {0x7F7F7F, 0x0000FF, 0x0000FF, 0x0000FF}},
    {13, {0x000000, 0x000000, 0x00F7FF, 0x00F7FF}},
    {14, {0x7F7F7F, 0xFF0000, 0x7F7F7F, 0x7F7F7F}},
    {15, {0x7F7F7F, 0xC8C82B, 0xC8C82B, 0xC8C82B}},
    {16, {0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000}},
    {17, {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}},
    {18, {0x7F7F7F, 0x7F7F7F, 0x00F7FF, 0x00F7FF}},
    {20, {0x000000, 0x00F7FF, 0x800000, 0x00F7FF}},
    {21, {0xFFFFFF, 0x0F0F0F, CL_SYS_BACKGROUND, 0x0F0F0F}},
    {23, {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {24, {0xFFFFFF, 0x000000, 0x000000, 0x000000}},
    {25, {0x7F7F7F, 0x7F7F7F, 0x7F7F7F, 0x7F7F7F}},
    {26, {0x7F7F7F, 0x0000D0, 0x0000D0, 0x0000D0}},
    {27, {0xFFFFFF, 0xFF00DD, 0xFF00DD, 0xFF00DD}},
    {28, {0xFFFFFF, 0x800000, CL_SYS_BACKGROUND, 0x800000}},
    {29, {0x000000, 0x00F7FF, CL_SYS_TEXT, 0x00F7FF}},
    {30, {0x7F7F7F, 0x00FF00, 0x00FF00, 0x00FF00}},
    {31, {0x0F0F0F, 0x00F7FF, 0x00F7FF, 0x00F7FF}},
    {32, {0x000000, 0x0000FF, 0x0000FF, 0x0000FF}},
    {33, {0xFFFFFF, 0x800000, 0xFFFFFF, 0xFFFFFF}},
    {34, {0x000000, 0xFFFFFF, 0x000000, 0x000000}},
    {35, {0x0F0F0F, 0x7F7F7F, 0x7F7F7F, 0x7F7F7F}},
    {37, {0x000000, 0x00FF00, 0x007600, 0x007600}},
    {38, {0x000000, 0x00F7FF, 0x0000D0, 0x0000D0}},
    {45, {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}},
    {46, {0x000000, 0xFFFFFF, 0x0000D0, 0xFFFFFF}},
};
// XOR drawing with the derived cursor colour over entry 16 shows the mask itself. In scheme 2,
// 0xFFFFFF ^ 0xFF00AE gives 0x00FF51, and drawing that over white yields 0xFF00AE.
const TColor XOR_CURSOR_MASK[4] = {0x000000, 0xFF00AE, 0xFF00DD, 0xFF00DD};

} // namespace

void scr_load_color_scheme() {
    const double p7 = g_parm7 ? *g_parm7 : 0.0;
    // The parameter is rounded, so 1.6 selects scheme 2. Anything outside 1 to 3 takes the default
    // column and is written back as 0; with no parameter attached, nothing is written.
    const int scheme = static_cast<int>(p7 + 0.5);
    int col = 3;
    if (scheme >= 1 && scheme <= 3)
        col = scheme - 1;
    else if (g_parm7)
        *g_parm7 = 0.0;
    for (const SchemeRow& row : SCHEME_TABLE)
        scr_colors[row.entry] = row.c[col];
    scr_colors[SC_XOR_CURSOR] = scr_colors[16] ^ XOR_CURSOR_MASK[col];
}

// Later regions are built from earlier ones, so the order of assignments matters. The soft keys
// start at row 435 and the work area ends at 434; the body spans rows 197 to 434, which leaves 434
// - 197 - 20 = 217 for body_text_height.
static void compute_regions() {
    const int W = SCREEN_W, H = SCREEN_H;
    region_full = {0, 0, W - 1, H - 1};
    region_softkeys = {0, H - 45, W - 1, H - 1};
    region_work = {0, 0, W - 1, region_softkeys.top - 1};
    region_graph = {region_work.left + 70, region_work.top + 20, region_work.right - 15,
                    region_work.bottom - 30};
    region_graph_side = {0, region_graph.bottom - 150, 150, region_graph.bottom};
    region_graph_corner = {0, region_graph.bottom - 70, region_graph.left, region_graph.bottom};
    region_readout = {0, 0, 336, 196};
    region_readout_side = {0, region_readout.bottom + 1, 110, region_work.bottom};
    region_body = {0, region_readout.bottom + 1, W - 1, region_work.bottom};
    region_body_right = {region_readout_side.right + 1, region_body.top, W - 1, region_body.bottom};
    region_digitize = {10, region_body.top + 19, 212, region_body.bottom - 16};
    region_status = {region_readout.right + 10, 0, W - 5, 90};
    region_op_window = {region_status.left, region_status.bottom + 1, region_status.right,
                        region_readout.bottom};
    region_laser = {0, region_digitize.top, 300, region_digitize.bottom};
    region_vtx_title = {region_graph.left, region_graph.top, region_graph.right,
                        region_graph.top + 19};
    region_vtx_drawing = {region_graph.left, region_vtx_title.bottom + 1, region_graph.right,
                          region_graph.bottom - 5};
    region_inset = 20;
    body_text_height = region_body.bottom - region_body.top - 20;
    work_text_height = region_work.bottom - region_work.top - 20;
}

// The order is fixed by dependencies: the colour setters need a current canvas, the fill colour
// needs the scheme, and the viewport needs the regions. The off-screen bitmap must already be
// attached.
void scr_graphics_init(int action) {
    assert(action == 2 || action == 1);
    if (g_main) g_main->show();
    SetCurrentBitmap(g_offscreen);
    scr_load_color_scheme();
    SetDrawColor(0xFFFFFF);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    if (g_main) g_main->set_color(scr_colors[SC_BACKGROUND]);
    compute_regions();
    mlgt_set_font_size(12);
    scr_set_viewport(region_full);
    scr_clear_viewport();
    scr_graphics_started = 1;
}

// Only drops the flag; the canvas, colours and regions stay as they are.
void scr_graphics_close() {
    scr_graphics_started = 0;
}

void scr_set_viewport(const scr_region_t& r) {
    gr_set_viewport(r.left, r.top, r.right, r.bottom);
}

void scr_get_viewport(scr_region_t* r) {
    gr_get_viewport(&r->left, &r->top, &r->right, &r->bottom);
}

void scr_clear_viewport() {
    const scr_region_t vp = {g_state.vp_left, g_state.vp_top, g_state.vp_right, g_state.vp_bottom};
    const bool is_softkeys = vp.left == region_softkeys.left && vp.top == region_softkeys.top &&
                             vp.right == region_softkeys.right &&
                             vp.bottom == region_softkeys.bottom;
    // A viewport reaching row 435 or below would paint over the soft keys, so they are cleared
    // too, unless the viewport is exactly their own region. The viewport is then set again, so the
    // fill covers vp whatever that call leaves active.
    if (vp.bottom >= region_softkeys.top && !is_softkeys) {
        softkey_clear_all();
        scr_set_viewport(vp);
    }
    gr_clear_viewport();
}

void scr_clear_rect(int x1, int y1, int x2, int y2) {
    gr_clear_rect(x1, y1, x2, y2);
}
void scr_line(int x1, int y1, int x2, int y2) {
    gr_line(x1, y1, x2, y2);
}
void scr_rect(int x1, int y1, int x2, int y2, int filled) {
    gr_rect(x1, y1, x2, y2, filled != 0);
}
void scr_circle(int x, int y, int radius, int filled) {
    gr_circle(x, y, radius, filled != 0);
}
void scr_arc(int x1, int y1, int x2, int y2, int start, int end) {
    gr_arc_in_box(x1, y1, x2, y2, start, end);
}
// The mode stays in force for later drawing on this canvas until it is set again or a saved state
// is restored.
void scr_set_write_mode(int mode) {
    gr_set_write_mode(mode);
}
void scr_set_line_style(int style, int pattern, int thickness) {
    gr_set_line_style(style, pattern, thickness != 0);
}
int scr_set_line_pattern(int pattern) {
    gr_set_line_pattern(pattern);
    return 0;
}
// Hands the position on unchanged; the viewport corner is not added at this level.
void scr_draw_text(const char* text, int x, int y) {
    mlgt_draw_text(text, x, y, 0);
}
void scr_update_hook() {}
