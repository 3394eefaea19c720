// Probing and tool measurement on the simulated machine, end to end: the
// demo home's block with a 1.000 in bore and its tool setter. Part setup's
// probing finds the bore's centre and sets the work origin there; the
// changer is initialised and the tool library shows its bins; the offset
// library takes a Z reference on the setter and measures T1 to T3 in a batch
// through the changer, giving the simulated true lengths.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/tests/scenario_harness.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ProbingScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("probing")); }
    void TearDown() override { remove_site(); }
    // The machine's clock runs ten times faster, as in the other measuring
    // scenarios: the control waits for the card's answers, not for a time.
    int run(const std::vector<std::string>& args, const std::string& script) {
        return scenario::run_control(root, args, script, "ZPH10_SIM_RATE=10", 420);
    }
    std::string log_path() const { return (home / "msg_log.txt").string(); }
    // Keys one by one: the key queue takes one key per round.
    static std::string keys(const std::string& text) {
        return scenario::typed(text, 150);
    }
    // The changer's initialisation from the configuration menu (access code,
    // F6): bins 1..20 hold tools 1..20, T1 in the spindle.
    // `leave` ends the control after it.
    std::string changer_init_script(bool leave = true) const {
        std::string init = "wait_file " + log_path() + " Stopped 60000\nidle 5000\n";
        init += "key F1\nidle 3000\nkey F3\nidle 3000\n" + keys("806") + "key Enter\nidle 3000\n";
        init += "key F6\nidle 3000\nkey y\nidle 3000\nkey 1\nidle 3000\nkey 2\nidle 12000\n";
        init += "key Esc\nidle 3000\nkey Esc\nidle 3000\n";
        if (leave) init += "key F10\nidle 3000\nkey F9\nsleep 10000\n";
        return init;
    }
    // The setup files as the control saved them in its home.
    void load_saved_setup() const {
        const fs::path old_dir = fs::current_path();
        fs::current_path(home);
        set_setup_machine_letter('m');
        load_wcs_file("");
        load_job_file("");
        alloc_tool_tables();
        load_tool_libraries("");
        fs::current_path(old_dir);
    }
};

