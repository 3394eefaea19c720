/*
 * Runs small NC programs through the fixture and checks subprogram calls, macro calls and returns
 * by what the programs leave behind. Called programs are written as files first and count their
 * passes in variables from #100 up, which caller and called program share. A run that gets through
 * the whole main program ends with status 310.
 */
#include <string>

#include "flow_fixture.h"
#include "zph10/executive/sub_calls.h"

namespace {

std::string program_name(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "c/jobs/O%04d.cnc", n);
    return name;
}

TEST_F(FlowTest, SubprogramRepeatsFromPOrL) {
    // The line after M99 would add 100, so a missed return shows in the count. P30012 splits into
    // 3 repeats of program 0012, and L0 still runs once.
    write(program_name(12), "#100 = #100 + 1\nM99\n#100 = #100 + 100\n");
    struct {
        const char* call;
        int runs;
    } cases[] = {{"M98 P30012", 3}, {"M98 P12 L2", 2}, {"M98 P12 L0", 1}, {"M98 P12", 1}};
    for (const auto& c : cases) {
        const std::string program = std::string("#100 = 0\n") + c.call + "\n#101 = #100\n";
        EXPECT_EQ(run(program), 310) << c.call;
        EXPECT_EQ(var(101), c.runs) << c.call;
        EXPECT_EQ(parse_info->top, 0);
        EXPECT_EQ(parse_ipmodal->repeat_count[1], 0) << c.call;
    }
}

TEST_F(FlowTest, CalledFileWithoutReturnEndsAtItsEndOfFile) {
    write(program_name(7), "#100 = #100 + 1");
    EXPECT_EQ(run("#100 = 0\nM98 P7 L2\n#101 = #100\n"), 310);
    EXPECT_EQ(var(101), 2);
}

TEST_F(FlowTest, QuotedNameRegistersThePathAndPTakesTheRepeats) {
    write("c/jobs/PART.CNC", "#100 = #100 + 1\n");
    EXPECT_EQ(run("#100 = 0\nM98 \"PART.CNC\" L2\nM98 \"PART.CNC\" P3\n#101 = #100\n"), 310);
    EXPECT_EQ(var(101), 5);
    // M98 with neither P nor a name calls nothing.
    EXPECT_EQ(run("#100 = 0\nM98\n#101 = 1\n"), 310);
    EXPECT_EQ(var(101), 1);
}

TEST_F(FlowTest, RefusedOrMissingProgramIsReportedWith55) {
    for (const char* call : {"M98 P4711", "M98 \"..\\..\\x.cnc\"", "M98 \"zph10m.cfg\""}) {
        messages.clear();
        EXPECT_EQ(run(std::string(call) + "\n"), STATUS_CALL_NOT_OPENED) << call;
        EXPECT_EQ(messages.size(), 1u) << call;
        EXPECT_EQ(parse_info->top, 0) << call;
    }
}

TEST_F(FlowTest, RecursionAndNestingDepth) {
    write(program_name(12), "M98 P12\n");
    EXPECT_EQ(run("M98 P12\n"), STATUS_RECURSIVE_CALL);
    // Main program, then programs 1 .. 19 each one level deeper.
    for (int n = 1; n <= 18; ++n)
        write(program_name(n), "M98 P" + std::to_string(n + 1) + "\n");
    // Ends the chain at level 19. The loop above has also replaced the self-calling O0012 with a
    // call to 13.
    write(program_name(19), "#100 = 19\n");
    EXPECT_EQ(run("M98 P1\n"), 310);
    EXPECT_EQ(var(100), 19);
    write(program_name(19), "M98 P20\n");
    write(program_name(20), "#100 = 20\n");
    EXPECT_EQ(run("M98 P1\n"), STATUS_CALLS_TOO_DEEP);
}

TEST_F(FlowTest, MacroCallArgumentsAreLocalToTheCall) {
    write(program_name(9010), "#100 = #1\n#101 = #4\n#102 = #26\n#1 = 77\n");
    EXPECT_EQ(run("#1 = 5\nG65 P9010 A2 I3 Z4\n#103 = #1\n"), 310);
    EXPECT_EQ(var(100), 2);
    EXPECT_EQ(var(101), 3);
    EXPECT_EQ(var(102), 4);
    EXPECT_EQ(var(103), 5);
    EXPECT_EQ(parse_info->macro_level, 0);
}

TEST_F(FlowTest, ReturnWithoutCallIsRefused) {
    int status = 0;
    return_from_program_call(&status);
    EXPECT_EQ(status, STATUS_RETURN_WITHOUT_CALL);
}

TEST_F(FlowTest, InlineDefinitionRunsByNumberWithoutCopyingItselfAgain) {
    // Zeroing #100 after the definition leaves only the three calls to count. The stored file
    // starts with O9100 too, so each call meets that line again and must leave the file unchanged.
    EXPECT_EQ(run("O9100\n#100 = #100 + 1\nM99\n#100 = 0\nM98 P9100 L3\n#101 = #100\n"), 310);
    EXPECT_EQ(var(101), 3);
    EXPECT_EQ(read("c/jobs/O9100.cnc"), "O9100\n#100 = #100 + 1\nM99\n");
}

TEST_F(FlowTest, MacroMCodeRunsItsFileAndReachesTheBuiltInFromInside) {
    machine_info->p[6] = 0; // no tool changer
    machine_info->p[5] = 1; // homing not required
    // M6 inside its own macro file means the built-in function, so the file runs once and carries
    // on to #101.
    write("c/zph10/zph10.m6", "#100 = #100 + 1\nM6\n#101 = 1\n");
    write("c/zph10/zph10.m50", "#102 = 50\n");
    EXPECT_EQ(run("#100 = 0\nM6\nM50\n#103 = #100\n"), 310);
    EXPECT_EQ(var(103), 1);
    EXPECT_EQ(var(101), 1);
    EXPECT_EQ(var(102), 50);
    EXPECT_EQ(parse_ipmodal->mfunc_macro_level, -1);
    EXPECT_TRUE(messages.empty());
    machine_info->p[5] = 0;
}

} // namespace
