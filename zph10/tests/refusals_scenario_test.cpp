// Refused entries end to end: a value a table refuses, then a new one typed
// at once, saves the new one whole (the refusal stays until a key and that
// key starts the new entry); text that is not wholly a number is refused in
// the probing menu, its set-up screens and the tilt sides, and what they
// hold stays; an emptied bin cell takes a typed 0; the tables keep their
// column heads, letters and pictures after an entry and after a message.
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "zph10/tests/quiet_setup_ports.h"
#include "zph10/tests/saved_setup.h"
#include "zph10/tests/scenario_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using scenario::drawn;

class RefusalsScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override {
        ASSERT_TRUE(make_site("refusals"));
        // The message log (parameter 140) says when the control is up.
        ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
    }
    void TearDown() override { remove_site(); }
    int run(const std::vector<std::string>& args, const std::string& script) {
        return scenario::run_control(root, args, script, "", 90);
    }
    void set_parms(const std::vector<std::pair<int, double>>& parms) {
        for (const auto& [n, v] : parms)
            ASSERT_EQ(run({"--setparm", std::to_string(n), std::to_string(v)}, ""), 66);
    }
    // Up and running, at the main menu.
    std::string start() const {
        return "wait_file " + (home / "msg_log.txt").string() + " Stopped 60000\nsleep 1500\n" +
               key("alt+s", 2500);
    }
    static std::string key(const char* name, int ms = 300) {
        return std::string("key ") + name + "\nsleep " + std::to_string(ms) + "\n";
    }
    // Text typed at the operator's pace, then Enter.
    static std::string entry(const std::string& text) {
        return scenario::typed(text, 150) + key("Enter", 150);
    }
    static std::string shutdown() { return key("F10", 1500) + key("F9", 10000); }
    std::string snap(const char* name) const { return "shot " + shot(name) + "\n"; }
    const TBitmap& load(const char* name) { return shots.load(shot(name)); }
    scenario::shot_cache shots;

    // The setup files as the control saved them, read as it reads them.
    void load_saved() const { scenario::load_saved_setup(*this); }
};

// Return points and work offsets: a value out of range, then the next typed
// at once. The new value is the one saved, and the return points keep their
// column heads through the entries.
TEST_F(RefusalsScenarioTest, WorkSystemTablesSaveTheValueTypedOnAfterARefusal) {
    std::string s = start();
    // Setup, part setup, its F9: the work-system configuration.
    s += key("F1", 1000) + key("F1", 1500) + key("F9", 1500);
    s += key("F1", 1500) + snap("return_points.png");
    s += entry("9999999") + entry("12.5") + "sleep 800\n" + snap("return_points_entered.png");
    s += key("F10", 1500);
    s += key("F2", 1500) + entry("1-2") + entry("3.25") + "sleep 800\n" + key("F10", 1500);
    s += key("Esc", 1500) + key("Esc", 1500) + key("Esc", 1500) + shutdown();
    EXPECT_EQ(run({}, s), 66);
    load_saved();
    EXPECT_DOUBLE_EQ(wcs_data.return_points[0][0], 12.5);
    EXPECT_DOUBLE_EQ(wcs_data.wcs_origins[0][0], 3.25);
    // The heads ("Return", "#1 (G28)" ...) above the cells, as first drawn.
    const TBitmap& before = load("return_points.png");
    const TBitmap& after = load("return_points_entered.png");
    const int heads = drawn(before, 100, 215, 620, 248);
    EXPECT_GT(heads, 300);
    EXPECT_EQ(drawn(after, 100, 215, 620, 248), heads);
}

