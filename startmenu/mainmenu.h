// The start menu: a full-screen window with a title, a message area and the
// function keys that start the mill or lathe control, a command window, the
// part-program editor, a report, an update or the power-off. It meets the
// control only through files, directories and the programs it starts.
#pragma once

#include "startmenu/cncform.h"

#include <string>
#include <utility>
#include <vector>

// The fixed places of the station, under the drive root (ZPH10_ROOT).
struct startmenu_paths_t {
    std::string mill_exe, lathe_exe, mill_dir, lathe_dir, question_file, update_copy;
};
startmenu_paths_t startmenu_paths();
// The power-off command as an argument vector: the blank-separated words of
// ZPH10_POWEROFF_COMMAND, else "poweroff".
std::vector<std::string> startmenu_poweroff_command();
// Runs it; a failure is reported to the operator. Its exit status.
int startmenu_poweroff();

// The modal parts of the actions, replaceable for the tests: the location
// dialog (the chosen directory or empty) and a message box (true for OK).
struct startmenu_dialogs_t {
    std::string (*choose_location)(const char* prompt, const char* list, const char* use) = nullptr;
    bool (*message_box)(const std::string& text, bool with_cancel) = nullptr;
};
void startmenu_set_dialogs(const startmenu_dialogs_t& dialogs);
// A text broken into lines no wider than `width` pixels in `font`: at
// blanks, and a longer word after a slash or a letter. Its line ends stay.
std::vector<std::string> startmenu_wrap_text(const std::string& text, const TFontSpec& font,
                                             int width);

class TMainForm : public TStartCncForm {
  public:
    explicit TMainForm(const std::vector<std::string>& args);
    ~TMainForm() override;
    bool mill_installed = false;
    bool lathe_installed = false;
    TLabel* Title = nullptr;
    TLabel* ErrorMsg = nullptr;
    TListBox* MessageWindow = nullptr;
    bool error_shown = false;
    // Set while a message box waits: its key handler.
    std::function<void(int key)> modal_key;
    // Function keys wait here for the idle pass; keys that come while an
    // action runs are dropped.
    std::vector<std::pair<int, TShiftState>> pending_keys;
    bool action_running = false;
    void run_pending_keys();
    // Shows what a program started in the background said when it failed.
    void show_late_failure();

    void FormCreate(const std::vector<std::string>& args);
    std::vector<std::string> messages() const;
};
extern TMainForm* MainForm;

// The actions of the keys.
void menu_start_mill(int key);
void menu_start_lathe(int key);
void menu_command_window(int key);
void menu_start_editor(int key);
void menu_report(int key);
void menu_update(int key);
void menu_poweroff(int key);
std::string choose_location(const char* prompt, const char* list, const char* use);
