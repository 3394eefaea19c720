// Posting: the formatter, the output file and its failures, the number and
// dwell words, the writers under the transform stack, and the goldens of a
// program with every postable operation type, run through jobsim.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zph10/executive/tests/jobsim_runner.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/post_loop.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/toolpath/tests/cleanout_support.h"
#include "zph10/toolpath/tests/vtxtool_runner.h"
#include "zph10/base/clock.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/toolpath/post_commands.h"
#include "zph10/setup/job_file.h"
#include "zph10/vantorix/tests/program_fixture.h"
#include "zph10/vantorix/post_settings.h"
#include "zph10/vantorix/repeat_stack.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct PostTest : VtxFixture {
    void SetUp() override {
        VtxFixture::SetUp();
        vtx_post_fail_after_bytes = -1;
        graph_state.vtx_graph_preview = 0;
        alloc_tool_tables();
        set_path("c/vantorix/part.vtx");
    }
    void TearDown() override {
        vm_clear_repeat_stack();
        vtx_post_fail_after_bytes = -1;
        VtxFixture::TearDown();
    }
    // Posts the program list; the file's text, or the error with its status.
    std::string post(int* status) {
        const std::string out = root.path("c/posted.cnc");
        *status = vtx_post_to_file(out.c_str());
        if (*status != 0) return vtx_post_error_msg;
        return read_text(out);
    }
    // The formatter's output for a text appended by one generator.
    std::string format(const std::string& text) {
        const std::string out = root.path("c/format.cnc");
        append(VTX_HEADER);
        EXPECT_EQ(vtx_post_open(out.c_str()), 0);
        vtx_post_append(text.c_str());
        int status = 0;
        vtx_post_flush(&status);
        EXPECT_EQ(status, 0);
        vtx_post_close(&status);
        EXPECT_EQ(status, 0);
        return read_text(out);
    }
};

TEST_F(PostTest, FormatterGivesEveryLineItsFinalForm) {
    struct Case {
        const char* in;
        bool comments;
        const char* out;
    } cases[] = {
        {"G1 X1.0 ; feed\n", false, "  G1 X1.0 \n"},
        {"G1 X1.0 ; feed\n", true, "  G1 X1.0 ; feed\n"},
        {"N0003   G0\tX1.0\n", false, "N0003 G0 X1.0\n"},
        {":a  b   c\n", false, "  :a  b   c\n"},
        {"\n\n   \nG0\n; whole comment\n", false, "  G0\n"},
        {"G0 X1", false, "  G0 X1\n"},
    };
    for (const Case& c : cases) {
        machine_info->p[100] = c.comments ? 1.0 : 0.0;
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        EXPECT_EQ(format(c.in), c.out) << c.in;
    }
}

TEST_F(PostTest, LongLinesAreCutAndLongTextsKeptWhole) {
    EXPECT_EQ(format(std::string(1500, 'X') + "\n"), "  " + std::string(1022, 'X') + "\n");
    for (int i = 0; i < VTX_LIST_COUNT; ++i)
        vtx_list_clear(i);
    // More than the buffer holds, appended without a flush, in lines of 10.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "G1 X" + std::to_string(10000 + i) + "\n";
    std::string expected;
    for (int i = 0; i < 5000; ++i)
        expected += "  G1 X" + std::to_string(10000 + i) + "\n";
    const std::string out = root.path("c/long.cnc");
    append(VTX_HEADER);
    ASSERT_EQ(vtx_post_open(out.c_str()), 0);
    for (size_t i = 0; i < text.size(); i += 7)
        vtx_post_append(text.substr(i, 7).c_str());
    int status = 0;
    vtx_post_flush(&status);
    vtx_post_close(&status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read_text(out), expected);
}

TEST_F(PostTest, NumberAndDwellWords) {
    char text[40];
    struct Case {
        int units;
        double value;
        const char* out;
    } cases[] = {{20, 1.5, "1.5"},     {20, 2.0, "2.0"},         {20, 0.00004, "0.0"},
                 // A zero has no sign, whichever side of it the value lies.
                 {20, -0.00004, "0.0"}, {21, 123.4567, "123.457"}, {21, -0.0004, "0.0"},
                 {20, -0.0, "0.0"}, {21, -0.0, "0.0"}, {20, -0.00007, "-0.0001"}, {21, -0.0007, "-0.001"},
                 {20, -10.00004, "-10.0"},
                 // The resolution holds at any size.
                 {20, 987.65432, "987.6543"}, {20, -1000.0, "-1000.0"}, {20, 123.45, "123.45"},
                 {21, -9876.54321, "-9876.543"}, {21, 10000.0005, "10000.001"}};
    for (const Case& c : cases) {
        control_info.default_units_of_measure = int16_t(c.units);
        EXPECT_STREQ(vm_format_number(c.value, text), c.out) << c.value;
    }
    vm_format_dwell(1.5, text);
    EXPECT_STREQ(text, "P1.50");
    machine_info->p[2] = 4.0; // dwell words in milliseconds
    vm_format_dwell(1.5, text);
    EXPECT_STREQ(text, "P1500");
}

