// Status display and status window: spindle speed and feedrate samples (the
// card's 16-bit time stamp wraps, may not move, the encoder resolution may be
// unset), the lines decoded from the card's bytes and PLC bits, and what the
// window draws.
#include "zph10/executive/ipmodal.h"
#include "zph10/shell/status_display.h"

#include "zph10/screen/tests/english_texts.h"
#include "zph10/shell/tests/card_screen_fixture.h"
#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/shell/op_window.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(StatusDisplay, SpindleSampleUsesTimeStampModulo16Bits) {
    struct row {
        int32_t counts;
        uint16_t last, now;
        double per_rev;
        bool taken;
        long rpm;
    };
    const row rows[] = {
        // 4000 counts in 4000 ticks (1 s) at 4000 counts a revolution: 60 rpm.
        {4000, 1000, 5000, 4000, true, 60},
        // The stamp wrapped: 65000 -> 3464 is 4000 ticks, not -61536.
        {4000, 65000, 3464, 4000, true, 60},
        // Reverse rotation reads as a positive speed, rounded up.
        {-4001, 0, 4000, 4000, true, 61},
        // No time passed, or no encoder resolution: the sample is skipped.
        {4000, 1234, 1234, 4000, false, -1},
        {4000, 0, 4000, 0, false, -1},
    };
    for (const row& r : rows) {
        long rpm = -1;
        EXPECT_EQ(spindle_speed_sample(r.counts, r.last, r.now, r.per_rev, &rpm), r.taken)
            << r.last;
        EXPECT_EQ(rpm, r.rpm) << r.last << " -> " << r.now;
    }
}

TEST(StatusDisplay, FeedrateSampleSkipsZeroTimeAndWraps) {
    const double change[2] = {3.0, 4.0}; // 5 units
    double v = -1;
    ASSERT_TRUE(feedrate_sample(change, 2, 65535, 239, &v)); // 240 ticks = 60 ms
    EXPECT_DOUBLE_EQ(v, 5.0 / 240 * 240000.0);
    v = -1;
    EXPECT_FALSE(feedrate_sample(change, 2, 77, 77, &v));
    EXPECT_EQ(v, -1);
}

// ---- the status display on a card window driven byte by byte ----

namespace {
uint64_t fake_ms = 0;
uint64_t fake_clock() {
    return fake_ms;
}

struct StatusFixture : CardScreenFixture {
    void SetUp() override {
        ScreenFixture::SetUp();
        load_language();
        ASSERT_TRUE(job_records_allocated());
        fake_ms = 1000;
        set_ms_clock_source(fake_clock, 0);
        take_card_and_machine();
        if (HasFatalFailure()) return;
        card[DP_FEED_OVERRIDE] = 100;
        card[DP_CONSOLE_FLAGS] = 0x10; // feed not held
        card[DP_CARD_STATE] = 1;
        machine_info->p[35] = 7;
        run_state.control_mode = 0;
        op_window_alloc();
        statwin_update(1);
        status_display(2, nullptr);
    }
    void TearDown() override {
        statwin_update(0);
        give_back_card_and_machine();
        set_ms_clock_source(nullptr, 0);
        tmsg_group_free(&main_tmsgs);
        ScreenFixture::TearDown();
    }
    // One refresh a little later, so the displays are due again.
    void refresh() {
        fake_ms += 60;
        status_display(4, nullptr);
    }
    std::string last_line() { return op_struct_ptr->last_status_message; }
    std::string state_line() { return op_struct_ptr->current_message; }
    void set_plc_bit(int bit, bool on) {
        const int off = DP_IO_IMAGE + 10 * ((bit - 1) / 80) + (bit - 1) % 80 / 8;
        const int mask = 1 << ((bit - 1) % 8);
        card[off] = on ? card[off] | mask : card[off] & ~mask;
    }
    // Device pixels of the status window as drawn now.
    std::vector<TColor> statwin_pixels() {
        std::vector<TColor> out;
        for (int y = ScaleToDevice(region_status.top); y < ScaleToDevice(region_status.bottom); ++y)
            for (int x = ScaleToDevice(region_status.left); x < ScaleToDevice(region_status.right);
                 ++x)
                out.push_back(px(x, y));
        return out;
    }
};
} // namespace

