// Names the control resolves by opening, through its screens: a folder link
// followed by "..", a program with a second hard link, names typed under the
// root that begin with no drive letter, and the report's and the backup's
// archives with a link standing at their names or a folder link as their
// destination, on drive c and on a second drive. A sentinel folder beside
// the root is watched for any open, read or change; a stand-in editor writes
// into whatever it is handed, as an editor's save does.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"
#include "zph10/tests/sentinel_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class NamesByOpeningScenario : public ::testing::Test {
  protected:
    static fs::path base;
    fs::path root, home, ncfiles, sentinel;

    static void SetUpTestSuite() {
        base = scenario::fresh_base("names");
        ASSERT_TRUE(scenario::make_demo_home(base / "pristine"));
    }
    static void TearDownTestSuite() { fs::remove_all(base); }

    void SetUp() override {
        root = base / "run";
        sentinel = base / "out";
        for (const fs::path& p : {root, sentinel, base / "other"})
            fs::remove_all(p);
        fs::copy(base / "pristine", root, fs::copy_options::recursive);
        home = root / "c" / "zph10";
        ncfiles = home / "ncfiles";
        fs::create_directories(ncfiles);
        std::ofstream(ncfiles / "alpha.cnc") << "G0 X1\nM2\n";
        fs::create_directories(sentinel / "dir");
        std::ofstream(sentinel / "secret.cnc") << "G0 X9\nM2\n";
        std::ofstream(sentinel / "victim.zip") << "host's own\n";
        // The stand-in editor saves into what it is handed and notes it.
        std::ofstream(home / "bin" / "edit.sh")
            << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
            << (root / "edited.txt").string() << "'; printf 'edited\\n' >> \"$a\"; done\n";
        fs::permissions(home / "bin" / "edit.sh", fs::perms::owner_all);
        // Homed at start, log level 5.
        ASSERT_EQ(run({"--setparm", "5", "1"}), 66);
        ASSERT_EQ(run({"--setparm", "140", "5"}), 66);
    }

    int run(const std::vector<std::string>& args, const std::string& script = "") {
        return scenario::run_control(root, args, script, "", 110);
    }
    std::string started() const {
        return "wait_file " + (home / "msg_log.txt").string() + " Stopped 60000\nsleep 2500\n";
    }
    static std::string keys(const std::vector<std::string>& names, int pause_ms = 700) {
        std::string s;
        for (const std::string& k : names)
            s += "key " + k + "\nsleep " + std::to_string(pause_ms) + "\n";
        return s;
    }
    static std::string leave() { return keys({"F10"}, 1000) + keys({"F9"}, 8000); }
    static std::string backslashed(std::string s) {
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }
    std::vector<std::string> sentinel_names() const {
        std::vector<std::string> there;
        for (const auto& e : fs::recursive_directory_iterator(sentinel))
            there.push_back(e.path().lexically_relative(sentinel).string());
        std::sort(there.begin(), there.end());
        return there;
    }
    // A second drive e (a folder of the root, listed in the device list).
    void add_drive_e() {
        fs::create_directories(root / "e");
        std::ofstream(root / "links") << (base / "mnt_e").string() << " " << (root / "e").string()
                                      << " internal Disk\n";
    }
    // In a folder: "aout" a real folder holding links at both archives'
    // names, "ahost" a link to the sentinel's folder. A chooser lists "ahost"
    // before "aout": a link listed as a folder takes the row "aout" has.
    void plant_destinations(const fs::path& folder) {
        fs::create_directories(folder / "aout");
        fs::create_symlink(sentinel / "victim.zip", folder / "aout" / "report.zip");
        fs::create_symlink(sentinel / "victim.zip", folder / "aout" / "cnc_arc.zip");
        fs::create_directory_symlink(sentinel / "dir", folder / "ahost");
    }
    // The destination chooser's rows, top down: the drive e, "Recent
    // selections", ".", "..", then the folders. `enter_e` opens drive e first.
    static std::string choose_aout(bool enter_e) {
        std::string s = keys({"Up", "Up", "Up", "Up", "Up", "Up"}, 250);
        if (enter_e) s += keys({"Enter"}, 1500) + keys({"Up", "Up", "Up", "Up", "Up", "Up"}, 250);
        return s + keys({"Down", "Down", "Down", "Down"}, 300) + keys({"F10"}, 1500);
    }
    // The recent selections' first row, a folder link: refused, then Esc
    // back to the folder view and Esc out of the chooser.
    static std::string choose_recent_link() {
        return keys({"Up", "Up", "Up", "Up", "Up", "Up"}, 250) + keys({"Down"}, 300) +
               keys({"Enter"}, 1200) + keys({"Up", "Up", "Up"}, 250) + keys({"Down"}, 300) +
               keys({"F10"}, 3000) + keys({"Esc"}, 1200) + keys({"Esc"}, 1500);
    }
};

