/*
 * Runs real programs through the command functions and checks exit status, argument passing and
 * detached start, leaving its marks in the temporary folder.
 */
#include "zph10/base/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

TEST(Commands, RunWaitGivesTheExitStatus) {
    EXPECT_EQ(cmd_run_wait({"true"}), 0);
    EXPECT_EQ(cmd_run_wait({"sh", "-c", "exit 7"}, true), 7);
    EXPECT_EQ(cmd_run_wait({"no-such-program-zph10"}), -1);
    EXPECT_EQ(cmd_run_wait({}), -1);
}

TEST(Commands, ArgumentsReachTheProgramAsTheyAre) {
    // A name with shell syntax must not run anything: it is one argument.
    const fs::path dir = fs::temp_directory_path() / "zph10_commands_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string victim = (dir / "pwned").string();
    // ls fails on the missing name; a shell would have run touch and left the file.
    EXPECT_NE(cmd_run_wait({"ls", "--", "x; touch " + victim}, true), 0);
    EXPECT_FALSE(fs::exists(victim));
    fs::remove_all(dir);
}

TEST(Commands, DetachedProgramRunsOnItsOwn) {
    const fs::path mark = fs::temp_directory_path() / "zph10_detached_mark";
    fs::remove(mark);
    cmd_run_detached({"touch", mark.string()});
    // The test gets no exit status to wait for, so it polls up to 200 times, about two seconds.
    for (int i = 0; i < 200 && !fs::exists(mark); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(mark));
    fs::remove(mark);
}
