// Background pass steps that can be checked on a card window driven byte by
// byte: the slaved-axis pairs of parameter 64, the resync's entry checks, the
// waterjet input acting only on a change, and when the card's stop code ends
// the pass, and when any other service's status does.
#include "zph10/shell/background.h"

#include "zph10/base/clock.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/card/dual_port.h"
#include "zph10/executive/canned_cycles.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/shell/later_services.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/shell/op_window.h"
#include "zph10/shell/status_display.h"
#include "zph10/screen/tests/screen_fixture.h"
#include "zph10/shell/tests/card_screen_fixture.h"

#include <gtest/gtest.h>

#include <tuple>

TEST(Background, SlavedAxisPairsOfParameter64) {
    struct row {
        int p64, axis3_master, axis4_master;
    };
    const row rows[] = {
        {0x21, 0, 1}, // axis 3 follows axis 0, axis 4 follows axis 1
        {0x03, 2, -1},
        {0x10, -1, 0},
        {0x00, -1, -1},
    };
    for (const row& r : rows) {
        int masters[2] = {99, 99};
        slaved_axis_masters(r.p64, masters);
        EXPECT_EQ(masters[0], r.axis3_master) << r.p64;
        EXPECT_EQ(masters[1], r.axis4_master) << r.p64;
    }
}

namespace {
struct CardWindow : ::testing::Test, own_card_and_machine {
    void SetUp() override { take_card_and_machine(); }
    void TearDown() override { give_back_card_and_machine(); }
    // The card takes a posted function: the mailbox is free again.
    int take_function() {
        const int f = card[DP_MAILBOX];
        card[DP_MAILBOX] = 0;
        return f;
    }
};
} // namespace

TEST_F(CardWindow, ResyncLeavesAnUnpairedOrUnhomedMachineAlone) {
    // Both motors off and the counts apart: a resync would start with function 8.
    card[DP_STATUS_BLOCK + 12 * 3] = 50;
    const int saved_homed = all_axes_homed;
    for (auto [p64, homed, estop] :
         {std::tuple{0.0, 1, false}, {0x21, 0, false}, {0x21, 1, true}}) {
        machine_info->p[64] = p64;
        all_axes_homed = homed;
        if (estop) card[DP_IO_IMAGE + (155 - 1) / 8] |= 1 << ((155 - 1) % 8);
        resync_slaved_axes();
        EXPECT_EQ(take_function(), 0) << p64 << " homed " << homed << " estop " << estop;
        card[DP_IO_IMAGE + (155 - 1) / 8] = 0;
    }
    all_axes_homed = saved_homed;
}

TEST_F(CardWindow, WaterjetInputActsOnlyOnAChange) {
    machine_info->p[45] = 12; // input 12, active when it reads 0
    machine_info->p[46] = 1;
    machine_info->p[47] = 1;
    const double saved_counts = axis_info[2].counts_per_unit;
    const int saved_active = waterjet_active;
    axis_info[2].counts_per_unit = 1000;
    // The pass remembers the last reading for the life of the program: start
    // from an inactive one, whatever an earlier case left.
    card[DP_IO_IMAGE + 1] = 1 << 3;
    waterjet_input_poll();
    take_function();
    card[DP_IO_IMAGE + 1] = 0;
    waterjet_input_poll(); // input reads 0: active
    EXPECT_EQ(take_function(), 43);
    EXPECT_EQ(waterjet_active, 1);
    EXPECT_EQ(card[DP_ARGUMENT] | card[DP_ARGUMENT + 1] << 8, 32 * 1000);
    waterjet_input_poll();
    EXPECT_EQ(take_function(), 0);  // no change, nothing sent
    card[DP_IO_IMAGE + 1] = 1 << 3; // input 12 reads 1: inactive
    waterjet_input_poll();
    EXPECT_EQ(take_function(), 44);
    EXPECT_EQ(waterjet_active, 0);
    card[DP_IO_IMAGE + 1] = 0;
    waterjet_input_poll();
    EXPECT_EQ(take_function(), 43);
    machine_info->p[45] = 0;
    axis_info[2].counts_per_unit = saved_counts;
    waterjet_active = saved_active;
}

// ---- the whole pass on a card window that reports a stop ----

