// Projection, fit and zoom, clipping, ruler steps and the part-time text.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "zph10/base/base_ports.h"
#include "zph10/base/clock.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/graph/graph_status.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/setup_files.h"
#include "zph10/graph/tests/graph_fixture.h"

using graph_test::GraphFixture;

namespace {
// Sets one entry of the graph's port record, keeping the others.
template <typename F, typename V>
void set_graph_port(F graph_ports::*member, V value) {
    graph_ports p = installed_graph_ports();
    p.*member = value;
    install_graph_ports(p);
}
} // namespace


namespace {

void set_area(int w, int h) {
    graph_state.graph_area_width = w;
    graph_state.graph_area_height = h;
}

TEST(GraphProjection, ViewsPutTheAxesWhereTheyBelong) {
    set_area(101, 201);
    std::memset(graph_state.graph_centre, 0, sizeof graph_state.graph_centre);
    graph_state.backplot_pan_pos[0] = graph_state.backplot_pan_pos[1] = 0;
    graph_state.graph_scale = 10;
    struct row {
        int view;
        double p[5];
        double x, y;
    } rows[] = {
        {0, {1, 0, 0}, 60, 100}, {0, {0, 1, 0}, 50, 90},
        {0, {0, 0, 1}, 50, 100}, {1, {1, 0, 0}, 60, 100},
        {1, {0, 0, 1}, 50, 90},  {1, {0, 1, 0}, 50, 100},
        {3, {0, 1, 0}, 60, 100}, {3, {0, 0, 1}, 50, 90},
        {3, {1, 0, 0}, 50, 100}, {6, {0, 0, 1}, 50, 100 - 10 * std::sqrt(0.5)},
    };
    for (const row& r : rows) {
        graph_set_view(r.view);
        double xy[2];
        graph_project(r.p, xy);
        EXPECT_NEAR(xy[0], r.x, 1e-9) << "view " << r.view;
        EXPECT_NEAR(xy[1], r.y, 1e-9) << "view " << r.view;
    }
    // The pan moves the picture the other way, in units.
    graph_set_view(0);
    graph_state.backplot_pan_pos[0] = 1;
    double xy[2];
    const double origin[5] = {};
    graph_project(origin, xy);
    EXPECT_NEAR(xy[0], 40, 1e-9);
    graph_state.backplot_pan_pos[0] = 0;
    // Isometric: X and Y both go right-ish; the view table's rulers.
    graph_set_view(6);
    EXPECT_EQ(graph_state.ruler_axis[0], -1);
    EXPECT_EQ(graph_state.ruler_axis[1], -1);
    graph_set_view(3);
    EXPECT_EQ(graph_state.ruler_axis[0], 1);
    EXPECT_EQ(graph_state.ruler_axis[1], 2);
}

TEST(GraphFit, BoxAndScaleStayFiniteForDegeneratePrograms) {
    set_area(555, 381);
    graph_set_view(0);
    graph_state.backplot_pan_pos[0] = graph_state.backplot_pan_pos[1] = 0;
    struct row {
        const char* name;
        double min[3], max[3];
        bool cutting;
        double expected_scale; // 0: only finite and positive
    } rows[] = {
        {"two by one", {0, 0, 0}, {2, 1, 0}, true, (555 - 5) / 2.0 / 1.0},
        {"single point", {1, 1, 1}, {1, 1, 1}, true, 0},
        {"flat in Z", {0, 0, -1}, {4, 4, -1}, true, (381 - 5) / 2.0 / 2.0},
        {"empty program", {0, 0, 0}, {0, 0, 0}, false, 0},
    };
    for (const row& r : rows) {
        for (int a = 0; a < 5; ++a) {
            graph_state.graph_start_position.position[a] = 0;
            graph_state.graph_extents.min[a] = a < 3 ? r.min[a] : 0;
            graph_state.graph_extents.max[a] = a < 3 ? r.max[a] : 0;
            graph_state.graph_cutting_extents.min[a] = graph_state.graph_extents.min[a];
            graph_state.graph_cutting_extents.max[a] = graph_state.graph_extents.max[a];
        }
        graph_state.graph_cutting_extents.started = r.cutting;
        graph_fit_box();
        graph_zoom_all_scale();
        EXPECT_TRUE(std::isfinite(graph_state.graph_scale) && graph_state.graph_scale > 0)
            << r.name;
        for (int a = 0; a < 3; ++a)
            EXPECT_GE(graph_state.graph_box_max[a] - graph_state.graph_box_min[a], 0.002 - 1e-12)
                << r.name << " axis " << a;
        if (r.expected_scale > 0) {
            // The integer half of the area against the margin's half: within 0.01.
            EXPECT_NEAR(graph_state.graph_scale, r.expected_scale, 0.01) << r.name;
        }
    }
    // A flat program is 0.002 thick in Z, centred on its Z.
    EXPECT_NEAR(graph_state.graph_box_min[2], graph_state.graph_box_max[2] - 0.002, 1e-12);
}

TEST(GraphFit, CutsDecideTheBoxOnceTheyStart) {
    graph_state.graph_start_position = {};
    graph_reset_extents();
    const double start[5] = {-5, -5, 1}, a[5] = {1, 1, 0}, b[5] = {3, 2, 0};
    graph_update_extents(0, start);
    // A move reports both its ends with its cutting flag.
    graph_update_extents(1, a);
    graph_update_extents(1, b);
    graph_fit_box();
    EXPECT_DOUBLE_EQ(graph_state.graph_box_min[0], 1);
    EXPECT_DOUBLE_EQ(graph_state.graph_box_max[0], 3);
    EXPECT_DOUBLE_EQ(graph_state.graph_extents.min[0], -5);
}

TEST(GraphZoom, StepsAndLimits) {
    graph_state.graph_scale = 10;
    EXPECT_TRUE(graph_zoom_in());
    EXPECT_DOUBLE_EQ(graph_state.graph_scale, 12);
    EXPECT_TRUE(graph_zoom_out());
    EXPECT_NEAR(graph_state.graph_scale, 10, 1e-12);
    graph_state.graph_scale = 1e10;
    EXPECT_FALSE(graph_zoom_in());
    EXPECT_DOUBLE_EQ(graph_state.graph_scale, 1e10);
    graph_state.graph_scale = 1e-8;
    EXPECT_FALSE(graph_zoom_out());
    EXPECT_DOUBLE_EQ(graph_state.graph_scale, 1e-8);
}

int char_width(const char* text) {
    return 6 * static_cast<int>(std::strlen(text));
}

TEST(GraphRuler, TickStepFollowsTheScale) {
    struct row {
        double low, high, upp; // units per logical pixel
        double step;
        int decimals;
        bool half;
    } rows[] = {
        {0, 10, 0.02, 1, 0, false},  // 50 px per unit: labels every unit
        {0, 1, 0.001, 0.1, 2, true}, // 1000 px per unit: tenths, half labels
        {0, 1000, 2, 100, 0, false}, // coarse
        {-0.5, 0.5, 0.0001, 0.01, 2, false},
        {0, 100, 0.5, 100, 1, true}, // labels too wide for steps of 10
    };
    for (const row& r : rows) {
        const ruler_step_rec s = graph_ruler_step(r.low, r.high, r.upp, char_width);
        EXPECT_NEAR(s.step, r.step, r.step * 1e-9) << r.low << ".." << r.high << " at " << r.upp;
        EXPECT_EQ(s.decimals, r.decimals) << r.upp;
        EXPECT_EQ(s.half_labels, r.half) << r.upp;
        EXPECT_GE(s.decimals, 0);
    }
    // Degenerate scales give the plain step instead of looping.
    const ruler_step_rec z = graph_ruler_step(0, 1, 0, char_width);
    EXPECT_EQ(z.step, 1);
    const ruler_step_rec n = graph_ruler_step(0, 1, NAN, char_width);
    EXPECT_EQ(n.step, 1);
}

TEST(GraphRuler, NumbersAndPartTime) {
    struct row {
        double v;
        int d;
        const char* text;
    } rows[] = {{-0.0, 1, "0.0"},
                {-0.04, 1, "0.0"},
                {-0.05, 2, "-0.05"},
                {12.5, 0, "12"},
                {3.25, 3, "3.250"}};
    char buf[32];
    for (const row& r : rows) {
        graph_format_number(r.v, r.d, buf, sizeof buf);
        EXPECT_STREQ(buf, r.text) << r.v;
    }
    struct trow {
        double s;
        const char* text;
    } times[] = {{3725, "T=01:02:05"}, {3725.99, "T=01:02:05"}, {0, "T=00:00:00"},
                 {-3, "T=00:00:00"},   {NAN, "T=00:00:00"},     {360000, "T=100:00:00"}};
    for (const trow& t : times) {
        graph_part_time_text(t.s, buf, sizeof buf);
        EXPECT_STREQ(buf, t.text) << t.s;
    }
}

struct GraphLines : GraphFixture {};

TEST_F(GraphLines, LinesAreClippedToTheArea) {
    gr_set_viewport(region_graph.left, region_graph.top, region_graph.right, region_graph.bottom);
    graph_state.graph_area_width = 100;
    graph_state.graph_area_height = 50;
    const TColor ink = 0x0000FF;
    // Far outside on both ends, crossing the area: only the area is drawn.
    const double a[2] = {-1e6, 25.5}, b[2] = {1e6, 25.5};
    graph_draw_line(ink, 0, a, b, 1, nullptr);
    const int left = region_graph.left, top = region_graph.top;
    EXPECT_EQ(px(left + 50, top + 25), ink);
    EXPECT_EQ(px(left + 0, top + 25), ink);
    EXPECT_NE(px(left + 100, top + 25), ink);
    EXPECT_NE(px(left - 1, top + 25), ink);
    // Wholly beyond one edge: nothing.
    const int before = count(ink);
    const double c[2] = {-10, -10}, d[2] = {-5, 40};
    graph_draw_line(ink, 0, c, d, 1, nullptr);
    const double nan_p[2] = {NAN, 0};
    graph_draw_line(ink, 0, nan_p, d, 1, nullptr);
    EXPECT_EQ(count(ink), before);
    // Dashed: some pixels of the run stay the background.
    const double e[2] = {0.5, 10.5}, f[2] = {99.5, 10.5};
    const TColor back = px(left + 10, top + 10);
    graph_draw_line(ink, 1, e, f, 1, nullptr);
    int on = 0, off = 0;
    for (int x = 0; x < 99; ++x)
        (px(left + x, top + 10) == ink ? on : off) += 1;
    EXPECT_GT(on, 20);
    EXPECT_GT(off, 20);
    EXPECT_NE(back, ink);
}

TEST(GraphPace, OverrideDecidesPixelsPerMillisecond) {
    static int over = 100;
    static bool pause = false;
    install_graph_ports({});
    {
        graph_ports p = installed_graph_ports();
        p.override_percent = [] { return over; };
        p.pause_input = [] { return pause; };
        install_graph_ports(p);
    }
    over = 100;
    EXPECT_EQ(graph_pixels_per_ms(), 1000000);
    over = 50;
    EXPECT_DOUBLE_EQ(graph_pixels_per_ms(), 0.75);
    over = 0;
    EXPECT_DOUBLE_EQ(graph_pixels_per_ms(), 0.015);
    pause = true;
    EXPECT_EQ(graph_pixels_per_ms(), -1);
    install_graph_ports({});
}

// Row 0 (MC-1) has neither keyboard overrides nor a pause zone; MC-4 has a
// knob that pauses in its lowest 5 percent; the keyboard console has
// keyboard overrides.
int console_named(const char* name) {
    for (int row = 0; row < CONSOLE_ROWS; ++row)
        if (std::strncmp(console_info[row].name, name, std::strlen(name)) == 0) return row;
    return -1;
}

TEST(GraphPace, PauseZoneConsolesPauseAtFivePercentAndSubtractFive) {
    static int over = 100;
    static bool pause = false;
    install_graph_ports({});
    set_graph_port(&graph_ports::override_percent, [] { return over; });
    set_graph_port(&graph_ports::pause_input, [] { return pause; });
    const int saved = control_info.console_index;
    const int zone = console_named("MC-4");
    ASSERT_GE(zone, 0);
    ASSERT_NE(console_info[zone].flags[5], 0);
    ASSERT_EQ(console_info[0].flags[5], 0);
    const struct {
        int console, over;
        bool pause;
        double ppm;
    } cases[] = {
        {0, 10, false, 0.15},     {zone, 10, false, 0.075},   {zone, 5, false, -1},
        {zone, 6, false, 0.015},  {zone, 1, false, -1},       {zone, 100, false, 1000000},
        {zone, 99, false, 1.41},  {0, 5, false, 0.075},       {0, 50, true, -1},
        {zone, 50, true, 0.675}, // the knob is the pause: no pause input
    };
    for (const auto& c : cases) {
        control_info.console_index = static_cast<int16_t>(c.console);
        over = c.over;
        pause = c.pause;
        EXPECT_NEAR(graph_pixels_per_ms(), c.ppm, 1e-12) << c.console << " " << c.over;
        EXPECT_EQ(graph_paused(), c.ppm < 0) << c.console << " " << c.over;
    }
    control_info.console_index = static_cast<int16_t>(saved);
    install_graph_ports({});
}

// The paced line on the virtual clock: every pixel waits its period and the
// budget lets pixels through at the pace; the wait polls the keys, so Esc
// ends a line in the middle; a console without keyboard overrides takes its
// knob's value as the override at every poll.
struct GraphPacing : GraphFixture {
    static inline uint64_t clock_ms = 0;
    static inline int over = 20;
    static inline int key_at_ms = -1;
    static inline int knob = 0;
    static inline std::vector<int> overrides_set;
    static inline int polls = 0;
    void SetUp() override {
        GraphFixture::SetUp();
        clock_ms = 1000;
        over = 20;
        key_at_ms = -1;
        polls = 0;
        overrides_set.clear();
        set_ms_clock_source([] { return clock_ms; }, 0);
        {
            base_ports b = installed_base_ports();
            b.delay_pump = [] { ++clock_ms; };
            install_base_ports(b);
        }
        set_graph_port(&graph_ports::override_percent, [] { return over; });
        set_graph_port(&graph_ports::get_key, [] {
            ++polls;
            return key_at_ms >= 0 && clock_ms >= static_cast<uint64_t>(key_at_ms) ? 27 : 0;
        });
        set_graph_port(&graph_ports::feed_knob, [] { return knob; });
        set_graph_port(&graph_ports::set_override, [](int percent) { overrides_set.push_back(percent); });
        saved_console = control_info.console_index;
        control_info.console_index = 0;
        graph_reset_pixel_clock();
        gr_set_viewport(region_graph.left, region_graph.top, region_graph.right,
                        region_graph.bottom);
        graph_state.graph_area_width = 400;
        graph_state.graph_area_height = 50;
    }
    void TearDown() override {
        control_info.console_index = static_cast<int16_t>(saved_console);
        {
            base_ports b = installed_base_ports();
            b.delay_pump = nullptr;
            install_base_ports(b);
        }
        set_ms_clock_source(nullptr, 0);
        GraphFixture::TearDown();
    }
    // Draws a paced line of `pixels` pixels; its status and the time it took.
    std::pair<int, uint64_t> paced_line(int pixels, int row) {
        const double a[2] = {0.5, row + 0.5}, b[2] = {pixels + 0.5, row + 0.5};
        const uint64_t start = clock_ms;
        int status = -1;
        graph_draw_line(0x00FF00, 0, a, b, 0, &status);
        return {status, clock_ms - start};
    }
    int saved_console = 0;
};

TEST_F(GraphPacing, PixelsWaitTheirPeriodAndTheBudgetKeepsThePace) {
    const struct {
        int over;
        uint64_t min_ms, max_ms;
    } cases[] = {
        {20, 290, 310},  // 0.3 px/ms: a period of 3 ms, no budget left over
        {10, 590, 610},  // 0.15 px/ms: 6 ms
        {60, 99, 135},   // 0.9 px/ms: a period of 1 ms, the budget carries the rest
    };
    int row = 5;
    for (const auto& c : cases) {
        over = c.over;
        graph_reset_pixel_clock();
        const auto [status, took] = paced_line(100, row++);
        EXPECT_EQ(status, 0);
        EXPECT_GE(took, c.min_ms) << c.over;
        EXPECT_LE(took, c.max_ms) << c.over;
    }
    // At 100 percent nothing waits.
    over = 100;
    EXPECT_LT(paced_line(100, row++).second, 5u);
}

TEST_F(GraphPacing, EscDuringTheWaitEndsTheLine) {
    // 1 percent: 0.015 px/ms, a pixel every 66 ms; the keys are read at most
    // every 100 ms. Polled only between pixels, Esc at 60 ms would be seen at
    // 132 ms; polled in the wait, at 100 ms.
    over = 1;
    const uint64_t start = clock_ms;
    int status = -1;
    graph_poll_keys(&status); // the poll clock starts now
    key_at_ms = static_cast<int>(start) + 60;
    const auto [line_status, took] = paced_line(200, 7);
    EXPECT_EQ(line_status, 3);
    EXPECT_GE(took, 100u);
    EXPECT_LE(took, 110u);
    const int left = region_graph.left, top = region_graph.top;
    EXPECT_EQ(px(left + 0, top + 7), static_cast<TColor>(0x00FF00)); // the first pixel, at 66 ms
    EXPECT_NE(px(left + 1, top + 7), static_cast<TColor>(0x00FF00));
    EXPECT_NE(px(left + 150, top + 7), static_cast<TColor>(0x00FF00));
    graph_state.graph_esc_pressed = 0;
}

TEST_F(GraphPacing, TheKnobSetsTheOverrideOnConsolesWithoutKeyboardOverrides) {
    const int keyboard = console_named("Keyboard");
    ASSERT_GE(keyboard, 0);
    ASSERT_NE(console_info[keyboard].flags[3], 0);
    knob = 37;
    int status = -1;
    graph_poll_keys(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(overrides_set, std::vector<int>{37});
    control_info.console_index = static_cast<int16_t>(keyboard);
    overrides_set.clear();
    graph_poll_keys(&status);
    EXPECT_TRUE(overrides_set.empty());
}

} // namespace

// The status line names the current job, or the conversational program
// while that is graphed (the job stays the current one meanwhile).
TEST(GraphStatus, JobNameIsTheGraphedProgram) {
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path,
                  "c:\\zph10\\ncfiles\\test.cnc");
    std::snprintf(graph_state.vtx_graph_preview_path, sizeof graph_state.vtx_graph_preview_path,
                  "c:\\vantorix\\bracket.vtx");
    graph_state.vtx_graph_preview = 0;
    EXPECT_STREQ(graph_job_file_name(), "test.cnc");
    graph_state.vtx_graph_preview = 1;
    EXPECT_STREQ(graph_job_file_name(), "bracket.vtx");
    graph_state.vtx_graph_preview = 0;
}
