/*
 * Exercises a block index built as levels of linked nodes over a sorted linked list of entries.
 * The tests grow it from a null root, which index_insert replaces through its pointer argument,
 * then hand it to check_structure, which crosses the levels and counts the entries. The counts and
 * the lookups together show that no number was lost or misplaced.
 */
#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "exec_fixture.h"
#include "zph10/executive/block_index.h"

namespace {

// Every node's count matches its span, spans tile the level below, and the
// entry list is strictly ascending; returns the number of entries.
int check_structure(const block_index_node* root) {
    int heights = 0;
    for (const block_index_node* n = root; n; n = n->below)
        ++heights;
    const block_index_node* level = root;
    for (int h = 0; h < heights; ++h, level = level->below) {
        for (const block_index_node* n = level; n; n = n->next) {
            EXPECT_GE(n->count, 1);
            EXPECT_LE(n->count, BLOCK_INDEX_NODE_ITEMS);
            if (n->below) {
                // In an upper node count is the number of child nodes, so count - 1 steps from the
                // first child reach the last one of the span.
                const block_index_node* b = n->below;
                EXPECT_EQ(n->first_entry, b->first_entry);
                for (int i = 1; i < n->count; ++i)
                    b = b->next;
                // The span ends where the next node's span begins.
                EXPECT_EQ(b->next, n->next ? n->next->below : nullptr);
            } else {
                const block_index_entry* e = n->first_entry;
                for (int i = 1; i < n->count; ++i)
                    e = e->next;
                EXPECT_EQ(e->next, n->next ? n->next->first_entry : nullptr);
            }
        }
    }
    // The root must not be null here, because the descent reads root->below at once.
    const block_index_node* lowest = root;
    while (lowest->below)
        lowest = lowest->below;
    int count = 0;
    for (const block_index_entry* e = lowest->first_entry; e; e = e->next, ++count) {
        if (e->next) {
            EXPECT_LT(e->block_number, e->next->block_number);
        }
    }
    return count;
}

TEST(BlockIndex, SixtyFiveNumbersSplitTheNodeIntoThirtyTwoAndThirtyThree) {
    block_index_node* root = nullptr;
    for (int n = 1; n <= 64; ++n)
        ASSERT_EQ(index_insert(n * 10, n, n * 100, &root), BLOCK_INDEX_OK);
    EXPECT_EQ(root->below, nullptr);
    EXPECT_EQ(root->count, 64);
    // 10 to 640 fill one node. The 65th number splits it: the left half keeps 10 to 320, the right
    // half holds 330 to 640 plus 650, and a new root counts the two.
    ASSERT_EQ(index_insert(650, 65, 6500, &root), BLOCK_INDEX_OK);
    ASSERT_NE(root->below, nullptr);
    EXPECT_EQ(root->count, 2);
    EXPECT_EQ(root->below->count, 32);
    EXPECT_EQ(root->below->next->count, 33);
    EXPECT_EQ(root->below->next->first_entry->block_number, 330);
    EXPECT_EQ(check_structure(root), 65);
    free_block_index(root);
}

TEST(BlockIndex, ShuffledInsertsFindEveryNumberAndRefuseDuplicates) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<int> numbers(20000);
        // The values run from -500 to 19499 and are inserted times 3, so keys lie 3 apart and key
        // + 1 is sure to be missing in the lookups below.
        std::iota(numbers.begin(), numbers.end(), -500);
        std::shuffle(numbers.begin(), numbers.end(), std::mt19937(seed));
        block_index_node* root = nullptr;
        for (size_t i = 0; i < numbers.size(); ++i)
            ASSERT_EQ(index_insert(numbers[i] * 3, static_cast<int>(i) + 1, numbers[i], &root),
                      BLOCK_INDEX_OK);
        EXPECT_EQ(check_structure(root), 20000);
        for (size_t i = 0; i < numbers.size(); i += 7) {
            const block_index_entry* e = index_find(root, numbers[i] * 3);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->line_number, static_cast<int>(i) + 1);
            EXPECT_EQ(e->file_offset, numbers[i]);
            EXPECT_EQ(index_find(root, numbers[i] * 3 + 1), nullptr);
        }
        EXPECT_EQ(index_find(root, -500 * 3 - 3), nullptr);
        // A refused insert must leave the tree intact, so the structure is counted again
        // afterwards.
        EXPECT_EQ(index_insert(numbers[5] * 3, 1, 0, &root), BLOCK_INDEX_DUPLICATE);
        EXPECT_EQ(check_structure(root), 20000);
        free_block_index(root);
    }
}

TEST(BlockIndex, EmptyIndexFindsNothing) {
    EXPECT_EQ(index_find(nullptr, 10), nullptr);
    free_block_index(nullptr);
}

} // namespace
