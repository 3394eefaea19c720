/*
 * Checks what a newly inserted operation starts out with: defaults taken from machine parameters
 * and units, then overlaid with what the operations ahead of it in the program list leave behind.
 * The tests put operations in the list, edit their fields in place and insert another, whose
 * fields should show the edits. The values travel through globals such as vm_current_values and
 * vm_master_rates, so an edit has to be made before the insert that is meant to pick it up. The
 * last tests call the rate-mode and description functions directly on single operations.
 */
#include <vector>

#include "zph10/setup/tool_files.h"
#include "zph10/vantorix/tests/program_fixture.h"

namespace {

struct CurrentValuesTest : VtxFixture {
    // A new operation after the list so far, with the modes replayed.
    vtx_operation* insert(int type) {
        vtx_operation* op = vtx_op_alloc(type);
        vtx_op_insert_after(op, vtx_op_lists[VTX_LIST_PROGRAM].previous_operation);
        // Resetting before the replay drops whatever an earlier insert left in the globals, so the
        // result depends on the list alone.
        vm_init_setup_values();
        // The operation is already linked here, so count() is its own block number and the replay
        // covers the blocks ahead of it.
        vtx_replay_modes_before(op, count());
        // Must come last: the fields are filled from the current values that the replay has just
        // built up.
        vm_op_init_params(op);
        return op;
    }
};

TEST_F(CurrentValuesTest, ResetValues) {
    machine_info->p[101] = 0.2;
    machine_info->p[73] = 0.03;
    machine_info->p[83] = 0.04;
    machine_info->p[36] = 1;
    vm_init_setup_values();
    // A reference, not a copy, so the checks after the second reset below read the new values
    // through the same name.
    const vm_current_values_t& c = vm_current_values;
    EXPECT_EQ(c.cur_clearance, 0.2);
    EXPECT_EQ(c.cur_peck_clearance, 0.03);
    EXPECT_EQ(c.cur_rapid_clearance, 0.04);
    EXPECT_EQ(c.cur_tap_head, 2);
    EXPECT_EQ(c.cur_depth_per_pass, 0.1);
    EXPECT_EQ(c.cur_cycle_type, 'Q');
    EXPECT_EQ(c.cur_coolant, 8);
    EXPECT_EQ(c.cur_start_block, 2);
    EXPECT_EQ(c.cur_clearance_inc, 1);
    // Under units 21 the defaults are round metric figures rather than conversions: the depth per
    // pass goes from 0.1 to 2.5, not 2.54. The tap head follows p[36] instead, 2 when it is 1 and
    // 0 when it is 0.
    control_info.default_units_of_measure = 21;
    machine_info->p[36] = 0;
    vm_init_setup_values();
    EXPECT_EQ(c.cur_depth_per_pass, 2.5);
    EXPECT_EQ(c.cur_tap_dwell, 2.5);
    EXPECT_EQ(c.cur_tap_head, 0);
}

TEST_F(CurrentValuesTest, DrillTakesTheClearanceOfItsCycle) {
    append(VTX_HEADER);
    vtx_operation* deep = append(VTX_DRILL);
    vp_set_u8(deep, drill_p::CYCLE_TYPE, 'S');
    vp_set_f64(deep, drill_p::PECK_CLEARANCE, 0.05);
    vtx_operation* next = insert(VTX_DRILL);
    EXPECT_EQ(vp_u8(next, drill_p::CYCLE_TYPE), 'S');
    EXPECT_EQ(vp_f64(next, drill_p::PECK_CLEARANCE), 0.05);
    // Changing the operation after its insert still counts, because the next insert replays the
    // list afresh. The third drill must therefore take 'I' with 0.02 from its nearest predecessor,
    // not 'S' with 0.05 from the first drill.
    vp_set_u8(next, drill_p::CYCLE_TYPE, 'I');
    vp_set_f64(next, drill_p::PECK_CLEARANCE, 0.02);
    vtx_operation* third = insert(VTX_DRILL);
    EXPECT_EQ(vp_u8(third, drill_p::CYCLE_TYPE), 'I');
    EXPECT_EQ(vp_f64(third, drill_p::PECK_CLEARANCE), 0.02);
}

TEST_F(CurrentValuesTest, PocketCornerRadiusAndStepoverFromTheTool) {
    alloc_tool_tables();
    tool_library->tools[4].d_number = 4;
    tool_library->diameter_offsets[4] = 0.25f;
    append(VTX_HEADER);
    vtx_operation* tool = append(VTX_TOOL_CHANGE);
    vp_set_u8(tool, tool_p::TOOL_NUMBER, 4);
    vtx_operation* first = insert(VTX_RECT_POCKET);
    // With no earlier pocket to copy, both values derive from the 0.25 tool diameter: the corner
    // radius is half of it, 0.125, and the stepover is 0.6 of it, 0.15.
    EXPECT_NEAR(vp_f64(first, rpoc_p::CORNER_RADIUS), 0.125, 1e-12);
    EXPECT_NEAR(vp_f64(first, rpoc_p::STEPOVER), 0.15, 1e-7);
    vp_set_f64(first, rpoc_p::CORNER_RADIUS, 0.2);
    vp_set_f64(first, rpoc_p::STEPOVER, 0.05);
    vtx_operation* second = insert(VTX_RECT_POCKET);
    EXPECT_EQ(vp_f64(second, rpoc_p::CORNER_RADIUS), 0.2);
    EXPECT_EQ(vp_f64(second, rpoc_p::STEPOVER), 0.05);
    // A Tool Change clears the stepover; a Face keeps its own increment.
    vtx_operation* face = insert(VTX_FACE);
    // The pocket's stepover of 0.05 does not reach the face, which starts from the tool again with
    // 0.15.
    EXPECT_NEAR(vp_f64(face, face_p::STEP), 0.15, 1e-7);
    vp_set_f64(face, face_p::STEP, 0.07);
    insert(VTX_TOOL_CHANGE);
    // The tool number has to be in place before the next insert, whose replay reads this tool
    // change to find the diameter behind the expected 0.15.
    vp_set_u8(at(count()), tool_p::TOOL_NUMBER, 4);
    EXPECT_NEAR(vp_f64(insert(VTX_CIRC_POCKET), cpoc_p::STEPOVER), 0.15, 1e-7);
    EXPECT_EQ(vp_f64(insert(VTX_FACE), face_p::STEP), 0.07);
}

// Every field a pocket-like operation carries is handed on to the next one of
// its type: distinct values set in one come back in the next, and its rate
// modes make the masters.
TEST_F(CurrentValuesTest, PocketFieldsCarryToTheNextOfTheirType) {
    struct field {
        // Byte offset of the value in the operation's parameters. CENTER + 8 and POSITION + 8
        // address the second double of a coordinate pair.
        int offset;
        bool byte;
    };
    struct row {
        const char* name;
        int type;
        std::vector<field> fields;
        // Plunge, feed and rough rate with their modes; -1 where it has none.
        int rates[3], modes[3];
    };
    const row rows[] = {
        {"face",
         VTX_FACE,
         {{face_p::POSITION, false},
          {face_p::POSITION + 8, false},
          {face_p::SURFACE, false},
          {face_p::LENGTH, false},
          {face_p::WIDTH, false},
          {face_p::DEPTH, false},
          {face_p::STEP, false},
          {face_p::FEEDRATE, false},
          {face_p::PLUNGE_RATE, false}},
         {face_p::PLUNGE_RATE, face_p::FEEDRATE, -1},
         {face_p::PLUNGE_RATE_MODE, face_p::FEEDRATE_MODE, -1}},
        {"rectangular pocket",
         VTX_RECT_POCKET,
         {{rpoc_p::CENTER, false},
          {rpoc_p::CENTER + 8, false},
          {rpoc_p::SURFACE, false},
          {rpoc_p::LENGTH, false},
          {rpoc_p::WIDTH, false},
          {rpoc_p::CORNER_RADIUS, false},
          {rpoc_p::DEPTH, false},
          {rpoc_p::DEPTH_PER_PASS, false},
          {rpoc_p::PLUNGE_RATE, false},
          {rpoc_p::PLUNGE_ANGLE, false},
          {rpoc_p::STEPOVER, false},
          {rpoc_p::ROUGH_FEED, false},
          {rpoc_p::FINISH_AMOUNT, false},
          {rpoc_p::FINISH_FEED, false},
          {rpoc_p::PLUNGE_TYPE, true},
          {rpoc_p::CUT_BITS, true}},
         {rpoc_p::PLUNGE_RATE, rpoc_p::FINISH_FEED, rpoc_p::ROUGH_FEED},
         {rpoc_p::PLUNGE_RATE_MODE, rpoc_p::FINISH_FEED_MODE, rpoc_p::ROUGH_FEED_MODE}},
        {"circular pocket",
         VTX_CIRC_POCKET,
         {{cpoc_p::CENTER, false},
          {cpoc_p::CENTER + 8, false},
          {cpoc_p::SURFACE, false},
          {cpoc_p::DIAMETER, false},
          {cpoc_p::DEPTH, false},
          {cpoc_p::DEPTH_PER_PASS, false},
          {cpoc_p::PLUNGE_RATE, false},
          {cpoc_p::PLUNGE_ANGLE, false},
          {cpoc_p::STEPOVER, false},
          {cpoc_p::ROUGH_FEED, false},
          {cpoc_p::FINISH_AMOUNT, false},
          {cpoc_p::FINISH_FEED, false},
          {cpoc_p::PLUNGE_TYPE, true},
          {cpoc_p::CUT_BITS, true}},
         {cpoc_p::PLUNGE_RATE, cpoc_p::FINISH_FEED, cpoc_p::ROUGH_FEED},
         {cpoc_p::PLUNGE_RATE_MODE, cpoc_p::FINISH_FEED_MODE, cpoc_p::ROUGH_FEED_MODE}},
        {"frame",
         VTX_FRAME,
         {{frame_p::CENTER, false},
          {frame_p::CENTER + 8, false},
          {frame_p::SURFACE, false},
          {frame_p::LENGTH, false},
          {frame_p::WIDTH, false},
          {frame_p::CORNER_RADIUS, false},
          {frame_p::DEPTH, false},
          {frame_p::DEPTH_PER_PASS, false},
          {frame_p::PLUNGE_ANGLE, false},
          {frame_p::FEEDRATE, false},
          {frame_p::PLUNGE_TYPE, true},
          {frame_p::FRAME_BITS, true}},
         {frame_p::PLUNGE_RATE, frame_p::FEEDRATE, -1},
         {frame_p::PLUNGE_RATE_MODE, frame_p::FEEDRATE_MODE, -1}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from an empty list and cleared masters. The frame has no rough rate and
        // expects a rough master of 0.0, straight after the circular pocket has made it 3.75.
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        vtx_lists_init();
        vm_reset_master_rates();
        append(VTX_HEADER);
        vtx_operation* first = append(r.type);
        // Bytes: plunge type 1; cut bits rough 2, finish 1 and the clean-out
        // bit where the type keeps one; frame bits rough 2, frame type 3.
        for (size_t i = 0; i < r.fields.size(); ++i) {
            const field& f = r.fields[i];
            // Steps of 0.25 are exact in binary, so the values can be compared with EXPECT_EQ. In
            // the rectangular pocket the plunge rate, at index 8, becomes 3.5, the rough feed 4.25
            // and the finish feed 4.75, so a mixed-up master would show.
            if (!f.byte)
                vp_set_f64(first, f.offset, 1.5 + 0.25 * double(i));
            else if (f.offset == frame_p::FRAME_BITS && r.type == VTX_FRAME)
                vp_set_u8(first, f.offset, 2 | (3 << 2));
            else if (f.offset == rpoc_p::CUT_BITS || f.offset == cpoc_p::CUT_BITS)
                vp_set_u8(first, f.offset, r.type == VTX_CIRC_POCKET ? 0x16 : 0x06);
            else
                vp_set_u8(first, f.offset, 1);
        }
        // The frame's plunge rate is not carried, only made the master.
        if (r.type == VTX_FRAME) vp_set_f64(first, frame_p::PLUNGE_RATE, 9.5);
        // A rate becomes the master only through its modal marker, which the replay inside insert
        // acts on.
        for (int i = 0; i < 3; ++i)
            if (r.modes[i] >= 0) vp_set_i16(first, r.modes[i], VM_RATE_MODAL);
        vtx_operation* next = insert(r.type);
        for (const field& f : r.fields) {
            SCOPED_TRACE(f.offset);
            if (f.byte)
                EXPECT_EQ(vp_u8(next, f.offset), vp_u8(first, f.offset));
            else
                EXPECT_EQ(vp_f64(next, f.offset), vp_f64(first, f.offset));
        }
        EXPECT_EQ(vm_master_rates.plunge, vp_f64(first, r.rates[0]));
        EXPECT_EQ(vm_master_rates.feed, vp_f64(first, r.rates[1]));
        EXPECT_EQ(vm_master_rates.rough, r.rates[2] < 0 ? 0.0 : vp_f64(first, r.rates[2]));
    }
}

TEST_F(CurrentValuesTest, AxisModeTwoFrameAndFeedAfterHeader) {
    append(VTX_HEADER);
    vtx_operation* line = insert(VTX_LINEAR);
    // With only a Header ahead, no feed rate has been set, so the line starts at zero.
    EXPECT_EQ(vp_f64(line, line_p::FEEDRATE), 0.0);
    // Set before the insert, since the plunge type and rate are chosen while the fields are
    // filled. The mode is a global, so the test puts it back to 3 at its end.
    vm_axis_mode = 2;
    vtx_operation* frame = insert(VTX_FRAME);
    EXPECT_EQ(vp_u8(frame, frame_p::PLUNGE_TYPE), 1);
    EXPECT_EQ(vp_f64(frame, frame_p::PLUNGE_RATE), 1.0);
    vm_axis_mode = 3;
}

TEST_F(CurrentValuesTest, ModalAndFixedRateFlags) {
    append(VTX_HEADER);
    vtx_operation* line = append(VTX_LINEAR);
    vp_set_i16(line, line_p::FEEDRATE_MODE, VM_RATE_FIXED);
    vm_op_apply_modes(line);
    // The two flags exclude each other: a fixed rate sets its flag to 2 and clears the modal one,
    // and a modal rate sets its flag to 1 and clears the fixed one. Applying both modes to the
    // same line shows the switch.
    EXPECT_EQ(vm_rate_fixed_set, 2);
    EXPECT_EQ(vm_rate_modal_set, 0);
    vp_set_i16(line, line_p::FEEDRATE_MODE, VM_RATE_MODAL);
    vp_set_f64(line, line_p::FEEDRATE, 12.0);
    vm_op_apply_modes(line);
    EXPECT_EQ(vm_rate_modal_set, 1);
    EXPECT_EQ(vm_rate_fixed_set, 0);
    EXPECT_EQ(vm_master_rates.feed, 12.0);
}

TEST_F(CurrentValuesTest, Descriptions) {
    struct row {
        int type;
        // A plain function pointer, which the lambdas convert to because they capture nothing.
        void (*set)(vtx_operation*);
        const char* text;
    };
    const row rows[] = {
        {VTX_LINEAR, [](vtx_operation*) {}, "Line"},
        {VTX_LINEAR, [](vtx_operation* op) { vp_set_f64(op, line_p::CONNECT_RADIUS, 0.1); },
         "Line, CR"},
        {VTX_ARC, [](vtx_operation* op) { vp_set_u8(op, arc_p::PLANE_DIR, 0x51); }, "Arc @CW"},
        {VTX_ARC, [](vtx_operation* op) { vp_set_u8(op, arc_p::PLANE_DIR, 0x71); }, "Arc @CCW"},
        {VTX_CUTTER_COMP, [](vtx_operation* op) { vp_set_u8(op, comp_p::COMP, 41); }, "Comp Left"},
        {VTX_CUTTER_COMP, [](vtx_operation* op) { vp_set_u8(op, comp_p::COMP, 43); }, "as it was"},
        {VTX_TOOL_CHANGE, [](vtx_operation* op) { vp_set_u8(op, tool_p::TOOL_NUMBER, 7); },
         "Tool #7"},
        {VTX_COOLANT, [](vtx_operation* op) { vp_set_u32(op, coolant_p::COOLANT, 9); },
         "Coolant Off"},
        {VTX_DRILL_ARRAY, [](vtx_operation*) {}, "Drill (A)"},
    };
    for (const row& r : rows) {
        vtx_operation* op = vtx_op_alloc(r.type);
        r.set(op);
        // The text is preset so that a case which writes nothing can be seen: compensation 43 must
        // leave it untouched, while 41 replaces it with "Comp Left".
        std::string text = "as it was";
        vm_op_description(op, text);
        EXPECT_EQ(text, r.text);
        // These operations never join a list, so clearing the lists would not release them and the
        // loop frees each one itself.
        vtx_op_free(op);
    }
    EXPECT_EQ(vm_op_names[VTX_THREAD_MILL], "Thread Dazi");
    EXPECT_EQ(vm_op_names[16], "");
}

} // namespace
