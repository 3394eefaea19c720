/*
 * Fits a world box into a screen rectangle and draws points, lines, arcs and a cursor through that
 * one mapping. SetScreenArea and SetWorldBounds may come in either order, as both end in
 * update_mapping, which derives scale and offsets. Each shape is drawn between BeginDraw, which
 * makes the plot's canvas current, and EndDraw, which puts the one before back. The two do not
 * nest: a shape drawn inside a caller's BeginDraw ends that session too.
 */
#include "zph10/dxf/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "zph10/screen/drawing.h"

namespace {
[[noreturn]] void plot_assert(const char* text, int line) {
    std::fprintf(stderr, "Assertion failed: %s, plot, line %d\n", text, line);
    std::abort();
}
#define PLOT_ASSERT(cond) \
    do {                  \
        if (!(cond)) plot_assert(#cond, __LINE__); \
    } while (0)
} // namespace

PlotWindow::PlotWindow() = default;

PlotWindow::~PlotWindow() {
    delete rect;
}

// One scale serves both axes, the smaller of the two that fit, and the spare room is halved. A 100
// by 50 world in 560 by 350 pixels gives min(5.6, 7) = 5.6 and offset_y (350 - 280) / 2 = 35.
void PlotWindow::update_mapping() {
    const double dx = world_max.x - world_min.x;
    const double dy = world_max.y - world_min.y;
    if (dx == 0.0 || dy == 0.0) {
        scale = 1.0;
        return;
    }
    scale = std::min(width / dx, height / dy);
    // Before SetScreenArea width and height are 0, which gives scale 0; CenterOn divides by scale,
    // so 1 stands in.
    if (scale == 0.0 || !std::isfinite(scale)) scale = 1.0;
    offset_x = static_cast<int>(std::trunc((width - dx * scale) * 0.5));
    offset_y = static_cast<int>(std::trunc((height - dy * scale) * 0.5));
}

// The canvas is borrowed, the rectangle owned. An empty area or a null canvas aborts before any
// field changes.
void PlotWindow::SetScreenArea(int left, int top, int right, int bottom, TCanvas* c) {
    PLOT_ASSERT(left < right && top < bottom && c != 0);
    canvas = c;
    width = right - left;
    height = bottom - top;
    delete rect;
    rect = new plot_rect{left, top, right, bottom};
    update_mapping();
}

void PlotWindow::SetWorldBounds(const tg_pnt3d& minimum, const tg_pnt3d& maximum, double margin) {
    const double mn[3] = {minimum.x, minimum.y, minimum.z};
    const double mx[3] = {maximum.x, maximum.y, maximum.z};
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        // margin is a share of the extent, half of it put on each side: 0.1 on 0..100 gives
        // -5..105.
        const double half = (mx[i] - mn[i]) * margin * 0.5;
        lo[i] = mn[i] - half;
        hi[i] = mx[i] + half;
    }
    world_min = {lo[0], lo[1], lo[2]};
    world_max = {hi[0], hi[1], hi[2]};
    world_centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    update_mapping();
}

void PlotWindow::Zoom(double factor) {
    const double hx = (world_max.x - world_min.x) / factor * 0.5;
    const double hy = (world_max.y - world_min.y) / factor * 0.5;
    const double hz = (world_max.z - world_min.z) / factor * 0.5;
    world_min = {world_centre.x - hx, world_centre.y - hy, world_centre.z - hz};
    world_max = {world_centre.x + hx, world_centre.y + hy, world_centre.z + hz};
    update_mapping();
}

// Inverts WorldToScreen for the pixel, then shifts the box to centre on that world point. The box
// keeps its size, so scale and offsets still hold without update_mapping.
void PlotWindow::CenterOn(int x, int y) {
    const int left = rect ? rect->left : 0;
    const int top = rect ? rect->top : 0;
    const double cx = (x - left - offset_x) / scale + world_min.x;
    const double cy = world_max.y - (y - top - offset_y) / scale;
    const double dx = cx - world_centre.x, dy = cy - world_centre.y;
    world_centre.x = cx;
    world_centre.y = cy;
    world_min.x += dx;
    world_max.x += dx;
    world_min.y += dy;
    world_max.y += dy;
}

