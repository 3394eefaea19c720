// Screen blanking: after the configured idle time the X screen saver blanks
// the display (and a console with its own display is told to switch it off);
// activity brings both back.
#pragma once

#include <string>
#include <vector>

extern int screen_blanked;
// Cleared by the job runner while a job runs.
extern int screen_blank_allowed;

// 0 check the idle time, 1 blank now, 2 activity (unblank, restart the timer).
// The first call must be mode 2.
void screen_blank(int mode);

// The blank delay, the console's own-display flag, the card function sender
// and the command runner come through the screen port record.
// The control's command runner: starts the command without a shell and
// ignores a missing program or display.
void screen_blank_run_command(const std::vector<std::string>& argv);