// The tool library with a changer that takes tool numbers: after a refused
// bin the cell is edited again showing "---", and a typed 0 replaces the
// dashes; a refused speed, then one typed at once, saves the new one. The
// column heads and the T/H/D letters stay through the entries and the
// messages.
TEST_F(RefusalsScenarioTest, ToolLibraryTakesTheBinAndSpeedTypedAfterARefusal) {
    set_parms({{6, 1}, {160, 2}, {161, 20}});
    std::string s = start();
    s += key("F1", 1000) + key("F2", 1500) + key("F2", 1500) + snap("tools.png");
    // Clear All, then bin 99 of T1: refused until a key; Esc takes the
    // message away and leaves the stored value: the cell shows its dashes
    // again.
    s += key("F2", 1000) + key("y", 1500);
    s += entry("99") + "sleep 600\n" + snap("bin_refused.png") + key("Esc", 600) +
         snap("bin_again.png") + entry("0") + "sleep 600\n";
    // On to the speed (H, D, coolant, spindle, speed).
    s += key("Right") + key("Right") + key("Right") + key("Right");
    s += entry("-5") + entry("250") + "sleep 800\n" + snap("tools_entered.png");
    s += key("F10", 2000) + key("Esc", 1000) + key("Esc", 1000) + shutdown();
    EXPECT_EQ(run({}, s), 66);
    load_saved();
    EXPECT_EQ(tool_library->tools[1].atc_bin, 0);
    EXPECT_EQ(tool_library->tools[1].speed, 250);
    // The column heads, and the Tool, Ht. and Dia. columns with their T, H
    // and D letters, stand after the message and after the entries as first
    // drawn.
    const TBitmap& first = load("tools.png");
    const struct {
        int x1, y1, x2, y2;
    } kept[] = {{20, 208, 630, 228}, {20, 244, 70, 392}, {118, 244, 160, 392}, {188, 244, 230, 392}};
    for (const auto& r : kept) {
        SCOPED_TRACE(r.x1);
        const int ink = drawn(first, r.x1, r.y1, r.x2, r.y2);
        EXPECT_GT(ink, 200);
        for (const char* later : {"bin_again.png", "tools_entered.png"})
            EXPECT_EQ(drawn(load(later), r.x1, r.y1, r.x2, r.y2), ink) << later;
    }
}

// The offset library keeps its two pictures and its heads after an entry
// and after a refusal.
TEST_F(RefusalsScenarioTest, OffsetLibraryKeepsItsPicturesAfterAnEntryAndAMessage) {
    std::string s = start();
    s += key("F1", 1000) + key("F2", 1500) + key("F1", 1500) + snap("offsets.png");
    s += entry("0.5") + "sleep 800\n" + snap("offsets_entered.png");
    // Esc takes the refusal away and leaves the stored value.
    s += entry("1-2") + "sleep 600\n" + key("Esc", 600) + snap("offsets_refused.png");
    s += key("F10", 1500) + key("Esc", 1000) + key("Esc", 1000) + shutdown();
    EXPECT_EQ(run({}, s), 66);
    load_saved();
    EXPECT_FLOAT_EQ(tool_library->length_offsets[1], 0.5f);
    const TBitmap& first = load("offsets.png");
    // The height picture left of the table, the diameter picture right of
    // it, and the heads over the cells.
    const struct {
        int x1, y1, x2, y2, least;
    } kept[] = {{4, 230, 155, 396, 400}, {488, 230, 530, 345, 150}, {240, 212, 480, 228, 150}};
    for (const auto& r : kept) {
        SCOPED_TRACE(r.x1);
        const int ink = drawn(first, r.x1, r.y1, r.x2, r.y2);
        EXPECT_GT(ink, r.least);
        for (const char* later : {"offsets_entered.png", "offsets_refused.png"})
            EXPECT_EQ(drawn(load(later), r.x1, r.y1, r.x2, r.y2), ink) << later;
    }
}

// The configuration's tables: the control configuration's top spindle
// speed, the jog table's slow jog, the motor table's lash and the PID gains'
// Kp of X, each refused and then typed at once.
TEST_F(RefusalsScenarioTest, ConfigurationTablesSaveTheValueTypedOnAfterARefusal) {
    std::string s = start();
    s += key("F1", 1500) + key("F3", 1000) + scenario::typed("806", 150) + key("Enter", 1500);
    // Control configuration: display units, default units, top speed.
    s += key("F1", 1500) + key("Down") + key("Down") + entry("0") + entry("2500") + "sleep 800\n" +
         key("F10", 2500);
    s += key("F2", 1500);
    s += key("F1", 1500) + entry("-5") + entry("12") + "sleep 800\n" + key("F10", 2500);
    s += key("F2", 1500) + key("Right") + key("Right") + key("Right");
    s += entry("1-2") + entry("0.002") + "sleep 800\n" + key("F10", 2500) + key("Esc", 1500);
    s += key("F4", 2000) + key("F1", 2000) + entry("300") + entry("12.5") + "sleep 800\n" +
         key("F10", 2000) + key("Esc", 1500);
    s += key("Esc", 1500) + key("Esc", 1000) + key("Esc", 1000) + shutdown();
    EXPECT_EQ(run({}, s), 66);
    load_saved();
    EXPECT_DOUBLE_EQ(control_info.spindle_max_high, 2500);
    EXPECT_DOUBLE_EQ(axis_info[0].slow_jog, 12);
    EXPECT_NEAR(axis_info[0].lash, 0.002, 1e-9);
    EXPECT_EQ(PID_info[0].Kp, 3200) << "12.5 in 1/256";
}

