/*
 * Builds short programs in memory, recomputes them from block 1 and compares end points, arc
 * geometry, feed rates and repeat targets with values worked out by hand or by separate
 * trigonometry. Inputs go in as raw parameter bytes through the vp_set calls. Results come back in
 * the start and end arrays of an operation, or in the same parameter bytes, because the walk
 * rewrites some of them. The tests share the program list, setup values, P variables and master
 * rates, so the loops over cases clear the list after each one.
 */
#include <cmath>
#include <functional>

#include "zph10/vantorix/tests/program_fixture.h"
#include "zph10/vantorix/operation_recompute.h"

namespace {

// Puts the header in block 1, the rapid in block 2 and the operation under test in block 3, so
// that operation starts where the rapid ends.
struct RecomputeTest : VtxFixture {
    // Header, a rapid to (x, y, z), then the operation under test.
    vtx_operation* after_rapid(int type, double x, double y, double z) {
        append(VTX_HEADER);
        vtx_operation* rapid = append(VTX_RAPID);
        // END holds three consecutive doubles, so X, Y and Z sit at byte offsets 0, 8 and 16.
        // Other parameters follow the same pattern with a spacing of 1 for byte flags and 2 for
        // 16-bit values.
        vp_set_f64(rapid, rapid_p::END, x);
        vp_set_f64(rapid, rapid_p::END + 8, y);
        vp_set_f64(rapid, rapid_p::END + 16, z);
        return append(type);
    }
    void recompute() {
        // Master rates and setup values live outside the program list, so both are reset before
        // the walk. Some tests recompute the same program two or three times, and state left by
        // the previous walk could otherwise change the result.
        vm_reset_master_rates();
        vm_init_setup_values();
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    }
};

TEST_F(RecomputeTest, EndPointOfEachType) {
    // One case: set() changes parameters after the operation has received its defaults, and x, y,
    // z is the end expected from a start of (1, 2, 3).
    struct row {
        const char* what;
        int type;
        std::function<void(vtx_operation*)> set;
        double x, y, z;
    };
    const row rows[] = {
        {"drill in a row", VTX_DRILL,
         [](vtx_operation* op) {
             // An incremental X position is the step between holes and is applied once per hole: 1
             // + 4 * 0.5 = 3. Y is not made incremental and ends at 0, not at the start's 2. The
             // incremental clearance counts from the surface: 0.25 + 0.1 = 0.35.
             vp_set_u8(op, drill_p::POSITION_INC, 1);
             vp_set_f64(op, drill_p::POSITION, 0.5);
             vp_set_u16(op, drill_p::NUM_HOLES, 4);
             vp_set_f64(op, drill_p::CLEARANCE, 0.1);
             vp_set_u8(op, drill_p::CLEARANCE_INC, 1);
             vp_set_f64(op, drill_p::SURFACE, 0.25);
         },
         3.0, 0.0, 0.35},
        {"bolt circle", VTX_DRILL_BHC,
         [](vtx_operation* op) {
             // The end is the last hole, not the centre. Four holes are 90 degrees apart, so the
             // last is at 3 * 90 = 270 degrees, one radius below the centre (5, 5), which gives
             // (5, 4).
             vp_set_f64(op, drill_p::POSITION, 5.0);
             vp_set_f64(op, drill_p::POSITION + 8, 5.0);
             vp_set_u16(op, drill_p::NUM_HOLES, 4);
             vp_set_f64(op, drill_p::BHC_RADIUS, 1.0);
             vp_set_f64(op, drill_p::CLEARANCE, VTX_Z_HOME);
             vp_set_u8(op, drill_p::CLEARANCE_INC, 0);
         },
         5.0, 4.0, VTX_Z_HOME},
        {"bolt circle at 30", VTX_BORE_BHC,
         [](vtx_operation* op) {
             // Three holes are 120 degrees apart, so the last is at 30 + 2 * 120 = 270 degrees.
             // The expected X is written as a cosine because cos(270) is only nearly 0 in doubles.
             vp_set_u16(op, bore_p::NUM_HOLES, 3);
             vp_set_f64(op, bore_p::BHC_RADIUS, 2.0);
             vp_set_f64(op, bore_p::BHC_START_ANGLE, 30.0);
             vp_set_f64(op, bore_p::CLEARANCE, 1.0);
             vp_set_u8(op, bore_p::CLEARANCE_INC, 0);
         },
         2.0 * std::cos(270.0 * M_PI / 180.0), -2.0, 1.0},
        {"drill array", VTX_DRILL_ARRAY,
         [](vtx_operation* op) {
             // Only the Y count and Y increment are set. Three holes have two gaps between them,
             // so Y ends at 2 * 0.5 = 1 while X stays at the position.
             vp_set_f64(op, drill_p::POSITION, 1.0);
             vp_set_i16(op, drill_p::ARRAY_COUNT + 2, 3);
             vp_set_f64(op, drill_p::ARRAY_INCREMENT + 8, 0.5);
             vp_set_u8(op, drill_p::CLEARANCE_INC, 0);
         },
         1.0, 1.0, 0.0},
        {"tap of no holes stays", VTX_TAP,
         [](vtx_operation* op) {
             // With both axes incremental and a count of 0, no step is applied, so X and Y remain
             // at the start (1, 2) in spite of the 0.5 increment.
             vp_set_u8(op, tap_p::POSITION_INC, 1);
             vp_set_u8(op, tap_p::POSITION_INC + 1, 1);
             vp_set_f64(op, tap_p::POSITION, 0.5);
             vp_set_u16(op, tap_p::NUM_HOLES, 0);
             vp_set_u8(op, tap_p::CLEARANCE_INC, 0);
         },
         1.0, 2.0, 0.0},
        {"face", VTX_FACE,
         [](vtx_operation* op) {
             // The tool finishes on the far side of the width: Y is 0 + 3 = 3 and X stays at the
             // position. Z is the surface plus P101, 0.5 + 0.1 = 0.6.
             vp_set_f64(op, face_p::POSITION, -1.0);
             vp_set_f64(op, face_p::WIDTH, 3.0);
             vp_set_f64(op, face_p::SURFACE, 0.5);
         },
         -1.0, 3.0, 0.6},
        {"pocket by its corner", VTX_RECT_POCKET,
         [](vtx_operation* op) {
             // The end is the pocket centre, half a length and half a width from the corner. A
             // negative length runs towards minus X, so X is -2 / 2 = -1 and Y is 1 / 2 = 0.5.
             vp_set_u8(op, rpoc_p::POSITION_TYPE, 1);
             vp_set_f64(op, rpoc_p::CORNER, 0.0);
             vp_set_f64(op, rpoc_p::CORNER + 8, 0.0);
             vp_set_f64(op, rpoc_p::LENGTH, -2.0);
             vp_set_f64(op, rpoc_p::WIDTH, 1.0);
         },
         -1.0, 0.5, 0.1},
        {"circular pocket relative", VTX_CIRC_POCKET,
         [](vtx_operation* op) {
             // Only the X flag is incremental: X is 1 + 2 = 3, while Y is taken as the absolute 1
             // and the start's 2 is ignored.
             vp_set_u8(op, cpoc_p::CENTER_INC, 1);
             vp_set_f64(op, cpoc_p::CENTER, 2.0);
             vp_set_f64(op, cpoc_p::CENTER + 8, 1.0);
         },
         3.0, 1.0, 0.1},
        {"tool change", VTX_TOOL_CHANGE,
         [](vtx_operation* op) { vp_set_f64(op, tool_p::POSITION, 9.0); }, 9.0, 0.0,
         VTX_Z_HOME},
        {"coolant keeps start", VTX_COOLANT, [](vtx_operation*) {}, 1.0, 2.0, 3.0},
        {"go to Z home", VTX_Z_HOME_OP, [](vtx_operation*) {}, 1.0, 2.0, VTX_Z_HOME},
    };
    for (const row& r : rows) {
        // Defaults from the reset state; then the clearance amount P101.
        machine_info->p[101] = 0.0;
        // P101 is 0 while the operation gets its defaults, which leaves the default clearance at 0
        // in the array and tap cases. It is raised to 0.1 just before the walk, so the face and
        // pocket ends show that P101 is read during the recompute.
        vm_init_setup_values();
        vtx_operation* op = after_rapid(r.type, 1.0, 2.0, 3.0);
        r.set(op);
        machine_info->p[101] = 0.1;
        recompute();
        EXPECT_NEAR(op->end[0], r.x, 1e-9) << r.what;
        EXPECT_NEAR(op->end[1], r.y, 1e-9) << r.what;
        EXPECT_NEAR(op->end[2], r.z, 1e-9) << r.what;
        // The start must still be the rapid's X after the walk, even where the case changes
        // position parameters.
        EXPECT_EQ(op->start[0], 1.0) << r.what;
        // Each case appends its own header, so the list has to be empty again before the next one.
        vtx_list_clear(VTX_LIST_PROGRAM);
    }
}

// Checks parameters that the walk derives and writes back: the pocket centre or corner, whichever
// is not the reference, the corner signs, and the length and width of a circular frame, both taken
// from its corner radius.
TEST_F(RecomputeTest, PocketCornerSignsAndCircularFrameSize) {
    vtx_operation* pocket = after_rapid(VTX_RECT_POCKET, 0, 0, 0);
    vp_set_u8(pocket, rpoc_p::POSITION_TYPE, 1);
    vp_set_f64(pocket, rpoc_p::LENGTH, -2.0);
    vp_set_f64(pocket, rpoc_p::WIDTH, 1.0);
    vtx_operation* frame = append(VTX_FRAME);
    vp_set_u8(frame, frame_p::FRAME_BITS, 1 | (2 << 2)); // inside circle
    vp_set_f64(frame, frame_p::CORNER_RADIUS, 3.0);
    recompute();
    // The corner keeps its default of 0, so the centre is (-2 / 2, 1 / 2). Each sign records the
    // side on which the pocket lies: -1 for the negative length, +1 for the positive width. Halves
    // are exact in doubles, so exact comparison works.
    EXPECT_EQ(vp_f64(pocket, rpoc_p::CENTER), -1.0);
    EXPECT_EQ(vp_f64(pocket, rpoc_p::CENTER + 8), 0.5);
    EXPECT_EQ(vp_i16(pocket, rpoc_p::CORNER_SIGN), -1);
    EXPECT_EQ(vp_i16(pocket, rpoc_p::CORNER_SIGN + 2), 1);
    EXPECT_EQ(vp_f64(frame, frame_p::LENGTH), 3.0);
    EXPECT_EQ(vp_f64(frame, frame_p::WIDTH), 3.0);
    // Centre reference: the corner follows the centre and the signs are +1.
    vp_set_u8(pocket, rpoc_p::POSITION_TYPE, 0);
    // The centre is still (-1, 0.5) from the first walk. With a length of 2 the corner moves to -1
    // - 1 = -2 in X, and in Y it stays at 0.5 - 0.5 = 0.
    vp_set_f64(pocket, rpoc_p::LENGTH, 2.0);
    recompute();
    EXPECT_EQ(vp_f64(pocket, rpoc_p::CORNER), -2.0);
    EXPECT_EQ(vp_f64(pocket, rpoc_p::CORNER + 8), 0.0);
    EXPECT_EQ(vp_i16(pocket, rpoc_p::CORNER_SIGN), 1);
}

TEST_F(RecomputeTest, ArcCompletionResults) {
    // One arc from a start of (0, 0). Direction 2 is clockwise and 3 counterclockwise. The want
    // values are compared only where result is 0.
    struct row {
        const char* what;
        int type;
        double ex, ey, cx, cy, radius, angle;
        int dir;
        int result;
        double want_cx, want_cy, want_angle;
    };
    // The codes follow from the geometry: 1 for a radius that is zero or too short, as with a
    // chord of 2 and a diameter of 1; 2 for coincident or collinear points; 3 for an end at a
    // different distance from the centre than the start, here 2 against 1. A chord equal to the
    // diameter is still solvable and gives 180 degrees. For a centre and end point arc, an end
    // equal to the start means a full circle of 360, not 0.
    const row rows[] = {
        {"EP&R one point", ARC_EP_R, 2, 0, 0, 0, 1.0, 0, 2, 0, 1, 0, 180},
        {"EP&R too small", ARC_EP_R, 2, 0, 0, 0, 0.5, 0, 2, 1, 0, 0, 0},
        {"EP&R same points", ARC_EP_R, 0, 0, 0, 0, 1.0, 0, 2, 2, 0, 0, 0},
        {"CP&EP off the arc", ARC_CP_EP, 3, 0, 1, 0, 0, 0, 2, 3, 0, 0, 0},
        {"CP&EP zero radius", ARC_CP_EP, 3, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0},
        {"CP&EP half circle ccw", ARC_CP_EP, 2, 0, 1, 0, 0, 0, 3, 0, 1, 0, 180},
        {"CP&EP full circle", ARC_CP_EP, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 360},
        {"3-point collinear", ARC_3_POINT, 2, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0},
    };
    for (const row& r : rows) {
        vm_init_setup_values();
        vtx_operation* arc = after_rapid(VTX_ARC, 0, 0, 0);
        vp_set_u8(arc, arc_p::ARC_TYPE, uint8_t(r.type));
        vp_set_u8(arc, arc_p::PLANE_DIR, arc_plane_dir(17, r.dir));
        // Clears the incremental flag on all three axes of the end, centre and mid points, so the
        // table's coordinates are read as absolute.
        for (int i = 0; i < 3; ++i) {
            vp_set_u8(arc, arc_p::END_INC + i, 0);
            vp_set_u8(arc, arc_p::CENTER_INC + i, 0);
            vp_set_u8(arc, arc_p::MID_INC + i, 0);
        }
        vp_set_f64(arc, arc_p::END, r.ex);
        vp_set_f64(arc, arc_p::END + 8, r.ey);
        vp_set_f64(arc, arc_p::MID, 1.0); // collinear with the chord for 3-point
        vp_set_f64(arc, arc_p::MID + 8, 0.0);
        vp_set_f64(arc, arc_p::CENTER, r.cx);
        vp_set_f64(arc, arc_p::CENTER + 8, r.cy);
        vp_set_f64(arc, arc_p::RADIUS, r.radius);
        recompute();
        // The walk has already set the start and completed the arc, so this call works on
        // completed parameters and has to return the same code as for fresh ones.
        EXPECT_EQ(vm_arc_complete(arc), r.result) << r.what;
        if (r.result == 0) {
            EXPECT_NEAR(vp_f64(arc, arc_p::CENTER), r.want_cx, 1e-9) << r.what;
            EXPECT_NEAR(vp_f64(arc, arc_p::CENTER + 8), r.want_cy, 1e-9) << r.what;
            EXPECT_NEAR(vp_f64(arc, arc_p::ANGLE), r.want_angle, 1e-9) << r.what;
            // The flag is expected only beyond a small margin over 180, so a half circle with
            // rounding error keeps 0 and the full circle gets 1.
            EXPECT_EQ(vp_u8(arc, arc_p::OVER_180), r.want_angle > 180.005 ? 1 : 0) << r.what;
        }
        vtx_list_clear(VTX_LIST_PROGRAM);
    }
}

// Centre-and-angle and end-and-radius arcs at many orientations and sizes,
// against the circle computed here.
TEST_F(RecomputeTest, ArcsAtManyOrientations) {
    // Tolerances on coordinates are multiplied by the scale, so tiny and large arcs are held to
    // the same relative accuracy.
    for (double scale : {0.01, 1.0, 250.0})
        for (int k = 0; k < 12; ++k) {
            // The extra 7 degrees keep the centre direction off the axes: 7, 37, 67 and so on up
            // to 337.
            const double theta = k * 30.0 + 7.0;
            const double px = 3.0 * scale, py = -1.0 * scale;
            const double c = std::cos(theta * M_PI / 180), s = std::sin(theta * M_PI / 180);
            // Centre at distance R in direction theta from the start.
            const double R = 2.0 * scale;
            const double cx = px + R * c, cy = py + R * s;
            for (int dir : {2, 3}) {
                const double sweep = 120.0;
                // Start angle seen from the centre, then the end angle.
                const double a0 = std::atan2(py - cy, px - cx) * 180 / M_PI;
                // Counterclockwise adds to the angle and clockwise subtracts. The end angle is not
                // wrapped into a fixed range, so the average of the two angles used further down
                // really is the middle of the sweep.
                const double a1 = a0 + (dir == 3 ? sweep : -sweep);
                const double ex = cx + R * std::cos(a1 * M_PI / 180);
                const double ey = cy + R * std::sin(a1 * M_PI / 180);

                vm_init_setup_values();
                vtx_operation* arc = after_rapid(VTX_ARC, px, py, 0);
                vp_set_u8(arc, arc_p::ARC_TYPE, ARC_CP_A);
                vp_set_u8(arc, arc_p::PLANE_DIR, arc_plane_dir(17, dir));
                vp_set_f64(arc, arc_p::CENTER, cx);
                vp_set_f64(arc, arc_p::CENTER + 8, cy);
                // The sweep is stored as a positive number for both directions; the direction
                // alone decides which way the arc turns.
                vp_set_f64(arc, arc_p::ANGLE, sweep);
                recompute();
                EXPECT_NEAR(arc->end[0], ex, 1e-6 * scale) << theta << " " << dir;
                EXPECT_NEAR(arc->end[1], ey, 1e-6 * scale) << theta << " " << dir;
                EXPECT_NEAR(vp_f64(arc, arc_p::RADIUS), R, 1e-9 * scale);
                // The mid point lies on the circle halfway along the sweep.
                const double am = (a0 + a1) / 2 * M_PI / 180;
                EXPECT_NEAR(vp_f64(arc, arc_p::MID), cx + R * std::cos(am), 1e-6 * scale);
                EXPECT_NEAR(vp_f64(arc, arc_p::MID + 8), cy + R * std::sin(am), 1e-6 * scale);

                // The same arc given by end point and radius finds the centre.
                vp_set_u8(arc, arc_p::ARC_TYPE, ARC_EP_R);
                // Wipes the centre so that a value left from the first walk cannot satisfy the
                // checks. The end point and radius are not set in this test: this step relies on
                // the first walk having written them into the parameters.
                vp_set_f64(arc, arc_p::CENTER, 0.0);
                vp_set_f64(arc, arc_p::CENTER + 8, 0.0);
                vp_set_f64(arc, arc_p::OVER_180, 0);
                recompute();
                EXPECT_NEAR(vp_f64(arc, arc_p::CENTER), cx, 1e-6 * scale) << theta << " " << dir;
                EXPECT_NEAR(vp_f64(arc, arc_p::CENTER + 8), cy, 1e-6 * scale);
                EXPECT_NEAR(vp_f64(arc, arc_p::ANGLE), sweep, 1e-6);
                // Above 180 degrees it takes the other centre.
                vp_set_u8(arc, arc_p::OVER_180, 1);
                // The end, radius and direction are unchanged. Two circles of that radius pass
                // through both points, and the flag selects the one on which this direction takes
                // the long way round, 360 - 120 = 240 degrees.
                recompute();
                EXPECT_NEAR(vp_f64(arc, arc_p::ANGLE), 360.0 - sweep, 1e-6);
                // Start plus end minus centre mirrors the centre through the middle of the chord,
                // which is the other possible centre.
                const double ox = px + ex - cx, oy = py + ey - cy; // reflected centre
                EXPECT_NEAR(vp_f64(arc, arc_p::CENTER), ox, 1e-6 * scale);
                EXPECT_NEAR(vp_f64(arc, arc_p::CENTER + 8), oy, 1e-6 * scale);
                vtx_list_clear(VTX_LIST_PROGRAM);
            }
        }
}

// Follows the master feed through five operations: 20 from the first line, ignored by the line
// with a rate of its own, then replaced with 30 by the pocket's finish feed, which the last line
// picks up.
TEST_F(RecomputeTest, RateRules) {
    append(VTX_HEADER);
    vtx_operation* first = append(VTX_LINEAR);
    vp_set_f64(first, line_p::FEEDRATE, 20.0);
    vtx_operation* second = append(VTX_LINEAR);
    vp_set_f64(second, line_p::FEEDRATE, 30.0);
    vtx_operation* fixed = append(VTX_LINEAR);
    vp_set_f64(fixed, line_p::FEEDRATE, 40.0);
    // A fixed rate on a move is kept but does not become the master; the previous feed checked
    // below is still 20, not 40.
    vp_set_i16(fixed, line_p::FEEDRATE_MODE, VM_RATE_FIXED);
    vtx_operation* pocket = append(VTX_RECT_POCKET);
    vp_set_f64(pocket, rpoc_p::FINISH_FEED, 30.0);
    vp_set_i16(pocket, rpoc_p::FINISH_FEED_MODE, VM_RATE_FIXED);
    vtx_operation* after = append(VTX_LINEAR);
    vp_set_f64(after, line_p::FEEDRATE, 5.0);
    recompute();
    EXPECT_EQ(vp_i16(first, line_p::FEEDRATE_MODE), VM_RATE_MODAL);
    // A move without a fixed or modal rate has its own number overwritten by the master, so 30
    // becomes 20 here and 5 becomes 30 after the pocket.
    EXPECT_EQ(vp_f64(second, line_p::FEEDRATE), 20.0);
    EXPECT_EQ(vp_i16(second, line_p::FEEDRATE_MODE), VM_RATE_NONE);
    EXPECT_EQ(vp_f64(fixed, line_p::FEEDRATE), 40.0);
    // The pocket's finish feed differs from the master: it becomes the master.
    EXPECT_EQ(vp_i16(pocket, rpoc_p::FINISH_FEED_MODE), VM_RATE_MODAL);
    EXPECT_EQ(vm_master_rates.prev_feed, 20.0);
    EXPECT_EQ(vp_f64(after, line_p::FEEDRATE), 30.0);
    EXPECT_EQ(vm_master_rates.feed, 30.0);
}

TEST_F(RecomputeTest, ZHomeRulesOfMoves) {
    // A linear move may not run to Z Home. The walk turns such a Z into an incremental 0, so the
    // tool stays at the previous height of 1.
    vtx_operation* line = after_rapid(VTX_LINEAR, 0, 0, 1.0);
    vp_set_f64(line, line_p::END + 16, VTX_Z_HOME);
    vp_set_u8(line, line_p::END_INC + 2, 0);
    recompute();
    EXPECT_EQ(line->end[2], 1.0);
    EXPECT_EQ(vp_u8(line, line_p::END_INC + 2), 1);
    EXPECT_EQ(vp_f64(line, line_p::END + 16), 0.0);
    // From Z Home an incremental Z stays at Z Home.
    vtx_list_clear(VTX_LIST_PROGRAM);
    // The start is Z Home, so the -0.5 is not subtracted: the end is exactly VTX_Z_HOME and the Z
    // flag is switched to absolute.
    vtx_operation* rapid = after_rapid(VTX_RAPID, 0, 0, VTX_Z_HOME);
    vp_set_u8(rapid, rapid_p::END_INC + 2, 1);
    vp_set_f64(rapid, rapid_p::END + 16, -0.5);
    recompute();
    EXPECT_EQ(rapid->end[2], VTX_Z_HOME);
    EXPECT_EQ(vp_u8(rapid, rapid_p::END_INC + 2), 0);
}

TEST_F(RecomputeTest, RepeatEndsAtTheLastRepetition) {
    // Each case repeats one line ending at (1, 2, 0.5), and x, y, z is where the last repetition
    // leaves the tool.
    struct row {
        const char* what;
        int type;
        std::function<void(vtx_operation*)> set;
        double x, y, z;
    };
    const row rows[] = {
        {"repeat 3 copies", VTX_REPEAT,
         [](vtx_operation* op) {
             // The programmed line is not counted as a copy, so the increment is applied three
             // times: X 1 + 3 * 2, Y 2 - 3 * 1.
             vp_set_i16(op, rep_p::COPIES, 3);
             vp_set_f64(op, rep_p::INCREMENT, 2.0);
             vp_set_f64(op, rep_p::INCREMENT + 8, -1.0);
         },
         1.0 + 6.0, 2.0 - 3.0, 0.5},
        {"depth 1.0 by 0.25", VTX_DEPTH_REPEAT,
         [](vtx_operation* op) {
             // The referenced line is itself the first of the four passes, so only three
             // increments are added: 0.5 - 3 * 0.25 = -0.25.
             vp_set_f64(op, drep_p::TOTAL_DEPTH, 1.0);
             vp_set_f64(op, drep_p::DEPTH_INCREMENT, 0.25);
         },
         1.0, 2.0, 0.5 - 0.75},
        {"rotate 4 by 90 about the origin", VTX_ROTATE,
         [](vtx_operation* op) {
             // Four positions span three turns, 270 degrees counterclockwise, which carries (1, 2)
             // through (-2, 1) and (-1, -2) to (2, -1). The incremental flags are 16-bit here,
             // unlike the byte flags of the drill and arc.
             vp_set_i16(op, rot_p::COPIES, 4);
             vp_set_f64(op, rot_p::CENTER, 0.0);
             vp_set_f64(op, rot_p::CENTER + 8, 0.0);
             vp_set_i16(op, rot_p::CENTER_INC, 0);
             vp_set_i16(op, rot_p::CENTER_INC + 2, 0);
             vp_set_f64(op, rot_p::ANGLE_INCREMENT, 90.0);
         },
         2.0, -1.0, 0.5},
        {"mirror vertical at x 2", VTX_MIRROR,
         [](vtx_operation* op) {
             // Reflection in the line x = 2 gives 2 * 2 - 1 = 3 and leaves Y and Z alone.
             vp_set_i16(op, mir_p::MIRROR_LINE, 1);
             vp_set_f64(op, mir_p::X_OFFSET, 2.0);
         },
         3.0, 2.0, 0.5},
    };
    for (const row& r : rows) {
        vm_init_setup_values();
        append(VTX_HEADER);
        vtx_operation* line = append(VTX_LINEAR); // block 2
        vp_set_f64(line, line_p::END, 1.0);
        vp_set_f64(line, line_p::END + 8, 2.0);
        vp_set_f64(line, line_p::END + 16, 0.5);
        vtx_operation* op = append(r.type);
        // First and last block are the same, so the range is just the line in block 2.
        vtx_set_block_refs(op, 2, 2);
        r.set(op);
        recompute();
        EXPECT_NEAR(op->end[0], r.x, 1e-9) << r.what;
        EXPECT_NEAR(op->end[1], r.y, 1e-9) << r.what;
        EXPECT_NEAR(op->end[2], r.z, 1e-9) << r.what;
        vtx_list_clear(VTX_LIST_PROGRAM);
    }
}

TEST_F(RecomputeTest, RepeatClearanceBecomesZHomeAndBadReferencesLeaveTheEnd) {
    append(VTX_HEADER);
    vtx_operation* up = append(VTX_RAPID); // block 2 ends at Z Home
    vp_set_f64(up, rapid_p::END + 16, VTX_Z_HOME);
    vtx_operation* repeat = append(VTX_REPEAT);
    vtx_set_block_refs(repeat, 2, 2);
    vp_set_u8(repeat, rep_p::CLEARANCE_INC, 1);
    vp_set_f64(repeat, rep_p::CLEARANCE, 0.1);
    recompute();
    // A clearance relative to Z Home cannot be a height 0.1 above it, so it is stored as absolute
    // Z Home.
    EXPECT_EQ(vp_f64(repeat, rep_p::CLEARANCE), VTX_Z_HOME);
    EXPECT_EQ(vp_u8(repeat, rep_p::CLEARANCE_INC), 0);
    // A range outside the list moves nothing and reads nothing beyond it.
    vtx_set_block_refs(repeat, 40, 90);
    recompute();
    // The program has three blocks, so 40 to 90 matches none. The end stays at the Z Home where
    // block 2 left the tool.
    EXPECT_EQ(repeat->end[2], VTX_Z_HOME);
}

TEST_F(RecomputeTest, ExternalThreadEntryAndNoThreads) {
    vm_init_setup_values();
    vtx_operation* thread = after_rapid(VTX_THREAD_MILL, 0, 0, 0);
    // Approach 1 is the external thread: the end lies outside the diameter by the clearance
    // amount, 1 / 2 + 0.1 = 0.6 from the axis at the clearance angle. Ten threads per unit give a
    // pitch of 0.1 and the depth is 5 pitches, so 90 degrees stays as it is and the end is (0,
    // 0.6).
    vp_set_u8(thread, thread_p::APPROACH, 1);
    vp_set_f64(thread, thread_p::DIAMETER, 1.0);
    vp_set_f64(thread, thread_p::THREADS, 10.0);
    vp_set_f64(thread, thread_p::DEPTH, 0.5); // a whole number of pitches
    vp_set_f64(thread, thread_p::CLEARANCE_AMOUNT, 0.1);
    vp_set_f64(thread, thread_p::CLEARANCE_ANGLE, 90.0);
    recompute();
    EXPECT_NEAR(thread->end[0], 0.0, 1e-9);
    EXPECT_NEAR(thread->end[1], 0.6, 1e-9);
    // Depth 0.525: a quarter pitch left, so a quarter turn more; both type
    // and direction 0 turn it back.
    vp_set_f64(thread, thread_p::DEPTH, 0.525);
    recompute();
    // 0.525 / 0.1 = 5.25 pitches. The remaining 0.25 is 90 degrees, and 90 - 90 = 0 puts the end
    // on the X axis.
    EXPECT_NEAR(thread->end[0], 0.6, 1e-9);
    EXPECT_NEAR(thread->end[1], 0.0, 1e-9);
    // No threads per unit: no pitch, the end stays on the axis (no division).
    vp_set_f64(thread, thread_p::THREADS, 0.0);
    recompute();
    EXPECT_EQ(thread->end[0], 0.0);
    EXPECT_EQ(thread->end[1], 0.0);
    EXPECT_FALSE(std::isnan(thread->end[0]));
}

} // namespace
