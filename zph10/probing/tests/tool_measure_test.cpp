// Tool measurement on the simulated machine: M6 through the changer puts
// each tool in the spindle, the setter's touch gives its length against the
// Z reference, which equals the simulated true length.
#include "probing_fixture.h"

#include "zph10/card/dual_port.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_records.h"
#include "zph10/probing/offset_library.h"
#include "zph10/probing/tool_setup.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/tests/screen_fixture.h"

#include <deque>
#include <fstream>
#include "zph10/setup/job_file.h"

namespace {

class ToolMeasureTest : public probing_test::ProbingTest {
  protected:
    void SetUp() override {
        ProbingTest::SetUp();
        cncreg_init();
        // The drive root is the test's directory, the home c:\zph10\ in it.
        std::filesystem::create_directories(dir / "c" / "zph10");
        setenv("ZPH10_ROOT", (dir.string() + "/").c_str(), 1);
        cncreg_set_home_directory("c:\\zph10\\");
        machine_info->p[6] = 1; // a tool changer is fitted
        for (int a = 0; a < 3; ++a)
            job_data.homed[a] = 1;
        misc = misc_job_data_t{};
        misc.tool_in_spindle = 255;
    }
    void TearDown() override {
        unsetenv("ZPH10_ROOT");
        ProbingTest::TearDown();
    }
};

TEST_F(ToolMeasureTest, ChangeAndTouchGiveTheTrueLengths) {
    world("setter 0 0 0 -2.5\ntool 1 2.125\ntool 2 1.5\ntool 3 2.875\n");
    // The reference: the spindle's gauge line on the setter (no tool).
    card.tool_changer().spindle = 0;
    go(0, 0, 0);
    probe_detect_skip = 1;
    ASSERT_EQ(probe_to_contact(2, 1, PROBE_APP_SETTER), 0);
    double reference = 0;
    int status = 0;
    read_axis_position(&reference, 2, &status);
    EXPECT_NEAR(reference, -2.5, 2e-4);
    for (int t = 1; t <= 3; ++t) {
        SCOPED_TRACE(t);
        go(0, 0, 1.0);
        ASSERT_EQ(change_tool(t), 0);
        EXPECT_EQ(card.tool_changer().spindle, t);
        EXPECT_EQ(master_ipmodal->tool_number, t);
        probe_detect_skip = 1;
        ASSERT_EQ(probe_to_contact(2, 1, PROBE_APP_SETTER), 0);
        double z = 0;
        read_axis_position(&z, 2, &status);
        EXPECT_NEAR(measured_length(z, reference), card.probe_world().true_length(t), 2e-4);
    }
    // A touch that never comes: no contact, never a length.
    world("");
    go(0, 0, 0);
    EXPECT_EQ(probe_to_contact(2, 1, PROBE_APP_SETTER), PROBE_NO_CONTACT);
}

// A probing distance (P16) beyond the soft travel ends the touch at the
// limit rather than refusing it; the setter lies within it.
TEST_F(ToolMeasureTest, TouchDeeperThanTheTravelStopsAtTheLimit) {
    world("setter 0 0 0 -2.5\n");
    card.tool_changer().spindle = 0;
    const wcs_data_t saved = wcs_data;
    wcs_data.travel_limits[0][2] = -3.0;
    wcs_data.travel_limits[1][2] = 1.0;
    wcs_data.travel_limits_set[2] = 1;
    machine_info->p[16] = 10;
    go(0, 0, 0);
    probe_detect_skip = 1;
    EXPECT_EQ(probe_to_contact(2, 1, PROBE_APP_SETTER), 0);
    EXPECT_NEAR(at(2), -2.5, 2e-4);
    // Nothing within the travel: no contact, at the limit.
    world("");
    go(0, 0, 0);
    EXPECT_EQ(probe_to_contact(2, 1, PROBE_APP_SETTER), PROBE_NO_CONTACT);
    EXPECT_NEAR(at(2), -3.0, 2e-4);
    wcs_data = saved;
}

// With the changer active (P160) the tool already in the spindle is not
// changed again; a changer fault refuses the change.
TEST_F(ToolMeasureTest, ChangeToolKeepsTheSpindleToolAndRefusesOnFault) {
    world("");
    machine_info->p[160] = 0;
    go(0, 0, 0);
    ASSERT_EQ(change_tool(4), 0);
    EXPECT_EQ(card.tool_changer().changes, 1);
    machine_info->p[160] = 1;
    misc.tool_in_spindle = 4;
    EXPECT_EQ(change_tool(4), 0);
    EXPECT_EQ(card.tool_changer().changes, 1);
    machine_info->p[160] = 0;
    card.tool_changer().fault = true;
    EXPECT_EQ(change_tool(5), -1);
    EXPECT_EQ(card.tool_changer().spindle, 4);
}

// M18 runs the home's macro as a one-block job; the simulated changer takes
// the PLC's start values when the card meets the M18 function.
TEST_F(ToolMeasureTest, RunM18InitialisesTheChanger) {
    world("changer 12 20\n");
    card.tool_changer().configure(12, 20);
    int32_t start[4] = {0, 1, 12, 1};
    card.tool_changer().start_values = start;
    std::ofstream(dir / "c" / "zph10" / "zph10.m18") << "M100/90\n";
    go(0, 0, 0);
    EXPECT_EQ(run_m18(), 0);
    EXPECT_EQ(card.tool_changer().initialisations, 1);
    EXPECT_EQ(card.tool_changer().spindle, 1);
}

// A carousel of 20 bins after its initialisation, T1 in the spindle; while
// the control waits for the card, the tool the card reports goes into the
// job data, as the shell's background pass keeps it.
class CarouselTest : public ToolMeasureTest {
  protected:
    void SetUp() override {
        ToolMeasureTest::SetUp();
        world("");
        machine_info->p[160] = 1;
        machine_info->p[161] = 20;
        card.tool_changer().configure(20, 1);
        short bin[TOOL_COUNT], putback[TOOL_COUNT];
        tool_changer_initial_bins(20, 1, bin, putback);
        for (int t = 0; t < TOOL_COUNT; ++t) {
            tools.tools[t].atc_bin = bin[t];
            tools.tools[t].atc_putback_bin = putback[t];
        }
        misc.tool_in_spindle = 1;
        misc.atc_bin = 1;
        card_ports p = installed_card_ports();
        p.wait_round = [] {
            sim_hardware::virtual_round();
            if (dual_port_ready()) misc_job_data->tool_in_spindle = int16_t(dual_read_tool_number());
        };
        install_card_ports(p);
        go(0, 0, 0);
    }
    void macro(const char* text) { std::ofstream(dir / "c" / "zph10" / "zph10.m6") << text; }
    int in_spindle() const {
        int n = 0;
        for (int t = 1; t < TOOL_COUNT; ++t)
            n += tools.tools[t].atc_bin == 0;
        return n;
    }
};

// M6 sends the tool's bin and the changer brings that bin's tool.
TEST_F(CarouselTest, ChangeBringsTheBinsTool) {
    EXPECT_EQ(change_tool(20), 0);
    EXPECT_EQ(card.tool_changer().spindle, 20);
    EXPECT_EQ(card.tool_changer().bin_tool[1], 1);
}

// The home's M6 macro changes the tool itself (M107 hands the card the
// change): the change is booked on the tool that was in the spindle before
// the macro ran, not on what the job data says once the card reports the
// new tool.
TEST_F(CarouselTest, TheM6MacroBooksTheChangeOnTheToolThatLeft) {
    macro("M107\n");
    ASSERT_EQ(change_tool(3), 0);
    EXPECT_EQ(card.tool_changer().spindle, 3);
    EXPECT_EQ(misc.tool_in_spindle, 3);
    EXPECT_EQ(tools.tools[1].atc_bin, 1);
    EXPECT_EQ(tools.tools[3].atc_bin, 0);
    EXPECT_EQ(in_spindle(), 1);
    EXPECT_EQ(job_data.forced_tool_change, 0);
}

// A change the changer does not carry out (the card goes on reporting the
// old tool): "Tool change failed", nothing booked, the change stays in
// progress and the job stops, so the move behind the M6 in the macro is
// never made. The next change is carried out and booked.
TEST_F(CarouselTest, AChangeTheCardDidNotCarryOutStopsTheJobAndBooksNothing) {
    const tool_library_t before = tools;
    card.tool_changer().misses = 1;
    last_job_error = last_job_error_rec{};
    EXPECT_EQ(change_tool(3), -1);
    EXPECT_STREQ(last_job_error.text, tr("@ATC_ERROR_MSG"));
    EXPECT_EQ(card.tool_changer().changes, 1);
    EXPECT_EQ(card.tool_changer().spindle, 1);
    EXPECT_EQ(misc.tool_in_spindle, 1);
    EXPECT_EQ(job_data.forced_tool_change, 1);
    for (int t = 0; t < TOOL_COUNT; ++t) {
        ASSERT_EQ(tools.tools[t].atc_bin, before.tools[t].atc_bin) << "T" << t;
        ASSERT_EQ(tools.tools[t].atc_putback_bin, before.tools[t].atc_putback_bin) << "T" << t;
    }

    card.tool_changer().misses = 1;
    macro("M6\nG0 X1\n");
    job_data.forced_tool_change = 0;
    EXPECT_EQ(change_tool(3), -1);
    EXPECT_NEAR(at(0), 0.0, probing_test::COUNT) << "the move behind the failed change was made";
    EXPECT_EQ(job_data.forced_tool_change, 1);
    EXPECT_EQ(tools.tools[1].atc_bin, 0);

    job_data.forced_tool_change = 0;
    EXPECT_EQ(change_tool(3), 0);
    EXPECT_EQ(card.tool_changer().spindle, 3);
    EXPECT_EQ(tools.tools[1].atc_bin, 1);
    EXPECT_EQ(in_spindle(), 1);
    EXPECT_NEAR(at(0), 1.0, probing_test::COUNT);
}

// Keys the operator presses while a screen waits: one answer each time the
// key queue runs empty, so that each comes only once the question before it
// has been taken. The prompts draw in the message window.
std::deque<int> answers;

struct answering_screen {
    attached_screen screen;
    screen_ports saved = installed_screen_ports();
    answering_screen() {
        screen.attach(640, 480);
        screen_ports waits = saved;
        waits.background_pass = [](int, int*) {
            ui_app()->process_messages();
            const int waiting = key_queue_get();
            key_queue_unget(waiting);
            if (waiting || answers.empty()) return;
            key_queue_unget(answers.front());
            answers.pop_front();
        };
        install_screen_ports(waits);
    }
    ~answering_screen() {
        install_screen_ports(saved);
        screen.detach();
    }
};

// Setup menu F7 (and the offset library's F7 with its row's number preset):
// the typed tool goes into the spindle through the changer on cycle start;
// a number outside 1-200, Esc at either prompt or no cycle start changes
// nothing. The number and Enter are typed ahead; the answer to the cycle
// start prompt comes while it waits, and Esc takes a refusal away.
TEST_F(ToolMeasureTest, AskToolChangePutsTheTypedToolInTheSpindle) {
    answering_screen screen;
    auto ask = [&](std::initializer_list<int> typed, std::initializer_list<int> answer,
                   const char* mask, int preset) {
        for (auto k = std::rbegin(typed); k != std::rend(typed); ++k)
            key_queue_unget(*k);
        answers = answer;
        ask_tool_change(mask, preset);
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(key_queue_get(), 0) << "every key was taken";
    };
    world("");
    go(0, 0, 0);
    ask({'7', KEY_ENTER}, {KEY_ALT_S}, "###", 0);
    EXPECT_EQ(card.tool_changer().spindle, 7);
    EXPECT_EQ(misc.tool_in_spindle, 7);
    ask({KEY_F10}, {KEY_ALT_S}, "####", 12);
    EXPECT_EQ(card.tool_changer().spindle, 12);

    const int changes = card.tool_changer().changes;
    ask({'0', KEY_ENTER}, {KEY_ALT_S, KEY_ESC}, "###", 0);
    ask({'2', '0', '1', KEY_ENTER}, {KEY_ALT_S, KEY_ESC}, "###", 0);
    ask({}, {KEY_ESC}, "###", 0);
    ask({'5', KEY_ENTER}, {KEY_ESC}, "###", 0);
    EXPECT_EQ(card.tool_changer().changes, changes);
    EXPECT_EQ(card.tool_changer().spindle, 12);
}

// The changer's initialisation (configuration F6: y, then 1 and 2 for a
// carousel) puts tool 1 in the spindle: the job data, the changer and the
// modal tool the status shows all say so at once, not after the next cycle
// start. The carousel's reset names its tool the same way.
TEST_F(ToolMeasureTest, ChangerInitialisationShowsTheSpindlesToolAtOnce) {
    answering_screen screen; // each answer comes while its question waits
    if (!zph10keys_initialized) key_queue_init();
    screen_blank(2); // the key wait keeps the screen saver's time
    world("");
    machine_info->p[160] = 1;
    machine_info->p[161] = 20;
    card.tool_changer().configure(20, 20); // the probe, T20, in the spindle
    // The start values the PLC driver hands the simulated changer.
    int32_t start[4] = {0, 1, 20, 1};
    card.tool_changer().start_values = start;
    std::ofstream(dir / "c" / "zph10" / "zph10.m18") << "M100/90\n";
    go(0, 0, 0);
    // What the status showed before: the tool the job data had.
    misc.tool_in_spindle = 32;
    ipm_store(current_state_ipmodal, current_state_ipmodal->tool_number, 32);
    answers = {'y', '1', '2'};
    tool_changer_init();
    EXPECT_TRUE(answers.empty()) << "every question was answered";
    EXPECT_EQ(card.tool_changer().initialisations, 1);
    EXPECT_EQ(card.tool_changer().spindle, 1);
    EXPECT_EQ(misc.tool_in_spindle, 1);
    EXPECT_EQ(tools.tools[1].atc_bin, 0);
    EXPECT_EQ(current_state_ipmodal->tool_number, 1);
}

} // namespace
