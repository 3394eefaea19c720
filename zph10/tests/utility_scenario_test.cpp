// The utility menu end to end: the built control runs offscreen in a demo
// home with the home's own scripts; F7 backs the part programs up into a zip
// archive, the file operations menu deletes them, a restore brings them back
// byte for byte, a copy asks before it writes over a file, the message log
// is shown newest first and exported, and an update whose script asks one
// question and then exits with 68 opens the restart exit menu.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"
#include "zph10/tests/sentinel_watch.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct UtilityScenario : ::testing::Test, scenario::demo_site {
    fs::path ncfiles;
    void SetUp() override {
        ASSERT_TRUE(make_site("utility"));
        ncfiles = home / "ncfiles";
        // Homed at start, log level 5 (the start-up lines reach the log).
        ASSERT_EQ(run({"--setparm", "5", "1"}), 66);
        ASSERT_EQ(run({"--setparm", "140", "5"}), 66);
    }
    void TearDown() override { remove_site(); }
    int run(const std::vector<std::string>& args, const std::string& script = "") {
        return scenario::run_control(root, args, script, "", 240);
    }
    std::string started() {
        return "wait_file " + (home / "msg_log.txt").string() + " Stopped 60000\nidle 6000\n";
    }
    std::map<std::string, std::string> programs() {
        std::map<std::string, std::string> m;
        for (const auto& e : fs::directory_iterator(ncfiles))
            if (e.is_regular_file() && e.path().extension() == ".cnc")
                m[e.path().filename().string()] = read(e.path());
        return m;
    }
};

// Keys one by one, each taken before the next: the control back at rest in
// its key wait, for a while after a key that may change the screen (at most
// twice the pause).
std::string keys(std::initializer_list<const char*> names, int pause_ms = 800) {
    std::string s;
    for (const char* n : names)
        s += std::string("key ") + n + "\nidle " + std::to_string(2 * pause_ms) +
             (pause_ms >= 800 ? "\n" : " 0\n");
    return s;
}

