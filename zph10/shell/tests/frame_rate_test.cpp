// The main window's frame rate: 1 to 60 frames a second are taken, with the
// repaint period 1000 / rate milliseconds (whole); anything else leaves both
// as they were. The window is refreshed from the off-screen bitmap at most
// once a period, and only when something was drawn.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "zph10/base/clock.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/shell/main_window.h"
#include "zph10/shell/op_window.h"

namespace {

struct MainWindowFrameRate : ::testing::Test {
    void SetUp() override { form = new TmainForm(); }
    void TearDown() override {
        // What the window registered goes with it.
        ui_app()->on_idle = nullptr;
        gr_attach_screen(nullptr, nullptr);
        op_window_set_list_box(nullptr);
        if (focused_form == form) focused_form = nullptr;
        mainForm = nullptr;
        // The panel and the list the program keeps while it runs.
        delete form->startup_panel;
        delete form->StatusListBox;
        delete form;
        delete offscreen_bitmap;
        offscreen_bitmap = nullptr;
        set_ms_clock_source(nullptr, 0);
    }
    TmainForm* form = nullptr;
};

TEST_F(MainWindowFrameRate, RatesFromOneToSixtyOnlyAreTaken) {
    EXPECT_EQ(form->GetFrameRate(), 15);
    EXPECT_EQ(form->repaint_period, 66u);
    const struct {
        int asked, rate;
        uint32_t period;
    } steps[] = {
        {60, 60, 16}, {61, 60, 16}, {0, 60, 16},   {-1, 60, 16},
        {7, 7, 142},  {1, 1, 1000}, {100, 1, 1000}, {2, 2, 500},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.asked);
        form->SetFrameRate(s.asked);
        EXPECT_EQ(form->GetFrameRate(), s.rate);
        EXPECT_EQ(form->repaint_period, s.period);
    }
}

uint64_t g_now_ms = 0;
uint64_t test_clock() {
    return g_now_ms;
}

// On the test's clock: a drawing is copied to the window once the period
// has passed since the last tick that did the copying or found nothing to
// copy, not before; a tick before the period leaves it waiting.
TEST_F(MainWindowFrameRate, TheWindowIsRefreshedAtMostOncePerPeriod) {
    g_now_ms = 0;
    set_ms_clock_source(test_clock, 50000);
    const auto draw = [] {
        offscreen_bitmap->canvas()->fill_rect(10, 10, 20, 20);
        ASSERT_TRUE(offscreen_bitmap->modified);
    };
    const auto tick_at = [this](uint64_t ms) {
        g_now_ms = ms;
        form->RepaintTick();
        return !offscreen_bitmap->modified; // copied
    };
    // A tick on this clock first: the period is then measured from a time of
    // the test's alone, whatever an earlier tick read.
    tick_at(0);
    for (const int rate : {15, 60, 7}) {
        SCOPED_TRACE(rate);
        form->SetFrameRate(rate);
        const uint64_t period = 1000 / rate, t0 = g_now_ms + 5000;
        draw();
        EXPECT_TRUE(tick_at(t0));
        draw();
        EXPECT_FALSE(tick_at(t0 + 1));
        EXPECT_FALSE(tick_at(t0 + period - 1));
        EXPECT_TRUE(tick_at(t0 + period));
        // A tick with nothing drawn starts the period anew as well.
        tick_at(t0 + 3 * period);
        draw();
        EXPECT_FALSE(tick_at(t0 + 4 * period - 1));
        EXPECT_TRUE(tick_at(t0 + 4 * period));
    }
}

} // namespace
