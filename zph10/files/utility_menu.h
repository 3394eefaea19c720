// Utility menu (main menu F7): format a floppy, update the software, back up
// and restore part programs and conversational programs as zip archives, the
// file operations menu, user maintenance, the service report, and the
// message log's viewer and export. The work on files is done by the home's
// bin/ scripts, started with fixed arguments.
#pragma once

#include <string>

void utility_menu();

// The screen stack of the menu (at most four screens).
enum : int {
    UTIL_SCREEN_MAIN = 0,
    UTIL_SCREEN_BACKUP,
    UTIL_SCREEN_RESTORE,
    UTIL_SCREEN_LOG_OPTIONS,
    UTIL_SCREEN_LOG_VIEWER,
    UTIL_SCREEN_USER_MAINT
};
struct utility_menu_level_t {
    int screens[4];
    int menu_level;
};
extern utility_menu_level_t utility_menu_level;
void utility_level_push(int screen);
void utility_level_pop();
void utility_level_reset();
void utility_level_redraw();

// The archive and pattern of a backup (F2 part programs, F3 conversational
// programs) into a chosen directory (drive-letter form).
void backup_names(int key, const std::string& directory, std::string* archive,
                  std::string* pattern);
