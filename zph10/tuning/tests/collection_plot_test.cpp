// The collection file (name, header, rows and velocities, a failed write)
// and the data plot (dp.cfg, the reader's edge cases, zoom, pan, the cursor
// sample, and the plot of a collection as a reviewed picture).
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "zph10/base/clock.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/safe_write.h"
#include "zph10/card/data_capture.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/graph/tests/graph_golden.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/setup/le_codec.h"
#include "zph10/tuning/collection_file.h"
#include "zph10/tuning/data_plot.h"
#include "zph10/tuning/drag_test.h"
#include "zph10/tuning/tests/tuning_fixture.h"

namespace tuning_test {
namespace {

TEST(CollectionFileName, Table) {
    struct Case {
        const char* typed;
        const char* name; // nullptr: refused
    } cases[] = {
        {"TEST.TXT", "TEST.pid"}, {"my file", "my.pid"},  {"  X  ", "X.pid"},
        {"ABCDEFGH", "ABCDEFGH.pid"}, {"ABCDEFGHI", nullptr}, {"", nullptr},
        {".pid", nullptr},        {"a/b", nullptr},       {"c:x", nullptr},
    };
    for (const Case& c : cases) {
        char out[16] = "old";
        const bool ok = make_collection_file_name(c.typed, out, sizeof out);
        EXPECT_EQ(ok, c.name != nullptr) << c.typed;
        EXPECT_STREQ(out, c.name ? c.name : "old") << c.typed;
    }
}

TEST(CollectionFileTimes, WrapKeepsTheTrueStep) {
    const unsigned short t[] = {65530, 4, 10, 10, 8};
    long out[5];
    adjusted_times(t, 5, out);
    const long want[] = {65530, 65540, 65546, 65547, 65548};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
}

// A capture of X moving at 4 counts a tick behind a following error of 7.
void fill_capture() {
    ASSERT_TRUE(allocate_move_data());
    for (int i = 0; i < CAPTURE_RECORDS; ++i)
        capture_record_put(i, capture_record_t{7, int16_t(i), 7, 0, int16_t(128 + 20),
                                               uint16_t(1000 + 2 * i), int32_t(8 * i + 7)});
}

struct CollectionFile : TuningFixture {
    void TearDown() override {
        release_move_data();
        TuningFixture::TearDown();
    }
};

TEST_F(CollectionFile, HeaderRowsAndVelocities) {
    fill_capture();
    ASSERT_TRUE(save_collection_file("X.pid"));
    EXPECT_TRUE(collection_file_written);
    const std::string text = read_text(dir / "X.pid");
    const std::string head =
        "    1 G91 G1 X1 F60      \n"
        "    2                    \n"
        "    3                    \n"
        "    4                    \n"
        "    5                    \n"
        "X axis data collection, density =  2, type =   0\n"
        " Max. rate =   300.0000  Accel. time = 0.5000\n"
        " Screw pitch (revs/in) =   5.00000\n"
        " Encoder counts/rev =  8000\n"
        " \"Kg =      0 Kv1 =      0 Ka =      0\"\n"
        " \"Kp =   1.000\"\n"
        " \"Ki = 0.00391\"\n"
        " \"Kd =  15.000\"\n"
        " \"Il =      32000\"\n"
        " \"Motor Poles = 0\"\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\nCount  Time  Abs_E(n)  Exp_E(n)  Sum_Abs_E(n)  Delta  PID    Abs_Pos"),
              std::string::npos);
    // 8 counts in 2 ticks: 4 counts a tick = 4 x 240000 / 40000 = 24 in/min;
    // the first four rows and the last four show 0.
    EXPECT_NE(text.find("\n   1   1000        7         7          0         0    20          0"
                        "          7          0          0\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n   5   1008        7         7          4         0    20         32"
                        "         39         24         24\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n2000   4998        7         7       1999         0    20      15992"
                        "      15999          0          0\n"),
              std::string::npos);
}

