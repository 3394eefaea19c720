/*
 * Asks the operator to pick one of several keys and hands the pick back. The question is built up
 * in file-level state: the opening call stores the message and switches menus, each added choice
 * binds a key and may append a help line, and the run call shows both texts, runs the menu and
 * then puts the former menu and soft keys back. Because that state is shared, the calls must come
 * in this order. The yes and no tests at the end stand apart and depend only on the key, the
 * language and the console type.
 */
#include "zph10/screen/dialog.h"

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/setup/console_table.h"

#include <cstring>
#include <string>

namespace {

constexpr int CAPTION_MAX = 39;
constexpr int KEYPAD_CONSOLE_TYPE = 4;

std::string g_message;
std::string g_help;
int g_chosen = 0;
int g_saved_menu = -1;
std::string g_saved_captions[10];

void dlg_box_key_ignored(int) {
    mb_clear_pending_key();
}

// Folds letters to upper case, so a typed 'y' (121) is stored as 'Y' (89) and callers compare one
// case only. Leaving the menu lets dlg_box_run go on.
void dlg_box_choice_key(int key) {
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    g_chosen = key;
    mb_leave_menu();
    mb_clear_pending_key();
}

bool is_letter(int key) {
    return (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z');
}

void bind(int key, const char* caption) {
    if (is_letter(key)) {
        mb_add_key(key | 0x20, nullptr, dlg_box_choice_key);
        mb_add_key(key & ~0x20, nullptr, dlg_box_choice_key);
    } else {
        mb_add_key(key, caption, dlg_box_choice_key);
    }
}

void save_captions() {
    TCncForm* form = gr_main_form();
    for (int i = 0; i < 10; ++i) {
        g_saved_captions[i].clear();
        if (form && form->Fkeys[i] && form->Fkeys[i]->visible())
            g_saved_captions[i] = form->Captions[i].substr(0, CAPTION_MAX);
    }
}

// Slots that were hidden or blank at saving time hold empty strings and stay cleared.
void restore_captions() {
    softkey_clear_all();
    for (int i = 0; i < 10; ++i)
        if (!g_saved_captions[i].empty())
            softkey_set_cell(i + 1, g_saved_captions[i].c_str(), scr_colors[SC_TEXT],
                             scr_colors[SC_BACKGROUND], scr_colors[SC_SOFTKEY_TEXT]);
}

// The language index; one outside the known languages reads as English.
int language() {
    const int l = shell_language();
    return l >= 0 && l <= 6 ? l : 0;
}

bool keypad_console() {
    return console_type() == KEYPAD_CONSOLE_TYPE;
}

} // namespace

void dlg_box_clear_help() {
    g_help.clear();
}

void dlg_box_begin(const char* message) {
    save_captions();
    g_saved_menu = active_MB_menu_id;
    mb_select_menu(DLG_BOX_MENU_ID);
    mb_create_menu(region_full, 0, 0, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_text_rows_reset();
    mb_remove_key(0, nullptr);
    mb_add_key(0, nullptr, dlg_box_key_ignored);
    mb_add_standard_keys();
    // Done after the standard keys are added, so Esc answers only when the dialog offers it as a
    // choice.
    mb_remove_key(27, nullptr);
    g_message = message ? message : "";
    g_chosen = 0;
}

void dlg_box_add_choice(int key, const char* caption, const char* help) {
    if (!caption || !caption[0]) {
        bind(key, nullptr);
        return;
    }
    std::string label;
    if (key == KEY_ESC) {
        label = "\tESC";
    } else if (is_letter(key)) {
        label = std::string(1, static_cast<char>(key & ~0x20));
    } else if (key >= KEY_F1 && key <= KEY_F10) {
        label = "   F" + std::to_string(key - KEY_F1 + 1);
    } else {
        // A captioned key that is neither Esc, a letter nor F1 to F10 is dropped without being
        // bound.
        return;
    }
    bind(key, caption);
    if (!g_help.empty()) g_help += "\n";
    g_help += label + " = " + (help ? help : "");
}

int dlg_box_run() {
    softkey_clear_all();
    const char* lines[] = {g_message.c_str(), g_help.c_str()};
    message_window_lines(lines, 2, 1);
    mb_run_menu();
    mb_destroy_menu();
    message_window_lines(nullptr, 0, 0);
    if (g_saved_menu >= 0)
        mb_select_menu(g_saved_menu);
    else
        active_MB_menu_id = -1;
    restore_captions();
    // Still 0 from dlg_box_begin if the menu ended without a choice handler running.
    return g_chosen;
}

int dlg_box_yes_no(const char* question) {
    dlg_box_clear_help();
    dlg_box_begin(question);
    const char* yes = tr("Yes");
    const char* no = tr("No");
    dlg_box_add_choice(315, yes, yes);
    dlg_box_add_choice(316, no, no);
    dlg_box_add_choice('Y', nullptr, nullptr);
    dlg_box_add_choice('N', nullptr, nullptr);
    dlg_box_add_choice(27, nullptr, nullptr);
    const int key = dlg_box_run();
    if (key == KEY_F1 || key == 'Y') return 1;
    if (key == KEY_F2 || key == 'N') return 0;
    return -1;
}

bool is_yes_key(int key) {
    const bool s_means_yes = language() == 1;
    const char* keys = s_means_yes ? "sS" : "yY";
    const char* keypad = s_means_yes ? "tTuU7" : "xXzZ9";
    // The range test matters: strchr finds the terminator for 0 and cuts larger codes to a char,
    // so 377 would pass as 'y' (121).
    if (key > 0 && key < 128 && std::strchr(keys, key)) return true;
    return keypad_console() && key > 0 && key < 128 && std::strchr(keypad, key);
}

bool is_no_key(int key) {
    if (key == 'n' || key == 'N') return true;
    return keypad_console() && key > 0 && key < 128 && std::strchr("mMoO5", key);
}
