// Console aux keys configured from machine parameters 188 on (and the four
// PLC-driven entries from 124 on), polled from the PLC inputs; the CAM menu's
// list file, script and key-ahead file.
#include "zph10/shell/aux_keys.h"
#include "zph10/shell/cam_menu.h"

#include "zph10/shell/tests/card_screen_fixture.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/screen/key_queue.h"
#include "zph10/shell/main_window.h"
#include "zph10/screen/message_window.h"
#include "zph10/shell/op_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/shell_state.h"

#include <cstring>
#include <string>

namespace {

constexpr int KEYBOARD_CONSOLE = 21; // type 7: twelve aux keys
constexpr int TYPE_1_CONSOLE = 0;    // ten aux keys
constexpr int TYPE_3_CONSOLE = 18;   // none

struct AuxKeys : CardScreenFixture {
    void SetUp() override {
        ScreenFixture::SetUp();
        take_card_and_machine();
        if (HasFatalFailure()) return;
        zplc_active = 0;
        aux_key_lock = 0;
        control_info.console_index = KEYBOARD_CONSOLE;
        key_queue_init();
        screen_blank(2);
    }
    void TearDown() override {
        key_queue_flush();
        aux_key_lock = 0;
        give_back_card_and_machine();
        ScreenFixture::TearDown();
    }
    void set_input(int bit, bool on) {
        uint8_t& b = card[DP_IO_IMAGE + (bit - 1) / 8];
        const int mask = 1 << ((bit - 1) % 8);
        b = on ? b | mask : b & ~mask;
    }
};

TEST_F(AuxKeys, FunctionsComeFromParameter188On) {
    machine_info->p[188] = 1211;    // macro program zph10.m12
    machine_info->p[189] = 4;       // part zero in machine terms
    machine_info->p[190] = 5.4;     // rounded: 5
    machine_info->p[191] = 99;      // illegal
    machine_info->p[199] = 16;      // twelfth key: XYZ part zero
    machine_info->p[124] = 15040.4; // PLC bit 150: X+ jog
    aux_keys_init();
    EXPECT_EQ(aux_key_count(), 12);
    EXPECT_EQ(aux_key_function(0), 11);
    EXPECT_EQ(aux_key_macro_number(0), 12);
    EXPECT_EQ(aux_key_function(1), 4);
    EXPECT_EQ(aux_key_function(2), 5);
    EXPECT_EQ(aux_key_function(3), 99);
    EXPECT_EQ(aux_key_function(11), 16);
    EXPECT_EQ(aux_key_code_of_function(11), 561);
    EXPECT_EQ(aux_key_code_of_function(16), 572);
    EXPECT_EQ(aux_key_enter_alternate(4), 351);
    EXPECT_EQ(aux_key_enter_alternate(5), 352);
    // The first PLC-driven entry follows the twelve keys.
    EXPECT_EQ(aux_key_plc_bit(0), 150);
    EXPECT_EQ(aux_key_function(12), 40);
    EXPECT_EQ(aux_key_code_of_function(40), 561 + 12);
    // The two part-zero keys stay enabled while an input is open.
    EXPECT_TRUE(aux_key_stays_enabled(562));
    EXPECT_FALSE(aux_key_stays_enabled(561));
}

TEST_F(AuxKeys, KeyCountFollowsTheConsoleType) {
    machine_info->p[124] = 20061; // PLC bit 200
    const struct {
        int row, count;
    } rows[] = {{KEYBOARD_CONSOLE, 12}, {TYPE_1_CONSOLE, 10}, {TYPE_3_CONSOLE, 0}};
    for (const auto& r : rows) {
        control_info.console_index = static_cast<uint8_t>(r.row);
        aux_keys_init();
        EXPECT_EQ(aux_key_count(), r.count) << r.row;
        // The PLC-driven entries are there whatever the console.
        EXPECT_EQ(aux_key_function(r.count), 61) << r.row;
        EXPECT_EQ(aux_key_plc_bit(0), 200) << r.row;
    }
}

TEST_F(AuxKeys, OneInputChangeActsPerPass) {
    aux_keys_init(); // every key without a function: each press is queued
    set_input(49, true);
    set_input(50, true);
    aux_keys_poll();
    EXPECT_TRUE(key_queue_contains(561));
    EXPECT_FALSE(key_queue_contains(562));
    aux_keys_poll();
    EXPECT_TRUE(key_queue_contains(562));
    key_queue_flush();
    // Releases change the state but queue nothing.
    set_input(49, false);
    aux_keys_poll();
    EXPECT_FALSE(key_queue_contains(561));
}

TEST_F(AuxKeys, LockLeavesOnlyThePartZeroKeys) {
    machine_info->p[189] = 5;
    aux_keys_init();
    aux_key_lock = 1;
    set_input(49, true); // no function: locked out
    set_input(50, true); // function 5
    aux_keys_poll();
    EXPECT_FALSE(key_queue_contains(561));
    aux_keys_poll();
    EXPECT_TRUE(key_queue_contains(562));
}

TEST_F(AuxKeys, PlcDrivenEntryRunsOnItsBit) {
    // Function 63 on PLC bit 17: an illegal assignment shown while the bit is on.
    machine_info->p[125] = 1763;
    aux_keys_init();
    set_input(17, true);
    aux_keys_poll();
    ASSERT_TRUE(MessageForm && MessageForm->visible());
    EXPECT_EQ(message_form()->labels[0]->caption(), "Illegal Aux Key Assignment");
    set_input(17, false);
    aux_keys_poll();
    EXPECT_FALSE(MessageForm->visible());
}

// ---- CAM menu ----

struct CamMenu : ScreenFixture {
    TempRoot root;
    char saved_home[sizeof home_dir] = {};
    machine_info_t* saved_info = nullptr;

