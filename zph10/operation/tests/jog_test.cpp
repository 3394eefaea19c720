// Keyboard jogging: override steps, the request codes a key produces, and
// what happens when a queue overflows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/operation/jog.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/screen/key_queue.h"
#include "zph10/setup/machine_params.h"

namespace {

constexpr int RIGHT = 0x1014, UP = 0x1013, F2 = 0x1031;

std::vector<std::string> status_lines;
std::vector<int> hot_keys;

// A dual-port window whose card never takes a request: every code stays in
// the control's queue, in order.
class JogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        machine_info->p[39] = 150;
        ui_app();
        if (!zph10keys_initialized) key_queue_init();
        std::memset(window, 0, sizeof window);
        window[DP_JOG_KEY] = 99; // busy cell
        saved = dual_port;
        dual_port = window;
        jog_request_clear();
        status_lines.clear();
        hot_keys.clear();
        operation_ports s;
        s.op_window = [](int action, const char* text) {
            if (action == 11) status_lines.push_back(text);
        };
        s.idle_hot_keys = [](int* key, int, int*) { hot_keys.push_back(*key); };
        install_operation_ports(s);
        jog_register_mode_handlers();
        // Leave no key held from an earlier test.
        jog_key_action(12, 0, 0);
        jog_request_clear();
    }
    void TearDown() override {
        dual_port = saved;
        install_operation_ports(operation_ports{});
    }
    std::vector<int> queued() {
        std::vector<int> v;
        for (int i = 0; i < jog_request_count(); ++i)
            v.push_back(jog_request_at(i));
        return v;
    }
    void event(int key, int released, int shift = 0) {
        jog_mode_key_event(key, released, shift);
        jog_dispatch_event();
    }
    uint8_t window[DP_SIZE];
    uint8_t* saved = nullptr;
};