void PlotWindow::WorldToScreen(const tg_pnt3d* w, tg_pnt* s) const {
    PLOT_ASSERT(w != 0 && s != 0);
    const int left = rect ? rect->left : 0;
    const int top = rect ? rect->top : 0;
    s->x = (w->x - world_min.x) * scale + left + offset_x;
    // Screen y grows downward, so it is measured from world_max.y: with the 100 by 50 world above,
    // y = 0 lands at 50 * 5.6 + 35 = 315.
    s->y = (world_max.y - w->y) * scale + top + offset_y;
}

void PlotWindow::BeginDraw() {
    // Already open on this canvas: going on would overwrite the saved canvas and colours with the
    // plot's own.
    if (drawing_ && gr_peek_canvas() == canvas) return;
    if (drawing_) plot_assert("PreviousCanvas == 0", __LINE__);
    previous_canvas = gr_peek_canvas();
    if (previous_canvas) {
        saved_fore = previous_canvas->pen_color;
        saved_back = previous_canvas->brush_color;
    }
    drawing_ = true;
    SetCurrentCanvas(canvas);
    canvas->brush_color = background;
}

// Only the canvas and its colours come back here; a method that changes pen_mode must restore it
// itself.
void PlotWindow::EndDraw() {
    if (!drawing_) return;
    gr_restore_canvas(previous_canvas);
    if (previous_canvas) {
        previous_canvas->pen_color = saved_fore;
        previous_canvas->brush_color = saved_back;
    }
    previous_canvas = nullptr;
    drawing_ = false;
}

void PlotWindow::stroke(int x1, int y1, int x2, int y2) {
    canvas->move_to(x1, y1);
    canvas->line_to(x2, y2);
    canvas->set_pixel(x2, y2, canvas->pen_color); // the end point too
}

void PlotWindow::Clear() {
    if (!canvas || !rect) return;
    canvas->brush_color = background;
    canvas->fill_rect(rect->left, rect->top, rect->right, rect->bottom);
}

void PlotWindow::DrawPoint(const tg_pnt3d& p, int size, TColor colour) {
    if (!canvas) return;
    BeginDraw();
    canvas->pen_color = colour;
    tg_pnt s;
    WorldToScreen(&p, &s);
    const int x = round_to_int(s.x), y = round_to_int(s.y), half = size / 2;
    stroke(x, y - half, x, y - half + size);
    stroke(x - half, y, x - half + size, y);
    EndDraw();
}

// The barbs start 10 pixels back from the tip and 10 to each side, in screen units, so zooming
// does not resize them. A line of zero length takes the vertical case.
void PlotWindow::stroke_xor_arrow(const tg_pnt& start, const tg_pnt& e) {
    const double dx = e.x - start.x, dy = e.y - start.y;
    tg_pnt b1, b2;
    if (std::fabs(dx) <= georoundoff) {
        const double y = dy < 0 ? e.y + 10 : e.y - 10;
        b1 = {e.x - 10, y};
        b2 = {e.x + 10, y};
    } else if (std::fabs(dy) <= georoundoff) {
        const double x = dx < 0 ? e.x + 10 : e.x - 10;
        b1 = {x, e.y - 10};
        b2 = {x, e.y + 10};
    } else {
        const double m = dy / dx;
        const double a1 = std::atan2(dy, dx);
        tg_pnt b;
        b.x = e.x - 10 * std::cos(a1);
        b.y = (b.x - e.x) * m + e.y;
        // The angle of (-dy, dx), square to the line. For dx 30, dy 40 the base is the tip plus
        // (-6, -8), and the barbs start at the tip plus (-14, -2) and (2, -14).
        const double a2 = std::atan2(dx, -dy);
        b1 = {b.x + 10 * std::cos(a2), b.y + 10 * std::sin(a2)};
        b2 = {b.x - 10 * std::cos(a2), b.y - 10 * std::sin(a2)};
    }
    const TPenMode mode = canvas->pen_mode;
    canvas->pen_mode = PM_XOR;
    const int ex = round_to_int(e.x), ey = round_to_int(e.y);
    canvas->move_to(round_to_int(b1.x), round_to_int(b1.y));
    canvas->line_to(ex, ey);
    canvas->move_to(round_to_int(b2.x), round_to_int(b2.y));
    canvas->line_to(ex, ey);
    canvas->pen_mode = mode;
}

