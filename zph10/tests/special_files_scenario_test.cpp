// A FIFO at a name the control reads, at start-up, while it runs and at its
// exit: the control never waits on it, says which file it refused, and goes
// on (or ends with the status of a file it cannot start without); the
// system's SIGTERM still ends it cleanly.
#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using scenario::read_file;

struct ended_t {
    bool exited = false; // by itself or on SIGTERM, within the bound
    int code = -1;
};

class SpecialFilesScenario : public ::testing::Test {
  protected:
    static fs::path base;

    // One demo home for the suite, with the log level that logs start-up.
    static void SetUpTestSuite() {
        base = scenario::fresh_base("special");
        ASSERT_TRUE(scenario::make_demo_home(base / "pristine"));
        ASSERT_EQ(scenario::run_control(base / "pristine", {"--setparm", "140", "5"}, ""), 66);
        // The removable drive's cache on, so that its state file is read.
        ASSERT_EQ(scenario::run_control(base / "pristine", {"--setparm", "4", "2"}, ""), 66);
    }
    static void TearDownTestSuite() { fs::remove_all(base); }

    fs::path root, home;
    void SetUp() override {
        root = base / "run";
        fs::remove_all(root);
        fs::copy(base / "pristine", root, fs::copy_options::recursive);
        home = root / "c" / "zph10";
    }

    // A FIFO in place of each name (relative to the drive root); nothing
    // ever writes into them.
    void plant_fifos(const std::vector<std::string>& names) {
        for (const std::string& n : names) {
            fs::remove(root / n);
            fs::create_directories((root / n).parent_path());
            ASSERT_EQ(mkfifo((root / n).c_str(), 0600), 0) << n;
        }
    }

    // Starts the control in its home; once `ready` holds, the system ends
    // it with SIGTERM. A control that ends by itself first is left to end.
    // Either way it must have ended within a minute of that.
    template <typename Ready> ended_t run_until(Ready ready, const std::string& env = "") {
        const std::string cmd = "cd '" + home.string() + "' && exec env ZPH10_ROOT='" +
                                root.string() + "' QT_QPA_PLATFORM=offscreen " + env + " " +
                                ZPH10M_PATH + " >'" + (root / "out.txt").string() + "' 2>&1";
        const pid_t pid = fork();
        if (pid < 0) return {};
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int st = 0;
        pid_t done = 0;
        for (int i = 0; i < 900 && (done = waitpid(pid, &st, WNOHANG)) == 0 && !ready(); ++i)
            usleep(100000);
        if (done == 0) {
            // Up and running: the system ends it.
            usleep(1000000);
            kill(pid, SIGTERM);
            for (int i = 0; i < 600 && (done = waitpid(pid, &st, WNOHANG)) == 0; ++i)
                usleep(100000);
        }
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return {};
        }
        return {WIFEXITED(st), WIFEXITED(st) ? WEXITSTATUS(st) : -1};
    }

    std::string log() {
        const fs::path p = home / "msg_log.txt";
        return fs::is_regular_file(fs::symlink_status(p)) ? read_file(p) : "";
    }
    // What the control said, on its terminal and in its log.
    std::string said() { return read_file(root / "out.txt") + log(); }
};

fs::path SpecialFilesScenario::base;

// The lines that tell a refused read and name `name`.
bool refusal_told(const std::string& said, const std::string& name) {
    size_t at = 0;
    while ((at = said.find("Not read: ", at)) != std::string::npos) {
        const size_t end = said.find('\n', at);
        if (said.substr(at, end - at).find(name) != std::string::npos) return true;
        at = end;
    }
    return false;
}

// Every file the control reads on its way to the main menu and while it
// runs, each a FIFO at once: each refusal is told by name, and SIGTERM then
// ends the control with its normal exit, which reads and writes its files
// again.
TEST_F(SpecialFilesScenario, FifosWhereverItReadsLeaveTheControlRunningAndTellEachName) {
    const std::vector<std::string> names = {
        "c/zph10/zph10m.job",  "c/zph10/zph10m.ol",      "c/zph10/zph10m.tl",
        "c/zph10/zph10m.wcs",  "c/zph10/pathm.ini",      "c/zph10/plcmsg.txt",
        "c/zph10/zph10xmsg.txt", "c/zph10/plc.sym",      "c/zph10/zplc.sym",
        "c/zph10/zph10.tem",   "c/zph10/msg_cnt.err",    "c/zph10/sim_world.txt",
        "c/zph10/ncfiles/_zph10fc.st"};
    plant_fifos(names);
    // The message counters are read at the exit only.
    const std::string AT_EXIT = "c/zph10/msg_cnt.err";
    const auto all_told = [&] {
        const std::string text = said();
        for (const std::string& n : names)
            if (n != AT_EXIT && !refusal_told(text, fs::path(n).filename().string())) return false;
        return true;
    };
    // Ended by the system once every name read while it runs was told.
    const ended_t r = run_until(all_told);
    ASSERT_TRUE(r.exited) << "the control waited on a FIFO\n" << said();
    EXPECT_EQ(r.code, 66) << said();
    const std::string text = said();
    EXPECT_NE(text.find("Exiting ZPH10...Normal Exit (66)"), std::string::npos) << text;
    for (const std::string& n : names) {
        const std::string file = fs::path(n).filename().string();
        EXPECT_TRUE(refusal_told(text, file)) << file << " not named\n" << text;
    }
}

// A FIFO at a file the control cannot start without: it ends at once with
// that file's status and names it. The message log, the parameters (which
// hold the log's level) or the PLC program as a FIFO: the control runs
// without them and says so.
TEST_F(SpecialFilesScenario, FifosAtFilesItCannotStartWithoutEndItWithTheirStatus) {
    struct row {
        const char* name;
        int code;
    };
    const row rows[] = {
        {"zph10m.cfg", 65},  {"language.msg", 63}, {"zph9.hex", 63}, {"zph10.plc", 63},
        {"msg_log.txt", 66}, {"zph10m.prm", 66},   {"pc.plc", 66},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        plant_fifos({std::string("c/zph10/") + r.name});
        // A control that cannot start is left to end by itself; one that
        // runs is ended by the system once it has named the file.
        const bool runs = r.code == 66;
        const ended_t e = run_until([&] { return runs && refusal_told(said(), r.name); });
        ASSERT_TRUE(e.exited) << "the control waited on a FIFO\n" << said();
        EXPECT_EQ(e.code, r.code) << said();
        EXPECT_TRUE(refusal_told(said(), r.name)) << said();
    }
}

} // namespace
