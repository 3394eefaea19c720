// The rules of the setup screens as tables: the access code, the axis toggle
// keys, the parameter table's cursor, and the value limits of each table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "zph10/base/tests/temp_root.h"
#include "zph10/config/control_config.h"
#include "zph10/config/home_screens.h"
#include "zph10/config/jog_table.h"
#include "zph10/config/motor_table.h"
#include "zph10/config/parameter_screen.h"
#include "zph10/config/setup_menu.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct ConfigRules : ::testing::Test {
    void SetUp() override {
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        for (double& p : machine_info->p)
            p = 0.0;
        machine_info->p[35] = 7;
        control_info = control_info_t{};
        control_info.default_units_of_measure = 20;
        const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
        for (int a = 0; a < 5; ++a) {
            axis_info[a] = axis_info_t{};
            axis_info[a].label = letters[a];
        }
        unsetenv("ZPH10_ACCESS_CODE");
        unsetenv("ZPH10_ACCESS_FREE_P42");
    }
    void TearDown() override {
        for (axis_info_t& a : axis_info)
            a = axis_info_t{};
        unsetenv("ZPH10_ACCESS_CODE");
        unsetenv("ZPH10_ACCESS_FREE_P42");
    }
};

TEST_F(ConfigRules, AccessCodeComesFromTheSiteCodeOrTheFactoryCode) {
    struct row {
        double p42;
        int expected;
        const char* mask;
    };
    const row rows[] = {
        {1234.1234, 1234, "####"},  // four digits repeated after the point
        {-1234.1234, 1234, "####"}, // the sign does not matter
        {9876.9876, 9876, "####"},
        {1234.1235, 806, "###"},    // the fraction differs
        {123.0123, 806, "###"},     // fewer than four digits
        {1000.1, 1000, "####"},     // the smallest site code, 1000.1000
        {-1000.1, 1000, "####"},
        {999.0999, 806, "###"},     // one below it
        {9999.9999, 9999, "####"},  // the largest
        {0, 806, "###"},
        {NaN, 806, "###"},
    };
    for (const row& r : rows) {
        const config_access_rule_t rule = config_access_rule(r.p42);
        EXPECT_FALSE(rule.free) << r.p42;
        EXPECT_EQ(rule.expected, r.expected) << r.p42;
        EXPECT_STREQ(rule.mask, r.mask) << r.p42;
    }
}