// A write that fails leaves the old file and reports it.
TEST_F(CollectionFile, FailedWriteKeepsTheOldFile) {
    fill_capture();
    std::ofstream(dir / "X.pid") << "old";
    safe_write_fault(SAFE_FAULT_WRITE);
    collection_file_written = false;
    EXPECT_FALSE(save_collection_file("X.pid"));
    safe_write_fault(SAFE_FAULT_NONE);
    EXPECT_FALSE(collection_file_written);
    EXPECT_EQ(read_text(dir / "X.pid"), "old");
}

TEST_F(CollectionFile, NothingWithoutACapture) {
    release_move_data();
    EXPECT_FALSE(save_collection_file("X.pid"));
    EXPECT_FALSE(fs::exists(dir / "X.pid"));
}

// The drag test's result: a second test of the axis comes first, the first
// test's lines after it with G1 made G0 (other lines as they were); the
// temporary file goes. Without a temporary file nothing changes.
TEST_F(CollectionFile, DragResultsMergeTheNewTestFirstAndTheOldOnesAsRapids) {
    std::ofstream(dir / "drag_x.out") << "G1  X0.5000  Y12.0000\nG0  X1.0000  Y3.0000\nG1  X1.5000  Y-4.0000\n";
    std::ofstream(dir / "drag_x.tmp") << "G1  X0.5000  Y20.0000\nG1  X1.0000  Y21.0000\n";
    ASSERT_TRUE(drag_file_convert('X'));
    EXPECT_EQ(read_text(dir / "drag_x.out"),
              "G1  X0.5000  Y20.0000\nG1  X1.0000  Y21.0000\n"
              "G0  X0.5000  Y12.0000\nG0  X1.0000  Y3.0000\nG0  X1.5000  Y-4.0000\n");
    EXPECT_FALSE(fs::exists(dir / "drag_x.tmp"));
    EXPECT_FALSE(drag_file_convert('x'));
    EXPECT_EQ(read_text(dir / "drag_x.out").substr(0, 21), "G1  X0.5000  Y20.0000");
}

// ---- data plot -------------------------------------------------------------

struct DataPlot : TuningFixture {
    void write(const char* name, const std::string& text) { std::ofstream(dir / name) << text; }
};

TEST_F(DataPlot, SettingsRoundTripAndDefaults) {
    dataplot_load_settings(); // none yet: defaults
    EXPECT_EQ(dp.x_max, 2000);
    EXPECT_EQ(dp.y_min, -200);
    dp.sets[0] = dp_data_set{"Exp_E(n)", 0, 2.5f, -10.0f};
    dp.sets[8].scale = 0.125f;
    dp.x_max = 1234;
    dp.x_min = -5;
    dp.y_max = 77;
    dp.y_min = -88;
    dp.plot_vs = 1;
    ASSERT_TRUE(dataplot_save_settings());
    const std::string image = read_text(dir / "dp.cfg");
    ASSERT_EQ(image.size(), DP_CFG_SIZE);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(image.data());
    EXPECT_EQ(std::memcmp(b + 2, "Exp_E(n)", 8), 0);
    EXPECT_EQ(le::get_i16(b, 12), 0);
    EXPECT_EQ(le::get_f32(b, 14), 2.5f);
    EXPECT_EQ(le::get_i32(b, 182), 1234);
    EXPECT_EQ(le::get_i16(b, 198), 1);
    dp = dp_settings{};
    dataplot_load_settings();
    EXPECT_EQ(dp.sets[0].plot, 0);
    EXPECT_EQ(dp.sets[0].offset, -10.0f);
    EXPECT_EQ(dp.sets[8].scale, 0.125f);
    EXPECT_EQ(dp.x_min, -5);
    EXPECT_EQ(dp.y_max, 77);
    EXPECT_EQ(dp.plot_vs, 1);
    // A failed write keeps the old file.
    safe_write_fault(SAFE_FAULT_SYNC);
    dp.x_max = 1;
    EXPECT_FALSE(dataplot_save_settings());
    safe_write_fault(SAFE_FAULT_NONE);
    EXPECT_EQ(read_text(dir / "dp.cfg"), image);
}