// The parameter table: a value out of range refused in parameter 188 (the
// cursor stays), then one typed at once, which 188 takes and F10 saves. The access code is first typed wrong: the right one typed at once
// opens the configuration.
TEST_F(RefusalsScenarioTest, ParameterTableTakesTheValueTypedOnAfterARefusal) {
    load_saved();
    const double p189 = machine_info->p[189];
    std::string s = start();
    s += key("F1", 1500) + key("F3", 1000) + entry("123") + scenario::typed("806", 150) +
         key("Enter", 1500);
    // The parameters, their second page, the last column (180), down to 188.
    s += key("F3", 2000) + key("F3", 1000) + key("End");
    for (int i = 0; i < 8; ++i)
        s += key("Down", 150);
    s += entry("999999") + entry("5") + "sleep 800\n" + snap("parameters.png");
    s += key("F10", 2500) + key("Esc", 1000) + key("Esc", 1000) + key("Esc", 1000) + shutdown();
    EXPECT_EQ(run({}, s), 66);
    load_saved();
    EXPECT_EQ(machine_info->p[188], 5);
    EXPECT_EQ(machine_info->p[189], p189);
}

// Text that is no whole number, typed into the probe tip, the Boss diameter
// and the web width: each refused, and the next typed at once is refused in
// turn; the tip (D020) and the set-up values stay as they were.
TEST_F(RefusalsScenarioTest, ProbingFieldsRefuseTextThatIsNoWholeNumber) {
    load_saved();
    const float tip = tool_library->diameter_offsets[20];
    const std::vector<unsigned char> settings(job_data.digitize4, job_data.digitize4 + 8 * 22);
    std::string refused;
    for (const char* text : {"1-2", "4-2", "--1", "."})
        refused += entry(text);
    // "": a digit typed and taken back.
    refused += key("1", 150) + key("Backspace", 150) + key("Enter", 600);
    std::string s = start();
    s += key("F1", 1000) + key("F1", 1500) + key("F5", 1500);
    s += refused + snap("tip_refused.png") + key("Esc", 800);
    for (const char* screen : {"F2", "F4"})
        s += key(screen, 1500) + refused + key("Esc", 600) + key("Esc", 800) + key("Esc", 1500);
    s += key("Esc", 1500) + key("Esc", 1500) + key("Esc", 1500) + shutdown();
    EXPECT_EQ(run({}, s), 66);
    load_saved();
    EXPECT_EQ(tool_library->diameter_offsets[20], tip);
    EXPECT_EQ(std::vector<unsigned char>(job_data.digitize4, job_data.digitize4 + 8 * 22), settings);
}

// The tilt table's sides take only whole numbers: the refused texts leave
// side a as it was through F10's save.
TEST_F(RefusalsScenarioTest, TiltSidesRefuseTextThatIsNoWholeNumber) {
    ASSERT_EQ(run({"--setparm", "94", "256"}, ""), 66);
    load_saved();
    const double a = axis_info[3].tilt_a;
    std::string s = start();
    s += key("F1", 1500) + key("F3", 1000) + scenario::typed("806", 150) + key("Enter", 1500);
    s += key("F2", 1500) + key("F6", 1500) + key("F1", 1500) + snap("tilt_sides.png");
    for (const char* text : {"1-2", "4-2", "--1", "."})
        s += entry(text);
    // F10 takes the last refusal away and saves.
    s += key("1", 150) + key("Backspace", 150) + key("Enter", 1500);
    s += key("F10", 2000) + key("Esc", 1500) + key("Esc", 1500) + key("Esc", 1000) +
         key("Esc", 1000) + shutdown();
    EXPECT_EQ(run({}, s), 66);
    load_saved();
    EXPECT_EQ(axis_info[3].tilt_a, a);
}