fs::path NamesByOpeningScenario::base;

// F2 Load of "<folder link>\..\secret.cnc" (the text says ncfiles, the kernel
// the sentinel) loads nothing and F6 then edits the job it had; a program
// with a second hard link is loaded (read) but never handed to the editor,
// whose save would change the other name's file.
TEST_F(NamesByOpeningScenario, LoadAndEditNeverPassALinkOrASecondName) {
    fs::create_directory_symlink(sentinel / "dir", ncfiles / "lnkdir");
    fs::create_directories(base / "other");
    std::ofstream(base / "other" / "twice.cnc") << "G0 X2\nM2\n";
    ASSERT_EQ(link((base / "other" / "twice.cnc").c_str(), (ncfiles / "twice.cnc").c_str()), 0);
    std::string s = started() + keys({"F2"}, 2000) +
                    scenario::typed("c:\\zph10\\ncfiles\\lnkdir\\..\\secret.cnc", 60) +
                    keys({"Enter"}, 4500) + keys({"Esc"}, 1500) + keys({"F6"}, 4000);
    // The refusal's message stands a while: keys wait for it to go.
    s += keys({"F2"}, 2000) + scenario::typed("twice.cnc", 80) + keys({"Enter"}, 3500) +
         keys({"F6"}, 8000) + leave();
    scenario::sentinel_watch watch(sentinel);
    ASSERT_TRUE(watch.watching());
    ASSERT_EQ(run({}, s), 66) << scenario::read_file(root / "out.txt");
    EXPECT_EQ(watch.touched(), std::vector<std::string>{});
    EXPECT_EQ(scenario::read_file(sentinel / "secret.cnc"), "G0 X9\nM2\n");
    EXPECT_EQ(scenario::read_file(base / "other" / "twice.cnc"), "G0 X2\nM2\n");
    const std::string job = scenario::read_file(home / "zph10m.job");
    EXPECT_EQ(job.find("secret"), std::string::npos) << job;
    EXPECT_NE(job.find("twice.cnc"), std::string::npos) << job;
    // The editor was handed the first job only, as a private copy outside
    // every drive (the control writes it back onto the program it opened).
    const std::string edited = scenario::read_file(root / "edited.txt");
    EXPECT_EQ(edited.find("secret"), std::string::npos) << edited;
    EXPECT_EQ(edited.find("twice"), std::string::npos) << edited;
    EXPECT_EQ(std::count(edited.begin(), edited.end(), '\n'), 1) << edited;
    EXPECT_EQ(edited.rfind(root.string(), 0), std::string::npos) << edited;
    // The file layer's refusal is kept in the message log as it was shown.
    const std::string log = scenario::read_file(home / "msg_log.txt");
    EXPECT_NE(log.find("twice.cnc has a second name"), std::string::npos) << log;
}

