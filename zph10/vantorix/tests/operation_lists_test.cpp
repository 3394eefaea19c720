#include "zph10/vantorix/tests/program_fixture.h"
#include "zph10/vantorix/parameter_checks.h"
#include "zph10/vantorix/block_copy.h"

#include <climits>

namespace {

using VtxOpsTest = VtxFixture;

TEST_F(VtxOpsTest, BlockSizesOfEveryType) {
    // type: size as the type table gives it.
    const int sizes[50] = {-1,  104, 116, 152, 41,  1,  236, 236, 219, 219, 231, 231, 123,
                           165, 137, 129, -1,  0,   0,  0,   50,  4,   4,   0,   0,   172,
                           0,   -1,  0,   41,  73,  -1, 173, 83,  201, -1,  33,  143, 204,
                           0,   236, 236, 219, 219, 231, 231, -1,  -1,  -1,  104};
    for (int t = 0; t < 50; ++t) {
        EXPECT_EQ(op_parm_sizes[t], sizes[t]) << t;
        vtx_operation* op = vtx_op_alloc(t);
        if (sizes[t] < 0) {
            EXPECT_EQ(op, nullptr) << t;
            continue;
        }
        ASSERT_NE(op, nullptr) << t;
        // Type 22 is in the table but never carries a block.
        EXPECT_EQ(op->operation_parameters != nullptr, sizes[t] > 0 && t != 22) << t;
        EXPECT_EQ(op->next_operation, op);
        vtx_op_free(op);
    }
    EXPECT_EQ(vtx_op_alloc(50), nullptr);
    EXPECT_EQ(vtx_op_alloc(255), nullptr);
}

TEST_F(VtxOpsTest, BlockNumbersArePositions) {
    EXPECT_TRUE(vtx_is_sentinel(at(1)));
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1); // an empty list: nothing happens
    vtx_operation* ops[5];
    for (auto& op : ops)
        op = append(VTX_SPINDLE_CW);
    EXPECT_EQ(at(0), ops[0]);
    EXPECT_EQ(at(1), ops[0]);
    EXPECT_EQ(at(3), ops[2]);
    EXPECT_EQ(at(5), ops[4]);
    EXPECT_EQ(at(9), ops[4]);
    EXPECT_EQ(vtx_block_of_op(VTX_LIST_PROGRAM, ops[3]), 4);
    vtx_operation* other = append(VTX_SPINDLE_CW, VTX_LIST_SCRATCH);
    EXPECT_EQ(vtx_block_of_op(VTX_LIST_PROGRAM, other), 0);
    EXPECT_EQ(vtx_op_delete(ops[1]), ops[2]);
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(vtx_op_delete(&vtx_op_lists[VTX_LIST_PROGRAM]), &vtx_op_lists[VTX_LIST_PROGRAM]);
}

TEST_F(VtxOpsTest, MoveHandsOverTheSameRecordsAndCopyDuplicates) {
    vtx_operation* a = append(VTX_LINEAR);
    vtx_operation* b = append(VTX_COMMENT);
    vp_set_text(b, text_p::TEXT, text_p::SIZE, "x");
    append(VTX_SPINDLE_OFF, VTX_LIST_POST);
    vtx_list_move(VTX_LIST_PROGRAM, VTX_LIST_POST);
    EXPECT_TRUE(vtx_list_is_empty(VTX_LIST_PROGRAM));
    EXPECT_EQ(vtx_list_count(VTX_LIST_POST), 2);
    EXPECT_EQ(vtx_op_at_block(VTX_LIST_POST, 1), a);
    EXPECT_EQ(vtx_op_at_block(VTX_LIST_POST, 2), b);
    EXPECT_EQ(vtx_op_lists[VTX_LIST_POST].previous_operation, b);
    EXPECT_EQ(b->next_operation, &vtx_op_lists[VTX_LIST_POST]);

    ASSERT_EQ(vtx_list_copy(VTX_LIST_POST, VTX_LIST_PROGRAM), 0);
    EXPECT_NE(at(2), b);
    EXPECT_TRUE(vtx_op_equal(at(2), b));
    EXPECT_NE(at(2)->operation_parameters, b->operation_parameters);
    vp_set_text(at(2), text_p::TEXT, text_p::SIZE, "y");
    EXPECT_FALSE(vtx_op_equal(at(2), b));
    at(1)->end[0] = 1.0;
    EXPECT_FALSE(vtx_op_equal(at(1), a));
}

