// Console hot keys: the extended PLC's memory bits when its program takes
// keyboard keys, else console key codes through the card's request cell.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/hw/plc_device.h"
#include "platform/hw/plc_requests.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/operation/hot_keys.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/screen/shell_state.h"

namespace {

// A PLC driver holding 256 bits of each kind.
class TBitsDevice : public hw::TPlcDevice {
  public:
    int bits[4][256] = {};
    int open() override { return 3; }
    void close(int) override {}
    int ioctl(int, unsigned long request, void* arg) override {
        auto* b = static_cast<int32_t*>(arg);
        const int kind = b[1], index = b[2];
        if (kind < 0 || kind > 3 || index < 0 || index > 255) return -1;
        if (request == hw::PLC_REQ_SET_BIT) bits[kind][index] = b[3];
        if (request == hw::PLC_REQ_GET_BIT) b[3] = bits[kind][index];
        return 0;
    }
};

std::vector<std::string> status_lines;
std::vector<int> aux_presses;

class HotKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hw::set_plc_device(&plc);
        saved_active = zplc_active;
        zplc_active = 1;
        std::memset(window, 0, sizeof window);
        saved_port = dual_port;
        dual_port = window;
        status_lines.clear();
        aux_presses.clear();
        operation_ports s;
        s.op_window = [](int action, const char* text) {
            if (action == 11) status_lines.push_back(text);
        };
        s.aux_key_press = [](int index) { aux_presses.push_back(index); };
        install_operation_ports(s);
        spindle_wait_flag = coolant_wait_flag = 0;
    }
    void TearDown() override {
        hw::set_plc_device(nullptr);
        zplc_active = saved_active;
        dual_port = saved_port;
        install_operation_ports(operation_ports{});
    }
    int& mem(int bit) { return plc.bits[2][bit]; }
    TBitsDevice plc;
    int saved_active = 0;
    uint8_t window[DP_SIZE];
    uint8_t* saved_port = nullptr;
};

TEST_F(HotKeysTest, ExtendedPlcCoolantAndSpindleKeys) {
    mem(252) = 1; // the PLC program takes keyboard keys
    mem(246) = 1;
    hotkey_flood_coolant();
    EXPECT_EQ(mem(244), 1);
    EXPECT_EQ(mem(246), 0);
    hotkey_flood_coolant();
    EXPECT_EQ(mem(244), 0);

    // Running in the minus direction: the plus key stops it and sets plus.
    mem(241) = 1;
    mem(242) = 1;
    const int change = mem(248);
    hotkey_spindle_forward();
    EXPECT_EQ(mem(241), 0);
    EXPECT_EQ(mem(242), 0);
    EXPECT_NE(mem(248), change);
    hotkey_spindle_forward();
    EXPECT_EQ(mem(241), 1);
    EXPECT_EQ(mem(242), 0);

    // Stopped with direction plus: the minus key starts it in minus.
    mem(241) = 0;
    hotkey_spindle_reverse();
    EXPECT_EQ(mem(241), 1);
    EXPECT_EQ(mem(242), 1);
    EXPECT_EQ(window[DP_JOG_KEY], 0); // nothing went to the card
}

TEST_F(HotKeysTest, AuxKeyRunsTheConsoleFunctionOnlyOnTheMainScreen) {
    mem(252) = 1;
    current_screen_id = 17;
    keyboard_aux_key(3);
    EXPECT_EQ(mem(223), 1);
    EXPECT_TRUE(aux_presses.empty());
    current_screen_id = 16;
    int key = 352; // Ctrl+F3
    EXPECT_TRUE(operation_hot_key(&key, nullptr));
    EXPECT_EQ(key, 0);
    EXPECT_EQ(mem(223), 0);
    EXPECT_EQ(aux_presses, std::vector<int>{2});
}

TEST_F(HotKeysTest, ConsoleCodesNeverOverwriteAnUntakenCode) {
    hotkey_spindle_auto_manual(); // the cell is free: press of console key 35
    EXPECT_EQ(window[DP_JOG_KEY], 99);
    // The card never takes it: the spindle key's later codes are skipped
    // and reported instead of overwriting the press.
    hotkey_spindle_forward();
    EXPECT_EQ(window[DP_JOG_KEY], 99);
    EXPECT_FALSE(status_lines.empty());
}

TEST_F(HotKeysTest, StartKeysRequestACycleStart) {
    for (int k : {287, 513}) {
        cycle_start_requested = 0;
        int key = k;
        EXPECT_TRUE(operation_hot_key(&key, nullptr));
        EXPECT_EQ(cycle_start_requested, 1);
        EXPECT_EQ(key, 0);
    }
    int other = 'q';
    EXPECT_FALSE(operation_hot_key(&other, nullptr));
    EXPECT_EQ(other, 'q');
}

} // namespace
