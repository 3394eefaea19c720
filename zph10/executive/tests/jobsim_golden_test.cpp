// Golden runs of the executive through jobsim: every <name>.nc under
// data/jobsim/ runs through the built jobsim, and its standard output and exit
// status must equal <name>.out. jobsim runs in the top of the source tree.
//
// jobsim's switches for a case come from its first line when that line reads
// "; jobsim: SWITCHES", or from a file <name>.args beside it (one line); the
// language file of the source tree is always given, so messages show their
// texts. The output format is jobsim's --help.
//
// To refresh the expected results after a reviewed change of the output, run
// the tests with ZPH_UPDATE_GOLDEN=1 in the environment: every case rewrites
// its .out from the actual run. Review the diff before committing it.
#include <gtest/gtest.h>

#include "zph10/executive/tests/jobsim_runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path CASE_DIR = fs::path(TEST_DATA_DIR) / "jobsim";
const std::string OPTIONS_PREFIX = "; jobsim:";

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The case's own switches: the options line, else the sidecar file.
std::vector<std::string> case_switches(const fs::path& program) {
    std::ifstream in(program);
    std::string first;
    std::getline(in, first);
    if (first.rfind(OPTIONS_PREFIX, 0) == 0)
        return split_words(first.substr(OPTIONS_PREFIX.size()));
    fs::path sidecar = program;
    sidecar.replace_extension(".args");
    if (fs::exists(sidecar)) return split_words(read_text(sidecar));
    return {};
}

std::string run_jobsim(const std::vector<std::string>& args, int* exit_status) {
    return run_jobsim_args(args, exit_status);
}

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    if (fs::is_directory(CASE_DIR))
        for (const auto& entry : fs::directory_iterator(CASE_DIR))
            if (entry.path().extension() == ".nc") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class JobsimGolden : public testing::TestWithParam<std::string> {};

