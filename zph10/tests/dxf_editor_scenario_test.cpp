// A drawing and math help in the conversational editor: a new part, the
// insert menu's Import DXF, a slot-shaped contour picked with the mouse as
// one chain, its first operation set on the entry screen and carried to the
// line and arc operations in the list; then a Linear whose X comes from
// math help's right triangle of sides 3 and 4, copied with the focus moved
// to the form.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A slot of two lines and two half circles (0..4 by 0..2 between the
// arcs' centres), and a small circle under it that is left alone.
const char* const SLOT_DXF =
    "0\nSECTION\n2\nENTITIES\n"
    "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n4\n21\n0\n"
    "0\nARC\n8\n0\n10\n4\n20\n1\n40\n1\n50\n270\n51\n90\n"
    "0\nLINE\n8\n0\n10\n4\n20\n2\n11\n0\n21\n2\n"
    "0\nARC\n8\n0\n10\n0\n20\n1\n40\n1\n50\n90\n51\n270\n"
    "0\nCIRCLE\n8\n0\n10\n2\n20\n-1.6\n40\n0.4\n"
    "0\nENDSEC\n0\nEOF\n";

struct DxfEditorScenario : ::testing::Test, scenario::demo_site {
    void SetUp() override {
        ASSERT_TRUE(make_site("dxfedit"));
        fs::create_directories(root / "c" / "vantorix");
        fs::create_directories(home / "ncfiles");
        std::ofstream(home / "ncfiles" / "slot.dxf") << SLOT_DXF;
        ASSERT_EQ(run({"--setparm", "140", "5"}), 66);
    }
    void TearDown() override { remove_site(); }
    int run(const std::vector<std::string>& args, const std::string& script = "") {
        return scenario::run_control(root, args, script, "", 240, true);
    }
    // Keys one by one, each taken before the next: the control back at rest
    // in its key wait, for a while after a key that may change the screen (at
    // most twice the pause).
    static std::string keys(const std::vector<std::string>& names, int pause_ms = 300) {
        std::string s;
        for (const std::string& k : names)
            s += "key " + k + "\nidle " + std::to_string(2 * pause_ms) +
                 (pause_ms >= 800 ? "\n" : " 0\n");
        return s;
    }
    static std::string type(const std::string& text) {
        std::vector<std::string> names;
        for (char c : text)
            names.push_back(std::string(1, c));
        return keys(names, 150);
    }
    std::string snap(const std::string& name) const {
        return "idle 2400\nshot " + shot(name) + "\n";
    }
};

// The operations of a saved program as vtxtool dumps them.
std::string dump_of(const fs::path& program, const fs::path& out) {
    const std::string cmd = std::string(VTXTOOL_PATH) + " dump '" + program.string() + "' >'" +
                            out.string() + "'";
    if (std::system(cmd.c_str()) != 0) return "";
    return scenario::read_file(out);
}