// The post works at tolerances of its own; the control's is as it was
// when the post ends, written or refused inside its loop.
TEST_F(PostTest, APostLeavesTheControlsToleranceAsItWas) {
    append(VTX_HEADER);
    append(VTX_RAPID);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    const tg_tolerance_scope control(0.0001);
    int status = 0;
    post(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tg_get_tolerance(), 0.0001);
    vtx_post_fail_after_bytes = 10;
    post(&status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(tg_get_tolerance(), 0.0001);
}

TEST_F(PostTest, EmptyProgramAndUnopenableFileFail) {
    // A block an earlier post refused is never reported by a post that fails
    // before its loop (the Post command would open that block again).
    vtx_post_refused_block = 7;
    int status = 0;
    EXPECT_EQ(post(&status), "No program loaded");
    EXPECT_EQ(status, 320);
    EXPECT_EQ(vtx_post_refused_block, 0);
    append(VTX_HEADER);
    append(VTX_END_PROGRAM);
    const std::string out = root.path("c/no/such/dir/x.cnc");
    vtx_post_refused_block = 7;
    EXPECT_EQ(vtx_post_to_file(out.c_str()), 322);
    EXPECT_EQ(vtx_post_refused_block, 0);
    EXPECT_NE(std::string(vtx_post_error_msg).find("Error opening file - "), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PostTest, FailedWriteLeavesNoFileAndKeepsTheOldOne) {
    append(VTX_HEADER);
    append(VTX_RAPID)->end[0] = 1.0;
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    const std::string out = root.path("c/posted.cnc");
    for (long limit : {0L, 40L, 100L}) {
        root.write("c/posted.cnc", "old job\n");
        vtx_post_fail_after_bytes = limit;
        EXPECT_EQ(vtx_post_to_file(out.c_str()), 322) << limit;
        EXPECT_STREQ(vtx_post_error_msg, "@DISK_FULL") << limit;
        EXPECT_EQ(read_text(out), "old job\n") << limit;
        for (const auto& e : fs::directory_iterator(root.path("c")))
            EXPECT_EQ(e.path().filename().string().rfind(".posted.cnc", 0), std::string::npos)
                << limit;
    }
    vtx_post_fail_after_bytes = -1;
    // Links planted at the job's name and at its old temporary name are
    // replaced or left alone, never written through.
    root.write("outside/secret", "keep\n");
    fs::remove(out);
    fs::create_symlink(root.path("outside/secret"), out + ".~tmp");
    fs::create_symlink(root.path("outside/secret"), out);
    EXPECT_EQ(vtx_post_to_file(out.c_str()), 0);
    EXPECT_EQ(read_text(root.path("outside/secret")), "keep\n");
    EXPECT_FALSE(fs::is_symlink(out));
    EXPECT_NE(read_text(out).find("G0"), std::string::npos);
}

TEST_F(PostTest, ZHomePrePassRefusesIncrementalZWithTheBlockNumber) {
    append(VTX_HEADER);
    for (int i = 0; i < 10; ++i)
        append(VTX_COMMENT);
    vtx_operation* rapid = append(VTX_RAPID);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vtx_list_copy(VTX_LIST_PROGRAM, VTX_LIST_POST);
    vtx_operation* copy = vtx_op_at_block(VTX_LIST_POST, 12);
    ASSERT_EQ(copy->operation_type, VTX_RAPID);
    copy->start[2] = VTX_Z_HOME;
    vp_set_u8(copy, rapid_p::END_INC + 2, 1);
    EXPECT_EQ(vm_post_check_z_home(), 320);
    EXPECT_STREQ(vtx_post_error_msg, "Cannot make incremental move from Z home, block N0012");
    (void)rapid;
}

// Writers under the transform stack: a mirror turns G2 into G3 and G41 into
// G42; a rotation moves every point.
TEST_F(PostTest, MirrorSwapsArcDirectionAndCompensation) {
    append(VTX_HEADER);
    ASSERT_EQ(vtx_post_open(root.path("c/m.cnc").c_str()), 0);
    vm_select_writers(0);
    vm_last_motion_code = 255;
    vm_comp_code = 40;
    vtx_operation* mirror = vtx_op_alloc(VTX_MIRROR);
    vp_set_i16(mirror, mir_p::MIRROR_LINE, 1);
    vp_set_f64(mirror, mir_p::X_OFFSET, 2.0);
    ASSERT_EQ(vm_push_repeat_transform(mirror, 0), 0);
    vm_last_position[0] = 1.0, vm_last_position[1] = 5.0, vm_last_position[2] = 0.0;
    const double centre[3] = {2.0, 5.0, 0.0}, end[3] = {3.0, 5.0, 0.0};
    EXPECT_EQ(vm_arc(centre, end, 2, 17), 0);
    vm_cutter_comp(41);
    int status = 0;
    vtx_post_flush(&status);
    vtx_post_close(&status);
    vtx_op_free(mirror);
    const std::string text = read_text(root.path("c/m.cnc"));
    EXPECT_NE(text.find("G3 X1.0 Y5.0 Z0.0 I1.0"), std::string::npos) << text;
    EXPECT_NE(text.find("G42 G17"), std::string::npos) << text;
    EXPECT_EQ(vm_comp_code, 42);
}

TEST_F(PostTest, RotatedMovesAreTheRotatedPlainMoves) {
    // Points at many angles and sizes: under Rotate a about c each written
    // point is the plain point turned about c.
    vtx_operation* rotate = vtx_op_alloc(VTX_ROTATE);
    for (double angle : {90.0, 33.0, -147.5}) {
        vp_set_f64(rotate, rot_p::START_ANGLE, angle);
        vp_set_f64(rotate, rot_p::CENTER, 1.25);
        vp_set_f64(rotate, rot_p::CENTER + 8, -0.5);
        ASSERT_EQ(vm_push_repeat_transform(rotate, 0), 0);
        for (double r : {0.01, 1.0, 37.0})
            for (int k = 0; k < 8; ++k) {
                const double t = k * 0.7 + 0.1;
                double x = 1.25 + r * std::cos(t), y = -0.5 + r * std::sin(t), z = 0.3;
                vm_apply_repeat_stack(&x, &y, &z);
                const double a = (t + angle * M_PI / 180.0);
                EXPECT_NEAR(x, 1.25 + r * std::cos(a), 1e-9);
                EXPECT_NEAR(y, -0.5 + r * std::sin(a), 1e-9);
                vm_unapply_repeat_stack(&x, &y, &z);
                EXPECT_NEAR(x, 1.25 + r * std::cos(t), 1e-9);
                EXPECT_NEAR(y, -0.5 + r * std::sin(t), 1e-9);
            }
        vm_pop_repeat_transform();
    }
    vtx_op_free(rotate);
}


// A two-axis machine stops for every Z change with a prompt: a rise before
// the XY move, a fall after it. Waterjet contouring turns the water off for a
// rapid and on again with the pierce dwell, in milliseconds when parameter 2
// asks for them.
TEST_F(PostTest, TwoAxisPromptsAndWaterjetPierceDwell) {
    append(VTX_HEADER);
    const std::string out = root.path("c/w.cnc");
    auto writes = [&](auto moves) {
        for (int i = 1; i < VTX_LIST_COUNT; ++i) vtx_list_clear(i);
        EXPECT_EQ(vtx_post_open(out.c_str()), 0);
        vm_select_writers(0);
        vm_last_motion_code = 255;
        vm_last_incremental = 0;
        vm_incremental = 0;
        vm_last_position[0] = vm_last_position[1] = vm_last_position[2] = 0.0;
        moves();
        int status = 0;
        vtx_post_flush(&status);
        vtx_post_close(&status);
        EXPECT_EQ(status, 0);
        return read_text(out);
    };
    vm_axis_mode = 2;
    EXPECT_EQ(writes([] {
                  vm_rapid(1.0, 1.0, 0.5);
                  vm_feed(4.0);
                  vm_feed_move(2.0, 2.0, -0.1);
              }),
              "  @0.5 M0 ; Two Axis Move Up\n"
              "  G0 X0.0 Y0.0\n"
              "  X1.0 Y1.0\n"
              "  G1 X2.0 Y2.0 F4.0\n"
              "  @-0.1 M0 ; Two Axis Move Down\n");
    vm_axis_mode = 3;
    vm_waterjet_contouring = 1;
    dxf_pierce_time = 1.5;
    dxf_abrasive = 0;
    machine_info->p[2] = 4.0; // dwell words in milliseconds
    machine_info->p[100] = 1.0;
    EXPECT_EQ(writes([] { vm_rapid(1.0, 2.0, 0.0); }),
              "  M21 ;Turn off Water\n"
              "  G0 X1.0 Y2.0 Z0.0\n"
              "  M20 ;Turn on Water\n"
              "  G4 P1500 ;Dwell for Pierce\n");
    machine_info->p[2] = 0.0;
    dxf_abrasive = 1;
    EXPECT_NE(writes([] { vm_rapid(1.0, 2.0, 0.0); }).find("M22 ;Turn on Abrasive\n  G4 P1.50 ;"),
              std::string::npos);
    vm_waterjet_contouring = 0;
    dxf_abrasive = 0;
}


// Random stacks of shifts, depth steps, mirrors (also at any angle) and
// rotations: unapplying what was applied gives the point back.
TEST_F(PostTest, RandomTransformStacksUnapplyToTheIdentity) {
    std::mt19937 rng(37);
    std::uniform_real_distribution<double> value(-50.0, 50.0), angle(-360.0, 360.0);
    std::uniform_int_distribution<int> kind(0, 4), depth(1, VM_REPEAT_STACK_MAX);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<vtx_operation*> ops;
        const int n = depth(rng);
        for (int i = 0; i < n; ++i) {
            const int k = kind(rng);
            vtx_operation* op = vtx_op_alloc(k == 0 ? VTX_REPEAT : k == 1 ? VTX_DEPTH_REPEAT
                                             : k == 4 ? VTX_ROTATE : VTX_MIRROR);
            if (k == 0) {
                vp_set_f64(op, rep_p::INCREMENT, value(rng));
                vp_set_f64(op, rep_p::INCREMENT + 8, value(rng));
            } else if (k == 1) {
                vp_set_f64(op, drep_p::TOTAL_DEPTH, 5.0);
                vp_set_f64(op, drep_p::DEPTH_INCREMENT, 0.3);
            } else if (k == 4) {
                vp_set_f64(op, rot_p::CENTER, value(rng));
                vp_set_f64(op, rot_p::CENTER + 8, value(rng));
                vp_set_f64(op, rot_p::START_ANGLE, angle(rng));
                vp_set_f64(op, rot_p::ANGLE_INCREMENT, angle(rng));
            } else {
                vp_set_i16(op, mir_p::MIRROR_LINE, int16_t(k == 2 ? trial % 3 : 2));
                vp_set_f64(op, mir_p::X_OFFSET, value(rng));
                vp_set_f64(op, mir_p::Y_OFFSET, value(rng));
                vp_set_f64(op, mir_p::ANGLE, angle(rng));
            }
            ASSERT_EQ(vm_push_repeat_transform(op, trial % 4), 0);
            ops.push_back(op);
        }
        for (int p = 0; p < 5; ++p) {
            const double x0 = value(rng), y0 = value(rng), z0 = value(rng) / 10;
            double x = x0, y = y0, z = z0;
            vm_apply_repeat_stack(&x, &y, &z);
            vm_unapply_repeat_stack(&x, &y, &z);
            EXPECT_NEAR(x, x0, 1e-8) << trial;
            EXPECT_NEAR(y, y0, 1e-8) << trial;
            EXPECT_NEAR(z, z0, 1e-8) << trial;
        }
        vm_clear_repeat_stack();
        for (vtx_operation* op : ops) vtx_op_free(op);
    }
}

// A circular pocket of diameter 2 cut with a 0.5 tool, without clean-out:
// per pass a half circle of radius 0.375 from the centre and a full circle
// of radius 0.75; with a 1.1 tool in a diameter-1 pocket it is refused.
TEST_F(PostTest, CircularPocketRingsAndRefusal) {
    tool_library->tools[1] = tool_record_t{1, 1, 9, 5, 1000, -1, -1, 0, "half"};
    tool_library->diameter_offsets[1] = 0.5f;
    append(VTX_HEADER);
    vtx_operation* tool = append(VTX_TOOL_CHANGE);
    vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
    vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
    vtx_operation* pocket = append(VTX_CIRC_POCKET);
    vp_set_f64(pocket, cpoc_p::CENTER, 3.0);
    vp_set_f64(pocket, cpoc_p::CENTER + 8, -1.0);
    vp_set_f64(pocket, cpoc_p::DIAMETER, 2.0);
    vp_set_f64(pocket, cpoc_p::DEPTH, 0.2);
    vp_set_f64(pocket, cpoc_p::DEPTH_PER_PASS, 0.1);
    vp_set_f64(pocket, cpoc_p::STEPOVER, 0.1);
    vp_set_f64(pocket, cpoc_p::ROUGH_FEED, 10.0);
    vp_set_f64(pocket, cpoc_p::PLUNGE_RATE, 2.0);
    vp_set_u8(pocket, cpoc_p::PLUNGE_TYPE, 1);
    vp_set_u8(pocket, cpoc_p::CUT_BITS, 1);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    int status = 0;
    const std::string text = post(&status);
    ASSERT_EQ(status, 0) << text;
    auto count = [&](const std::string& word) {
        size_t n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("X0.0 Y0.75 Z0.0 J0.375"), 2u) << text; // half circle, each pass
    EXPECT_EQ(count("X0.0 Y0.0 Z0.0 J-0.75"), 2u) << text;  // full circle, each pass
    EXPECT_EQ(count("X0.0 Y-0.75 Z0.0 J-0.375"), 1u) << text; // back to the centre

    tool_library->diameter_offsets[1] = 1.1f;
    vp_set_f64(vtx_op_at_block(VTX_LIST_PROGRAM, 3), cpoc_p::DIAMETER, 1.0);
    EXPECT_EQ(post(&status), "Invalid circular pocket, block N0003");
    EXPECT_EQ(status, 320);
}

// A post without the entry checks (the tool's own) meets depths and steps
// that are no numbers or give no count a generator can run: each is refused
// with a status and its block, never counted into passes, rings or rows.
TEST_F(PostTest, DepthsAndStepsWithoutARunnableCountAreRefused) {
    tool_library->tools[1] = tool_record_t{1, 1, 9, 5, 1000, -1, -1, 0, "quarter"};
    tool_library->diameter_offsets[1] = 0.25f;
    // kind 'd': a length counted in steps (a huge one gives too many), 's':
    // the step (a tiny one gives too many), 'n': a height only.
    struct field {
        int type, offset;
        char kind;
    };
    const field fields[] = {
        {VTX_FRAME, frame_p::DEPTH, 'd'},         {VTX_FRAME, frame_p::DEPTH_PER_PASS, 's'},
        {VTX_RECT_POCKET, rpoc_p::DEPTH, 'd'},    {VTX_RECT_POCKET, rpoc_p::DEPTH_PER_PASS, 's'},
        {VTX_RECT_POCKET, rpoc_p::STEPOVER, 's'}, {VTX_CIRC_POCKET, cpoc_p::DEPTH, 'd'},
        {VTX_CIRC_POCKET, cpoc_p::DEPTH_PER_PASS, 's'}, {VTX_CIRC_POCKET, cpoc_p::STEPOVER, 's'},
        {VTX_FACE, face_p::WIDTH, 'd'},           {VTX_FACE, face_p::STEP, 's'},
        {VTX_FACE, face_p::DEPTH, 'n'},           {VTX_DRILL, drill_p::DEPTH, 'n'},
        {VTX_THREAD_MILL, thread_p::DEPTH, 'd'}};
    for (const int axes : {3, 2})
        for (const field& f : fields)
            for (const double value : {std::nan(""), f.kind == 'd' ? 1e300 : 1e-300}) {
                if (f.kind == 'n' && !std::isnan(value)) continue;
                vtx_list_clear(VTX_LIST_PROGRAM);
                vm_axis_mode = axes;
                append(VTX_HEADER);
                vtx_operation* tool = append(VTX_TOOL_CHANGE);
                vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
                vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
                vtx_operation* op = append(f.type);
                switch (f.type) {
                case VTX_FRAME:
                    vp_set_f64(op, frame_p::LENGTH, 2.0);
                    vp_set_f64(op, frame_p::WIDTH, 1.0);
                    vp_set_f64(op, frame_p::DEPTH, 0.2);
                    vp_set_f64(op, frame_p::DEPTH_PER_PASS, 0.1);
                    vp_set_f64(op, frame_p::FEEDRATE, 10.0);
                    vp_set_u8(op, frame_p::PLUNGE_TYPE, 1);
                    vp_set_u8(op, frame_p::FRAME_BITS, 1);
                    vp_set_u8(op, frame_p::ENTRANCE_TYPE, 1);
                    break;
                case VTX_RECT_POCKET:
                    vp_set_f64(op, rpoc_p::LENGTH, 2.0);
                    vp_set_f64(op, rpoc_p::WIDTH, 1.0);
                    vp_set_f64(op, rpoc_p::DEPTH, 0.2);
                    vp_set_f64(op, rpoc_p::DEPTH_PER_PASS, 0.1);
                    vp_set_f64(op, rpoc_p::STEPOVER, 0.1);
                    vp_set_f64(op, rpoc_p::ROUGH_FEED, 10.0);
                    vp_set_u8(op, rpoc_p::PLUNGE_TYPE, 1);
                    vp_set_u8(op, rpoc_p::CUT_BITS, 1);
                    break;
                case VTX_CIRC_POCKET:
                    vp_set_f64(op, cpoc_p::DIAMETER, 2.0);
                    vp_set_f64(op, cpoc_p::DEPTH, 0.2);
                    vp_set_f64(op, cpoc_p::DEPTH_PER_PASS, 0.1);
                    vp_set_f64(op, cpoc_p::STEPOVER, 0.1);
                    vp_set_f64(op, cpoc_p::ROUGH_FEED, 10.0);
                    vp_set_u8(op, cpoc_p::PLUNGE_TYPE, 1);
                    vp_set_u8(op, cpoc_p::CUT_BITS, 0x11);
                    break;
                case VTX_FACE:
                    vp_set_f64(op, face_p::LENGTH, 2.0);
                    vp_set_f64(op, face_p::WIDTH, 1.0);
                    vp_set_f64(op, face_p::DEPTH, 0.02);
                    vp_set_f64(op, face_p::STEP, 0.2);
                    vp_set_f64(op, face_p::FEEDRATE, 10.0);
                    break;
                case VTX_DRILL:
                    vp_set_u8(op, drill_p::CYCLE_TYPE, 'Q');
                    vp_set_f64(op, drill_p::DEPTH, 0.3);
                    vp_set_f64(op, drill_p::PLUNGE_RATE, 5.0);
                    break;
                case VTX_THREAD_MILL:
                    vp_set_f64(op, thread_p::DIAMETER, 0.5);
                    vp_set_f64(op, thread_p::THREADS, 20.0);
                    vp_set_f64(op, thread_p::DEPTH, 0.2);
                    vp_set_f64(op, thread_p::FEEDRATE, 5.0);
                    vp_set_i16(op, thread_p::PASSES, 1);
                    break;
                }
                vp_set_f64(op, f.offset, value);
                append(VTX_END_PROGRAM);
                vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
                int status = 0;
                const std::string text = post(&status);
                // The thread mill writes nothing on a two-axis machine.
                if (f.type == VTX_THREAD_MILL && axes == 2) {
                    EXPECT_EQ(status, 0) << text;
                    continue;
                }
                EXPECT_EQ(status, 320) << "type " << f.type << " offset " << f.offset << " value "
                                       << value << " axes " << axes << "\n"
                                       << text.substr(0, 2000);
                EXPECT_NE(text.find("block N0003"), std::string::npos) << text.substr(0, 200);
            }
    vm_axis_mode = 3;
}

// A rotary move writes the rotary word before its rapid, absolute or added
// to the last value; without a driven rotary axis it writes nothing.
TEST_F(PostTest, RotaryMoveWritesItsAngleOnlyWithARotaryAxis) {
    append(VTX_HEADER);
    vtx_operation* rapid = append(VTX_RAPID);
    vp_set_f64(rapid, rapid_p::END, 1.0);
    vp_set_f64(rapid, rapid_p::END + 16, 0.5);
    vtx_operation* absolute = append(VTX_ROTARY);
    vp_set_f64(absolute, rotary_p::ROTARY_ANGLE, 30.0);
    vtx_operation* added = append(VTX_ROTARY);
    vp_set_f64(added, rotary_p::ROTARY_ANGLE, 15.0);
    vp_set_u8(added, rotary_p::ANGLE_INC, 1);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    for (const int enabled : {1, 0}) {
        vm_rotary_enabled = enabled;
        int status = 0;
        const std::string text = post(&status);
        ASSERT_EQ(status, 0) << text;
        EXPECT_EQ(text.find("A30.0") != std::string::npos, enabled == 1) << text;
        EXPECT_EQ(text.find("A45.0") != std::string::npos, enabled == 1) << text;
        EXPECT_EQ(text.find("G0 A") != std::string::npos, enabled == 1) << text;
    }
    vm_rotary_enabled = 0;
}

TEST_F(PostTest, RampStepsSplitTheDepth) {
    double depth = 0.1;
    EXPECT_NEAR(vm_ramp_steps(0.0, 1.0, &depth), 0.1, 1e-12); // 45 degrees
    EXPECT_NEAR(depth, 0.1, 1e-12);
    depth = 0.1;
    // tan(5 deg) needs 1.143 of length: two strokes of 0.5715 in 1.0.
    EXPECT_NEAR(vm_ramp_steps(5.0, 1.0, &depth), 0.1 / std::tan(5.0 * M_PI / 180) / 2, 1e-9);
    EXPECT_NEAR(depth, 0.05, 1e-12);
    depth = 1.0;
    EXPECT_EQ(vm_ramp_steps(1.0, 0.1, &depth), 0.0); // more than ten times: a plunge
    EXPECT_EQ(depth, 1.0);
}


// The Post command makes the posted file the current job with a fresh part
// count; the graph preview's file leaves the current job alone; a program
// that fails its check posts nothing.
TEST_F(PostTest, PostCommandMakesTheJobAndThePreviewDoesNot) {
    std::snprintf(vtx_post_path, sizeof vtx_post_path, "%s/", root.path("c/posts").c_str());
    fs::create_directories(root.path("c/posts"));
    append(VTX_HEADER);
    vp_set_f64(append(VTX_RAPID), rapid_p::END, 1.0);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s", "old.cnc");
    job_data.part_count = 7;

    EXPECT_EQ(vtx_post_graph_file(), 0);
    EXPECT_EQ(vtx_graph_output_path(), root.path("c/posts") + "/convgraf._nc");
    EXPECT_TRUE(fs::exists(vtx_graph_output_path()));
    EXPECT_STREQ(job_data.current_job_path, "old.cnc");
    EXPECT_EQ(job_data.part_count, 7);

    EXPECT_EQ(vtx_post_program(), 0) << vtx_post_error_msg;
    const std::string job = root.path("c/posts") + "/part.cnc";
    EXPECT_EQ(vtx_post_output_path(), job);
    EXPECT_STREQ(job_data.current_job_path, job.c_str());
    EXPECT_EQ(job_data.part_count, 0);
    EXPECT_NE(read_text(job).find("G0 X1.0"), std::string::npos) << read_text(job);
    EXPECT_TRUE(fs::exists(root.path("c/vantorix/part.vtx"))); // saved first

    oneshot_mode = 1;
    EXPECT_EQ(vtx_post_output_path(), root.path("c/posts") + "/oneshot.cnc");
    oneshot_mode = 0;

    // A failing check: nothing is posted, the job stays.
    fs::remove(job);
    vtx_operation* pocket = append(VTX_CIRC_POCKET);
    vtx_op_unlink(pocket);
    vtx_op_insert_after(pocket, at(2));
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    EXPECT_EQ(vtx_post_program(), 320);
    EXPECT_FALSE(fs::exists(job));
}

// A drill whose plunge rate is 0 is refused by the check alone: its generator
// would post it (with F0). Neither the Post command nor the graph preview
// writes a file, and the message names the rate.
TEST_F(PostTest, OnlyTheCheckRefusesADrillWithoutPlungeRate) {
    std::snprintf(vtx_post_path, sizeof vtx_post_path, "%s/", root.path("c/posts").c_str());
    fs::create_directories(root.path("c/posts"));
    append(VTX_HEADER);
    vtx_operation* drill = append(VTX_DRILL);
    vp_set_u8(drill, drill_p::CYCLE_TYPE, 'S');
    vp_set_f64(drill, drill_p::POSITION, 1.0);
    vp_set_f64(drill, drill_p::CLEARANCE, 0.2);
    vp_set_u8(drill, drill_p::CLEARANCE_INC, 1);
    vp_set_f64(drill, drill_p::RAPID_DEPTH, 0.1);
    vp_set_u8(drill, drill_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(drill, drill_p::DEPTH, 0.5);
    vp_set_f64(drill, drill_p::PECK_INCREMENT, 0.1);
    vp_set_f64(drill, drill_p::PECK_CLEARANCE, 0.02);
    vp_set_f64(drill, drill_p::PLUNGE_RATE, 5.0);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    // With a plunge rate the program passes its check and posts; the
    // generator alone takes a rate of 0 too.
    ASSERT_EQ(vtx_post_graph_file(), 0) << vtx_post_error_msg;
    vp_set_f64(drill, drill_p::PLUNGE_RATE, 0.0);
    const std::string plain = root.path("c/plain.cnc");
    ASSERT_EQ(vtx_post_to_file(plain.c_str()), 0) << vtx_post_error_msg;

    const std::string job = vtx_post_output_path(), preview = vtx_graph_output_path();
    for (int (*post)() : {vtx_post_program, vtx_post_graph_file}) {
        fs::remove(job);
        fs::remove(preview);
        EXPECT_EQ(post(), 320);
        EXPECT_NE(std::string(vtx_post_error_msg).find("Plunge rate must be greater than 0"), std::string::npos)
            << vtx_post_error_msg;
        EXPECT_EQ(vtx_checked_block, 2);
        EXPECT_FALSE(fs::exists(job));
        EXPECT_FALSE(fs::exists(preview));
    }
}

// ---- goldens ---------------------------------------------------------------



// A contour posted under Rotate 90 about a point runs, in jobsim, as the
// plain contour's moves turned by 90 degrees about that point.
TEST_F(PostTest, PostingUnderRotateIsTheRotatedPlainPost) {
    tool_library->tools[1] = tool_record_t{1, 0, 9, 3, 1000, -1, -1, 0, "mill"};
    append(VTX_HEADER);
    vtx_operation* tool = append(VTX_TOOL_CHANGE);
    vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
    vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
    for (int i = 0; i < 3; ++i) vp_set_f64(tool, tool_p::POSITION + 8 * i, i == 2 ? VTX_Z_HOME : 0.0);
    vtx_operation* rapid = append(VTX_RAPID);
    vp_set_f64(rapid, rapid_p::END, 1.5);
    vp_set_f64(rapid, rapid_p::END + 8, 0.25);
    vp_set_f64(rapid, rapid_p::END + 16, -1.0);
    vtx_operation* line = append(VTX_LINEAR);
    vp_set_f64(line, line_p::END, 2.5);
    vp_set_f64(line, line_p::END + 8, 0.75);
    vp_set_f64(line, line_p::END + 16, -1.2);
    vp_set_f64(line, line_p::FEEDRATE, 10.0);
    vtx_operation* arc = append(VTX_ARC);
    vp_set_u8(arc, arc_p::ARC_TYPE, ARC_CP_EP);
    vp_set_f64(arc, arc_p::END, 3.5);
    vp_set_f64(arc, arc_p::END + 8, 0.75);
    vp_set_f64(arc, arc_p::END + 16, -1.2);
    vp_set_f64(arc, arc_p::CENTER, 3.0);
    vp_set_f64(arc, arc_p::CENTER + 8, 0.75);
    vp_set_f64(arc, arc_p::CENTER + 16, -1.2);
    vp_set_u8(arc, arc_p::PLANE_DIR, arc_plane_dir(17, 2));
    vp_set_f64(arc, arc_p::FEEDRATE, 10.0);
    vtx_operation* up = append(VTX_RAPID);
    vp_set_f64(up, rapid_p::END, 3.5);
    vp_set_f64(up, rapid_p::END + 8, 0.75);
    vp_set_f64(up, rapid_p::END + 16, -0.5);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    auto cuts = [&](std::vector<std::array<double, 3>>* ends, std::vector<std::string>* kinds) {
        int status = 0;
        const std::string text = post(&status);
        ASSERT_EQ(status, 0) << text;
        int exit_status = 0;
        const std::string run = run_jobsim(root.path("c/posted.cnc"), &exit_status);
        ASSERT_EQ(exit_status, 0) << run << text;
        std::istringstream lines(run);
        for (std::string l; std::getline(lines, l);) {
            std::istringstream w(l);
            std::string tag, kind, word;
            w >> tag >> kind;
            if (tag != "seg" || kind == "rapid") continue;
            while (w >> word)
                if (word.rfind("end=", 0) == 0) {
                    std::array<double, 3> e{};
                    std::istringstream v(word.substr(4));
                    std::string part;
                    for (int i = 0; i < 3 && std::getline(v, part, ','); ++i) e[size_t(i)] = std::stod(part);
                    ends->push_back(e);
                    kinds->push_back(kind);
                }
        }
    };
    std::vector<std::array<double, 3>> plain, turned;
    std::vector<std::string> plain_kinds, turned_kinds;
    cuts(&plain, &plain_kinds);
    ASSERT_EQ(plain.size(), 2u);

    vtx_operation* rotate = vtx_op_alloc(VTX_ROTATE);
    vtx_op_insert_after(rotate, up);
    vm_op_init_params(rotate);
    vtx_set_block_refs(rotate, 3, 6);
    vp_set_f64(rotate, rot_p::CENTER, 1.0);
    vp_set_f64(rotate, rot_p::CENTER + 8, -0.5);
    vp_set_i16(rotate, rot_p::CENTER_INC, 0);
    vp_set_i16(rotate, rot_p::CENTER_INC + 2, 0);
    vp_set_f64(rotate, rot_p::START_ANGLE, 90.0);
    vp_set_f64(rotate, rot_p::ANGLE_INCREMENT, 0.0);
    vp_set_i16(rotate, rot_p::COPIES, 1);
    vp_set_f64(rotate, rot_p::CLEARANCE, -0.5);
    vp_set_u8(rotate, rot_p::CLEARANCE_INC, 0);
    vp_set_f64(rotate, rot_p::PLUNGE_RATE, 5.0);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    cuts(&turned, &turned_kinds);
    // The range starts with a rapid: the approach is rapids only.
    ASSERT_EQ(turned.size(), plain.size() * 2);
    for (size_t i = 0; i < plain.size(); ++i) {
        const std::array<double, 3>& t = turned[plain.size() + i];
        EXPECT_EQ(turned_kinds[plain.size() + i], plain_kinds[i]);
        EXPECT_NEAR(t[0], 1.0 - (plain[i][1] + 0.5), 2e-4) << i;
        EXPECT_NEAR(t[1], -0.5 + (plain[i][0] - 1.0), 2e-4) << i;
        EXPECT_NEAR(t[2], plain[i][2], 1e-6) << i;
    }
}


// An internal thread of 20 per inch, single point, top to bottom: ten full
// turns 0.05 apart for a depth of 0.5; a depth of 0.53 adds 0.6 of a turn.
// The posted file runs in jobsim.
// Esc pressed while a clean-out computes its depth passes ends the post
// inside the clean-out's own block, not only at the next operation: no
// file, and the next post of the same program is whole. The clock presses
// Esc at its first reading once the post stands at `g_esc_block`; each
// reading is 10 ms.
uint64_t g_clock_now = 0;
int g_esc_block = 0;
bool g_esc_pressed = false;
uint64_t esc_at_block_clock() {
    if (!g_esc_pressed && vtx_post_block_number == g_esc_block) {
        kbd_translate_key(UK_ESCAPE, 0, 0);
        key_queue_poll();
        g_esc_pressed = true;
    }
    return g_clock_now += 10;
}

TEST_F(PostTest, EscEndsALongCleanoutBetweenItsPasses) {
    append(VTX_HEADER);
    vtx_operation* tool = append(VTX_TOOL_CHANGE);
    vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
    vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
    vtx_operation* c = append(VTX_CLEANOUT);
    cleanout_params deep;
    deep.depth = 2.0, deep.per_pass = 0.002; // a thousand passes
    set_cleanout_block(c, deep);
    const double square[5][2] = {{0, 0}, {3, 0}, {3, 2}, {0, 2}, {0, 0}};
    for (const auto& pt : square) {
        vtx_operation* l = append(VTX_LINEAR);
        vp_set_f64(l, line_p::END, pt[0]);
        vp_set_f64(l, line_p::END + 8, pt[1]);
        vp_set_f64(l, line_p::FEEDRATE, 10.0);
    }
    append(VTX_END_CLEANOUT);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    for (vtx_operation* op = c; op->operation_type != VTX_END_PROGRAM; op = op->next_operation)
        op->in_cleanout = 1;
    const std::string out = root.path("c/posted.cnc");
    // The clean-out computes at its End Pocket Cleanout, block 9.
    if (!zph10keys_initialized) key_queue_init();
    screen_blank(2);
    key_queue_flush();
    g_esc_block = 9, g_esc_pressed = false;
    vtx_post_block_number = 0; // not a block a post before left
    set_ms_clock_source(esc_at_block_clock, 0);
    EXPECT_EQ(vtx_post_to_file(out.c_str(), true), VTX_POST_CANCELLED);
    set_ms_clock_source(nullptr, 0);
    EXPECT_TRUE(g_esc_pressed);
    EXPECT_EQ(vtx_post_block_number, 9);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(vm_post_cancel_requested());
    EXPECT_EQ(key_queue_get(), 0);
    int status = 0;
    const std::string text = post(&status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("Z-2."), std::string::npos);
}

TEST_F(PostTest, ThreadMillTurnsAndPartialTurn) {
    tool_library->tools[2] = tool_record_t{2, 2, 9, 3, 1000, -1, -1, 0, "thread mill"};
    tool_library->diameter_offsets[2] = 0.125f;
    for (double depth : {0.5, 0.53}) {
        for (int i = 0; i < VTX_LIST_COUNT; ++i) vtx_list_clear(i);
        append(VTX_HEADER);
        vtx_operation* tool = append(VTX_TOOL_CHANGE);
        vp_set_u8(tool, tool_p::TOOL_NUMBER, 2);
        vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
        for (int i = 0; i < 3; ++i) vp_set_f64(tool, tool_p::POSITION + 8 * i, i == 2 ? VTX_Z_HOME : 0.0);
        vtx_operation* t = append(VTX_THREAD_MILL);
        vp_set_f64(t, thread_p::CENTER, 1.0);
        vp_set_f64(t, thread_p::CENTER + 8, 2.0);
        vp_set_f64(t, thread_p::SURFACE, -1.0);
        vp_set_f64(t, thread_p::CLEARANCE, 0.1);
        vp_set_u8(t, thread_p::CLEARANCE_INC, 1);
        vp_set_f64(t, thread_p::RAPID_DEPTH, 0.05);
        vp_set_u8(t, thread_p::RAPID_DEPTH_INC, 1);
        vp_set_f64(t, thread_p::DIAMETER, 0.5);
        vp_set_f64(t, thread_p::THREADS, 20.0);
        vp_set_f64(t, thread_p::FEEDRATE, 5.0);
        vp_set_f64(t, thread_p::PLUNGE_RATE, 5.0);
        vp_set_u8(t, thread_p::TOOL_TYPE, 0);
        vp_set_f64(t, thread_p::DEPTH, depth);
        vp_set_u8(t, thread_p::APPROACH, 0);
        vp_set_i16(t, thread_p::PASSES, 1);
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        int status = 0;
        const std::string text = post(&status);
        ASSERT_EQ(status, 0) << text;
        size_t turns = 0;
        for (size_t at = text.find("X1.25 Y2.0 Z"); at != std::string::npos;
             at = text.find("X1.25 Y2.0 Z", at + 1))
            if (text.find("I-0.25", at) < text.find('\n', at)) ++turns;
        EXPECT_EQ(turns, 10u) << text;
        // Right-hand from the top: clockwise with the tool on the right.
        EXPECT_NE(text.find("G42"), std::string::npos) << text;
        const bool partial = text.find("Z-1.53") != std::string::npos;
        EXPECT_EQ(partial, depth > 0.5) << text;
        int exit_status = 0;
        const std::string run = run_jobsim(root.path("c/posted.cnc"), &exit_status);
        EXPECT_EQ(exit_status, 0) << run;
    }
}

// Executed moves of a jobsim run: kind, start, end and arc centre.
struct run_seg {
    std::string kind;
    double s[3], e[3], c[2];
};
std::vector<run_seg> run_segments(const std::string& run) {
    std::vector<run_seg> out;
    std::istringstream lines(run);
    auto point = [](const std::string& text, double* v, int n) {
        std::istringstream in(text);
        std::string part;
        for (int i = 0; i < n && std::getline(in, part, ','); ++i) v[i] = std::stod(part);
    };
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("seg ", 0) != 0) continue;
        std::istringstream w(l);
        std::string tag, word;
        run_seg s{};
        w >> tag >> s.kind;
        while (w >> word) {
            if (word.rfind("start=", 0) == 0) point(word.substr(6), s.s, 3);
            if (word.rfind("end=", 0) == 0) point(word.substr(4), s.e, 3);
            if (word.rfind("centre=", 0) == 0 && word != "centre=-") point(word.substr(7), s.c, 2);
        }
        out.push_back(s);
    }
    return out;
}

