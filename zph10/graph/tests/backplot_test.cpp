// The run-time backplot: its grey picture of the job, kept for the return
// from the G-code view and rebuilt for another job.
#include "zph10/graph/backplot.h"

#include <algorithm>
#include <set>
#include <vector>

#include "zph10/executive/current_state.h"
#include "zph10/executive/units_counts.h"
#include "zph10/graph/tests/graph_fixture.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/readout.h"

using graph_test::GraphFixture;

namespace {

// A simulated card's move command of X, Y and Z counts, cutting or not,
// given to the graph; the status it leaves.
int simulated_move(int16_t dx, int16_t dy, int16_t dz, bool cutting) {
    uint8_t command[32] = {};
    command[0] = 10;
    command[1] = 14;
    command[2] = 1;
    command[11] = cutting ? 0x80 : 0;
    const int16_t d[3] = {dx, dy, dz};
    for (int a = 0; a < 3; ++a) {
        command[14 + 2 * a] = static_cast<uint8_t>(d[a]);
        command[15 + 2 * a] = static_cast<uint8_t>(d[a] >> 8);
    }
    int status = -1;
    graph_card_move(command, &status);
    return status;
}

struct Backplot : GraphFixture {
    // The shell's readout hands its layout and updates to the backplot.
    void SetUp() override {
        GraphFixture::SetUp();
        operation_ports s;
        s.backplot_active = [] { return backplot_active != 0; };
        s.backplot_position_readout = backplot_position_readout;
        install_operation_ports(s);
    }
    void TearDown() override {
        install_operation_ports({});
        GraphFixture::TearDown();
    }
    int grey_in_area() {
        int n = 0;
        for (int y = region_graph.top; y <= region_graph.bottom; ++y)
            for (int x = region_graph.left; x <= region_graph.right; ++x)
                n += px(x, y) == 0x7F7F7F;
        return n;
    }
    // Left of the picture, where the readout stands.
    std::vector<TColor> strip() {
        std::vector<TColor> out;
        for (int y = region_graph.top; y <= region_graph.top + 120; ++y)
            for (int x = 0; x < region_graph.left; ++x)
                out.push_back(px(x, y));
        return out;
    }
    std::vector<TColor> area() {
        std::vector<TColor> out;
        for (int y = region_graph.top; y <= region_graph.bottom; ++y)
            for (int x = region_graph.left; x <= region_graph.right; ++x)
                out.push_back(px(x, y));
        return out;
    }
};

TEST_F(Backplot, PictureIsKeptForTheGCodeViewAndRebuiltForAnotherJob) {
    graph_test::set_job("bp1.cnc", "G20 G90\nG0 X0 Y0\nG1 X2 F20\nG1 Y1\nG1 X0\nG1 Y0\nM30\n");
    backplot_screen(0, 0, 0);
    EXPECT_EQ(backplot_active, 1);
    EXPECT_GT(grey_in_area(), 300) << "the job is drawn in grey";
    const std::vector<TColor> first = area();
    // The readout beside the picture: a label and a row per axis; Alt+D
    // switches machine and work coordinates, which changes the label.
    const std::vector<TColor> readout = strip();
    int ink = 0;
    for (TColor c : readout)
        ink += c == graph_colour(GC_RULER);
    EXPECT_GT(ink, 40);
    // The Z depth bar: the spindle (white with black stripes and outline)
    // reaches from the bar's top (200 above the area's bottom) down to Z 0,
    // the middle of a scale from -1 to +1 that runs from 190 to 20 above the
    // bottom: 96 rows.
    int spindle_rows = 0;
    for (int y = region_graph.bottom - 200; y <= region_graph.bottom - 20; ++y)
        spindle_rows += px(15, y) == 0xFFFFFF || px(15, y) == 0x000000;
    EXPECT_NEAR(spindle_rows, 96, 2);
    EXPECT_EQ(backplot_handle_key(288), -11);
    EXPECT_NE(strip(), readout);
    EXPECT_EQ(backplot_handle_key(288), -11);
    // F8 goes to the G-code view and keeps the picture.
    EXPECT_EQ(backplot_handle_key(322), -8);
    EXPECT_EQ(backplot_active, 0);
    EXPECT_EQ(backplot_handle_key('a'), 'a');
    graph_test::set_job("bp2.cnc", "G20 G90\nG0 X0 Y0\nG1 X1 Y3 F20\nM30\n");
    backplot_screen(1, 0, 0);
    EXPECT_EQ(area(), first) << "back from the G-code view: the same picture";
    // The end of the run: the next showing checks the job and redraws.
    backplot_exit(0);
    backplot_screen(0, 0, 0);
    EXPECT_GT(grey_in_area(), 100);
    EXPECT_NE(area(), first);
    // F9 switches the trail, F7 clears; both are used keys.
    EXPECT_EQ(backplot_handle_key(323), -9);
    EXPECT_EQ(backplot_handle_key(321), -7);
    backplot_exit(0);
    EXPECT_EQ(backplot_active, 0);
    backplot_free_picture();
}

// The spindle symbol's stripes move by the phase step of 3 units a call:
// down while the spindle turns with M3, up with M4.
TEST_F(Backplot, SpindleStripesTurnDownForM3AndUpForM4) {
    const int top = 100, bottom = 300;
    // The black rows of the stripes in the middle column, away from the
    // clipped ends of the stripe zone.
    auto stripe_rows = [&] {
        std::set<int> rows;
        for (int y = bottom - 70; y <= bottom - 10; ++y)
            if (px(15, y) == 0x000000) rows.insert(y);
        return rows;
    };
    auto moved = [](const std::set<int>& rows, int by) {
        std::set<int> out;
        for (int y : rows)
            out.insert(y + by);
        return out;
    };
    struct {
        int spindle_code, step;
    } const cases[] = {{3, 3}, {4, -3}};
    for (const auto& c : cases) {
        backplot_spindle_bar(top, bottom, c.spindle_code);
        const std::set<int> before = stripe_rows();
        ASSERT_GE(before.size(), 8u) << "two pairs of stripes cross the column";
        backplot_spindle_bar(top, bottom, c.spindle_code);
        std::set<int> after = stripe_rows(), expected = moved(before, c.step);
        // Compare inside the window both sets cover.
        auto inner = [&](std::set<int> rows) {
            std::set<int> out;
            for (int y : rows)
                if (y >= bottom - 64 && y <= bottom - 16) out.insert(y);
            return out;
        };
        EXPECT_EQ(inner(after), inner(expected)) << "M" << c.spindle_code;
        // Above the lowest 80 units the symbol is plain white.
        for (int y = top + 2; y < bottom - 81; ++y)
            ASSERT_EQ(px(15, y), 0xFFFFFFu) << y;
    }
}

// Beyond the Z bar's range the spindle stops just above the scale's top or
// reaches the bar's bottom.
TEST_F(Backplot, ZOutsideTheBarsRangeStopsAtItsEnds) {
    graph_test::set_job("bp4.cnc", "G20 G90\nG0 X0 Y0 Z0\nG1 X1 Y1 Z-0.5 F20\nM30\n");
    backplot_screen(0, 0, 0);
    const double saved_z = current_state_info->position[2];
    auto symbol_rows = [&] {
        int n = 0;
        for (int y = region_graph.bottom - 200; y <= region_graph.bottom - 20; ++y)
            n += px(15, y) == 0xFFFFFF || px(15, y) == 0x000000;
        return n;
    };
    struct {
        double z;
        int rows;
    } const cases[] = {{50.0, 8}, {-50.0, 181}, {50.0, 8}};
    for (const auto& c : cases) {
        current_state_info->position[2] = c.z;
        backplot_position_readout(4);
        EXPECT_EQ(symbol_rows(), c.rows) << "Z " << c.z;
    }
    current_state_info->position[2] = saved_z;
    backplot_exit(0);
    backplot_free_picture();
}

// The Z bar speaks the readout's coordinates: the spindle stands at the
// same height of the bar for the same work Z whatever the work offset (the
// picture is in work coordinates already), and in the machine readout for
// the same machine Z less the offset.
TEST_F(Backplot, ZBarStandsAtTheReadoutsZUnderAnyWorkOffset) {
    graph_test::set_job("bp5.cnc", "G20 G90 G54\nG0 X0 Y0 Z0\nG1 X1 Y1 Z-2 F20\nM30\n");
    const ipmodal saved_modal = *current_state_ipmodal;
    const double saved_z = current_state_info->position[2];
    const int saved_mode = dro_coordinate_mode;
    auto symbol_rows = [&] {
        int n = 0;
        for (int y = region_graph.bottom - 200; y <= region_graph.bottom - 20; ++y)
            n += px(15, y) == 0xFFFFFF || px(15, y) == 0x000000;
        return n;
    };
    const double work_z[] = {0.0, -0.5, -1.25, -2.0};
    for (int mode : {0, 22}) {
        dro_coordinate_mode = mode;
        std::vector<int> first;
        // Whole offsets: the machine readout's bar rounds its ends to whole
        // units, which a fractional offset would move.
        for (double origin : {0.0, -3.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "readout " << mode << ", G54 Z " << origin);
            current_state_ipmodal->WCS_number = 1;
            current_state_ipmodal->wcs_origin[0][2] = origin;
            current_state_ipmodal->total_offset[2] = origin;
            backplot_screen(0, 0, 0);
            std::vector<int> rows;
            for (double z : work_z) {
                current_state_info->position[2] = z + origin;
                backplot_position_readout(4);
                rows.push_back(symbol_rows());
            }
            backplot_exit(0);
            backplot_free_picture();
            ASSERT_LT(rows.front(), rows.back()) << "the spindle goes down the bar";
            if (first.empty())
                first = rows;
            else
                EXPECT_EQ(rows, first);
        }
    }
    dro_coordinate_mode = saved_mode;
    current_state_info->position[2] = saved_z;
    *current_state_ipmodal = saved_modal;
}

// The Z bar of a drilling job spans the cycle's depth in work coordinates
// under any work offset: the holes are drawn where their moves are.
TEST_F(Backplot, ZBarOfADrillingJobEndsAtTheCyclesDepth) {
    graph_test::set_job("bp_drill.cnc", "G20 G90 G54\nG0 X0.5 Y0.5 Z1\n"
                                        "G98 G81 X0.5 Y0.5 R0.1 Z-0.25 F10\nX1.5\nG80\nM30\n");
    const ipmodal saved_modal = *current_state_ipmodal;
    for (double origin : {0.0, -3.0, 2.0}) {
        current_state_ipmodal->WCS_number = 1;
        current_state_ipmodal->wcs_origin[0][2] = origin;
        current_state_ipmodal->total_offset[2] = origin;
        backplot_screen(0, 0, 0);
        EXPECT_NEAR(graph_state.graph_box_min[2], -0.25, 0.01) << "G54 Z " << origin;
        backplot_exit(0);
        backplot_free_picture();
    }
    *current_state_ipmodal = saved_modal;
}

// The readout's drive-load bars stand under the axis values only when
// parameter 143 has bit value 1 (bit value 2: drawn with a base line).
TEST_F(Backplot, DriveLoadBarsOnlyWithParameter143Bit1) {
    graph_test::set_job("bp3.cnc", "G20 G90\nG0 X0 Y0\nG1 X1 Y1 F20\nM30\n");
    const double saved = machine_info->p[143];
    auto base_line_pixels = [&] {
        int n = 0;
        for (int y = region_graph.top; y < region_graph.top + 140; ++y)
            for (int x = 14; x < region_graph.left - 10; ++x)
                n += px(x, y) == scr_colors[SC_FRAME];
        return n;
    };
    int pixels[2] = {};
    const double settings[2] = {2, 3};
    for (int i = 0; i < 2; ++i) {
        machine_info->p[143] = settings[i];
        backplot_screen(0, 0, 0);
        pixels[i] = base_line_pixels();
        backplot_exit(0);
    }
    machine_info->p[143] = saved;
    EXPECT_GT(pixels[1], pixels[0] + 3 * 50) << "one bar under each of X, Y and Z";
    backplot_free_picture();
}

// A simulated class 7 command 12 leaves its value byte as the program stack
// level the card reports for its sequence.
TEST_F(Backplot, SimulatedStackLevelCommandIsKept) {
    jp_copy_environment(JP_ENV_SIMULATION);
    jp_set_environment(JP_ENV_SIMULATION);
    for (int level : {2, 0}) {
        uint8_t command[32] = {};
        command[0] = 7;
        command[1] = 12;
        command[12] = static_cast<uint8_t>(level);
        command[14] = 1;
        current_state_info->sequence_level = -1;
        int status = -1;
        graph_simulate_card_command(command, 1, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(current_state_info->sequence_level, level);
    }
    jp_set_environment(JP_ENV_ACTUAL);
}

// A simulated move converts the counts it reaches into the graph's position
// as counts_to_units does, also for an axis the move leaves where it was
// after the axis's scale or its pairing changed between two moves.
TEST_F(Backplot, SimulatedMovePositionsFollowScaleAndPairingChanges) {
    jp_copy_environment(JP_ENV_SIMULATION);
    jp_set_environment(JP_ENV_SIMULATION);
    const int saved_mode = graph_state.graph_mode;
    graph_state.graph_mode = 0; // positions and extents only, nothing drawn
    const double saved_scale = axis_info[1].counts_per_unit;
    const double saved_pairing = machine_info->p[75];
    const double saved_x_machine = machine_position[0];
    machine_position[0] = 1.25;
    auto move = [](int16_t dx, int16_t dy) {
        uint8_t command[32] = {};
        command[0] = 10;
        command[1] = 14;
        command[2] = 1; // the op id the card reached
        command[14] = static_cast<uint8_t>(dx), command[15] = static_cast<uint8_t>(dx >> 8);
        command[16] = static_cast<uint8_t>(dy), command[17] = static_cast<uint8_t>(dy >> 8);
        int status = -1;
        graph_card_move(command, &status);
        EXPECT_EQ(status, 0);
    };
    auto expect_converted = [](const char* when) {
        for (int a = 0; a < 5; ++a) {
            const double want = axis_info[a].counts_per_unit != 0
                                    ? counts_to_units(graph_state.graph_position.counts[a], a, 1)
                                    : 0.0;
            EXPECT_EQ(graph_state.graph_position.position[a], want) << when << ", axis " << a;
        }
    };
    const int32_t start[5] = {1000, 2000, -300, 0, 0};
    graph_set_position_counts(start);
    move(10, 0);
    expect_converted("X moved");
    const double y_before = graph_state.graph_position.position[1];
    // Steps of both signs, and none.
    move(-7, 3);
    move(0, -3);
    move(0, 0);
    expect_converted("steps back and forth");
    EXPECT_EQ(graph_state.graph_position.counts[1], 2000);
    EXPECT_EQ(graph_state.graph_position.position[1], y_before);
    // Y does not move, but its scale doubles: its position halves.
    axis_info[1].counts_per_unit = saved_scale * 2;
    move(5, 0);
    expect_converted("Y's scale changed");
    EXPECT_EQ(graph_state.graph_position.position[1], y_before / 2);
    axis_info[1].counts_per_unit = saved_scale;
    move(5, 0);
    expect_converted("Y's scale restored");
    EXPECT_EQ(graph_state.graph_position.position[1], y_before);
    // Y paired with X (parameter 75's tens digit): Y's position takes X's
    // machine position in; unpaired again, it drops it.
    machine_info->p[75] = 10;
    move(1, 0);
    expect_converted("Y paired with X");
    EXPECT_NE(graph_state.graph_position.position[1], y_before);
    machine_info->p[75] = saved_pairing;
    move(1, 0);
    expect_converted("Y unpaired");
    EXPECT_EQ(graph_state.graph_position.position[1], y_before);
    machine_position[0] = saved_x_machine;
    graph_state.graph_mode = saved_mode;
    jp_set_environment(JP_ENV_ACTUAL);
}

// A simulated move widens the overall and the cutting extents exactly as its
// start and then its end would, one after the other: moves out of the box,
// along its bounds, inside it, and rapids before and after the first cut;
// also after the extents were reset or frozen, or the offset changed, between
// two moves (the start is then not the extents' last point).
TEST_F(Backplot, SimulatedMovesWidenTheExtentsAsTheirTwoEndsWould) {
    jp_copy_environment(JP_ENV_SIMULATION);
    jp_set_environment(JP_ENV_SIMULATION);
    const int saved_mode = graph_state.graph_mode;
    graph_state.graph_mode = 0; // positions and extents only, nothing drawn
    ipmodal* m = current_state_ipmodal;
    double saved_offset[5];
    std::memcpy(saved_offset, m->total_offset, sizeof saved_offset);
    const double offset[5] = {0.125, -0.5, 0.25, 0, 0};
    std::memcpy(m->total_offset, offset, sizeof offset);
    const int32_t start[5] = {1000, -2000, 300, 0, 0};
    graph_set_position_counts(start);
    graph_reset_extents();
    const int saved_frozen = graph_state.graph_extents_frozen;
    graph_state.graph_extents_frozen = 0;
    enum before_move { NOTHING, RESET, SHIFT, FREEZE, THAW };
    struct step {
        int16_t dx, dy, dz;
        bool cutting;
        before_move before;
    };
    const step steps[] = {
        {0, 0, 0, false, NOTHING},    // a rapid that stays: the cutting set takes its end
        {400, 0, 0, false, NOTHING},  // a rapid out along X
        {-100, 30, 0, true, NOTHING}, // the first cut starts the cutting set
        {0, 250, -40, true, NOTHING}, // a cut out in Y and Z
        {-50, -50, 10, true, NOTHING}, // inside both sets
        {-250, -230, 30, true, NOTHING}, // back onto the cutting set's corner
        {0, 0, 0, true, NOTHING},     // a cut that stays
        {-700, 0, 0, false, NOTHING}, // a rapid beyond both sets
        {700, 0, 0, true, NOTHING},   // a cut from there back inside both
        {-20, 20, 5, false, NOTHING}, // a rapid inside both
        {0, 0, -500, true, NOTHING},  // a plunge below both
        {0, -900, 0, false, NOTHING}, // a rapid beyond the overall set only
        {30, 30, 0, true, RESET},     // a cut after the extents' reset
        {10, 0, 0, true, NOTHING},
        {10, 0, 0, false, RESET},     // a rapid after it
        {5, 5, 0, true, NOTHING},
        {5, 5, 0, true, NOTHING},
        {-5, 5, 0, true, SHIFT},      // back from a start the offset moved beyond
        {5, 5, 0, true, NOTHING},
        {2000, 0, 0, true, FREEZE},   // frozen: nothing widens
        {-5, 0, 0, true, THAW},       // back from the start the frozen move left out
    };
    auto ends = [&](double out[5]) {
        for (int a = 0; a < 5; ++a)
            out[a] = graph_state.graph_position.position[a] - m->total_offset[a];
    };
    auto same = [](const graph_extents_rec& x, const graph_extents_rec& y) {
        return std::memcmp(x.min, y.min, sizeof x.min) == 0 &&
               std::memcmp(x.max, y.max, sizeof x.max) == 0 && x.started == y.started;
    };
    int i = 0;
    for (const step& s : steps) {
        if (s.before == RESET) graph_reset_extents();
        if (s.before == SHIFT) m->total_offset[0] -= 2.5;
        graph_state.graph_extents_frozen = s.before == FREEZE;
        const graph_extents_rec extents_before = graph_state.graph_extents;
        const graph_extents_rec cutting_before = graph_state.graph_cutting_extents;
        double p[5], q[5];
        ends(p);
        EXPECT_EQ(simulated_move(s.dx, s.dy, s.dz, s.cutting), 0);
        ends(q);
        const graph_extents_rec extents_after = graph_state.graph_extents;
        const graph_extents_rec cutting_after = graph_state.graph_cutting_extents;
        graph_state.graph_extents = extents_before;
        graph_state.graph_cutting_extents = cutting_before;
        graph_update_extents(s.cutting, p);
        graph_update_extents(s.cutting, q);
        EXPECT_TRUE(same(extents_after, graph_state.graph_extents)) << "overall set, move " << i;
        EXPECT_TRUE(same(cutting_after, graph_state.graph_cutting_extents))
            << "cutting set, move " << i;
        ++i;
    }
    EXPECT_TRUE(graph_state.graph_cutting_extents.started);
    EXPECT_LT(graph_state.graph_extents.min[1], graph_state.graph_cutting_extents.min[1]);
    std::memcpy(m->total_offset, saved_offset, sizeof saved_offset);
    graph_state.graph_extents_frozen = saved_frozen;
    graph_state.graph_mode = saved_mode;
    jp_set_environment(JP_ENV_ACTUAL);
}

// A simulated line starts where its start projects under the view in force
// when it is drawn: the scale, the pan, the view or the offset changed
// between two moves move the start with them. Each run is drawn again with
// the view's facts forgotten before every move; the pictures must agree.
TEST_F(Backplot, SimulatedLinesStartWhereTheViewInForcePutsThem) {
    jp_copy_environment(JP_ENV_SIMULATION);
    jp_set_environment(JP_ENV_SIMULATION);
    graph_prepare_area();
    graph_pass_screen().status_update = nullptr;
    gr_set_viewport(region_graph.left, region_graph.top, region_graph.right, region_graph.bottom);
    const int saved_mode = graph_state.graph_mode;
    graph_state.graph_mode = 2;
    ipmodal* m = current_state_ipmodal;
    double saved_offset[5];
    std::memcpy(saved_offset, m->total_offset, sizeof saved_offset);
    enum before_move { NOTHING, ZOOM, PAN, VIEW, SHIFT };
    struct step {
        int16_t dx, dy, dz;
        before_move before;
    };
    const step steps[] = {
        {300, 0, 0, NOTHING},   {0, 300, 0, NOTHING}, {-300, 0, 0, ZOOM},
        {0, -300, 100, NOTHING}, {200, 200, 0, PAN},  {-200, 0, 0, NOTHING},
        {0, -200, -100, VIEW},  {150, 0, 0, NOTHING}, {0, 150, 0, SHIFT},
        {-150, 0, 0, NOTHING},  {2, 1, 0, ZOOM},      {1, 2, 0, PAN},
    };
    const int32_t start[5] = {0, 0, 0, 0, 0};
    auto run = [&](bool forget_each_move) {
        SetFillColor(graph_colour(GC_AREA_BACK));
        gr_clear_rect(0, 0, region_graph.right - region_graph.left,
                      region_graph.bottom - region_graph.top);
        std::memcpy(m->total_offset, saved_offset, sizeof saved_offset);
        graph_set_view(0);
        std::memset(graph_state.graph_centre, 0, sizeof graph_state.graph_centre);
        graph_state.backplot_pan_pos[0] = graph_state.backplot_pan_pos[1] = 0;
        graph_state.graph_scale = 400;
        graph_set_position_counts(start);
        for (const step& s : steps) {
            if (s.before == ZOOM) graph_zoom_in();
            if (s.before == PAN)
                graph_pan_to_point((region_graph.right - region_graph.left) / 2 + 25,
                                   (region_graph.bottom - region_graph.top) / 2 - 15);
            if (s.before == VIEW) graph_set_view(6);
            if (s.before == SHIFT) m->total_offset[1] += 0.05;
            if (forget_each_move) graph_view_changed();
            EXPECT_EQ(simulated_move(s.dx, s.dy, s.dz, true), 0);
        }
        return area();
    };
    const std::vector<TColor> kept = run(false);
    const std::vector<TColor> fresh = run(true);
    EXPECT_TRUE(kept == fresh) << "a line started where the view before put its start";
    EXPECT_GT(std::count(fresh.begin(), fresh.end(), graph_state.graph_path_color), 60);
    std::memcpy(m->total_offset, saved_offset, sizeof saved_offset);
    graph_set_view(0);
    graph_state.graph_mode = saved_mode;
    jp_set_environment(JP_ENV_ACTUAL);
}

// The tool's marker over a small job's picture, with a tool a tenth of an
// inch across; the modal state, the position and the canned cycle the
// tests move are put back afterwards.
struct BackplotMarker : Backplot {
    void show(const char* name) {
        graph_test::set_job(name, "G20 G90\nG0 X0 Y0\nG1 X3 F20\nG1 Y2\nG1 X0\nG1 Y0\nM30\n");
        m = current_state_ipmodal;
        saved_modal = *m;
        std::memcpy(saved_position, current_state_info->position, sizeof saved_position);
        saved_cycle = parse_info->cycle_code;
        shown = true;
        parse_info->cycle_code = 80;
        std::memset(m->total_offset, 0, sizeof m->total_offset);
        m->tool_number = 10;
        backplot_screen(0, 0, 0);
    }
    void TearDown() override {
        if (shown) {
            backplot_exit(0);
            backplot_free_picture();
            *m = saved_modal;
            std::memcpy(current_state_info->position, saved_position, sizeof saved_position);
            parse_info->cycle_code = saved_cycle;
        }
        Backplot::TearDown();
    }
    // The machine at a part position, in a motion mode and a canned cycle.
    void go(double x, double y, int motion, int cycle) {
        current_state_info->position[0] = x;
        current_state_info->position[1] = y;
        m->motion_mode = motion;
        parse_info->cycle_code = cycle;
        backplot_position_readout(4);
    }
    int area_width() const { return region_graph.right - region_graph.left + 1; }
    int area_height() const { return region_graph.bottom - region_graph.top + 1; }
    ipmodal* m = nullptr;
    ipmodal saved_modal{};
    double saved_position[5] = {};
    int saved_cycle = 0;
    bool shown = false;
};

// With the trail on, feed moves and the holes of a drilling cycle leave dots
// of the marker's size; rapids, the moves between holes and a run in which
// no canned cycle was ever active leave nothing behind the marker.
TEST_F(BackplotMarker, TrailDotsForFeedsAndHolesOnly) {
    show("bp5.cnc");
    const TColor marker = graph_colour(GC_MARKER);
    // The marker's centre pixel at a part position.
    auto centre_pixel = [&](double x, double y) {
        const int dx = static_cast<int>(
            area_width() / 2 + (x - graph_state.graph_centre[0]) * graph_state.graph_scale + 0.5);
        const int dy = static_cast<int>(
            area_height() / 2 - (y - graph_state.graph_centre[1]) * graph_state.graph_scale + 0.5);
        return px(region_graph.left + dx, region_graph.top + dy);
    };
    // No cycle yet in this run: the marker passes and leaves nothing.
    go(0.5, 0.5, 1, 80);
    ASSERT_EQ(centre_pixel(0.5, 0.5), marker) << "the marker is shown";
    go(1.0, 0.5, 1, 80);
    EXPECT_NE(centre_pixel(0.5, 0.5), marker);
    // A drilling cycle: the rapid to the hole passes, the hole keeps a dot.
    go(1.5, 1.0, 0, 81);
    go(1.5, 1.0, 0, 81);
    go(2.0, 1.0, 0, 81);
    EXPECT_NE(centre_pixel(1.0, 0.5), marker) << "the move to the first hole";
    EXPECT_EQ(centre_pixel(1.5, 1.0), marker) << "the hole";
    // After the cycle feed moves leave dots, rapids do not.
    go(2.5, 1.5, 1, 80);
    go(2.5, 0.5, 1, 80);
    go(1.0, 1.5, 0, 80);
    go(0.5, 1.5, 0, 80);
    EXPECT_EQ(centre_pixel(2.5, 1.5), marker) << "a feed move";
    EXPECT_NE(centre_pixel(1.0, 1.5), marker) << "a rapid";
    // F9 turns the trail off: the picture comes back without the dots.
    EXPECT_EQ(backplot_handle_key(323), -9);
    EXPECT_NE(centre_pixel(1.5, 1.0), marker);
}

// A marker that does not fit the area (the tool standing at its edge) is
// not drawn, and leaves no trail dot there when the tool moves on.
TEST_F(BackplotMarker, AMarkerThatDidNotFitLeavesNoTrailDot) {
    show("bp7.cnc");
    const TColor marker = graph_colour(GC_MARKER);
    // Two pixels above the area's bottom edge, in the middle: inside the
    // area, the marker's disc across its edge.
    const double x_edge = graph_state.graph_centre[0];
    const double y_edge = graph_state.graph_centre[1] - (area_height() / 2 - 2) / graph_state.graph_scale;
    const int edge_px = region_graph.left + area_width() / 2, edge_py = region_graph.top + area_height() - 2;
    const TColor before = px(edge_px, edge_py);
    ASSERT_NE(before, marker);
    go(x_edge, y_edge, 1, 80);
    EXPECT_EQ(px(edge_px, edge_py), before) << "no marker across the edge";
    go(1.0, 1.0, 1, 80);
    EXPECT_EQ(px(edge_px, edge_py), before) << "no dot where no marker was";
}

// Leaving the backplot takes its message lines away, also the second one
// below the work area, behind the soft keys.
TEST_F(Backplot, LeavingClearsBothMessageLines) {
    graph_test::set_job("bp6.cnc", "G20 G90\nG0 X0 Y0\nG1 X1 F20\nM30\n");
    backplot_screen(0, 0, 0);
    backplot_message_lines(4, "Moving", "Press the start key");
    const TColor back = graph_colour(GC_SCREEN_BACK);
    auto ink_below_area = [&] {
        int n = 0;
        for (int y = region_graph.bottom + 1; y < region_full.bottom; ++y)
            for (int x = 0; x <= 300; ++x)
                n += px(x, y) != back;
        return n;
    };
    ASSERT_GT(ink_below_area(), 50) << "both lines are written";
    backplot_exit(0);
    EXPECT_EQ(ink_below_area(), 0);
    backplot_free_picture();
}

// The second line is a state: when it ends (the feed hold released) its
// prompt goes, while the first line keeps its last message.
TEST_F(Backplot, EndedStateTakesTheSecondLineAway) {
    graph_test::set_job("bp7.cnc", "G20 G90\nG0 X0 Y0\nG1 X1 F20\nM30\n");
    backplot_screen(0, 0, 0);
    const TColor back = graph_colour(GC_SCREEN_BACK);
    auto ink = [&](int y1, int y2) {
        int n = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = 5; x <= 300; ++x)
                n += px(x, y) != back;
        return n;
    };
    const int line1 = region_graph.bottom + 5, line2 = region_graph.bottom + 35;
    backplot_message_lines(4, "Paused", "Release the feed hold to continue");
    ASSERT_GT(ink(line2, line2 + 15), 50);
    backplot_message_lines(4, "Moving", "");
    EXPECT_EQ(ink(line2, line2 + 15), 0);
    EXPECT_GT(ink(line1, line1 + 20), 50);
    backplot_exit(0);
    backplot_free_picture();
}

} // namespace
