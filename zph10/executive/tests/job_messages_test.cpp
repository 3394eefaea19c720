/*
 * Checks the texts the executive builds for job errors, M-code and tool suffixes, servo faults and
 * math faults. The fixture loads a small language file, puts a recording function into the display
 * port and gives the parse and execution positions different numbers, so an expected string shows
 * which position was read. Job error tests then call job_message and compare the displayed text
 * with the record left in last_job_error. The math fault handler and the refused phase end the
 * process, so they run as death tests.
 */
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "exec_fixture.h"
#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/job_messages.h"
#include "zph10/setup/job_file.h"

namespace {

// Kept outside the fixture because the port receives a plain function, which has no fixture object
// to write to; SetUp clears both for the next test.
std::string shown;
int shown_count = 0;

void record_display(const char* text) {
    shown = text;
    ++shown_count;
}

class JobMessagesTest : public ::testing::Test {
  protected:
    TempRoot root;

    void SetUp() override {
        exec_fixture_setup();
        // Written under the root's c directory and read back below as c:\language.msg. The formats
        // supply the suffixes and the servo text that the tests expect word for word.
        root.write("c/language.msg",
                   "[JOB]\n"
                   "eng: @APPEND_LINE_FMT = \" (line %d)\"\n"
                   "[JOB]\n"
                   "eng: @APPEND_BLOCK_FMT = \" (block %d)\"\n"
                   "[JOB]\n"
                   "eng: @POSITION_ERROR_MESSAGE = \"%c axis %d position error\"\n");
        tmsg_group_init(&main_tmsgs);
        tmsg_list_init(&main_tmsg_tags);
        ASSERT_EQ(tmsg_read_file("c:\\language.msg", &main_tmsgs, &main_tmsg_tags, 0), 0);
        tmsg_sort_group(&main_tmsgs, TMSG_SORT_KEY);
        tmsg_select_language(0, &main_tmsgs);

        ASSERT_EQ(cncreg_init(), 0);
        cncreg_clear();
        // The parse error test expects this job's directory in program_path, c:\jobs\O0100.cnc,
        // not the home directory set below.
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      "c:\\jobs\\part.cnc");
        cncreg_set_home_directory("c:\\zph10\\");
        // The number returned for "*" is the one the in-memory program test puts on the program
        // stack.
        ASSERT_EQ(cncreg_register_file("*"), 10000);

        {
            // Changing one member of the installed set and installing it again leaves the other
            // ports as they were.
            executive_ports p = installed_executive_ports();
            p.job_message_display = record_display;
            install_executive_ports(p);
        }
        shown.clear();
        shown_count = 0;
        std::memset(&last_job_error, 0, sizeof last_job_error);
        graph_message[0] = '\0';
        conversational_preview_active = 0;
        run_state.run_mode = 1;

        parse_info->top = 1;
        parse_info->stack_program[1] = 100;
        parse_info->stack_line[1] = 12;
        parse_info->stack_block_number[1] = 40;
        job_stream->parse_column = 7;
        exec_info->program_number = 100;
        exec_info->line_number = 30;
        exec_info->block_number = 50;
    }
    void TearDown() override {
        {
            executive_ports p = installed_executive_ports();
            p.job_message_display = nullptr;
            install_executive_ports(p);
        }
        parse_info->top = 0;
        jp_select_parse_block(); // an environment switch selected level 1
        conversational_preview_active = 0;
        run_state.run_mode = 0;
        cncreg_clear();
        tmsg_group_free(&main_tmsgs);
        tmsg_list_free(&main_tmsg_tags);
    }
};

// A parse error takes its line from the program stack and its column from the job stream; an
// execution error takes its line from exec_info and reports column 0. The stored text stays
// without the file and line suffixes.
TEST_F(JobMessagesTest, ErrorsNameTheFileAndLineOfTheirPhaseAndAreListed) {
    job_message(PARSE_PHASE, "Bad word");
    EXPECT_EQ(shown, "Bad word, O0100.cnc (line 12)");
    EXPECT_EQ(last_job_error.line_number, 12);
    EXPECT_EQ(last_job_error.column, 7);
    EXPECT_STREQ(last_job_error.program_path, "c:\\jobs\\O0100.cnc");
    EXPECT_STREQ(last_job_error.text, "Bad word");

    job_message(EXEC_PHASE, "Limit");
    EXPECT_EQ(shown, "Limit, O0100.cnc (line 30)");
    EXPECT_EQ(last_job_error.line_number, 30);
    EXPECT_EQ(last_job_error.column, 0);
    EXPECT_STREQ(last_job_error.text, "Limit");
}

TEST_F(JobMessagesTest, TheInMemoryProgramHasNoFileNameAndInMdiNoLine) {
    parse_info->stack_program[1] = 10000;
    job_message(PARSE_PHASE, "Bad word");
    EXPECT_EQ(shown, "Bad word (line 12)");
    run_state.run_mode = 2;
    job_message(PARSE_PHASE, "Bad word");
    EXPECT_EQ(shown, "Bad word");
    EXPECT_EQ(last_job_error.line_number, 12);
}

TEST_F(JobMessagesTest, APreviewedConversationalProgramNamesTheBlock) {
    conversational_preview_active = 1;
    job_message(PARSE_PHASE, "Bad word");
    EXPECT_EQ(shown, "Bad word (block 40)");
    job_message(EXEC_PHASE, "Limit");
    EXPECT_EQ(shown, "Limit (block 50)");
    EXPECT_EQ(last_job_error.line_number, 0); // no program line to mark
}