// Circular pockets of several sizes and places run through jobsim: the
// rough arcs turn G2 for a conventional cut and G3 for a climb cut, the
// rings lie about the pocket's centre a stepover apart, the last rough ring
// has radius (diameter - tool) / 2 less the finish allowance, the finish
// ring sits on the wall path in its own direction, and no cut at depth
// leaves the wall path.
TEST_F(PostTest, CircularPocketArcsHaveTheirRadiiAndDirections) {
    machine_info->p[101] = 0.1;
    machine_info->p[103] = 50.0;
    struct pocket_case {
        double cx, cy, diameter, tool;
        int cut_type;        // 1 conventional, 2 climb
        double stepover;     // 0: one ring only
        double finish;
        int finish_type;     // as cut_type
    };
    const pocket_case cases[] = {
        {3.0, -1.0, 2.0, 0.5, 1, 0.0, 0.0, 0},
        {3.0, -1.0, 2.0, 0.5, 2, 0.0, 0.0, 0},
        {-2.5, 4.0, 3.0, 0.5, 2, 0.3, 0.0, 0},
        {0.5, 0.25, 1.6, 0.25, 1, 0.2, 0.05, 2},
        {-7.0, -3.5, 5.0, 0.75, 2, 0.5, 0.1, 1},
    };
    for (const pocket_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "diameter " << c.diameter << " at " << c.cx << "," << c.cy
                                        << " cut " << c.cut_type << " finish " << c.finish);
        tool_library->tools[1] = tool_record_t{1, 1, 9, 5, 1000, -1, -1, 0, "mill"};
        tool_library->diameter_offsets[1] = float(c.tool);
        vtx_list_clear(VTX_LIST_PROGRAM);
        append(VTX_HEADER);
        vtx_operation* tool = append(VTX_TOOL_CHANGE);
        vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
        vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
        vtx_operation* pocket = append(VTX_CIRC_POCKET);
        vp_set_f64(pocket, cpoc_p::CENTER, c.cx);
        vp_set_f64(pocket, cpoc_p::CENTER + 8, c.cy);
        vp_set_f64(pocket, cpoc_p::DIAMETER, c.diameter);
        vp_set_f64(pocket, cpoc_p::DEPTH, 0.2);
        vp_set_f64(pocket, cpoc_p::DEPTH_PER_PASS, 0.2);
        vp_set_f64(pocket, cpoc_p::STEPOVER, c.stepover);
        vp_set_f64(pocket, cpoc_p::ROUGH_FEED, 10.0);
        vp_set_f64(pocket, cpoc_p::FINISH_FEED, 6.0);
        vp_set_f64(pocket, cpoc_p::FINISH_AMOUNT, c.finish);
        vp_set_f64(pocket, cpoc_p::PLUNGE_RATE, 2.0);
        vp_set_u8(pocket, cpoc_p::PLUNGE_TYPE, 1);
        vp_set_u8(pocket, cpoc_p::CUT_BITS,
                  uint8_t(c.cut_type | c.finish_type << 2 | (c.stepover > 0 ? 0x10 : 0)));
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        int status = 0;
        const std::string text = post(&status);
        ASSERT_EQ(status, 0) << text;
        int exit_status = 0;
        const std::string run = run_jobsim(root.path("c/posted.cnc"), &exit_status);
        ASSERT_EQ(exit_status, 0) << run;
        std::vector<run_seg> arcs;
        std::vector<run_seg> cuts;
        for (const run_seg& sg : run_segments(run)) {
            if (sg.kind == "rapid" || sg.s[2] > -0.05 || sg.e[2] > -0.05) continue;
            cuts.push_back(sg);
            if (sg.kind == "cw" || sg.kind == "ccw") arcs.push_back(sg);
        }
        ASSERT_FALSE(arcs.empty()) << run;
        const double wall = (c.diameter - c.tool) / 2, R = wall - c.finish;
        auto from_centre = [&](double x, double y) { return std::hypot(x - c.cx, y - c.cy); };
        auto about_centre = [&](const run_seg& a, double radius) {
            return std::fabs(a.c[0] - c.cx) < 2e-4 && std::fabs(a.c[1] - c.cy) < 2e-4 &&
                   std::fabs(from_centre(a.s[0], a.s[1]) - radius) < 2e-4 &&
                   std::fabs(from_centre(a.e[0], a.e[1]) - radius) < 2e-4;
        };
        auto full = [](const run_seg& a) {
            return std::fabs(a.s[0] - a.e[0]) < 2e-4 && std::fabs(a.s[1] - a.e[1]) < 2e-4;
        };
        // The last rough ring: a whole circle of radius R about the centre.
        int last_rough = -1;
        for (size_t i = 0; i < arcs.size(); ++i)
            if (about_centre(arcs[i], R) && full(arcs[i])) last_rough = int(i);
        ASSERT_GE(last_rough, 0) << text;
        const std::string rough_kind = c.cut_type == 1 ? "cw" : "ccw";
        const std::string finish_kind = c.finish_type == 2 ? "ccw" : "cw";
        for (int i = 0; i < int(arcs.size()); ++i)
            EXPECT_EQ(arcs[size_t(i)].kind, i <= last_rough || c.finish == 0 ? rough_kind : finish_kind)
                << i << "\n" << text;
        // The rings inside it, a stepover apart.
        if (c.stepover > 0) {
            const int n = int(R / c.stepover + 0.9999);
            for (int j = 1; j < n; ++j) {
                bool found = false;
                for (int i = 0; i < last_rough; ++i)
                    found = found || about_centre(arcs[size_t(i)], j * R / n);
                EXPECT_TRUE(found) << "ring " << j << " of radius " << j * R / n << "\n" << text;
            }
        }
        if (c.finish > 0) {
            bool ring = false;
            for (size_t i = size_t(last_rough) + 1; i < arcs.size(); ++i)
                ring = ring || (about_centre(arcs[i], wall) && full(arcs[i]));
            EXPECT_TRUE(ring) << "finish ring of radius " << wall << "\n" << text;
        }
        // Every cut, arcs followed point by point along their sweep, stays
        // within the wall path and reaches it.
        double farthest = 0;
        for (const run_seg& sg : cuts) {
            farthest = std::max({farthest, from_centre(sg.s[0], sg.s[1]), from_centre(sg.e[0], sg.e[1])});
            if (sg.kind == "feed") continue;
            const double r = std::hypot(sg.s[0] - sg.c[0], sg.s[1] - sg.c[1]);
            const double a0 = std::atan2(sg.s[1] - sg.c[1], sg.s[0] - sg.c[0]);
            const double a1 = std::atan2(sg.e[1] - sg.c[1], sg.e[0] - sg.c[0]);
            double sweep = sg.kind == "ccw" ? a1 - a0 : a0 - a1;
            while (sweep <= 1e-9) sweep += 2 * M_PI;
            for (int k = 1; k < 64; ++k) {
                const double a = a0 + (sg.kind == "ccw" ? 1 : -1) * sweep * k / 64;
                farthest = std::max(farthest, from_centre(sg.c[0] + r * std::cos(a), sg.c[1] + r * std::sin(a)));
            }
        }
        EXPECT_LT(farthest, wall + 2e-4) << text;
        EXPECT_GT(farthest, wall - 2e-3) << text;
    }
}

