// A sample program graphed in each view, zoomed and in a block range,
// compared with reviewed pictures. ZPH_UPDATE_GOLDEN=1 rewrites them.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zph10/graph/tests/graph_fixture.h"

using graph_test::GraphFixture;

namespace {

std::string sample_program() {
    std::ifstream f(std::string(TEST_DATA_DIR) + "/sample.cnc");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

int channel_distance(TColor a, TColor b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                 static_cast<int>((b >> shift) & 0xFF)));
    return d;
}

struct GraphGolden : GraphFixture {
    // The graph area only: status texts depend on the fonts installed.
    void compare(const std::string& name) {
        const int s = 1;
        const int x0 = region_graph.left * s, y0 = region_graph.top * s;
        const int w = (region_graph.right - region_graph.left + 1) * s;
        const int h = (region_graph.bottom - region_graph.top + 1) * s;
        TBitmap area(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                area.canvas()->set_pixel(x, y, px(x0 + x, y0 + y));
        const std::string path = std::string(TEST_DATA_DIR) + "/" + name + ".png";
        if (std::getenv("ZPH_UPDATE_GOLDEN")) {
            ASSERT_TRUE(area.save_to_file(path));
            return;
        }
        TBitmap golden(1, 1);
        ASSERT_TRUE(golden.load_from_file(path)) << path;
        ASSERT_EQ(golden.width(), w);
        ASSERT_EQ(golden.height(), h);
        // Tolerant: anti-aliasing and rounding may move a few pixels.
        int differ = 0, ink = 0;
        const TColor back = graph_colour(GC_AREA_BACK);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TColor g = golden.canvas()->pixel(x, y);
                ink += g != back;
                differ += channel_distance(g, area.canvas()->pixel(x, y)) > 48;
            }
        EXPECT_GT(ink, 200) << name << ": the golden shows a path";
        EXPECT_LE(differ, std::max(30, ink / 50)) << name << ": " << differ << " pixels differ";
    }
    void redraw() {
        gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
        SetFillColor(graph_colour(GC_AREA_BACK));
        gr_clear_rect(region_graph.left, region_graph.top, region_graph.right + 1,
                      region_graph.bottom + 1);
        gr_set_viewport(region_graph.left, region_graph.top, region_graph.right,
                        region_graph.bottom);
        graph_run_job(2, 0);
    }
};

TEST_F(GraphGolden, ViewsZoomAndRange) {
    graph_test::set_job("sample.cnc", sample_program());
    const struct {
        int view;
        const char* name;
    } views[] = {{0, "top"}, {1, "front"}, {3, "right"}, {6, "isometric"}};
    for (const auto& v : views) {
        draw(v.view);
        redraw();
        compare(v.name);
    }
    // Twice zoomed in around the centre of the top view.
    draw(0);
    graph_zoom_in();
    graph_zoom_in();
    redraw();
    compare("zoomed");
    // Lines 4 to 6 only: the first side, the second side and the arc.
    graph_range_type = 1;
    graph_range_start = 4;
    graph_range_end = 6;
    draw(0);
    redraw();
    compare("range");
}

} // namespace