TEST_F(DataPlot, ReaderEdgeCases) {
    write("blank.dat", "head\n\nCount Time A\n\n1 2 3\n");
    EXPECT_EQ(dataplot_read_file("blank.dat"), 0); // first row blank: "File missing data."
    write("two.dat", "head\n\nCount Time\n1 10\n2 20\n");
    ASSERT_EQ(dataplot_read_file("two.dat"), 1);
    EXPECT_EQ(dp_data.set_count, 0);
    EXPECT_EQ(dp_data.rows(), 2);
    write("short.dat", "h\n\nCount Time A B\n1 1 5 6\n2 2 7\n");
    EXPECT_EQ(dataplot_read_file("short.dat"), 0);
    EXPECT_EQ(dataplot_read_file("missing.dat"), 0);
    write("t.dat", "h1\nh2\n\nCount Time Alpha Beta\n1 100 5 -6\n2 90 7 8\n3 95 1 2\n");
    ASSERT_EQ(dataplot_read_file("t.dat"), 1);
    EXPECT_EQ(dp_data.header.size(), 2u);
    EXPECT_STREQ(dp_data.first_names[1], "Time");
    EXPECT_STREQ(dp.sets[1].name, "Beta");
    // The time column made increasing: 100, 101, 106.
    EXPECT_EQ(dp_data.time[1], 101);
    EXPECT_EQ(dp_data.time[2], 106);
    EXPECT_EQ(dp_data.sets[1][0], -6);
}

TEST_F(DataPlot, ZoomPanAndCursorSample) {
    dp.x_min = 10;
    dp.x_max = 12;
    EXPECT_FALSE(dataplot_zoom_in());
    EXPECT_EQ(dp.x_max - dp.x_min, 2);
    dp.x_min = 0;
    dp.x_max = 2000;
    EXPECT_TRUE(dataplot_zoom_in());
    EXPECT_EQ(dp.x_min, 167);
    EXPECT_EQ(dp.x_max, 1833);
    dataplot_zoom_out();
    EXPECT_EQ(dp.x_max - dp.x_min, 1998);
    dp.x_min = 0, dp.x_max = 100, dp.y_min = -50, dp.y_max = 50;
    dataplot_pan(500, 20.7);
    EXPECT_EQ(dp.x_min, 450);
    EXPECT_EQ(dp.x_max, 550);
    EXPECT_EQ(dp.y_min, -30);
    EXPECT_EQ(dp.y_max, 70);
    write("t.dat", "h\n\nCount Time A\n1 0 5\n2 10 6\n3 20 7\n");
    ASSERT_EQ(dataplot_read_file("t.dat"), 1);
    dp.plot_vs = 1;
    EXPECT_EQ(dataplot_sample_at(5), 0); // exactly between: the earlier
    EXPECT_EQ(dataplot_sample_at(6), 1);
    EXPECT_EQ(dataplot_sample_at(21), -1);
    dp.plot_vs = 0;
    EXPECT_EQ(dataplot_sample_at(2), 2);
    EXPECT_EQ(dataplot_sample_at(3), -1);
    // Scale 2 and offset 10 plot the value 5 at 30.
    dp.y_min = 0, dp.y_max = 100, dp.x_min = 0, dp.x_max = 100;
    int sx, sy;
    dataplot_to_screen(50, long(std::trunc((5 + 10.0) * 2)), 200, 100, &sx, &sy);
    EXPECT_EQ(sx, 100);
    EXPECT_EQ(sy, 70);
}

uint64_t g_stepped_ms = 0;
// A clock that moves on 50 ms at every reading: a timed message ends at once.
uint64_t stepping_clock() {
    return g_stepped_ms += 50;
}

