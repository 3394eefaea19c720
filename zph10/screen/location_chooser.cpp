/*
 * Runs a choice as a nested message loop that a key handler ends. WaitForChoice fills the field
 * and the list, then the handlers act from inside process_messages: the field's handler sets
 * choice and choice_made, while the list's handler only copies a row into the field or deletes a
 * history entry. Going back from the list passes through UnselectListBox, which requests a rebuild
 * that the loop carries out afterwards. Nothing is recorded until SaveChoice is called, and every
 * port is tested before use because it may not be installed.
 */
#include "zph10/screen/location_chooser.h"

#include "platform/ui/scenario.h"
#include "platform/ui/ui.h"
#include "zph10/screen/screen_ports.h"

#include <algorithm>

TLocationChooser::TLocationChooser(TControl* parent) : TGroupBox(parent) {
    edit = new TEdit(this);
    edit->set_font(font());
    edit->set_color(color());
    edit->set_visible(true);
    edit->on_enter = [this] { EditBoxOnEnterHandler(); };
    edit->on_key_down = [this](int& key, TShiftState shift) {
        EditBoxOnKeyDownHandler(key, shift);
    };
    list = new TListBox(this);
    list->set_font(font());
    list->set_color(color());
    list->set_visible(true);
    list->on_key_down = [this](int& key, TShiftState shift) {
        ListBoxOnKeyDownHandler(key, shift);
    };
}

// Both controls are deleted here, before the base destructor runs, so neither outlives the parent
// it was given.
TLocationChooser::~TLocationChooser() {
    delete edit;
    delete list;
}

int TLocationChooser::edit_height() const {
    return ui_font_pixel_size(font().size) + 10;
}

// With a font of 16 pixels and a height of 200, the field starts at 22 and is 26 high, and the
// list starts at 50 and is 146 high, which leaves 4 below it. Sizes are held to at least 1 when
// the chooser is too small.
void TLocationChooser::arrange() {
    // The field and the list take the chooser's colour and font as they are now.
    edit->set_font(font());
    list->set_font(font());
    edit->set_color(color());
    list->set_color(color());
    edit->set_text_color(font().color);
    const int caption = ui_font_pixel_size(font().size) + 6;
    const int eh = edit_height();
    edit->set_bounds(4, caption, std::max(1, width() - 8), eh);
    list->set_bounds(4, caption + eh + 2, std::max(1, width() - 8),
                     std::max(1, height() - caption - eh - 6));
}

// Returns the confirmed text, or an empty string after Escape; Enter on an empty field gives "."
// and so stays distinct. The chooser is still visible on return.
std::string TLocationChooser::WaitForChoice() {
    choice_made = false;
    if (!list_path.empty()) LoadList();
    const char* preset = installed_screen_ports().location_default_current
                             ? installed_screen_ports().location_default_current()
                             : nullptr;
    choice = preset ? preset : "*.*";
    edit->set_text(choice);
    // The preset does not count as an edit, otherwise EditBoxOnEnterHandler would rebuild the list
    // for it.
    edit->set_modified(false);
    BuildList();
    arrange();
    set_visible(true);
    bring_to_front();
    edit->set_focus();
    while (!choice_made) {
        // Waits at most about a millisecond when nothing happens; the
        // chooser waits for the operator: a scenario may go on.
        ui_scenario_key_wait(true);
        ui_app()->process_messages();
        // Rebuilding here, once the handlers have returned, keeps the list from being cleared
        // during its own key event.
        if (rebuild_requested) {
            BuildList();
            rebuild_requested = false;
        }
    }
    ui_scenario_key_wait(false);
    return choice;
}

// The choice joins the history before the history is saved, so the saved list includes it. An
// empty choice left by Escape is not filtered out here.
void TLocationChooser::SaveChoice() {
    if (installed_screen_ports().location_history_add)
        installed_screen_ports().location_history_add(choice.c_str());
    SaveHistory();
    if (installed_screen_ports().location_default_set)
        installed_screen_ports().location_default_set(choice.c_str());
    if (installed_screen_ports().location_default_save)
        installed_screen_ports().location_default_save();
}

void TLocationChooser::SaveHistory() {
    if (installed_screen_ports().location_history_save)
        installed_screen_ports().location_history_save();
}

void TLocationChooser::SetDrives(const std::vector<std::string>& lines) {
    drive_lines = lines;
}

