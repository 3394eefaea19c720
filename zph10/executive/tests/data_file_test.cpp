/*
 * Checks which file names a machining program may give its data files and what the M-codes from
 * M120 to M127 then write there. Some tests call the two name resolvers directly, with a DOS-style
 * name going in and either a full path or a refusal coming out; the others run whole program texts
 * through the fixture and compare the returned status, the messages and the files left on disk. A
 * file has to be opened by M120 or M121 before M122, M123 or M127 can write. The job path in
 * job_data decides where a bare name lands and machine parameter 72 picks the output layout, so a
 * test that changes either one sets it back before it ends.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "flow_fixture.h"
#include "zph10/base/clock.h"
#include "zph10/executive/data_file_mcodes.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/user_file_names.h"

namespace {

TEST_F(FlowTest, ProgramFileNamesStayInTheUserDirectories) {
    // The refused array keeps only the c_str pointer, so this string has to outlive it. The name
    // is 96 + 4 = 100 characters long and has nothing else against it: no folder, no drive and a
    // plain .txt ending.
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
                             "zph10.mx",
                             "zph10cams.txt",
                             ".hidden.cnc",
                             "c:\\zph10\\bin\\x.txt",
                             "c:\\jobs\\..\\zph10\\bin\\x.txt",
                             "d:x.txt",
                             "",
                             long_name.c_str()};
    for (const char* name : refused) {
        // The resolver learns the room it has from sizeof, so out must stay an array here; a
        // pointer would report its own size instead.
        char out[CNCREG_PATH_SIZE + 1];
        EXPECT_FALSE(resolve_user_file_name(name, out, sizeof out)) << name;
    }
    // A name without a drive is joined to the folder of the current job, c:\jobs, with any
    // subfolder kept, while a name with drive and folder comes back unchanged.
    struct {
        const char* name;
        const char* path;
    } allowed[] = {{"probe.txt", "c:\\jobs\\probe.txt"},
                   {"data\\probe.txt", "c:\\jobs\\data\\probe.txt"},
                   {"d:\\results\\run1.txt", "d:\\results\\run1.txt"},
                   {"sub.cnc", "c:\\jobs\\sub.cnc"}};
    for (const auto& a : allowed) {
        char out[CNCREG_PATH_SIZE + 1];
        ASSERT_TRUE(resolve_user_file_name(a.name, out, sizeof out)) << a.name;
        EXPECT_STREQ(out, a.path);
    }
}

TEST_F(FlowTest, DataFilesHoldPositionsValuesAndComments) {
    machine_info->p[72] = 0;
    // M122 without axes writes X, Y and Z, and with /XY just those two. L1 holds back the line
    // end, which is why the Z of M124 follows on the same line. Q2 R8 gives two decimals,
    // right-aligned in 8 places behind one space, so 3.14 has five spaces before it. Q12 is not
    // taken as a number of decimals: the value comes out with four. M123 without P writes its
    // comment alone.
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
    // With 7 the values lose their axis letters and are parted by commas. The text searched for
    // runs from the old last line into the new one, so it proves both the new layout and that M121
    // appended instead of starting afresh.
    machine_info->p[72] = 7;
    EXPECT_EQ(run("M121 \"probe.txt\"\nG0 X1 Y2\nM122/XY\n"), 310);
    EXPECT_NE(read("c/jobs/probe.txt").find("  note\n1.0000,2.0000\n"), std::string::npos);
    machine_info->p[72] = 0;
}

TEST_F(FlowTest, DateAndTimeUseTheControlsClock) {
    // The expected text is time zero as UTC shows it; in another zone the hour, and west of
    // Greenwich even the day, would differ. tzset makes the C library take up the changed
    // variable.
    setenv("TZ", "UTC", 1);
    tzset();
    set_wall_clock_source([] { return std::time_t(0); });
    EXPECT_EQ(run("M120 \"when.txt\"\nM127\n"), 310);
    // The fixed time is withdrawn as soon as the run is over, as the check below needs only the
    // file.
    set_wall_clock_source(nullptr);
    EXPECT_EQ(read("c/jobs/when.txt"), "Thu Jan  1 00:00:00 1970\n");
}

TEST_F(FlowTest, DataFileRefusalsAreReported) {
    // The first three programs write with no file open, the other three open with a missing or
    // refused name. Both kinds must end in the same status with one message.
    struct {
        const char* program;
        size_t messages;
    } cases[] = {{"M122\n", 1}, {"M123 P1\n", 1},       {"M127\n", 1},
                 {"M120\n", 1}, {"M120 \"../x\"\n", 1}, {"M120 \"zph10m.cfg\"\n", 1}};
    for (const auto& c : cases) {
        // Messages pile up over the runs of a test, so they are emptied to make the count belong
        // to this program alone.
        messages.clear();
        EXPECT_EQ(run(c.program), DATA_FILE_REFUSED) << c.program;
        EXPECT_EQ(messages.size(), c.messages) << c.program;
        EXPECT_EQ(job_stream->data_file, nullptr);
        // EXPECT_EQ above does not stop the test, and messages[0] must not be read from an empty
        // list.
        if (!messages.empty()) {
            EXPECT_LT(messages[0].size(), 112u);
        }
    }
    // These are the places where two of the refused names would have landed: ../x seen from c/jobs
    // is c/x, and the bare zph10m.cfg belongs beside the job.
    EXPECT_FALSE(exists("c/x"));
    EXPECT_FALSE(exists("c/jobs/zph10m.cfg"));
}

TEST_F(FlowTest, GraphPreviewWritesNoDataFile) {
    {
        // The installed table is copied and put back with one entry emptied, so the other ports
        // keep working during the run.
        executive_ports p = installed_executive_ports();
        p.simulation_file_open = nullptr;
        install_executive_ports(p);
    }
    // Without a way to open the file, M120 still succeeds, and the writing codes behind it pass
    // silently. That differs from a program that never opened a file, where each of them is
    // refused.
    EXPECT_EQ(run("M120 \"probe.txt\"\nM122\nM123 P1\nM127\n"), 310);
    EXPECT_FALSE(exists("c/jobs/probe.txt"));
}

// Every name the control reads or writes, wherever a program may name it.
const char* const CONTROL_NAMES[] = {
    "zph10cams.txt", "zph10cam.sh",     "zph9.hex",       "zph8.hex",     "zph7.hex",
    ".zph10.tf",     ".mdihistory",     "locations.load.hd.history",      "locations.a.b.default",
    "locations.a.b.static",             "_zph10fc.tmp",   "_zph10fc.st",  "homelog.txt",
    "_install.out",  "install.sh",      "msg_log.txt",    "msg_cnt.txt",  "msg_cnt.err",
    "zph10m.cfg",    "zph10m.prm",      "zph10m.job",     "zph10m.tl",    "zph10m.ol",
    "zph10m.wcs",    "zph10m.tof",      "zph10m.hom",     "zph10t.ttl",   "zph10t.cfg",
    "zph10.cfg",     "zph10.job",       "zph10.tem",      "zph10.hom",    "zph10.m6",
    "zph10.m18",     "zph10.plc",       "zph10.src",      "pc.plc",       "pc.src",
    "plc.sym",       "zplc.sym",        "zplc.la",        "zplclao.out",  "zph10x.tab",
    "zph10cfg.bak",  "pathm.ini",       "language.msg",   "plcmsg.txt",   "zph10xmsg.txt",
    "plcstate.txt",  "tiltdata.out",    "autotune.out",   "RATE.OUT",     "mathhelp.dat",
    "dp.cfg",        "test.cnc._lock_", "report.sh",      "report_copy.sh",
    "edit.sh",       "runcnc.sh",       "check_share.sh", "oneshot.cnc",  "convgraf._nc",
    "systest.cnc",   "__osdr__.cnc",    "__zlist.tmp",    "links",        "sim_world.txt",
    "$BACKUP$.NAM",  "$BACKUP$.VBK",    "report.zip",     "cnc_arc.zip",  "vtx_arc.zip",
    ".report.~zw1a2b", ".restore.Ab12Cd", ".plctmp.Ab12Cd"};

TEST_F(FlowTest, DataFilesNeverTakeTheControlsOwnNames) {
    for (const char* name : CONTROL_NAMES) {
        std::string upper = name;
        // toupper is defined only for values that fit an unsigned char (and EOF), hence the cast:
        // a plain char may be negative.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Each name is given bare, in capitals, in the home, in ncfiles, on another drive and
        // below the job folder. Ordinary names are accepted in ncfiles, on drive e: and below the
        // job folder, so there the refusal must come from the name itself and not from its folder.
        for (const std::string& given :
             {std::string(name), upper, "c:\\zph10\\" + std::string(name),
              "c:\\zph10\\ncfiles\\" + std::string(name), "e:\\" + std::string(name),
              "data\\" + std::string(name)}) {
            char out[CNCREG_PATH_SIZE + 1];
            EXPECT_FALSE(resolve_data_file_name(given.c_str(), out, sizeof out)) << given;
            // A refusal also empties the buffer. As out is not initialised before the call, the
            // empty string can only come from the resolver.
            EXPECT_STREQ(out, "") << given;
        }
        EXPECT_TRUE(is_control_file_name(name)) << name;
    }
}

TEST_F(FlowTest, DataFilesLieInUserFoldersUnderPlainNames) {
    // This resolver is stricter than resolve_user_file_name. Besides climbing and drive-relative
    // names it turns away the home with its usb, bin and bmps folders, the top of drive c: while
    // the job lies elsewhere, hidden folders, wildcards, control characters, quotes, pipes and
    // redirection signs.
    const char* refused[] = {"c:\\zph10\\probe.txt",     "C:\\ZPH10\\probe.txt",
                             "c:\\zph10\\usb\\probe.txt", "c:\\zph10\\bin\\probe.txt",
                             "c:\\zph10\\bmps\\probe.txt", "c:\\probe.txt",
                             "c:\\jobs\\..\\zph10\\probe.txt", ".hidden\\probe.txt",
                             "a*b.txt",                  "a?b.txt",
                             "ba[d].txt",                "tab\tname.txt",
                             "line\nend.txt",           "esc\x1b[2J.txt",
                             "quote\"d.txt",            "pipe|d.txt",
                             "less<.txt",                "../x",
                             "d:x.txt",                  ""};
    for (const char* name : refused) {
        char out[CNCREG_PATH_SIZE + 1];
        EXPECT_FALSE(resolve_data_file_name(name, out, sizeof out)) << name;
    }
    // Blanks and bytes above 0x7f are allowed in a name. The test for control characters must
    // therefore not take the byte 0xc3 for a small value, though as a signed char it is -61.
    struct {
        const char* name;
        const char* path;
    } allowed[] = {{"probe.txt", "c:\\jobs\\probe.txt"},
                   {"data\\run-1_a.csv", "c:\\jobs\\data\\run-1_a.csv"},
                   {"c:\\jobs\\probe 2.txt", "c:\\jobs\\probe 2.txt"},
                   {"c:\\zph10\\ncfiles\\probe.txt", "c:\\zph10\\ncfiles\\probe.txt"},
                   {"c:\\vantorix\\notes.txt", "c:\\vantorix\\notes.txt"},
                   {"d:\\results\\run1.txt", "d:\\results\\run1.txt"},
                   {"e:\\out.txt", "e:\\out.txt"},
                   {"mess\xc3\xa4.txt", "c:\\jobs\\mess\xc3\xa4.txt"},
                   {"probe0.cnc", "c:\\jobs\\probe0.cnc"}};
    for (const auto& a : allowed) {
        char out[CNCREG_PATH_SIZE + 1];
        ASSERT_TRUE(resolve_data_file_name(a.name, out, sizeof out)) << a.name;
        EXPECT_STREQ(out, a.path);
    }
    // A job kept in the home has its data files beside it.
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "c:\\zph10\\part.cnc");
    char out[CNCREG_PATH_SIZE + 1];
    EXPECT_TRUE(resolve_data_file_name("probe.txt", out, sizeof out));
    EXPECT_STREQ(out, "c:\\zph10\\probe.txt");
    // Having the job in the home opens that one folder for ordinary names. A control name is still
    // refused there, and so is the usb folder below it.
    EXPECT_FALSE(resolve_data_file_name("zph10cams.txt", out, sizeof out));
    EXPECT_FALSE(resolve_data_file_name("c:\\zph10\\usb\\probe.txt", out, sizeof out));
    // A job at the top of drive c: opens no way into the home below it.
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "c:\\part.cnc");
    // The same path c:\probe.txt was refused above while the job lay in c:\jobs. The job's folder
    // is what admits it, and the permission does not pass on to the subfolder zph10, whether named
    // from the job or in full.
    EXPECT_TRUE(resolve_data_file_name("probe.txt", out, sizeof out));
    EXPECT_STREQ(out, "c:\\probe.txt");
    EXPECT_FALSE(resolve_data_file_name("zph10\\probe.txt", out, sizeof out));
    EXPECT_FALSE(resolve_data_file_name("c:\\zph10\\probe.txt", out, sizeof out));
    // The path is global state, so it is set back to a job in c:\jobs.
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "c:\\jobs\\main.cnc");
}

// On the machine, where the data files are real.
class DataFileMachineTest : public FlowTest {
  protected:
    bool on_machine() const override { return true; }
};

// A program cannot plant an entry in the CAM menu's list (its command would
// run as the control's user), neither as a new list nor appended.
TEST_F(DataFileMachineTest, AProgramCannotWriteTheCamList) {
    const std::string entry = "Boss;boss.cam;/bin/true\n";
    // Written once for all four programs: an M120 that got through would empty the list and an
    // M121 would lengthen it, and the comparison with entry shows either.
    write("c/zph10/zph10cams.txt", entry);
    for (const char* program : {"M120 \"c:\\zph10\\zph10cams.txt\"\nM127\nM123 ;touch /tmp/x\n",
                                "M121 \"c:\\zph10\\zph10cams.txt\"\nM123 ;touch /tmp/x\n",
                                "M121 \"C:\\ZPH10\\ZPH10CAMS.TXT\"\nM123 ;touch /tmp/x\n",
                                "M120 \"zph10cams.txt\"\nM123 ;touch /tmp/x\n"}) {
        messages.clear();
        EXPECT_EQ(run(program), DATA_FILE_REFUSED) << program;
        // One message means the program stopped at the refused open. Had it gone on, the M123
        // behind it would have reported a missing data file as well.
        ASSERT_EQ(messages.size(), 1u) << program;
        EXPECT_EQ(read("c/zph10/zph10cams.txt"), entry) << program;
        // The bare name of the last program would have landed here, beside the job, and not in the
        // home.
        EXPECT_FALSE(exists("c/jobs/zph10cams.txt")) << program;
    }
}

TEST_F(DataFileMachineTest, DataFilesAreRegularFilesNeverWrittenThroughALink) {
    machine_info->p[72] = 0;
    // A regular file is emptied by M120 and appended to by M121.
    write("c/jobs/probe.txt", "old text that goes\n");
    // M121 opens the file again while M120's is still in use. The lines arrive in order, so the
    // first was written out before the second was appended.
    EXPECT_EQ(run("M120 \"probe.txt\"\nM123 P1 Q1\nM121 \"probe.txt\"\nM123 P2 Q1\n"), 310);
    EXPECT_EQ(read("c/jobs/probe.txt"), " 1.0\n 2.0\n");

    std::filesystem::create_directories(root_ + "/outside");
    write("outside/secret", "keep me\n");
    const std::string link = root_ + "/c/jobs/out.txt";
    // The links and the pipe are asserted, because without them the refusals below would prove
    // nothing. A plain open of a pipe for writing waits for a reader, so code that opened it that
    // way would hang this test and not merely fail it.
    ASSERT_EQ(symlink((root_ + "/outside/secret").c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo((root_ + "/c/jobs/fifo.txt").c_str(), 0600), 0);
    std::filesystem::create_directories(root_ + "/c/jobs/dir.txt");
    for (const char* program : {"M120 \"out.txt\"\nM123 P1\n", "M121 \"out.txt\"\nM123 P1\n",
                                "M120 \"fifo.txt\"\nM123 P1\n", "M121 \"fifo.txt\"\nM123 P1\n",
                                "M120 \"dir.txt\"\nM123 P1\n"}) {
        messages.clear();
        EXPECT_EQ(run(program), DATA_FILE_REFUSED) << program;
        ASSERT_EQ(messages.size(), 1u) << program;
        EXPECT_EQ(job_stream->data_file, nullptr);
    }
    EXPECT_EQ(read("outside/secret"), "keep me\n");
    // The link must also survive as a link: a regular file put in its place would leave the target
    // untouched but would still mean that M120 had acted.
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    // A folder of the job's that is a link out of the drive takes no data file.
    ASSERT_EQ(symlink((root_ + "/outside").c_str(), (root_ + "/c/jobs/ext").c_str()), 0);
    // M120 would create a new file behind the folder link and M121 would append to the existing
    // one, so both ways of opening are tried.
    for (const char* program : {"M120 \"ext\\x.txt\"\nM123 P1\n", "M121 \"ext\\secret\"\nM123 P1\n"}) {
        messages.clear();
        EXPECT_EQ(run(program), DATA_FILE_REFUSED) << program;
        EXPECT_EQ(job_stream->data_file, nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(root_ + "/outside/x.txt"));
    EXPECT_EQ(read("outside/secret"), "keep me\n");
}

// A folder link inside drive c that leads back up (ncfiles\up -> ..) carries
// no data file into the home or its bin folder: the name is resolved without
// passing a link, and the allow-list holds for the folder as resolved.
TEST_F(DataFileMachineTest, AFolderLinkBackIntoTheHomeTakesNoDataFile) {
    // The real folders have to exist; otherwise the programs could be refused for a missing folder
    // and not for the link.
    std::filesystem::create_directories(root_ + "/c/zph10/ncfiles");
    std::filesystem::create_directories(root_ + "/c/zph10/bin");
    ASSERT_EQ(symlink("..", (root_ + "/c/zph10/ncfiles/up").c_str()), 0);
    ASSERT_EQ(symlink("../zph10", (root_ + "/c/jobs/home").c_str()), 0);
    // The last program would arrive in ncfiles, a folder that does take data files. It is refused
    // all the same, because the way there passes a link.
    for (const char* program :
         {"M120 \"c:\\zph10\\ncfiles\\up\\probe.txt\"\nM123 P1\n",
          "M121 \"c:\\zph10\\ncfiles\\up\\bin\\probe.txt\"\nM123 P1\n",
          "M120 \"home\\probe.txt\"\nM123 P1\n", "M120 \"home\\ncfiles\\probe.txt\"\nM123 P1\n"}) {
        messages.clear();
        EXPECT_EQ(run(program), DATA_FILE_REFUSED) << program;
        EXPECT_EQ(job_stream->data_file, nullptr);
    }
    EXPECT_FALSE(exists("c/zph10/probe.txt"));
    EXPECT_FALSE(exists("c/zph10/bin/probe.txt"));
    EXPECT_FALSE(exists("c/zph10/ncfiles/probe.txt"));
    // The job folder itself still takes one.
    EXPECT_EQ(run("M120 \"c:\\zph10\\ncfiles\\ok.txt\"\nM123 P1 Q1\n"), 310);
    EXPECT_EQ(read("c/zph10/ncfiles/ok.txt"), " 1.0\n");
}

// The home is found whatever the case of its letters, the job folder and
// the control's own names are not: a folder that differs from ncfiles or
// from a job kept in the home only in case is not that folder, and a name
// that differs from a control file only in case is that file.
TEST_F(FlowTest, DataFileFoldersAndNamesByCase) {
    struct Case {
        const char* job;
        const char* name;
        bool allowed;
    };
    // Part.Tl is not in CONTROL_NAMES and is refused too, so the check reaches beyond that list.
    // In the last two rows c:\ZPH10 is recognised as the home but not as the job folder c:\zph10,
    // so the exception for a job kept there does not apply.
    const Case cases[] = {
        {"c:\\jobs\\main.cnc", "c:\\zph10\\ncfiles\\probe.txt", true},
        {"c:\\jobs\\main.cnc", "c:\\zph10\\NCFILES\\probe.txt", false},
        {"c:\\jobs\\main.cnc", "c:\\zph10\\Ncfiles\\probe.txt", false},
        {"c:\\jobs\\main.cnc", "c:\\ZPH10\\probe.txt", false},
        {"c:\\jobs\\main.cnc", "C:\\Zph10\\Bin\\probe.txt", false},
        {"c:\\jobs\\main.cnc", "Zph10M.Cfg", false},
        {"c:\\jobs\\main.cnc", "PATHM.ini", false},
        {"c:\\jobs\\main.cnc", "Language.Msg", false},
        {"c:\\jobs\\main.cnc", "Part.Tl", false},
        {"c:\\zph10\\part.cnc", "c:\\zph10\\probe.txt", true},
        {"c:\\zph10\\part.cnc", "c:\\ZPH10\\probe.txt", false},
        {"c:\\zph10\\part.cnc", "C:\\Zph10\\probe.txt", false},
    };
    for (const Case& c : cases) {
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s", c.job);
        char out[CNCREG_PATH_SIZE + 1];
        EXPECT_EQ(resolve_data_file_name(c.name, out, sizeof out), c.allowed) << c.job << " " << c.name;
    }
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "c:\\jobs\\main.cnc");
}

} // namespace