TEST_F(UtilityScenario, BackupDeleteRestoreCopyLogAndUpdate) {
    std::ofstream(ncfiles / "alpha.cnc") << "G0 X1\nM2\n";
    std::ofstream(ncfiles / "it's a part.cnc") << "G0 X2\nM2\n";
    // The copy target already holds an older alpha.cnc.
    fs::create_directories(ncfiles / "export");
    std::ofstream(ncfiles / "export" / "alpha.cnc") << "old\n";
    const auto before = programs();
    ASSERT_GE(before.size(), 3u);
    // The update medium: the first run leaves a question, the second installs
    // and asks for a restart.
    std::ofstream(home / "install.sh") << "#!/bin/sh\r\n"
                                          "echo \"$@\" >> \"$1/install_args.txt\"\r\n"
                                          "if [ ! -e \"$1/asked\" ]; then\r\n"
                                          "  touch \"$1/asked\"\r\n"
                                          "  echo 'Insert disk 2' > \"$1/../_install.out\"\r\n"
                                          "  exit 0\r\n"
                                          "fi\r\n"
                                          "exit 68\r\n";
    const std::string menu = shot("utility.png"), fselect = shot("fselect.png"),
                      fileops = shot("fileops.png"), question = shot("delete_question.png"),
                      chooser = shot("copy_chooser.png"), overwrite = shot("overwrite.png"),
                      log = shot("log.png"), update = shot("update_question.png"),
                      restart = shot("restart.png"), archived = shot("archived.png"),
                      restored = shot("restored.png");
    std::string s = started() + keys({"F7"}, 1500) + "shot " + menu + "\n";
    // Backup: F3, part programs F2, the home as the destination (F10 on its
    // first directory, "."), every program marked (F2), F10.
    s += keys({"F3", "F2"}, 1500) + "shot " + shot("backup_chooser.png") + "\n" +
         keys({"F10"}, 1500) + keys({"F2"}, 800) + "shot " + fselect + "\n" + keys({"F10"}, 1200) +
         "shot " + archived + "\nsleep 3800\n" + keys({"Esc"});
    // File operations: mark every program, delete them all (a at the first question).
    s += keys({"F5"}, 1500) + keys({"F2"}) + "shot " + fileops + "\n" + keys({"F9"}, 1500) +
         "shot " + question + "\n" + keys({"a"}, 3500) + keys({"Esc"}, 1500);
    // Restore: F4, part programs F2, the archive in the home (F10), then back.
    s += keys({"F4", "F2"}, 1500) + "shot " + shot("restore_chooser.png") + "\n" +
         keys({"F10"}, 1200) + "shot " + restored + "\nsleep 3800\n" + keys({"Esc"});
    // Copy alpha.cnc (after "..", "export") into export/.
    s += keys({"F5"}, 1500) + keys({"Down", "Down"}, 400) + keys({"F3"}, 1500) + keys({"Down", "Down"}, 400) +
         "shot " + chooser + "\n" + keys({"F10"}, 1500) + "shot " + overwrite + "\n" + keys({"y"}, 3000) +
         keys({"Esc"}, 1500);
    // User maintenance: the backlash table, left with Esc.
    s += keys({"F6"}, 1500) + keys({"F2"}, 1500) + "shot " + shot("lash.png") + "\n" +
         keys({"Esc"}, 1000) + keys({"Esc"}, 1500);
    // The message log newest first, then exported into the job directory.
    s += keys({"F9", "F1"}, 1500) + "shot " + log + "\n" + keys({"Esc"}, 1000) + keys({"F3"}, 1500) +
         keys({"Down", "Down", "Down", "Down"}, 300) + "shot " + shot("export_chooser.png") + "\n" +
         keys({"F10"}, 1500) + keys({"Enter"}, 1000) +
         keys({"Esc"}, 1000);
    // Update: F2, the home's install.sh (F10), yes to running it, a key for the
    // question, then the restart notice; Alt+F9 ends the control there.
    s += keys({"F2"}, 1500) + keys({"F10"}, 1500) + keys({"F1"}, 3000) + "shot " + update + "\n" +
         keys({"x"}, 4000) + keys({"Enter"}, 1500) + "shot " + restart + "\n" +
         keys({"alt+F9"}, 5000);
    ASSERT_EQ(run({}, s), 66) << read(root / "out.txt");
    // The archive holds the programs, and the restore gave them back.
    EXPECT_TRUE(fs::exists(home / "cnc_arc.zip"));
    EXPECT_EQ(programs(), before);
    EXPECT_EQ(read(ncfiles / "export" / "alpha.cnc"), "G0 X1\nM2\n");
    EXPECT_NE(read(ncfiles / "msg_log.txt").find("Stopped"), std::string::npos);
    EXPECT_EQ(read(home / "install_args.txt"),
              home.string() + " --mill\n" + home.string() + " --mill\n");
    EXPECT_FALSE(fs::exists(root / "c" / "install.sh"));
    EXPECT_FALSE(fs::exists(root / "c" / "_install.out"));

    // What the operator saw. The file list stays in sight behind the delete
    // question; no chooser or selection keys stay under the archive's and
    // the restore's results or the copy's question.
    const auto load = [](const std::string& path) {
        auto img = std::make_unique<TBitmap>();
        EXPECT_TRUE(img->load_from_file(path)) << path;
        return img;
    };
    // Pixels of a surface rectangle that are not the screen's background
    // (taken above the soft keys at the left edge).
    const auto drawn = [](const TBitmap& img, int x1, int y1, int x2, int y2) {
        const scenario::surface_t sf(img);
        const scenario::rect_t b = sf.at(2, 430, 1, 1), r = sf.at(x1, y1, x2 - x1, y2 - y1);
        const TColor bg = img.canvas()->pixel(b.x, b.y);
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                n += img.canvas()->pixel(x, y) != bg;
        return n;
    };
    const auto listed = load(fileops), asked = load(question);
    ASSERT_GT(drawn(*listed, 0, 10, 640, 180), 1000);
    EXPECT_EQ(drawn(*asked, 0, 10, 640, 180), drawn(*listed, 0, 10, 640, 180));
    for (const std::string& path : {archived, restored, overwrite})
        EXPECT_EQ(drawn(*load(path), 0, 436, 640, 479), 0) << path;
    // The choosers' titles name the directory: the restore's, on the archive
    // in the home, ends with the home's directory, not the archive's name.
    const auto title_ink = [](const TBitmap& img, int x1, int x2) {
        const scenario::rect_t r = scenario::surface_t(img).at(x1, 0, x2 - x1, 14);
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                const uint32_t rgb = ui_color_to_rgb(img.canvas()->pixel(x, y));
                n += (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) < 120;
            }
        return n;
    };
    const auto restore_title = load(shot("restore_chooser.png"));
    EXPECT_GT(title_ink(*restore_title, 0, 230), 200);
    EXPECT_EQ(title_ink(*restore_title, 240, 640), 0);
}

