// The main screen as an operator meets it: the control started in a fresh
// demo home (also under a drive root with capital letters), its main menu's
// colours and soft-key captions read from a screen shot, a start without a
// display, and the control reached through its VNC platform.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zph10/tests/scenario_harness.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using scenario::read_file;

struct run_result {
    int code = -1;
    bool signalled = false;
    std::string output;
};

const char* const NO_DISPLAY = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
const char* const OFFSCREEN = "QT_QPA_PLATFORM=offscreen";

class MainScreen : public ::testing::Test {
  protected:
    fs::path base, root, home;

    void SetUp() override {
        base = fs::temp_directory_path() / ("zph10m_main_screen_" + std::to_string(getpid()));
        fs::remove_all(base);
        make_home(base / "root");
    }
    void TearDown() override { fs::remove_all(base); }

    // A fresh demo home under the drive root r, as the demo script makes it.
    void make_home(const fs::path& r) {
        root = r;
        home = root / "c" / "zph10";
        ASSERT_TRUE(scenario::make_demo_home(root));
        // Log level 5: the start-up lines and every status message reach the
        // log (the scripts wait for the main menu's "Stopped" there).
        ASSERT_EQ(run({"--setparm", "140", "5"}, OFFSCREEN).code, 66);
    }

    // Runs the control in the home; env holds the display settings
    // ("QT_QPA_PLATFORM=offscreen", or unset ones as "-u NAME").
    run_result run(const std::vector<std::string>& args, const std::string& env,
                   const std::string& script = "") {
        const fs::path script_path = base / "script.txt";
        std::ofstream(script_path) << script;
        const fs::path out_path = base / "out.txt";
        std::string cmd =
            "cd '" + home.string() + "' && env " + env + " ZPH10_ROOT='" + root.string() + "' ";
        if (!script.empty()) cmd += "ZPH10_SCENARIO='" + script_path.string() + "' ";
        cmd += "timeout 120 " + std::string(ZPH10M_PATH);
        for (const auto& a : args)
            cmd += " '" + a + "'";
        cmd += " >'" + out_path.string() + "' 2>&1";
        const int st = std::system(cmd.c_str());
        run_result r;
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        // timeout and the shell report a signal as 128 + its number.
        r.signalled = !WIFEXITED(st) || r.code > 128;
        r.output = read_file(out_path);
        return r;
    }

    std::string log() { return read_file(home / "msg_log.txt"); }
    std::string wait_for_menu() {
        return "wait_file " + (home / "msg_log.txt").string() + " Stopped 60000\n";
    }
};

TEST_F(MainScreen, WithoutADisplayTheCommandLineIsAnsweredAndAnyOtherStartEnds63) {
    run_result r = run({"--version"}, NO_DISPLAY);
    EXPECT_EQ(r.code, 66) << r.output;
    EXPECT_NE(r.output.find("v2.38"), std::string::npos) << r.output;

    r = run({"--bogus"}, NO_DISPLAY);
    EXPECT_EQ(r.code, 63) << r.output;
    EXPECT_NE(r.output.find("Usage:"), std::string::npos) << r.output;

    r = run({}, NO_DISPLAY);
    EXPECT_EQ(r.code, 63) << r.output;
    EXPECT_FALSE(r.signalled);
    EXPECT_NE(r.output.find("needs a display"), std::string::npos) << r.output;

    // A display that is named but cannot be opened ends the same way.
    r = run({}, "-u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=:1999");
    EXPECT_EQ(r.code, 63) << r.output;
    EXPECT_FALSE(r.signalled);
    EXPECT_NE(r.output.find("needs a display"), std::string::npos) << r.output;
    // The command line needs no screen: --version is answered also then.
    r = run({"--version"}, "-u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=:1999");
    EXPECT_EQ(r.code, 66) << r.output;
    EXPECT_FALSE(r.signalled);
    EXPECT_NE(r.output.find("v2.38"), std::string::npos) << r.output;

    for (const auto& entry : fs::directory_iterator(home))
        EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
}

// The first start of a fresh home under a drive root spelled with capitals
// reaches the main menu without a missing setup file.
TEST_F(MainScreen, FirstStartUnderACapitalisedRootFindsEverySetupFile) {
    fs::remove_all(base);
    make_home(base / "Home" / "Ann" / "Cnc");
    const run_result r = run({}, OFFSCREEN, wait_for_menu() + "close\nsleep 10000\n");
    EXPECT_EQ(r.code, 66) << r.output;
    const std::string l = log();
    EXPECT_NE(l.find("Stopped"), std::string::npos) << l;
    for (const char* missing : {"Could not open", "not found", "Using defaults"}) {
        EXPECT_EQ(l.find(missing), std::string::npos) << l;
        EXPECT_EQ(r.output.find(missing), std::string::npos) << r.output;
    }
    EXPECT_EQ(r.output.find("@"), std::string::npos) << r.output; // no untranslated key
}

// A rectangle of a shot in device pixels: left, top, width, height.
struct rect_t {
    int x, y, w, h;
};

int count_colour(const TBitmap& img, rect_t r, TColor colour) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h && y < img.height(); ++y)
        for (int x = r.x; x < r.x + r.w && x < img.width(); ++x)
            if (img.canvas()->pixel(x, y) == colour) ++n;
    return n;
}

