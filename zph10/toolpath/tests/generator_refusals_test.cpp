// What the generators refuse to post: an arc off the XY plane where the
// machine cannot cut it, an arc straight after the Header, and a repetition
// whose range does not lie before it. Each refusal is status 320 with the
// message and the block number; the plain cases beside them post.
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/tests/program_fixture.h"

namespace {

struct GeneratorRefusals : VtxFixture {
    void SetUp() override {
        VtxFixture::SetUp();
        alloc_tool_tables();
        set_path("c/vantorix/part.vtx");
    }
    vtx_operation* line(double x, double y) {
        vtx_operation* l = append(VTX_LINEAR);
        vp_set_f64(l, line_p::END, x);
        vp_set_f64(l, line_p::END + 8, y);
        vp_set_f64(l, line_p::END + 16, 0.0);
        vp_set_f64(l, line_p::FEEDRATE, 10.0);
        return l;
    }
    // A half circle from (1, 0) to (-1, 0) about the origin in a plane.
    vtx_operation* arc(int plane) {
        vtx_operation* a = append(VTX_ARC);
        vp_set_u8(a, arc_p::ARC_TYPE, ARC_CP_EP);
        vp_set_f64(a, arc_p::END, -1.0);
        vp_set_f64(a, arc_p::END + 8, 0.0);
        vp_set_f64(a, arc_p::END + 16, 0.0);
        for (int axis = 0; axis < 3; ++axis)
            vp_set_f64(a, arc_p::CENTER + 8 * axis, 0.0);
        vp_set_u8(a, arc_p::PLANE_DIR, arc_plane_dir(plane, 2));
        vp_set_f64(a, arc_p::FEEDRATE, 10.0);
        return a;
    }
    vtx_operation* repeat(int start, int end) {
        vtx_operation* r = append(VTX_REPEAT);
        vp_set_i16(r, rep_p::START_BLOCK, int16_t(start));
        vp_set_i16(r, rep_p::END_BLOCK, int16_t(end));
        vp_set_i16(r, rep_p::COPIES, 2);
        vp_set_f64(r, rep_p::INCREMENT, 1.0);
        vp_set_f64(r, rep_p::CLEARANCE, 0.5);
        vp_set_f64(r, rep_p::PLUNGE_RATE, 5.0);
        return r;
    }
    // Posts the program; "" when it posted, else the message.
    std::string post(int* status) {
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        *status = vtx_post_to_file(root.path("c/refused.cnc").c_str());
        return *status ? vtx_post_error_msg : "";
    }
};

TEST_F(GeneratorRefusals, Table) {
    struct refusal {
        const char* name;
        std::function<void(GeneratorRefusals&)> build; // after the Header
        const char* message; // "" when the program posts
    } const cases[] = {
        {"XZ arc on a three-axis machine",
         [](GeneratorRefusals& t) {
             t.line(1.0, 0.0);
             t.arc(18);
         },
         ""},
        {"XZ arc on a two-axis machine",
         [](GeneratorRefusals& t) {
             vm_axis_mode = 2;
             t.line(1.0, 0.0);
             t.arc(18);
         },
         "Invalid arc plane, block N0003"},
        {"YZ arc about a centre at Z home",
         [](GeneratorRefusals& t) {
             t.line(1.0, 0.0);
             vp_set_f64(t.arc(19), arc_p::CENTER + 16, VTX_Z_HOME);
         },
         "Invalid arc plane, block N0003"},
        {"XY arc on a two-axis machine",
         [](GeneratorRefusals& t) {
             vm_axis_mode = 2;
             t.line(1.0, 0.0);
             t.arc(17);
         },
         ""},
        {"arc right after the Header",
         [](GeneratorRefusals& t) { t.arc(17); },
         "Arc cannot directly follow Header, block N0002"},
        {"repetition of blocks 2 to 3",
         [](GeneratorRefusals& t) {
             t.line(1.0, 0.0);
             t.line(1.0, 1.0);
             t.repeat(2, 3);
         },
         ""},
        {"start block after the repetition",
         [](GeneratorRefusals& t) {
             t.line(1.0, 0.0);
             t.repeat(9, 2);
         },
         "Invalid start block, block N0003"},
        {"start block the repetition itself",
         [](GeneratorRefusals& t) {
             t.line(1.0, 0.0);
             t.repeat(3, 2);
         },
         "Invalid start block, block N0003"},
        {"end block the repetition itself",
         [](GeneratorRefusals& t) {
             t.line(1.0, 0.0);
             t.repeat(2, 3);
         },
         "Invalid end block, block N0003"},
        {"end block after the repetition",
         [](GeneratorRefusals& t) {
             t.line(1.0, 0.0);
             t.line(1.0, 1.0);
             t.repeat(2, 40);
         },
         "Invalid end block, block N0004"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        vm_axis_mode = 3;
        append(VTX_HEADER);
        c.build(*this);
        int status = 0;
        const std::string message = post(&status);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(status, c.message[0] ? 320 : 0);
    }
    vm_axis_mode = 3;
}


// A rigid tap goes down one peck increment a line: an increment that gives
// more than 100,000 pecks, or none that can be counted, is refused before a
// line is written; one increment short of the depth is pecked.
TEST_F(GeneratorRefusals, RigidTapPecksThatCannotRunAreRefused) {
    machine_info->p[36] = 1.0; // a rigid-tapping spindle
    const char* refused = "Depth increment must be more than 0 and cannot exceed total depth, "
                          "block N0002";
    struct peck_case {
        double depth, peck;
        const char* message;
    } const cases[] = {
        {0.25, 0.25 / 100001, refused},
        {1.0, 1.0 / 100000.5, refused},
        {2.5, -0.1, refused},
        {0.25, 0.1, ""},
        {1.0, 1.0 / 3, ""},
    };
    for (const peck_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.peck);
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        append(VTX_HEADER);
        vtx_operation* tap = append(VTX_TAP);
        vp_set_f64(tap, tap_p::POSITION, 1.0);
        vp_set_f64(tap, tap_p::POSITION + 8, 2.0);
        vp_set_f64(tap, tap_p::SURFACE, 0.0);
        vp_set_f64(tap, tap_p::RAPID_DEPTH, 0.1);
        vp_set_u8(tap, tap_p::RAPID_DEPTH_INC, 1);
        vp_set_f64(tap, tap_p::DEPTH, c.depth);
        vp_set_f64(tap, tap_p::THREADS, 20.0);
        vp_set_u8(tap, tap_p::TAP_HEAD, 2);
        vp_set_f64(tap, tap_p::PECK_INCREMENT, c.peck);
        int status = 0;
        const std::string message = post(&status);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(status, c.message[0] ? 320 : 0);
        if (!c.message[0]) {
            const std::string text = root.read("c/refused.cnc");
            EXPECT_NE(text.find("G84 "), std::string::npos) << text;
            EXPECT_NE(text.find("Z" + std::string(c.depth == 1.0 ? "-1.0" : "-0.25") + " G98"),
                      std::string::npos)
                << text;
        }
    }
}

} // namespace
