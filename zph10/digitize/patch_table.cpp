/*
 * Keeps entries 0 to patch_count - 1 in use and packed, with index equal to position; the slots
 * behind them hold default records.
 */
#include "zph10/digitize/patch_table.h"

patch_record patch_table[PATCH_MAX];
int patch_count = 0;

void patch_table_clear() {
    for (auto& p : patch_table)
        p = patch_record{};
    patch_count = 0;
}

bool patch_table_add(const std::string& name, int colour, int layer) {
    if (patch_count >= PATCH_MAX || name.empty() || name.size() > PATCH_NAME_MAX) return false;
    patch_record& p = patch_table[patch_count];
    p.name = name;
    p.colour = int16_t(colour);
    p.layer = int16_t(layer);
    p.index = patch_count;
    ++patch_count;
    return true;
}

void patch_table_remove(int i) {
    if (i < 0 || i >= patch_count) return;
    // Removing 1 from entries 0, 1, 2 copies 2 down and renumbers it 1.
    for (int k = i; k + 1 < patch_count; ++k) {
        patch_table[k] = patch_table[k + 1];
        patch_table[k].index = k;
    }
    patch_table[patch_count - 1] = patch_record{};
    --patch_count;
}
