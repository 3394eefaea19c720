// The arc-on entrance of an Inside Circ frame, followed through the posted
// incremental words: the half-circle starts at the entry point inside the
// wall, turns about the point halfway between it and the contour's start,
// ends on the contour, and the exit half comes back about the same centre.
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/tests/program_fixture.h"

namespace {

struct arc_word {
    int code;             // 2 or 3
    double x, y, i, j;    // incremental end and centre offsets
};

// The arcs of a posted text with their words (absent words are 0): lines
// with a centre word under G2 or G3, which stay in force until another
// motion code.
std::vector<arc_word> arcs_of(const std::string& text) {
    std::vector<arc_word> out;
    std::istringstream in(text);
    std::string line;
    const std::regex word("([GXYIJ])(-?[0-9.]+)");
    int motion = 0;
    while (std::getline(in, line)) {
        arc_word a{0, 0, 0, 0, 0};
        bool centre = false;
        for (std::sregex_iterator m(line.begin(), line.end(), word), e; m != e; ++m) {
            const char letter = (*m)[1].str()[0];
            const double v = std::stod((*m)[2].str());
            if (letter == 'G' && v >= 0 && v <= 3) motion = int(v);
            if (letter == 'X') a.x = v;
            if (letter == 'Y') a.y = v;
            if (letter == 'I') a.i = v, centre = true;
            if (letter == 'J') a.j = v, centre = true;
        }
        a.code = motion;
        if (centre && (motion == 2 || motion == 3)) out.push_back(a);
    }
    return out;
}

struct FrameEntrance : VtxFixture {
    void SetUp() override {
        VtxFixture::SetUp();
        alloc_tool_tables();
        set_path("c/vantorix/part.vtx");
        tool_library->tools[1] = tool_record_t{1, 1, 9, 3, 1000, -1, -1, 0, "half"};
        tool_library->diameter_offsets[1] = 0.5f;
        machine_info->p[101] = 0.1;
    }
    // An Inside Circ of one pass about (cx, cy), arc-on, and, with an angle,
    // a rotated copy of it about its centre; the posted text.
    std::string post_circle(int cut, double cx, double cy, double diameter, double clearance,
                            double angle = 0.0) {
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        append(VTX_HEADER);
        vtx_operation* tool = append(VTX_TOOL_CHANGE);
        vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
        vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
        vtx_operation* f = append(VTX_FRAME);
        vp_set_f64(f, frame_p::CENTER, cx);
        vp_set_f64(f, frame_p::CENTER + 8, cy);
        vp_set_f64(f, frame_p::LENGTH, diameter);
        vp_set_f64(f, frame_p::WIDTH, diameter);
        vp_set_f64(f, frame_p::CORNER_RADIUS, diameter);
        vp_set_f64(f, frame_p::DEPTH, 0.1);
        vp_set_f64(f, frame_p::DEPTH_PER_PASS, 0.1);
        vp_set_f64(f, frame_p::FEEDRATE, 10.0);
        vp_set_f64(f, frame_p::PLUNGE_RATE, 5.0);
        vp_set_f64(f, frame_p::CLEARANCE_AMOUNT, clearance);
        vp_set_u8(f, frame_p::PLUNGE_TYPE, 1);
        vp_set_u8(f, frame_p::FRAME_BITS, uint8_t(cut | (2 << 2)));
        vp_set_u8(f, frame_p::ENTRANCE_TYPE, 0);
        if (angle != 0.0) {
            vtx_operation* rotate = append(VTX_ROTATE);
            vtx_set_block_refs(rotate, 3, 3);
            vp_set_f64(rotate, rot_p::CENTER, cx);
            vp_set_f64(rotate, rot_p::CENTER + 8, cy);
            vp_set_i16(rotate, rot_p::CENTER_INC, 0);
            vp_set_i16(rotate, rot_p::CENTER_INC + 2, 0);
            vp_set_f64(rotate, rot_p::START_ANGLE, angle);
            vp_set_f64(rotate, rot_p::ANGLE_INCREMENT, 0.0);
            vp_set_i16(rotate, rot_p::COPIES, 1);
            vp_set_f64(rotate, rot_p::CLEARANCE, 0.5);
            vp_set_u8(rotate, rot_p::CLEARANCE_INC, 0);
            vp_set_f64(rotate, rot_p::PLUNGE_RATE, 5.0);
        }
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        const std::string out = root.path("c/frame.cnc");
        if (vtx_post_to_file(out.c_str()) != 0) return vtx_post_error_msg;
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(FrameEntrance, InsideCircleEntranceTurnsAboutTheMidpointOfEntryAndStart) {
    const double rt = 0.25; // the tool's radius
    struct circle {
        double cx, cy, diameter, clearance;
    } const cases[] = {
        {3.0, -1.0, 2.0, 0.5},
        {-2.5, 4.0, 5.0, 0.3},
        {0.0, 0.0, 1.2, 0.45},
        {10.0, 7.5, 3.0, 1.0},
    };
    for (int cut : {1, 2}) {
        for (const circle& c : cases) {
            SCOPED_TRACE(std::to_string(cut) + " " + std::to_string(c.cx) + " " +
                         std::to_string(c.cy) + " " + std::to_string(c.diameter));
            const std::string text = post_circle(cut, c.cx, c.cy, c.diameter, c.clearance);
            const std::vector<arc_word> arcs = arcs_of(text);
            ASSERT_GE(arcs.size(), 3u) << text;
            // Entry E inside the wall's top, start S on the path circle, and
            // the centre Q halfway between them.
            const double ey = c.cy + c.diameter / 2 - c.clearance;
            const double sy = c.cy + c.diameter / 2 - rt;
            const double qy = (ey + sy) / 2;
            const arc_word& in = arcs.front();
            EXPECT_NEAR(in.i, 0.0, 1e-4) << text;          // centre X = cx
            EXPECT_NEAR(ey + in.j, qy, 1e-4) << text;       // centre Y
            EXPECT_NEAR(in.x, 0.0, 1e-4) << text;
            EXPECT_NEAR(ey + in.y, sy, 1e-4) << text;       // ends at S
            const arc_word& out = arcs.back();
            EXPECT_EQ(out.code, in.code) << text;
            EXPECT_NEAR(out.i, 0.0, 1e-4) << text;
            EXPECT_NEAR(sy + out.j, qy, 1e-4) << text;      // the same centre
            EXPECT_NEAR(sy + out.y, ey, 1e-4) << text;      // back at E
        }
    }
}


// Under a rotation the writer takes a centre as it is given (an unrotated
// half-circle's centre is put back on its chord's middle by the writer, so
// only a rotated copy shows the one the frame computes): the rotated
// entrance turns about the rotated midpoint of entry and start.
TEST_F(FrameEntrance, RotatedInsideCircleEntranceTurnsAboutTheRotatedMidpoint) {
    const double rt = 0.25;
    struct circle {
        double cx, cy, diameter, clearance, angle;
    } const cases[] = {
        {3.0, -1.0, 2.0, 0.5, 30.0},
        {-2.5, 4.0, 5.0, 0.3, 135.0},
        {0.0, 0.0, 1.2, 0.45, -70.0},
        {10.0, 7.5, 3.0, 1.0, 200.0},
    };
    for (const circle& c : cases) {
        SCOPED_TRACE(std::to_string(c.angle) + " " + std::to_string(c.diameter));
        const std::string text = post_circle(1, c.cx, c.cy, c.diameter, c.clearance, c.angle);
        const std::vector<arc_word> arcs = arcs_of(text);
        // The frame's own arcs, then as many of its rotated copy.
        ASSERT_GE(arcs.size(), 6u) << text;
        ASSERT_EQ(arcs.size() % 2, 0u) << text;
        const double a = c.angle * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
        // A point dy above the centre, turned about it: its offset from it.
        auto turned = [&](double dy, double* x, double* y) {
            *x = -sa * dy;
            *y = ca * dy;
        };
        double ex, ey, sx, sy, qx, qy;
        turned(c.diameter / 2 - c.clearance, &ex, &ey);
        turned(c.diameter / 2 - rt, &sx, &sy);
        turned(c.diameter / 2 - (c.clearance + rt) / 2, &qx, &qy);
        const arc_word& in = arcs[arcs.size() / 2];
        EXPECT_NEAR(in.i, qx - ex, 2e-4) << text;
        EXPECT_NEAR(in.j, qy - ey, 2e-4) << text;
        EXPECT_NEAR(in.x, sx - ex, 2e-4) << text;
        EXPECT_NEAR(in.y, sy - ey, 2e-4) << text;
        const arc_word& out = arcs.back();
        EXPECT_NEAR(out.i, qx - sx, 2e-4) << text;
        EXPECT_NEAR(out.j, qy - sy, 2e-4) << text;
        EXPECT_NEAR(out.x, ex - sx, 2e-4) << text;
        EXPECT_NEAR(out.y, ey - sy, 2e-4) << text;
    }
}

} // namespace