TEST_F(DxfEditorScenario, ChainFromADrawingAndAValueFromMathHelp) {
    std::string s = "wait_file " + (home / "msg_log.txt").string() + " Stopped 60000\nidle 5000\n";
    s += keys({"alt+s"}, 5000) + keys({"F5"}, 1500) + keys({"F1"}, 1500);
    // A new part; the insert menu opens on it.
    s += keys({"F1"}, 800) + type("slot") + keys({"Enter"}, 1500) + keys({"F10"}, 1200);
    s += snap("insert_menu.png") + keys({"F6"}, 800) + snap("other_menu.png");
    s += keys({"F8"}, 1500) + snap("choose.png") + type("slot") + keys({"Enter"}, 2500) + snap("zero.png");
    // Zero as drawn; Contour; a click on the slot's upper line right of
    // its middle picks it from its right end; the whole chain; Done opens
    // the entry screen.
    s += keys({"F10"}, 1000) + snap("import_menu.png") + keys({"F1"}, 1000) + "click 360 34\nsleep 600\n" +
         snap("picked.png") + keys({"F3"}, 1000) + snap("chain.png") + keys({"F10"}, 2000) +
         snap("entry.png");
    // The plunge to Z -0.25 at feed 12; accepted, the window again; Esc
    // back to the list.
    s += keys({"Down", "Down"}) + type("-.25") + keys({"Enter"}) + keys({"Down", "Down", "Down"}) +
         type("12") + keys({"Enter"}) + snap("entry_filled.png") + keys({"F10"}, 2000) +
         snap("after_entry.png") + keys({"Esc"}, 2000) + snap("list.png");
    // A Linear after them whose X is the hypotenuse of the right triangle
    // A (0, 0), B (0, 3) and a side CA of 4.
    s += keys({"F3"}, 1000) + keys({"F2"}, 1500) + snap("linear_form.png") + keys({"F6"}, 1500) +
         snap("chooser.png") + keys({"F1"}, 1200);
    // Each value's Enter moves on to the next row: A (0, 0), its right
    // angle, B (0, 3), down to CA = 4; the cursor comes round to the top,
    // and up twice onto BC.
    s += type("0") + keys({"Enter"}) + type("0") + keys({"Enter", "Down"}) + type("0") + keys({"Enter"}) +
         type("3") + keys({"Enter", "Down", "Down", "Down", "Down", "Down", "Down"}) + type("4") +
         keys({"Enter", "Up", "Up"}) + snap("triangle.png");
    // Without the diagram the form shows beside math help.
    s += keys({"F9"}, 1000) + snap("beside.png") + keys({"F9"}, 1000);
    // The previous solver (Arc Intersection Arc, from the first page round
    // to the last): two circles, their diagram; back to the triangle.
    s += keys({"F4"}, 1000) + type("0") + keys({"Enter"}) + type("0") + keys({"Enter"}) + type("2") +
         keys({"Enter"}) + type("3") + keys({"Enter"}) + type("1") + keys({"Enter"}) + type("2") +
         keys({"Enter"}) + snap("arcs.png") + keys({"F5"}, 1000);
    // Right: the focus to the form (its X framed until now); F8 copies BC
    // into X and both cursors step; Left: the focus back; F6 hides math
    // help; F10 accepts the Linear.
    s += keys({"Right"}, 1000) + snap("focus_form.png") + keys({"F8"}, 1500) + snap("copied.png") +
         keys({"Left"}, 1000) + snap("focus_math_help.png") + keys({"F6"}, 1500) + snap("hidden.png") +
         keys({"F10"}, 1500) + snap("after_linear.png") + keys({"Esc"}, 1500) + snap("list2.png");
    s += keys({"F1"}, 1200) + keys({"F3"}, 1500) + snap("saved.png") + keys({"Esc"}, 1500);
    s += keys({"F10"}, 1500) + keys({"F9"}) + "sleep 10000\n";
    EXPECT_EQ(run({}, s), 66);
    const std::string dump = dump_of(root / "c" / "vantorix" / "slot.vtx", root / "dump.txt");
    ASSERT_FALSE(dump.empty()) << scenario::read_file(root / "out.txt");
    // Each block's type and end point.
    struct block_t {
        int type;
        double x, y, z;
    };
    std::vector<block_t> blocks;
    std::istringstream in(dump);
    std::string line, types;
    while (std::getline(in, line)) {
        int n = 0, t = 0;
        if (std::sscanf(line.c_str(), "block %d type %d", &n, &t) == 2) {
            blocks.push_back({t, 0, 0, 0});
            types += std::to_string(t) + " ";
        }
        const size_t at = line.find(" end ");
        if (!blocks.empty() && line.rfind("  start", 0) == 0 && at != std::string::npos) {
            block_t& b = blocks.back();
            std::sscanf(line.c_str() + at, " end %lf %lf %lf", &b.x, &b.y, &b.z);
        }
    }
    // Header, the rapid to the chain's start, the plunge, the slot's line,
    // arc, line, arc, the Linear from math help, End of Program.
    ASSERT_EQ(types, "25 1 2 2 3 2 3 2 26 ") << dump;
    const double want[][3] = {{4, 2, 0.1}, {4, 2, -0.25}, {0, 2, -0.25}, {0, 0, -0.25},
                              {4, 0, -0.25}, {4, 2, -0.25}, {5, 2, -0.25}};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i + 2);
        EXPECT_NEAR(blocks[i + 1].x, want[i][0], 1e-6);
        EXPECT_NEAR(blocks[i + 1].y, want[i][1], 1e-6);
        EXPECT_NEAR(blocks[i + 1].z, want[i][2], 1e-6);
    }
    // The arcs go round the slot's ends counter-clockwise (the chain runs
    // that way).
    EXPECT_NE(dump.find("Arc @CCW"), std::string::npos);
    EXPECT_EQ(dump.find("Arc @CW"), std::string::npos);
    // Math help kept its values: the triangle's hypotenuse among them.
    EXPECT_NE(scenario::read_file(home / "mathhelp.dat").find("RIGHT_LBC =         5.0000000000"),
              std::string::npos);
}

} // namespace