    void SetUp() override {
        ScreenFixture::SetUp();
        std::memcpy(saved_home, home_dir, sizeof home_dir);
        std::strcpy(home_dir, "c:\\zph10\\");
        op_window_alloc();
        saved_info = machine_info;
        machine_info = nullptr;
        ASSERT_EQ(machine_info_alloc(), 0);
        for (double& p : machine_info->p)
            p = 0;
        key_queue_init();
        screen_blank(2);
    }
    void TearDown() override {
        key_queue_flush();
        delete machine_info;
        machine_info = saved_info;
        std::memcpy(home_dir, saved_home, sizeof home_dir);
        ScreenFixture::TearDown();
    }
    void list(const std::string& text) { root.write("c/zph10/zph10cams.txt", text); }
    std::string script() { return root.read("c/zph10/zph10cam.sh"); }
};

TEST_F(CamMenu, ScriptTakesTheEntrysCommandLinesWithoutCarriageReturns) {
    list("Mill:Milling CAM\r\n cd /cncroot/c/mill\r\n\t./mill --run\r\n\r\n"
         "Lathe:Turning\r\n ./lathe\r\n");
    std::vector<cam_entry_t> entries;
    ASSERT_TRUE(read_cam_list(&entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "Mill");
    EXPECT_EQ(entries[0].name, "Milling CAM");
    EXPECT_EQ(entries[1].name, "Turning");
    // Menu entry 3 is the first of the list (after the two built-in ones).
    ASSERT_TRUE(write_cam_script(3));
    EXPECT_EQ(script(), " cd /cncroot/c/mill\n\t./mill --run\n");
    ASSERT_TRUE(write_cam_script(4));
    EXPECT_EQ(script(), " ./lathe\n");
    EXPECT_FALSE(write_cam_script(5));
    EXPECT_EQ(script(), " ./lathe\n"); // a failure leaves the last script alone
    EXPECT_FALSE(std::filesystem::exists(root.path("c/zph10/zph10cam.sh.tmp")));
}

// On a full disk the last script stays as it was.
TEST_F(CamMenu, FullDiskKeepsTheLastScript) {
    list("Mill:Milling CAM\n ./mill --run\n");
    root.write("c/zph10/zph10cam.sh", " ./old\n");
    for (long long budget : {0LL, 4LL}) {
        osi_fault_disk_space(budget);
        const bool written = write_cam_script(3);
        osi_fault_disk_space(-1);
        EXPECT_FALSE(written) << budget;
        EXPECT_EQ(script(), " ./old\n") << budget;
    }
}

TEST_F(CamMenu, EntryLineWithoutColonStopsTheListing) {
    list("Good:Entry\n cmd\nno colon here\n cmd\n");
    std::vector<cam_entry_t> entries;
    EXPECT_FALSE(read_cam_list(&entries));
    key_queue_unget(27);
    EXPECT_FALSE(cam_menu());
}

TEST_F(CamMenu, MissingListIsCreatedEmptyAndEscWritesTheKeyAhead) {
    key_queue_unget(27);
    EXPECT_FALSE(cam_menu());
    EXPECT_EQ(current_screen_id, 20);
    EXPECT_TRUE(std::filesystem::exists(root.path("c/zph10/zph10cams.txt")));
    EXPECT_EQ(root.read("c/zph10/zph10cams.txt"), "");
    EXPECT_EQ(root.read("c/zph10/.zph10.tf"), std::string("\x1a\xf4\x01\x00\x00", 5));
}

TEST_F(CamMenu, WithContouringTheFirstListEntryIsOnF4) {
    machine_info->p[19] = 4;
    machine_info->p[45] = 1;
    list("Cut:Cutting\n run-cut\nEmpty:Nothing to run\n");
    key_queue_unget(318); // F4
    EXPECT_TRUE(cam_menu());
    EXPECT_EQ(script(), " run-cut\n");
    // An entry without command lines still ends the control with an empty script.
    key_queue_unget(319); // F5
    EXPECT_TRUE(cam_menu());
    EXPECT_EQ(script(), "");
}

} // namespace
