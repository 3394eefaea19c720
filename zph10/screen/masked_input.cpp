#include "zph10/screen/masked_input.h"

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/base/str_util.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr int MOTOR_PARAMETER_SCREEN = 5;

TEdit* g_main_box = nullptr;
TCncForm* g_box_form = nullptr;
std::vector<int> g_exit_keys;

int field_width_units(const char* mask) {
    int w = mlgt_char_width(' ');
    for (const char* m = mask; *m; ++m)
        w += mlgt_char_width(*m == '#' || *m == 'I' ? '9' : 'g');
    return std::max(w, mlgt_char_width('G') + mlgt_char_width(' '));
}

int field_width_pixels(const char* mask) {
    return static_cast<int>(field_width_units(mask) * GetScreenScale());
}

void copy_cut(char* dst, const std::string& src, size_t max) {
    const size_t n = std::min(src.size(), max);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

bool ends_input(int key) {
    return key == KEY_ENTER || (key >= KEY_F1 && key <= KEY_F10) || key == KEY_PGUP ||
           key == KEY_PGDN || key == KEY_ALT_S;
}

bool is_hot(int key) {
    const auto& s = installed_screen_ports();
    return s.is_hot_key && s.is_hot_key(key);
}

bool aux_enabled(int key) {
    const auto& s = installed_screen_ports();
    return s.aux_key_stays_enabled && s.aux_key_stays_enabled(key);
}

} // namespace

// ---- masks ----

