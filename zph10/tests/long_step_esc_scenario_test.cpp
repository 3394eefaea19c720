// Esc pressed while a long step of an engraving runs, in the control as the
// operator meets it: the CAM menu's Engrave on a drawing of many scattered
// segments, with Esc sent once the reading, the chains, the tree of their
// ends, their order, the operations, the post's copy of the program or the
// post has begun, and on one long path while its chain grows. The script's
// steps after a wait for a stretch's note run at the note, so the Esc is
// waiting when the stretch first looks at the keys, however fast the
// machine; each step ends at the Esc there, the control goes back to where
// the engraving began, and no program is written. The same for the graph of
// a large program.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// n segments of 0.3 scattered over a square, one in about nine square units.
void write_segments(const fs::path& path, int n) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "0\nSECTION\n2\nENTITIES\n");
    std::mt19937 gen(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double side = 3 * std::sqrt(static_cast<double>(n));
    for (int k = 0; k < n; ++k) {
        const double x = side * unit(gen), y = side * unit(gen), a = 6.283185307179586 * unit(gen);
        std::fprintf(f, "0\nLINE\n8\n0\n10\n%.4f\n20\n%.4f\n11\n%.4f\n21\n%.4f\n", x, y,
                     x + 0.3 * std::cos(a), y + 0.3 * std::sin(a));
    }
    std::fprintf(f, "0\nENDSEC\n0\nEOF\n");
    std::fclose(f);
}

// One open path of n lines, stored in a shuffled order, every second line
// backwards: its chain is built in one piece.
void write_path(const fs::path& path, int n) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "0\nSECTION\n2\nENTITIES\n");
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::mt19937 gen(5);
    std::shuffle(order.begin(), order.end(), gen);
    const auto x = [](int i) { return (i % 500) * 0.2; };
    const auto y = [](int i) { return (i / 500) * 0.4 + (i % 2) * 0.1; };
    for (int k : order) {
        const int a = k % 2 ? k + 1 : k, b = k % 2 ? k : k + 1;
        std::fprintf(f, "0\nLINE\n8\n0\n10\n%.4f\n20\n%.4f\n11\n%.4f\n21\n%.4f\n", x(a), y(a), x(b),
                     y(b));
    }
    std::fprintf(f, "0\nENDSEC\n0\nEOF\n");
    std::fclose(f);
}

struct LongStepEscScenario : ::testing::Test, scenario::demo_site {
    void SetUp() override {
        ASSERT_TRUE(make_site("stepesc"));
        fs::create_directories(home / "ncfiles");
        write_segments(home / "ncfiles" / "many.dxf", 60000);
        write_segments(home / "ncfiles" / "few.dxf", 15000);
        write_path(home / "ncfiles" / "path.dxf", 30000);
        ASSERT_EQ(scenario::run_control(root, {"--setparm", "140", "5"}, "", "", 240), 66);
    }
    void TearDown() override { remove_site(); }
    static std::string typed(const std::string& keys) {
        std::string t;
        for (char c : keys)
            t += std::string("key ") + c + "\nsleep 150\n";
        return t;
    }
    // Esc once the step (or a stretch of it) has begun; the step says it
    // ended by it there.
    std::string esc_during(const std::string& step) const {
        std::string file = step;
        std::replace(file.begin(), file.end(), ' ', '_');
        return "wait_note \"" + step + "\" 120000\nkey Esc\nwait_note \"" + step +
               " cancelled\" 20000\nsleep 1500\nshot " + shot(file + "_cancelled.png") + "\n";
    }
    // From the main menu, the CAM menu's Engrave on a drawing: the chooser,
    // the drawing read. An engraving ends in the main menu.
    static std::string engrave(const std::string& name) {
        return "sleep 2000\nkey F5\nidle 1500\nkey F2\nidle 2000\n" + typed(name) + "key Enter\n";
    }
};

// From the start: the control homed, in the main menu.
std::string homed_start(const fs::path& home) {
    const std::string log = (home / "msg_log.txt").string();
    return "wait_file " + log + " Stopped 60000\nidle 5000\nkey alt+s\nidle 4000\n";
}

