// The main window TmainForm with the off-screen bitmap every screen draws
// into, and the control's two-part start-up: part 1 from the window's
// creation, part 2 from the application's first idle event.
#pragma once

#include "zph10/screen/fkey_form.h"

#include <cstdint>

class TmainForm : public TCncForm {
  public:
    TmainForm();
    ~TmainForm() override;

    int32_t frame_rate = 15;
    uint32_t repaint_period = 66;
    TPanel* startup_panel = nullptr;
    TListBox* StatusListBox = nullptr;

    void SetFrameRate(int fps);
    int GetFrameRate() const { return frame_rate; }
    void RepaintTick();
    void PaintBitmap();
    void AppIdle(bool& done);
    // Runs the creation event (start-up part 1); program entry calls it once the
    // form exists.
    void formCreate();
};

extern TmainForm* mainForm;
extern TBitmap* offscreen_bitmap;
extern bool startup_pending;
// The control's home directory, drive-letter form with a trailing backslash.
extern char home_dir[1024];

void control_startup();
// The setup files the start could not use, one line each, in the message
// window until a key; once, when the main menu is first drawn.
void show_startup_faults();
[[noreturn]] void control_main();
// Start-up part 1 only as far as the command line, without the screen: for a
// start without a display. Ends the program for --version, --setparm and a bad
// argument; returns otherwise.
void control_command_line_only();
