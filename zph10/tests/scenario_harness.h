// The end-to-end harness the scenario tests share: a demo home of a test's
// own, assembled by the project's own programs, and the built control run in
// it offscreen with a key script.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace scenario {

namespace fs = std::filesystem;

// A directory of the test program's own: <tmp>/zph10m_<tag>_<pid>, emptied.
inline fs::path fresh_base(const std::string& tag) {
    const fs::path base =
        fs::temp_directory_path() / ("zph10m_" + tag + "_" + std::to_string(getpid()));
    fs::remove_all(base);
    return base;
}

// Assembles a demo home under the drive root `root` (home root/c/zph10);
// false when the script failed.
inline bool make_demo_home(const fs::path& root) {
    const std::string cmd = std::string(ZPH_SOURCE_DIR) + "/tools/demo_home/make_demo_home.sh " +
                            ZPH_BINARY_DIR + " '" + root.string() + "' >/dev/null";
    return std::system(cmd.c_str()) == 0;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs zph10m offscreen in the home of `root` with a key script (none when
// empty); `env` adds NAME=VALUE words to its environment. Its output goes to
// root/out.txt, appended when `append`. Returns the exit code, -1 when the
// control did not end by itself.
inline int run_control(const fs::path& root, const std::vector<std::string>& args,
                       const std::string& script, const std::string& env = "", int timeout_s = 120,
                       bool append = false) {
    const fs::path script_path = root / "script.txt";
    std::ofstream(script_path) << script;
    std::string cmd = "cd '" + (root / "c" / "zph10").string() + "' && env ZPH10_ROOT='" +
                      root.string() + "' QT_QPA_PLATFORM=offscreen " + env + " ";
    if (!script.empty()) cmd += "ZPH10_SCENARIO='" + script_path.string() + "' ";
    cmd += "timeout " + std::to_string(timeout_s) + " " + std::string(ZPH10M_PATH);
    for (const auto& a : args)
        cmd += " '" + a + "'";
    cmd += (append ? " >>'" : " >'") + (root / "out.txt").string() + "' 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace scenario