// The smallest ranges: a zoom in that would leave the range as it is (2 to
// 5 wide) is refused with "Cannot zoom in any further." and the range kept;
// 6 wide is the smallest that shrinks, to 4, and says nothing.
TEST_F(DataPlot, ZoomInStopsAtTheSmallestRangeThatShrinks) {
    set_ms_clock_source(stepping_clock, 0);
    std::vector<std::string> shown;
    const auto kept_idle = ui_app()->on_idle;
    ui_app()->on_idle = [&](bool& done) {
        done = true;
        TMessageForm* m = message_form();
        if (m->visible() && !m->labels.empty() &&
            (shown.empty() || shown.back() != m->labels[0]->caption()))
            shown.push_back(m->labels[0]->caption());
    };
    const struct {
        long min, max;
        bool zoomed;
        long new_min, new_max;
    } cases[] = {
        {10, 12, false, 10, 12}, {10, 13, false, 10, 13}, {-2, 2, false, -2, 2},
        {0, 5, false, 0, 5},     {0, 6, true, 1, 5},      {-7, 0, true, -6, -1},
        {0, 12, true, 1, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " ... " << c.max);
        dp.x_min = c.min;
        dp.x_max = c.max;
        shown.clear();
        EXPECT_EQ(dataplot_zoom_in(), c.zoomed);
        EXPECT_EQ(dp.x_min, c.new_min);
        EXPECT_EQ(dp.x_max, c.new_max);
        EXPECT_EQ(shown, c.zoomed ? std::vector<std::string>{}
                                  : std::vector<std::string>{"Cannot zoom in any further."});
    }
    ui_app()->on_idle = kept_idle;
    set_ms_clock_source(nullptr, 0);
}

// Extreme windows from dp.cfg, a hundred and more zoom-outs, far pans and
// huge file values stay defined: the window is clamped to what dp.cfg holds.
TEST_F(DataPlot, ExtremeRangesAndValuesStayInRange) {
    dp.x_min = INT32_MIN;
    dp.x_max = INT32_MAX;
    dataplot_zoom_out();
    EXPECT_EQ(dp.x_min, INT32_MIN);
    EXPECT_EQ(dp.x_max, INT32_MAX);
    EXPECT_TRUE(dataplot_zoom_in());
    EXPECT_GT(dp.x_min, INT32_MIN);
    EXPECT_LT(dp.x_max, INT32_MAX);
    dp.x_min = -1000;
    dp.x_max = 1000;
    for (int i = 0; i < 150; ++i)
        dataplot_zoom_out();
    EXPECT_LT(dp.x_min, dp.x_max);
    EXPECT_EQ(dp.x_min, INT32_MIN);
    EXPECT_EQ(dp.x_max, INT32_MAX);
    dp.y_min = INT32_MIN;
    dp.y_max = INT32_MAX;
    for (double cy : {1e300, -1e300, std::nan(""), 0.0}) {
        dataplot_pan(LONG_MAX, cy);
        EXPECT_LE(dp.x_min, dp.x_max);
        EXPECT_LE(dp.y_min, dp.y_max);
    }
    dp.x_min = 0;
    dp.x_max = 100;
    int sx = 0, sy = 0;
    dataplot_to_screen(LONG_MAX, LONG_MIN, 640, 480, &sx, &sy);
    EXPECT_GT(sx, 640);
    EXPECT_GT(sy, 480);
    // Times at the ends of the range are made increasing without overflow.
    write("big.dat", "h\n\nCount Time A\n1 9223372036854775807 5\n2 -9223372036854775808 6\n"
                     "3 0 99999999999999999999\n");
    ASSERT_EQ(dataplot_read_file("big.dat"), 1);
    EXPECT_LT(dp_data.time[0], dp_data.time[1]);
    EXPECT_LT(dp_data.time[1], dp_data.time[2]);
    dp.plot_vs = 1;
    dataplot_auto_x_range(0);
    EXPECT_EQ(dp.x_min, INT32_MAX);
    EXPECT_EQ(dp.x_max, INT32_MAX);
    dp.plot_vs = 0;
}

// Keys for the screens, one per key wait; an Esc once the list is spent.
std::deque<int> plot_keys;
int plot_escapes = 0;

