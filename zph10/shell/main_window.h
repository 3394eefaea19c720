// The main window TmainForm with the off-screen bitmap every screen draws
// into, and the control's two-part start-up: part 1 from the window's
// creation, part 2 from the application's first idle event.
#pragma once

#include "zph10/screen/fkey_form.h"

#include <cstdint>
#include <string>
#include <vector>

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

// A setup file the start could not use: its name, what is wrong with it
// (SETUP_FILE_MISSING..) and what the control does (SETUP_FAULT_..).
struct startup_fault {
    std::string name;
    int problem = 0;
    int effect = 0;
    bool logged = false;
};
// The start's faults. Each line goes into the message log once the log can
// take it (the parameters and the language file loaded) and stays on the
// screen, once the main menu is up, until a key; after the start (over) a
// loader's fault is its own report on the screen and only logged.
struct startup_report {
    std::vector<startup_fault> faults;
    bool log_open = false;
    bool over = false;
};
// The shell's record, filled through the setup port's file_fault entry.
extern startup_report startup_faults;

void control_startup();
// The report's faults, one line each, in the message window until a key;
// once, when the main menu is first drawn.
void show_startup_faults(startup_report& report);
[[noreturn]] void control_main();
// Start-up part 1 only as far as the command line, without the screen: for a
// start without a display. Ends the program for --version, --setparm and a bad
// argument; returns otherwise.
void control_command_line_only();
