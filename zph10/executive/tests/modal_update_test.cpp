#include <cmath>
#include <string>

#include "exec_fixture.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/parser.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

class ModalUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup();
        static tool_library_t tools{};
        tools = tool_library_t{};
        tool_library = &tools;
        wcs_data = wcs_data_t{};
    }
    // The table another fixture made stays its own, and no offset of these
    // tests moves the next one's.
    void TearDown() override {
        tool_library = saved_tools_;
        clear_offsets();
    }
    // Taken once a test: a test may set up again.
    tool_library_t* const saved_tools_ = tool_library;

    // The fixture keeps the record's offsets from one test to the next.
    static void clear_offsets() {
        ipmodal* m = master_ipmodal;
        for (int a = 0; a < 5; ++a) {
            m->local_offset[a] = m->wcs_origin[0][a] = m->wcs_origin[1][a] = 0.0;
            m->tool_offset_number[a] = m->tool_offset_direction[a] = 0;
        }
    }

    // Parses a block and applies its modal groups; the status of the update.
    int apply(const char* line) {
        text_ = line;
        job_stream->block_text = text_.data();
        int status = -1;
        parse_block_text(1, &status);
        EXPECT_EQ(status, 0) << line;
        jpm_update_from_block(&status);
        return status;
    }

    std::string text_;
};