TEST_F(JobMessagesTest, InSimulationTheGraphKeepsTheMessage) {
    jp_set_environment(JP_ENV_SIMULATION);
    job_message(EXEC_PHASE, "Limit");
    // The actual environment is back before TearDown resets the parse stack.
    jp_set_environment(JP_ENV_ACTUAL);
    EXPECT_STREQ(graph_message, "Limit, O0100.cnc (line 30)");
    EXPECT_EQ(shown_count, 0);
}

TEST_F(JobMessagesTest, LongTextsAreCutToTheMessageBuffer) {
    const std::string long_text(300, 'x');
    job_message(PARSE_PHASE, long_text.c_str());
    EXPECT_EQ(shown, long_text.substr(0, JOB_MESSAGE_SIZE - 1));
    EXPECT_EQ(std::strlen(last_job_error.text), size_t(JOB_MESSAGE_SIZE - 1));

    // A text just short of the end keeps as much of the suffixes as fits.
    const std::string near_full(JOB_MESSAGE_SIZE - 5, 'y');
    job_message(PARSE_PHASE, near_full.c_str());
    EXPECT_EQ(shown, near_full + ", O0");
}

// The size counts the terminator: with 12, "Spindle (M30)" keeps 11 characters and ends at "(M3".
// Code 255 appends nothing, and the tool number is padded with spaces to four characters.
TEST_F(JobMessagesTest, MCodeAndToolTextsAppendWithinTheBuffer) {
    const struct {
        const char* start;
        size_t size;
        int m_code; // -1: tool text of 12
        const char* expected;
    } cases[] = {
        {"Spindle", 32, 3, "Spindle (M3)"}, {"Spindle", 32, 255, "Spindle"},
        {"Spindle", 12, 30, "Spindle (M3"}, {"Tool ", 32, -1, "Tool T12  "},
        {"Tool ", 8, -1, "Tool T1"},        {"Full", 5, 6, "Full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        char text[64];
        // Each start text fits its size with the terminator, so text[c.size] still holds '#' until
        // an append overruns.
        std::memset(text, '#', sizeof text);
        std::strcpy(text, c.start);
        if (c.m_code >= 0)
            append_m_code_text(text, c.size, c.m_code);
        else
            append_tool_text(text, c.size, 12);
        EXPECT_STREQ(text, c.expected);
        EXPECT_EQ(text[c.size], '#'); // nothing written past the buffer
    }
}

TEST_F(JobMessagesTest, ServoFaultsNameTheAxisByLetterAndNumber) {
    char out[80];
    // The low three bits hold the axis index and the bits above them the fault: 0x0A is 1 * 8 + 2,
    // shown as letter Z and number 3.
    servo_fault_message(0x0A, out, sizeof out); // fault 1 on axis 2
    EXPECT_STREQ(out, "Z axis 3 position error");
    servo_fault_message(0x7B, out, sizeof out);
    EXPECT_STREQ(out, "SPARE MESSAGE");
    servo_fault_message(0x80, out, sizeof out); // fault 16: no row of its own
    EXPECT_STREQ(out, "SPARE MESSAGE");
}

// Codes below 126 take the text of 126 and codes above 135 that of 135, as 3 and 500 show.
TEST(MathFault, TextsByCodeWithOutOfRangeCodesClamped) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{126, "Int overflow"},   {127, "Integer divide by zero"},
                 {131, "Divide by zero"}, {135, "Stack overflow"},
                 {3, "Int overflow"},     {500, "Stack overflow"}};
    for (const auto& c : cases)
        EXPECT_STREQ(math_fault_text(c.code), c.text) << c.code;
}

TEST(MathFaultDeathTest, TheHandlerPrintsTheThreeLinesAndEndsWith64) {
    exec_fixture_setup();
    parse_info->top = 0;
    parse_info->stack_line[0] = 5;
    exec_info->line_number = 6;
    current_state_info->stack_level = 1;
    current_state_info->line[1] = 7;
    // Runs in the death test's child process, so the redirected output and the background flag do
    // not reach later tests.
    const auto fault = [](bool background) {
        dup2(STDERR_FILENO, STDOUT_FILENO); // the handler writes to standard output
        doing_background_tasks = background ? 1 : 0;
        math_fault_handler(SIGFPE, 131);
    };
    // EXPECT_EXIT matches the child's standard error. The anchors at both ends also prove that no
    // background line follows in the foreground case.
    EXPECT_EXIT(fault(false), ::testing::ExitedWithCode(64),
                "^Divide by zero\n parse line # = 5, exec line # = 6, current state line # = 7\n$");
    EXPECT_EXIT(
        fault(true), ::testing::ExitedWithCode(64),
        "current state line # = 7\nThis exception occurred while doing a background task\n$");
}

TEST(JobMessagesDeathTest, OnlyParseAndExecPhaseErrorsAreAccepted) {
    exec_fixture_setup();
    // The pattern is text from the failed check itself, so rewording that condition in job_message
    // means changing it here too.
    EXPECT_DEATH(job_message(CURRENT_STATE, "x"), "jp_phase_id == EXEC_PHASE");
}

} // namespace