TEST_F(VtxOpsTest, CutAndPasteKeepRepeatReferences) {
    append(VTX_HEADER);
    for (int i = 2; i <= 8; ++i)
        append(VTX_SPINDLE_CW);
    vtx_operation* repeat = append(VTX_REPEAT); // block 9
    vtx_set_block_refs(repeat, 3, 6);
    vtx_operation* fifth = at(5);
    vtx_op_to_clipboard(fifth);
    int first, last;
    vtx_op_block_refs(repeat, &first, &last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 5);
    vtx_clipboard_paste_before(at(5));
    EXPECT_EQ(at(5), fifth);
    vtx_op_block_refs(repeat, &first, &last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 6);
    vtx_set_block_refs(repeat, 3, 3);
    vtx_op_to_clipboard(at(3));
    vtx_op_block_refs(repeat, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    // Three cuts come back in their order with three pastes.
    vtx_list_clear(VTX_LIST_CLIPBOARD);
    vtx_operation* b2 = at(2);
    vtx_operation* b3 = at(3);
    vtx_operation* b4 = at(4);
    vtx_operation* next = vtx_op_to_clipboard(b2);
    next = vtx_op_to_clipboard(next);
    next = vtx_op_to_clipboard(next);
    for (int i = 0; i < 3; ++i)
        next = vtx_clipboard_paste_before(next);
    EXPECT_EQ(at(2), b2);
    EXPECT_EQ(at(3), b3);
    EXPECT_EQ(at(4), b4);
    EXPECT_EQ(vtx_clipboard_paste_before(at(2)), at(2)); // empty clipboard
}

// Inserting or removing a run of blocks in one walk leaves every repeat's
// range as that many single inserts or removals do, for ranges before,
// across, inside and after the run (and reversed or cleared ranges).
TEST_F(VtxOpsTest, RunsOfBlocksMoveRepeatRangesAsSingleStepsDo) {
    for (int i = 0; i < 6; ++i)
        append(VTX_SPINDLE_CW);
    vtx_operation* repeat = append(VTX_REPEAT); // block 7
    const int a = 3;
    auto refs = [&] {
        int f, l;
        vtx_op_block_refs(repeat, &f, &l);
        return std::pair<int, int>(f, l);
    };
    for (int count = 1; count <= 4; ++count)
        for (int first = 0; first <= 9; ++first)
            for (int last = 0; last <= 9; ++last) {
                vtx_set_block_refs(repeat, first, last);
                for (int k = 0; k < count; ++k)
                    vtx_block_refs_after_remove(repeat, a, 1);
                const auto stepped = refs();
                vtx_set_block_refs(repeat, first, last);
                vtx_block_refs_after_remove(repeat, a, count);
                EXPECT_EQ(refs(), stepped) << "remove " << count << " of " << first << ".." << last;

                vtx_set_block_refs(repeat, first, last);
                for (int k = 0; k < count; ++k)
                    vtx_block_refs_after_insert(repeat, a + k, 1);
                const auto inserted = refs();
                vtx_set_block_refs(repeat, first, last);
                vtx_block_refs_after_insert(repeat, a, count);
                EXPECT_EQ(refs(), inserted) << "insert " << count << " at " << first << ".." << last;
            }
    // Single removals: a range of just that block is cleared, a range over it
    // closes up.
    vtx_set_block_refs(repeat, 3, 3);
    vtx_shift_block_refs(at(3), -1);
    EXPECT_EQ(refs(), std::make_pair(0, 0));
    vtx_set_block_refs(repeat, 2, 5);
    vtx_shift_block_refs(at(3), -1);
    EXPECT_EQ(refs(), std::make_pair(2, 4));
    vtx_set_block_refs(repeat, 2, 5);
    vtx_shift_block_refs(at(3), +1);
    EXPECT_EQ(refs(), std::make_pair(2, 6));
}

// A Repeat's range after blocks inserted at block 3 or blocks 3-4 removed,
// as written out by hand: ranges before, ending at or starting on the
// insert point, over the removed blocks, ending just after them.
TEST_F(VtxOpsTest, RepeatRangesAfterAnInsertOrARemovalAsWrittenOut) {
    for (int i = 0; i < 8; ++i)
        append(VTX_SPINDLE_CW);
    vtx_operation* repeat = append(VTX_REPEAT); // block 9
    struct Case {
        bool insert;
        int count, first, last, want_first, want_last;
    };
    const Case cases[] = {
        {true, 2, 1, 2, 1, 2},    {true, 2, 2, 3, 2, 5},   {true, 2, 3, 5, 5, 7},
        {true, 2, 4, 6, 6, 8},    {true, 2, 1, 8, 1, 10},  {true, 1, 3, 3, 4, 4},
        {false, 2, 1, 2, 1, 2},   {false, 2, 3, 4, 0, 0},  {false, 2, 2, 4, 2, 2},
        {false, 2, 2, 5, 2, 3},   {false, 2, 3, 6, 3, 4},  {false, 2, 4, 6, 3, 4},
        {false, 2, 5, 7, 3, 5},   {false, 2, 1, 8, 1, 6},  {false, 1, 3, 3, 0, 0},
        {false, 1, 2, 3, 2, 2},   {false, 1, 4, 4, 3, 3},
    };
    for (const Case& c : cases) {
        vtx_set_block_refs(repeat, c.first, c.last);
        if (c.insert) vtx_block_refs_after_insert(repeat, 3, c.count);
        else vtx_block_refs_after_remove(repeat, 3, c.count);
        int first, last;
        ASSERT_TRUE(vtx_op_block_refs(repeat, &first, &last));
        EXPECT_EQ(first, c.want_first) << (c.insert ? "insert " : "remove ") << c.count << " " << c.first << ".." << c.last;
        EXPECT_EQ(last, c.want_last) << (c.insert ? "insert " : "remove ") << c.count << " " << c.first << ".." << c.last;
    }
}

// A block reference holds up to 32767: a value beyond saturates, an insert
// that would push a range past it is refused with the program as it was.
TEST_F(VtxOpsTest, BlockReferencesSaturateAndRefuseWhatTheyCannotHold) {
    append(VTX_HEADER);
    for (int i = 0; i < 4; ++i)
        append(VTX_SPINDLE_CW);
    vtx_operation* repeat = append(VTX_REPEAT); // block 6
    append(VTX_END_PROGRAM);
    int first, last;
    vtx_set_block_refs(repeat, 40000, -40000);
    vtx_op_block_refs(repeat, &first, &last);
    EXPECT_EQ(first, 32767);
    EXPECT_EQ(last, -32768);

    struct Case {
        int first, last, at, room;
    };
    const Case cases[] = {
        {2, 5, 3, 32762}, {2, 32765, 3, 2}, {2, 32767, 3, 0}, {4, 32767, 5, 0},
        // No reference at or behind the insert point: an insert of any size
        // (an engraving of 40,000 operations) moves none.
        {2, 3, 4, INT_MAX},
    };
    for (const Case& c : cases) {
        vtx_set_block_refs(repeat, c.first, c.last);
        EXPECT_EQ(vtx_block_refs_room(at(c.at), c.at), c.room) << c.first << ".." << c.last << " at " << c.at;
        EXPECT_EQ(vtx_block_refs_fit(at(c.at), c.room), true);
        if (c.room < INT_MAX) {
            EXPECT_EQ(vtx_block_refs_fit(at(c.at), c.room + 1), false);
        }
    }
    EXPECT_TRUE(vtx_block_refs_fit(at(4), 40000));
    EXPECT_TRUE(vtx_block_refs_fit(&vtx_op_lists[VTX_LIST_PROGRAM], 1000000));

    // A paste in front of block 3 would move the range's end past 32767.
    vtx_set_block_refs(repeat, 2, 32767);
    append(VTX_COOLANT, VTX_LIST_CLIPBOARD);
    vtx_clipboard_paste(at(3));
    EXPECT_EQ(count(), 7);
    EXPECT_EQ(vtx_list_count(VTX_LIST_CLIPBOARD), 1);
    vtx_op_block_refs(repeat, &first, &last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 32767);
    // Behind the range's end nothing moves: the paste goes in.
    vtx_set_block_refs(repeat, 2, 4);
    vtx_clipboard_paste(at(5));
    EXPECT_EQ(count(), 8);
    EXPECT_EQ(at(5)->operation_type, VTX_COOLANT);
    vtx_op_block_refs(repeat, &first, &last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 4);
}

TEST_F(VtxOpsTest, CleanoutRangesAndRecomputeStartAtThePocketCleanout) {
    append(VTX_HEADER);
    append(VTX_SPINDLE_CW);
    vtx_operation* cleanout = append(VTX_CLEANOUT); // 3
    vtx_operation* boundary = append(VTX_LINEAR);   // 4
    append(VTX_LINEAR);                             // 5
    append(VTX_END_CLEANOUT);                       // 6
    append(VTX_END_PROGRAM);                        // 7
    EXPECT_TRUE(vtx_range_splits_cleanout(2, 4));
    EXPECT_FALSE(vtx_range_splits_cleanout(2, 6));
    EXPECT_FALSE(vtx_range_splits_cleanout(4, 5));
    EXPECT_TRUE(boundary->in_cleanout);
    EXPECT_TRUE(vtx_op_in_cleanout(at(6)));
    EXPECT_FALSE(vtx_op_in_cleanout(at(7)));
    // The clean-out takes its end from its boundary's first move; a change
    // there reaches it even when the recompute is asked from block 5.
    vp_set_f64(boundary, line_p::END, 4.0);
    vp_set_f64(boundary, line_p::END + 8, 3.0);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vp_set_f64(boundary, line_p::END, 7.0);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 5);
    EXPECT_EQ(cleanout->end[0], 4.0); // the boundary's end of the pass before
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 5);
    EXPECT_EQ(cleanout->end[0], 7.0);
    EXPECT_EQ(boundary->end[2], cleanout->end[2]); // 0 incremental inside the clean-out
}

