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

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <fcntl.h>

namespace fs = std::filesystem;

namespace {

const fs::path GOLDEN_DIR = fs::path(TEST_DATA_DIR) / "golden";

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> case_names()
{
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

// A fresh directory whose path is lower case (ZLADCOMP lower-cases the
// directory of its source name).
fs::path make_temp_dir()
{
    fs::path base = fs::temp_directory_path();
    const std::string b = base.string();
    if (std::any_of(b.begin(), b.end(), [](unsigned char c) { return std::isupper(c); })) {
        base = "/tmp";
    }
    std::mt19937 random(static_cast<unsigned>(getpid()) ^ std::random_device{}());
    for (;;) {
        const fs::path dir = base / ("plctools_golden_" + std::to_string(random() % 100000000));
        std::error_code ec;
        if (fs::create_directory(dir, ec)) {
            return dir;
        }
    }
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// Masks the temporary directory and the dates of the header lines.
std::string mask(const std::string& text, const fs::path& dir)
{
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

std::map<std::string, std::string> files_below(const fs::path& root, const fs::path& masked_dir)
{
    std::map<std::string, std::string> files;
    if (!fs::is_directory(root)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink() || !entry.is_regular_file()) {
            continue;
        }
        const std::string name = fs::relative(entry.path(), root).string();
        files[name] = masked_dir.empty() ? read_file(entry.path()) : mask(read_file(entry.path()), masked_dir);
    }
    return files;
}

struct run_result {
    std::string stdout_text;
    int status = -1;
};

run_result run_program(const std::string& program, const std::vector<std::string>& args, const fs::path& dir)
{
    const fs::path out_path = dir.parent_path() / (dir.filename().string() + ".stdout");
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        setenv("HOME", dir.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    run_result result;
    int wait_status = 0;
    if (pid > 0 && waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    }
    result.stdout_text = read_file(out_path);
    fs::remove(out_path);
    return result;
}

class golden : public testing::TestWithParam<std::string> {};

TEST_P(golden, matches_expected_output)
{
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
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(golden_cases, are_present)
{
    EXPECT_FALSE(case_names().empty()) << "no golden cases under " << GOLDEN_DIR;
}

} // namespace