// The settings menus with keys: the data sets menu steps plot flags (Esc
// drops the change, F10 keeps it and writes dp.cfg), the ranges menu takes a
// typed X max, the info window shows the header and closes with F10.
TEST_F(DataPlot, MenusChangeTheSettingsAndWriteDpCfg) {
    const screen_ports saved = installed_screen_ports();
    screen_ports p = saved;
    p.background_pass = [](int, int*) {
        // One key at a time: the next goes out once the last was read.
        static int last = 0;
        if (last && key_queue_contains(last)) return;
        if (plot_keys.empty()) {
            ++plot_escapes;
            key_queue_unget(last = 27);
            return;
        }
        key_queue_unget(last = plot_keys.front());
        plot_keys.pop_front();
    };
    install_screen_ports(p);
    write("m.dat", "First header line\nSecond\n\nCount Time A B C\n1 10 5 6 7\n2 20 8 9 10\n3 30 1 2 3\n");
    dp = dp_settings{};
    dp_file_name = "m.dat";
    plot_escapes = 0;
    plot_keys = {KEY_F2, KEY_SPACE, KEY_ESC,                      // dropped
                 KEY_F2, KEY_SPACE, KEY_DOWN, KEY_F2,    KEY_F10, // A and B off
                 KEY_F3, KEY_HOME,  '7',      KEY_ENTER, KEY_F10, // X max 7
                 KEY_F4, KEY_F10,   KEY_ESC};
    data_plot_menu();
    install_screen_ports(saved);
    EXPECT_TRUE(plot_keys.empty());
    EXPECT_EQ(plot_escapes, 0);
    EXPECT_EQ(dp.sets[0].plot, 0);
    EXPECT_EQ(dp.sets[1].plot, 0);
    EXPECT_EQ(dp.sets[2].plot, 1);
    EXPECT_EQ(dp.x_max, 7);
    // dp.cfg holds what the menus accepted.
    dp = dp_settings{};
    dataplot_load_settings();
    EXPECT_EQ(dp.sets[0].plot, 0);
    EXPECT_EQ(dp.sets[1].plot, 0);
    EXPECT_EQ(dp.sets[2].plot, 1);
    EXPECT_EQ(dp.x_max, 7);
}

// A collection from the simulated axis's profile plotted against the count:
// error, sum and PID output in their colours, compared with the reviewed
// picture (ZPH_UPDATE_GOLDEN=1 rewrites it).
TEST_F(DataPlot, CollectionPlotGolden) {
    ASSERT_TRUE(allocate_move_data());
    for (int i = 0; i < CAPTURE_RECORDS; ++i) {
        // Accelerate, cruise, decelerate: a trapezoid of speed with the lag
        // of the error and the output following it.
        const double v = i < 400 ? i / 400.0 : i < 1600 ? 1.0 : (2000 - i) / 400.0;
        const int err = int(std::lround(60 * v + (i < 400 ? 30 : i >= 1600 ? -30 : 0)));
        capture_record_put(i, capture_record_t{int16_t(err), int16_t(i / 20), int16_t(err), 0,
                                               int16_t(128 + std::lround(90 * v)),
                                               uint16_t(2 * i), int32_t(i * 10)});
    }
    ASSERT_TRUE(save_collection_file("X.pid"));
    release_move_data();
    ASSERT_EQ(dataplot_read_file("X.pid"), 1);
    dp = dp_settings{};
    for (int s = 0; s < DP_MAX_SETS; ++s)
        dp.sets[s].plot = s == 0 || s == 2 || s == 4;
    std::snprintf(dp.sets[0].name, 9, "Abs_E(n)");
    std::snprintf(dp.sets[2].name, 9, "Sum_Abs_");
    std::snprintf(dp.sets[4].name, 9, "PID");
    dp.y_max = 150;
    dp.y_min = -50;
    dp_file_name = "X.pid";
    dataplot_auto_x_range(0);
    EXPECT_EQ(dp.x_min, 1);
    EXPECT_EQ(dp.x_max, 2000);
    gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    gr_clear_rect(region_graph.left, region_graph.top, region_graph.right + 1,
                  region_graph.bottom + 1);
    dataplot_draw();
    graph_test::compare_graph_area(*offscreen, std::string(TEST_DATA_DIR) + "/collection_plot.png",
                                   scr_colors[SC_BACKGROUND], 1000);
}

} // namespace
} // namespace tuning_test