// The carousel's reset asks which tool is in the spindle: texts that are no
// whole number are refused until a key, and the tool typed on after them
// is the one the reset gives the spindle's bin.
TEST_F(RefusalsScenarioTest, CarouselResetTakesTheToolTypedOnAfterRefusals) {
    set_parms({{6, 1}, {160, 1}, {161, 20}, {164, 1}});
    std::string s = start();
    // Tool setup, the tool library, F2: the reset's three questions.
    s += key("F1", 1000) + key("F2", 1500) + key("F2", 1500) + key("F2", 1500);
    // Each answer typed at once after the refusals before it.
    s += entry("4-2") + entry("--1") + entry("3") + "sleep 600\n";
    s += entry("1-2") + entry(".");
    s += key("1", 150) + key("Backspace", 150) + key("Enter", 600) + snap("carousel_refused.png");
    s += entry("7") + "sleep 600\n" + entry("5") + "sleep 800\n" + snap("carousel_sure.png");
    s += key("y", 8000) + key("Esc", 1000) + key("Esc", 1000) + shutdown();
    EXPECT_EQ(run({}, s), 66);
    load_saved();
    ASSERT_NE(misc_job_data, nullptr);
    EXPECT_EQ(misc_job_data->atc_bin, 3);
    // The tool named is in the spindle, to go back to the putback bin.
    EXPECT_EQ(tool_library->tools[7].atc_bin, 0);
    EXPECT_EQ(tool_library->tools[7].atc_putback_bin, 5);
}

// The servo data collection's density (then its type, where the mask's
// refusal moves on): texts that are no whole number are refused, and the
// density typed before them and the type stay through the job file's save.
TEST_F(RefusalsScenarioTest, CollectionDensityRefusesTextThatIsNoWholeNumber) {
    load_saved();
    const collection_settings_t before = job_data.collection;
    std::string s = start();
    s += key("F1", 1500) + key("F3", 1000) + scenario::typed("806", 150) + key("Enter", 1500);
    // A density of 8 taken first (Enter moves on to the type, Left comes back).
    s += key("F4", 2000) + key("F3", 1000) + key("Right", 400) + entry("8") + key("Left", 400);
    for (const char* text : {"1-2", "4-2", ".", "--1"})
        s += entry(text);
    s += key("1", 150) + key("Backspace", 150) + key("Enter", 600) + snap("density_refused.png");
    // Leave the line; the test program's editor saves the job file on F10.
    s += key("Esc", 1000) + key("F2", 1500) + key("F10", 1500);
    s += key("Esc", 1500) + key("Esc", 1000) + key("Esc", 1000) + shutdown();
    EXPECT_EQ(run({}, s), 66);
    load_saved();
    EXPECT_EQ(job_data.collection.density, 8);
    EXPECT_EQ(job_data.collection.type, before.type);
}

// A conversational form's integer cell (the tool change's Tool Number):
// "1-2" and "4-2" refused until a key, the 7 typed on taken whole; "--1",
// "." and an emptied cell refused or left, the 7 kept through the save.
TEST_F(RefusalsScenarioTest, ConversationalToolNumberTakesOnlyAWholeNumber) {
    std::string s = start();
    // The CAM menu's conversational entry, a new part, its tool change form.
    s += key("F5", 1500) + key("F1", 1500) + key("F1", 800) + scenario::typed("rf", 150) +
         key("Enter", 1500) + key("F10", 1200) + key("F4", 1500);
    s += entry("1-2") + entry("4-2") + entry("7") + "sleep 600\n" + snap("tool_number.png");
    // Each Enter moves on to the description; Up (which also takes a
    // refusal away) comes back.
    // A point starts no entry in an integer cell: Enter opens it, the point
    // replaces the 7 shown.
    s += key("Up", 400) + entry("--1") + "sleep 400\n" + snap("tool_number_signs.png");
    s += key("Up", 400) + key("Enter", 400) + entry(".") + "sleep 400\n";
    s += key("Up", 400) + key("1", 150) + key("Backspace", 150) + key("Enter", 600) +
         snap("tool_number_kept.png");
    // The form taken, the part saved, the control left.
    s += key("F10", 1500) + key("Esc", 1000) + key("F1", 1200) + key("F3", 1500) +
         key("Esc", 1500) + key("Esc", 1500) + shutdown();
    EXPECT_EQ(run({}, s), 66);
    const fs::path program = root / "c" / "vantorix" / "rf.vtx";
    ASSERT_TRUE(fs::exists(program));
    const std::string dump = "env ZPH10_ROOT='" + root.string() + "' " + VTXTOOL_PATH + " dump '" +
                             program.string() + "' >'" + (root / "dump.txt").string() + "' 2>&1";
    const int dumped = std::system(dump.c_str());
    const std::string listing = scenario::read_file(root / "dump.txt");
    ASSERT_EQ(dumped, 0) << listing;
    EXPECT_NE(listing.find("Tool #7"), std::string::npos) << listing;
}