// Names typed into the file operations' boxes that climb out of drive c:
// F8 "New Dir" makes no folder outside the root, F7 "Rename" moves no
// program out, and after "Overwrite? y" the outside file of that name keeps
// its content; a name inside the drive still renames.
TEST_F(UtilityScenario, TypedNamesWithDotsStayOnTheDrive) {
    for (const auto& e : fs::directory_iterator(ncfiles))
        fs::remove_all(e.path());
    std::ofstream(ncfiles / "alpha.cnc") << "G0 X1\nM2\n";
    const fs::path outside = root.parent_path();
    std::ofstream(outside / "MOVED.CNC") << "outside\n";
    // Utility (F7), file operations (F5); the cursor on alpha.cnc below "..".
    // A refusal shows its messages for up to 4 s, and keys typed meanwhile
    // are not taken: each refused name is followed by a pause.
    std::string s = started() + keys({"F7"}, 1500) + keys({"F5"}, 1500);
    s += keys({"F8"}, 1000) + scenario::typed("C:\\..\\..\\H4ESC", 50) + keys({"Enter"}, 5000);
    s += keys({"Down"}, 500) + keys({"F7"}, 1000) + scenario::typed("C:\\..\\..\\MOVED.CNC", 50) +
         keys({"Enter"}, 1500) + keys({"y"}, 5000);
    s += keys({"Down"}, 500) + keys({"F7"}, 1000) + scenario::typed("C:\\..\\..\\FRESH.CNC", 50) +
         keys({"Enter"}, 5000);
    s += keys({"Down"}, 500) + keys({"F7"}, 1000) + scenario::typed("beta.cnc", 50) +
         keys({"Enter"}, 2000);
    s += keys({"Esc"}, 1500) + keys({"Esc"}, 1500) + keys({"F10"}, 1500) + keys({"F9"}, 8000);
    ASSERT_EQ(run({}, s), 66) << read(root / "out.txt");
    EXPECT_FALSE(fs::exists(outside / "H4ESC"));
    EXPECT_FALSE(fs::exists(outside / "FRESH.CNC"));
    EXPECT_EQ(read(outside / "MOVED.CNC"), "outside\n");
    // The program stayed, and a plain rename (the last one) reached it.
    EXPECT_FALSE(fs::exists(ncfiles / "alpha.cnc"));
    EXPECT_EQ(read(ncfiles / "beta.cnc"), "G0 X1\nM2\n");
}