TEST_F(ConfigRules, TypedCodesGiveFullLimitedOrNoAccess) {
    const config_access_rule_t site = config_access_rule(1234.1234);
    const config_access_rule_t factory = config_access_rule(0);
    struct row {
        const config_access_rule_t* rule;
        const char* typed;
        int answer;
    };
    const row rows[] = {
        {&site, "1234", 1},  {&site, "806", -1},    {&site, "0", 0},     {&site, "", -1},
        {&factory, "806", 1}, {&factory, " 806", 1}, {&factory, "807", -1},
        {&factory, "0", 0},   {&factory, "8.6", -1},  {&factory, "-806", -1},
        {&factory, "", -1},   {&factory, "   ", -1},  {&factory, "abc", -1},
        {&factory, "000", 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(config_access_answer(*r.rule, r.typed), r.answer) << "'" << r.typed << "'";
}

TEST_F(ConfigRules, FactoryCodeAndThePromptlessSiteValueAreSettings) {
    EXPECT_EQ(config_factory_code(), 806);
    setenv("ZPH10_ACCESS_CODE", "4711", 1);
    EXPECT_EQ(config_access_rule(0).expected, 4711);
    setenv("ZPH10_ACCESS_CODE", "not a number", 1);
    EXPECT_EQ(config_access_rule(0).expected, 806);
    // No value skips the prompt unless the site sets one.
    EXPECT_FALSE(config_access_rule(42).free);
    setenv("ZPH10_ACCESS_FREE_P42", "42", 1);
    EXPECT_TRUE(config_access_rule(42).free);
    EXPECT_FALSE(config_access_rule(43).free);
}

TEST_F(ConfigRules, AxisToggleLettersAndLabelsFollowP130AndP131) {
    machine_info->p[130] = 213;
    machine_info->p[131] = 0;
    // Units digit 3: '@' from "NM@"; tens digit 1: 'A'; hundreds 2 is even.
    axis_toggle_letters_t l = axis_toggle_letters(2);
    EXPECT_EQ(l.off_letter, '@');
    EXPECT_EQ(l.on_letter, 'A');
    EXPECT_FALSE(l.frees_all);
    machine_info->p[130] = 192; // off 'M', on 'Z', odd hundreds: frees every axis
    l = axis_toggle_letters(2);
    EXPECT_EQ(l.off_letter, 'M');
    EXPECT_EQ(l.on_letter, 'Z');
    EXPECT_TRUE(l.frees_all);
    machine_info->p[131] = 104; // units 4 and tens 0 are out of range
    l = axis_toggle_letters(3);
    EXPECT_EQ(l.off_letter, 'N');
    EXPECT_EQ(l.on_letter, 'A');
    EXPECT_FALSE(l.frees_all); // the hundreds digit counts for axis 2 only

    std::string f5, f6;
    machine_info->p[131] = 0;
    axis_info[2].label = 'M'; // Z switched off
    axis_toggle_labels(&f5, &f6);
    EXPECT_EQ(f5, "3 axis");
    EXPECT_EQ(f6, "");
    axis_info[2].label = 'Z';
    axis_toggle_labels(&f5, &f6);
    EXPECT_EQ(f5, "2 axis");
    machine_info->p[130] = 0;
    machine_info->p[131] = 14;
    axis_toggle_labels(&f5, &f6);
    EXPECT_EQ(f5, "");
    EXPECT_EQ(f6, "4 axis"); // axis 3 ('N') is off
    machine_info->p[130] = 192;
    machine_info->p[131] = 41;
    axis_toggle_labels(&f5, &f6);
    EXPECT_EQ(f5.substr(0, 2), "Z "); // both set: the on-letter and on/off
    EXPECT_EQ(f6.substr(0, 2), "U ");
    EXPECT_NE(f5.substr(2), f6.substr(2)); // Z is driven, U is not
}

TEST_F(ConfigRules, ParameterCursorWrapsIntoTheNeighbouringColumnOrRow) {
    struct row {
        int column, row, key, to_column, to_row;
    };
    const row rows[] = {
        {1, 1, 328, 5, 20},  // Up from the first cell: last row of the last column
        {3, 1, 328, 2, 20},  // Up wraps into the previous column
        {2, 20, 336, 3, 1},  // Down wraps into the next column
        {5, 20, 336, 1, 1},  // and from the last column to the first
        {1, 7, 331, 5, 6},   // Left wraps into the previous row
        {1, 1, 331, 5, 20},
        {5, 7, 333, 1, 8},   // Right wraps into the next row
        {5, 20, 333, 1, 1},
        {3, 9, 327, 1, 9},   // Home, End, PgUp, PgDn
        {3, 9, 335, 5, 9},
        {3, 9, 329, 3, 1},
        {3, 9, 337, 3, 20},
    };
    for (const row& r : rows) {
        parameter_cursor_t c;
        c.page = 1;
        c.column = r.column;
        c.row = r.row;
        ASSERT_TRUE(parameter_cursor_move(&c, r.key));
        EXPECT_EQ(c.column, r.to_column) << r.column << "," << r.row << " key " << r.key;
        EXPECT_EQ(c.row, r.to_row) << r.column << "," << r.row << " key " << r.key;
        EXPECT_EQ(c.page, 1);
    }
    parameter_cursor_t c;
    EXPECT_FALSE(parameter_cursor_move(&c, 'x'));
    c.page = 1;
    c.column = 3;
    c.row = 5;
    EXPECT_EQ(parameter_at(c), 144);
}

TEST_F(ConfigRules, ParameterValueLimits) {
    EXPECT_TRUE(parameter_cell_value_ok(99999.9999));
    EXPECT_TRUE(parameter_cell_value_ok(-99999.9999));
    EXPECT_FALSE(parameter_cell_value_ok(100000));
    EXPECT_FALSE(parameter_cell_value_ok(-100000));
    EXPECT_FALSE(parameter_cell_value_ok(NaN));
    EXPECT_FALSE(parameter_cell_value_ok(HUGE_VAL));
    EXPECT_TRUE(parameter_goto_value_ok(999999));
    EXPECT_TRUE(parameter_goto_value_ok(-99999));
    EXPECT_FALSE(parameter_goto_value_ok(1000000));
    EXPECT_FALSE(parameter_goto_value_ok(-100000));
    EXPECT_FALSE(parameter_goto_value_ok(NaN));
}

TEST_F(ConfigRules, JogTableLimitsIncludeTheCardRate) {
    axis_info[0].encoder_counts = 8192;
    axis_info[0].pitch = 5;
    double lo = 0, hi = 0;
    jog_column_range(0, 4, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0.0001);
    EXPECT_DOUBLE_EQ(hi, 703.125);
    jog_column_range(0, 5, &lo, &hi); // dead start: 0 up to the card rate
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 703.125);
    jog_column_range(0, 7, &lo, &hi); // travel limits ignore the card rate
    EXPECT_DOUBLE_EQ(lo, -9999.9999);
    EXPECT_DOUBLE_EQ(hi, 0);
    jog_column_range(0, 8, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 9999.9999);
    // An axis without encoder counts has no card limit (no division by 0).
    jog_column_range(1, 2, &lo, &hi);
    EXPECT_DOUBLE_EQ(hi, 39370.0787);
    control_info.default_units_of_measure = 21;
    jog_column_range(1, 2, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, 0.003);
    EXPECT_DOUBLE_EQ(hi, 999999.999);
    jog_column_range(1, 7, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, -253999.997);
}

TEST_F(ConfigRules, MotorTableEntries) {
    struct row {
        int column;
        const char* text;
        bool ok;
    };
    const row rows[] = {
        {2, "Q", false}, {2, "M", true},     {2, "s", true},      {2, "@", true},
        {2, "", false},  {3, "0.01", true},  {3, "0.009", false}, {3, "999.999", true},
        {3, "1000", false}, {3, "nan", false}, {3, "inf", false}, {4, "0", false},
        {4, "1", true},  {4, "65535", true}, {4, "65536", false}, {4, "1.5", false},
        {5, "0", true},  {5, "9.9999", true}, {5, "10", false},   {5, "-1", false},
        {6, "80", true}, {7, "81", false},   {8, "-1", false},    {9, "x", false},
    };
    for (const row& r : rows) {
        double v = 0;
        EXPECT_EQ(motor_entry_ok(r.column, r.text, &v), r.ok)
            << "column " << r.column << " '" << r.text << "'";
    }
    control_info.default_units_of_measure = 21;
    double v = 0;
    EXPECT_TRUE(motor_entry_ok(3, "39.370039", &v));
    EXPECT_FALSE(motor_entry_ok(3, "39.5", &v));
    EXPECT_TRUE(motor_entry_ok(5, "253.99", &v));
}

TEST_F(ConfigRules, MotorRatesAboveTheCardLimitAreLowered) {
    axis_info[0].encoder_counts = 8192;
    axis_info[0].pitch = 5;
    axis_info[0].max_rate = 800;
    axis_info[0].fast_jog = 750;
    axis_info[0].slow_jog = 50;
    EXPECT_TRUE(motor_lower_rates(0));
    EXPECT_DOUBLE_EQ(axis_info[0].max_rate, 703.125);
    EXPECT_DOUBLE_EQ(axis_info[0].fast_jog, 703.125);
    EXPECT_DOUBLE_EQ(axis_info[0].slow_jog, 50);
    EXPECT_FALSE(motor_lower_rates(0));
    axis_info[0].direction_reversed = 1;
    update_counts_per_unit(0);
    EXPECT_DOUBLE_EQ(axis_info[0].counts_per_unit, -40960);
}

TEST_F(ConfigRules, MotorAxisMarkers) {
    machine_info->p[35] = 2; // Z carries the spindle encoder
    machine_info->p[64] = 1; // the fourth axis is paired with axis 1
    axis_info[3].label = 'A';
    char text[16];
    bool conflict = true;
    motor_axis_marker(2, text, sizeof text, &conflict);
    EXPECT_STREQ(text, "3  s");
    EXPECT_FALSE(conflict);
    motor_axis_marker(3, text, sizeof text, &conflict);
    EXPECT_STREQ(text, "4 px");
    motor_axis_marker(0, text, sizeof text, &conflict);
    EXPECT_STREQ(text, "1");
    machine_info->p[35] = 3; // the paired axis is the spindle encoder too
    motor_axis_marker(3, text, sizeof text, &conflict);
    EXPECT_STREQ(text, "4*ps");
    EXPECT_TRUE(conflict);
}

TEST_F(ConfigRules, ControlConfigurationValues) {
    control_config_copy_t c{control_info, {}};
    c.info.spindle_max_high = 3000;
    const char* error = nullptr;
    struct row {
        int row;
        const char* text;
        const char* error;
    };
    const row refused[] = {
        {2, "0", "@SPINDLE_SPEED_RANGE_MESSAGE"},
        {2, "500001", "@SPINDLE_SPEED_RANGE_MESSAGE"},
        {2, "nan", "@SPINDLE_SPEED_RANGE_MESSAGE"},
        {3, "-1", "@MIN_SPINDLE_SPEED_RANGE_MESSAGE"},
        {8, "201", "@SCREEN_BLANK_RANGE_MESSAGE"},
        {8, "1.5", "@SCREEN_BLANK_RANGE_MESSAGE"},
    };
    for (const row& r : refused) {
        EXPECT_FALSE(control_config_take_text(&c, r.row, r.text, &error)) << r.text;
        EXPECT_STREQ(error, r.error);
    }
    EXPECT_DOUBLE_EQ(c.info.spindle_max_high, 3000); // kept
    EXPECT_TRUE(control_config_take_text(&c, 8, "200", &error));
    EXPECT_EQ(c.info.screen_blank_ms, 200 * 60000);
    EXPECT_TRUE(control_config_take_text(&c, 9, "jobs dir", &error));
    EXPECT_STREQ(c.path, "E:\\jobsdir");

    EXPECT_EQ(control_config_lan_path("\\share\\jobs"), "E:\\share\\jobs");
    EXPECT_EQ(control_config_lan_path("f:\\x"), "f:\\x");
    EXPECT_EQ(control_config_lan_path(std::string(60, 'a').c_str()).size(), 43u);

    // Units toggle, PLC type cycles, console option toggles.
    c.info.display_units_of_measure = 20;
    control_config_press(&c, 0, ' ');
    EXPECT_EQ(c.info.display_units_of_measure, 21);
    c.info.plc_type = 3;
    control_config_press(&c, 5, ' ');
    EXPECT_EQ(c.info.plc_type, 0);
}

TEST_F(ConfigRules, ConsoleLetterStepsThroughTheRowsOfThatLetter) {
    // A blank steps to the next row and wraps to row 0.
    EXPECT_EQ(control_config_console_step(0, ' '), 1);
    EXPECT_EQ(control_config_console_step(CONSOLE_ROWS - 1, ' '), 0);
    const char first = console_info[0].name[0];
    int rows_of_letter = 0;
    for (int r = 0; r < CONSOLE_ROWS; ++r)
        if (console_info[r].name[0] == first) ++rows_of_letter;
    // Stepping by the letter visits every row of it once, then comes round.
    int row = 0;
    for (int i = 0; i < rows_of_letter; ++i) {
        row = control_config_console_step(row, std::tolower(first));
        EXPECT_EQ(console_info[row].name[0], first);
    }
    EXPECT_EQ(row, 0);
    EXPECT_EQ(control_config_console_step(5, '#'), 5);
}

TEST_F(ConfigRules, FindHomeDirection) {
    EXPECT_EQ(find_home_code(-1, true), 91);
    EXPECT_EQ(find_home_code(1, true), 92);
    EXPECT_EQ(find_home_code(1, false), 91); // index pulse: always toward minus
}

} // namespace