// A rectangular pocket of 4 by 2 at (3, -1) with a 0.5 tool and stepover
// 0.25, run through jobsim: the slot from (4, -1) to (2, -1), three rings of
// half sizes 1.25 by 0.25, 1.5 by 0.5 and 1.75 by 0.75 whose sides slow to
// the corner feed 0.25 before each corner; with a corner radius of 0.5 the
// outer ring turns on arcs of radius 0.25 about (3 +/- 1.5, -1 +/- 0.5);
// with a finish the wall pass runs at 1.75 by 0.75. Nothing at depth leaves
// the pocket, in either direction, and a tool too wide is refused.
TEST_F(PostTest, RectangularPocketSlotRingsCornersAndFinish) {
    tool_library->tools[1] = tool_record_t{1, 1, 9, 5, 1000, -1, -1, 0, "half"};
    tool_library->diameter_offsets[1] = 0.5f;
    machine_info->p[101] = 0.1;
    machine_info->p[103] = 50.0;
    struct pocket_case {
        int cut_type;
        double corner_radius, finish;
    };
    const pocket_case cases[] = {{1, 0.0, 0.0}, {2, 0.0, 0.0}, {1, 0.5, 0.0}, {2, 0.5, 0.05}};
    for (const pocket_case& c : cases) {
        SCOPED_TRACE(c.cut_type * 100 + c.corner_radius * 10 + c.finish);
        vtx_list_clear(VTX_LIST_PROGRAM);
        append(VTX_HEADER);
        vtx_operation* tool = append(VTX_TOOL_CHANGE);
        vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
        vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
        vtx_operation* pocket = append(VTX_RECT_POCKET);
        vp_set_f64(pocket, rpoc_p::CENTER, 3.0);
        vp_set_f64(pocket, rpoc_p::CENTER + 8, -1.0);
        vp_set_f64(pocket, rpoc_p::LENGTH, 4.0);
        vp_set_f64(pocket, rpoc_p::WIDTH, 2.0);
        vp_set_f64(pocket, rpoc_p::CORNER_RADIUS, c.corner_radius);
        vp_set_f64(pocket, rpoc_p::DEPTH, 0.2);
        vp_set_f64(pocket, rpoc_p::DEPTH_PER_PASS, 0.2);
        vp_set_f64(pocket, rpoc_p::STEPOVER, 0.25);
        vp_set_f64(pocket, rpoc_p::ROUGH_FEED, 10.0);
        vp_set_f64(pocket, rpoc_p::FINISH_FEED, 6.0);
        vp_set_f64(pocket, rpoc_p::FINISH_AMOUNT, c.finish);
        vp_set_f64(pocket, rpoc_p::PLUNGE_RATE, 2.0);
        vp_set_u8(pocket, rpoc_p::PLUNGE_TYPE, 1);
        vp_set_u8(pocket, rpoc_p::CUT_BITS, uint8_t(c.cut_type | (c.finish > 0 ? c.cut_type << 2 : 0)));
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        int status = 0;
        const std::string text = post(&status);
        ASSERT_EQ(status, 0) << text;
        int exit_status = 0;
        const std::string run = run_jobsim(root.path("c/posted.cnc"), &exit_status);
        ASSERT_EQ(exit_status, 0) << run;
        std::vector<run_seg> cuts;
        for (const run_seg& s : run_segments(run))
            if (s.kind != "rapid" && s.s[2] < -0.05 && s.e[2] < -0.05) cuts.push_back(s);
        ASSERT_FALSE(cuts.empty()) << run;
        auto has_end = [&](double x, double y) {
            for (const run_seg& s : cuts)
                if (std::fabs(s.e[0] - x) < 2e-4 && std::fabs(s.e[1] - y) < 2e-4) return true;
            return false;
        };
        // Slot half length 1.0; rings stepped evenly out to the finish
        // allowance inside the wall path of 1.75 by 0.75.
        const double in = c.finish, h = 0.75 - in;
        const int n = int(h / 0.25 + 0.9999);
        const double step = h / n;
        EXPECT_TRUE(has_end(4.0, -1.0) && has_end(2.0, -1.0)) << text; // the slot
        for (int j = 1; j <= n - (c.corner_radius > 0 ? 1 : 0); ++j) {
            const double hx = 1.0 + j * step, hy = j * step;
            for (const double sx : {-1.0, 1.0})
                for (const double sy : {-1.0, 1.0})
                    EXPECT_TRUE(has_end(3.0 + sx * hx, -1.0 + sy * hy))
                        << j << " " << sx << " " << sy << "\n" << text;
            // The top side slows down one step before its corner.
            EXPECT_TRUE(has_end(c.cut_type == 1 ? 3.0 + hx - step : 3.0 - hx + step, -1.0 + hy))
                << j << "\n" << text;
        }
        const double outer_x = 1.75, outer_y = 0.75;
        int corner_arcs = 0;
        for (const run_seg& s : cuts) {
            for (const double* p : {s.s, s.e}) {
                EXPECT_LE(std::fabs(p[0] - 3.0), outer_x + 2e-4) << text;
                EXPECT_LE(std::fabs(p[1] + 1.0), outer_y + 2e-4) << text;
            }
            if (s.kind == "cw" || s.kind == "ccw") {
                EXPECT_EQ(s.kind, c.cut_type == 1 ? "cw" : "ccw") << text;
                EXPECT_NEAR(std::fabs(s.c[0] - 3.0), 1.5, 2e-4);
                EXPECT_NEAR(std::fabs(s.c[1] + 1.0), 0.5, 2e-4);
                const double r = std::hypot(s.s[0] - s.c[0], s.s[1] - s.c[1]);
                EXPECT_TRUE(std::fabs(r - (0.25 - in)) < 2e-4 || std::fabs(r - 0.25) < 2e-4) << r;
                ++corner_arcs;
            }
        }
        // Four on the outer rough ring and four on the finish path.
        EXPECT_EQ(corner_arcs, c.corner_radius > 0 ? (c.finish > 0 ? 8 : 4) : 0) << text;
        if (c.corner_radius == 0.0) {
            for (const double sx : {-1.0, 1.0})
                for (const double sy : {-1.0, 1.0})
                    EXPECT_TRUE(has_end(3.0 + sx * outer_x, -1.0 + sy * outer_y)) << text;
        }
    }
    tool_library->diameter_offsets[1] = 2.1f;
    int status = 0;
    EXPECT_EQ(post(&status), "Invalid rectangular pocket, block N0003");
    EXPECT_EQ(status, 320);
}