void PlotWindow::DrawLine(const tg_pnt3d& start, const tg_pnt3d& end, TColor colour, bool arrow) {
    if (!canvas) return;
    BeginDraw();
    canvas->pen_color = colour;
    tg_pnt s, e;
    WorldToScreen(&start, &s);
    WorldToScreen(&end, &e);
    stroke(round_to_int(s.x), round_to_int(s.y), round_to_int(e.x), round_to_int(e.y));
    if (arrow) stroke_xor_arrow(s, e);
    EndDraw();
}

// The chords an arc of `sweep` radians is drawn with: enough that no chord
// strays more than half a pixel from the arc on the screen, 16 at least
// (small arcs), 2048 at most (an arc far larger than the window).
int PlotWindow::arc_chords(const tg_arc& arc, double z, double sweep) const {
    const tg_pnt3d centre{arc.cx, arc.cy, z}, rim{arc.cx + arc.r, arc.cy, z};
    tg_pnt c, r;
    WorldToScreen(&centre, &c);
    WorldToScreen(&rim, &r);
    const double pixels = std::hypot(r.x - c.x, r.y - c.y);
    if (!(pixels > 0.5)) return 16;
    // A chord of angle t strays r * (1 - cos(t / 2)) from the arc; setting that to 0.5 gives t. At
    // r = 100 pixels t is about 0.2, so a full circle takes 32 chords.
    const double chord_angle = 2.0 * std::acos(1.0 - 0.5 / pixels);
    const double n = std::ceil(std::fabs(sweep) / chord_angle);
    // Clamped while still a double, since a huge radius can round the chord angle to 0 and make n
    // infinite, which no int holds.
    return static_cast<int>(std::clamp(n, 16.0, 2048.0));
}

void PlotWindow::DrawArc(const tg_arc& arc, double z, TColor colour, bool ccw, bool arrow) {
    if (!canvas) return;
    double s = arc.start_angle, e = arc.end_angle;
    if (arc.unit == TG_ARC_DEGREES) {
        s = deg2rad(s);
        e = deg2rad(e);
    }
    // An end below the start crosses angle zero: 350 to 10 degrees becomes 350 to 370, a sweep of
    // 20.
    if (parmlt(e, s)) e += 2 * M_PI;
    if (parmeq(s, e)) return;
    // Clockwise follows the same curve backwards: the step turns negative and the arrow lands at
    // the start angle.
    if (!ccw) std::swap(s, e);
    auto at = [&](double a) {
        return tg_pnt3d{arc.cx + arc.r * std::cos(a), arc.cy + arc.r * std::sin(a), z};
    };
    const int chords = arc_chords(arc, z, e - s);
    const double step = (e - s) / chords;
    BeginDraw();
    canvas->pen_color = colour;
    double a = s;
    tg_pnt3d p = at(a);
    for (int i = 0; i < chords; ++i) {
        const double next = a + step;
        const tg_pnt3d q = at(next);
        const bool last = i == chords - 1;
        if (last && arrow) {
            // DrawLine runs a session of its own, so this one is closed first and reopened for the
            // EndDraw after the loop.
            EndDraw();
            DrawLine(p, q, colour, true);
            BeginDraw();
        } else {
            tg_pnt ps, qs;
            WorldToScreen(&p, &ps);
            WorldToScreen(&q, &qs);
            stroke(round_to_int(ps.x), round_to_int(ps.y), round_to_int(qs.x), round_to_int(qs.y));
        }
        a = next;
        p = q;
    }
    EndDraw();
}

// x and y are screen pixels, not world coordinates. With XOR, a second call with the same
// arguments takes the cursor off again.
void PlotWindow::DrawCursor(int x, int y, int size, TColor colour) {
    if (!canvas || !rect) return;
    BeginDraw();
    const TPenMode mode = canvas->pen_mode;
    canvas->pen_mode = PM_XOR;
    canvas->pen_color = colour;
    canvas->move_to(rect->left, y);
    canvas->line_to(rect->right, y);
    canvas->move_to(x, rect->top);
    canvas->line_to(x, rect->bottom);
    if (size >= 1) {
        canvas->move_to(x - size, y - size);
        canvas->line_to(x + size, y - size);
        canvas->line_to(x + size, y + size);
        canvas->line_to(x - size, y + size);
        canvas->line_to(x - size, y - size);
    }
    canvas->pen_mode = mode;
    EndDraw();
}
