// The power-feed screen with scripted keys: the axis key, a refused entry
// that keeps the previous value, and the soft keys of the table.
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_records.h"
#include "zph10/operation/power_feed.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/tests/menu_test_fixture.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

std::vector<int> hot_keys_seen;

struct PowerFeedScreen : MenuFixture {
    void SetUp() override {
        MenuFixture::SetUp();
        ASSERT_TRUE(job_records_allocated());
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        for (double& p : machine_info->p)
            p = 0.0;
        machine_info->p[35] = 7;
        control_info.default_units_of_measure = 20;
        const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
        for (int a = 0; a < 5; ++a) {
            axis_info[a] = axis_info_t{};
            axis_info[a].label = letters[a];
            axis_info[a].max_rate = 100.0 + a;
        }
        current_state_ipmodal->WCS_number = 1;
        cycle_start_requested = 0; // a cycle start would move: no card here
        hot_keys_seen.clear();
        {
            screen_ports p = installed_screen_ports();
            p.table_hot_keys = [](int* key) { hot_keys_seen.push_back(*key); };
            install_screen_ports(p);
        }
    }
    void TearDown() override {
        install_screen_ports({});
        for (axis_info_t& a : axis_info)
            a = axis_info_t{};
        MenuFixture::TearDown();
        // The screen goes with the fixture: later tests run without one.
        mlgt_set_language_parameter(nullptr);
        scr_set_scheme_parameter(nullptr);
        scr_graphics_started = 0;
    }
};

TEST_F(PowerFeedScreen, ARefusedEntryKeepsItsValueAndF1StepsTheAxis) {
    // The position cell is current: a position beyond the limit is refused
    // until a key; Esc takes the message away and leaves the previous value.
    // (Typing a digit starts an edit with a blank field.)
    type("12345");
    keys({Q_ENTER, Q_ESC});
    // On to the feedrate: 0.05 is below the minimum; the editing keys after
    // the refusal edit the refused text, and 50 is taken.
    keys({Q_RIGHT});
    type("0.05");
    keys({Q_ENTER});
    keys({Q_END, Q_BACKSPACE, Q_BACKSPACE, Q_BACKSPACE, Q_BACKSPACE, Q_BACKSPACE});
    type("50");
    keys({Q_ENTER, Q_F1, Q_ESC});
    power_feed(90);

    EXPECT_TRUE(saw_message("Invalid value: enter -9999.9999 to  9999.9999")) << messages.size();
    EXPECT_TRUE(saw_message("Invalid value: enter   0.1 to 100.0"));
    // F1 went to axis Y, whose maximum (101) is above the entered 50.
    const power_feed_state& s = power_feed_screen_state();
    EXPECT_EQ(s.axis, 1);
    EXPECT_EQ(s.feedrate, 50.0);
    EXPECT_EQ(s.feed_entered, 1);
    EXPECT_EQ(s.value, 0.0);
    EXPECT_FALSE(hot_keys_seen.empty()) << "keys are offered to the idle hot keys";
}

} // namespace
