// The main window's frame rate: 1 to 60 frames a second are taken, with the
// repaint period 1000 / rate milliseconds (whole); anything else leaves both
// as they were.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/shell/main_window.h"
#include "zph10/shell/op_window.h"

namespace {

TEST(MainWindowFrameRate, RatesFromOneToSixtyOnlyAreTaken) {
    auto* form = new TmainForm();
    EXPECT_EQ(form->GetFrameRate(), 15);
    EXPECT_EQ(form->repaint_period, 66u);
    const struct {
        int asked, rate;
        uint32_t period;
    } steps[] = {
        {60, 60, 16}, {61, 60, 16}, {0, 60, 16},   {-1, 60, 16},
        {7, 7, 142},  {1, 1, 1000}, {100, 1, 1000}, {2, 2, 500},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.asked);
        form->SetFrameRate(s.asked);
        EXPECT_EQ(form->GetFrameRate(), s.rate);
        EXPECT_EQ(form->repaint_period, s.period);
    }
    // What the window registered goes with it.
    ui_app()->on_idle = nullptr;
    gr_attach_screen(nullptr, nullptr);
    op_window_set_list_box(nullptr);
    if (focused_form == form) focused_form = nullptr;
    mainForm = nullptr;
    // The panel and the list the program keeps while it runs.
    delete form->startup_panel;
    delete form->StatusListBox;
    delete form;
    delete offscreen_bitmap;
    offscreen_bitmap = nullptr;
}

} // namespace
