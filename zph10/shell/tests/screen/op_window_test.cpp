// Operator status window: repeats are dropped and texts longer than the
// window's lines (translations, PLC texts) are cut instead of failing.
#include "zph10/shell/drawing.h"
#include "zph10/shell/op_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(OpWindow, LongMessagesAreCutAndRepeatsDropped) {
    // Before the drawing layer starts (other tests may have left it started).
    const int started = scr_graphics_started;
    scr_graphics_started = 0;
    op_window_alloc();
    op_window(10, "");
    const std::string long_text(300, 'x');
    testing::internal::CaptureStdout(); // before the drawing layer starts, lines go to stdout
    op_window(11, long_text.c_str());
    op_window(11, long_text.c_str());
    op_window(11, "second");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::strlen(op_struct_ptr->last_status_message), 6u);
    EXPECT_EQ(out, std::string(OP_MESSAGE_MAX, 'x') + "\nsecond\n");

    op_window(12, long_text.c_str());
    EXPECT_EQ(std::strlen(op_struct_ptr->current_message), size_t(OP_LINE_SIZE - 1));
    scr_graphics_started = started;
}