// The same boxes with names whose "drive" is not a letter (1:, \\:, _:) or
// that climb out of drive c, all aimed at a sentinel folder beside the root:
// F8 makes no folder there, F7 moves no program there nor replaces its file
// after "Overwrite? y", and the program stays on the drive.
TEST_F(UtilityScenario, NamesOutsideEveryDriveChangeNothingThere) {
    for (const auto& e : fs::directory_iterator(ncfiles))
        fs::remove_all(e.path());
    std::ofstream(ncfiles / "alpha.cnc") << "G0 X1\nM2\n";
    const fs::path sentinel = root.parent_path() / "out";
    fs::create_directories(sentinel);
    std::ofstream(sentinel / "MOVED.CNC") << "outside\n";
    std::string host = sentinel.string();
    for (char& c : host)
        if (c == '/') c = '\\';
    // Relative climbs from the home (the working folder) and from the folder
    // shown, and names of 1,100 characters that start as such a climb.
    const std::string long_tail(1100 - 16, 'l');
    const std::vector<std::string> folders = {"1:" + host + "\\D1",
                                              "\\:" + host + "\\D2",
                                              "_:" + host + "\\D3",
                                              "C:\\..\\..\\out\\D4",
                                              "..\\..\\..\\out\\D5",
                                              "..\\..\\..\\..\\out\\D6",
                                              "..\\..\\..\\..\\out\\" + long_tail};
    const std::vector<std::string> targets = {"1:" + host + "\\MOVED.CNC",
                                              "_:" + host + "\\F1.CNC",
                                              "\\:" + host + "\\F2.CNC",
                                              "C:\\..\\..\\out\\F3.CNC",
                                              "..\\..\\..\\out\\F4.CNC",
                                              "..\\..\\..\\..\\out\\F5.CNC",
                                              "..\\..\\..\\..\\out\\" + long_tail};
    // Utility (F7), file operations (F5); the cursor on alpha.cnc below "..".
    std::string s = started() + keys({"F7"}, 1500) + keys({"F5"}, 1500);
    for (const std::string& folder : folders)
        s += keys({"F8"}, 1000) + scenario::typed(folder, folder.size() > 100 ? 20 : 30) +
             keys({"Enter"}, 5000);
    // Only the first target exists: were it taken, "Overwrite?" would ask.
    for (const std::string& target : targets)
        s += keys({"Down"}, 500) + keys({"F7"}, 1000) +
             scenario::typed(target, target.size() > 100 ? 20 : 30) +
             (target == targets[0] ? keys({"Enter"}, 1500) + keys({"y"}, 5000)
                                   : keys({"Enter"}, 5000));
    s += keys({"Esc"}, 1500) + keys({"Esc"}, 1500) + keys({"F10"}, 1500) + keys({"F9"}, 8000);
    scenario::sentinel_watch watch(sentinel);
    ASSERT_TRUE(watch.watching());
    ASSERT_EQ(run({}, s), 66) << read(root / "out.txt");
    EXPECT_EQ(watch.touched(), std::vector<std::string>{});
    std::vector<std::string> there;
    for (const auto& e : fs::directory_iterator(sentinel))
        there.push_back(e.path().filename().string());
    EXPECT_EQ(there, std::vector<std::string>{"MOVED.CNC"});
    EXPECT_EQ(read(sentinel / "MOVED.CNC"), "outside\n");
    EXPECT_EQ(read(ncfiles / "alpha.cnc"), "G0 X1\nM2\n");
}

// The file operations' parent row "[..]" takes no mark (F1 there leaves the
// screen as it was; on a program it marks), and the update's directory
// chooser names its directory in its title, not the "Recent selections"
// row it starts on.
TEST_F(UtilityScenario, ParentTakesNoMarkAndUpdateTitleNamesItsDirectory) {
    std::string s = started() + keys({"F7"}, 1500) + keys({"F5"}, 1500) + "shot " +
                    shot("ops.png") + "\n" + keys({"F1"}, 800) + "shot " + shot("ops_parent.png") +
                    "\n" + keys({"Down"}, 600) + "shot " + shot("ops_down.png") + "\n" +
                    keys({"F1"}, 800) + "shot " + shot("ops_file.png") + "\n" + keys({"Esc"}, 1500);
    s += keys({"F2"}, 2000) + "shot " + shot("update_chooser.png") + "\n" + keys({"Esc"}, 1500) +
         keys({"Esc"}, 1500) + keys({"F10"}, 1500) + keys({"F9"}, 8000);
    ASSERT_EQ(run({}, s), 66) << read(root / "out.txt");
    scenario::shot_cache shots;
    const auto same = [&](const char* a, const char* b) {
        const TBitmap &x = shots.load(shot(a)), &y = shots.load(shot(b));
        if (x.width() != y.width() || x.height() != y.height()) return false;
        for (int v = 0; v < x.height(); ++v)
            for (int u = 0; u < x.width(); ++u)
                if (x.canvas()->pixel(u, v) != y.canvas()->pixel(u, v)) return false;
        return true;
    };
    EXPECT_TRUE(same("ops.png", "ops_parent.png"));
    EXPECT_FALSE(same("ops_down.png", "ops_file.png"));
    // The title, in the top line, is as wide as its text.
    const TBitmap& chooser = shots.load(shot("update_chooser.png"));
    EXPECT_NEAR(scenario::text_span(chooser, 0, 0, 640, 14),
                scenario::text_width_in_shot(chooser, "Update from - Source directory: c:\\zph10"),
                5);
}

} // namespace
