/*
 * Drives the screen blanker with a hand-moved clock and with ports that record what it asks for.
 * Each test sets the delay or swaps a port, advances g_now and calls screen_blank, then reads
 * screen_blanked and the recorded calls. The blanker's state is global, so set-up and tear-down
 * both call screen_blank(2) to wake it.
 */
#include "zph10/base/clock.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t g_now = 0;
int g_delay = 0;
std::vector<int> g_card;
int g_runs = 0;

struct Blank : ::testing::Test {
    void SetUp() override {
        set_ms_clock_source([] { return g_now; }, 1000);
        g_now = 0;
        screen_ports ports;
        ports.blank_delay_ms = [] { return g_delay; };
        ports.console_has_display = [] { return 1; };
        ports.send_card_function = [](int fn) { g_card.push_back(fn); };
        ports.run_blank_command = [](const std::vector<std::string>&) { ++g_runs; };
        install_screen_ports(ports);
        g_card.clear();
        g_runs = 0;
        screen_blank_allowed = 1;
        screen_blank(2);
    }
    void TearDown() override {
        // The wake-up comes first, while this test's ports and clock are still installed.
        screen_blank(2);
        install_screen_ports({});
        set_ms_clock_source(nullptr, 0);
    }
};

TEST_F(Blank, BlanksAfterTheDelayUnlessNeverOrAJobRuns) {
    // A delay of 0 means never, however far the clock moves.
    g_delay = 0;
    g_now += 1000000;
    screen_blank(0);
    EXPECT_EQ(screen_blanked, 0);

    g_delay = 5000;
    screen_blank(2);
    g_now += 4999;
    screen_blank(0);
    EXPECT_EQ(screen_blanked, 0);
    screen_blank_allowed = 0;
    g_now += 1;
    screen_blank(0);
    EXPECT_EQ(screen_blanked, 0);
    screen_blank_allowed = 1;
    // The refused poll did not restart the delay, so blanking follows at once when allowed, with
    // no more time passing.
    screen_blank(0);
    EXPECT_EQ(screen_blanked, 1);
    EXPECT_EQ(g_card, std::vector<int>{27});
    screen_blank(2);
    EXPECT_EQ(g_card, (std::vector<int>{27, 26}));
    EXPECT_EQ(g_runs, 4);
    // Activity restarts the delay.
    g_now += 4000;
    // Only 4000 ms have passed since the wake-up. Counted from the earlier restart it would be
    // 9000, past the delay of 5000.
    screen_blank(0);
    EXPECT_EQ(screen_blanked, 0);
}

TEST_F(Blank, MissingProgramOrDisplayIsIgnored) {
    screen_ports ports = installed_screen_ports();
    ports.run_blank_command = screen_blank_run_command;
    install_screen_ports(ports);
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path ? old_path : "";
    // No program can be found on this path, yet the blanked state must still change.
    setenv("PATH", "/nonexistent", 1);
    screen_blank(1);
    EXPECT_EQ(screen_blanked, 1);
    screen_blank(2);
    EXPECT_EQ(screen_blanked, 0);
    setenv("PATH", saved.c_str(), 1);
    unsetenv("DISPLAY");
    screen_blank(1); // xset, if installed, fails without a display
    screen_blank(2);
    EXPECT_EQ(screen_blanked, 0);
}

} // namespace
