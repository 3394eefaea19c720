// Block-number index of each program level (block number -> line and file
// offset) and the GOTO branch that uses it.
#pragma once

constexpr int BLOCK_INDEX_OK = 0;
constexpr int BLOCK_INDEX_NO_MEMORY = 200;
constexpr int BLOCK_INDEX_NODE_SPLIT = 201; // internal: a node below was split
constexpr int BLOCK_INDEX_DUPLICATE = 202;
constexpr int BLOCK_INDEX_NODE_ITEMS = 64; // a node of 65 items is split 32 + 33

// One block number of a level; all entries of a level form one list sorted
// by block number.
struct block_index_entry {
    int block_number;
    int line_number;
    int file_offset;
    block_index_entry* next;
};

// A node spans `count` items: entries at the lowest height, nodes of the
// height below above that. `first_entry` is the first entry of its span.
struct block_index_node {
    block_index_node* next;
    block_index_node* below;
    block_index_entry* first_entry;
    int count;
};

// After a block with N has been processed: enters the block number of the
// current level when the index is on (parameter 145 bit value 1) and the
// line lies beyond what is already indexed. A duplicate is reported
// ("Duplicate N%d") and gives 18.
void record_block_number(int* status);
// After a block is executed: acts when the block has GOTO. An unknown target
// is searched for by scanning forward and wrapping once; a target that is not
// in the program is reported ("Block N%d not found") and gives 18.
void branch_to_block(int* status);
// The entry of block n at the current level, or null.
block_index_entry* find_block_number(int n);
// Enters n into the index at *root (created when null); 200 out of memory,
// 202 duplicate.
int index_insert(int n, int line, int offset, block_index_node** root);
// The entry of n in the index at root, or null.
block_index_entry* index_find(const block_index_node* root, int n);
void free_block_index(block_index_node* root);
// Frees the indexes of all 20 levels of the current channel.
void free_all_block_indexes();
block_index_node* new_index_node();
block_index_entry* new_index_entry();
// Frees the index of one level of the current channel.
void free_block_index_level(int level);