// A contouring post moves Z once to the cutting height between the hand
// wheel's Z mode lines instead of going to Z home, and ends by turning the
// abrasive and water off without a last move.
TEST_F(PostTest, WaterjetHeaderAndEndLines) {
    append(VTX_HEADER);
    vtx_operation* rapid = append(VTX_RAPID);
    vp_set_f64(rapid, rapid_p::END, 1.0);
    vp_set_f64(rapid, rapid_p::END + 8, 2.0);
    vtx_operation* line = append(VTX_LINEAR);
    vp_set_f64(line, line_p::END, 3.0);
    vp_set_f64(line, line_p::END + 8, 2.0);
    vp_set_f64(line, line_p::FEEDRATE, 40.0);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vm_waterjet_contouring = 1;
    dxf_z_height = 0.25;
    dxf_pierce_time = 1.0;
    int status = 0;
    const std::string text = post(&status);
    vm_waterjet_contouring = 0;
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("M25"), std::string::npos) << text;
    EXPECT_EQ(text.find("G49"), std::string::npos) << text;
    // Comments are off here: the formatter keeps the words alone.
    const size_t z = text.find("  M41 \n  G0 Z 0.2500 \n  M40 \n");
    EXPECT_NE(z, std::string::npos) << text;
    const size_t end = text.find("M23 \n  M21 \n  M41 \n");
    EXPECT_NE(end, std::string::npos) << text;
    EXPECT_LT(z, text.find("X3.0 Y2.0")) << text;
    EXPECT_GT(end, text.find("X3.0 Y2.0")) << text;
    EXPECT_EQ(text.find("M30"), std::string::npos) << text;
    // The executive reads the padded Z word and ends at the Z height; the
    // waterjet's own M functions (M21, M23, M40, M41) are the waterjet
    // machine's, which the simulated mill does not know, so they are left
    // out of the run.
    std::istringstream lines(text);
    std::ofstream motion(root.path("c/posted_motion.cnc"));
    for (std::string l; std::getline(lines, l);)
        if (l.find(" M2") == std::string::npos && l.find(" M4") == std::string::npos)
            motion << l << '\n';
    motion.close();
    int exit_status = 0;
    const std::string run = run_jobsim(root.path("c/posted_motion.cnc"), &exit_status);
    EXPECT_EQ(exit_status, 0) << run;
    EXPECT_NE(run.find("end=0.0000,0.0000,0.2500"), std::string::npos) << run;
}

// A connecting radius rounds the corner towards the next Linear or XY Arc
// with a tangent arc of that radius: line to line, line to arc and arc to
// line, each executed by jobsim as one continuous path; a radius that does
// not fit is refused, and a Comment next leaves the corner sharp.
TEST_F(PostTest, ConnectingRadiusRoundsCornersTowardsTheNextElement) {
    struct corner_case {
        int first, second; // 2 Linear, 3 Arc
        double radius;
        const char* error;
    };
    const corner_case cases[] = {{2, 2, 0.25, ""},
                                 {2, 3, 0.25, ""},
                                 {3, 2, 0.25, ""},
                                 {2, 2, 5.0, "Connecting radius too large, block N0003"},
                                 {2, 4, 0.25, ""}};
    for (const corner_case& c : cases) {
        SCOPED_TRACE(c.first * 10 + c.second);
        vtx_list_clear(VTX_LIST_PROGRAM);
        append(VTX_HEADER);
        vtx_operation* rapid = append(VTX_RAPID);
        vp_set_f64(rapid, rapid_p::END + 16, -0.1);
        auto element = [&](int type, double x0, double y0, double x, double y, double cx,
                           double cy, int direction, double radius) {
            vtx_operation* o = append(type == 2 ? VTX_LINEAR : type == 3 ? VTX_ARC : VTX_COMMENT);
            if (type == 2) {
                vp_set_f64(o, line_p::END, x);
                vp_set_f64(o, line_p::END + 8, y);
                vp_set_f64(o, line_p::END + 16, -0.1);
                vp_set_f64(o, line_p::FEEDRATE, 10.0);
                vp_set_f64(o, line_p::CONNECT_RADIUS, radius);
            } else if (type == 3) {
                vp_set_u8(o, arc_p::ARC_TYPE, ARC_CP_EP);
                vp_set_f64(o, arc_p::END, x);
                vp_set_f64(o, arc_p::END + 8, y);
                vp_set_f64(o, arc_p::END + 16, -0.1);
                vp_set_f64(o, arc_p::CENTER, cx);
                vp_set_f64(o, arc_p::CENTER + 8, cy);
                vp_set_f64(o, arc_p::CENTER + 16, -0.1);
                vp_set_u8(o, arc_p::PLANE_DIR, arc_plane_dir(17, direction));
                vp_set_f64(o, arc_p::FEEDRATE, 10.0);
                vp_set_f64(o, arc_p::CONNECT_RADIUS, radius);
            } else {
                vp_set_text(o, text_p::TEXT, text_p::SIZE, "sharp");
            }
            (void)x0, (void)y0;
        };
        // The first element arrives at (2, 0) from the left: a line, or a
        // quarter circle about (1, -1) heading down-right at the corner. The
        // second leaves for (2, 2): a line, or a quarter circle about (3, 1)
        // heading up-left.
        element(c.first, 0, 0, 2.0, 0.0, 1.0, -1.0, 2, c.radius);
        element(c.second, 2, 0, 2.0, 2.0, 3.0, 1.0, 2, 0.0);
        if (c.second == 4) element(2, 2, 0, 2.0, 2.0, 0, 0, 0, 0.0);
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        int status = 0;
        const std::string text = post(&status);
        if (*c.error) {
            EXPECT_EQ(text, c.error);
            EXPECT_EQ(status, 320);
            continue;
        }
        ASSERT_EQ(status, 0) << text;
        int exit_status = 0;
        const std::string run = run_jobsim(root.path("c/posted.cnc"), &exit_status);
        ASSERT_EQ(exit_status, 0) << run;
        std::vector<run_seg> cuts;
        for (const run_seg& s : run_segments(run))
            if (s.kind != "rapid" && s.s[2] < -0.05 && s.e[2] < -0.05) cuts.push_back(s);
        ASSERT_GE(cuts.size(), 2u) << text;
        int fillets = 0;
        for (size_t i = 0; i < cuts.size(); ++i) {
            if (i > 0) {
                EXPECT_NEAR(cuts[i].s[0], cuts[i - 1].e[0], 2e-4) << text;
                EXPECT_NEAR(cuts[i].s[1], cuts[i - 1].e[1], 2e-4) << text;
            }
            if (cuts[i].kind == "feed") continue;
            const double r = std::hypot(cuts[i].s[0] - cuts[i].c[0], cuts[i].s[1] - cuts[i].c[1]);
            if (std::fabs(r - 0.25) < 2e-4) ++fillets;
        }
        EXPECT_EQ(fillets, c.second == 4 ? 0 : 1) << text;
        EXPECT_NEAR(cuts.back().e[0], 2.0, 2e-4);
        EXPECT_NEAR(cuts.back().e[1], 2.0, 2e-4);
        // The corner itself is cut off by the fillet.
        bool corner_reached = false;
        for (const run_seg& s : cuts)
            if (std::hypot(s.e[0] - 2.0, s.e[1]) < 1e-3) corner_reached = true;
        EXPECT_EQ(corner_reached, c.second == 4) << text;
    }
}

// The tool posts what the control's Post command writes for the same program
// and home, byte for byte: it reads the home's parameters and tool library
// (the pocket, the frame and the tap depend on them) and names the program
// as the control does, and checks it first as the control does (the check
// turns the rectangle's Arc On entry, kept in the file, into a plunge). The
// G-code alone goes to standard output, or to the named file; the messages
// go to standard error. The drive root holds no temporary directory of the
// host, and nothing is written into the home.
TEST_F(PostTest, VtxtoolPostIsTheControlsPost) {
    const std::string home = "c:\\zph10\\";
    machine_info->p[100] = 1.0; // comments written
    machine_info->p[101] = 0.1;
    machine_info->p[103] = 50.0;
    vm_init_setup_values();
    tool_library->tools[3] = tool_record_t{3, 3, 8, 3, 2500, -1, -1, 0, "quarter end mill"};
    tool_library->diameter_offsets[3] = 0.25f;
    tool_library->length_offsets[3] = 2.0f;
    ASSERT_TRUE(save_parameter_file(home.c_str()));
    ASSERT_EQ(save_tool_library(home.c_str()), 1);
    ASSERT_EQ(save_offset_library(home.c_str()), 1);
    // The control reads its home at start-up; its tables are what it read.
    machine_info->p[100] = machine_info->p[101] = 0.0;
    tool_library->diameter_offsets[3] = 0.0f;
    ASSERT_EQ(load_parameter_file(home.c_str()), 0);
    validate_machine_parameters(machine_info, 0);
    validate_machine_parameters(machine_info, 1);
    load_tool_libraries(home.c_str());
    ASSERT_EQ(tool_library->diameter_offsets[3], 0.25f);
    ASSERT_EQ(machine_info->p[101], 0.1);

    append(VTX_HEADER);
    vtx_operation* tool = append(VTX_TOOL_CHANGE);
    vp_set_u8(tool, tool_p::TOOL_NUMBER, 3);
    vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
    append(VTX_SPINDLE_CW);
    vtx_operation* f = append(VTX_FRAME);
    vp_set_f64(f, frame_p::CENTER, 3.0);
    vp_set_f64(f, frame_p::LENGTH, 2.0);
    vp_set_f64(f, frame_p::WIDTH, 2.0);
    vp_set_f64(f, frame_p::CORNER_RADIUS, 2.0);
    vp_set_f64(f, frame_p::DEPTH, 0.2);
    vp_set_f64(f, frame_p::DEPTH_PER_PASS, 0.1);
    vp_set_f64(f, frame_p::FEEDRATE, 10.0);
    vp_set_f64(f, frame_p::PLUNGE_RATE, 5.0);
    vp_set_f64(f, frame_p::CLEARANCE_AMOUNT, 0.5);
    vp_set_u8(f, frame_p::PLUNGE_TYPE, 1);
    vp_set_u8(f, frame_p::FRAME_BITS, uint8_t(1 | (3 << 2)));
    vtx_operation* rect = append(VTX_FRAME);
    for (int field : {frame_p::CENTER, frame_p::LENGTH, frame_p::WIDTH, frame_p::DEPTH,
                      frame_p::DEPTH_PER_PASS, frame_p::FEEDRATE, frame_p::PLUNGE_RATE,
                      frame_p::CLEARANCE_AMOUNT})
        vp_set_f64(rect, field, vp_f64(f, field));
    vp_set_f64(rect, frame_p::CORNER_RADIUS, 0.3);
    vp_set_u8(rect, frame_p::PLUNGE_TYPE, 1);
    vp_set_u8(rect, frame_p::FRAME_BITS, uint8_t(1 | (1 << 2)));
    vp_set_u8(rect, frame_p::ENTRANCE_TYPE, 0);
    vtx_operation* drill = append(VTX_DRILL);
    vp_set_u8(drill, drill_p::CYCLE_TYPE, 'S');
    vp_set_f64(drill, drill_p::POSITION, 1.0);
    vp_set_f64(drill, drill_p::RAPID_DEPTH, 0.1);
    vp_set_u8(drill, drill_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(drill, drill_p::DEPTH, 0.5);
    vp_set_f64(drill, drill_p::PECK_INCREMENT, 0.1);
    vp_set_f64(drill, drill_p::PECK_CLEARANCE, 0.02);
    vp_set_f64(drill, drill_p::PLUNGE_RATE, 5.0);
    // Positions a hair either side of zero: written as zeros without a sign.
    for (const double hair : {-0.00003, 0.00003}) {
        vtx_operation* rapid = append(VTX_RAPID);
        vp_set_f64(rapid, rapid_p::END, hair);
        vp_set_f64(rapid, rapid_p::END + 8, -hair);
    }
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);

    // The control's Post command, with the program and output paths in the
    // control's drive-letter form.
    std::filesystem::create_directories(root.path("c/zph10/ncfiles"));
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "c:\\vantorix\\part.vtx");
    std::snprintf(vtx_post_path, sizeof vtx_post_path, "c:\\zph10\\ncfiles\\");
    ASSERT_EQ(vtx_post_program(), 0) << vtx_post_error_msg;
    const std::string control = read_text(root.path("c/zph10/ncfiles/part.cnc"));
    ASSERT_NE(control.find("G83"), std::string::npos) << control;
    EXPECT_NE(control.find("X0.0 Y0.0"), std::string::npos) << control;
    // No word of a signed zero: "-0.0" followed by anything but a digit.
    for (size_t at = control.find("-0.0"); at != std::string::npos; at = control.find("-0.0", at + 1)) {
        size_t end = at + 3;
        while (end < control.size() && control[end] == '0') ++end;
        EXPECT_TRUE(end < control.size() && std::isdigit(static_cast<unsigned char>(control[end])))
            << control.substr(at, 20);
    }

    std::string out, err;
    ASSERT_EQ(run_vtxtool({"--home", root.path("c/zph10"), "post", root.path("c/vantorix/part.vtx")},
                          &out, &err),
              0)
        << err;
    EXPECT_EQ(out, control);
    EXPECT_NE(err.find("G-code generation successful"), std::string::npos) << err;
    ASSERT_EQ(run_vtxtool({"--home", root.path("c/zph10"), "post", root.path("c/vantorix/part.vtx"),
                           root.path("c/tool.cnc")},
                          &out, &err),
              0)
        << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(read_text(root.path("c/tool.cnc")), control);
    // Without the home's tool library the frame is posted for a point tool;
    // the libraries' defaults are not written into that home.
    std::filesystem::create_directories(root.path("c/empty"));
    ASSERT_EQ(run_vtxtool({"--home", root.path("c/empty"), "post", root.path("c/vantorix/part.vtx")},
                          &out, &err),
              0)
        << err;
    EXPECT_NE(out, control);
    for (const char* name : {"c/empty/zph10m.tl", "c/empty/zph10m.ol"})
        EXPECT_FALSE(std::filesystem::exists(root.path(name))) << name;
    // A program in a folder whose path is longer than the control's program
    // names: posted all the same, the path line naming it in full.
    const std::string folder = root.path("c/jobs/" + std::string(60, 'f') + "/" + std::string(40, 'p'));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(root.path("c/vantorix/part.vtx"), folder + "/part.vtx");
    ASSERT_EQ(run_vtxtool({"--home", root.path("c/zph10"), "post", folder + "/part.vtx"}, &out, &err), 0)
        << err;
    const size_t first_line = control.find('\n');
    const std::string long_name = "c:\\jobs\\" + std::string(60, 'f') + "\\" + std::string(40, 'p') + "\\part.vtx";
    EXPECT_EQ(out.substr(0, out.find('\n')), "; VTX_PATH = " + long_name);
    EXPECT_EQ(out.substr(out.find('\n')), control.substr(first_line));
}