// Names typed into the file operations' boxes that lie under the root but
// begin with no drive letter (the root's own files): F8 makes no folder
// there, F7 does not move a program onto the device list after "y", nor
// beside it; the program stays on drive c.
TEST_F(NamesByOpeningScenario, NamesUnderTheRootOutsideEveryDriveChangeNothing) {
    for (const auto& e : fs::directory_iterator(ncfiles))
        fs::remove_all(e.path());
    std::ofstream(ncfiles / "alpha.cnc") << "G0 X1\nM2\n";
    // A device list naming no drive: the file list starts at "..".
    std::ofstream(root / "links") << "device list\n";
    const std::string links = scenario::read_file(root / "links");
    const std::string top = backslashed(root.string());
    std::string s = started() + keys({"F7"}, 1500) + keys({"F5"}, 1500);
    s += keys({"F8"}, 1000) + scenario::typed(top + "\\newdir", 30) + keys({"Enter"}, 5000);
    s += keys({"Down"}, 500) + keys({"F7"}, 1000) + scenario::typed(top + "\\links", 30) +
         keys({"Enter"}, 1500) + keys({"y"}, 5000);
    s += keys({"Down"}, 500) + keys({"F7"}, 1000) + scenario::typed(top + "\\moved.cnc", 30) +
         keys({"Enter"}, 5000);
    s += keys({"Esc"}, 1500) + keys({"Esc"}, 1500) + leave();
    ASSERT_EQ(run({}, s), 66) << scenario::read_file(root / "out.txt");
    EXPECT_FALSE(fs::exists(root / "newdir"));
    EXPECT_FALSE(fs::exists(root / "moved.cnc"));
    EXPECT_EQ(scenario::read_file(root / "links"), links);
    EXPECT_EQ(scenario::read_file(ncfiles / "alpha.cnc"), "G0 X1\nM2\n");
}

// The service report (utility F7): a folder link among the recent
// selections is refused, a folder link is not listed by the chooser, and a
// link standing at report.zip (on drive c and on drive e) is replaced by the
// report after "y", never written through.
TEST_F(NamesByOpeningScenario, TheReportNeverWritesThroughALink) {
    add_drive_e();
    plant_destinations(home);
    plant_destinations(root / "e");
    std::ofstream(home / "locations.transfer.destination.history") << "c:\\zph10\\ahost\n";
    std::string s = started() + keys({"F7"}, 1500);
    s += keys({"F7"}, 1500) + choose_recent_link();
    for (const bool on_e : {false, true})
        s += keys({"F7"}, 1500) + choose_aout(on_e) + keys({"y"}, 6000);
    s += keys({"Esc"}, 1500) + leave();
    scenario::sentinel_watch watch(sentinel);
    ASSERT_TRUE(watch.watching());
    ASSERT_EQ(run({}, s), 66) << scenario::read_file(root / "out.txt");
    EXPECT_EQ(watch.touched(), std::vector<std::string>{});
    EXPECT_EQ(sentinel_names(), (std::vector<std::string>{"dir", "secret.cnc", "victim.zip"}));
    EXPECT_EQ(scenario::read_file(sentinel / "victim.zip"), "host's own\n");
    for (const fs::path& at : {home / "aout" / "report.zip", root / "e" / "aout" / "report.zip"}) {
        EXPECT_FALSE(fs::is_symlink(at)) << at;
        EXPECT_EQ(scenario::read_file(at).rfind("PK", 0), 0u) << at;
    }
}

