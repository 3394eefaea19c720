// The program's file name becomes the job's path under c:\jobs\, which holds
// 79 characters as a job's path does: a name that fits runs, a longer one is
// refused with a message naming the path, never run as a missing file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(JobsimJobName, ANameUpToTheJobPathsLimitRunsALongerOneIsRefusedAndSaid) {
    const fs::path dir = fs::temp_directory_path() / ("jobsim_name_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const struct {
        size_t length; // of the whole file name, ".cnc" included
        int code;
    } cases[] = {{71, 0}, {72, 1}, {200, 1}};
    for (const auto& c : cases) {
        const std::string name = std::string(c.length - 4, 'n') + ".cnc";
        std::ofstream(dir / name) << "G0 X1\nM30\n";
        const std::string cmd = std::string(JOBSIM_PATH) + " '" + (dir / name).string() + "' >'" +
                                (dir / "out.txt").string() + "' 2>'" +
                                (dir / "err.txt").string() + "'";
        const int st = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(st)) << c.length;
        EXPECT_EQ(WEXITSTATUS(st), c.code) << c.length;
        const std::string out = read_text(dir / "out.txt"), err = read_text(dir / "err.txt");
        if (c.code == 0) {
            EXPECT_NE(out.find("seg rapid"), std::string::npos) << c.length << "\n" << out;
            EXPECT_EQ(out.find("status 312"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "") << c.length;
            EXPECT_NE(err.find("jobsim: the job path c:\\jobs\\" + name +
                               " is longer than 79 characters"),
                      std::string::npos)
                << c.length << "\n" << err;
        }
        fs::remove(dir / name);
    }
    fs::remove_all(dir);
}

} // namespace
