// Golden tests of LADCOMP and ZLADCOMP: each case under data/golden/<case>/
// runs one of the built programs in a fresh temporary directory and compares
// its standard output, exit status and every file left in that directory.
//
// A case directory holds:
//   cmd       the program (LADCOMP, ZLADCOMP, or bin/ZLADCOMP to run ZLADCOMP
//             through a link in the temporary directory's bin/), then one
//             argument per line; "#" starts a comment line; @DIR@ stands for
//             the temporary directory, which is also the current directory
//             and HOME
//   in/       files copied into the temporary directory before the run
//   expected/ stdout, status (decimal exit status) and files/ (the whole
//             directory after the run, links excepted)
// In outputs the temporary directory reads @DIR@ and the dates of the header
// lines read <date>.
//
// To refresh the expected results after a reviewed change of the output, run
// the tests with ZPH_UPDATE_GOLDEN=1 in the environment: every case rewrites
// its expected/ from the actual run. Review the diff before committing it.

#include "plctools/tests/program_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

using namespace plc_test;

namespace fs = std::filesystem;

const fs::path GOLDEN_DIR = fs::path(TEST_DATA_DIR) / "golden";

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    if (fs::is_directory(GOLDEN_DIR)) {
        for (const auto& entry : fs::directory_iterator(GOLDEN_DIR)) {
            if (fs::exists(entry.path() / "cmd")) {
                names.push_back(entry.path().filename().string());
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// Masks the temporary directory and the dates of the header lines.
std::string mask(const std::string& text, const fs::path& dir) {
    std::istringstream in(replace_all(text, dir.string(), "@DIR@"));
    std::string result;
    std::string line;
    while (std::getline(in, line)) {
        for (const char* key : {"; File Date:", "; File date", "; Compiled:"}) {
            if (line.rfind(key, 0) == 0) {
                size_t end = std::string(key).size();
                while (end < line.size() && line[end] == ' ') {
                    ++end;
                }
                line = line.substr(0, end) + "<date>";
                break;
            }
        }
        result += line;
        if (!in.eof()) {
            result += '\n';
        }
    }
    return result;
}

std::map<std::string, std::string> files_below(const fs::path& root, const fs::path& masked_dir) {
    std::map<std::string, std::string> files;
    if (!fs::is_directory(root)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink() || !entry.is_regular_file()) {
            continue;
        }
        const std::string name = fs::relative(entry.path(), root).string();
        files[name] = masked_dir.empty() ? read_file(entry.path())
                                         : mask(read_file(entry.path()), masked_dir);
    }
    return files;
}

class golden : public testing::TestWithParam<std::string> {};

TEST_P(golden, matches_expected_output) {
    const fs::path case_dir = GOLDEN_DIR / GetParam();
    const fs::path dir = make_temp_dir();

    std::istringstream cmd(read_file(case_dir / "cmd"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(cmd, line);) {
        if (!line.empty() && line[0] == '#') {
            continue;
        }
        lines.push_back(replace_all(line, "@DIR@", dir.string()));
    }
    ASSERT_FALSE(lines.empty()) << "cmd names no program";

    if (fs::is_directory(case_dir / "in")) {
        fs::copy(case_dir / "in", dir, fs::copy_options::recursive);
    }
    std::string program;
    if (lines[0] == "LADCOMP") {
        program = LADCOMP_PATH;
    } else if (lines[0] == "ZLADCOMP") {
        program = ZLADCOMP_PATH;
    } else if (lines[0] == "bin/ZLADCOMP") {
        fs::create_directories(dir / "bin");
        fs::create_symlink(ZLADCOMP_PATH, dir / "bin" / "ZLADCOMP");
        program = (dir / "bin" / "ZLADCOMP").string();
    } else {
        FAIL() << "unknown program " << lines[0];
    }

    const run_result result = run_program(program, {lines.begin() + 1, lines.end()}, dir);
    const std::string actual_stdout = mask(result.stdout_text, dir);
    const std::string actual_status = std::to_string(result.status) + "\n";
    const auto actual_files = files_below(dir, dir);
    fs::remove_all(dir);

    const fs::path expected_dir = case_dir / "expected";
    if (std::getenv("ZPH_UPDATE_GOLDEN") != nullptr) {
        fs::remove_all(expected_dir);
        write_file(expected_dir / "stdout", actual_stdout);
        write_file(expected_dir / "status", actual_status);
        fs::create_directories(expected_dir / "files");
        for (const auto& [name, text] : actual_files) {
            write_file(expected_dir / "files" / name, text);
        }
        return;
    }
    EXPECT_EQ(read_file(expected_dir / "stdout"), actual_stdout);
    EXPECT_EQ(read_file(expected_dir / "status"), actual_status);
    const auto expected_files = files_below(expected_dir / "files", {});
    std::vector<std::string> expected_names;
    std::vector<std::string> actual_names;
    for (const auto& entry : expected_files) {
        expected_names.push_back(entry.first);
    }
    for (const auto& entry : actual_files) {
        actual_names.push_back(entry.first);
    }
    ASSERT_EQ(expected_names, actual_names) << "files left in the directory";
    for (const auto& [name, text] : expected_files) {
        EXPECT_EQ(text, actual_files.at(name)) << "file " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(plctools, golden, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

TEST(golden_cases, are_present) {
    EXPECT_FALSE(case_names().empty()) << "no golden cases under " << GOLDEN_DIR;
}

} // namespace
