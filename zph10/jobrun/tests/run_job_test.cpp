// The job run's rules that need no screen: the end messages by status, the
// homing program, the MDI feed mode and the part count input.
#include <gtest/gtest.h>

#include <string>

#include "zph10/base/os_file.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/job_run.h"
#include "zph10/jobrun/mdi.h"
#include "zph10/jobrun/run_job.h"
#include "zph10/jobrun/run_menu.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"

// The rows cover the three cancel outcomes: a text of its own, the shared @ABNORMAL_STOP_MESSAGE
// and none at all. Statuses 10 and 999 share their text but differ in stop, so the text alone does
// not tell whether the run stops.
TEST(RunEndMessage, StatusesGiveTheirTextsStopsAndErrors) {
    struct Case {
        int status;
        const char* detail;
        const char* cancel;
        bool stop, error;
    } cases[] = {
        {1, nullptr, "@JOB_FINISHED_MESSAGE", false, false},
        {3, nullptr, "@OPER_CANCEL_MESSAGE", true, false},
        {18, nullptr, nullptr, true, true},
        {102, "@SEARCH_LINE_NOT_FOUND_MESSAGE", "@JOB_CANCELLED_MESSAGE", true, false},
        {108, nullptr, "@JCON_FAILURE_MESSAGE", true, false},
        {236, "@CALL_TOO_DEEP_MESSAGE", "@JOB_CANCELLED_MESSAGE", true, true},
        {10, nullptr, "@ABNORMAL_STOP_MESSAGE", false, false},
        {999, nullptr, "@ABNORMAL_STOP_MESSAGE", true, false},
    };
    for (const Case& c : cases) {
        const run_end_message m = run_end_message_for(c.status);
        // A null text is compared as an empty one, because EXPECT_STREQ tells null from "" and the
        // table writes "no text" as nullptr.
        EXPECT_STREQ(m.detail ? m.detail : "", c.detail ? c.detail : "") << c.status;
        EXPECT_STREQ(m.cancel ? m.cancel : "", c.cancel ? c.cancel : "") << c.status;
        EXPECT_EQ(m.stop, c.stop) << c.status;
        EXPECT_EQ(m.error, c.error) << c.status;
    }
}

// The flags and letters are parallel arrays. Z stands at index 2 yet must come out first; the
// other driven axes follow in array order, and an axis with a false flag gets no line.
TEST(HomingProgram, ZFirstThenTheOtherDrivenAxes) {
    const char letters[5] = {'X', 'Y', 'Z', 'A', 'B'};
    char text[200];
    const bool xyz[5] = {true, true, true, false, false};
    homing_program_text(xyz, letters, text, sizeof text);
    EXPECT_EQ(std::string(text), "M92/Z\nM26/Z\nM91/X\nM26/X\nM92/Y\nM26/Y\n");
    const bool xa[5] = {true, false, false, true, false};
    homing_program_text(xa, letters, text, sizeof text);
    EXPECT_EQ(std::string(text), "M91/X\nM26/X\nM91/A\nM26/A\n");
}

// The homing program is never left empty: a full disk keeps it from being
// written (and the run from starting), an empty one is written again.
TEST(HomingProgram, WrittenWholeOrNotAtAll) {
    TempRoot root;
    // The global parameter block is set aside and a fresh one allocated for this test. The end
    // deletes it and puts back the saved pointer and the axis labels, so later tests find what
    // they had.
    machine_info_t* saved = machine_info;
    machine_info = nullptr;
    ASSERT_EQ(machine_info_alloc(), 0);
    const char labels[5] = {'X', 'Y', 'Z', 'N', 'N'};
    char saved_labels[5];
    for (int a = 0; a < 5; ++a) {
        saved_labels[a] = axis_info[a].label;
        axis_info[a].label = labels[a];
    }
    cncreg_set_home_directory("c:\\zph10\\");
    // A budget of 0 leaves no room at all, and 7 is less than the 12 characters of the Z lines
    // alone. Either way the call must report failure and leave no file behind.
    for (long long budget : {0LL, 7LL}) {
        osi_fault_disk_space(budget);
        EXPECT_FALSE(prepare_homing_program()) << budget;
        // The limit is lifted inside the loop, so that the writing further down runs without it.
        osi_fault_disk_space(-1);
        EXPECT_FALSE(std::filesystem::exists(root.path("c/zph10/zph10m.hom"))) << budget;
    }
    root.write("c/zph10/zph10m.hom", ""); // left by an older control
    ASSERT_TRUE(prepare_homing_program());
    // Twelve characters are exactly the two Z lines with their newlines, so this checks the start
    // of the program and not the axes after Z.
    EXPECT_EQ(root.read("c/zph10/zph10m.hom").substr(0, 12), "M92/Z\nM26/Z\n");
    for (int a = 0; a < 5; ++a)
        axis_info[a].label = saved_labels[a];
    delete machine_info;
    machine_info = saved;
}

TEST(MdiFeedMode, ParameterElevenGivesValueAndLatchedModeBits) {
    // These variables carry over from call to call, so the order of the calls is part of the test:
    // the mode latched by one call is seen by a later one.
    int latch = 0, value = 0, bits = 0;
    mdi_feed_mode(1, &latch, &value, &bits, false); // never set: mode bits 0
    EXPECT_EQ(value, 1);
    EXPECT_EQ(bits, 0);
    mdi_feed_mode(3, &latch, &value, &bits, false);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(bits, 0);
    mdi_feed_mode(-2, &latch, &value, &bits, false);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(bits, 1);
    mdi_feed_mode(1, &latch, &value, &bits, true); // keeps the previous block's mode
    EXPECT_EQ(value, 1);
    // The 1 is the bit latched by the call with -2, and the 2 comes from the last argument being
    // true.
    EXPECT_EQ(bits, 1 + 2);
}

TEST(PartCount, NegativeCountsDownAndOutOfRangeIsRefused) {
    // Neither starting value is one expected after the first input, so a call that changes nothing
    // cannot pass.
    job_data.part_count = 7;
    part_counter = 2;
    EXPECT_TRUE(apply_part_count("-5"));
    EXPECT_EQ(job_data.part_count, -5);
    EXPECT_EQ(part_counter, 5);
    EXPECT_TRUE(apply_part_count("5"));
    EXPECT_EQ(part_counter, 0);
    // Refused input must leave the last accepted setting, 5, in place: too large in either
    // direction, empty, or digits followed by a letter.
    for (const char* bad : {"10000", "-10000", "", "1x"}) {
        EXPECT_FALSE(apply_part_count(bad)) << bad;
        EXPECT_EQ(job_data.part_count, 5) << bad;
    }
}

// The faults form no single range: 2, 3 and 6 lie between the harmless 1 and 7, so a simple
// threshold would not pass.
TEST(RunWait, OnlyFaultsEndAWaitForTheOperator) {
    for (int s : {0, 1, 7, 8, 9, 10, 11, 12})
        EXPECT_FALSE(run_status_is_fault(s)) << s;
    for (int s : {2, 3, 6, 13, 254, 255})
        EXPECT_TRUE(run_status_is_fault(s)) << s;
}