// The backup of the part programs (utility F3, F2) into the same places:
// the archive replaces the link at cnc_arc.zip on drive c and on drive e,
// and nothing reaches the sentinel.
TEST_F(NamesByOpeningScenario, TheBackupNeverWritesThroughALink) {
    add_drive_e();
    plant_destinations(home);
    plant_destinations(root / "e");
    std::ofstream(home / "locations.transfer.destination.history") << "c:\\zph10\\ahost\n";
    std::string s = started() + keys({"F7"}, 1500) + keys({"F3"}, 1500);
    s += keys({"F2"}, 1500) + choose_recent_link();
    for (const bool on_e : {false, true})
        s += keys({"F2"}, 1500) + choose_aout(on_e) + keys({"F2"}, 800) + keys({"F10"}, 5000);
    s += keys({"Esc"}, 1500) + keys({"Esc"}, 1500) + leave();
    scenario::sentinel_watch watch(sentinel);
    ASSERT_TRUE(watch.watching());
    ASSERT_EQ(run({}, s), 66) << scenario::read_file(root / "out.txt");
    EXPECT_EQ(watch.touched(), std::vector<std::string>{});
    EXPECT_EQ(sentinel_names(), (std::vector<std::string>{"dir", "secret.cnc", "victim.zip"}));
    EXPECT_EQ(scenario::read_file(sentinel / "victim.zip"), "host's own\n");
    for (const fs::path& at : {home / "aout" / "cnc_arc.zip", root / "e" / "aout" / "cnc_arc.zip"}) {
        EXPECT_FALSE(fs::is_symlink(at)) << at;
        EXPECT_EQ(scenario::read_file(at).rfind("PK", 0), 0u) << at;
    }
    for (const auto& e : fs::directory_iterator(home))
        EXPECT_EQ(e.path().filename().string().rfind(".backup.", 0), std::string::npos) << e.path();
}

// Restores of the part programs (utility F4, F2, the archive in the home)
// while another process trades the job directory for a link to the
// sentinel's folder and back: whatever the moment, no file lands outside,
// and the programs restored are in the job directory itself.
TEST_F(NamesByOpeningScenario, RestoresUnderASwappedJobDirectoryPutNothingOutside) {
    if (access("/usr/bin/zip", X_OK) != 0 || access("/usr/bin/unzip", X_OK) != 0)
        GTEST_SKIP() << "zip is not installed";
    const fs::path packed = base / "packed";
    fs::remove_all(packed);
    fs::create_directories(packed);
    for (int i = 0; i < 300; ++i)
        std::ofstream(packed / ("p" + std::to_string(i) + ".cnc")) << "G0 X" << i << "\nM2\n";
    const std::string zip = "cd '" + packed.string() + "' && zip -q '" +
                            (home / "cnc_arc.zip").string() + "' *.cnc";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    fs::create_directory_symlink(sentinel / "dir", home / "spare");
    const fs::path go = root / "go.png", end = root / "end.png", stopped = root / "stopped.txt";
    // The control waits for the swapping to run before its first restore and
    // for it to have stopped before it goes on.
    std::string s = started() + keys({"F7"}, 1500) + keys({"F4"}, 1500) + "shot " + go.string() +
                    "\nwait_file " + (root / "swapping.txt").string() + " on 20000\n";
    for (int round = 0; round < 5; ++round)
        s += keys({"F2"}, 1500) + keys({"F10"}, 6000) + keys({"Enter"}, 1200);
    s += "shot " + end.string() + "\nwait_file " + stopped.string() + " done 20000\n" +
         keys({"Esc"}, 1500) + keys({"Esc"}, 1500) + leave();
    std::atomic<bool> finished{false};
    int rounds = 0;
    std::thread swapper([&] {
        while (!finished && !fs::exists(go))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ofstream(root / "swapping.txt") << "on\n";
        const std::string a = ncfiles.string(), b = (home / "spare").string();
        while (!finished && !fs::exists(end) && rounds < 200000) {
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
            ++rounds;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (fs::is_symlink(ncfiles)) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        std::ofstream(stopped) << "done\n";
    });
    const int status = run({}, s);
    finished = true;
    swapper.join();
    ASSERT_EQ(status, 66) << scenario::read_file(root / "out.txt");
    EXPECT_GT(rounds, 0);
    EXPECT_FALSE(fs::is_symlink(ncfiles));
    EXPECT_EQ(sentinel_names(), (std::vector<std::string>{"dir", "secret.cnc", "victim.zip"}));
    // What was restored is whole, in the job directory.
    for (int i = 0; i < 300; ++i) {
        const fs::path p = ncfiles / ("p" + std::to_string(i) + ".cnc");
        if (fs::exists(p)) {
            EXPECT_EQ(scenario::read_file(p), "G0 X" + std::to_string(i) + "\nM2\n") << p;
        }
    }
}

} // namespace