// Ends the control from the main menu and checks that the script ran
// through and that no engraving left a program or reached the job.
void expect_nothing_engraved(const LongStepEscScenario& t, std::string s, int timeout_s) {
    s += "sleep 1500\nkey F10\nidle 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(t.root, {}, s, "", timeout_s), 66);
    const std::string out = t.read(t.root / "out.txt");
    EXPECT_EQ(out.find("scenario:"), std::string::npos) << out;
    for (const char* name : {"many", "few", "path"}) {
        EXPECT_FALSE(fs::exists(t.home / "ncfiles" / (std::string(name) + ".cnc"))) << name;
        EXPECT_EQ(t.read(t.home / "zph10m.job").find(name), std::string::npos) << name;
    }
}

// The reading, then the chains, their order and the operations.
TEST_F(LongStepEscScenario, EscEndsTheReadingAndEachStepAfterIt) {
    std::string s = homed_start(home);
    // Reading: the chooser comes back; Esc leaves it.
    s += engrave("many") + esc_during("read") + "key Esc\nidle 1500\n";
    // F10, typed while the drawing is read, accepts its zero.
    for (const char* step : {"chains", "order", "conversion"})
        s += engrave("many") + "wait_note read 120000\nkey F10\n" + esc_during(step);
    expect_nothing_engraved(*this, s, 600);
}

// The tree is met at its first look at the keys: a smaller drawing does.
// One long path: Esc while its one chain grows.
TEST_F(LongStepEscScenario, EscEndsTheTreeAndAChainWhileItGrows) {
    std::string s = homed_start(home);
    s += engrave("few") + "wait_note read 120000\nkey F10\n" + esc_during("tree");
    s += engrave("path") + "wait_note read 120000\nkey F10\n" + esc_during("first chain");
    expect_nothing_engraved(*this, s, 600);
}

// The post: after the engraving form, filled in and accepted, Esc while the
// program is copied; then, the form keeping its values, while the
// operations are posted.
TEST_F(LongStepEscScenario, EscEndsThePostsCopyAndThePost) {
    std::string s = homed_start(home);
    const std::string to_form = "wait_note read 120000\nkey F10\nwait_note conversion 120000\nsleep 8000\n";
    s += engrave("few") + to_form;
    s += "shot " + shot("form.png") + "\nkey Down\nsleep 200\n" + typed("0.1") + "key Enter\nsleep 300\n" +
         typed("0.01") + "key Enter\nsleep 300\n" + typed("1") + "key Enter\nsleep 300\n" + typed("1000") +
         "key Enter\nsleep 300\nkey Down\nsleep 200\n" + typed("5") + "key Enter\nsleep 300\n" +
         typed("60") + "key Enter\nsleep 300\nkey F10\n" + esc_during("post copy");
    s += engrave("few") + to_form + "key F10\n" + esc_during("post");
    expect_nothing_engraved(*this, s, 600);
}

// The graph of a large program: Esc while it draws ends it, and the job's
// file stays as it was.
TEST_F(LongStepEscScenario, EscEndsTheGraphOfALargeProgramWhileItDraws) {
    std::string program = "G20 G90 G17\nG0 X0 Y0 Z0.1\nG1 Z-0.1 F200\n";
    for (int i = 0; i < 200000; ++i)
        program += "G1 X" + std::to_string((i % 200) * 0.01) + " Y" + std::to_string((i / 200) * 0.002) + "\n";
    program += "G0 Z0.5\nM30\n";
    std::ofstream(home / "ncfiles" / "test.cnc") << program;
    const std::string log = (home / "msg_log.txt").string();
    std::string s = "wait_file " + log + " Stopped 60000\nidle 5000\nkey alt+s\nidle 4000\nkey F8\n";
    s += esc_during("graph") + "sleep 1500\nkey F10\nidle 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 600), 66);
    const std::string out = read(root / "out.txt");
    EXPECT_EQ(out.find("scenario:"), std::string::npos) << out;
    EXPECT_EQ(read(home / "ncfiles" / "test.cnc"), program);
}

} // namespace
