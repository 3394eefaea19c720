// Both compilers take only a regular file as the source: a folder, a FIFO
// with no writer and a device (a link to /dev/zero) are refused at once with
// the compiler's own message and a failing status, and no program is left.

#include "plctools/tests/program_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace plc_test;

// A program still running after this long is waiting on its source.
constexpr int LIMIT_MS = 20000;

class source_kinds : public testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        fs::create_directory(dir / "folder.src");
        ASSERT_EQ(0, mkfifo((dir / "fifo.src").c_str(), 0644));
        fs::create_symlink("/dev/zero", dir / "zero.src");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(source_kinds, anything_but_a_regular_file_is_refused_without_waiting) {
    struct compiler {
        const char* program;
        bool absolute;      // named by its absolute path (LADCOMP takes "/..." for a switch)
        int status;         // the exit status of a source that cannot be opened
        const char* before; // its message, then the source's name
        const char* after;
    } compilers[] = {
        {LADCOMP_PATH, false, 254, "\nCan't open ", " for reading"},
        {ZLADCOMP_PATH, true, 1, "Error opening file ", "\n\n"},
    };
    for (const compiler& c : compilers) {
        for (const char* kind : {"folder", "fifo", "zero"}) {
            const std::string name = std::string(kind) + ".src";
            const std::string source = (dir / name).string();
            const run_result run =
                run_program(c.program, {c.absolute ? source : name}, dir, -1, LIMIT_MS);
            const std::string what = std::string(c.program) + " " + kind;
            ASSERT_TRUE(run.ended) << what << " waited on its source";
            EXPECT_EQ(c.status, run.status) << what << "\n" << run.stdout_text;
            EXPECT_NE(run.stdout_text.find(c.before + source + c.after), std::string::npos)
                << what << "\n" << run.stdout_text;
            EXPECT_EQ(run.stdout_text.find("Compilation successful"), std::string::npos) << what;
            EXPECT_FALSE(fs::exists(dir / (std::string(kind) + ".plc"))) << what;
        }
    }
    // The refusal is of the kind, not of the folder: a plain source there compiles.
    write_file(dir / "plain.src", "OUT1 = INP1 AND INP2\n");
    const run_result run = run_program(LADCOMP_PATH, {"plain.src"}, dir, -1, LIMIT_MS);
    EXPECT_EQ(0, run.status) << run.stdout_text;
    EXPECT_NE(run.stdout_text.find("Compilation successful"), std::string::npos)
        << run.stdout_text;
}

} // namespace
