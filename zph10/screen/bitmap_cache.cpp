/*
 * Draws pictures from bitmap files out of a linked list whose front is the entry used last. A draw
 * looks the name up, moves a hit to the front or loads and pushes a miss, paints it and then cuts
 * the tail back to the byte budget. Entries in the list belong to it and each owns its bitmap, so
 * both are released together.
 */
#include "zph10/screen/bitmap_cache.h"

#include "zph10/base/os_file.h"
#include "zph10/screen/drawing.h"

#include <cstring>
#include <new>
#include <strings.h>

bmp_cache_entry* bmp_cache_head = nullptr;

int draw_bitmap_file(const char* name, int left, int top, int right, int bottom, int transparent,
                     int stretch) {
    bmp_cache_entry* e = bmp_cache_get(name);
    if (!e) return -1;
    bmp_draw_entry(e, left, top, right, bottom, transparent ? 2 : 0, stretch);
    // Trimmed after painting, because a picture larger than the whole budget is freed here too,
    // even the one just drawn; an entry pointer must not be used past this call.
    bmp_cache_trim(BMP_CACHE_BUDGET);
    return 0;
}

bmp_cache_entry* bmp_cache_get(const char* name) {
    if (bmp_cache_entry* e = bmp_cache_lookup(name)) {
        bmp_cache_to_front(e);
        return e;
    }
    bmp_cache_entry* e = bmp_load_file(name);
    if (e) bmp_cache_push(e);
    return e;
}

bmp_cache_entry* bmp_cache_lookup(const char* name) {
    for (bmp_cache_entry* e = bmp_cache_head; e; e = e->next)
        if (strcasecmp(e->name, name) == 0) return e;
    return nullptr;
}

void bmp_cache_push(bmp_cache_entry* entry) {
    entry->next = bmp_cache_head;
    bmp_cache_head = entry;
}

// Walks the links instead of the entries, so head and middle are removed by the same assignment;
// an entry that is not listed changes nothing.
void bmp_cache_unlink(bmp_cache_entry* entry) {
    for (bmp_cache_entry** p = &bmp_cache_head; *p; p = &(*p)->next)
        if (*p == entry) {
            *p = entry->next;
            entry->next = nullptr;
            return;
        }
}

void bmp_cache_to_front(bmp_cache_entry* entry) {
    // Unlinking comes first: pushing an entry that is still linked would close the list into a
    // loop.
    bmp_cache_unlink(entry);
    bmp_cache_push(entry);
}

void bmp_cache_trim(int32_t budget) {
    int64_t sum = 0;
    for (bmp_cache_entry** p = &bmp_cache_head; *p; p = &(*p)->next) {
        sum += (*p)->bytes;
        // Sizes 800000, 400000 and 100000 add up to 1300000 against a budget of 1228800, so the
        // third entry and all behind it go; a sum equal to the budget stays.
        if (sum > budget) {
            bmp_cache_entry* drop = *p;
            *p = nullptr;
            while (drop) {
                bmp_cache_entry* next = drop->next;
                bmp_entry_free(drop);
                drop = next;
            }
            return;
        }
    }
}

bmp_cache_entry* bmp_load_file(const char* name) {
    // A shortened name would never match the full one in the lookup, and the file would be loaded
    // again at each draw.
    if (std::strlen(name) > BMP_NAME_MAX) return nullptr;
    char path[1024];
    osi_native_path(name, path);
    if (osi_access(path, 4) != 0) return nullptr;
    bmp_cache_entry* e = bmp_entry_new(name, 0, 0);
    if (!e) return nullptr;
    if (!e->bitmap->load_from_file(path)) {
        bmp_entry_free(e);
        return nullptr;
    }
    // Counted anew because the entry was made with size 0 x 0.
    e->bytes = e->bitmap->width() * e->bitmap->height() * 4;
    return e;
}

bmp_cache_entry* bmp_entry_new(const char* name, int width, int height) {
    auto* e = new (std::nothrow) bmp_cache_entry{};
    if (!e) return nullptr;
    // The last byte of the name stays zero from the entry's initialisation, which ends a name of
    // full length.
    std::strncpy(e->name, name, BMP_NAME_MAX);
    e->bitmap = new (std::nothrow) TBitmap(width, height);
    if (!e->bitmap) {
        delete e;
        return nullptr;
    }
    e->bytes = width * height * 4;
    return e;
}

void bmp_entry_free(bmp_cache_entry* entry) {
    delete entry->bitmap;
    delete entry;
}

void bmp_draw_entry(bmp_cache_entry* entry, int left, int top, int right, int bottom, int mode,
                    int stretch) {
    // Mode.
    TBitmap* b = entry->bitmap;
    if (mode == 1 || mode == 3) {
        gr_clear_rect(left, top, right, bottom);
        return;
    }
    b->transparent = mode == 2;
    // Device rectangle.
    if (gr_drawing_offscreen()) {
        int vl, vt, vr, vb;
        gr_get_viewport(&vl, &vt, &vr, &vb);
        left = ScaleTruncated(left + vl);
        top = ScaleTruncated(top + vt);
        right = ScaleToDevice(right + vl);
        bottom = ScaleToDevice(bottom + vt);
    }
    TCanvas* cv = GetCurrentCanvas();
    // Stretched.
    if (stretch == 1) {
        cv->stretch_draw(left, top, right, bottom, *b);
        return;
    }
    // Own size, centred when smaller than the rectangle.
    int x = left, y = top;
    // A picture 100 wide in a rectangle from 10 to 310 starts at 10 + 200 / 2 = 110; a larger one
    // keeps the corner and runs past the far edge.
    if (b->width() < right - left) x += (right - left - b->width()) / 2;
    if (b->height() < bottom - top) y += (bottom - top - b->height()) / 2;
    cv->draw(x, y, *b);
}

void bmp_fill_color(TBitmap* bitmap, TColor color) {
    if (!bitmap) return;
    TCanvas* cv = bitmap->canvas();
    cv->brush_color = color;
    cv->fill_rect(0, 0, bitmap->width(), bitmap->height());
}
