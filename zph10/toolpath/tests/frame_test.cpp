// The frame: inside and outside circles and rectangles with their radii and
// directions, the number of passes and the arc-on entrance.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/tests/program_fixture.h"

namespace {

struct FrameTest : VtxFixture {
    void SetUp() override {
        VtxFixture::SetUp();
        alloc_tool_tables();
        set_path("c/vantorix/part.vtx");
        tool_library->tools[1] = tool_record_t{1, 1, 9, 3, 1000, -1, -1, 0, "half"};
        tool_library->diameter_offsets[1] = 0.5f;
        machine_info->p[101] = 0.1;
        machine_info->p[100] = 0.0;
    }
    // Posts a frame about (3, -1); the posted text or the error.
    std::string post_frame(int type, int cut, double size, double corner, int entrance,
                           double depth = 0.1, double clearance = 0.5) {
        for (int i = 0; i < VTX_LIST_COUNT; ++i) vtx_list_clear(i);
        append(VTX_HEADER);
        vtx_operation* tool = append(VTX_TOOL_CHANGE);
        vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
        vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
        vtx_operation* f = append(VTX_FRAME);
        vp_set_f64(f, frame_p::CENTER, 3.0);
        vp_set_f64(f, frame_p::CENTER + 8, -1.0);
        vp_set_u8(f, frame_p::CENTER_INC, 0);
        vp_set_u8(f, frame_p::CENTER_INC + 1, 0);
        vp_set_f64(f, frame_p::LENGTH, size);
        vp_set_f64(f, frame_p::WIDTH, size);
        vp_set_f64(f, frame_p::CORNER_RADIUS, type >= 2 ? size : corner);
        vp_set_f64(f, frame_p::DEPTH, depth);
        vp_set_f64(f, frame_p::DEPTH_PER_PASS, 0.1);
        vp_set_f64(f, frame_p::FEEDRATE, 10.0);
        vp_set_f64(f, frame_p::PLUNGE_RATE, 5.0);
        vp_set_f64(f, frame_p::CLEARANCE_AMOUNT, clearance);
        vp_set_u8(f, frame_p::PLUNGE_TYPE, 1);
        vp_set_u8(f, frame_p::FRAME_BITS, uint8_t(cut | (type << 2)));
        vp_set_u8(f, frame_p::ENTRANCE_TYPE, uint8_t(entrance));
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        const std::string out = root.path("c/frame.cnc");
        const int status = vtx_post_to_file(out.c_str());
        if (status) return vtx_post_error_msg;
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        // The frame's own lines, after the header and the tool change.
        const std::string text = s.str();
        return text.substr(text.find("N0003"));
    }
};

size_t occurrences(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST_F(FrameTest, CirclesRunTheirWayOnTheirRadius) {
    // Outside Circ, conventional, diameter 2, 0.5 tool: counter-clockwise on
    // radius 1.25, in four quarters; Inside Circ: clockwise on 0.75.
    std::string text = post_frame(3, 1, 2.0, 0.0, 1);
    EXPECT_EQ(occurrences(text, "G3 "), 4u) << text;
    EXPECT_EQ(occurrences(text, "G2 "), 0u) << text;
    EXPECT_NE(text.find("G3 X-1.25 Y-1.25 Z0.0 J-1.25"), std::string::npos) << text;
    text = post_frame(2, 1, 2.0, 0.0, 1);
    EXPECT_EQ(occurrences(text, "G3 "), 0u) << text;
    EXPECT_EQ(occurrences(text, "G2 "), 4u) << text;
    EXPECT_NE(text.find("G2 X0.75 Y-0.75 Z0.0 J-0.75"), std::string::npos) << text;
}

TEST_F(FrameTest, RectangleCornersAndPasses) {
    // Inside Rect with a corner radius below the tool's: sharp corners on the
    // rectangle 0.25 inside the 3 by 3 wall; three passes for 0.3.
    std::string text = post_frame(0, 1, 3.0, 0.1, 1, 0.3);
    EXPECT_EQ(occurrences(text, "G2 ") + occurrences(text, "G3 "), 0u) << text;
    EXPECT_EQ(occurrences(text, "X2.5 Y0.0 Z0.0"), 3u) << text; // the top side, every pass
    // Outside Rect with corner radius 0.5: arcs of radius 0.75.
    text = post_frame(1, 1, 3.0, 0.5, 1);
    EXPECT_NE(text.find("I0.75"), std::string::npos) << text;
}

TEST_F(FrameTest, ArcOnEntersAndLeavesOnASmallCircle) {
    // Outside Circ of diameter 2, clearance 0.5: from (3, 0.5) down a half
    // circle of radius 0.125 to (3, 0.25), round, and back up the other half.
    const std::string text = post_frame(3, 1, 2.0, 0.0, 0, 0.1, 0.5);
    EXPECT_NE(text.find("X3.0 Y0.5 Z0.1"), std::string::npos) << text;
    EXPECT_EQ(occurrences(text, "J-0.125"), 1u) << text;
    EXPECT_EQ(occurrences(text, "J0.125"), 1u) << text;
}

TEST_F(FrameTest, InsideCircleArcOnEntersInsideTheWall) {
    // Inside Circ of diameter 2 about (3, -1), 0.5 tool, clearance 0.5: the
    // path circle has radius 0.75, so S = (3, -0.25); E is 0.5 below the
    // wall's top at (3, -0.5) and the entrance half-circle of radius 0.125
    // about (3, -0.375) rises to S; the exit half comes back down to E.
    for (int cut : {1, 2}) {
        const std::string text = post_frame(2, cut, 2.0, 0.0, 0, 0.1, 0.5);
        EXPECT_NE(text.find("X3.0 Y-0.5 Z0.1"), std::string::npos) << text;
        EXPECT_EQ(text.find("Y-2.5"), std::string::npos) << text;
        EXPECT_EQ(occurrences(text, "X0.0 Y0.25 Z0.0 J0.125"), 1u) << text;
        EXPECT_EQ(occurrences(text, "X0.0 Y-0.25 Z0.0 J-0.125"), 1u) << text;
    }
}

} // namespace
