// The example programs data/jobsim/comp_reach_*.nc (also golden runs of
// jobsim), each run in-process at parameter 99 of 1, 5 and 50 and the one
// its options line gives, and its golden run as jobsim carried it out, all
// judged by the outside measure: cut whole or refused before any move of
// the run, cut when a clean path exists, and as its "; expect:" line says
// (cut, refused, or refused naming a line).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "comp_reach_fixture.h"
#include "comp_reach_programs.h"

namespace {

using namespace comp_reach;
namespace fs = std::filesystem;

const fs::path CASE_DIR = fs::path(TEST_DATA_DIR) / "jobsim";

std::vector<std::string> example_names() {
    std::vector<std::string> names;
    if (fs::is_directory(CASE_DIR))
        for (const auto& e : fs::directory_iterator(CASE_DIR)) {
            const std::string stem = e.path().stem().string();
            if (e.path().extension() == ".nc" && stem.rfind("comp_reach_", 0) == 0) names.push_back(stem);
        }
    std::sort(names.begin(), names.end());
    return names;
}

class CompReachExample : public CompReachTest, public testing::WithParamInterface<std::string> {};

TEST_P(CompReachExample, IsCutWholeOrRefusedBeforeItMoves) {
    std::ifstream in(CASE_DIR / (GetParam() + ".nc"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const program_run p = read_program_run(text.str());
    ASSERT_GT(p.tool, 0);
    ASSERT_FALSE(p.run.walls.empty());
    // jobsim's tool table: diameter D / 100 in.
    tool_library->diameter_offsets[p.tool] = static_cast<float>(p.tool / 100.0);
    const double r = held_radius(p.tool / 200.0 * (p.mm ? MM_PER_INCH : 1.0), p.mm);
    std::vector<int> holds = {1, 5, 50};
    if (std::find(holds.begin(), holds.end(), p.hold) == holds.end()) holds.push_back(p.hold);
    auto holds_expectation = [&](const run_result& got) {
        if (!holds_rule(p.run, p.from, p.to, r, tolerance(p.mm), p.first_line, p.last_line, got, p.want))
            return false;
        if (p.named) {
            EXPECT_EQ(got.named_line(), p.named) << got.where();
        }
        return true;
    };
    for (int hold : holds) {
        SCOPED_TRACE("P99 " + std::to_string(hold));
        if (!holds_expectation(run_text(text.str(), p.mm, hold, p.first_line, p.walls_line, p.last_line))) return;
    }
    // The golden run, as jobsim carried it out (the golden test holds the
    // file to jobsim's output), judged the same way. jobsim reports in the
    // machine's units: a millimetre example runs on a millimetre machine.
    SCOPED_TRACE("jobsim's run");
    std::ifstream golden(CASE_DIR / (GetParam() + ".out"), std::ios::binary);
    ASSERT_TRUE(golden.good());
    std::ostringstream report;
    report << golden.rdbuf();
    if (p.mm) {
        ASSERT_NE(text.str().substr(0, text.str().find('\n')).find("mm"), std::string::npos)
            << "a millimetre example without a millimetre machine";
    }
    run_result got = read_jobsim_report(report.str(), p.first_line, p.walls_line, p.last_line);
    got.program = text.str();
    holds_expectation(got);
}

INSTANTIATE_TEST_SUITE_P(Programs, CompReachExample, testing::ValuesIn(example_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