namespace {

TEST_F(ConfigRules, AccelerationSuggestionsComeFromTheLastTuningRowOfEachAxis) {
    TempRoot root;
    ASSERT_EQ(chdir(root.path("c/zph10").c_str()), 0);
    double suggest[5] = {1, 1, 1, 1, 1};
    EXPECT_FALSE(read_autotune_suggestions(suggest)); // no file
    EXPECT_EQ(suggest[0], 0);
    axis_info[0].max_rate = 200;
    axis_info[1].max_rate = 100;
    root.write("c/zph10/autotune.out",
               "Axis  Kg     Kv1     Ka    Fmax   Deadstart  SA    Units\n"
               "; Sat Dec 12 10:00:00 2026 v. 2.38\n"
               "X     1       2       3    100.0    1.000    0.300   0\n"
               "Y     1       2       3    100.0    1.000    0.200   0\n"
               "; Sun Dec 13 10:00:00 2026 v. 2.38\n"
               "X     1       2       3    400.0    1.000    0.400   0\n");
    ASSERT_TRUE(read_autotune_suggestions(suggest));
    EXPECT_DOUBLE_EQ(suggest[0], 0.4 * 200 / 400); // the later row of X counts
    EXPECT_DOUBLE_EQ(suggest[1], 0.2 * 100 / 100);
    EXPECT_EQ(suggest[2], 0);
    // A row in millimetres is converted to the machine's inches.
    root.write("c/zph10/autotune.out", "heading\nX 1 2 3 2540.0 1.0 0.5 1\n");
    ASSERT_TRUE(read_autotune_suggestions(suggest));
    EXPECT_NEAR(suggest[0], 0.5 * 200 / 100, 1e-9);
    // A row that does not read gives no suggestion at all.
    root.write("c/zph10/autotune.out", "heading\nX 1 2 3 100.0 1.0 0.5 0\nY 1 2\n");
    EXPECT_FALSE(read_autotune_suggestions(suggest));
    EXPECT_EQ(suggest[0], 0);
}

} // namespace