TEST_P(JobsimGolden, OutputMatches) {
    const fs::path program = CASE_DIR / (GetParam() + ".nc");
    std::vector<std::string> args{"--lang", "data/language.msg"};
    const std::vector<std::string> switches = case_switches(program);
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back(program.string());
    int exit_status = -1;
    const std::string output = run_jobsim(args, &exit_status);
    const std::string actual = output + "exit " + std::to_string(exit_status) + "\n";
    fs::path expected_path = program;
    expected_path.replace_extension(".out");
    if (std::getenv("ZPH_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(expected_path, std::ios::binary) << actual;
        return;
    }
    ASSERT_TRUE(fs::exists(expected_path)) << expected_path << " missing";
    EXPECT_EQ(read_text(expected_path), actual);
}

INSTANTIATE_TEST_SUITE_P(Cases, JobsimGolden, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// jobsim's exit status with its standard output on /dev/full.
int jobsim_status_on_a_full_disk(const std::vector<std::string>& args) {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0) return -1;
    const pid_t pid = start_jobsim(args, full);
    close(full);
    return wait_jobsim(pid);
}

// Output that cannot be written ends the run with status 5, whether it fails
// at the last write or in the middle of a run larger than jobsim's buffer.
TEST(JobsimOutput, AWriteThatFailsIsNoSuccess) {
    const fs::path dir = fs::temp_directory_path() / ("jobsim_full_" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (int lines : {3, 5000}) {
        SCOPED_TRACE(lines);
        const fs::path program = dir / ("moves" + std::to_string(lines) + ".nc");
        {
            std::ofstream out(program);
            for (int i = 0; i < lines; ++i)
                out << "G1 X" << (i % 7) * 0.25 << " Y" << (i % 5) * 0.5 << " F20\n";
            out << "M2\n";
        }
        int piped = -1;
        const std::string output = run_jobsim_args({"--homed", "--cmds", program.string()}, &piped);
        EXPECT_EQ(piped, 0);
        EXPECT_GT(output.size(), lines > 100 ? 65536u : 0u);
        EXPECT_EQ(jobsim_status_on_a_full_disk({"--homed", "--cmds", program.string()}), 5);
    }
    fs::remove_all(dir);
}

// A block of axis words, arc words, F and a motion code takes a shorter way
// through the block steps when no mode in force asks more of it; a second,
// equal motion code keeps the same block on the full way. In every mode below both ways
// must give the same run, card command for card command.
TEST(JobsimOutput, PlainBlocksRunAsOnTheFullPath) {
    const char* const contexts[] = {
        "G90",
        "G91",
        "G21",
        "G68 X0 Y0 R30",
        "G51 X0 Y0 P2",
        "G61",
        "G81 X1 Y1 Z-0.1 R0.1 F20",
        "G2 X0.1 Y0.1 R0.1 F20",
        "G43 H1 Z0.1",
        "G55",
        "G52 X0.1 Y0.2",
        "G41 D1 G1 X0.15 Y0.05 F20",
        "M0",
    };
    const char* const blocks[] = {"G1 X0.4 Y0.3 Z-0.1 F30",  "G1 X0.9 Y-0.2",
                                  "N50 G0 X0.1 Y0.1",        "G1 Z0.05 F12",
                                  "X0.3 Y0.6",               "G0 X0.2",
                                  "G2 X0.5 Y0.7 R1",         "G3 X0.4 Y0.5 R-1 F25",
                                  "G1 X0 Y0",                "G2 X0.2 Y0 I0.1 J0",
                                  "G3 X0.4 Y0.2 Z0 R0.3"};
    const fs::path dir = fs::temp_directory_path() / ("jobsim_plain_" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const char* context : contexts) {
        SCOPED_TRACE(context);
        // Under G41 the blocks' walls cross each other at one height: the
        // run is refused before it moves, the same way on both paths. (Its
        // lead-in ends where no later block ends, so the run does not close
        // there and its later moves are walls, not a lead-out.)
        const bool refused = std::string(context).rfind("G41", 0) == 0;
        std::string outputs[2];
        for (int full = 0; full < 2; ++full) {
            const fs::path program = dir / (full ? "full.nc" : "plain.nc");
            {
                std::ofstream out(program);
                out << "G90 G17 G20 G40 G80\nG0 X0 Y0 Z0\n" << context << '\n';
                for (const char* block : blocks) {
                    std::string line = block;
                    const size_t g = line.find('G');
                    if (full && g != std::string::npos) line.insert(g, line.substr(g, 3));
                    out << line << '\n';
                }
                out << "M2\n";
            }
            int exit_status = -1;
            outputs[full] =
                run_jobsim_args({"--homed", "--cmds", "--lang", "data/language.msg", program.string()},
                                &exit_status);
            EXPECT_EQ(exit_status, refused ? 4 : 0);
        }
        if (refused)
            EXPECT_NE(outputs[0].find("status 30"), std::string::npos) << outputs[0];
        else
            EXPECT_NE(outputs[0].find(" line=14 "), std::string::npos) << "the last move is missing";
        EXPECT_EQ(outputs[0], outputs[1]);
    }
    fs::remove_all(dir);
}

// The language file named by an absolute path reads as by a relative one.
TEST(JobsimOutput, LanguageFileByAbsolutePath) {
    const fs::path program = CASE_DIR / "comp_reach_spiral_second_turn.nc";
    int relative_status = -1, absolute_status = -1;
    const std::string relative =
        run_jobsim_args({"--homed", "--lang", "data/language.msg", program.string()}, &relative_status);
    const std::string absolute = run_jobsim_args(
        {"--homed", "--lang", (fs::path(ZPH_SOURCE_DIR) / "data/language.msg").string(), program.string()},
        &absolute_status);
    EXPECT_EQ(absolute_status, relative_status);
    EXPECT_EQ(absolute, relative);
    EXPECT_NE(absolute.find("cuts into a wall"), std::string::npos) << absolute;
}

TEST(JobsimGolden, HasCases) {
    EXPECT_FALSE(case_names().empty());
}

} // namespace
