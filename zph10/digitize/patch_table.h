// The patch table: the data files of a multi-patch surface with a display
// colour and a DXF layer each, kept by the patch manager and read by the
// patch merge.
#pragma once

#include <cstdint>
#include <string>

constexpr int PATCH_MAX = 50;
// Longest patch file name kept (the name in the digitize directory).
constexpr size_t PATCH_NAME_MAX = 254;

struct patch_record {
    std::string name = "\n"; // "\n" while the entry is not in use
    int16_t colour = 14;
    int16_t layer = 1;
    int32_t index = 0;
};

extern patch_record patch_table[PATCH_MAX];
extern int patch_count;

// Every entry back to unused, no patches.
void patch_table_clear();
// Appends an entry; false when the table is full or the name too long.
bool patch_table_add(const std::string& name, int colour, int layer);
// Removes entry i; later entries move up.
void patch_table_remove(int i);