TEST_F(StatusFixture, StopCodesAndMotionStatesGiveTheirLines) {
    build_start_cancel_prompts();
    const std::string start = start_prompt_text();
    struct row {
        int run_state, code, detail, m_code;
        std::vector<int> plc_bits;
        std::string line;
    };
    const row rows[] = {
        {0, 6, 0, 0, {145, 143}, "404 Spindle fault"}, // first fault bit in order wins
        {0, 6, 0, 0, {143}, "405 Lube low"},
        {0, 6, 0, 0, {144}, "437 Servo power removed"},
        {0, 8, 5, 0, {}, "Waiting for input 5"},
        {0, 8, 100, 0, {}, "Waiting for output 20"},
        {0, 8, 200, 0, {}, "Waiting for memory bit 40"},
        {0, 8, 156, 8, {}, "Waiting: coolant to auto (M8)"},
        {0, 8, 156, 3, {}, "Waiting: spindle to auto (M3)"},
        {0, 8, 32, 0, {}, "Waiting for tool changer"},
        {0, 9, 0, 0, {}, "Waiting: " + start},
        {1, 0, 0, 0, {}, "Moving"},
        {3, 0, 0, 0, {}, "Paused"},
        {255, 0, 0, 0, {}, "414 Motion card offline"},
    };
    for (const row& r : rows) {
        std::memset(card + DP_IO_IMAGE, 0, 30);
        card[DP_CONSOLE_FLAGS] = 0x10;
        for (int bit : r.plc_bits)
            set_plc_bit(bit, true);
        card[DP_RUN_STATE] = static_cast<uint8_t>(r.run_state);
        card[DP_CARD_STATE] = static_cast<uint8_t>(r.code);
        card[DP_STATUS_1014] = static_cast<uint8_t>(r.detail);
        card[DP_ACTIVE_M_CODE] = static_cast<uint8_t>(r.m_code);
        status_display(2, nullptr); // forgets the last line, so an equal one is posted again
        EXPECT_EQ(last_line(), r.line)
            << "run " << r.run_state << " code " << r.code << " detail " << r.detail;
    }
    // Waiting for cycle start puts the start prompt on the current-state line.
    EXPECT_EQ(state_line(), ""); // offline: no prompt of its own, an idle job prompt
    card[DP_RUN_STATE] = 0;
    card[DP_CARD_STATE] = 9;
    card[DP_STATUS_1014] = 0;
    refresh();
    EXPECT_EQ(state_line(), start);
}

TEST_F(StatusFixture, EStopReleaseIsPostedOnceWhenTheFaultEnds) {
    card[DP_CARD_STATE] = 6;
    set_plc_bit(155, true); // E-stop input
    refresh();
    EXPECT_EQ(last_line(), "406 Emergency stop detected");
    set_plc_bit(155, false);
    card[DP_CARD_STATE] = 1;
    refresh();
    EXPECT_EQ(last_line(), "Emergency stop released");
    op_window(11, "marker");
    refresh();
    card[DP_CARD_STATE] = 3;
    refresh();
    EXPECT_EQ(last_line(), "Stopped");                                  // no second release line
    EXPECT_EQ(std::string(op_struct_ptr->status_message[1]), "marker"); // newest first
}

TEST_F(StatusFixture, ADeviceOnLineIsPostedOnceNotAgainOnEveryScreenRedraw) {
    card[DP_ONLINE_FLAGS] = 0x20; // the motion card's own link
    refresh();
    EXPECT_EQ(last_line(), "Motion card on line");
    op_window(11, "marker");
    for (int visit = 0; visit < 3; ++visit) {
        status_display(2, nullptr); // a screen drawn again
        refresh();
    }
    // Newest first: nothing about the card since the marker.
    for (const auto& line : op_struct_ptr->status_message) {
        if (std::string(line) == "marker") break;
        EXPECT_STRNE(line, "Motion card on line");
    }
    // A link that drops and comes back is news again.
    card[DP_ONLINE_FLAGS] = 0;
    refresh();
    card[DP_ONLINE_FLAGS] = 0x20;
    refresh();
    EXPECT_EQ(last_line(), "Motion card on line");
}

TEST_F(StatusFixture, PlcBitMessagesPostOnlyOnARisingBit) {
    TempRoot root;
    root.write("c/zph10xmsg.txt", "MEM41\n\"Door open\n"); // PLC bit 201: I/O byte 25, bit 0
    load_plc_message_file("c:\\");
    ASSERT_NE(plc_message_bits & 1u, 0u);
    status_display(2, nullptr);
    card[DP_IO_IMAGE + 25] = 0x03; // bit 202 has no message
    refresh();
    EXPECT_EQ(last_line(), "Door open");
    op_window(11, "marker");
    refresh(); // still set: nothing new
    EXPECT_EQ(last_line(), "marker");
    card[DP_IO_IMAGE + 25] = 0;
    refresh();
    card[DP_IO_IMAGE + 25] = 1;
    refresh();
    EXPECT_EQ(last_line(), "Door open");
    free_plc_messages();
}