TEST_F(ProbingScenarioTest, BoreSetsTheOriginAndTheBatchMeasuresTheTrueLengths) {
    // The machine's tool changer (P6): a carousel (P160 1) of 20 bins (P161).
    // The demo touches the Z reference on the setter at its G30 point.
    const std::vector<std::pair<int, double>> parms = {{140, 5}, {6, 1}, {160, 1}, {161, 20}};
    for (const auto& [n, v] : parms)
        ASSERT_EQ(run({"--setparm", std::to_string(n), std::to_string(v)}, ""), 66);
    const std::string log = log_path();
    EXPECT_EQ(run({}, changer_init_script()), 66);
    // The changer then takes tool numbers (P160 0).
    ASSERT_EQ(run({"--setparm", "160", "0"}, ""), 66);
    std::string s = "wait_file " + log + " Stopped 60000\nidle 5000\n";
    s += "key alt+s\nidle 8000\n";
    // Tool setup, the offset library: the probe (T20, the gauge) into the
    // spindle with F7, then the Z reference on the setter (F1, F3, cycle
    // start), which the demo reaches at its tool-change position.
    s += "key F1\nidle 3000\nkey F2\nidle 3000\nshot " + shot("tool_setup.png") + "\n";
    s += "key F2\nidle 3000\nshot " + shot("tools.png") + "\nkey Esc\nidle 3000\n";
    s += "key F1\nidle 3000\nshot " + shot("offsets.png") + "\n";
    s += "key F7\nidle 3000\n" + keys("20") + "shot " + shot("change_prompt.png") +
         "\nkey Enter\nidle 3000\nshot " + shot("change_start.png") + "\nkey alt+s\nidle 6000\nshot " +
         shot("changed.png") + "\n";
    s += "key F1\nidle 3000\nkey F3\nidle 3000\nkey alt+s\nidle 60000\nshot " +
         shot("z_reference.png") + "\n";
    s += "key F10\nidle 3000\nkey Esc\nidle 3000\nkey Esc\nidle 3000\n";
    // Into the bore by MDI, off its centre and below the block's top (the
    // work's Z 0).
    s += "key F3\nidle 3000\n" + keys("G90 G0 X3.1 Y3.95 Z0.1") + "key Enter\nsleep 300\n" +
         "key alt+s\nidle 28000\n" + keys("G1 Z-0.5 F20") + "key Enter\nsleep 300\nkey alt+s\n" +
         "idle 8000\nkey Esc\nidle 3000\n";
    // Part setup, its probing menu, the bore cycle.
    s += "key F1\nidle 3000\nkey F1\nidle 3000\nshot " + shot("part_setup.png") + "\n";
    s += "key F5\nidle 3000\nshot " + shot("probing_menu.png") + "\nkey F1\nidle 3000\nshot " +
         shot("bore_screen.png") + "\nkey alt+s\nidle 60000\nshot " + shot("bore_result.png") +
         "\nkey Enter\nidle 3000\n";
    // Zero X and Y where the probe stands: the bore's centre.
    s += "key F10\nidle 3000\nkey F1\nidle 3000\nkey F10\nidle 3000\nshot " +
         shot("zeroed.png") + "\nkey Esc\nidle 3000\nkey Esc\nidle 3000\n";
    // Up out of the bore, to the top of the travel.
    s += "key F3\nidle 3000\n" + keys("G0 Z3") + "key Enter\nsleep 300\nkey alt+s\nidle 16000\n" +
         "key Esc\nidle 3000\n";
    // Batch measure of T1 to T3 through the changer, each on the setter.
    s += "key F1\nidle 3000\nkey F2\nidle 3000\nkey F1\nidle 3000\n";
    s += "key F4\nidle 3000\n" + keys("1-3") + "sleep 300\nshot " + shot("batch_prompt.png") +
         "\nkey Enter\nidle 3000\nkey alt+s\nidle 120000\n";
    s += "shot " + shot("measured.png") + "\n";
    s += "key F10\nidle 3000\nkey Esc\nidle 3000\nkey Esc\nidle 3000\n";
    s += "key F10\nidle 3000\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run({}, s), 66);
    for (const char* f : {"part_setup.png", "bore_result.png", "zeroed.png", "tool_setup.png",
                          "tools.png", "offsets.png", "z_reference.png", "measured.png"})
        EXPECT_TRUE(fs::exists(root / f)) << f;
    // What the control saved: the work origin on the bore's centre, the
    // measured lengths, the changer's bins.
    // The setup files read as the control reads them, in its home.
    const fs::path old_dir = fs::current_path();
    fs::current_path(home);
    const char* dir = "";
    set_setup_machine_letter('m');
    load_wcs_file(dir);
    load_job_file(dir);
    EXPECT_NEAR(wcs_data.wcs_origins[0][0], 3.0, 3e-4);
    EXPECT_NEAR(wcs_data.wcs_origins[0][1], 4.0, 3e-4);
    alloc_tool_tables();
    load_tool_libraries(dir);
    fs::current_path(old_dir);
    // The probe (true length 0) touched the setter's top.
    EXPECT_EQ(job_data.reference_set[2], 1);
    EXPECT_NEAR(job_data.reference_position[2], -4.5, 3e-4);
    const double true_lengths[4] = {0, 2.875, 2.125, 1.5};
    for (int t = 1; t <= 3; ++t)
        EXPECT_NEAR(tool_library->length_offsets[t], true_lengths[t], 3e-4) << t;
    EXPECT_EQ(tool_library->tools[2].atc_bin, 2);
    EXPECT_EQ(tool_library->tools[21].atc_bin, -1);
}

