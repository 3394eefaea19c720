// A run's copies held compactly while its path is trimmed and judged: the
// copies freed are made again exactly as they were, a copy with a field of
// its own stays in place, and the records freed go back to their pools.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "exec_fixture.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/op_queue.h"

namespace {

// A compensated run: a lead-in onto a 2 x 1 pocket with a rounded corner,
// its walls, and a lead-out; each move also turns the A axis, so that the
// axes past Z are carried by the copies.
op_node* pocket_run() {
    struct move {
        int kind, mode;
        double x0, y0, x1, y1, cx, cy;
    };
    const move moves[] = {{1, 41, 1.0, 0.5, 1.0, 0.0, 0, 0},  {1, 41, 1.0, 0.0, 2.0, 0.0, 0, 0},
                          {1, 41, 2.0, 0.0, 2.0, 0.8, 0, 0},  {3, 41, 2.0, 0.8, 1.8, 1.0, 1.8, 0.8},
                          {1, 41, 1.8, 1.0, 0.0, 1.0, 0, 0},  {1, 41, 0.0, 1.0, 0.0, 0.0, 0, 0},
                          {1, 41, 0.0, 0.0, 1.0, 0.0, 0, 0},  {1, 40, 1.0, 0.0, 1.0, 0.5, 0, 0}};
    op_node* head = nullptr;
    int id = 1;
    for (const move& m : moves) {
        op_node* n = segment_node_create(OP_SEGMENT, id, 0, id + 10, -1, 0);
        segment_record* s = n->u.segment;
        s->seg_kind = m.kind;
        s->seg_start[0] = m.x0;
        s->seg_start[1] = m.y0;
        s->seg_end[0] = m.x1;
        s->seg_end[1] = m.y1;
        s->seg_start[3] = 10.0 * (id - 1);
        s->seg_end[3] = 10.0 * id;
        s->seg_center[0] = m.cx;
        s->seg_center[1] = m.cy;
        s->seg_radius = m.kind == 1 ? 0.0 : 0.2;
        s->comp_mode = m.mode;
        s->comp_radius = 0.25;
        s->seg_flag_b = 1;
        s->seg_run_count = id;
        segchain_append(&head, n);
        ++id;
    }
    return head;
}

// A copy as it stands: its node's header and its record, with the links
// that a copy made again holds afresh left out.
struct copy_state {
    op_node header;
    segment_record record;
};

copy_state state_of(const op_node* copy) {
    copy_state c;
    std::memcpy(&c.header, copy, sizeof c.header);
    std::memcpy(&c.record, copy->u.segment, sizeof c.record);
    c.header.u.segment = nullptr;
    return c;
}

bool same(const copy_state& a, const copy_state& b) {
    return std::memcmp(&a.header, &b.header, sizeof a.header) == 0 &&
           std::memcmp(&a.record, &b.record, sizeof a.record) == 0;
}

class CompHeldCopies : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup();
        tg_set_tolerance(1e-8);
        parse_info->chain_comp = 40;
        chain = pocket_run();
        ASSERT_EQ(cc_build_comp_path(chain, cc_channel_mode()), 0);
        for (op_node* n = chain; n; n = n->next)
            if (cc::copy_of(n)) nodes.push_back(n);
        // The lead-in, the walls and their joins, the lead-out.
        ASSERT_GE(nodes.size(), 8u);
    }
    void TearDown() override {
        segchain_free(chain);
        parse_info->chain_comp = 40;
        tg_set_tolerance(0.0001);
    }
    op_node* chain = nullptr;
    std::vector<op_node*> nodes;
};

