// The rulers beside the graph area: their values are the work coordinates
// the readout shows, at the pixels where the path is drawn, in every view
// and under any work offset; their letters name the axes they span.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_records.h"
#include "zph10/graph/graph_status.h"
#include "zph10/graph/tests/graph_fixture.h"

using graph_test::GraphFixture;

namespace {

// The test program of a new home: cuts at Z-0.1 round a 2 by 1 rectangle
// from X0 Y0, rapids at Z0.5.
const char* const POCKET = "G20 G90 G17 G54\nG0 X0 Y0 Z0.5\nG1 Z-0.1 F20\nG1 X2\nG1 Y1\nG1 X0\n"
                           "G1 Y0\nG0 Z0.5\nM30\n";

struct GraphRulers : GraphFixture {
    ipmodal saved_modal{};
    void SetUp() override {
        GraphFixture::SetUp();
        saved_modal = *current_state_ipmodal;
        graph_state.graph_show_rulers = 1;
        graph_state.graph_show_rapids = 1;
    }
    void TearDown() override {
        *current_state_ipmodal = saved_modal;
        GraphFixture::TearDown();
    }
    // Draws the job in a view with the rulers beside it.
    void draw_with_rulers(int view) {
        draw(view);
        gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
        SetFillColor(graph_colour(GC_AREA_BACK));
        gr_clear_rect(region_graph.left, region_graph.top, region_graph.right + 1,
                      region_graph.bottom + 1);
        graph_draw_rulers(2);
        gr_set_viewport(region_graph.left, region_graph.top, region_graph.right,
                        region_graph.bottom);
        graph_run_job(2, 0);
        gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
    }
    // The value a ruler (k 0 horizontal, 1 vertical) gives a device pixel
    // of the graph area, and the units one pixel spans.
    double ruler_value(int k, double pixel, double* per_pixel) {
        double low = 0, high = 0;
        graph_ruler_span(k, &low, &high);
        const double length = k == 0 ? region_graph.right - region_graph.left
                                     : region_graph.bottom - region_graph.top;
        *per_pixel = (high - low) / (length * GetScreenScale());
        const double mid = (low + high) / 2;
        return k == 0 ? mid + (pixel - graph_state.graph_area_width / 2) * *per_pixel
                      : mid - (pixel - graph_state.graph_area_height / 2) * *per_pixel;
    }
    // Ink of the path colour within two pixels of a graph-area pixel.
    bool ink_near(double x, double y) {
        const TColor path = graph_colour(GC_PATH);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (px(region_graph.left + static_cast<int>(x) + dx,
                       region_graph.top + static_cast<int>(y) + dy) == path)
                    return true;
        return false;
    }
};

TEST_F(GraphRulers, RulersGiveTheProgramsCoordinatesWhereThePathIsDrawn) {
    graph_test::set_job("rulers.cnc", POCKET);
    struct offsets {
        double x, y, z;
    } const origins[] = {{0, 0, -3}, {4.5, -2.25, -3}, {-7.125, 3.5, 1.25}, {0, 0, 0}};
    // Top, front and right: the two axes of each ruler.
    const int views[] = {0, 1, 3};
    // Corners of the cut (program coordinates).
    const double corners[][3] = {{0, 0, -0.1}, {2, 0, -0.1}, {2, 1, -0.1}, {0, 1, -0.1}};
    for (const offsets& o : origins) {
        current_state_ipmodal->WCS_number = 1;
        current_state_ipmodal->wcs_origin[0][0] = o.x;
        current_state_ipmodal->wcs_origin[0][1] = o.y;
        current_state_ipmodal->wcs_origin[0][2] = o.z;
        for (int view : views) {
            SCOPED_TRACE(testing::Message()
                         << "G54 " << o.x << " " << o.y << " " << o.z << ", view " << view);
            draw_with_rulers(view);
            for (const auto& c : corners) {
                const double point[5] = {c[0], c[1], c[2], 0, 0};
                double xy[2];
                graph_project(point, xy);
                ASSERT_TRUE(ink_near(xy[0], xy[1])) << "the cut is drawn at its projection";
                for (int k = 0; k < 2; ++k) {
                    double per_pixel = 0;
                    const double v = ruler_value(k, xy[k], &per_pixel);
                    EXPECT_NEAR(v, c[graph_state.ruler_axis[k]], 2 * per_pixel)
                        << "ruler " << k << " at corner " << c[0] << " " << c[1];
                }
            }
        }
    }
}

// The letters at the ruler ends after a change of view look as they do when
// the view is drawn afresh: the right view's horizontal ruler reads Y, with
// nothing of the front view's X left under it.
TEST_F(GraphRulers, LettersFollowTheView) {
    graph_test::set_job("letters.cnc", POCKET);
    const scr_region_t g = region_graph;
    // The horizontal ruler's letter right of its end, the vertical's above
    // the label column.
    const int boxes[2][4] = {{g.right + 1, g.bottom + 1, region_work.right, g.bottom + 22},
                             {g.left - 70, g.top - 12, g.left - 1, g.top + 16}};
    // The pixels of both boxes.
    auto letters = [&] {
        std::vector<TColor> out;
        for (const auto& b : boxes)
            for (int y = b[1]; y < b[3]; ++y)
                for (int x = b[0]; x < b[2]; ++x)
                    out.push_back(px(x, y));
        return out;
    };
    auto differing = [](const std::vector<TColor>& a, const std::vector<TColor>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            n += a[i] != b[i];
        return n;
    };
    auto clear_screen = [&] {
        gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
        SetFillColor(graph_colour(GC_SCREEN_BACK));
        gr_clear_rect(region_full.left, region_full.top, region_full.right + 1,
                      region_full.bottom + 1);
    };
    for (int before : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "from view " << before);
        clear_screen();
        draw_with_rulers(3);
        const std::vector<TColor> fresh = letters();
        clear_screen();
        draw_with_rulers(before);
        ASSERT_GT(differing(letters(), fresh), 0) << "the views' letters differ";
        draw_with_rulers(3);
        EXPECT_EQ(differing(letters(), fresh), 0);
    }
}

} // namespace