TEST_F(VtxOpsTest, ErrorTextNamesTheBlockUnlessTheOperationIsBeingEdited) {
    append(VTX_HEADER);
    for (int i = 0; i < 5; ++i)
        append(VTX_SPINDLE_CW);
    vtx_operation* tool = append(VTX_TOOL_CHANGE); // block 7, tool 0
    append(VTX_END_PROGRAM);
    EXPECT_FALSE(vtx_check_program(VTX_LIST_PROGRAM));
    EXPECT_EQ(vtx_checked_op, tool);
    EXPECT_EQ(vtx_checked_block, 7);
    EXPECT_STREQ(vtx_last_error_text, "Block 0007\nTool number must be greater than 0");
    vtx_edited_op = tool;
    EXPECT_EQ(vm_op_check(tool, 7), -1);
    EXPECT_STREQ(vtx_last_error_text, "Tool number must be greater than 0");
    EXPECT_EQ(vtx_last_error_row, -209);
    vp_set_u8(tool, tool_p::TOOL_NUMBER, 3);
    EXPECT_EQ(vm_op_check(tool, 7), 0);
    EXPECT_EQ(vtx_checked_op, nullptr);
    EXPECT_EQ(vtx_checked_block, 0);
    EXPECT_TRUE(vtx_check_program(VTX_LIST_PROGRAM));
}