TEST_F(CompHeldCopies, CopiesFreedWhileHeldAreMadeAgainExactlyAsTheyWere) {
    std::vector<copy_state> built;
    std::vector<cc_move> moves;
    std::vector<std::vector<double>> axes;
    cc::cc_held_copies none{};
    none.nodes = &nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        built.push_back(state_of(cc::copy_of(nodes[i])));
        moves.push_back(cc::move_of_copy(nodes[i]));
        double at[8] = {};
        cc::cc_held_axes(none, i, 0.25, at);
        axes.emplace_back(at + 3, at + 8);
    }
    const long records_before = op_nodes_in_use();
    const size_t first = 1, end = nodes.size() - 1; // between the leads
    cc::cc_held_copies hc;
    cc::cc_hold_copies(nodes, first, end, &hc);

    // Every copy between the leads was its node's data and its shape: all
    // freed, node and record each; the leads keep theirs.
    size_t set_aside = 0;
    for (size_t i = first; i < end; ++i) {
        EXPECT_TRUE(hc.held[i - first].set_aside) << i;
        EXPECT_EQ(cc::copy_of(nodes[i]), nullptr) << i;
        set_aside += hc.held[i - first].set_aside;
    }
    EXPECT_EQ(op_nodes_in_use(), records_before - 2 * static_cast<long>(set_aside));
    ASSERT_NE(cc::copy_of(nodes.front()), nullptr);
    ASSERT_NE(cc::copy_of(nodes.back()), nullptr);

    // While held, the moves and the axes past Z read as from the copies.
    for (size_t i = 0; i < nodes.size(); ++i) {
        const cc_move m = cc::cc_held_move(hc, i);
        EXPECT_EQ(m.node, moves[i].node) << i;
        EXPECT_EQ(std::memcmp(m.start, moves[i].start, sizeof m.start), 0) << i;
        EXPECT_EQ(std::memcmp(m.end, moves[i].end, sizeof m.end), 0) << i;
        EXPECT_EQ(std::memcmp(m.centre, moves[i].centre, sizeof m.centre), 0) << i;
        EXPECT_EQ(m.is_arc, moves[i].is_arc) << i;
        EXPECT_EQ(m.ccw, moves[i].ccw) << i;
        EXPECT_EQ(m.from_tool, moves[i].from_tool) << i;
        double at[8] = {};
        cc::cc_held_axes(hc, i, 0.25, at);
        EXPECT_EQ(std::vector<double>(at + 3, at + 8), axes[i]) << i;
    }

    ASSERT_EQ(cc::cc_remake_copies(&hc), 0);
    EXPECT_EQ(op_nodes_in_use(), records_before);
    for (size_t i = 0; i < nodes.size(); ++i) {
        ASSERT_NE(cc::copy_of(nodes[i]), nullptr) << i;
        EXPECT_EQ(cc::seg(cc::copy_of(nodes[i]))->un_comp_seg, nodes[i]) << i;
        EXPECT_TRUE(same(state_of(cc::copy_of(nodes[i])), built[i])) << i;
    }
}

TEST_F(CompHeldCopies, ACopyWithAFieldOfItsOwnStaysAsItIs) {
    // A copy whose flag differs from its node's, and one holding its
    // crossing records: neither can be made again from its node.
    op_node* flagged = nodes[2];
    cc::seg(cc::copy_of(flagged))->null_flag = 7;
    op_node* crossing = nodes[3];
    op_node* record = segment_node_create(OP_SEGMENT, 99, 0, 99, -1, 0);
    cc::seg(cc::copy_of(crossing))->chain_a = record;
    const copy_state flagged_was = state_of(cc::copy_of(flagged));
    op_node* crossing_copy = cc::copy_of(crossing);

    cc::cc_held_copies hc;
    cc::cc_hold_copies(nodes, 1, nodes.size() - 1, &hc);
    EXPECT_FALSE(hc.held[2 - 1].set_aside);
    EXPECT_FALSE(hc.held[3 - 1].set_aside);
    EXPECT_TRUE(hc.held[4 - 1].set_aside);
    // The flagged copy moved among the programmed records as it was; the
    // one with records stays where it is.
    ASSERT_NE(cc::copy_of(flagged), nullptr);
    EXPECT_TRUE(same(state_of(cc::copy_of(flagged)), flagged_was));
    EXPECT_EQ(cc::copy_of(crossing), crossing_copy);
    EXPECT_EQ(cc::cc_held_move(hc, 2).node, flagged);
    ASSERT_EQ(cc::cc_remake_copies(&hc), 0);
    EXPECT_EQ(cc::seg(cc::copy_of(flagged))->null_flag, 7);
}

} // namespace