// Where the 640 by 480 design surface lies in a shot of the main window.
struct surface_t {
    double scale;
    int left, top, width, height;
    explicit surface_t(const TBitmap& shot) {
        scale = std::min(shot.width() / 640.0, shot.height() / 480.0);
        width = static_cast<int>(640 * scale + 0.5);
        height = static_cast<int>(480 * scale + 0.5);
        left = (shot.width() - width) / 2;
        top = (shot.height() - height) / 2;
    }
    // A rectangle given in screen units, inclusive.
    rect_t units(int x1, int y1, int x2, int y2) const {
        const int l = left + static_cast<int>(x1 * scale), t = top + static_cast<int>(y1 * scale);
        return {l, t, left + static_cast<int>((x2 + 1) * scale) - l,
                top + static_cast<int>((y2 + 1) * scale) - t};
    }
    // The panel of soft key i (0 to 9), as the form lays them out.
    rect_t key(int i) const {
        const int w = width / 10 - 1, h = static_cast<int>(height / 10.6);
        return {left + i * (w + 1), top + height - h, w, h};
    }
};

// Colours of the default scheme (BBGGRR), which the demo home uses.
constexpr TColor NAVY = 0x800000, WHITE = 0xFFFFFF, BLACK = 0x000000, YELLOW = 0x00F7FF;

// A caption that is cut at its panel's edge leaves its pixels on the panel's
// outermost columns, which otherwise show only the background.
void expect_caption_inside(const TBitmap& shot, const surface_t& s, int key, const char* screen) {
    const rect_t k = s.key(key);
    for (int x : {k.x, k.x + k.w - 1}) {
        const rect_t column{x, k.y, 1, k.h};
        EXPECT_EQ(count_colour(shot, column, NAVY), k.h) << screen << " F" << key + 1 << " x " << x;
    }
    // The panel is drawn at all: text pixels inside it.
    EXPECT_GT(count_colour(shot, k, WHITE), 20) << screen << " F" << key + 1;
}

TEST_F(MainScreen, NotHomedMainMenuShowsItsPromptAndCaptionsInTheSchemeColours) {
    const fs::path menu_png = base / "menu.png", exit_png = base / "exit.png";
    const std::string script = wait_for_menu() + "sleep 1500\nshot " + menu_png.string() +
                               "\nkey F10\nidle 1500\nshot " + exit_png.string() +
                               "\nkey F9\nsleep 10000\n";
    const run_result r = run({}, OFFSCREEN, script);
    EXPECT_EQ(r.code, 66) << r.output;
    TBitmap menu, exitm;
    ASSERT_TRUE(menu.load_from_file(menu_png.string()));
    ASSERT_TRUE(exitm.load_from_file(exit_png.string()));
    const surface_t s(menu);

    // The home prompt: black prompt text on its white box at the top of the
    // body (the body starts at y 197), not on the navy screen background.
    const rect_t prompt = s.units(220, 200, 420, 240);
    const int area = prompt.w * prompt.h;
    EXPECT_GT(count_colour(menu, prompt, WHITE), area / 2);
    EXPECT_GT(count_colour(menu, prompt, BLACK), area / 50);

    // The operator window's message line: yellow text on navy, as the list
    // above it, not in inverse video.
    const rect_t message = s.units(350, 91 + 77, 630, 91 + 98);
    EXPECT_GT(count_colour(menu, message, NAVY), message.w * message.h * 8 / 10);
    EXPECT_LT(count_colour(menu, message, YELLOW), message.w * message.h / 5);

    // Not homed: F1, F3, F7 and F10; the exit menu's F9 leaves the control.
    for (int key : {0, 2, 6, 9})
        expect_caption_inside(menu, s, key, "main menu");
    expect_caption_inside(exitm, s, 8, "exit menu");
}

// Without a display the control is reached through its VNC platform.
TEST_F(MainScreen, TheVncPlatformServesTheScreen) {
    // A port that is free now.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);
    close(probe);

    const fs::path script_path = base / "script.txt";
    std::ofstream(script_path) << wait_for_menu() << "sleep 2000\nclose\nsleep 10000\n";
    const std::string platform = "vnc:size=800x600:port=" + std::to_string(port);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(home.c_str()) != 0) _exit(127);
        setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        setenv("ZPH10_ROOT", root.c_str(), 1);
        setenv("ZPH10_SCENARIO", script_path.c_str(), 1);
        unsetenv("DISPLAY");
        const std::string out = (base / "out.txt").string();
        if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(127);
        execl(ZPH10M_PATH, "zph10m", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);

    // A viewer's first read is the server's protocol version.
    std::string banner;
    for (int i = 0; i < 600 && banner.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            char buf[12] = {};
            if (recv(fd, buf, sizeof buf, MSG_WAITALL) == sizeof buf)
                banner.assign(buf, sizeof buf);
        }
        close(fd);
    }
    EXPECT_EQ(banner.substr(0, 8), "RFB 003.") << read_file(base / "out.txt");

    int status = 0;
    for (int i = 0; i < 1200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 66) << read_file(base / "out.txt");
}

} // namespace