TEST_F(ModalUpdateTest, WorkSystemSelection) {
    struct Case {
        const char* block;
        int status;
        int wcs;
    } cases[] = {{"G54 P12", 0, 18}, {"G55", 0, 2},    {"G54 P13", 19, 2}, {"G54 P0", 19, 2},
                 {"G59", 0, 6},      {"G54 P1", 0, 7}, {"G54", 0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(apply(c.block), c.status) << c.block;
        EXPECT_EQ(parse_ipmodal->WCS_number, c.wcs) << c.block;
    }
}

TEST_F(ModalUpdateTest, CancellingAMirrorSwapsTheArcDirection) {
    ASSERT_EQ(apply("G17 G51 X0 Y0 I-1 J1"), 0);
    ASSERT_EQ(apply("G2 X1 Y0 R1"), 0);
    EXPECT_EQ(apply("G50 G2 X0 Y1 R1"), 0);
    EXPECT_EQ(parse_block->g_motion, 3);
    EXPECT_EQ(parse_info->scaling, 50);

    // With compensation on, cancelling a one-axis mirror is refused.
    ASSERT_EQ(apply("G51 X0 Y0 I-1 J1"), 0);
    parse_info->cutter_comp = 41;
    EXPECT_EQ(apply("G50"), 19);
    EXPECT_EQ(parse_info->scaling, 51);
    parse_info->cutter_comp = 40;
    EXPECT_EQ(apply("G50"), 0);
}

TEST_F(ModalUpdateTest, LengthOffsetFollowsDirectionAndTable) {
    tool_library->length_offsets[4] = 2.5f;
    ASSERT_EQ(apply("G43 H4"), 0);
    EXPECT_EQ(parse_ipmodal->tool_length_offset[2], 2.5);
    ASSERT_EQ(apply("G44"), 0);
    EXPECT_EQ(parse_ipmodal->tool_length_offset[2], -2.5);
    ASSERT_EQ(apply("G49"), 0);
    EXPECT_EQ(parse_ipmodal->tool_length_offset[2], 0.0);
}

TEST_F(ModalUpdateTest, RotationOfTheWorkSystemInSimulationNeedsTheParameterBit) {
    wcs_data.wcs_rotation[0] = 0.5;
    parse_ipmodal->WCS_number = 1;
    jpm_update_work_offsets();
    EXPECT_EQ(parse_ipmodal->wcs_rotation_active, 1);

    jp_set_environment(JP_ENV_SIMULATION);
    jp_set_master_phase(EXEC_PHASE);
    jp_set_master_phase(PARSE_PHASE);
    parse_ipmodal->WCS_number = 1;
    jpm_update_work_offsets();
    EXPECT_EQ(parse_ipmodal->wcs_rotation_active, 0);
    machine_info->p[150] = 2;
    jpm_update_work_offsets();
    EXPECT_EQ(parse_ipmodal->wcs_rotation_active, 1);
    jp_set_master_phase(CURRENT_STATE);
    jp_set_environment(JP_ENV_ACTUAL);
}

// Whatever the work offsets are made of may change between two blocks, by
// any writer: the next update sees it.
TEST_F(ModalUpdateTest, WorkOffsetsFollowEveryInputChangedBetweenUpdates) {
    static tool_library_t other_tools{};
    struct Case {
        const char* what;
        void (*change)(ipmodal*);
        int axis;
        double total;
    } cases[] = {
        {"tool table", [](ipmodal*) { tool_library->length_offsets[4] = 3.0f; }, 2, 1.0 + 3.0},
        {"tool table replaced", [](ipmodal*) { tool_library = &other_tools; }, 2, 1.0},
        {"offset number", [](ipmodal* m) { m->tool_offset_number[2] = 5; }, 2, 1.0 + 0.5},
        {"offset direction", [](ipmodal* m) { m->tool_offset_direction[2] = -1; }, 2, 1.0 - 2.5},
        {"origin", [](ipmodal* m) { m->wcs_origin[1][0] = 4.0; }, 0, 4.0 + 0.25},
        {"local offset", [](ipmodal* m) { m->local_offset[1] = -1.0; }, 1, -1.0},
        {"work system", [](ipmodal* m) { m->WCS_number = 1; }, 0, 0.25},
        {"total overwritten", [](ipmodal* m) { m->total_offset[0] = 9.0; }, 0, 2.0 + 0.25},
        {"axis taken away", [](ipmodal*) { axis_info[0].label = 'N'; }, 0, 0.0},
        {"encoder axis",
         [](ipmodal*) {
             // Axis 0 unlettered is absent, until the spindle encoder is put on it.
             axis_info[0].label = 'N';
             jpm_update_work_offsets();
             machine_info->p[35] = 0;
         },
         0, 2.0 + 0.25},
    };
    for (const Case& c : cases) {
        SetUp();
        clear_offsets();
        other_tools = tool_library_t{};
        tool_library->length_offsets[4] = 2.5f;
        tool_library->length_offsets[5] = 0.5f;
        ipmodal* m = master_ipmodal;
        m->WCS_number = 2;
        m->wcs_origin[1][0] = 2.0;
        m->wcs_origin[1][2] = 1.0;
        m->local_offset[0] = 0.25;
        m->tool_offset_number[2] = 4;
        m->tool_offset_direction[2] = 1;
        jpm_update_work_offsets();
        ASSERT_EQ(m->total_offset[2], 1.0 + 2.5) << c.what;
        c.change(m);
        jpm_update_work_offsets();
        EXPECT_EQ(m->total_offset[c.axis], c.total) << c.what;
    }

    // A rotation of the work system set between two updates turns the local
    // offset with it.
    SetUp();
    clear_offsets();
    master_ipmodal->local_offset[0] = 1.0;
    jpm_update_work_offsets();
    EXPECT_EQ(master_ipmodal->wcs_rotation_active, 0);
    wcs_data.wcs_rotation[0] = std::acos(-1.0) / 2;
    jpm_update_work_offsets();
    EXPECT_EQ(master_ipmodal->wcs_rotation_active, 1);
    EXPECT_NEAR(master_ipmodal->total_offset[0], 0.0, 1e-12);
    EXPECT_NEAR(master_ipmodal->total_offset[1], 1.0, 1e-12);
}

// A scaling centre left to its default warns; while graphing the graph is
// asked to show the warning (once per run, which is the graph's business).
TEST_F(ModalUpdateTest, DefaultScaleCentreWarningReachesTheGraphWhileGraphing) {
    static int shown = 0;
    shown = 0;
    const executive_ports saved = installed_executive_ports();
    executive_ports p = saved;
    p.graph_modal_message = [] { ++shown; };
    install_executive_ports(p);
    ASSERT_EQ(apply("G51 P2"), 0);
    EXPECT_EQ(shown, 0) << "on the machine the warning is the job message alone";
    ASSERT_EQ(apply("G50"), 0);
    jp_set_environment(JP_ENV_SIMULATION);
    jp_set_master_phase(EXEC_PHASE);
    jp_set_master_phase(PARSE_PHASE);
    ASSERT_EQ(apply("G51 P2"), 0);
    const int asked = shown;
    EXPECT_GT(asked, 0);
    ASSERT_EQ(apply("G50"), 0);
    ASSERT_EQ(apply("G51 X1 Y1 Z1 P2"), 0);
    EXPECT_EQ(shown, asked) << "a centre given warns of nothing";
    jp_set_master_phase(CURRENT_STATE);
    jp_set_environment(JP_ENV_ACTUAL);
    install_executive_ports(saved);
}

} // namespace