TEST_F(VtxOpsTest, MaxZOfARangeSearchesNestedRepeatsAndStopsOnLoops) {
    append(VTX_HEADER);
    vtx_operation* rapid = append(VTX_RAPID); // 2
    vp_set_f64(rapid, rapid_p::END + 16, 1.0);
    vtx_operation* line = append(VTX_LINEAR); // 3
    vp_set_f64(line, line_p::END + 16, 2.5);
    append(VTX_COMMENT);                      // 4
    vtx_operation* r1 = append(VTX_REPEAT);   // 5 repeats 3..4
    vtx_set_block_refs(r1, 3, 4);
    vtx_operation* r2 = append(VTX_REPEAT);   // 6 repeats 5..5
    vtx_set_block_refs(r2, 5, 5);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    EXPECT_EQ(vtx_max_z_in_range(VTX_LIST_PROGRAM, 6, 5, 5), 2.5);
    EXPECT_EQ(vtx_max_z_in_range(VTX_LIST_PROGRAM, 6, 2, 2), 1.0);
    // Ranges that refer to each other (only a damaged file has them) end.
    vtx_set_block_refs(r1, 5, 6);
    vtx_set_block_refs(r2, 5, 6);
    EXPECT_EQ(vtx_max_z_in_range(VTX_LIST_PROGRAM, 6, 3, 6), 2.5);
}

} // namespace
