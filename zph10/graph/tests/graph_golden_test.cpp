// A sample program graphed in each view, zoomed and in a block range,
// compared with reviewed pictures. ZPH_UPDATE_GOLDEN=1 rewrites them.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zph10/graph/tests/graph_fixture.h"
#include "zph10/graph/tests/graph_golden.h"

using graph_test::GraphFixture;

namespace {

std::string sample_program() {
    std::ifstream f(std::string(TEST_DATA_DIR) + "/sample.cnc");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct GraphGolden : GraphFixture {
    // The graph area only: status texts depend on the fonts installed.
    void compare(const std::string& name) {
        graph_test::compare_graph_area(*offscreen, std::string(TEST_DATA_DIR) + "/" + name + ".png",
                                       graph_colour(GC_AREA_BACK), 200);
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
    graph_state.graph_range_type = 1;
    graph_state.graph_range_start = 4;
    graph_state.graph_range_end = 6;
    draw(0);
    redraw();
    compare("range");
}

} // namespace
