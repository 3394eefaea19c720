// Reviewed pictures of the graph area: the area cut from the screen and
// compared with a golden PNG, tolerant of the few pixels anti-aliasing and
// rounding move; ZPH_UPDATE_GOLDEN=1 rewrites the golden instead.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ui/ui.h"
#include "zph10/screen/drawing.h"

namespace graph_test {

// The largest difference of one colour channel.
inline int channel_distance(TColor a, TColor b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

// Compares the graph area of the screen with the golden at `path`. The golden
// must show more than `min_ink` pixels off the background `back`; at most one
// in fifty of those (30 at the least) may differ by more than a little.
inline void compare_graph_area(TBitmap& screen, const std::string& path, TColor back, int min_ink) {
    const int x0 = region_graph.left, y0 = region_graph.top;
    const int w = region_graph.right - x0 + 1, h = region_graph.bottom - y0 + 1;
    TBitmap area(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            area.canvas()->set_pixel(x, y, screen.canvas()->pixel(x0 + x, y0 + y));
    if (std::getenv("ZPH_UPDATE_GOLDEN")) {
        ASSERT_TRUE(area.save_to_file(path));
        return;
    }
    TBitmap golden(1, 1);
    ASSERT_TRUE(golden.load_from_file(path)) << path;
    ASSERT_EQ(golden.width(), w);
    ASSERT_EQ(golden.height(), h);
    int differ = 0, ink = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor g = golden.canvas()->pixel(x, y);
            ink += g != back;
            differ += channel_distance(g, area.canvas()->pixel(x, y)) > 48;
        }
    EXPECT_GT(ink, min_ink) << path << ": the golden shows what was drawn";
    EXPECT_LE(differ, std::max(30, ink / 50)) << path << ": " << differ << " pixels differ";
}

} // namespace graph_test
