// Esc during a long step: the key the operator presses reaches the step
// through the window's events while it runs; other keys typed ahead stay.
#include "zph10/screen/step_cancel.h"

#include "zph10/base/clock.h"
#include "zph10/base/key_codes.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/tests/screen_fixture.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

constexpr int QT_ESC = 0x01000000;

uint64_t g_now = 0;

struct StepCancel : ScreenFixture {
    void SetUp() override {
        ScreenFixture::SetUp();
        install_screen_ports({});
        screen_blank(2);
        key_queue_init();
        // Keys reach the queue as the control's main window hands them on.
        form->DefaultKeyHandler = [](TCncForm*, int& key, TShiftState shift) {
            kbd_translate_key(key, 0, shift);
            key_queue_poll();
        };
        g_now = 0;
        set_ms_clock_source([] { return g_now; }, 0);
    }
    void TearDown() override {
        set_ms_clock_source(nullptr, 0);
        key_queue_flush();
        message_form()->hide();
        ScreenFixture::TearDown();
    }
    // The operator's keys: queued by the window system, not yet delivered.
    void press(const std::string& keys) {
        for (char c : keys) {
            const int qt = c == '\x1b' ? QT_ESC : std::toupper(static_cast<unsigned char>(c));
            ui_post_key(form.get(), qt, 0);
            ui_post_key(form.get(), qt, 0, true);
        }
    }
    static std::string queued() {
        std::string s;
        for (int k = key_queue_get(); k != 0; k = key_queue_get())
            s += k == KEY_ESC ? '\x1b' : static_cast<char>(k);
        return s;
    }
};

// Keys pressed before the step's first question: Esc cancels, every other
// key stays queued in its order, those before an Esc and those after it.
TEST_F(StepCancel, EscCancelsAndOtherKeysStayQueued) {
    struct Case {
        const char* pressed;
        bool cancelled;
        const char* left;
    } cases[] = {
        {"", false, ""},
        {"ab", false, "ab"},
        {"\x1b", true, ""},
        {"a\x1b", true, "a"},
        {"\x1b" "b", true, "b"},
        {"ab\x1b" "cd", true, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.pressed)));
        press(c.pressed);
        step_cancel_start();
        EXPECT_EQ(step_cancel_requested(), c.cancelled);
        EXPECT_EQ(step_cancelled(), c.cancelled);
        EXPECT_EQ(queued(), c.left);
    }
}

// Esc pressed while the step runs: asked on every item, the step sees it
// within the poll's period, never before it was pressed, and from then on
// every question answers yes; a new step forgets it.
TEST_F(StepCancel, EscPressedMidStepIsSeenWithinThePeriod) {
    for (const uint64_t esc_at : {0u, 7u, 333u, 5000u}) {
        SCOPED_TRACE(esc_at);
        g_now = 0;
        step_cancel_start();
        press("x");
        bool pressed = false;
        uint64_t seen_at = 0;
        for (int item = 0; item < 2000000 && !seen_at; ++item) {
            // Each item takes a tenth of a millisecond.
            if (item % 10 == 0) ++g_now;
            if (!pressed && g_now >= esc_at) {
                press("\x1b");
                pressed = true;
            }
            if (step_cancel_requested()) seen_at = g_now;
        }
        ASSERT_TRUE(pressed);
        ASSERT_NE(seen_at, 0u);
        EXPECT_GE(seen_at, esc_at);
        EXPECT_LE(seen_at, esc_at + 50);
        EXPECT_TRUE(step_cancel_requested());
        EXPECT_TRUE(step_cancelled());
        EXPECT_EQ(queued(), "x");
        step_cancel_start();
        EXPECT_FALSE(step_cancelled());
        EXPECT_FALSE(step_cancel_requested());
    }
}

// A message that stays up (the one that announces a long step) takes no
// key: an Esc and the keys typed ahead are left to the step and the screen
// after it. A timed message ends at a key and leaves the keys too.
TEST_F(StepCancel, AStandingMessageLeavesTheKeysTypedAhead) {
    press("a\x1b" "b");
    show_message("Working...", 0);
    EXPECT_TRUE(message_form()->visible());
    step_cancel_start();
    EXPECT_TRUE(step_cancel_requested());
    EXPECT_EQ(queued(), "ab");

    press("a\x1b" "b");
    show_message("Timed", 2000);
    EXPECT_FALSE(message_form()->visible());
    EXPECT_EQ(queued(), "a\x1b" "b");
}

// The Esc taken: "Cancelling..." is up at once, while the step undoes its
// work, and goes when the next screen waits for a key. A step that is not
// cancelled shows nothing.
TEST_F(StepCancel, CancellingIsShownAtOnceUntilTheNextScreenWaits) {
    press("a");
    step_cancel_start();
    EXPECT_FALSE(step_cancel_requested());
    EXPECT_FALSE(message_form()->visible());
    press("\x1b");
    step_cancel_start();
    ASSERT_TRUE(step_cancel_requested());
    ASSERT_TRUE(message_form()->visible());
    EXPECT_EQ(message_form()->labels[0]->caption(), "Cancelling...");
    int key = 0;
    wait_for_key(&key);
    EXPECT_EQ(key, 'a');
    EXPECT_FALSE(message_form()->visible());
    // A message the next screen puts up before its key wait stays.
    press("\x1b" "b");
    step_cancel_start();
    ASSERT_TRUE(step_cancel_requested());
    show_message("Next screen", 0);
    wait_for_key(&key);
    EXPECT_TRUE(message_form()->visible());
}

} // namespace