// A changer of 20 bins called back and forth by MDI between three tools,
// then tools measured through the offset library: every change gives the
// outgoing tool its bin back, so each call fetches the tool it names and each
// length is that tool's. A tool without a bin is refused by the offset
// library's change and its batch, as by a program's T word.
TEST_F(ProbingScenarioTest, ChangerCallsBackAndForthThenMeasuresTheToolsItNames) {
    const std::vector<std::pair<int, double>> parms = {{140, 5}, {6, 1}, {160, 1}, {161, 20}};
    for (const auto& [n, v] : parms)
        ASSERT_EQ(run({"--setparm", std::to_string(n), std::to_string(v)}, ""), 66);
    // The changer's initialisation and the calls in one run: the simulated
    // changer starts from its world file whenever the control starts.
    std::string s = changer_init_script(false) + "key alt+s\nidle 8000\n";
    // MDI: T2, T3, T2, T1, T3. A new job file holds a change in progress:
    // MDI first asks to clear it (Y).
    s += "key F3\nidle 3000\nshot " + shot("atc_question.png") + "\nkey y\nidle 3000\n";
    for (const char* call : {"T2 M6", "T3 M6", "T2 M6", "T1 M6", "T3 M6"})
        s += keys(call) + "key Enter\nsleep 300\nkey alt+s\nidle 6000\n";
    s += "shot " + shot("mdi_calls.png") + "\nkey Esc\nidle 3000\n";
    // The tool library after the calls.
    s += "key F1\nidle 3000\nkey F2\nidle 3000\nkey F2\nidle 3000\nshot " +
         shot("library_after_calls.png") + "\nkey Esc\nidle 3000\n";
    // The offset library: the probe (T20) by F7, the Z reference on the setter.
    s += "key F1\nidle 3000\n";
    s += "key F7\nidle 3000\n" + keys("20") + "key Enter\nidle 3000\nkey alt+s\nidle 6000\n";
    s += "key F1\nidle 3000\nkey F3\nidle 3000\nkey alt+s\nidle 60000\n";
    // T21 has no bin: F7 and a batch that names it are refused.
    s += "key F7\nidle 3000\n" + keys("21") + "key Enter\nidle 3000\nkey alt+s\nsleep 600\nshot " +
         shot("f7_refused.png") + "\nsleep 2500\n";
    s += "key F4\nidle 3000\n" + keys("3,21") + "key Enter\nsleep 600\nshot " +
         shot("batch_refused.png") + "\nsleep 2500\n";
    // T2 by F7, measured automatically into row H005.
    s += "key F7\nidle 3000\n" + keys("2") + "key Enter\nidle 3000\nkey alt+s\nidle 6000\n";
    s += "key Down\nsleep 300\nkey Down\nsleep 300\nkey Down\nsleep 300\nkey Down\nsleep 300\n";
    s += "key F3\nidle 3000\nkey alt+s\nidle 50000\nshot " + shot("auto_measured.png") + "\n";
    // A batch of T2 then T1, then the range 1-2 (T1 already in the spindle).
    for (const char* list : {"2,1", "1-2"})
        s += "key F4\nidle 3000\n" + keys(list) + "key Enter\nidle 3000\nkey alt+s\nidle 100000\n";
    s += "shot " + shot("batch_measured.png") + "\n";
    s += "key F10\nidle 3000\nkey F2\nidle 3000\nshot " + shot("library_at_end.png") +
         "\nkey Esc\nidle 3000\nkey Esc\nidle 3000\nkey Esc\nidle 3000\n";
    s += "key F10\nidle 3000\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run({}, s), 66);
    for (const char* f : {"atc_question.png", "mdi_calls.png", "library_after_calls.png", "f7_refused.png",
                          "batch_refused.png", "auto_measured.png", "batch_measured.png",
                          "library_at_end.png"})
        EXPECT_TRUE(fs::exists(root / f)) << f;
    load_saved_setup();
    // Each length is the true length of the tool the row names (T2 measured
    // into H005 as well); the refused batch measured nothing.
    const struct { int h; double length; } rows[] = {{1, 2.875}, {2, 2.125}, {3, 0.0}, {5, 2.125}};
    for (const auto& r : rows)
        EXPECT_NEAR(tool_library->length_offsets[r.h], r.length, 3e-4) << "H" << r.h;
    // T2 in the spindle, every other tool in its own bin.
    EXPECT_EQ(misc_job_data->tool_in_spindle, 2);
    EXPECT_EQ(job_data.forced_tool_change, 0);
    for (int t = 1; t <= 21; ++t)
        EXPECT_EQ(tool_library->tools[t].atc_bin, t == 2 ? 0 : t <= 20 ? t : -1) << "T" << t;
}

// Texts that are no whole number typed into the probing menu's tip diameter
// are refused and D020 keeps the shipped tip: a touch of the block's right
// wall (X 6) from the right by part setup's F4 then sets the zero on the
// wall itself, not half a wrong tip beside it.
TEST_F(ProbingScenarioTest, RefusedTipsLeaveTheShippedTipForAProbedEdge) {
    ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
    std::string s = "wait_file " + log_path() + " Stopped 60000\nidle 5000\nkey alt+s\nidle 8000\n";
    // Right of the block by MDI, below its top.
    s += "key F3\nidle 3000\n" + keys("G90 G0 X6.5 Y4 Z0.1") + "key Enter\nsleep 300\n" +
         "key alt+s\nidle 28000\n" + keys("G1 Z-0.5 F20") + "key Enter\nsleep 300\nkey alt+s\n" +
         "idle 8000\nkey Esc\nidle 3000\n";
    // Part setup, its probing menu: the tip typed wrong four times.
    s += "key F1\nidle 3000\nkey F1\nidle 3000\nkey F5\nidle 3000\n";
    for (const char* text : {"1-2", "4-2", "--1", "."})
        s += keys(text) + "key Enter\nidle 150\n";
    s += "sleep 300\nshot " + shot("tip_refused.png") + "\nkey Esc\nidle 1000\nkey Esc\nidle 3000\n";
    // X approached from the right (as shown), F4 and cycle start: the zero
    // at part position 0.
    s += "shot " + shot("part_setup.png") + "\nkey F4\nidle 3000\nkey alt+s\nidle 60000\nshot " +
         shot("edge_zeroed.png") + "\n";
    s += "key Esc\nidle 3000\nkey Esc\nidle 3000\nkey F10\nidle 3000\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run({}, s), 66);
    for (const char* f : {"tip_refused.png", "part_setup.png", "edge_zeroed.png"})
        EXPECT_TRUE(fs::exists(root / f)) << f;
    load_saved_setup();
    EXPECT_FLOAT_EQ(tool_library->diameter_offsets[20], 0.125f);
    EXPECT_NEAR(wcs_data.wcs_origins[0][0], 6.0, 3e-3);
}

} // namespace
