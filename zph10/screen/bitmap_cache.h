// Pictures from bitmap files, loaded once and kept in a most-recently-used
// list bounded by a byte budget, drawn centred or stretched, opaque or
// transparent.
#pragma once

#include "platform/ui/ui.h"

#include <cstdint>

constexpr int32_t BMP_CACHE_BUDGET = 1228800; // one 640 x 480 picture, 4 bytes a pixel
constexpr int BMP_NAME_MAX = 255;

struct bmp_cache_entry {
    char name[BMP_NAME_MAX + 1];
    int32_t bytes;
    TBitmap* bitmap;
    bmp_cache_entry* next;
};

// Head of the list: the most recently used entry.
extern bmp_cache_entry* bmp_cache_head;

// Returns 0, or -1 when the file cannot be loaded.
int draw_bitmap_file(const char* name, int left, int top, int right, int bottom, int transparent,
                     int stretch);
bmp_cache_entry* bmp_cache_get(const char* name);
bmp_cache_entry* bmp_cache_lookup(const char* name);
void bmp_cache_push(bmp_cache_entry* entry);
void bmp_cache_unlink(bmp_cache_entry* entry);
void bmp_cache_to_front(bmp_cache_entry* entry);
void bmp_cache_trim(int32_t budget);
// A name longer than BMP_NAME_MAX characters is not loaded.
bmp_cache_entry* bmp_load_file(const char* name);
bmp_cache_entry* bmp_entry_new(const char* name, int width, int height);
void bmp_entry_free(bmp_cache_entry* entry);
// Modes: 0 opaque, 2 transparent, 1 and 3 clear the rectangle only.
void bmp_draw_entry(bmp_cache_entry* entry, int left, int top, int right, int bottom, int mode,
                    int stretch);
void bmp_fill_color(TBitmap* bitmap, TColor color);
