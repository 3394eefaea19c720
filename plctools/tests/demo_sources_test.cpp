// The PLC sources shipped for the demo mill compile without errors, fit what
// the control loads, and name the bits the control reads where it reads them.

#include "plctools/tests/program_runner.h"

#include <gtest/gtest.h>

namespace {

using namespace plc_test;

const fs::path SOURCES = fs::path(ZPH_SOURCE_DIR) / "data" / "plc";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool has_line(const std::string& text, const std::string& line) {
    const auto lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class demo_sources : public testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        fs::copy(SOURCES, dir, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(demo_sources, plain_program_compiles_within_the_card_limit) {
    const run_result run = run_program(LADCOMP_PATH, {"zph10.src"}, dir);
    ASSERT_EQ(0, run.status) << run.stdout_text;
    EXPECT_EQ(std::string::npos, run.stdout_text.find("Unknown item")) << run.stdout_text;

    // The control takes at most 767 program bytes: hex pairs of the
    // non-comment lines.
    int bytes = 0;
    for (const std::string& line : lines_of(read_file(dir / "zph10.plc"))) {
        if (!line.empty() && line[0] != ';') {
            std::istringstream pairs(line);
            for (std::string pair; pairs >> pair;) {
                ASSERT_EQ(2u, pair.size()) << line;
                ++bytes;
            }
        }
    }
    EXPECT_GT(bytes, 1);
    EXPECT_LE(bytes, 767);

    // The control reads PLC bit 155 (output 75) as the emergency stop and
    // bit 75 (input 75) as the console's cycle start.
    const std::string symbols = read_file(dir / "plc.sym");
    EXPECT_TRUE(has_line(symbols, "ESTOP 1 74")) << symbols;
    EXPECT_TRUE(has_line(symbols, "CYCLE_START 0 74")) << symbols;
    EXPECT_TRUE(has_line(symbols, "NOT_IN_HOLD 0 76")) << symbols;
}

TEST_F(demo_sources, extended_program_compiles_within_the_driver_limit) {
    const run_result run = run_program(ZLADCOMP_PATH, {(dir / "pc.src").string()}, dir);
    ASSERT_EQ(0, run.status) << run.stdout_text;
    EXPECT_EQ(std::string::npos, run.stdout_text.find("Error")) << run.stdout_text;

    // The driver loads fewer than 4096 words after the "#" line.
    const auto lines = lines_of(read_file(dir / "pc.plc"));
    const auto hash = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return !l.empty() && l[0] == '#'; });
    ASSERT_NE(lines.end(), hash);
    const auto words = std::distance(hash + 1, lines.end());
    EXPECT_GT(words, 2);
    EXPECT_LT(words, 4096);

    const std::string symbols = read_file(dir / "zplc.sym");
    EXPECT_TRUE(has_line(symbols, "ESTOP 1 74")) << symbols;
    EXPECT_TRUE(has_line(symbols, "CYCLE_START 0 74")) << symbols;
    // Index 252 of the memory bits tells the control that the program takes the keyboard keys.
    EXPECT_TRUE(has_line(symbols, "KEYS_TO_PLC 2 252")) << symbols;
}

// On a full disk neither compiler says it succeeded, each names what it could
// not write and ends with an error, and the old program stays.
TEST_F(demo_sources, full_disk_is_an_error_and_keeps_the_old_program) {
    struct {
        std::string program, source, output, error;
    } cases[] = {
        {LADCOMP_PATH, "zph10.src", "zph10.plc", "Can't open"},
        {ZLADCOMP_PATH, (dir / "pc.src").string(), "pc.plc", "Error writing file"},
    };
    for (const auto& c : cases) {
        write_file(dir / c.output, "old program\n");
        const run_result run = run_program(c.program, {c.source}, dir, 200);
        EXPECT_NE(0, run.status) << c.program;
        EXPECT_EQ(std::string::npos, run.stdout_text.find("successful")) << run.stdout_text;
        EXPECT_NE(std::string::npos, run.stdout_text.find(c.error + " ")) << run.stdout_text;
        EXPECT_NE(std::string::npos, run.stdout_text.find(c.output)) << run.stdout_text;
        EXPECT_EQ("old program\n", read_file(dir / c.output)) << c.program;
    }
}

} // namespace
