// World-to-screen plot: maps drawing coordinates into a rectangle of a
// canvas and draws points, lines with direction arrows, arcs as chords and a
// cross-hair cursor there.
#pragma once

#include "platform/ui/ui.h"
#include "zph10/geometry/geometry.h"

struct plot_rect {
    int left, top, right, bottom;
};

class PlotWindow {
  public:
    PlotWindow();

    void SetScreenArea(int left, int top, int right, int bottom, TCanvas* canvas);
    void SetWorldBounds(const tg_pnt3d& minimum, const tg_pnt3d& maximum, double margin);
    void Zoom(double factor);
    void CenterOn(int screen_x, int screen_y);
    void WorldToScreen(const tg_pnt3d* world_pnt, tg_pnt* screen_pnt) const;

    void BeginDraw();
    void EndDraw();
    void Clear();
    void DrawPoint(const tg_pnt3d& p, int size, TColor colour);
    void DrawLine(const tg_pnt3d& start, const tg_pnt3d& end, TColor colour, bool arrow);
    void DrawArc(const tg_arc& arc, double z, TColor colour, bool ccw, bool arrow);
    void DrawCursor(int x, int y, int size, TColor colour);

    // Borrowed: the destructor leaves it alone.
    TCanvas* canvas = nullptr;
    int width = 0, height = 0;
    int offset_x = 0, offset_y = 0;
    TColor background = 0;
    TCanvas* previous_canvas = nullptr;
    TColor saved_fore = 0, saved_back = 0;
    // Scale and offsets derive from this box, so code that changes its size has to run
    // update_mapping.
    tg_pnt3d world_centre{}, world_min{}, world_max{};
    // Pixels per world unit, shared by x and y so that circles stay round.
    double scale = 1.0;
    // Owned, and null until SetScreenArea; the mapping then takes 0, 0 as the corner.
    plot_rect* rect = nullptr;

    ~PlotWindow();
    // A copy would share rect, and both destructors would delete it.
    PlotWindow(const PlotWindow&) = delete;
    PlotWindow& operator=(const PlotWindow&) = delete;

  private:
    // True between BeginDraw and EndDraw; previous_canvas cannot tell, as it may be null while
    // drawing.
    bool drawing_ = false;
    void update_mapping();
    void stroke(int x1, int y1, int x2, int y2);
    void stroke_xor_arrow(const tg_pnt& start, const tg_pnt& end);
    int arc_chords(const tg_arc& arc, double z, double sweep) const;
};
