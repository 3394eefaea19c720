#include <string>

#include "flow_fixture.h"
#include "zph10/base/clock.h"
#include "zph10/executive/data_file_mcodes.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/user_file_names.h"

namespace {

TEST_F(FlowTest, ProgramFileNamesStayInTheUserDirectories) {
    const std::string long_name = std::string(96, 'a') + ".txt";
    const char* refused[] = {"../x",
                             "..\\x",
                             "/etc/passwd",
                             "\\etc\\passwd",
                             "zph10m.cfg",
                             "ZPH10M.PRM",
                             "c:\\zph10\\zph10m.job",
                             "pathm.ini",
                             "language.msg",
                             "plc.sym",
                             "zph10.plc",
                             "zph10.m6",
                             "c:\\zph10\\bin\\x.txt",
                             "c:\\jobs\\..\\zph10\\bin\\x.txt",
                             "d:x.txt",
                             "",
                             long_name.c_str()};
    for (const char* name : refused) {
        char out[CNCREG_PATH_SIZE + 1];
        EXPECT_FALSE(resolve_user_file_name(name, out, sizeof out)) << name;
    }
    struct {
        const char* name;
        const char* path;
    } allowed[] = {{"probe.txt", "c:\\jobs\\probe.txt"},
                   {"data\\probe.txt", "c:\\jobs\\data\\probe.txt"},
                   {"d:\\results\\run1.txt", "d:\\results\\run1.txt"},
                   {"zph10.mx", "c:\\jobs\\zph10.mx"}};
    for (const auto& a : allowed) {
        char out[CNCREG_PATH_SIZE + 1];
        ASSERT_TRUE(resolve_user_file_name(a.name, out, sizeof out)) << a.name;
        EXPECT_STREQ(out, a.path);
    }
}

TEST_F(FlowTest, DataFilesHoldPositionsValuesAndComments) {
    machine_info->p[72] = 0;
    EXPECT_EQ(run("M120 \"probe.txt\"\n"
                  "G0 X1 Y2\n"
                  "M122/XY ; first\n"
                  "M122 L1\n"
                  "M124/Z\n"
                  "#100 = 3.14159\n"
                  "M123 P#100 Q2 R8\n"
                  "M123 Q12 P1\n"
                  "M123 ; note\n"),
              310);
    EXPECT_EQ(read("c/jobs/probe.txt"), " X1.0000 Y2.0000 first\n"
                                        " X1.0000 Y2.0000 Z0.0000 Z0.0000\n"
                                        "     3.14\n"
                                        " 1.0000\n"
                                        "  note\n");
    machine_info->p[72] = 7;
    EXPECT_EQ(run("M121 \"probe.txt\"\nG0 X1 Y2\nM122/XY\n"), 310);
    EXPECT_NE(read("c/jobs/probe.txt").find("  note\n1.0000,2.0000\n"), std::string::npos);
    machine_info->p[72] = 0;
}

TEST_F(FlowTest, DateAndTimeUseTheControlsClock) {
    setenv("TZ", "UTC", 1);
    tzset();
    set_wall_clock_source([] { return std::time_t(0); });
    EXPECT_EQ(run("M120 \"when.txt\"\nM127\n"), 310);
    set_wall_clock_source(nullptr);
    EXPECT_EQ(read("c/jobs/when.txt"), "Thu Jan  1 00:00:00 1970\n");
}

TEST_F(FlowTest, DataFileRefusalsAreReported) {
    struct {
        const char* program;
        size_t messages;
    } cases[] = {{"M122\n", 1}, {"M123 P1\n", 1},       {"M127\n", 1},
                 {"M120\n", 1}, {"M120 \"../x\"\n", 1}, {"M120 \"zph10m.cfg\"\n", 1}};
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_EQ(run(c.program), DATA_FILE_REFUSED) << c.program;
        EXPECT_EQ(messages.size(), c.messages) << c.program;
        EXPECT_EQ(job_stream->data_file, nullptr);
        if (!messages.empty()) {
            EXPECT_LT(messages[0].size(), 112u);
        }
    }
    EXPECT_FALSE(exists("c/x"));
    EXPECT_FALSE(exists("c/jobs/zph10m.cfg"));
}

TEST_F(FlowTest, GraphPreviewWritesNoDataFile) {
    {
        executive_ports p = installed_executive_ports();
        p.simulation_file_open = nullptr;
        install_executive_ports(p);
    }
    EXPECT_EQ(run("M120 \"probe.txt\"\nM122\nM123 P1\nM127\n"), 310);
    EXPECT_FALSE(exists("c/jobs/probe.txt"));
}

} // namespace
