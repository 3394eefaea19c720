// A program that sets its own tool offsets (G10 D and H, the offset system
// variables) runs with them on the machine and in a preview alike, so that
// what the preview passes is what the job cuts; only the machine's run
// stores them in the tool library. Run through the job's block loop in both
// environments, and through the built jobsim.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "traced_flow_fixture.h"
#include "jobsim_runner.h"
#include "zph10/executive/machine_access.h"
#include "zph10/setup/tool_files.h"

namespace {

// A 1 in square pocket cut inside with G41 D61 from its centre: a tool of
// 0.2 in fits, one of 1.2 in does not. `own` is the line that sets the
// program's own diameter.
std::string pocket(const std::string& own) {
    return "G20 G17 G90 G40\n"
           "G0 X0 Y0 Z0.1\n" +
           own +
           "\n"
           "G1 Z-0.1 F20\n"
           "G41 D61 G1 X0.5 Y0\n"
           "Y0.5\n"
           "X-0.5\n"
           "Y-0.5\n"
           "X0.5\n"
           "Y0\n"
           "G40 G1 X0 Y0\n"
           "M30\n";
}

struct own_offset_case {
    float table;     // the machine's diameter offset 61
    const char* own; // the program's line that sets it
    float held;      // the diameter the run cuts with
    bool cut;
};

const own_offset_case CASES[] = {
    // The program's tool is too big for the pocket, the machine's is not.
    {0.2f, "G10 D61 R1.2", 1.2f, false},
    {0.2f, "#11061 = 1.2", 1.2f, false},
    // The program's tool fits where the machine's would not.
    {1.2f, "G10 D61 R0.2", 0.2f, true},
    {1.2f, "#11061 = 0.2", 0.2f, true},
};

class OwnOffsetsTest : public TracedFlowTest, public ::testing::WithParamInterface<bool> {
  protected:
    OwnOffsetsTest() : TracedFlowTest(nullptr) {}
    bool on_machine() const override { return GetParam(); }
    void SetUp() override {
        TracedFlowTest::SetUp();
        saved_ = *tool_library;
    }
    void TearDown() override {
        *tool_library = saved_;
        TracedFlowTest::TearDown();
    }
    int run_job(const std::string& text) { return run_new_job(text, 0); }
    tool_library_t saved_;
};

TEST_P(OwnOffsetsTest, TheProgramsDiameterDecidesTheCut) {
    for (const own_offset_case& c : CASES) {
        SCOPED_TRACE(c.own);
        tool_library->diameter_offsets[61] = c.table;
        tool_library->sett_struct_ptr.offset_library_state = 0;
        const int status = run_job(pocket(c.own));
        EXPECT_EQ(status == 310 || status == 54, c.cut) << "status " << status;
        if (!c.cut) {
            EXPECT_EQ(status, 30);
        }
        double held = 0;
        ASSERT_TRUE(tool_diameter_offset_value(61, &held));
        EXPECT_EQ(held, c.held);
        // Only the machine's run keeps the offset, and marks it for saving.
        EXPECT_EQ(tool_library->diameter_offsets[61], on_machine() ? c.held : c.table);
        EXPECT_EQ(tool_library->sett_struct_ptr.offset_library_state, on_machine() ? 1 : 0);
    }
}

// A length offset the program sets moves Z as the machine's run moves it.
TEST_P(OwnOffsetsTest, TheProgramsLengthMovesZ) {
    tool_library->length_offsets[3] = 0.5f;
    for (const char* own : {"G10 H3 R1.25", "#10003 = 1.25"}) {
        SCOPED_TRACE(own);
        ASSERT_EQ(run_job(std::string("G20 G90\n") + own + "\nG43 H3 G0 Z0\n"), 310);
        EXPECT_DOUBLE_EQ(parse_info->reached_position[2], 1.25);
        EXPECT_EQ(tool_library->length_offsets[3], on_machine() ? 1.25f : 0.5f);
    }
}

// A preview starts from the machine's offsets: what an earlier preview's
// program set is gone.
TEST_P(OwnOffsetsTest, ANewRunStartsFromTheMachinesOffsets) {
    tool_library->diameter_offsets[61] = 0.2f;
    EXPECT_EQ(run_job(pocket("G10 D61 R1.2")), 30);
    EXPECT_EQ(run_job(pocket("(the machine's tool)")) == 30, on_machine());
}

INSTANTIATE_TEST_SUITE_P(MachineAndSimulation, OwnOffsetsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Machine" : "Simulation"; });

// jobsim, the graph preview's road as a program: its diameter offset n is
// n / 100 in, so D61 fits the pocket and D120 does not, unless the program
// says otherwise.
TEST(OwnOffsetsJobsim, TheProgramsDiameterDecidesTheCut) {
    const struct {
        const char* own;
        int d;
        bool cut;
    } cases[] = {{"", 61, true},
                 {"G10 D61 R1.2", 61, false},
                 {"#11061 = 1.2", 61, false},
                 {"", 120, false},
                 {"G10 D120 R0.2", 120, true}};
    char made[] = "/tmp/zph10_own_offsets_XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::filesystem::path dir = made;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " D" + std::to_string(c.d));
        std::string text = pocket(c.own);
        const size_t at = text.find("D61");
        text.replace(at, 3, "D" + std::to_string(c.d));
        const std::filesystem::path program = dir / "pocket.nc";
        std::ofstream(program) << text;
        int exit_status = -1;
        const std::string out = run_jobsim(program.string(), &exit_status);
        EXPECT_EQ(exit_status, c.cut ? 0 : 4) << out;
        EXPECT_EQ(out.find("status 30 ") != std::string::npos, !c.cut) << out;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
