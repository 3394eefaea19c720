/*
 * Runs the parameter check on single operations and compares its return value, message text and
 * error row with what is expected. A helper builds a four-block program, lets the case fill the
 * last operation, clears the previous error and calls the check, which answers with 0 or -1 and
 * reports details through global variables. The good_ functions supply settings that pass, and
 * cases based on them alter only what they test. No recompute is run, so the check sees the
 * parameters as they were set. The closing tests cover axis mode, units, a value the check itself
 * changes, and cleanout ranges.
 */
#include <functional>

#include "zph10/vantorix/tests/program_fixture.h"
#include "zph10/vantorix/parameter_checks.h"

namespace {

// Rebuilds the program on every call, so an operation pointer captured by a case is only good
// until the next call.
struct ChecksTest : VtxFixture {
    // Header, two spindle blocks, then the operation (block 4); its check.
    int check(int type, const std::function<void(vtx_operation*)>& set) {
        vtx_list_clear(VTX_LIST_PROGRAM);
        vm_init_setup_values();
        append(VTX_HEADER);
        // The two spindle blocks give the repeat cases valid targets at 2 and 3, between the
        // header in 1 and the operation in 4.
        append(VTX_SPINDLE_CW);
        append(VTX_SPINDLE_CW);
        vtx_operation* op = append(type);
        set(op);
        // Clears the text and row left by the previous case, so an old message cannot match by
        // accident.
        vtx_last_error_text[0] = 0;
        vtx_last_error_row = 0;
        vtx_edited_op = op;
        return vm_op_check(op, 4);
    }
};

// A drill that passes: surface 0, clearance 0.1 absolute, "Rapid to" 0.05.
void good_drill(vtx_operation* op) {
    // Cycle 'Q' needs no peck increment to pass, whereas the 'S' case below is rejected for one
    // deeper than the hole. The heights are in the order the check wants: surface 0, rapid 0.05,
    // clearance 0.1.
    vp_set_u8(op, drill_p::CYCLE_TYPE, 'Q');
    vp_set_f64(op, drill_p::SURFACE, 0.0);
    vp_set_f64(op, drill_p::CLEARANCE, 0.1);
    vp_set_u8(op, drill_p::CLEARANCE_INC, 0);
    vp_set_f64(op, drill_p::RAPID_DEPTH, 0.05);
    vp_set_u8(op, drill_p::RAPID_DEPTH_INC, 0);
    vp_set_f64(op, drill_p::DEPTH, 0.5);
    vp_set_f64(op, drill_p::PLUNGE_RATE, 5.0);
}

void good_pocket(vtx_operation* op) {
    vp_set_f64(op, rpoc_p::LENGTH, 1.0);
    vp_set_f64(op, rpoc_p::WIDTH, 0.4);
    // Exactly half of the 0.4 width, so this baseline also shows that the limit itself is allowed.
    vp_set_f64(op, rpoc_p::CORNER_RADIUS, 0.2);
    vp_set_f64(op, rpoc_p::DEPTH, 0.5);
    vp_set_f64(op, rpoc_p::DEPTH_PER_PASS, 0.1);
    vp_set_f64(op, rpoc_p::STEPOVER, 0.1);
    vp_set_f64(op, rpoc_p::PLUNGE_RATE, 5.0);
    vp_set_f64(op, rpoc_p::ROUGH_FEED, 10.0);
    vp_set_f64(op, rpoc_p::FINISH_FEED, 10.0);
    vp_set_u8(op, rpoc_p::CUT_BITS, 1 | (2 << 2));
}

void good_frame(vtx_operation* op) {
    // Leaves the entrance type alone; the check sets that itself for a rectangular frame.
    vp_set_u8(op, frame_p::FRAME_BITS, 1);
    vp_set_f64(op, frame_p::LENGTH, 2.0);
    vp_set_f64(op, frame_p::WIDTH, 1.0);
    vp_set_f64(op, frame_p::DEPTH, 0.5);
    vp_set_f64(op, frame_p::DEPTH_PER_PASS, 0.1);
    vp_set_f64(op, frame_p::PLUNGE_RATE, 5.0);
    vp_set_f64(op, frame_p::FEEDRATE, 5.0);
}

TEST_F(ChecksTest, MessagesAndRows) {
    // One case. The row is the number the check stores beside the message, and it differs by
    // parameter even where the text is the same.
    struct row {
        const char* what;
        int type;
        std::function<void(vtx_operation*)> set;
        const char* message; // null: passes
        int row;
    };
    // The block reference cases all sit in block 4. A range has to start after block 1, end before
    // block 4 and not run backwards; a bad start reports row -390 and a bad end -392. Block 0 gets
    // a message of its own because no such block exists.
    const row rows[] = {
        {"drill passes", VTX_DRILL, good_drill, nullptr, 0},
        {"drill rapid above clearance", VTX_DRILL,
         [](vtx_operation* op) {
             good_drill(op);
             // 0.2 lies above the clearance of 0.1, while the surface and clearance themselves are
             // still in order.
             vp_set_f64(op, drill_p::RAPID_DEPTH, 0.2);
         },
         "Rapid height must be between surface height and clearance height", 490},
        {"drill clearance at the surface", VTX_DRILL,
         [](vtx_operation* op) {
             good_drill(op);
             // The rapid height drops to 0 as well, so it does not lie above the clearance and the
             // clearance is what gets reported.
             vp_set_f64(op, drill_p::CLEARANCE, 0.0);
             vp_set_f64(op, drill_p::RAPID_DEPTH, 0.0);
         },
         "Clearance height out of range", -235},
        {"deep hole peck above depth", VTX_DRILL,
         [](vtx_operation* op) {
             good_drill(op);
             vp_set_u8(op, drill_p::CYCLE_TYPE, 'S');
             // 0.6 is more than the hole depth of 0.5.
             vp_set_f64(op, drill_p::PECK_INCREMENT, 0.6);
         },
         "Depth increment must be more than 0 and cannot exceed total depth", -260},
        {"bolt holes without radius", VTX_DRILL_BHC,
         [](vtx_operation* op) {
             good_drill(op);
             // The bolt circle radius is left at its default, which must be refused once
             // everything else about the drill is valid.
             vp_set_u16(op, drill_p::NUM_HOLES, 3);
         },
         "@RAD_GT_ZERO", 190},
        {"drill array 3 by 0", VTX_DRILL_ARRAY,
         [](vtx_operation* op) {
             vp_set_i16(op, drill_p::ARRAY_COUNT, 3);
             // One zero count is enough to fail, even with 3 in the other direction.
             vp_set_i16(op, drill_p::ARRAY_COUNT + 2, 0);
         },
         "Array X and Y number of holes must be greater than 0", 661},
        {"bore repeat of the header", VTX_BORE_REPEAT,
         [](vtx_operation* op) { vtx_set_block_refs(op, 1, 2); },
         "Block reference must be after header and before this operation", -390},
        {"repeat end after itself", VTX_REPEAT,
         [](vtx_operation* op) { vtx_set_block_refs(op, 2, 4); },
         "Block reference must be after header and before this operation", -392},
        {"repeat start after end", VTX_REPEAT,
         [](vtx_operation* op) { vtx_set_block_refs(op, 3, 2); }, "@END_BLOCK_MSG", -390},
        {"repeat of block 0", VTX_MIRROR, [](vtx_operation* op) { vtx_set_block_refs(op, 0, 2); },
         "Invalid block number", -390},
        {"repeat without copies", VTX_ROTATE,
         [](vtx_operation* op) {
             // Blocks 2 to 3 are a valid range, so the check gets past the references and reaches
             // the copy count.
             vtx_set_block_refs(op, 2, 3);
             vp_set_f64(op, rot_p::PLUNGE_RATE, 1.0);
             vp_set_i16(op, rot_p::COPIES, 0);
         },
         "Number of copies must be greater than 0", 660},
        {"tap without threads", VTX_TAP,
         [](vtx_operation* op) {
             // Clearance, rapid height and depth are valid, which leaves the thread count as the
             // value to be reported.
             vp_set_f64(op, tap_p::CLEARANCE, 0.1);
             vp_set_f64(op, tap_p::RAPID_DEPTH, 0.05);
             vp_set_f64(op, tap_p::DEPTH, 0.5);
         },
         "Threads per unit must be greater than 0", -282},
        {"pocket passes", VTX_RECT_POCKET, good_pocket, nullptr, 0},
        {"pocket corner radius too big", VTX_RECT_POCKET,
         [](vtx_operation* op) {
             good_pocket(op);
             // The shorter side decides: half of the 0.4 width is 0.2, so 0.25 is too big although
             // half the length is 0.5.
             vp_set_f64(op, rpoc_p::CORNER_RADIUS, 0.25);
         },
         "Corner radius cannot exceed half of the length or width", 362},
        {"pocket by its corner, negative length", VTX_RECT_POCKET,
         [](vtx_operation* op) {
             good_pocket(op);
             vp_set_u8(op, rpoc_p::POSITION_TYPE, 1);
             // When the pocket is placed by its corner, the sign of the length only gives the
             // direction from that corner, so a negative value passes.
             vp_set_f64(op, rpoc_p::LENGTH, -2.0);
         },
         nullptr, 0},
        {"pocket plunge angle 90", VTX_RECT_POCKET,
         [](vtx_operation* op) {
             good_pocket(op);
             // The upper limit is exclusive, so exactly 90 is refused.
             vp_set_f64(op, rpoc_p::PLUNGE_ANGLE, 90.0);
         },
         "Plunge angle must be positive and less than 90", 120},
        {"circular pocket without cleanout needs no stepover", VTX_CIRC_POCKET,
         [](vtx_operation* op) {
             vp_set_f64(op, cpoc_p::DIAMETER, 1.0);
             vp_set_f64(op, cpoc_p::DEPTH, 0.5);
             vp_set_f64(op, cpoc_p::DEPTH_PER_PASS, 0.1);
             vp_set_f64(op, cpoc_p::PLUNGE_RATE, 5.0);
             vp_set_f64(op, cpoc_p::ROUGH_FEED, 5.0);
             // A zero stepover is accepted here because, without a cleanout, it is not used.
             vp_set_f64(op, cpoc_p::STEPOVER, 0.0);
             vp_set_u8(op, cpoc_p::CUT_BITS, 1);
         },
         nullptr, 0},
        {"frame depth 0", VTX_FRAME,
         [](vtx_operation* op) {
             good_frame(op);
             vp_set_u8(op, frame_p::FRAME_BITS, 1); // inside rectangle
             vp_set_f64(op, frame_p::DEPTH, 0.0);
         },
         "Depth must be greater than 0", 500},
        {"face without step", VTX_FACE,
         [](vtx_operation* op) { vp_set_f64(op, face_p::STEP, 0.0); },
         "Step increment must be greater than 0", 630},
        {"thread external clearance", VTX_THREAD_MILL,
         [](vtx_operation* op) {
             // Both feeds are filled in so that the external clearance amount is what fails.
             vp_set_f64(op, thread_p::FEEDRATE, 5.0);
             vp_set_f64(op, thread_p::PLUNGE_RATE, 5.0);
             vp_set_u8(op, thread_p::APPROACH, 1);
             vp_set_f64(op, thread_p::CLEARANCE_AMOUNT, 0.04);
         },
         "Clearance amount must be larger", 290},
        {"linear without feed", VTX_LINEAR, [](vtx_operation*) {},
         "Feedrate must be greater than 0", -131},
        {"arc of zero radius", VTX_ARC,
         [](vtx_operation* op) {
             // The centre and end keep their defaults, which gives a radius of 0. The check has to
             // find this itself, and it reports row 190, the same as for the bolt circle radius.
             vp_set_u8(op, arc_p::ARC_TYPE, ARC_CP_EP);
             vp_set_f64(op, arc_p::FEEDRATE, 5.0);
         },
         "Arc radius too small", 190},
        {"tool 0", VTX_TOOL_CHANGE, [](vtx_operation*) {}, "Tool number must be greater than 0",
         -209},
    };
    for (const row& r : rows) {
        const int result = check(r.type, r.set);
        if (!r.message) {
            // On an unexpected failure the stored message is printed, which tells which rule
            // fired.
            EXPECT_EQ(result, 0) << r.what << ": " << vtx_last_error_text;
            continue;
        }
        EXPECT_EQ(result, -1) << r.what;
        EXPECT_STREQ(vtx_last_error_text, r.message) << r.what;
        EXPECT_EQ(vtx_last_error_row, r.row) << r.what;
        // The check must also record which block it was working on.
        EXPECT_EQ(vtx_checked_block, 4) << r.what;
    }
}

TEST_F(ChecksTest, AxisModeUnitsAndFrameEntrance) {
    // Clearance at the surface passes in axis mode 2 and fails on the
    // "Rapid to" rule only when that lies outside.
    vm_axis_mode = 2;
    // In this mode the clearance may equal the surface. The rapid height has to lie between them,
    // and 0 does, so the same values that failed in the table above now pass.
    EXPECT_EQ(check(VTX_DRILL,
                    [](vtx_operation* op) {
                        good_drill(op);
                        vp_set_f64(op, drill_p::CLEARANCE, 0.0);
                        vp_set_f64(op, drill_p::RAPID_DEPTH, 0.0);
                    }),
              0);
    // Back to three axes, so the tap and frame below are not checked under the relaxed clearance
    // rule.
    vm_axis_mode = 3;
    // A metric tap names units per thread on its own row.
    control_info.default_units_of_measure = 21;
    EXPECT_EQ(check(VTX_TAP,
                    [](vtx_operation* op) {
                        // The heights are in order and the depth is positive, so only the missing
                        // thread value is left to report. Its row is -281, against -282 for the
                        // threads per unit case.
                        vp_set_f64(op, tap_p::CLEARANCE, 2.0);
                        vp_set_f64(op, tap_p::RAPID_DEPTH, 1.0);
                        vp_set_f64(op, tap_p::DEPTH, 5.0);
                    }),
              -1);
    EXPECT_STREQ(vtx_last_error_text, "Units per thread must be greater than 0");
    EXPECT_EQ(vtx_last_error_row, -281);
    control_info.default_units_of_measure = 20;
    // A rectangular frame always enters by plunge.
    vtx_operation* frame = nullptr;
    // Starts from entrance type 0 and reads it back afterwards: the check is not read-only and
    // stores 1 in the operation. The pointer is still usable because the helper leaves the program
    // in place when it returns.
    EXPECT_EQ(check(VTX_FRAME,
                    [&](vtx_operation* op) {
                        good_frame(op);
                        vp_set_u8(op, frame_p::ENTRANCE_TYPE, 0);
                        frame = op;
                    }),
              0);
    EXPECT_EQ(vp_u8(frame, frame_p::ENTRANCE_TYPE), 1);
}

TEST_F(ChecksTest, RangeMustNotSplitACleanout) {
    // Calls the reference check directly, without the helper, so the operation and block number
    // used in error reports have to be set by hand first.
    vm_init_setup_values();
    append(VTX_HEADER);
    append(VTX_CLEANOUT);     // 2
    append(VTX_LINEAR);       // 3
    append(VTX_END_CLEANOUT); // 4
    vtx_operation* repeat = append(VTX_REPEAT);
    vtx_checked_op = repeat;
    vtx_checked_block = 5;
    // Blocks 2 to 3 take in the start of the cleanout but leave out its end in block 4. The 5 in
    // the expected text is the block number set above, padded to four digits.
    EXPECT_EQ(vm_check_block_refs(repeat, 5, 2, 3), -1);
    EXPECT_STREQ(vtx_last_error_text, "Block 0005\nStart/End range must completely enclose the Cleanout.");
    vtx_checked_op = nullptr;
    // Adding block 4 encloses the whole cleanout, so the range is accepted.
    EXPECT_EQ(vm_check_block_refs(repeat, 5, 2, 4), 0);
}

} // namespace
