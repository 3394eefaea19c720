// vtxtool reads only a regular file of a bounded size: a folder, a FIFO with
// no writer and a device are refused at once, naming the file, with exit 1.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zph10/vantorix/tests/raw_program_file.h"

namespace fs = std::filesystem;

namespace {

struct run_result {
    int code = -1; // 124: still running at the time limit
    std::string err;
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class VtxtoolFiles : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vtxtool_files_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "folder.vtx");
        ASSERT_EQ(0, mkfifo((dir / "fifo.vtx").c_str(), 0644));
        // An empty program: header, version, terminator and checksum.
        const std::vector<uint8_t> bytes = program_file("10.00", {});
        std::ofstream(dir / "empty.vtx", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown() override { fs::remove_all(dir); }

    // The tool with its arguments; a run still going after 20 s (one waiting
    // on its file) is ended by `timeout`, which then exits with 124.
    run_result run(const std::string& args) {
        const fs::path out = dir / "out.txt", err = dir / "err.txt";
        const std::string cmd = "cd '" + dir.string() + "' && timeout -s KILL 20 " +
                                std::string(VTXTOOL_PATH) + " --home '" + dir.string() + "' " +
                                args + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int st = std::system(cmd.c_str());
        run_result r;
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.err = read_text(err);
        return r;
    }

    fs::path dir;
};

TEST_F(VtxtoolFiles, DumpAndRoundtripRefuseWhatIsNotARegularFile) {
    const struct {
        std::string name, reason;
    } files[] = {
        {(fs::path("folder.vtx")).string(), "Is a directory"},
        {(fs::path("fifo.vtx")).string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
    };
    for (const char* command : {"dump", "roundtrip"}) {
        for (const auto& f : files) {
            const run_result r = run(std::string(command) + " " + f.name);
            const std::string what = std::string(command) + " " + f.name;
            EXPECT_EQ(r.code, 1) << what << "\n" << r.err;
            EXPECT_NE(r.err.find("vtxtool: cannot read " + f.name + ": " + f.reason),
                      std::string::npos)
                << what << "\n" << r.err;
        }
    }
    // A regular file is read and dumped.
    const run_result r = run("dump empty.vtx");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("cannot read"), std::string::npos) << r.err;
}

} // namespace
