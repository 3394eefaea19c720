// Operator status window: repeats are dropped and texts longer than the
// window's lines (translations, PLC texts) are cut instead of failing.
#include "zph10/setup/machine_params.h"
#include "zph10/screen/drawing.h"
#include "zph10/shell/op_window.h"
#include "zph10/screen/tests/screen_fixture.h"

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

namespace {
struct OpWindowList : ScreenFixture {
    TListBox* box = nullptr;
    machine_info_t* saved_info = nullptr;
    void SetUp() override {
        ScreenFixture::SetUp();
        box = new TListBox(form.get());
        op_window_set_list_box(box);
        saved_info = machine_info;
        machine_info = nullptr;
        ASSERT_EQ(machine_info_alloc(), 0);
        for (double& p : machine_info->p)
            p = 0;
        op_window_alloc();
        op_window(10, "");
    }
    void TearDown() override {
        op_window_set_list_box(nullptr);
        delete box;
        delete machine_info;
        machine_info = saved_info;
        ScreenFixture::TearDown();
    }
};
} // namespace

// Parameter 147 is how many of the newest status lines the list keeps.
TEST_F(OpWindowList, ListKeepsTheNewestLinesOfParameter147) {
    for (int keep : {3, 100}) {
        box->clear();
        machine_info->p[147] = keep;
        for (int i = 0; i < keep + 5; ++i)
            op_window(11, ("line " + std::to_string(i)).c_str());
        ASSERT_EQ(box->count(), keep) << keep;
        EXPECT_EQ(box->item(0), "line 5") << keep;
        EXPECT_EQ(box->item(keep - 1), "line " + std::to_string(keep + 4)) << keep;
    }
}
