// The compilers' outputs go through the control's one writer: a failed
// write or a discarded compilation leaves the previous file as it was, and
// a link planted at the output's name is replaced, never written through.
#include "plctools/plc_files.h"
#include "plctools/tests/program_runner.h"

#include <gtest/gtest.h>

#include "zph10/base/safe_write.h"

namespace {

using namespace plc_test;

TEST(PlcOutput, AFailedOrDiscardedWriteKeepsThePreviousFile) {
    const fs::path dir = make_temp_dir();
    const fs::path target = dir / "prog.plc";
    write_file(target, "old");

    safe_write_fault(SAFE_FAULT_WRITE);
    EXPECT_FALSE(plc_write_file_replacing(target.string(), "new"));
    plc_output out;
    ASSERT_TRUE(plc_output_open(out, target.string()));
    std::fputs("new", out.file);
    EXPECT_FALSE(plc_output_commit(out));
    safe_write_fault(SAFE_FAULT_NONE);
    EXPECT_EQ(read_file(target), "old");

    ASSERT_TRUE(plc_output_open(out, target.string()));
    std::fputs("new", out.file);
    plc_output_discard(out);
    EXPECT_EQ(read_file(target), "old");
    // Nothing but the target is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(PlcOutput, ALinkAtTheOutputNameIsReplacedNotWrittenThrough) {
    const fs::path dir = make_temp_dir();
    const fs::path victim = dir / "victim";
    write_file(victim, "keep");
    fs::create_symlink(victim, dir / "plc.sym");
    fs::create_symlink(victim, dir / "prog.plc");

    EXPECT_TRUE(plc_write_file_replacing((dir / "plc.sym").string(), "symbols"));
    plc_output out;
    ASSERT_TRUE(plc_output_open(out, (dir / "prog.plc").string()));
    std::fputs("program", out.file);
    EXPECT_TRUE(plc_output_commit(out));

    EXPECT_EQ(read_file(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(dir / "plc.sym"));
    EXPECT_EQ(read_file(dir / "plc.sym"), "symbols");
    EXPECT_EQ(read_file(dir / "prog.plc"), "program");
    fs::remove_all(dir);
}

} // namespace
