// Canned-cycle holes in the graph: each hole's circles stand where the
// drilling moves are drawn, whatever work offsets, local shifts and work
// rotation are in force.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_records.h"
#include "zph10/graph/tests/graph_fixture.h"

using graph_test::GraphFixture;

namespace {

struct hole_t {
    double x, y;
};

// The tool's diameter and the cycle's levels (program coordinates).
constexpr double DIAMETER = 0.5;
constexpr double R_LEVEL = 0.1, DEPTH = -0.25, CLEAR = 1.0;

struct GraphHoles : GraphFixture {
    ipmodal saved_modal{};
    double saved_rotation = 0, saved_p150 = 0;
    tool_record_t saved_tool{};
    float saved_diameter = 0;
    void SetUp() override {
        GraphFixture::SetUp();
        saved_modal = *current_state_ipmodal;
        saved_rotation = wcs_data.wcs_rotation[0];
        saved_p150 = machine_info->p[150];
        saved_tool = tool_library->tools[10];
        saved_diameter = tool_library->diameter_offsets[10];
        tool_library->tools[10].d_number = 10;
        tool_library->diameter_offsets[10] = static_cast<float>(DIAMETER);
    }
    void TearDown() override {
        *current_state_ipmodal = saved_modal;
        wcs_data.wcs_rotation[0] = saved_rotation;
        machine_info->p[150] = saved_p150;
        tool_library->tools[10] = saved_tool;
        tool_library->diameter_offsets[10] = saved_diameter;
        GraphFixture::TearDown();
    }
    // The extents pass of a program.
    graph_extents_rec extents_of(const std::string& name, const std::string& text) {
        graph_test::set_job(name, text);
        graph_reset_extents();
        graph_run_job(1, 0);
        return graph_state.graph_extents;
    }
};

std::string fmt(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

// The same drilling, once as a G81 cycle and once as the plain moves the
// cycle makes (rapid to the hole at the clearance, down to R, feed to the
// depth, rapid back up).
std::string drilling(const std::string& head, const std::vector<hole_t>& holes, bool cycle) {
    std::string s = "G20 G90 G17 T10\n" + head + "G0 X" + fmt(holes[0].x) + " Y" +
                    fmt(holes[0].y) + " Z" + fmt(CLEAR) + "\n";
    for (size_t i = 0; i < holes.size(); ++i) {
        const std::string xy = "X" + fmt(holes[i].x) + " Y" + fmt(holes[i].y);
        if (cycle)
            s += (i == 0 ? "G98 G81 " + xy + " R" + fmt(R_LEVEL) + " Z" + fmt(DEPTH) + " F10\n"
                         : xy + "\n");
        else
            s += "G0 " + xy + "\nG0 Z" + fmt(R_LEVEL) + "\nG1 Z" + fmt(DEPTH) + " F10\nG0 Z" +
                 fmt(CLEAR) + "\n";
    }
    return s + (cycle ? "G80\n" : "") + "M30\n";
}

TEST_F(GraphHoles, HoleCirclesStandOnTheDrillingMovesUnderAnyOffset) {
    struct offsets_t {
        const char* name;
        double g54[3];     // the work system's origin
        double rotation;   // the work system's rotation, degrees
        const char* head;  // program lines before the holes
    } const cases[] = {
        {"none", {0, 0, 0}, 0, ""},
        {"G54 Z-3", {0, 0, -3}, 0, ""},
        {"G52 X2 Y1", {0, 0, -3}, 0, "G52 X2 Y1\n"},
        {"G54 X4.5 Y-2.25 and G52", {4.5, -2.25, 1.25}, 0, "G52 X-1.5 Y0.75 Z0.5\n"},
        {"rotated 30", {1, 2, -3}, 30, ""},
        {"rotated -115 with G52", {-3, 0.5, -1}, -115, "G52 X0.75 Y-2\n"},
    };
    const std::vector<std::vector<hole_t>> patterns = {
        {{0.5, 0.5}, {1.5, 0.5}},
        {{-2, 3}, {-1.25, 3.5}, {0, 4}, {0.75, 4.5}},
        {{7.3, -1.1}},
    };
    for (const auto& c : cases) {
        current_state_ipmodal->WCS_number = 1;
        for (int a = 0; a < 3; ++a)
            current_state_ipmodal->wcs_origin[0][a] = c.g54[a];
        wcs_data.wcs_rotation[0] = c.rotation * M_PI / 180;
        // The graph turns the work system only when parameter 150 asks for it.
        machine_info->p[150] = c.rotation != 0 ? 2 : 0;
        const double cs = std::cos(wcs_data.wcs_rotation[0]), sn = std::sin(wcs_data.wcs_rotation[0]);
        for (const auto& holes : patterns) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << holes.size() << " holes from X"
                                            << holes[0].x << " Y" << holes[0].y);
            const graph_extents_rec cycle = extents_of("cycle.cnc", drilling(c.head, holes, true));
            const graph_extents_rec moves = extents_of("moves.cnc", drilling(c.head, holes, false));
            // The moves' box (with the start, the machine's zero less the
            // offsets) widened by each hole's circle about the point where its
            // moves are drawn; the circles lie at the R level and at the
            // depth, both inside the moves' Z range.
            graph_extents_rec want = moves;
            for (const hole_t& h : holes) {
                // The drawing shows the work rotation as the machine moves.
                const double x = h.x * cs - h.y * sn, y = h.x * sn + h.y * cs;
                want.min[0] = std::min(want.min[0], x - DIAMETER / 2);
                want.max[0] = std::max(want.max[0], x + DIAMETER / 2);
                want.min[1] = std::min(want.min[1], y - DIAMETER / 2);
                want.max[1] = std::max(want.max[1], y + DIAMETER / 2);
            }
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(cycle.min[a], want.min[a], 2e-3) << "axis " << a;
                EXPECT_NEAR(cycle.max[a], want.max[a], 2e-3) << "axis " << a;
            }
        }
    }
}

} // namespace
