// The start menu: its function-key form (bindings, panels, clicks), the keys
// and hints it offers for the controls installed, its report and update
// actions against stub scripts that record their arguments, and the program
// itself without a display and offscreen with a key script.
#include "startmenu/mainmenu.h"
#include "zph10/base/update_script.h"

#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_script(const fs::path& p, const std::string& body) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
}

// The dialogs answer from a list; every text shown is kept.
std::deque<std::string> g_locations;
std::deque<bool> g_answers;
std::vector<std::string> g_shown;
std::string fake_location(const char*, const char*, const char*) {
    if (g_locations.empty()) return "";
    std::string l = g_locations.front();
    g_locations.pop_front();
    return l;
}
bool fake_box(const std::string& text, bool) {
    g_shown.push_back(text);
    if (g_answers.empty()) return true;
    const bool a = g_answers.front();
    g_answers.pop_front();
    return a;
}

struct StartMenu : ::testing::Test {
    fs::path root;
    std::string saved_cwd;
    void SetUp() override {
        root = fs::temp_directory_path() / ("startmenu_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "c");
        setenv("ZPH10_ROOT", root.c_str(), 1);
        // No test reaches the station's real power-off.
        setenv("ZPH10_POWEROFF_COMMAND", (root / "poweroff.sh").c_str(), 1);
        write_script(root / "poweroff.sh", "echo off >> \"$0.log\"\n");
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui_app();
        ui_set_screen_size(640, 480);
        saved_cwd = fs::current_path();
        g_locations.clear();
        g_answers.clear();
        g_shown.clear();
        startmenu_dialogs_t d;
        d.choose_location = fake_location;
        d.message_box = fake_box;
        startmenu_set_dialogs(d);
    }
    void TearDown() override {
        fs::current_path(saved_cwd);
        fs::remove_all(root);
        MainForm = nullptr;
    }
    void install(bool mill, bool lathe) {
        if (mill) write_script(root / "c/zph10/bin/zph10m.exe", "");
        if (lathe) write_script(root / "c/zph10t/bin/zph10t.exe", "");
    }
    std::string poweroffs() { return slurp(root / "poweroff.sh.log"); }
};

TEST_F(StartMenu, FormBindsKeysByExactShiftAndLaysPanelsOutOverTheWidth) {
    ui_set_screen_size(1024, 768);
    TStartCncForm form;
    EXPECT_DOUBLE_EQ(form.Scale, 1.6);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(form.Fkeys[i]->left(), i * 102);
        EXPECT_EQ(form.Fkeys[i]->width(), 101);
        EXPECT_EQ(form.Fkeys[i]->height(), 72);
        EXPECT_EQ(form.Fkeys[i]->top(), 696);
        EXPECT_FALSE(form.Fkeys[i]->visible());
    }
    static int calls[3];
    calls[0] = calls[1] = calls[2] = 0;
    form.AddKeyFunction(UK_F1 + 2, "Shifted", SS_SHIFT, [](int) { ++calls[0]; });
    form.AddKeyFunction(UK_F1 + 3, "First", 0, [](int) { ++calls[1]; });
    form.AddKeyFunction(UK_F1 + 3, "Second", 0, [](int) { ++calls[2]; });
    EXPECT_TRUE(form.Fkeys[2]->visible());
    struct {
        int key;
        TShiftState shift;
        int consumed_key;
        int c0, c1, c2;
    } cases[] = {
        {UK_F1 + 2, 0, UK_F1 + 2, 0, 0, 0},    // F3 without Shift: nothing
        {UK_F1 + 2, SS_SHIFT, 0, 1, 0, 0},     // Shift+F3: called, consumed
        {UK_F1 + 3, 0, 0, 1, 1, 0},            // two bindings: the first only
    };
    for (const auto& c : cases) {
        int key = c.key;
        form.CncFormKeyDown(key, c.shift);
        EXPECT_EQ(key, c.consumed_key);
        EXPECT_EQ(calls[0], c.c0);
        EXPECT_EQ(calls[1], c.c1);
        EXPECT_EQ(calls[2], c.c2);
    }
    // The click on F3's panel looks up Shift+F3: the last key event held Shift.
    int shift_key = UK_F1;
    form.CncFormKeyDown(shift_key, SS_SHIFT);
    form.FkeyPanelClick(2);
    EXPECT_EQ(calls[0], 2);
    // Removing F4 removes its first binding only; the second answers now.
    form.RemoveKey(UK_F1 + 3);
    int key = UK_F1 + 3;
    form.CncFormKeyDown(key, 0);
    EXPECT_EQ(calls[2], 1);
    form.RemoveKey(-1);
    for (TPanel* p : form.Fkeys)
        EXPECT_FALSE(p->visible());
    key = UK_F1 + 2;
    form.CncFormKeyDown(key, SS_SHIFT);
    EXPECT_EQ(key, UK_F1 + 2);
}