// Hiding takes off the old height before showing adds the new one: at a total of 300, going from
// 100 to 150 passes through 200 and ends at 350. A shown list also receives the focus.
void TLocationChooser::SetListHeight(int height) {
    const bool shown = list->visible();
    if (shown) HideListBox();
    list_height = height;
    if (shown) ShowListBox();
}

void TLocationChooser::ShowListBox() {
    if (list->visible()) return;
    set_bounds(left(), top(), width(), height() + list_height);
    arrange();
    list->set_visible(true);
    list->set_focus();
}

void TLocationChooser::HideListBox() {
    if (!list->visible()) return;
    set_bounds(left(), top(), width(), std::max(1, height() - list_height));
    list->set_visible(false);
    arrange();
}

void TLocationChooser::UnselectListBox() {
    list->set_item_index(-1);
    edit->set_focus();
    // 10000 asks for a place beyond any ordinary text; the position read back then anchors an
    // empty selection, so typing adds to the text instead of replacing it.
    edit->set_cursor_pos(10000);
    edit->set_selection(edit->cursor_pos(), 0);
    rebuild_requested = true;
}

void TLocationChooser::BuildList() {
    list->clear();
    for (const std::string& line : drive_lines)
        list->add_item(line);
    if (installed_screen_ports().location_static_rewind &&
        installed_screen_ports().location_static_current &&
        installed_screen_ports().location_static_next) {
        installed_screen_ports().location_static_rewind();
        while (const char* p = installed_screen_ports().location_static_current()) {
            list->add_item(p);
            installed_screen_ports().location_static_next();
        }
    }
    if (installed_screen_ports().location_history_rewind &&
        installed_screen_ports().location_history_current &&
        installed_screen_ports().location_history_next) {
        installed_screen_ports().location_history_rewind();
        // The blank separator row is added only when at least one history entry follows it.
        if (installed_screen_ports().location_history_current()) {
            list->add_item("");
            while (const char* p = installed_screen_ports().location_history_current()) {
                list->add_item(p);
                installed_screen_ports().location_history_next();
            }
        }
    }
}

void TLocationChooser::EditBoxOnEnterHandler() {
    if (edit->modified()) BuildList();
}

void TLocationChooser::EditBoxOnKeyDownHandler(int& key, TShiftState) {
    switch (key) {
    case UK_RETURN:
    case UK_ENTER:
        if (edit->text().empty()) edit->set_text(".");
        choice = edit->text();
        choice_made = true;
        key = 0;
        break;
    case UK_ESCAPE:
        choice.clear();
        choice_made = true;
        key = 0;
        break;
    case UK_DOWN:
        if (list->count() > 0) {
            list->set_focus();
            list->set_item_index(0);
        }
        key = 0;
        break;
    default:
        break;
    }
}

void TLocationChooser::ListBoxOnKeyDownHandler(int& key, TShiftState) {
    const int index = list->item_index();
    switch (key) {
    case UK_RETURN:
    case UK_ENTER: {
        std::string line = index >= 0 ? list->item(index) : std::string();
        // Only the part before the first blank is taken, so a row "D: 120 free" gives "D:". The
        // separator row gives an empty field. A second Enter, in the field, is still needed to
        // confirm.
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) line.resize(blank);
        edit->set_text(line);
        UnselectListBox();
        key = 0;
        break;
    }
    case UK_ESCAPE:
        UnselectListBox();
        key = 0;
        break;
    case UK_UP:
        // Covers the first row and no selection (-1); further down the key is left for the list
        // itself to move the selection.
        if (index <= 0) {
            UnselectListBox();
            key = 0;
        }
        break;
    case UK_DELETE: {
        const std::string line = index >= 0 ? list->item(index) : std::string();
        // The row is looked up by its text, since its index also counts drive and fixed rows.
        // Without a match nothing is deleted, and with duplicates only the first match goes.
        if (!line.empty() && installed_screen_ports().location_history_rewind &&
            installed_screen_ports().location_history_current &&
            installed_screen_ports().location_history_next &&
            installed_screen_ports().location_history_delete) {
            installed_screen_ports().location_history_rewind();
            while (const char* p = installed_screen_ports().location_history_current()) {
                if (line == p) {
                    installed_screen_ports().location_history_delete();
                    break;
                }
                installed_screen_ports().location_history_next();
            }
        }
        SaveHistory();
        UnselectListBox();
        key = 0;
        break;
    }
    default:
        break;
    }
}
