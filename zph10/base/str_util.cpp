/*
 * Fills, counts lines and trims in the caller's own zero-terminated buffers, with no allocation
 * and no bounds check.
 */
#include "zph10/base/str_util.h"

#include <cassert>
#include <cstring>

void str_fill(char* buf, char c, int count) {
    // A negative count gives an empty text instead of becoming a huge size_t.
    if (count < 0) count = 0;
    std::memset(buf, c, static_cast<size_t>(count));
    buf[count] = '\0';
}

int str_count_lines(const char* text) {
    int lines = 1;
    for (const char* p = text; *p; ++p)
        if (*p == '\n') ++lines;
    return lines;
}

static bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

void str_trim(char* text, int left_right_or_both) {
    assert(left_right_or_both == 1 || left_right_or_both == 2 || left_right_or_both == 3);
    size_t len = std::strlen(text);
    if (left_right_or_both & 2) {
        while (len > 0 && is_blank(text[len - 1]))
            --len;
        text[len] = '\0';
    }
    if (left_right_or_both & 1) {
        size_t start = 0;
        while (start < len && is_blank(text[start]))
            ++start;
        // The extra byte takes the terminator along: with start 2 and len 3, two bytes move.
        std::memmove(text, text + start, len - start + 1);
    }
}