TEST_F(StartMenu, KeysAndHintsFollowTheInstalledControlsAndTheErrorArguments) {
    const std::vector<std::string> tail = {
        "Press F4 to start a command window", "Press F5 to start the editor",
        "Press F7 to generate a report", "Press F8 to install an update",
        "Press F10 to poweroff control"};
    struct {
        bool mill, lathe;
        const char* f1;
        const char* f2;
        std::vector<std::string> starts;
    } cases[] = {
        {true, true, "ZPH10\nMILL", "ZPH10\nLATHE",
         {"Press F1 to start ZPH10 Dazi", "Press F2 to start ZPH10 Lathe"}},
        {false, true, "ZPH10", nullptr, {"Press F1 to start ZPH10"}},
        {true, false, "ZPH10", nullptr, {"Press F1 to start ZPH10"}},
        {false, false, nullptr, nullptr, {"Press F1 to start ZPH10"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(root / "c");
        install(c.mill, c.lathe);
        TMainForm form({"not-a-file"});
        EXPECT_EQ(form.Fkeys[0]->visible(), c.f1 != nullptr);
        if (c.f1) {
            EXPECT_EQ(form.Captions[0], c.f1);
        }
        EXPECT_EQ(form.Fkeys[1]->visible(), c.f2 != nullptr);
        for (int i : {2, 5, 8})
            EXPECT_FALSE(form.Fkeys[i]->visible());
        std::vector<std::string> expected = c.starts;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(form.messages(), expected);
    }
    // An error start: the red line, the file's lines, the report and start hints only.
    std::ofstream(root / "why.txt") << "Card not found\r\nExit code 63\n";
    TMainForm form({"--error", (root / "why.txt").string()});
    EXPECT_TRUE(form.error_shown);
    EXPECT_EQ(form.messages(),
              (std::vector<std::string>{"Card not found", "Exit code 63",
                                        "Press F7 to generate a report",
                                        "Press F1 to start ZPH10"}));
}

TEST_F(StartMenu, F1StartsTheInstalledLatheControlInItsDirectory) {
    install(false, true);
    write_script(root / "c/zph10t/bin/runcnc.sh", "echo \"$PWD $*\" > \"$0.log\"\n");
    TMainForm form({});
    int key = UK_F1;
    form.CncFormKeyDown(key, 0);
    const fs::path log = root / "c/zph10t/bin/runcnc.sh.log";
    for (int i = 0; i < 200 && slurp(log).empty(); ++i)
        usleep(10000);
    EXPECT_EQ(slurp(log), (root / "c/zph10t").string() + " --lathe\n");
}

TEST_F(StartMenu, WhatCannotStartIsSaidAndTheMenuStays) {
    // No terminal and no editor on the path; the mill is installed without
    // its start script.
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::create_directories(root / "empty_bin");
    setenv("PATH", (root / "empty_bin").c_str(), 1);
    install(true, false);
    bool closed = false;
    {
        TMainForm form({});
        form.on_close = [&closed] { closed = true; };
        for (int key : {int(UK_F1), UK_F1 + 3, UK_F1 + 4}) {
            int k = key;
            form.CncFormKeyDown(k, 0);
        }
        ASSERT_EQ(g_shown.size(), 3u);
        EXPECT_NE(g_shown[0].find((root / "c/zph10").string() + "/bin/runcnc.sh"), std::string::npos)
            << g_shown[0];
        EXPECT_NE(g_shown[1].find("xterm"), std::string::npos) << g_shown[1];
        EXPECT_NE(g_shown[2].find("partedit"), std::string::npos) << g_shown[2];
        EXPECT_FALSE(closed);

        // The control's own editor script stands in for a missing editor.
        write_script(root / "c/zph10/bin/edit.sh", "echo started > \"$0.log\"\n");
        g_shown.clear();
        int k = UK_F1 + 4;
        form.CncFormKeyDown(k, 0);
        const fs::path log = root / "c/zph10/bin/edit.sh.log";
        for (int i = 0; i < 200 && slurp(log).empty(); ++i)
            usleep(10000);
        EXPECT_EQ(slurp(log), "started\n");
        EXPECT_TRUE(g_shown.empty());

        // A script that finds no editor says why on standard error and
        // fails: the menu shows what it said.
        write_script(root / "c/zph10/bin/edit.sh",
                     "echo 'edit.sh: no text editor found' >&2\nexit 1\n");
        k = UK_F1 + 4;
        form.CncFormKeyDown(k, 0);
        for (int i = 0; i < 1000 && g_shown.empty(); ++i)
            ui_app()->process_messages(10);
        ASSERT_EQ(g_shown.size(), 1u);
        EXPECT_NE(g_shown[0].find("edit.sh: no text editor found"), std::string::npos)
            << g_shown[0];
        EXPECT_FALSE(closed);
    }
    setenv("PATH", saved_path.c_str(), 1);
}

// Message texts are broken into lines that fit the box, at blanks and, in
// a long path, after its slashes; nothing of the text is lost.
TEST_F(StartMenu, LongMessagesAreBrokenIntoLinesThatFit) {
    TFontSpec font;
    font.size = 12;
    TBitmap scratch(1, 1);
    scratch.canvas()->font = font;
    const std::string path = "/tmp/a_rather_long_drive_root_for_a_station/c/zph10/bin/runcnc.sh";
    const std::string texts[] = {
        "Cannot start the control: " + path + " is missing or not executable.",
        "Short.",
        "Two paragraphs\nthe second one after its line end",
        std::string(120, 'x'),
    };
    for (const std::string& text : texts) {
        for (int width : {60, 150, 344}) {
            const std::vector<std::string> lines = startmenu_wrap_text(text, font, width);
            std::string joined, bare;
            for (const std::string& l : lines) {
                EXPECT_LE(scratch.canvas()->text_width(std::u32string(l.begin(), l.end())), width)
                    << "[" << l << "] of " << text;
                joined += l;
            }
            for (char c : text)
                if (c != ' ' && c != '\n') bare += c;
            joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
            EXPECT_EQ(joined, bare) << width;
        }
    }
    EXPECT_EQ(startmenu_wrap_text("Short.", font, 344), std::vector<std::string>{"Short."});
    EXPECT_EQ(startmenu_wrap_text("a\nb", font, 344), (std::vector<std::string>{"a", "b"}));
}

// The copy script leaves the report in a private stage; the start menu
// writes it into the folder chosen, blanks and all, never through a link.
TEST_F(StartMenu, ReportIsWrittenIntoTheFolderChosen) {
    install(true, false);
    write_script(root / "c/zph10/bin/report.sh", "touch report.zip\n");
    write_script(root / "c/zph10/bin/report_copy.sh",
                 "case \"$1\" in \"$ZPH10_ROOT\"*) exit 8;; esac\n"
                 "printf REPORT > \"$1/report.zip\"\n");
    fs::create_directories(root / "c/my reports");
    fs::create_directories(root / "outside");
    fs::create_directory_symlink(root / "outside", root / "c/link");
    TMainForm form({});
    fs::current_path(root);
    g_locations = {(root / "c/my reports").string()};
    menu_report(0);
    EXPECT_EQ(slurp(root / "c/my reports/report.zip"), "REPORT");
    EXPECT_EQ(g_shown, (std::vector<std::string>{"Report complete."}));
    // A folder link is refused; a failing copy is reported; a destination
    // that is no directory makes nothing.
    g_shown.clear();
    g_locations = {(root / "c/link").string()};
    menu_report(0);
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    write_script(root / "c/zph10/bin/report_copy.sh", "exit 3\n");
    g_locations = {(root / "c/my reports").string(), (root / "nowhere").string()};
    menu_report(0);
    menu_report(0);
    EXPECT_EQ(g_shown, (std::vector<std::string>{"Error copying files!", "Error copying files!"}));
}

TEST_F(StartMenu, UpdateRelaysQuestionsAbortsOnCancelAndPowersOffAfter68) {
    TMainForm form({});
    fs::create_directories(root / "medium");
    // Asks while its counter is below 2, then exits with 68; records every run.
    write_script(root / "medium/install.sh",
                 "src=\"$1\"; n=$(cat \"$src/count\" 2>/dev/null || echo 0)\n"
                 "echo \"$*\" >> \"$src/runs\"\n"
                 "echo $((n+1)) > \"$src/count\"\n"
                 "[ \"$2\" = --abort ] && { echo again > \"" + (root / "c/_install.out").string() +
                     "\"; exit 0; }\n"
                 "if [ $n -lt 2 ]; then echo \"Question $n\" > \"" +
                     (root / "c/_install.out").string() + "\"; exit 0; fi\n"
                 "exit 68\n");
    g_locations = {(root / "medium").string()};
    g_answers = {true, true, true, true};
    menu_update(0);
    const std::string src = (root / "medium").string();
    EXPECT_EQ(slurp(root / "medium/runs"), src + "\n" + src + "\n" + src + "\n");
    EXPECT_EQ(g_shown,
              (std::vector<std::string>{"Install the update from " + src + "?", "Question 0\n",
                                        "Question 1\n",
                                        "Update installed. To complete this update the control "
                                        "must be restarted."}));
    EXPECT_EQ(poweroffs(), "off\n");
    EXPECT_FALSE(fs::exists(root / "c/install.sh"));

    // Cancel at the first question: one run more with --abort, its question not shown.
    fs::remove(root / "medium/count");
    fs::remove(root / "medium/runs");
    g_shown.clear();
    g_locations = {src};
    g_answers = {true, false};
    menu_update(0);
    EXPECT_EQ(slurp(root / "medium/runs"), src + "\n" + src + " --abort\n");
    EXPECT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(poweroffs(), "off\n");

    // No install.sh: not an update disk; nothing runs.
    g_shown.clear();
    g_locations = {(root / "c").string()};
    menu_update(0);
    EXPECT_EQ(g_shown, (std::vector<std::string>{"Disk is not a valid update disk."}));

    // A script over the size limit does not run, and the operator is told why.
    fs::create_directories(root / "big");
    std::ofstream(root / "big/install.sh") << std::string(UPDATE_SCRIPT_MAX + 1, '#');
    fs::remove(root / "c/_install.out"); // the aborted run's last question
    g_shown.clear();
    g_locations = {(root / "big").string()};
    g_answers = {true};
    menu_update(0);
    ASSERT_EQ(g_shown.size(), 2u) << ::testing::PrintToString(g_shown);
    EXPECT_EQ(g_shown[1], "The update script is larger than 1 MiB and was not run.");
}

TEST_F(StartMenu, PoweroffAnsweredWithCancelDoesNothing) {
    TMainForm form({});
    g_answers = {false, true};
    menu_poweroff(0);
    EXPECT_EQ(poweroffs(), "");
    menu_poweroff(0);
    EXPECT_EQ(poweroffs(), "off\n");
}

// The setting carries arguments, given to the program as they stand (no
// shell reads them); a power-off that fails is reported and the menu stays.
TEST_F(StartMenu, PoweroffCommandTakesArgumentsAndReportsAFailure) {
    write_script(root / "off.sh", "for a in \"$@\"; do echo \"[$a]\"; done >> \"$0.log\"\n"
                                  "exit ${OFF_STATUS:-0}\n");
    setenv("ZPH10_POWEROFF_COMMAND", ((root / "off.sh").string() + "  -h   now;touch_x").c_str(),
           1);
    EXPECT_EQ(startmenu_poweroff_command(),
              (std::vector<std::string>{(root / "off.sh").string(), "-h", "now;touch_x"}));
    TMainForm form({});
    bool closed = false;
    form.on_close = [&] { closed = true; };
    form.show();
    g_answers = {true, true};
    setenv("OFF_STATUS", "3", 1);
    menu_poweroff(0);
    unsetenv("OFF_STATUS");
    EXPECT_EQ(slurp(root / "off.sh.log"), "[-h]\n[now;touch_x]\n");
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[1], "Poweroff failed (exit status 3).");
    EXPECT_FALSE(closed);
    EXPECT_FALSE(fs::exists("touch_x"));
    // A power-off that worked ends the menu.
    g_answers = {true};
    menu_poweroff(0);
    EXPECT_TRUE(closed);
    setenv("ZPH10_POWEROFF_COMMAND", (root / "poweroff.sh").c_str(), 1);
}

// Runs the program; its exit code and output.
int run_program(const std::string& env, const std::string& args, std::string* out) {
    const std::string cmd = "env " + env + " " + STARTMENU_PATH + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    out->clear();
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out->append(buf, n);
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(StartMenu, WithoutADisplayTheProgramSaysSoAndShowsItsErrorText) {
    std::ofstream(root / "why.txt") << "Card not found\n";
    std::string out;
    EXPECT_EQ(run_program("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
                          "--error '" + (root / "why.txt").string() + "'", &out),
              63);
    EXPECT_NE(out.find("*** An error has occurred! ***\nCard not found\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("startmenu needs a display"), std::string::npos) << out;
}

TEST_F(StartMenu, ScenarioShowsThePanelsAndF1StartsTheMillControl) {
    install(true, true);
    write_script(root / "c/zph10/bin/runcnc.sh", "echo \"$PWD $*\" > \"$0.log\"\n");
    const fs::path shot = root / "startmenu.png";
    std::ofstream(root / "script.txt") << "sleep 1500\nshot " << shot.string()
                                       << "\nkey F1\nsleep 1000\n";
    std::string out;
    EXPECT_EQ(run_program("QT_QPA_PLATFORM=offscreen ZPH10_SCENARIO='" +
                              (root / "script.txt").string() + "'",
                          "", &out),
              0)
        << out;
    EXPECT_EQ(slurp(root / "c/zph10/bin/runcnc.sh.log"), (root / "c/zph10").string() + " --mill\n");
    TBitmap img;
    ASSERT_TRUE(img.load_from_file(shot.string()));
    // The bound panels (F1, F2, F4, F5, F7, F8, F10) stand raised in the bottom
    // row; F3, F6 and F9 leave the form's colour.
    const int pw = img.width() / 10 - 1;
    const int y = img.height() - img.height() * 25 / 530;
    const TColor form_colour = img.canvas()->pixel(img.width() / 2, img.height() / 10);
    std::string raised;
    for (int i = 0; i < 10; ++i) {
        const int x = i * (pw + 1);
        raised += img.canvas()->pixel(x, y) != form_colour ? '1' : '0';
    }
    EXPECT_EQ(raised, "1101101101");
    if (const char* keep = std::getenv("ZPH_KEEP_SHOTS")) {
        (void)keep;
        fs::copy_file(shot, fs::temp_directory_path() / "startmenu.png",
                      fs::copy_options::overwrite_existing);
    }
}

// The message box of a missing start script and of an editor script that
// finds no editor, on the screen: each text stands whole inside the box,
// clear of the label's edges where a cut line would run into them.
TEST_F(StartMenu, ScenarioShowsTheMessagesOfWhatCannotStartWhole) {
    install(true, false);
    fs::create_directories(root / "empty_bin");
    // The control's own editor script, on a machine without an editor.
    fs::copy_file(fs::path(ZPH_SOURCE_DIR) / "tools/demo_home/edit.sh", root / "c/zph10/bin/edit.sh");
    const fs::path shots = root / "shots";
    fs::create_directories(shots);
    const auto shot = [&](const char* name) { return "shot " + (shots / name).string() + "\n"; };
    std::string s = "sleep 1500\n" + shot("menu.png");
    s += "key F1\nsleep 1000\n" + shot("runcnc.png") + "key Enter\nsleep 500\n";
    s += "key F5\nsleep 2500\n" + shot("editor.png") + "key Enter\nsleep 500\n";
    s += "key F10\nsleep 800\nkey Enter\nsleep 1500\n";
    std::ofstream(root / "script.txt") << s;
    std::string out;
    // The control's path is the only one the menu sees (no editor on it).
    EXPECT_EQ(run_program("QT_QPA_PLATFORM=offscreen ZPH10_SCENARIO='" +
                              (root / "script.txt").string() + "' timeout 60 env -u VISUAL -u EDITOR PATH='" +
                              (root / "empty_bin").string() + "'",
                          "", &out),
              0)
        << out;
    if (std::getenv("ZPH_KEEP_SHOTS"))
        fs::copy(shots, fs::temp_directory_path() / "startmenu_messages",
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    TBitmap menu;
    ASSERT_TRUE(menu.load_from_file((shots / "menu.png").string()));
    for (const char* name : {"runcnc.png", "editor.png"}) {
        TBitmap img;
        ASSERT_TRUE(img.load_from_file((shots / name).string())) << name;
        // The box: where the shot differs from the menu, inside its frame.
        int left = img.width(), right = -1, top = img.height(), bottom = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.canvas()->pixel(x, y) != menu.canvas()->pixel(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GT(right - left, img.width() / 3) << name << ": no message box";
        ++left;
        --right;
        const auto dark = [&](int x1, int x2) {
            int n = 0;
            for (int y = top; y <= bottom; ++y)
                for (int x = x1; x <= x2; ++x) {
                    const uint32_t rgb = ui_color_to_rgb(img.canvas()->pixel(x, y));
                    n += (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF) < 300;
                }
            return n;
        };
        // Text in the box, none at the label's outer columns (8 pixels in).
        EXPECT_GT(dark(left + 12, right - 12), 200) << name;
        EXPECT_EQ(dark(left + 8, left + 10), 0) << name;
        EXPECT_EQ(dark(right - 10, right - 8), 0) << name;
    }
}

// The keys that open dialogs, driven by a key script: the report's and the
// update's location choosers left with Esc, the update's chooser given a
// medium without an update (its message answered with Enter), then the
// power-off question answered with Enter ends the program.
TEST_F(StartMenu, ScenarioDrivesTheDialogsOfReportUpdateAndPoweroff) {
    install(true, false);
    const fs::path shots = root / "shots";
    fs::create_directories(shots);
    const auto shot = [&](const char* name) { return "shot " + (shots / name).string() + "\n"; };
    std::string s = "sleep 1500\n" + shot("menu.png");
    s += "key F7\nsleep 800\n" + shot("report_chooser.png") + "key Esc\nsleep 500\n";
    s += "key F8\nsleep 800\n" + shot("update_chooser.png") + "key Esc\nsleep 500\n";
    s += shot("menu_again.png");
    s += "key F10\nsleep 800\n" + shot("poweroff_question.png") + "key Enter\nsleep 1500\n";
    std::ofstream(root / "script.txt") << s;
    std::string out;
    EXPECT_EQ(run_program("QT_QPA_PLATFORM=offscreen ZPH10_SCENARIO='" +
                              (root / "script.txt").string() + "' timeout 60",
                          "", &out),
              0)
        << out;
    EXPECT_EQ(poweroffs(), "off\n");
    TBitmap menu, report, update, again, question;
    ASSERT_TRUE(menu.load_from_file((shots / "menu.png").string()));
    ASSERT_TRUE(report.load_from_file((shots / "report_chooser.png").string()));
    ASSERT_TRUE(update.load_from_file((shots / "update_chooser.png").string()));
    ASSERT_TRUE(again.load_from_file((shots / "menu_again.png").string()));
    ASSERT_TRUE(question.load_from_file((shots / "poweroff_question.png").string()));
    const auto differs = [](const TBitmap& a, const TBitmap& b) {
        for (int y = 0; y < a.height(); y += 2)
            for (int x = 0; x < a.width(); x += 2)
                if (a.canvas()->pixel(x, y) != b.canvas()->pixel(x, y)) return true;
        return false;
    };
    // Each dialog showed over the menu, and the menu came back after the choosers.
    EXPECT_TRUE(differs(menu, report));
    EXPECT_TRUE(differs(menu, update));
    EXPECT_TRUE(differs(menu, question));
    EXPECT_FALSE(differs(menu, again));
}

} // namespace