namespace {
int background_handler_calls = 0;
void count_background_handler() {
    ++background_handler_calls;
}

struct PassFixture : ScreenFixture {
    uint8_t card[DP_SIZE] = {};
    uint8_t* saved_port = nullptr;
    machine_info_t* saved_info = nullptr;
    TempRoot root;

    void SetUp() override {
        ScreenFixture::SetUp();
        ASSERT_TRUE(job_records_allocated());
        saved_port = dual_port;
        dual_port = card;
        card[DP_FEED_OVERRIDE] = 100;
        card[DP_CONSOLE_FLAGS] = 0x10;
        saved_info = machine_info;
        machine_info = nullptr;
        ASSERT_EQ(machine_info_alloc(), 0);
        for (double& p : machine_info->p)
            p = 0;
        machine_info->p[35] = 7;
        background_set_home_dir("c:\\zph10\\");
        op_window_alloc();
        status_display(2, nullptr);
        MenuB_menu[0] = MB_menu_anchor{};
        MenuB_menu[0].menu_in_use = 1;
        MenuB_menu[0].background_handler = count_background_handler;
        active_MB_menu_id = 0;
        background_handler_calls = 0;
    }
    void TearDown() override {
        MenuB_menu[0] = MB_menu_anchor{};
        active_MB_menu_id = -1;
        delete machine_info;
        machine_info = saved_info;
        dual_port = saved_port;
        ScreenFixture::TearDown();
    }
};
} // namespace

// The card's stop code is a status only for a caller that asks for one: a
// stopped card (code 1) must not keep the menu's background handler from
// running on an idle pass.
TEST_F(PassFixture, StopCodeEndsThePassOnlyWhenAStatusIsAsked) {
    struct row {
        int card_state;
        bool with_status;
        int status, handler_calls;
    };
    const row rows[] = {
        {1, false, -1, 1},
        {9, false, -1, 1},
        {0, true, 0, 1},
        {1, true, 1, 0},
    };
    for (const row& r : rows) {
        card[DP_CARD_STATE] = static_cast<uint8_t>(r.card_state);
        background_handler_calls = 0;
        int status = -1;
        do_background_tasks(0, r.with_status ? &status : nullptr);
        EXPECT_EQ(status, r.status) << r.card_state << " " << r.with_status;
        EXPECT_EQ(background_handler_calls, r.handler_calls)
            << r.card_state << " " << r.with_status;
        EXPECT_EQ(doing_background_tasks, 0);
    }
}

// With a tool changer (P160) the tool the PLC reports in two BCD digits is
// kept in the job data as its number: 0x20 is tool 20, never 32.
TEST_F(PassFixture, TheChangersToolIsKeptAsItsNumber) {
    alloc_job_data();
    machine_info->p[160] = 1;
    for (const auto& [byte, tool] : {std::pair{0x20, 20}, {0x07, 7}, {0x12, 12}, {0x99, 99}, {0x00, 0}}) {
        card[DP_TOOL_NUMBER] = static_cast<uint8_t>(byte);
        do_background_tasks(0, nullptr);
        EXPECT_EQ(misc_job_data->tool_in_spindle, tool) << std::hex << byte;
    }
}

// Every service's status follows the same rule as the stop code: rigid
// tapping reaching the bottom (a status of its own) ends the pass only for
// a caller that asks; an idle pass still runs the menu's background handler.
TEST_F(PassFixture, AServiceStatusEndsThePassOnlyWhenAStatusIsAsked) {
    card[DP_CARD_STATE] = 0;
    const int saved_state = rigid_tap_state;
    for (const bool with_status : {false, true}) {
        // Tapping at the bottom: the card moved on a sequence while Z stood still.
        do_background_tasks(0, nullptr);
        rigid_tap_state = 3;
        rigid_tap_window.last_sequence = current_state_info->sequence + 1;
        rigid_tap_window.last_z = machine_position[2];
        background_handler_calls = 0;
        int status = -1;
        do_background_tasks(0, with_status ? &status : nullptr);
        EXPECT_EQ(rigid_tap_state, 4) << with_status;
        EXPECT_EQ(status, with_status ? RIGID_TAP_BOTTOM : -1);
        EXPECT_EQ(background_handler_calls, with_status ? 0 : 1) << with_status;
    }
    rigid_tap_state = saved_state;
}