// vtxtool in a home without setup files says what it uses and writes
// nothing: no library is "created". Without a language file it says so and
// shows each message's key on a line of its own; with the home's file the
// texts are the operator's.
TEST_F(PostTest, VtxtoolWithoutAHomeOrALanguageFileSaysWhatItUses) {
    append(VTX_HEADER);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    set_path("c/vantorix/bare.vtx");
    ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0);
    for (const bool language : {false, true}) {
        SCOPED_TRACE(language ? "with the language file" : "without a language file");
        const std::string home = root.path(language ? "c/bare_lang" : "c/bare");
        std::filesystem::create_directories(home);
        if (language) std::filesystem::copy_file(ZPH_SOURCE_DIR "/data/language.msg", home + "/language.msg");
        std::string out, err;
        ASSERT_EQ(run_vtxtool({"--home", home, "check", root.path("c/vantorix/bare.vtx")}, &out, &err), 0) << err;
        EXPECT_EQ(out, "ok: 2 operations\n");
        EXPECT_EQ(err.find("creating"), std::string::npos) << err;
        EXPECT_EQ(err.find("CREATING"), std::string::npos) << err;
        std::istringstream lines(err);
        for (std::string l; std::getline(lines, l);)
            EXPECT_LE(std::count(l.begin(), l.end(), '@'), 1) << "keys run together: " << l;
        if (language) {
            EXPECT_NE(err.find("Tool library zph10m.tl not found: an empty one is used, none is written\n"),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find("Cannot open the configuration file zph10m.cfg\n"), std::string::npos) << err;
            EXPECT_EQ(err.find('@'), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find("no language file"), std::string::npos) << err;
            EXPECT_NE(err.find("@OPEN_ERROR_LOADING_CFG_MESSAGE\n"), std::string::npos) << err;
            EXPECT_NE(err.find("@NO_TOOL_LIB\n"), std::string::npos) << err;
        }
        for (const char* name : {"zph10m.tl", "zph10m.ol", "zph10m.cfg", "zph10.prm"})
            EXPECT_FALSE(std::filesystem::exists(home + "/" + name)) << name;
    }
}

// A program keeps its units in its Header and the post writes its numbers
// unconverted under the machine's G20 or G21: one whose units are not the
// machine's is refused by the control's Post and by vtxtool alike, with the
// message and the Header's block, and nothing is written. The same program
// in the machine's units posts under that machine's code.
TEST_F(PostTest, ProgramInOtherUnitsIsRefusedByThePostAndVtxtool) {
    std::filesystem::create_directories(root.path("c/zph10/ncfiles"));
    std::snprintf(vtx_post_path, sizeof vtx_post_path, "c:\\zph10\\ncfiles\\");
    // The home's language file gives vtxtool the operator's texts.
    std::filesystem::copy_file(ZPH_SOURCE_DIR "/data/language.msg", root.path("c/zph10/language.msg"));
    struct Case {
        int machine, program;
        bool posted;
        const char* code;
    };
    const Case cases[] = {{20, 21, false, ""}, {21, 20, false, ""}, {20, 20, true, "G20"}, {21, 21, true, "G21"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.program) + " program in a " + std::to_string(c.machine) + " home");
        control_info.default_units_of_measure = int16_t(c.machine);
        vtx_post_settings_from_setup();
        vm_init_setup_values();
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        vtx_operation* header = append(VTX_HEADER);
        vp_set_u8(header, header_p::UNITS, uint8_t(c.program));
        vtx_operation* line = append(VTX_LINEAR);
        vp_set_f64(line, line_p::END, 25.4);
        vp_set_f64(line, line_p::FEEDRATE, 100);
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        std::snprintf(vtx_program_path, sizeof vtx_program_path, "c:\\vantorix\\units.vtx");
        const std::string posted_path = root.path("c/zph10/ncfiles/units.cnc");
        std::filesystem::remove(posted_path);
        const int status = vtx_post_program();
        EXPECT_EQ(status == 0, c.posted) << vtx_post_error_msg;
        std::string out, err;
        std::vector<std::string> args{"--home", root.path("c/zph10")};
        if (c.machine == 21) args.push_back("--mm");
        args.insert(args.end(), {"post", root.path("c/vantorix/units.vtx")});
        const int tool = run_vtxtool(args, &out, &err);
        if (c.posted) {
            const std::string control = read_text(posted_path);
            EXPECT_NE(control.find(std::string("  ") + c.code + " "), std::string::npos) << control;
            EXPECT_EQ(tool, 0) << err;
            EXPECT_EQ(out, control);
            continue;
        }
        EXPECT_EQ(vtx_checked_block, 1);
        EXPECT_NE(std::string(vtx_post_error_msg).find("@PROGRAM_UNITS_MSG"), std::string::npos) << vtx_post_error_msg;
        EXPECT_FALSE(std::filesystem::exists(posted_path));
        EXPECT_EQ(tool, 1);
        EXPECT_EQ(out, "");
        EXPECT_NE(err.find("units are not the machine's units"), std::string::npos) << err;
    }
}

// jobsim's machines start from the parameters' defaults: G81 is the canned
// drilling cycle (parameter 81 at -1), feeding to the hole's bottom and
// rapid back, not M-code drilling.
TEST_F(PostTest, JobsimDrillsG81AsACannedCycle) {
    const std::string program = root.path("c/g81.cnc");
    std::ofstream(program) << "G20 G90 G98\nG0 X1.0 Y1.0 Z0.1\nG81 X1.0 Y1.0 Z-0.5 R0.1 F5.0\n"
                              "X2.0 Y1.0\nG80\nM30\n";
    int exit_status = 0;
    const std::string run = run_jobsim(program, &exit_status);
    ASSERT_EQ(exit_status, 0) << run;
    int feeds_down = 0, rapids_down = 0;
    for (const run_seg& s : run_segments(run)) {
        if (std::fabs(s.e[2] + 0.5) > 1e-6 || s.s[2] <= s.e[2]) continue;
        if (s.kind == "feed") ++feeds_down;
        if (s.kind == "rapid") ++rapids_down;
    }
    EXPECT_EQ(feeds_down, 2) << run;
    EXPECT_EQ(rapids_down, 0) << run;
}

// jobsim's two-axis machine answers the prompts as the operator would: Z
// goes where a Move prompt says (absolute in G90, by the value in G91), a
// Drill prompt goes down at the present X Y and back, and the program's
// motion mode, distance mode and feed go on as before. Output lines name
// the program's own lines.
TEST_F(PostTest, JobsimTwoAxisMachineAnswersThePrompts) {
    const std::string program = root.path("c/hand.cnc");
    std::ofstream(program) << "G20 G90\n"                               // 1
                              "G0 X1.0 Y1.0\n"                          // 2
                              "@-0.5 M0 ; Two Axis Move Down\n"         // 3
                              "@@-1.0 M0 ; Two Axis Drill\n"            // 4
                              "X2.0 Y1.0\n"                             // 5
                              "G1 G91 X0.5 Y0.0 F4.0\n"                 // 6
                              "@-0.25 M0 ; Two Axis Move Down\n"        // 7
                              "X0.5 Y0.0\n"                             // 8
                              "G90 @0 M25 ; Two Axis Home\n"            // 9
                              "M30\n";                                  // 10
    int exit_status = 0;
    const std::string run =
        run_jobsim_args({"--homed", "--config", "mill2", program}, &exit_status);
    ASSERT_EQ(exit_status, 0) << run;
    std::vector<std::string> moves;
    std::istringstream lines(run);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("seg ", 0) != 0) continue;
        std::istringstream w(l);
        std::string tag, kind, id, line, start, end;
        w >> tag >> kind >> id >> line >> start >> end;
        moves.push_back(kind + " " + line + " " + end);
    }
    const std::vector<std::string> expected = {
        "rapid line=2 end=1.0000,1.0000,0.0000",
        "feed line=3 end=1.0000,1.0000,-0.5000",  // the operator lowers Z
        "feed line=4 end=1.0000,1.0000,-1.0000",  // drills
        "rapid line=4 end=1.0000,1.0000,-0.5000", // and comes back
        "rapid line=5 end=2.0000,1.0000,-0.5000", // still a rapid
        "feed line=6 end=2.5000,1.0000,-0.5000",
        "feed line=7 end=2.5000,1.0000,-0.7500",  // by the value in G91
        "feed line=8 end=3.0000,1.0000,-0.7500",  // still incremental, at F4
    };
    ASSERT_GE(moves.size(), expected.size()) << run;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(moves[i], expected[i]) << run;
    EXPECT_NE(run.find("feed=4.0000"), std::string::npos) << run;
    // M25 takes Z home at line 9.
    EXPECT_NE(moves.back().find("line=9"), std::string::npos) << run;
}

// Every post writes its own peck clearance lines: a graph preview or an
// earlier post leaves nothing remembered, while a second G83 with the same
// clearance in one post writes none.
TEST_F(PostTest, EveryPostWritesItsPeckClearanceLine) {
    append(VTX_HEADER);
    for (int k = 0; k < 2; ++k) {
        vtx_operation* drill = append(VTX_DRILL);
        vp_set_u8(drill, drill_p::CYCLE_TYPE, 'S');
        vp_set_f64(drill, drill_p::POSITION, 1.0 + k);
        vp_set_f64(drill, drill_p::RAPID_DEPTH, 0.1);
        vp_set_u8(drill, drill_p::RAPID_DEPTH_INC, 1);
        vp_set_f64(drill, drill_p::DEPTH, 0.5);
        vp_set_f64(drill, drill_p::PECK_INCREMENT, 0.1);
        vp_set_f64(drill, drill_p::PECK_CLEARANCE, 0.02);
        vp_set_f64(drill, drill_p::PLUNGE_RATE, 5.0);
    }
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1) {
            graph_state.vtx_graph_preview = 1;
            const std::string preview = root.path("c/preview.cnc");
            vtx_post_to_file(preview.c_str());
            graph_state.vtx_graph_preview = 0;
        }
        int status = 0;
        const std::string text = post(&status);
        ASSERT_EQ(status, 0) << text;
        size_t lines = 0;
        for (size_t at = text.find("G10 P83 R0.02\n"); at != std::string::npos;
             at = text.find("G10 P83 R0.02\n", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << text;
    }
}

// Small arcs far from the origin, inch and mm, chained in groups at seeded
// places up to 1000 in (10000 mm) out on both axes, run through jobsim: the
// control takes every one (an end off its circle stops the job), and each
// executed arc's end is on its circle to well inside the control's tolerance.
TEST_F(PostTest, SmallArcsFarOutStayOnTheirCircles) {
    std::mt19937 random(55);
    for (int units : {20, 21}) {
        SCOPED_TRACE(units);
        control_info.default_units_of_measure = int16_t(units);
        vtx_post_settings_from_setup();
        const double u = units == 20 ? 1.0 : 25.4;
        std::uniform_real_distribution<double> place(-1000.0 * u, 1000.0 * u);
        std::uniform_real_distribution<double> radius(0.003 * u, 0.5 * u), turn(0.0, 2 * M_PI);
        vtx_list_clear(VTX_LIST_PROGRAM);
        append(VTX_HEADER);
        const double z = -0.1 * u;
        for (int group = 0; group < 12; ++group) {
            double x = place(random), y = place(random);
            if (group == 0) x = 999.98765 * u, y = -999.87654 * u; // the far corner itself
            vtx_operation* up = append(VTX_RAPID);
            vp_set_f64(up, rapid_p::END, x);
            vp_set_f64(up, rapid_p::END + 8, y);
            vp_set_f64(up, rapid_p::END + 16, 0.1 * u);
            vtx_operation* down = append(VTX_LINEAR);
            vp_set_f64(down, line_p::END, x);
            vp_set_f64(down, line_p::END + 8, y);
            vp_set_f64(down, line_p::END + 16, z);
            vp_set_f64(down, line_p::FEEDRATE, 10.0 * u);
            for (int k = 0; k < 6; ++k) {
                const double r = radius(random), a = turn(random), b = a + M_PI + turn(random) / 2.5;
                const double cx = x - r * std::cos(a), cy = y - r * std::sin(a);
                x = cx + r * std::cos(b), y = cy + r * std::sin(b);
                vtx_operation* o = append(VTX_ARC);
                vp_set_u8(o, arc_p::ARC_TYPE, ARC_CP_EP);
                vp_set_f64(o, arc_p::END, x);
                vp_set_f64(o, arc_p::END + 8, y);
                vp_set_f64(o, arc_p::END + 16, z);
                vp_set_f64(o, arc_p::CENTER, cx);
                vp_set_f64(o, arc_p::CENTER + 8, cy);
                vp_set_f64(o, arc_p::CENTER + 16, z);
                vp_set_u8(o, arc_p::PLANE_DIR, arc_plane_dir(17, k % 2 ? 2 : 3));
                vp_set_f64(o, arc_p::FEEDRATE, 10.0 * u);
            }
        }
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        int status = 0;
        const std::string text = post(&status);
        ASSERT_EQ(status, 0) << text;
        int exit_status = 0;
        const std::string run = run_jobsim_args(
            {"--homed", "--lang", "data/language.msg", "--config", units == 20 ? "mill3" : "mill3mm",
             root.path("c/posted.cnc")},
            &exit_status);
        ASSERT_EQ(exit_status, 0) << run;
        std::istringstream lines(run);
        for (std::string l; std::getline(lines, l);)
            if (l.rfind("status ", 0) == 0 && l.rfind("status 54 ", 0) != 0) ADD_FAILURE() << l;
        int arcs = 0;
        for (const run_seg& s : run_segments(run)) {
            if (s.kind == "rapid" || s.kind == "feed") continue;
            ++arcs;
            const double rs = std::hypot(s.s[0] - s.c[0], s.s[1] - s.c[1]);
            const double re = std::hypot(s.e[0] - s.c[0], s.e[1] - s.c[1]);
            EXPECT_NEAR(rs, re, 0.0002 * u) << s.s[0] << "," << s.s[1];
        }
        EXPECT_EQ(arcs, 72) << run;
    }
}

