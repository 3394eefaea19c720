// The end-to-end harness the scenario tests share: a demo home of a test's
// own, assembled by the project's own programs, and the built control run in
// it offscreen with a key script.
#pragma once

#include <cctype>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/ui.h"

namespace scenario {

namespace fs = std::filesystem;

// A directory of the test program's own: <tmp>/zph10m_<tag>_<pid>_<unique>,
// made empty. The unique part keeps test programs that share the temporary
// directory and happen to have the same process id apart.
inline fs::path fresh_base(const std::string& tag) {
    std::string name = (fs::temp_directory_path() /
                        ("zph10m_" + tag + "_" + std::to_string(getpid()) + "_XXXXXX"))
                           .string();
    if (mkdtemp(name.data())) return fs::path(name);
    const fs::path base =
        fs::temp_directory_path() / ("zph10m_" + tag + "_" + std::to_string(getpid()));
    fs::remove_all(base);
    return base;
}

// Assembles a demo home under the drive root `root` (home root/c/zph10);
// false when the script failed.
inline bool make_demo_home(const fs::path& root) {
    const std::string cmd = std::string(ZPH_SOURCE_DIR) + "/tools/demo_home/make_demo_home.sh " +
                            ZPH_BINARY_DIR + " '" + root.string() + "' >/dev/null";
    return std::system(cmd.c_str()) == 0;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The script lines that type text, one key a character (shift for a
// capital). When pause_ms is not 0 each key is taken before the next: the
// script waits until the control is back in its key wait, at most pause_ms.
inline std::string typed(const std::string& text, int pause_ms = 0) {
    std::string s;
    for (char c : text) {
        s += c == ' '                                      ? std::string("key Space\n")
             : std::isupper(static_cast<unsigned char>(c)) ? std::string("key shift+") + c + "\n"
                                                           : std::string("key ") + c + "\n";
        if (pause_ms) s += "idle " + std::to_string(pause_ms) + " 0\n";
    }
    return s;
}

// Runs zph10m offscreen in the home of `root` with a key script (none when
// empty); `env` adds NAME=VALUE words to its environment. Its output goes to
// root/out.txt, appended when `append`. Returns the exit code, -1 when the
// control did not end by itself.
inline int run_control(const fs::path& root, const std::vector<std::string>& args,
                       const std::string& script, const std::string& env = "", int timeout_s = 120,
                       bool append = false) {
    const fs::path script_path = root / "script.txt";
    std::ofstream(script_path) << script;
    std::string cmd = "cd '" + (root / "c" / "zph10").string() + "' && env ZPH10_ROOT='" +
                      root.string() + "' QT_QPA_PLATFORM=offscreen " + env + " ";
    if (!script.empty()) cmd += "ZPH10_SCENARIO='" + script_path.string() + "' ";
    cmd += "timeout " + std::to_string(timeout_s) + " " + std::string(ZPH10M_PATH);
    for (const auto& a : args)
        cmd += " '" + a + "'";
    cmd += (append ? " >>'" : " >'") + (root / "out.txt").string() + "' 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Runs zph10m like run_control (output appended to root/out.txt) and ends
// it from outside as the system would, with SIGTERM, once `stop_file` exists
// (or after timeout_s). True when the control was still running then.
inline bool run_control_terminated(const fs::path& root, const std::vector<std::string>& args,
                                   const std::string& script, const fs::path& stop_file,
                                   int timeout_s = 300) {
    const fs::path script_path = root / "script.txt";
    std::ofstream(script_path) << script;
    std::string cmd = "cd '" + (root / "c" / "zph10").string() + "' && exec env ZPH10_ROOT='" +
                      root.string() + "' QT_QPA_PLATFORM=offscreen ZPH10_SCENARIO='" +
                      script_path.string() + "' " + std::string(ZPH10M_PATH);
    for (const auto& a : args)
        cmd += " '" + a + "'";
    cmd += " >>'" + (root / "out.txt").string() + "' 2>&1";
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The shell execs the control, so `pid` is the control itself.
    bool running = true;
    int st = 0;
    for (int waited_ms = 0; waited_ms < timeout_s * 1000; waited_ms += 200) {
        if (waitpid(pid, &st, WNOHANG) == pid) {
            running = false;
            break;
        }
        if (fs::exists(stop_file)) {
            // The file may still be being written.
            usleep(1500 * 1000);
            break;
        }
        usleep(200 * 1000);
    }
    if (!running) return false;
    kill(pid, SIGTERM);
    // A control that does not end within a minute is killed.
    for (int waited_ms = 0; waited_ms < 60000; waited_ms += 200) {
        if (waitpid(pid, &st, WNOHANG) == pid) return true;
        usleep(200 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return true;
}

// A scenario test's demo home: the drive root <tmp>/zph10m_<tag>_<pid>/run
// with the home root/c/zph10. The fixtures derive from it next to their test
// class.
// ZPH10_ROOT as the process has it: set or not, and its value.
struct root_setting {
    bool set = false;
    std::string value;
    static root_setting now() {
        const char* v = std::getenv("ZPH10_ROOT");
        return v ? root_setting{true, v} : root_setting{};
    }
    bool operator==(const root_setting&) const = default;
};

// ZPH10_ROOT names a drive root for the calls a test makes in its own
// process (the setup readers and writers, a post) while this lives; the
// setting found is put back after, so that no later test in the process
// (nor a tool it starts) takes a root that went with another test's home.
class root_env {
  public:
    explicit root_env(const fs::path& root) : before_(root_setting::now()) {
        setenv("ZPH10_ROOT", root.c_str(), 1);
    }
    ~root_env() {
        if (before_.set)
            setenv("ZPH10_ROOT", before_.value.c_str(), 1);
        else
            unsetenv("ZPH10_ROOT");
    }
    root_env(const root_env&) = delete;
    root_env& operator=(const root_env&) = delete;

  private:
    root_setting before_;
};

// The working folder and the drive root of a home, as the control has them,
// for the setup calls made in the test's process; both put back after.
class in_home {
  public:
    in_home(const fs::path& root, const fs::path& home)
        : cwd_(fs::current_path()), root_(root) {
        fs::current_path(home);
    }
    ~in_home() { fs::current_path(cwd_); }
    in_home(const in_home&) = delete;
    in_home& operator=(const in_home&) = delete;

  private:
    fs::path cwd_;
    root_env root_;
};

struct demo_site {
    fs::path root, home;
    root_setting root_before;

    // A fresh demo home; false when it could not be assembled.
    bool make_site(const std::string& tag) {
        root_before = root_setting::now();
        root = fresh_base(tag) / "run";
        home = root / "c" / "zph10";
        return make_demo_home(root);
    }
    // Gone after the test unless ZPH_KEEP_SHOTS asks to keep the shots. The
    // test leaves ZPH10_ROOT as it found it.
    void remove_site() const {
        EXPECT_TRUE(root_setting::now() == root_before)
            << "ZPH10_ROOT left set to " << root_setting::now().value;
        if (!std::getenv("ZPH_KEEP_SHOTS")) fs::remove_all(root.parent_path());
    }
    std::string shot(const std::string& name) const { return (root / name).string(); }
    static std::string read(const fs::path& p) { return read_file(p); }
};

struct rect_t {
    int x, y, w, h;
};

// The 640 by 480 surface inside a shot (kept at 4:3 and centred).
struct surface_t {
    int left = 0, top = 0, w = 0, h = 0;
    explicit surface_t(const TBitmap& img) {
        w = img.width();
        h = img.height();
        if (w * 3 / 4 <= h) {
            top = (h - w * 3 / 4) / 2;
            h = w * 3 / 4;
        } else {
            left = (w - h * 4 / 3) / 2;
            w = h * 4 / 3;
        }
    }
    // A rectangle of the surface in the shot's pixels.
    rect_t at(int x, int y, int rw, int rh) const {
        return {left + x * w / 640, top + y * h / 480, rw * w / 640, rh * h / 480};
    }
};

// Pixels of a colour in the rectangle x1..x2, y1..y2 (surface units, the
// far edges left out) of a shot.
inline int count_colour(const TBitmap& img, TColor colour, int x1, int y1, int x2, int y2) {
    const rect_t r = surface_t(img).at(x1, y1, x2 - x1, y2 - y1);
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            n += img.canvas()->pixel(x, y) == colour;
    return n;
}

// The screen's background, taken above the soft keys at the left edge where
// no screen draws.
inline TColor screen_background(const TBitmap& img) {
    const rect_t p = surface_t(img).at(2, 430, 1, 1);
    return img.canvas()->pixel(p.x, p.y);
}

// Pixels of a surface rectangle (far edges left out) that are not background.
inline int drawn(const TBitmap& img, int x1, int y1, int x2, int y2) {
    const TColor bg = screen_background(img);
    const rect_t r = surface_t(img).at(x1, y1, x2 - x1, y2 - y1);
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            n += img.canvas()->pixel(x, y) != bg;
    return n;
}

// A pixel of the screens' text colour (yellow), anti-aliased edges included.
inline bool text_coloured(const TBitmap& img, int x, int y) {
    const uint32_t rgb = ui_color_to_rgb(img.canvas()->pixel(x, y));
    return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) < 120;
}

// Pixels of the text colour in a surface rectangle (far edges left out).
inline int text_ink(const TBitmap& img, int x1, int y1, int x2, int y2) {
    const rect_t r = surface_t(img).at(x1, y1, x2 - x1, y2 - y1);
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            n += text_coloured(img, x, y);
    return n;
}

// The shot's pixels from the first to the last column of a surface
// rectangle that holds the text colour; 0 when none does.
inline int text_span(const TBitmap& img, int x1, int y1, int x2, int y2) {
    const rect_t r = surface_t(img).at(x1, y1, x2 - x1, y2 - y1);
    int first = -1, last = -1;
    for (int x = r.x; x < r.x + r.w; ++x)
        for (int y = r.y; y < r.y + r.h; ++y)
            if (text_coloured(img, x, y)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// The width in the shot's pixels of a text in the screens' Helvetica 12,
// scaled as the shot's surface is.
inline int text_width_in_shot(const TBitmap& img, const std::string& text) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui_app();
    TBitmap measure(1, 1);
    measure.canvas()->font.name = "Helvetica";
    measure.canvas()->font.size = std::max(1, static_cast<int>(12 * surface_t(img).w / 640.0));
    return measure.canvas()->text_width(std::u32string(text.begin(), text.end()));
}

// Shots loaded once each, by path, for the checks that read one many times.
struct shot_cache {
    const TBitmap& load(const std::string& path) {
        std::unique_ptr<TBitmap>& img = shots[path];
        if (!img) {
            img = std::make_unique<TBitmap>();
            EXPECT_TRUE(img->load_from_file(path)) << path;
        }
        return *img;
    }
    std::map<std::string, std::unique_ptr<TBitmap>> shots;
};

} // namespace scenario