bool mask_char_admits(char* c, char mask_char) {
    const unsigned char u = static_cast<unsigned char>(*c);
    switch (mask_char) {
    case '#':
        return std::isdigit(u) || u == '+' || u == '-' || u == '.' || u == ' ';
    case 'I':
        return std::isdigit(u) || u == '+' || u == '-' || u == ' ';
    case 'X':
    case '!':
        return u < 128;
    case 'A':
        if (u == '@' && current_screen_id == MOTOR_PARAMETER_SCREEN) return true;
        if (u == ' ') return true;
        if (u < 128 && std::isalpha(u)) {
            *c = static_cast<char>(std::toupper(u));
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool get_string_check_mask(char* text, const char* mask) {
    const size_t l = std::strlen(text), m = std::strlen(mask);
    if (l > m) return false;
    if (l == m) {
        for (size_t i = 0; i < l; ++i)
            if (!mask_char_admits(&text[i], mask[i])) return false;
        return true;
    }
    for (size_t o = 0; o < m - l; ++o) {
        // Upper-casing only sticks at the offset that fits.
        std::string trial(text);
        bool fits = true;
        for (size_t i = 0; i < l && fits; ++i)
            fits = mask_char_admits(&trial[i], mask[o + i]);
        if (fits) {
            std::memcpy(text, trial.data(), l);
            return true;
        }
    }
    return false;
}

// ---- terminating keys ----

void get_string_add_exit_key(int key) {
    if (static_cast<int>(g_exit_keys.size()) < GET_STRING_MAX_EXIT_KEYS) g_exit_keys.push_back(key);
}

void get_string_clear_exit_keys() {
    g_exit_keys.clear();
}

bool get_string_is_exit_key(int key) {
    return std::find(g_exit_keys.begin(), g_exit_keys.end(), key) != g_exit_keys.end();
}

// ---- history ----

int get_string_load_history(const char* name, std::vector<std::string>& entries) {
    entries.clear();
    FILE* f = osi_fopen(name, "r");
    if (!f) return 0;
    char line[GET_STRING_HISTORY_LINE + 1];
    for (;;) {
        const int eof = osi_read_line(f, line, sizeof line);
        // A last line without a line feed is not an entry.
        if (eof) break;
        entries.emplace_back(line);
        // A file grown past the limit elsewhere: keep its newest lines.
        if (static_cast<int>(entries.size()) > GET_STRING_MAX_HISTORY - 1)
            entries.erase(entries.begin());
    }
    osi_fclose(f);
    return static_cast<int>(entries.size());
}

bool get_string_save_history(const char* name, const std::vector<std::string>& entries) {
    if (entries.empty()) return true;
    const int count = static_cast<int>(entries.size());
    if (count < GET_STRING_MAX_HISTORY) {
        // A last line without a line feed must not swallow the new entry.
        bool needs_newline = false;
        if (FILE* r = osi_fopen(name, "rb")) {
            if (std::fseek(r, -1, SEEK_END) == 0) needs_newline = std::fgetc(r) != '\n';
            osi_fclose(r);
        }
        FILE* f = osi_fopen(name, "a");
        if (!f) return false;
        std::fprintf(f, "%s%s\n", needs_newline ? "\n" : "", entries.back().c_str());
        return osi_fclose(f) == 0;
    }
    safe_write_struct w;
    FILE* f = safe_write_open(&w, name);
    if (!f) return false;
    for (int i = count - (GET_STRING_MAX_HISTORY - 1); i < count; ++i)
        std::fprintf(f, "%s\n", entries[i].c_str());
    return safe_write_finish(&w, true) == 0;
}

// ---- the edit box ----

TEdit* get_string_main_box() {
    // A box whose window is gone has lost its widget with it.
    return g_main_box && g_main_box->widget() ? g_main_box : nullptr;
}

TEdit* get_string_edit_box(const char* mask, int x, int y) {
    TCncForm* form = gr_main_form();
    assert(form != nullptr);
    // A new main window (its widgets gone with the old one) gets a new box.
    if (g_main_box && (g_box_form != form || !g_main_box->widget())) {
        delete g_main_box;
        g_main_box = nullptr;
    }
    if (!g_main_box) {
        g_main_box = new TEdit(form);
        g_box_form = form;
        g_main_box->set_visible(true);
    }
    TEdit* box = g_main_box;
    const double scale = GetScreenScale();
    box->set_border(true);
    box->set_color(CL_WHITE);
    TFontSpec font;
    font.name = "Helvetica";
    font.size = std::max(1, static_cast<int>(12 * scale));
    font.color = CL_BLACK;
    box->set_font(font);
    box->set_text_color(CL_BLACK);
    box->set_password(false);
    box->set_alignment(-1);
    const int height = ui_font_pixel_size(font.size) + 4;
    scr_region_t vp;
    scr_get_viewport(&vp);
    int left = static_cast<int>((x + vp.left) * scale) - 2 + form->surface_left;
    const int top = static_cast<int>((y + vp.top) * scale) + form->surface_top;
    const int width = field_width_pixels(mask);
    const int w = field_width_units(mask);
    int hj, vj;
    mlgt_get_text_justify(&hj, &vj);
    if (hj == 1) {
        left -= width;
        scr_clear_rect(x - w - 1, y - 1, x + 1, y + mlgt_text_height());
    } else {
        scr_clear_rect(x - 1, y - 1, x + w + 1, y + mlgt_text_height());
    }
    box->set_bounds(left, top, width, height);
    return box;
}

// ---- the input ----

namespace {

// One entry as it is typed: the text, the cursor, the typing mode, and
// whether the first character replaces the text whole (a selected text, or
// a text of dashes only, which stands for "no value": an empty bin shows
// "---"). Every key reaches it through the key queue, one at a time, so the
// same keys give the same text whether they come one by one or all at once.
struct entry_state {
    std::string text;
    size_t cursor = 0;
    const char* mask = "";
    size_t room = 0; // the field's characters
    bool overwrite = true;
    bool replace_whole = false;
};

enum { ENTRY_EDITED, ENTRY_FULL, ENTRY_NOT_ADMITTED, ENTRY_OTHER_KEY };

// A text shorter than its mask may stand at any offset, so a character at
// `place` can still land on any mask position from `place` on; one that none
// of them admits can never be part of a text the field takes.
bool admitted_from(char c, const char* mask, size_t place) {
    for (const char* m = mask + std::min(place, std::strlen(mask)); *m; ++m) {
        char trial = c;
        if (mask_char_admits(&trial, *m)) return true;
    }
    return false;
}

// Applies an editing key to the entry. A character the field cannot take
// there (the field is full, or the mask never admits it at that place) is
// refused alone: the text stays as it was and the entry stays open.
int entry_key(entry_state& e, int key) {
    const bool whole = e.replace_whole;
    if (key >= 32 && key <= 126) {
        const char c = static_cast<char>(key);
        const bool overwrites = !whole && e.overwrite && e.cursor < e.text.size();
        if (!whole && !overwrites && e.text.size() >= e.room) return ENTRY_FULL;
        if (!admitted_from(c, e.mask, whole ? 0 : e.cursor)) return ENTRY_NOT_ADMITTED;
        if (whole) e.text.clear(), e.cursor = 0;
        e.replace_whole = false;
        if (overwrites)
            e.text[e.cursor] = c;
        else
            e.text.insert(e.cursor, 1, c);
        ++e.cursor;
        return ENTRY_EDITED;
    }
    e.replace_whole = false;
    switch (key) {
    case KEY_BACKSPACE:
        if (whole)
            e.text.clear(), e.cursor = 0;
        else if (e.cursor > 0)
            e.text.erase(--e.cursor, 1);
        return ENTRY_EDITED;
    case KEY_DEL:
        if (whole)
            e.text.clear(), e.cursor = 0;
        else if (e.cursor < e.text.size())
            e.text.erase(e.cursor, 1);
        return ENTRY_EDITED;
    case KEY_LEFT:
        if (e.cursor > 0) --e.cursor;
        return ENTRY_EDITED;
    case KEY_RIGHT:
        if (e.cursor < e.text.size()) ++e.cursor;
        return ENTRY_EDITED;
    case KEY_HOME:
        e.cursor = 0;
        return ENTRY_EDITED;
    case KEY_END:
        e.cursor = e.text.size();
        return ENTRY_EDITED;
    case KEY_INS:
        e.overwrite = !e.overwrite;
        return ENTRY_EDITED;
    default:
        e.replace_whole = whole;
        return ENTRY_OTHER_KEY;
    }
}

void show_entry(TEdit* box, const entry_state& e) {
    box->set_text(e.text);
    if (e.replace_whole && !e.text.empty()) {
        box->select_all();
    } else {
        box->set_selection(0, 0);
        box->set_cursor_pos(static_cast<int>(e.cursor));
    }
}

// The message of a refused key; it stays while the keys that follow are
// refused too and goes with the first one the entry takes.
void show_key_refused(int why, int key, size_t room) {
    char line[96];
    if (why == ENTRY_FULL)
        std::snprintf(
            line, sizeof line,
            get_translated_format("@FIELD_FULL_FMT", "The field holds at most %d characters"),
            static_cast<int>(room));
    else
        std::snprintf(
            line, sizeof line,
            get_translated_format("@FIELD_REFUSES_FMT", "The field does not take %c there"), key);
    show_message(line, 0);
}

} // namespace

int get_string(char* text, const char* mask, int x, int y, TEdit* box, const char* history) {
    const size_t mask_length = std::strlen(mask);
    std::vector<std::string> entries;
    if (history) get_string_load_history(history, entries);
    size_t browse = entries.size();
    bool save_history = history != nullptr;
    aux_key_lock = 1;
    // A starting text longer than the field is cut to it (below, once its
    // blanks are gone).
    assert(mask_length > 0);
    assert((x >= 0) && (y >= 0));
    assert(std::strspn(mask, "#IXA!") == mask_length);
    // The main window's box starts with the cursor on the first character; a
    // box of the caller's with its text selected whole.
    bool auto_select = true;
    if (!box) {
        box = get_string_edit_box(mask, x, y);
        auto_select = false;
    } else if (box == g_main_box) {
        auto_select = false;
    } else {
        box->set_bounds(x, y, field_width_pixels(mask), box->height());
    }
    // While the input runs the box only shows the entry: its keys go to the
    // key queue like every other key, and the entry takes them from there in
    // order. Afterwards a box that keeps the focus hands its keys on to the
    // window.
    TCncForm* form = gr_main_form();
    const auto pass_keys = [form, box](bool taken) {
        if (form)
            box->on_key_down = [form, taken](int& key, TShiftState shift) {
                form->CncFormKeyDown(key, shift);
                if (taken) key = 0;
            };
    };
    pass_keys(true);
    box->set_max_length(static_cast<int>(mask_length));
    box->set_enabled(true);
    box->set_visible(true);
    box->set_focus();
    str_trim(text, 3);
    if (std::strlen(text) > mask_length) text[mask_length] = '\0';
    entry_state e;
    e.text = text;
    e.mask = mask;
    e.room = mask_length;
    e.replace_whole = !e.text.empty() && (auto_select || std::strspn(text, "-") == e.text.size());
    show_entry(box, e);
    const std::string starting(text);
    bool cancelled = false, refusal_shown = false;
    int key = 0;
    for (;;) {
        wait_for_key(&key);
        bool end = false, refused_now = false;
        if (!g_exit_keys.empty() && get_string_is_exit_key(key)) break;
        const bool may_end = g_exit_keys.empty();
        if (ends_input(key)) {
            end = may_end;
        } else if (key == KEY_ESC) {
            if (may_end) {
                cancelled = true;
                save_history = false;
                end = true;
            }
        } else if (key == KEY_UP || key == KEY_DOWN) {
            if (!history) {
                end = may_end;
            } else {
                const bool up = key == KEY_UP;
                if (up ? browse > 0 : browse + 1 < entries.size()) {
                    browse += up ? -1 : 1;
                    e.text = entries[browse].substr(0, mask_length);
                    e.cursor = e.text.size();
                    e.replace_whole = true;
                    show_entry(box, e);
                }
            }
        } else if (key >= KEY_CONSOLE_AUX1 && key <= KEY_CONSOLE_AUX12) {
            end = may_end && aux_enabled(key);
        } else if (is_hot(key) && key != KEY_INS && key != KEY_BACKSPACE && key != KEY_DEL) {
            // Insert, Backspace and Delete edit even where they are hot keys.
            end = may_end;
        } else {
            const std::string was = e.text;
            const int r = entry_key(e, key);
            if (r == ENTRY_FULL || r == ENTRY_NOT_ADMITTED) {
                show_key_refused(r, key, mask_length);
                refusal_shown = refused_now = true;
            } else if (r == ENTRY_EDITED) {
                if (e.text != was) browse = entries.size();
                show_entry(box, e);
            }
        }
        if (refusal_shown && !refused_now) {
            show_message("", -1);
            refusal_shown = false;
        }
        if (end) break;
    }
    if (refusal_shown) show_message("", -1);
    copy_cut(text, e.text, mask_length);
    box->set_max_length(0);
    box->set_visible(false);
    pass_keys(false);
    get_string_clear_exit_keys();
    aux_key_lock = 0;
    str_trim(text, 3);
    if (cancelled) {
        std::strcpy(text, starting.c_str());
    } else if (!get_string_check_mask(text, mask)) {
        // The refusal stays until a key, which goes on to the caller; an
        // input left with Esc (a caller's exit key) drops its text unasked.
        std::strcpy(text, starting.c_str());
        if (key != KEY_ESC) show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
    }
    if (save_history && !cancelled) {
        if (entries.empty() || entries.back() != text) {
            if (static_cast<int>(entries.size()) < GET_STRING_MAX_HISTORY)
                entries.emplace_back(text);
            if (text[0]) get_string_save_history(history, entries);
        }
    }
    return key;
}