// A hole repeat drills the holes of the single-hole operations of its range
// in list order, each as its own pattern, at the repeat's own depths; any
// other operation in the range refuses it with its family's message.
TEST_F(PostTest, HoleRepeatsReplayTheSingleHolesOfTheirRange) {
    append(VTX_HEADER);
    const double spots[3][2] = {{1.0, 2.0}, {-3.0, 0.5}, {2.5, -1.5}};
    const int singles[3] = {VTX_DRILL, VTX_BORE, VTX_DRILL};
    for (int i = 0; i < 3; ++i) {
        vtx_operation* hole = append(singles[i]);
        const int position = i == 1 ? bore_p::POSITION : drill_p::POSITION;
        vp_set_f64(hole, position, spots[i][0]);
        vp_set_f64(hole, position + 8, spots[i][1]);
        if (i != 1) vp_set_u8(hole, drill_p::CYCLE_TYPE, 'Q');
    }
    // The last drill's two holes step along X incrementally from the bore's.
    vtx_operation* steps = at(4);
    vp_set_u8(steps, drill_p::POSITION_INC, 1);
    vp_set_f64(steps, drill_p::POSITION, 0.5);
    vp_set_f64(steps, drill_p::POSITION + 8, 0.0);
    vp_set_u8(steps, drill_p::POSITION_INC + 1, 1);
    vp_set_i16(steps, drill_p::NUM_HOLES, 2);
    vtx_operation* again = append(VTX_BORE_REPEAT);
    vtx_set_block_refs(again, 2, 4);
    vp_set_f64(again, bore_p::SURFACE, 0.0);
    vp_set_f64(again, bore_p::RAPID_DEPTH, 0.1);
    vp_set_u8(again, bore_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(again, bore_p::DEPTH, 0.4);
    vp_set_f64(again, bore_p::PLUNGE_RATE, 3.0);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    const vtx_operation* bore = at(3);
    const double tx = bore->end[0], ty = bore->end[1];
    int status = 0;
    const std::string text = post(&status);
    ASSERT_EQ(status, 0) << text;
    const std::string repeat = text.substr(text.rfind("G85 X"));
    char expected[200];
    char a[40], b[40], c[40], d[40];
    std::snprintf(expected, sizeof expected,
                  "G85 X1.0 Y2.0 Z-0.4 R0.1 F3.0\n  X-3.0 Y0.5 \n  X%s Y%s \n  X%s Y%s \n  G80\n",
                  vm_format_number(tx + 0.5, a), vm_format_number(ty, b),
                  vm_format_number(tx + 1.0, c), vm_format_number(ty, d));
    EXPECT_EQ(repeat.substr(0, std::strlen(expected)), expected) << text;

    // A Linear in the range refuses the repeat.
    vtx_operation* line = vtx_op_alloc(VTX_LINEAR);
    ASSERT_NE(line, nullptr);
    vtx_op_insert_after(line, at(2));
    vm_op_init_params(line);
    vtx_set_block_refs(at(6), 2, 5);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    EXPECT_EQ(post(&status), "Invalid operation in bore repeat, block N0006");
    EXPECT_EQ(status, 320);
}

// A rigid tap with a peck increment shorter than its depth goes down one
// increment per line at every hole; an increment as long as the depth taps
// in one line.
TEST_F(PostTest, RigidTapPecksDownOneIncrementPerLine) {
    machine_info->p[36] = 1.0; // a rigid-tapping spindle
    append(VTX_HEADER);
    vtx_operation* tap = append(VTX_TAP);
    vp_set_f64(tap, tap_p::POSITION, -1.5);
    vp_set_f64(tap, tap_p::POSITION + 8, 2.25);
    vp_set_f64(tap, tap_p::SURFACE, -0.5);
    vp_set_f64(tap, tap_p::RAPID_DEPTH, 0.1);
    vp_set_u8(tap, tap_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(tap, tap_p::DEPTH, 0.25);
    vp_set_f64(tap, tap_p::THREADS, 20.0);
    vp_set_f64(tap, tap_p::DWELL, 0.0);
    vp_set_u8(tap, tap_p::TAP_HEAD, 2);
    vp_set_f64(tap, tap_p::PECK_INCREMENT, 0.1);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    int status = 0;
    std::string text = post(&status);
    ASSERT_EQ(status, 0) << text;
    const char* pecks = "G84 X-1.5 Y2.25 Q0.05 Z-0.6 G99 R-0.4 \n"
                        "  X-1.5 Y2.25 Z-0.7\n"
                        "  X-1.5 Y2.25 Z-0.75 G98\n"
                        "  G80\n";
    EXPECT_NE(text.find(pecks), std::string::npos) << text;
    // The pecks run in the executive to the program's end.
    int exit_status = 0;
    const std::string run = run_jobsim(root.path("c/posted.cnc"), &exit_status);
    EXPECT_EQ(exit_status, 0) << run;
    std::istringstream lines(run);
    bool ended = false;
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("status ", 0) != 0) continue;
        if (l.rfind("status 54 ", 0) == 0)
            ended = true;
        else
            ADD_FAILURE() << l << "\n" << text;
    }
    EXPECT_TRUE(ended) << run;
    vp_set_f64(tap, tap_p::PECK_INCREMENT, 0.25);
    text = post(&status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("G84 X-1.5 Y2.25 Q0.05 Z-0.75 R-0.4 \n  G80\n"), std::string::npos)
        << text;
}

struct GoldenPost : PostTest, ::testing::WithParamInterface<int> {};

