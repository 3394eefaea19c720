// The run menu behind the main menu's F4: Run (part count), Search and Run
// (line, N or tool), Resume Job; and the run settings panel beside it.
#pragma once

// Set when the run menu is to open again after a run.
extern int reenter_run_menu;

// On a start, search_mode is 0 (Run), 1..3 (search) or 4 (resume) and
// cycle_start_requested is set; Esc from Run returns without a start.
void run_menu(int* search_mode);
// 1 shown, 0 hidden, 2 labels and values, 4 values that changed.
void run_settings_panel(int action);
// A part count typed in the Run state: false (and nothing changed) when it
// is not a number within -9999..9999; else the setting and the counter.
bool apply_part_count(const char* text);