TEST_F(StatusFixture, FeedOverrideOf101DrawsAs100AndJobNameLosesItsPath) {
    const auto draw = [&](int override_percent, const char* path) {
        card[DP_FEED_OVERRIDE] = static_cast<uint8_t>(override_percent);
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s", path);
        status_display(2, nullptr);
        return statwin_pixels();
    };
    const auto at_100 = draw(100, "test.cnc");
    EXPECT_EQ(draw(101, "c:\\zph10\\ncfiles\\test.cnc"), at_100);
    EXPECT_NE(draw(99, "test.cnc"), at_100);
    job_data.current_job_path[0] = 0;
}

TEST_F(StatusFixture, NoToolInTheSpindleDrawsAsDashes) {
    const auto draw = [&](int tool) {
        current_state_ipmodal->tool_number = tool;
        status_display(2, nullptr);
        return statwin_pixels();
    };
    const auto none = draw(0);
    EXPECT_EQ(draw(255), none);
    EXPECT_NE(draw(12), none);
    current_state_ipmodal->tool_number = 0;
}

TEST_F(StatusFixture, DisplaysRefreshAtMostEvery54Ms) {
    const auto before = statwin_pixels();
    card[DP_FEED_OVERRIDE] = 50;
    fake_ms += 20;
    status_display(4, nullptr);
    EXPECT_EQ(statwin_pixels(), before); // within 54 ms of the full redraw
    fake_ms += 20;
    status_display(4, nullptr);
    EXPECT_EQ(statwin_pixels(), before);
    fake_ms += 20; // 60 ms since the redraw
    status_display(4, nullptr);
    EXPECT_NE(statwin_pixels(), before);
}

TEST_F(StatusFixture, PercentBarSpansZeroTo200Percent) {
    scr_set_viewport(region_status);
    const TColor bar = scr_colors[SC_FRAME];
    const int y = 40, w = 100;
    // Filled length in screen units along the bar's middle row.
    const auto filled = [&](int percent) {
        statwin_draw_percent_bar(0, y, w, percent);
        int n = 0;
        const int dy = ScaleToDevice(region_status.top + y) + 1;
        for (int x = 1; x < w; ++x)
            n += px(ScaleToDevice(region_status.left + x), dy) == bar;
        return n;
    };
    EXPECT_GE(filled(200), w - 1);
    EXPECT_NEAR(filled(100), w / 2, 1);
    EXPECT_LE(filled(0), 1);       // only the middle tick
    EXPECT_GE(filled(250), w - 1); // clamped
}

TEST(StatusWindow, RunTimeFormat) {
    char buf[32];
    statwin_format_run_time(3725, buf, sizeof buf);
    EXPECT_STREQ(buf, "  1:02:05 ");
    statwin_format_run_time(0, buf, sizeof buf);
    EXPECT_STREQ(buf, "  0:00:00 ");
}

// While a job runs the window shows the path feedrate it measures from the
// card's counts and time stamp on each refresh.
TEST_F(StatusFixture, JobFeedrateIsMeasuredFromTheCardOnRefresh) {
    const double saved_counts = axis_info[0].counts_per_unit;
    axis_info[0].counts_per_unit = 1000;
    control_info.default_units_of_measure = control_info.display_units_of_measure = 20;
    run_state.control_mode = 1;
    statwin_measure_feedrate(2);
    refresh(); // first reading: nothing to compare with yet
    // Axis 0 moves 1 unit (1000 counts) in 240 ticks: 1000 units a minute.
    card[DP_STATUS_BLOCK] = 1000 & 0xFF;
    card[DP_STATUS_BLOCK + 1] = 1000 >> 8;
    card[DP_TICK_COUNTER] = 240;
    refresh();
    // The mean of the last three samples, two of them still 0.
    EXPECT_NEAR(statwin_measure_feedrate(5), 1000.0 / 3, 1e-9);
    run_state.control_mode = 0;
    axis_info[0].counts_per_unit = saved_counts;
}

// A tripped limit reports its axis; the input clearing is reported even while
// the card still holds the limit stop, and only once.
TEST_F(StatusFixture, TrippedLimitIsWatchedUntilItsInputClears) {
    const axis_info_t saved = axis_info[1];
    axis_info[1].label = 'Y';
    axis_info[1].plus_limit_input = 5;
    set_plc_bit(5, true);
    card[DP_CARD_STATE] = 2;
    card[DP_STATUS_1014] = 5;
    refresh();
    EXPECT_EQ(last_line(), "Y limit tripped");
    refresh();
    EXPECT_EQ(last_line(), "Y limit tripped");
    set_plc_bit(5, false);
    refresh();
    EXPECT_EQ(last_line(), "Limit cleared");
    op_window(11, "marker");
    refresh();
    card[DP_CARD_STATE] = 1;
    card[DP_STATUS_1014] = 0;
    refresh();
    EXPECT_EQ(last_line(), "Stopped");
    EXPECT_EQ(std::string(op_struct_ptr->status_message[1]), "marker"); // no second "cleared"
    axis_info[1] = saved;
}