// The machine kinds: 20 three-axis inch, 21 three-axis millimetre, 2 a
// two-axis inch machine (Z moved by hand at the program's prompts).
TEST_P(GoldenPost, EveryPostableTypeMatchesTheReviewedGoldenAndRuns) {
    const bool two_axis = GetParam() == 2;
    const int units = two_axis ? 20 : GetParam();
    control_info.default_units_of_measure = int16_t(units);
    vtx_post_settings_from_setup();
    vm_axis_mode = two_axis ? 2 : 3;
    const double u = units == 20 ? 1.0 : 25.4;
    machine_info->p[100] = 1.0; // comments written
    machine_info->p[101] = 0.1 * u;
    machine_info->p[103] = 50.0; // corner feed 50 %
    vm_init_setup_values();
    tool_library->tools[3] = tool_record_t{3, 3, 8, 3, 2500, -1, -1, 0, "quarter end mill"};
    tool_library->diameter_offsets[3] = float(0.25 * u);
    tool_library->length_offsets[3] = float(2.0 * u);

    append(VTX_HEADER);
    vtx_operation* tool = append(VTX_TOOL_CHANGE);
    vp_set_u8(tool, tool_p::TOOL_NUMBER, 3);
    vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
    for (int i = 0; i < 3; ++i) vp_set_f64(tool, tool_p::POSITION + 8 * i, i == 2 ? VTX_Z_HOME : 0.0);
    append(VTX_SPINDLE_CW);
    append(VTX_COOLANT);
    vtx_operation* rapid = append(VTX_RAPID);
    for (int i = 0; i < 3; ++i) vp_set_f64(rapid, rapid_p::END + 8 * i, (i == 2 ? 0.1 : 1.0) * u);
    vtx_operation* line = append(VTX_LINEAR);
    for (int i = 0; i < 3; ++i) vp_set_f64(line, line_p::END + 8 * i, (i == 0 ? 2.0 : i == 1 ? 1.0 : -0.05) * u);
    vp_set_f64(line, line_p::FEEDRATE, 10.0 * u);
    vtx_operation* arc = append(VTX_ARC);
    vp_set_u8(arc, arc_p::ARC_TYPE, ARC_CP_EP);
    vp_set_f64(arc, arc_p::END, 3.0 * u);
    vp_set_f64(arc, arc_p::END + 8, 2.0 * u);
    vp_set_f64(arc, arc_p::END + 16, -0.05 * u);
    vp_set_f64(arc, arc_p::CENTER, 2.0 * u);
    vp_set_f64(arc, arc_p::CENTER + 8, 2.0 * u);
    vp_set_f64(arc, arc_p::CENTER + 16, -0.05 * u);
    vp_set_u8(arc, arc_p::PLANE_DIR, arc_plane_dir(17, 2));
    vp_set_f64(arc, arc_p::FEEDRATE, 8.0 * u);
    vtx_operation* comment = append(VTX_COMMENT);
    vp_set_text(comment, text_p::TEXT, text_p::SIZE, "roughing done");
    vtx_operation* up = append(VTX_RAPID);
    for (int i = 0; i < 3; ++i) vp_set_f64(up, rapid_p::END + 8 * i, (i == 0 ? 3.0 : i == 1 ? 2.0 : 0.2) * u);
    vtx_operation* drill = append(VTX_DRILL);
    vp_set_u8(drill, drill_p::CYCLE_TYPE, 'Q');
    vp_set_f64(drill, drill_p::POSITION, 0.5 * u);
    vp_set_f64(drill, drill_p::POSITION + 8, 0.5 * u);
    vp_set_f64(drill, drill_p::SURFACE, 0.0);
    vp_set_f64(drill, drill_p::RAPID_DEPTH, 0.1 * u);
    vp_set_u8(drill, drill_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(drill, drill_p::DEPTH, 0.3 * u);
    vp_set_f64(drill, drill_p::PLUNGE_RATE, 5.0 * u);
    vp_set_f64(drill, drill_p::DWELL, 0.5);
    vtx_operation* bhc = append(VTX_DRILL_BHC);
    vp_set_u8(bhc, drill_p::CYCLE_TYPE, 'S');
    vp_set_f64(bhc, drill_p::POSITION, 2.0 * u);
    vp_set_f64(bhc, drill_p::POSITION + 8, 2.0 * u);
    vp_set_f64(bhc, drill_p::RAPID_DEPTH, 0.1 * u);
    vp_set_u8(bhc, drill_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(bhc, drill_p::DEPTH, 0.5 * u);
    vp_set_f64(bhc, drill_p::PECK_INCREMENT, 0.1 * u);
    vp_set_f64(bhc, drill_p::PECK_CLEARANCE, 0.02 * u);
    vp_set_f64(bhc, drill_p::PLUNGE_RATE, 5.0 * u);
    vp_set_f64(bhc, drill_p::BHC_RADIUS, 1.0 * u);
    vp_set_i16(bhc, drill_p::NUM_HOLES, 4);
    vp_set_i32(bhc, drill_p::SKIP_LIST, 2);
    vtx_operation* array = append(VTX_BORE_ARRAY);
    vp_set_f64(array, bore_p::POSITION, 4.0 * u);
    vp_set_f64(array, bore_p::RAPID_DEPTH, 0.1 * u);
    vp_set_u8(array, bore_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(array, bore_p::DEPTH, 0.4 * u);
    vp_set_f64(array, bore_p::PLUNGE_RATE, 4.0 * u);
    vp_set_f64(array, bore_p::ARRAY_INCREMENT, 0.5 * u);
    vp_set_f64(array, bore_p::ARRAY_INCREMENT + 8, 0.75 * u);
    vp_set_i16(array, bore_p::ARRAY_COUNT, 3);
    vp_set_i16(array, bore_p::ARRAY_COUNT + 2, 2);
    vtx_operation* tap = append(VTX_TAP);
    vp_set_f64(tap, tap_p::POSITION, 1.0 * u);
    vp_set_f64(tap, tap_p::POSITION + 8, 3.0 * u);
    vp_set_f64(tap, tap_p::RAPID_DEPTH, 0.1 * u);
    vp_set_u8(tap, tap_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(tap, tap_p::DEPTH, 0.25 * u);
    vp_set_f64(tap, tap_p::THREADS, units == 20 ? 20.0 : 1.0);
    vp_set_u8(tap, tap_p::TAP_HEAD, 0);
    vtx_operation* face = append(VTX_FACE);
    vp_set_f64(face, face_p::POSITION, 0.0);
    vp_set_f64(face, face_p::POSITION + 8, 0.0);
    vp_set_f64(face, face_p::LENGTH, 2.0 * u);
    vp_set_f64(face, face_p::WIDTH, 1.0 * u);
    vp_set_f64(face, face_p::DEPTH, 0.02 * u);
    vp_set_f64(face, face_p::STEP, 0.4 * u);
    vp_set_f64(face, face_p::FEEDRATE, 20.0 * u);
    vp_set_f64(face, face_p::PLUNGE_RATE, 5.0 * u);
    vtx_operation* pocket = append(VTX_CIRC_POCKET);
    vp_set_f64(pocket, cpoc_p::CENTER, 2.0 * u);
    vp_set_f64(pocket, cpoc_p::CENTER + 8, 2.0 * u);
    vp_set_f64(pocket, cpoc_p::DIAMETER, 1.0 * u);
    vp_set_f64(pocket, cpoc_p::DEPTH, 0.2 * u);
    vp_set_f64(pocket, cpoc_p::DEPTH_PER_PASS, 0.1 * u);
    vp_set_f64(pocket, cpoc_p::STEPOVER, 0.1 * u);
    vp_set_f64(pocket, cpoc_p::ROUGH_FEED, 12.0 * u);
    vp_set_f64(pocket, cpoc_p::FINISH_FEED, 6.0 * u);
    vp_set_f64(pocket, cpoc_p::FINISH_AMOUNT, 0.01 * u);
    vp_set_f64(pocket, cpoc_p::PLUNGE_RATE, 3.0 * u);
    vp_set_u8(pocket, cpoc_p::PLUNGE_TYPE, 1);
    vp_set_u8(pocket, cpoc_p::CUT_BITS, 0x10 | (1 << 2) | 1); // cleanout, finish, conventional
    vtx_operation* thread = append(VTX_THREAD_MILL);
    vp_set_f64(thread, thread_p::CENTER, 3.0 * u);
    vp_set_f64(thread, thread_p::CENTER + 8, 3.0 * u);
    vp_set_f64(thread, thread_p::CLEARANCE, 0.1 * u);
    vp_set_u8(thread, thread_p::CLEARANCE_INC, 1);
    vp_set_f64(thread, thread_p::RAPID_DEPTH, 0.05 * u);
    vp_set_u8(thread, thread_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(thread, thread_p::DIAMETER, 0.5 * u);
    vp_set_f64(thread, thread_p::THREADS, units == 20 ? 20.0 : 1.0);
    vp_set_f64(thread, thread_p::FEEDRATE, 5.0 * u);
    vp_set_f64(thread, thread_p::PLUNGE_RATE, 5.0 * u);
    vp_set_f64(thread, thread_p::DEPTH, units == 20 ? 0.13 : 3.5);
    vp_set_i16(thread, thread_p::PASSES, 1);
    // The repeats replay earlier blocks: the drill (10), the circular pocket
    // (15), the rapid, line and arc (5 to 7), and the line and arc deeper.
    vtx_operation* repeat = append(VTX_REPEAT);
    vtx_set_block_refs(repeat, 10, 10);
    vp_set_f64(repeat, rep_p::INCREMENT, 0.5 * u);
    vp_set_f64(repeat, rep_p::INCREMENT + 8, 0.25 * u);
    vp_set_i16(repeat, rep_p::COPIES, 2);
    vp_set_f64(repeat, rep_p::CLEARANCE, 0.1 * u);
    vp_set_u8(repeat, rep_p::CLEARANCE_INC, 1);
    vp_set_f64(repeat, rep_p::PLUNGE_RATE, 5.0 * u);
    vtx_operation* mirror = append(VTX_MIRROR);
    vtx_set_block_refs(mirror, 15, 15);
    vp_set_i16(mirror, mir_p::MIRROR_LINE, 1);
    vp_set_f64(mirror, mir_p::X_OFFSET, 3.0 * u);
    vp_set_f64(mirror, mir_p::CLEARANCE, 0.1 * u);
    vp_set_u8(mirror, mir_p::CLEARANCE_INC, 1);
    vp_set_f64(mirror, mir_p::PLUNGE_RATE, 5.0 * u);
    vtx_operation* rotate = append(VTX_ROTATE);
    vtx_set_block_refs(rotate, 5, 7);
    vp_set_f64(rotate, rot_p::CENTER, 1.0 * u);
    vp_set_f64(rotate, rot_p::CENTER + 8, 1.0 * u);
    vp_set_f64(rotate, rot_p::START_ANGLE, 90.0);
    vp_set_i16(rotate, rot_p::COPIES, 1);
    vp_set_f64(rotate, rot_p::CLEARANCE, 0.2 * u);
    vp_set_u8(rotate, rot_p::CLEARANCE_INC, 0);
    vp_set_f64(rotate, rot_p::PLUNGE_RATE, 5.0 * u);
    vtx_operation* deeper = append(VTX_DEPTH_REPEAT);
    vtx_set_block_refs(deeper, 6, 7);
    vp_set_f64(deeper, drep_p::TOTAL_DEPTH, 0.1 * u);
    vp_set_f64(deeper, drep_p::DEPTH_INCREMENT, 0.05 * u);
    vp_set_f64(deeper, drep_p::CLEARANCE, 0.1 * u);
    vp_set_u8(deeper, drep_p::CLEARANCE_INC, 1);
    vp_set_f64(deeper, drep_p::PLUNGE_RATE, 5.0 * u);
    // A clean-out of a rectangle around a square island.
    vtx_operation* cleanout = append(VTX_CLEANOUT);
    vp_set_f64(cleanout, clean_p::SURFACE, 0.0);
    vp_set_f64(cleanout, clean_p::CLEARANCE, 0.1 * u);
    vp_set_i32(cleanout, clean_p::CLEARANCE_INC, 1);
    vp_set_f64(cleanout, clean_p::RAPID_DEPTH, 0.05 * u);
    vp_set_i32(cleanout, clean_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(cleanout, clean_p::DEPTH, 0.15 * u);
    vp_set_f64(cleanout, clean_p::DEPTH_PER_PASS, 0.1 * u);
    vp_set_f64(cleanout, clean_p::STEPOVER, 0.1 * u);
    vp_set_f64(cleanout, clean_p::ROUGH_FEED, 12.0 * u);
    vp_set_f64(cleanout, clean_p::FINISH_FEED, 6.0 * u);
    vp_set_f64(cleanout, clean_p::PLUNGE_RATE, 3.0 * u);
    vp_set_f64(cleanout, clean_p::FINISH_AMOUNT, 0.01 * u);
    vp_set_i32(cleanout, clean_p::ROUGH_DIR, 1);
    vp_set_i32(cleanout, clean_p::FINISH_DIR, 2);
    vp_set_i32(cleanout, clean_p::FINISH_TOOL, 3);
    const double outline[2][5][2] = {{{4, 0}, {6, 0}, {6, 1.5}, {4, 1.5}, {4, 0}},
                                     {{4.8, 0.6}, {5.2, 0.6}, {5.2, 0.9}, {4.8, 0.9}, {4.8, 0.6}}};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 5; ++i) {
            vtx_operation* o = append(i == 0 && k == 1 ? VTX_ISLAND_START : VTX_LINEAR);
            const int end = o->operation_type == VTX_LINEAR ? line_p::END : rapid_p::END;
            vp_set_f64(o, end, outline[k][i][0] * u);
            vp_set_f64(o, end + 8, outline[k][i][1] * u);
            if (o->operation_type == VTX_LINEAR) vp_set_f64(o, line_p::FEEDRATE, 12.0 * u);
        }
    append(VTX_END_CLEANOUT);
    // A rectangular pocket with corner arcs and a finish, a frame outside a
    // rounded rectangle, and a rotary move (no rotary axis here: a newline).
    vtx_operation* rect = append(VTX_RECT_POCKET);
    vp_set_f64(rect, rpoc_p::CENTER, 2.0 * u);
    vp_set_f64(rect, rpoc_p::CENTER + 8, 4.0 * u);
    vp_set_f64(rect, rpoc_p::LENGTH, 1.5 * u);
    vp_set_f64(rect, rpoc_p::WIDTH, 1.0 * u);
    vp_set_f64(rect, rpoc_p::CORNER_RADIUS, 0.25 * u);
    vp_set_f64(rect, rpoc_p::DEPTH, 0.15 * u);
    vp_set_f64(rect, rpoc_p::DEPTH_PER_PASS, 0.1 * u);
    vp_set_f64(rect, rpoc_p::STEPOVER, 0.1 * u);
    vp_set_f64(rect, rpoc_p::ROUGH_FEED, 12.0 * u);
    vp_set_f64(rect, rpoc_p::FINISH_FEED, 6.0 * u);
    vp_set_f64(rect, rpoc_p::FINISH_AMOUNT, 0.01 * u);
    vp_set_f64(rect, rpoc_p::PLUNGE_RATE, 3.0 * u);
    vp_set_f64(rect, rpoc_p::PLUNGE_ANGLE, 10.0);
    vp_set_u8(rect, rpoc_p::PLUNGE_TYPE, 0); // ramped
    vp_set_u8(rect, rpoc_p::CUT_BITS, (2 << 2) | 1); // conventional, climb finish
    vtx_operation* frame = append(VTX_FRAME);
    vp_set_f64(frame, frame_p::CENTER, 5.0 * u);
    vp_set_f64(frame, frame_p::CENTER + 8, 4.0 * u);
    vp_set_f64(frame, frame_p::LENGTH, 1.0 * u);
    vp_set_f64(frame, frame_p::WIDTH, 0.75 * u);
    vp_set_f64(frame, frame_p::CORNER_RADIUS, 0.125 * u);
    vp_set_f64(frame, frame_p::DEPTH, 0.15 * u);
    vp_set_f64(frame, frame_p::DEPTH_PER_PASS, 0.1 * u);
    vp_set_f64(frame, frame_p::FEEDRATE, 10.0 * u);
    vp_set_f64(frame, frame_p::PLUNGE_RATE, 5.0 * u);
    vp_set_f64(frame, frame_p::CLEARANCE_AMOUNT, 0.1 * u);
    vp_set_u8(frame, frame_p::PLUNGE_TYPE, 1);
    vp_set_u8(frame, frame_p::FRAME_BITS, uint8_t(2 | (1 << 2))); // climb, outside rect
    vp_set_u8(frame, frame_p::ENTRANCE_TYPE, 1);                   // arc on
    vtx_operation* rotary = append(VTX_ROTARY);
    vp_set_f64(rotary, rotary_p::ROTARY_ANGLE, 30.0);
    vtx_operation* mg = append(VTX_MG_CODES);
    vp_set_text(mg, text_p::TEXT, text_p::SIZE, "M0");
    append(VTX_CLAMP_ON);
    append(VTX_SPINDLE_OFF);
    append(VTX_Z_HOME_OP);
    // Repeats of the single drill (10) and tap (13) holes, one per family;
    // the tap repeat with a reversing head.
    for (int round = 0; round < 3; ++round) {
        const int family = std::min(round, 2);
        const int type = family == 0 ? VTX_DRILL_REPEAT : family == 1 ? VTX_BORE_REPEAT : VTX_TAP_REPEAT;
        vtx_operation* again = append(type);
        const int block = family == 2 ? 13 : 10;
        vtx_set_block_refs(again, block, block);
        const int surface = family == 0 ? drill_p::SURFACE : family == 1 ? bore_p::SURFACE : tap_p::SURFACE;
        const int rapid_depth = family == 0 ? drill_p::RAPID_DEPTH : family == 1 ? bore_p::RAPID_DEPTH : tap_p::RAPID_DEPTH;
        const int rapid_inc = family == 0 ? drill_p::RAPID_DEPTH_INC : family == 1 ? bore_p::RAPID_DEPTH_INC : tap_p::RAPID_DEPTH_INC;
        const int depth = family == 0 ? drill_p::DEPTH : family == 1 ? bore_p::DEPTH : tap_p::DEPTH;
        vp_set_f64(again, surface, -0.1 * u);
        vp_set_f64(again, rapid_depth, 0.1 * u);
        vp_set_u8(again, rapid_inc, 1);
        vp_set_f64(again, depth, 0.2 * u);
        if (family == 0) {
            vp_set_u8(again, drill_p::CYCLE_TYPE, 'Q');
            vp_set_f64(again, drill_p::PLUNGE_RATE, 5.0 * u);
        } else if (family == 1) {
            vp_set_f64(again, bore_p::PLUNGE_RATE, 4.0 * u);
        } else {
            vp_set_f64(again, tap_p::THREADS, units == 20 ? 20.0 : 1.0);
            vp_set_u8(again, tap_p::TAP_HEAD, 1); // reversing
            vp_set_f64(again, tap_p::DWELL, 0.0);
        }
    }
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    bool inside = false;
    for (vtx_operation* op = at(1); !vtx_is_sentinel(op); op = op->next_operation) {
        if (op->operation_type == VTX_CLEANOUT) inside = true;
        if (inside) op->in_cleanout = 1;
        if (op->operation_type == VTX_END_CLEANOUT) inside = false;
    }

    int status = 0;
    const std::string text = post(&status);
    ASSERT_EQ(status, 0) << text;
    const std::string name = two_axis       ? "every_type_two_axis.cnc"
                             : units == 20 ? "every_type_inch.cnc"
                                           : "every_type_mm.cnc";
    const fs::path golden = fs::path(TEST_DATA_DIR) / name;
    // The path line names this run's temporary directory.
    const std::string stable = text.substr(text.find('\n') + 1);
    if (std::getenv("ZPH_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << stable;
    } else {
        ASSERT_TRUE(fs::exists(golden)) << golden;
        EXPECT_EQ(read_text(golden), stable);
    }
    // The posted file runs in the executive without an error status, on a
    // machine of its kind.
    int exit_status = 0;
    std::vector<std::string> args{"--homed", "--lang", "data/language.msg"};
    if (two_axis) args.insert(args.end(), {"--config", "mill2"});
    else if (units == 21) args.insert(args.end(), {"--config", "mill3mm"});
    args.push_back(root.path("c/posted.cnc"));
    const std::string run = run_jobsim_args(args, &exit_status);
    EXPECT_EQ(exit_status, 0) << run;
    std::istringstream lines(run);
    bool ended = false;
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("status ", 0) != 0) continue;
        if (l.rfind("status 54 ", 0) == 0) {
            ended = true;
            continue;
        }
        ADD_FAILURE() << l << "\n" << text;
    }
    EXPECT_TRUE(ended) << run;
    if (two_axis) {
        // Z moves only where the program asks the operator: every drill
        // prompt is a stop at a hole, and the floor of every cut is a level
        // a prompt named.
        std::istringstream posted(text);
        int drills = 0;
        for (std::string l; std::getline(posted, l);) {
            const std::string code = l.substr(0, l.find(';'));
            EXPECT_EQ(code.find('Z'), std::string::npos) << l;
            if (code.find("@@") != std::string::npos) ++drills;
        }
        // Drill 1, circle 3 of 4, array 6, tap 1, the repeat's 2, and the
        // three hole repeats.
        EXPECT_EQ(drills, 16);
    }
}

INSTANTIATE_TEST_SUITE_P(Units, GoldenPost, ::testing::Values(20, 21, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 20   ? "inch"
                                                : info.param == 21 ? "mm"
                                                                   : "two_axis");
                         });

} // namespace