// The bytes of one block of a program as `vtxtool dump` lists them (its
// parameter rows "  offset: hex ..."); empty when the block is not there.
std::vector<unsigned char> dumped_block(const std::string& listing, int block) {
    char head[32];
    std::snprintf(head, sizeof head, "block %04d ", block);
    std::vector<unsigned char> bytes;
    size_t at = listing.find(head);
    if (at == std::string::npos) return bytes;
    at = listing.find('\n', at);
    while (at != std::string::npos && at + 1 < listing.size()) {
        const size_t end = listing.find('\n', at + 1);
        const std::string line = listing.substr(at + 1, end - at - 1);
        at = end;
        const size_t colon = line.find(':');
        if (line.rfind("block ", 0) == 0) break;
        if (colon == std::string::npos || line.find("start") != std::string::npos) continue;
        std::istringstream hex(line.substr(colon + 1));
        std::string word;
        while (hex >> word)
            bytes.push_back(static_cast<unsigned char>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

// The conversational entry: a count of copies below 1 refused in the Rotate
// form, the count typed at once kept; a form refused at F10 for a rate, the
// rate typed at once kept; the file menu's Delete refusing the picked name
// (it holds a blank), the name typed at once the one deleted.
TEST_F(RefusalsScenarioTest, ConversationalRefusalsKeepTheValueTypedAtOnce) {
    const fs::path programs = root / "c" / "vantorix";
    fs::create_directories(programs);
    for (const char* name : {"a b.vtx", "zz.vtx"})
        std::ofstream(programs / name) << "not a program\n";
    std::string s = start();
    // A new part, a tool change to T1.
    s += key("F5", 1500) + key("F1", 1500) + key("F1", 800) + scenario::typed("rf", 150) +
         key("Enter", 1500) + key("F10", 1200) + key("F4", 1500) + entry("1") + key("F10", 1500);
    // Subprograms, Rotate; down to its Number of Copies.
    s += key("F9", 1500) + key("F4", 1500);
    for (int i = 0; i < 8; ++i)
        s += key("Down", 150);
    s += entry("0") + entry("3") + "sleep 400\n" + snap("copies.png");
    // F10 refused for the plunge rate of 0; the rate typed at once.
    s += key("F10", 150) + entry("10") + key("F10", 1500) + snap("rotate_taken.png");
    // The part saved from the file menu.
    s += key("Esc", 1000) + key("F1", 1200) + key("F3", 1500);
    // Delete: the name picked ("a b") refused, "zz" typed at once deleted.
    s += key("F1", 1200) + key("F5", 1200) + key("Down", 600) + key("Enter", 150) +
         scenario::typed("zz", 150) + key("Enter", 1000) + key("y", 1500) +
         snap("deleted.png") + key("Esc", 1000) + key("Esc", 1000);
    s += key("Esc", 1500) + key("Esc", 1500) + shutdown();
    EXPECT_EQ(run({}, s), 66);
    EXPECT_FALSE(fs::exists(programs / "zz.vtx"));
    EXPECT_TRUE(fs::exists(programs / "a b.vtx"));
    const fs::path program = programs / "rf.vtx";
    ASSERT_TRUE(fs::exists(program));
    const std::string dump = "env ZPH10_ROOT='" + root.string() + "' " + VTXTOOL_PATH + " dump '" +
                             program.string() + "' >'" + (root / "dump.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(dump.c_str()), 0);
    const std::string listing = scenario::read_file(root / "dump.txt");
    ASSERT_NE(listing.find("block 0003 type 34 Rotate"), std::string::npos) << listing;
    const std::vector<unsigned char> rotate = dumped_block(listing, 3);
    ASSERT_GE(rotate.size(), 92u) << listing;
    EXPECT_EQ(rotate[90] | rotate[91] << 8, 3) << "copies";
    double plunge = 0;
    std::memcpy(&plunge, rotate.data() + 52, sizeof plunge);
    EXPECT_DOUBLE_EQ(plunge, 10.0);
}

} // namespace