TEST(StepOverride, Table) {
    if (!machine_info) {
        ASSERT_EQ(machine_info_alloc(), 0);
    }
    machine_info->p[39] = 120;
    const struct {
        int value, step;
        bool feed;
        int result;
    } cases[] = {
        {95, 10, true, 100},  {95, -10, true, 90}, {100, -10, true, 90},  {1, -1, true, 2},
        {150, 10, true, 120}, {100, 1, true, 101}, {37, -100, true, 2},   {37, 100, true, 100},
        {95, -10, false, 90}, {5, -10, false, 0},  {195, 10, false, 200}, {100, -1, false, 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(step_override_percent(c.value, c.step, c.feed), c.result)
            << c.value << " " << c.step << (c.feed ? " feed" : " spindle");
}

TEST_F(JogTest, HeldKeyQueuesPressOnceAndReleaseTwice) {
    // Holding Right: the auto-repeat sends (up, down) pairs, which collapse,
    // and repeated downs of a non-repeating key are dropped.
    jog_mode_key_event(RIGHT, 0, 0);
    for (int i = 0; i < 5; ++i) {
        jog_mode_key_event(RIGHT, 1, 0);
        jog_mode_key_event(RIGHT, 0, 0);
    }
    for (int i = 0; i < 12; ++i)
        jog_dispatch_event();
    EXPECT_EQ(queued(), (std::vector<int>{0, 76}));
    event(RIGHT, 1);
    EXPECT_EQ(queued(), (std::vector<int>{0, 76, 12, 12}));
}

TEST_F(JogTest, SecondKeyReleasesTheHeldOne) {
    event(RIGHT, 0);
    event(UP, 0);
    event(RIGHT, 1);
    EXPECT_EQ(queued(), (std::vector<int>{0, 76, 12, 78, 14, 12}));
}

// A card that takes every request as the control waits for it.
std::vector<int> taken;
void take_request() {
    if (const int code = dual_read_jog_key()) {
        taken.push_back(code);
        dual_set_jog_key(0);
    }
}

TEST_F(JogTest, CtrlJogPutsTheSwitchBackAfterTheKeysCodesReachedTheCard) {
    window[DP_JOG_KEY] = 0;
    taken.clear();
    {
        card_ports p = installed_card_ports();
        p.wait_round = take_request;
        install_card_ports(p);
    }
    event(RIGHT, 0, SS_CTRL); // Ctrl+Right: one increment
    event(RIGHT, 1, SS_CTRL);
    {
        card_ports p = installed_card_ports();
        p.wait_round = nullptr;
        install_card_ports(p);
    }
    take_request();
    // 'I' around the press and the releases, each taken by the card.
    EXPECT_EQ(taken, (std::vector<int>{73, 76, 12, 12, 73}));
    EXPECT_TRUE(status_lines.empty()) << status_lines.front();
}

TEST_F(JogTest, RequestOverflowReleasesEveryJogKey) {
    for (int i = 0; i < JOG_REQUEST_MAX; ++i)
        jog_request_queue(40);
    EXPECT_TRUE(status_lines.empty());
    jog_request_queue(77);
    EXPECT_EQ(queued(), (std::vector<int>{12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
    ASSERT_EQ(status_lines.size(), 1u);
}

TEST_F(JogTest, EventRingOverflowReleasesEveryJogKeyInsteadOfLosingAKeyUp) {
    event(RIGHT, 0); // Right held: 0, 76
    jog_request_clear();
    // 199 unread events fill the ring; the next one must not look like an
    // empty ring (which would lose Right's key-up).
    for (int i = 0; i < JOG_EVENT_RING - 1; ++i)
        jog_mode_key_event('A' + i % 20, 0, 0);
    EXPECT_TRUE(status_lines.empty());
    jog_mode_key_event(UP, 0, 0);
    EXPECT_EQ(queued(), (std::vector<int>{12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
    EXPECT_EQ(status_lines.size(), 1u);
    // The newest event survives and is handled next.
    jog_request_clear();
    jog_dispatch_event();
    EXPECT_EQ(queued(), (std::vector<int>{0, 78}));
}

TEST_F(JogTest, UnregisteredKeysGoToTheIdleHotKeys) {
    hot_keys.clear();
    keyboard_jog_mode = 1;
    event(F2, 0);
    EXPECT_EQ(keyboard_jog_mode, 0); // a function key leaves the mode
    ASSERT_EQ(hot_keys.size(), 1u);
    EXPECT_EQ(hot_keys[0], 316); // F2 as the PC key code
}

TEST_F(JogTest, OverrideKeysStepTheCardsPercentages) {
    window[DP_FEED_OVERRIDE] = 95;
    window[DP_SPINDLE_OVERRIDE] = 100;
    event('+', 0);
    EXPECT_EQ(dual_read_feed_override(), 100);
    event('-', 0, SS_CTRL); // Ctrl: -100, kept at 2
    EXPECT_EQ(dual_read_feed_override(), 2);
    event('[', 0, SS_CTRL);
    EXPECT_EQ(dual_read_spindle_override(), 0);
    event('}', 0);
    EXPECT_EQ(dual_read_spindle_override(), 10);
}

TEST_F(JogTest, IncrementKeysChooseTheCodeByTheCardsIndex) {
    window[DP_JOG_KEY] = 0;
    const struct {
        int index;
        int key;
        int code;
    } cases[] = {{0, '.', 69}, {1, '.', 69}, {2, '.', 70},
                 {0, ',', 70}, {1, ',', 71}, {2, ',', 71}};
    for (const auto& c : cases) {
        window[DP_JOG_KEY] = 0;
        window[DP_JOG_PANEL_STATE] = uint8_t(0x20 | c.index);
        event(c.key, 0);
        event(c.key, 1);
        EXPECT_EQ(window[DP_JOG_KEY], c.code) << c.index << " " << char(c.key);
        EXPECT_EQ(jog_increment_index, c.index);
    }
}

} // namespace
