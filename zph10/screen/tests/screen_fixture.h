// A main window of a fixed size with its off-screen bitmap, drawing started.
#pragma once

#include "platform/ui/ui.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/executive/jp_env.h"
#include "zph10/screen/text_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The job-processing records, allocated once for the whole test program as
// start-up does once for the control.
inline bool job_records_allocated() {
    static const bool allocated = [] {
        // The executive's fixture may have allocated them in this binary.
        if (!job_stream && jp_env_alloc() != 0) return false;
        // As start-up leaves them: the machine's current state initialised.
        jp_set_environment(JP_ENV_ACTUAL);
        jpm_reset_current_state_info(0, 1);
        return true;
    }();
    return allocated;
}

// A main window of w x h with its off-screen bitmap, attached for drawing
// until detach; for fixtures of other layers whose units draw or prompt.
struct attached_screen {
    double parm7 = 2;
    double parm9 = 0;
    std::unique_ptr<TCncForm> form;
    std::unique_ptr<TBitmap> offscreen;

    void attach(int w, int h) {
        mlgt_set_text_justify(-1, 0);
        attach_window(w, h);
    }
    // The same without touching the text justification, for fixtures whose
    // screens set their own.
    void attach_window(int w, int h) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui_app();
        ui_set_screen_size(w, h);
        form = std::make_unique<TCncForm>();
        offscreen = std::make_unique<TBitmap>(form->surface_width, form->surface_height);
        gr_attach_screen(form.get(), offscreen.get());
        scr_set_scheme_parameter(&parm7);
        mlgt_set_language_parameter(&parm9);
        scr_graphics_init(1);
    }
    void detach() {
        gr_attach_screen(nullptr, nullptr);
        form.reset();
        // The drawing and text layers point at this record's parameters,
        // which may go with the stack frame that holds it.
        scr_set_scheme_parameter(nullptr);
        mlgt_set_language_parameter(nullptr);
    }
};

struct ScreenFixture : ::testing::Test, attached_screen {
    void start(int w, int h) { attach(w, h); }
    void SetUp() override { start(640, 480); }
    void TearDown() override { detach(); }
    TColor px(int x, int y) { return offscreen->canvas()->pixel(x, y); }
    // Device pixels of a colour inside [x1, x2) x [y1, y2).
    int count(TColor c, int x1, int y1, int x2, int y2) {
        int n = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                n += px(x, y) == c;
        return n;
    }
};
