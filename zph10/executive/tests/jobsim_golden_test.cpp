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

TEST(JobsimGolden, HasCases) {
    EXPECT_FALSE(case_names().empty());
}

} // namespace
