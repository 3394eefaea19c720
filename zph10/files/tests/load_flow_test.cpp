/*
 * Runs the path a chosen program takes to become the current job: the name is checked, a file on a
 * removable drive may be copied to drive c, a name clash there is put to the operator, and then
 * job data, job file and load history are updated. The tests call the steps singly and together
 * through load_file_as_job, which answers with the path to use, or an empty string when nothing
 * was loaded. Job data, parameters and the key queue are globals shared by all tests, so the
 * fixture sets them again before each one. Operator answers are put into the key queue before the
 * call that reads them.
 */
#include "zph10/files/load_flow.h"

#include "zph10/files/hd2_cache.h"
#include "zph10/files/tests/files_fixture.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/screen/key_queue.h"

#include <sstream>

namespace {

// Starts every test with a known job, old.cnc with a part count of 7, so that a load which should
// change nothing can be told from one that reset the job.
struct LoadFlowTest : RootFixture {
    void SetUp() override {
        RootFixture::SetUp();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        // With parameter 4 at 0 a removable file is copied only when the caller passes the copy
        // flag; tests of the copy modes set it themselves.
        machine_info->p[4] = 0;
        alloc_job_data();
        job_defaults();
        std::snprintf(job_data.current_job_path, JOB_PATH_SIZE, "%s",
                      "c:\\zph10\\ncfiles\\old.cnc");
        job_data.part_count = 7;
        std::snprintf(vantorix_path, sizeof vantorix_path, "%s", "c:\\vantorix\\");
        fs::create_directories(root / "c/vantorix");
        fs::create_directories(root / "e");
        load_set_home_directory("c:\\zph10\\");
        // Comes after the job path and parameter 4 are set, because the cache takes its starting
        // state from the current job.
        hd2_init();
        if (!zph10keys_initialized) key_queue_init();
        // A key left by an earlier test would otherwise answer the first question asked here.
        key_queue_flush();
    }
    void TearDown() override {
        // machine_info stays allocated after the test, so a copy mode left in it would carry over
        // into the next one.
        machine_info->p[4] = 0;
        RootFixture::TearDown();
    }
    // Gives an empty string also when no history file was written, so comparing with "" proves
    // that nothing was recorded.
    std::string history() { return slurp(root / "c/zph10/locations.load.recent.history"); }
};

TEST_F(LoadFlowTest, ChosenFileBecomesTheCurrentJob) {
    make_file("c/zph10/ncfiles/part.cnc", "G0\n");
    EXPECT_EQ(load_file_as_job("c:\\zph10\\ncfiles\\part.cnc", true, false),
              "c:\\zph10\\ncfiles\\part.cnc"); // drive c: loaded in place despite the copy flag
    EXPECT_STREQ(job_data.current_job_path, "c:\\zph10\\ncfiles\\part.cnc");
    // A new job starts its count afresh: the 7 from the fixture is gone.
    EXPECT_EQ(job_data.part_count, 0);
    EXPECT_EQ(history(), "c:\\zph10\\ncfiles\\part.cnc\n");
    EXPECT_NE(slurp(root / "c/zph10/zph10m.job").find("c:\\zph10\\ncfiles\\part.cnc"),
              std::string::npos);

    // Chosen without becoming the job: nothing changes but the answer.
    make_file("c/zph10/ncfiles/other.cnc", "G1\n");
    EXPECT_EQ(load_file_as_job("c:\\zph10\\ncfiles\\other.cnc", false, true),
              "c:\\zph10\\ncfiles\\other.cnc");
    EXPECT_STREQ(job_data.current_job_path, "c:\\zph10\\ncfiles\\part.cnc");
}

TEST_F(LoadFlowTest, RemovableFilesAreCopiedByDriveLetterAndMode) {
    make_file("e/job.cnc", "G0 X1\n");
    make_file("e/prog", "conversational\n");
    make_file("e/draw.DXF", "0\nEOF\n");
    struct {
        const char* path;
        bool copy;
        double p4;
        const char* result;
        const char* copied; // relative to the root, or null
    } cases[] = {
        // An upper-case letter is not a removable drive in this flow.
        {"E:\\job.cnc", false, 1, "E:\\job.cnc", nullptr},
        // Without the copy flag only the copy modes of parameter 4 copy.
        {"e:\\job.cnc", false, 0, "e:\\job.cnc", nullptr},
        {"e:\\job.cnc", false, 1, "c:\\zph10\\ncfiles\\job.cnc", "c/zph10/ncfiles/job.cnc"},
        {"e:\\prog", true, 0, "c:\\vantorix\\prog", "c/vantorix/prog"},
        {"e:\\draw.DXF", true, 0, "c:\\vantorix\\draw.DXF", "c/vantorix/draw.DXF"},
    };
    // The copy in ncfiles is removed before each case; otherwise the next copy would meet a name
    // clash and wait for an answer. It also lets the check after the loop show that the last two
    // cases wrote nothing there.
    for (const auto& c : cases) {
        fs::remove(root / "c/zph10/ncfiles/job.cnc");
        machine_info->p[4] = c.p4;
        EXPECT_EQ(load_file_as_job(c.path, c.copy, false), c.result) << c.path;
        EXPECT_STREQ(job_data.current_job_path, c.result) << c.path;
        if (c.copied) {
            EXPECT_TRUE(fs::exists(root / c.copied)) << c.path;
        }
    }
    EXPECT_FALSE(fs::exists(root / "c/zph10/ncfiles/job.cnc")); // the last cases copied elsewhere
}

TEST_F(LoadFlowTest, FailuresLeaveTheJobAlone) {
    // The directory prefix has 17 characters, so this path comes to 17 + 70 + 6 = 93, too long for
    // a job although the file exists.
    const std::string long_dir = "c:\\zph10\\ncfiles\\" + std::string(70, 'd');
    fs::create_directories(root / ("c/zph10/ncfiles/" + std::string(70, 'd')));
    make_file("c/zph10/ncfiles/" + std::string(70, 'd') + "/x.cnc", "G0\n");
    for (const std::string& path :
         {std::string("c:\\zph10\\ncfiles\\missing.cnc"), long_dir + "\\x.cnc"}) {
        EXPECT_EQ(load_file_as_job(path, false, false), "") << path;
        EXPECT_STREQ(job_data.current_job_path, "c:\\zph10\\ncfiles\\old.cnc") << path;
        EXPECT_EQ(job_data.part_count, 7);
    }
    EXPECT_EQ(history(), "");
    // Names outside every drive, of a file that is there: never the job.
    make_file("../outside/s.cnc", "G0\n");
    // The host's own path with backslashes, to be put behind a drive "letter" that is no letter.
    // Such a name must not reach the host path that follows the colon.
    std::string host = (private_dir / "outside").string();
    for (char& c : host)
        if (c == '/') c = '\\';
    // The link's name is an ordinary one inside drive c; only following it shows that the file
    // lies outside.
    fs::create_symlink(private_dir / "outside" / "s.cnc", root / "c/zph10/ncfiles/link.cnc");
    for (const std::string& path :
         {"1:" + host + "\\s.cnc", "_:" + host + "\\s.cnc", "\\:" + host + "\\s.cnc",
          std::string("c:\\..\\..\\outside\\s.cnc"), std::string("..\\..\\..\\..\\outside\\s.cnc"),
          std::string("c:\\zph10\\ncfiles\\link.cnc")}) {
        EXPECT_EQ(load_file_as_job(path, false, false), "") << path;
        // Repeated with the copy flag, since a copy must not bring an outside file in either.
        EXPECT_EQ(load_file_as_job(path, true, false), "") << path;
        EXPECT_STREQ(job_data.current_job_path, "c:\\zph10\\ncfiles\\old.cnc") << path;
    }
    EXPECT_EQ(history(), "");
    // A path of exactly 79 characters fits.
    const std::string fits = "c:\\zph10\\ncfiles\\" + std::string(58, 'f') + ".cnc";
    ASSERT_EQ(fits.size(), 79u);
    make_file("c/zph10/ncfiles/" + std::string(58, 'f') + ".cnc", "G0\n");
    EXPECT_EQ(load_file_as_job(fits, false, false), fits);
    EXPECT_EQ(job_data.current_job_path, fits);
}

// Names from outside: a control character (a line feed would split the
// name into two history entries) or a backslash refuses the file with a
// message, and only paths that can be a job enter the load history.
TEST_F(LoadFlowTest, NamesThatCannotBeAJobStayOutOfTheJobAndTheHistory) {
    make_file("c/zph10/ncfiles/two\nlines.cnc", "G0\n");
    EXPECT_EQ(load_file_as_job("c:\\zph10\\ncfiles\\two\nlines.cnc", false, false), "");
    EXPECT_STREQ(job_data.current_job_path, "c:\\zph10\\ncfiles\\old.cnc");
    add_load_history("c:\\zph10\\ncfiles\\two\nlines.cnc");
    // This name has 17 + 70 + 4 = 91 characters, over the limit for a job path, so the history
    // refuses it as well.
    add_load_history("c:\\zph10\\ncfiles\\" + std::string(70, 'x') + ".cnc");
    EXPECT_EQ(history(), "");
    add_load_history("c:\\zph10\\ncfiles\\fine.cnc");
    EXPECT_EQ(history(), "c:\\zph10\\ncfiles\\fine.cnc\n");

    // The bytes of the accented letter lie above 0x7f and are allowed, while 0x7f itself is a
    // control character. As signed chars those bytes are negative, so a plain "less than 32" test
    // would wrongly refuse the name.
    const struct {
        const char* name;
        bool loadable;
    } names[] = {{"part.cnc", true}, {"two\nlines.cnc", false}, {"tab\tname.cnc", false},
                 {"back\\slash.cnc", false}, {"del\x7f.cnc", false}, {"caf\xc3\xa9.cnc", true}};
    for (const auto& n : names)
        EXPECT_EQ(file_name_loadable(n.name, false), n.loadable) << n.name;
}

TEST_F(LoadFlowTest, NameClashQuestion) {
    make_file("c/zph10/ncfiles/taken.cnc", "old\n");
    struct {
        std::vector<int> keys; // in the order pressed
        int answer;
    } cases[] = {{{27}, 201}, {{'x', 'b'}, 201}, {{'1'}, 201}, {{'m'}, 0}, {{'z', '?', '5'}, 0}};
    for (const auto& c : cases) {
        key_queue_flush();
        // An ungot key is the next one read, so the keys go in backwards: for z, ?, 5 the 5 is put
        // in first and z is read first.
        for (auto k = c.keys.rbegin(); k != c.keys.rend(); ++k)
            key_queue_unget(*k);
        std::string path = "c:\\zph10\\ncfiles\\taken.cnc";
        // 201 means the operator cancelled and 0 means go on with the path as it stands, which
        // here replaces the existing file.
        EXPECT_EQ(resolve_existing_file(path, true, nullptr), c.answer) << c.keys.back();
        EXPECT_EQ(path, "c:\\zph10\\ncfiles\\taken.cnc");
    }
    std::string free_name = "c:\\zph10\\ncfiles\\free.cnc";
    EXPECT_EQ(resolve_existing_file(free_name, false, nullptr), 0);

    // A cancelled clash loads nothing.
    make_file("e/taken.cnc", "new\n");
    key_queue_unget(27);
    EXPECT_EQ(load_file_as_job("e:\\taken.cnc", true, false), "");
    EXPECT_EQ(slurp(root / "c/zph10/ncfiles/taken.cnc"), "old\n");
    // The capital letter counts like the small m above: the old file is overwritten by the copy.
    key_queue_unget('M');
    EXPECT_EQ(load_file_as_job("e:\\taken.cnc", true, false), "c:\\zph10\\ncfiles\\taken.cnc");
    EXPECT_EQ(slurp(root / "c/zph10/ncfiles/taken.cnc"), "new\n");
}

TEST_F(LoadFlowTest, TypedNewNames) {
    // With keep set, the old extension wins over a typed one, so other.txt becomes other.cnc. Only
    // the last part of the typed name is used, and an empty entry gives an empty path, not the old
    // name.
    struct {
        const char* typed;
        bool keep;
        const char* path;
    } cases[] = {
        {"other", true, "c:\\zph10\\ncfiles\\other.cnc"},
        {"other.txt", true, "c:\\zph10\\ncfiles\\other.cnc"},
        {"other.txt", false, "c:\\zph10\\ncfiles\\other.txt"},
        {"..\\..\\escape.cnc", false, "c:\\zph10\\ncfiles\\escape.cnc"}, // the directory stays
        {"", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renamed_path("c:\\zph10\\ncfiles\\taken.cnc", c.typed, c.keep), c.path)
            << c.typed;
}

TEST_F(LoadFlowTest, ConversationalFilesAndTargets) {
    for (const char* p : {"a.vtx", "c:\\x\\B.QAV", "e:\\dir\\p.Vtx"})
        EXPECT_TRUE(is_conversational_file(p)) << p;
    // Only the last extension of the file name itself counts, not one in a directory name or one
    // followed by another.
    for (const char* p : {"a.cnc", "c:\\x.vtx\\prog", "vtx", "a.vtx.bak"})
        EXPECT_FALSE(is_conversational_file(p)) << p;
    // The dot in dir.v is no extension, so prog has none and goes to the vantorix directory, even
    // though a name without an extension is not itself a conversational file.
    EXPECT_EQ(copy_target_path("e:\\dir.v\\prog"), "c:\\vantorix\\prog");
    EXPECT_EQ(copy_target_path("e:\\p.qav"), "c:\\vantorix\\p.qav");
    EXPECT_EQ(copy_target_path("f:\\sub\\p.nc"), "c:\\zph10\\ncfiles\\p.nc");
}

TEST_F(LoadFlowTest, HistoryKeepsTheFullPath) {
    add_load_history("c:\\a.cnc");
    add_load_history("c:\\b.cnc");
    add_load_history("c:\\a.cnc");
    // The newest entry stands first. Adding a.cnc again moves it from second place to the top
    // instead of listing it twice.
    EXPECT_EQ(history(), "c:\\a.cnc\nc:\\b.cnc\n");
}

} // namespace
