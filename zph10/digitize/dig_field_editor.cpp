/*
 * Moves a cursor over a column of value texts and turns keys into exit codes for the calling
 * screen. Typed text goes into the caller's array unchecked; the screen checks it, rewrites the
 * text and calls again, and the next call repaints that row. The editor struct keeps the cursor,
 * the last edited row and the prompt state between calls, so one struct has to be passed
 * throughout. The variant decides which rows toggle and which keys count. A refused value comes
 * back as DFE_REEDIT, and the input opens again on its row.
 */
#include "zph10/digitize/dig_field_editor.h"

#include "zph10/base/messages.h"
#include "zph10/base/str_util.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The hot-key state of the digitizing set-up screens.
constexpr int HOT_KEY_STATE = 29;

// The one mask goes to all rows; a variant that needs others replaces them afterwards.
dfe_variant make_variant(int fields, unsigned toggles, int f1, int f2, bool f10, bool start,
                         dfe_typing typing, bool overrides, int rise, const char* mask) {
    dfe_variant v;
    v.fields = fields;
    v.toggles = toggles;
    v.f1_code = f1;
    v.f2_code = f2;
    v.f10 = f10;
    v.cycle_start = start;
    v.typing = typing;
    v.override_keys = overrides;
    v.prompt_rise = rise;
    for (int i = 0; i < DFE_MAX_FIELDS; ++i)
        v.masks[i] = mask;
    return v;
}

// The range test comes first, so the shift count stays within the bits of toggles.
bool is_toggle(const dfe_editor& e, int row) {
    return row >= 0 && row < DFE_MAX_FIELDS && (e.variant.toggles >> row & 1u) != 0;
}

// At least one row is assumed, which keeps step from dividing by zero.
int rows(const dfe_editor& e) {
    return e.variant.fields > 0 ? e.variant.fields : 1;
}

// Wraps at both ends. With 12 rows, row 0 by -1 gives -1 % 12 = -1, and adding 12 gives row 11;
// row 11 by 1 gives row 0.
int step(const dfe_editor& e, int row, int by) {
    const int n = rows(e);
    return ((row + by) % n + n) % n;
}

void toggle_prompt(dfe_editor& e, bool show) {
    // With nothing to draw on, only the state is kept, so later comparisons in move_cursor still
    // hold.
    if (screen_blanked || !scr_graphics_started) {
        e.prompt_shown = show;
        return;
    }
    scr_set_viewport(region_body);
    scr_region_t vp;
    scr_get_viewport(&vp);
    const int h = mlgt_text_height();
    const int width = vp.right - vp.left;
    // The prompt stands below the table, or where the body is too short for
    // that, at the right of the title line.
    const int last = rows(e) - 1;
    // A body 300 high with a rise of 15 and text 14 high puts the prompt at 271. If that lies
    // above the foot of the last row, the prompt moves to the title line.
    int y = (vp.bottom - vp.top) - e.variant.prompt_rise - h;
    const char* text = tr("@TOGGLE_PROMPT_MESSAGE");
    int x = (width - mlgt_text_width(text)) / 2;
    if (y < e.row_y[last] + 17) {
        y = 2;
        x = width - mlgt_text_width(text) - 8;
    }
    if (e.prompt_shown) {
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_rect(x - 2, y - 1, width, y + h + 1, 1);
    }
    if (show) {
        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
        mlgt_draw_text(text, x, y, 0);
    }
    e.prompt_shown = show;
}

// The cursor leaves `from` for e.cursor: the old cell drawn normally, the new
// one inverted, and the toggle prompt for the new row.
void move_cursor(dfe_editor& e, char texts[][DFE_TEXT_SIZE], int from) {
    e.previous = from;
    if (from != e.cursor) dfe_draw_cell(e, texts[from], from, false);
    dfe_draw_cell(e, texts[e.cursor], e.cursor, true);
    // The prompt is redrawn only when the new row differs from the old in needing it.
    if (is_toggle(e, e.cursor) != e.prompt_shown) toggle_prompt(e, is_toggle(e, e.cursor));
}

bool opens_input(const dfe_editor& e, int key) {
    // Enter, Esc and Space have their own meaning in the key loop. The range also keeps the
    // argument valid for isalnum and isdigit.
    if (key <= 0 || key >= 128 || key == KEY_ENTER || key == KEY_ESC || key == KEY_SPACE)
        return false;
    switch (e.variant.typing) {
    case DFE_TYPE_FIELD_KEYS:
        return std::isalnum(key) || key == '-' || key == '.';
    case DFE_TYPE_NUMBERS:
        return std::isdigit(key) || key == '.';
    case DFE_TYPE_ANY:
        return true;
    }
    return false;
}

// The next key after the idle hot keys; Alt+S and a pending cycle start
// read as the console's cycle start.
int next_key() {
    int key = 0;
    wait_for_key(&key);
    // The hot keys may change the key; a redraw request counts only when no key is left.
    if (auto hot = installed_operation_ports().idle_hot_keys) {
        int redraw = 0;
        hot(&key, HOT_KEY_STATE, &redraw);
        if (redraw && key == 0) key = KEY_REDRAW;
    }
    // Clearing the request makes it count once. It takes precedence over the key just read.
    if (cycle_start_requested) {
        cycle_start_requested = 0;
        return KEY_CONSOLE_START;
    }
    if (key == KEY_ALT_S) return KEY_CONSOLE_START;
    return key;
}

void invalid_key() {
    show_message(tr("@ERR_INVALID_KEY"), 300);
}

// Runs the masked input on the cursor's row. Returns the exit code, or -1
// when the operator dropped the input with Esc.
int edit_row(dfe_editor& e, char texts[][DFE_TEXT_SIZE], bool keep_text) {
    const int row = e.cursor;
    std::snprintf(e.saved, sizeof e.saved, "%s", texts[row]);
    char text[DFE_TEXT_SIZE] = "";
    // Enter opens the input with the present text, while a typed character starts from an empty
    // one.
    if (keep_text) {
        std::snprintf(text, sizeof text, "%s", texts[row]);
        str_trim(text, 3);
    }
    const char* mask = e.variant.masks[row] ? e.variant.masks[row] : "##########";
    // The exit keys are set afresh for each input, so those of an earlier input cannot end this
    // one.
    get_string_clear_exit_keys();
    for (int k : {KEY_ENTER, KEY_ESC, KEY_UP, KEY_DOWN, KEY_ALT_S, KEY_CONSOLE_START})
        get_string_add_exit_key(k);
    if (e.variant.f10) get_string_add_exit_key(KEY_F10);
    scr_set_viewport(region_body);
    mlgt_set_colors(scr_colors[SC_EDIT_TEXT], scr_colors[SC_EDIT_BACK]);
    // The justification belongs to the text layer and is shared with other drawing, so it is put
    // back after the input.
    int hj = 0, vj = 0;
    mlgt_get_text_justify(&hj, &vj);
    mlgt_set_text_justify(1, vj);
    const int end = get_string(text, mask, e.right_x[row], e.row_y[row], nullptr, nullptr);
    mlgt_set_text_justify(hj, vj);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    if (end == KEY_ESC) {
        std::snprintf(texts[row], DFE_TEXT_SIZE, "%s", e.saved);
        dfe_draw_cell(e, texts[row], row, true);
        return -1;
    }
    std::snprintf(texts[row], DFE_TEXT_SIZE, "%s", text);
    // The row is noted before the cursor moves on, because the screen must check this row and not
    // the new one.
    e.edited = row;
    dfe_draw_cell(e, texts[row], row, false);
    if (end == KEY_F10) return DFE_ACCEPT_EDIT;
    // A variant without cycle start treats the key as a plain end of input, with the cursor left
    // where it is.
    if (end == KEY_CONSOLE_START || end == KEY_ALT_S)
        return e.variant.cycle_start ? DFE_START_EDIT : DFE_VALUE;
    const int from = e.cursor;
    // Up goes back one row; the other keys that get here go forward one.
    e.cursor = step(e, e.cursor, end == KEY_UP ? -1 : 1);
    e.previous = from;
    return DFE_VALUE;
}

} // namespace

const dfe_variant& dfe_contour_variant() {
    static const dfe_variant v = [] {
        dfe_variant c = make_variant(12, 1u << 0, DFE_F1, -1, true, true, DFE_TYPE_FIELD_KEYS,
                                     false, 15, "##########");
        // Row 4 holds the file name, so its mask has eight places to match the longest name.
        c.masks[0] = "....";
        c.masks[4] = "!!!!!!!!";
        return c;
    }();
    return v;
}

const dfe_variant& dfe_radial_variant() {
    static const dfe_variant v = [] {
        // Rows 4, 7, 8 and 9 are the toggles, and unused keys are offered to the override keys.
        dfe_variant r = make_variant(12, (1u << 4) | (1u << 7) | (1u << 8) | (1u << 9), DFE_F1,
                                     DFE_F2, true, true, DFE_TYPE_FIELD_KEYS, true, 19,
                                     "##########");
        return r;
    }();
    return v;
}

const dfe_variant& dfe_sector_variant() {
    // No toggles and no cycle start; a minus sign does not open the input here.
    static const dfe_variant v =
        make_variant(2, 0, DFE_SECTOR_F1, DFE_SECTOR_F2, true, false, DFE_TYPE_NUMBERS, false, 15,
                     "##########");
    return v;
}

const dfe_variant& dfe_feedrate_variant() {
    // F1, F2 and F10 are not keys on this screen, which leaves Esc and cycle start as the ways out
    // besides a value.
    static const dfe_variant v =
        make_variant(3, 0, -1, -1, false, true, DFE_TYPE_ANY, false, 15, "##########");
    return v;
}

void dfe_draw_cell(const dfe_editor& e, const char* text, int row, bool current) {
    if (screen_blanked || !scr_graphics_started || row < 0 || row >= DFE_MAX_FIELDS) return;
    scr_set_viewport(region_body);
    const int x = e.right_x[row], y = e.row_y[row];
    // Clearing the width of ten W's removes what a longer earlier value left behind.
    const int w = mlgt_text_width("WWWWWWWWWW");
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(x - w - 2, y, x + 2, y + mlgt_text_height(), 1);
    if (current)
        mlgt_set_colors(scr_colors[SC_BACKGROUND], scr_colors[SC_TEXT]);
    else
        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_draw_text(text, x - mlgt_text_width(text), y, 0);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

void digitize_field_editor(dfe_editor& e, char texts[][DFE_TEXT_SIZE], int* field, int* code) {
    const int entry = *code;
    if (entry == DFE_FIRST) {
        e.cursor = e.previous = e.edited = 0;
        e.prompt_shown = false;
        e.redraw = true;
    }
    // The screen may have lowered the number of rows since the last call.
    if (e.cursor >= rows(e)) e.cursor = rows(e) - 1;
    if (e.redraw) {
        for (int i = 0; i < rows(e); ++i)
            dfe_draw_cell(e, texts[i], i, i == e.cursor);
        toggle_prompt(e, is_toggle(e, e.cursor));
        e.redraw = false;
    } else {
        // The screen has rewritten the value of the last exit.
        move_cursor(e, texts, e.edited);
    }
    // The cursor may already have moved on when the value was refused, so it returns to the edited
    // row and an empty input opens. Esc there falls through to the key loop with the text the
    // screen restored.
    if (entry == DFE_REEDIT) {
        const int from = e.cursor;
        e.cursor = e.edited;
        move_cursor(e, texts, from);
        const int r = edit_row(e, texts, false);
        if (r >= 0) {
            *field = e.edited;
            *code = r;
            return;
        }
    }
    for (;;) {
        const int key = next_key();
        // Kept so that the cells are repainted only if the key really moved the cursor.
        const int from = e.cursor;
        const bool toggle = is_toggle(e, e.cursor);
        if (key == 0) continue;
        if (key == KEY_REDRAW) {
            if (e.redraw_screen) e.redraw_screen();
            for (int i = 0; i < rows(e); ++i)
                dfe_draw_cell(e, texts[i], i, i == e.cursor);
            // The screen was just repainted, so the prompt counts as gone and is drawn again if
            // the row needs it.
            e.prompt_shown = false;
            toggle_prompt(e, toggle);
            continue;
        }
        int exit_code = -1;
        if (key == KEY_UP) {
            e.cursor = step(e, e.cursor, -1);
        } else if (key == KEY_DOWN) {
            e.cursor = step(e, e.cursor, 1);
        } else if (key == KEY_HOME || key == KEY_PGUP) {
            e.cursor = 0;
        } else if (key == KEY_END || key == KEY_PGDN) {
            e.cursor = rows(e) - 1;
        } else if (key == KEY_ENTER && toggle) {
            // Enter only moves past a toggle row; Space is what toggles it.
            e.cursor = step(e, e.cursor, 1);
        } else if (key == KEY_SPACE) {
            if (!toggle) continue;
            // The text is not changed here; the screen toggles the value on DFE_VALUE and supplies
            // the new text.
            e.edited = e.cursor;
            exit_code = DFE_VALUE;
        } else if (key == KEY_ENTER || (!toggle && opens_input(e, key))) {
            // The key that opened the input goes back to the queue so that the input reads it as
            // its first character.
            if (key != KEY_ENTER) key_queue_unget(key);
            exit_code = edit_row(e, texts, key == KEY_ENTER);
            if (exit_code < 0) continue;
            *field = e.edited;
            *code = exit_code;
            return;
        } else if (key == KEY_F1 && e.variant.f1_code >= 0) {
            if (e.on_f1) e.on_f1();
            exit_code = e.variant.f1_code;
        } else if (key == KEY_F2 && e.variant.f2_code >= 0) {
            exit_code = e.variant.f2_code;
        } else if (key == KEY_F10 && e.variant.f10) {
            exit_code = DFE_ACCEPT;
        } else if (key == KEY_ESC) {
            exit_code = DFE_LEAVE;
        } else if (key == KEY_CONSOLE_START && e.variant.cycle_start) {
            exit_code = DFE_START;
        } else {
            int redraw = 0;
            // The message appears when the variant has no override keys, none are installed, or
            // they did not take the key.
            auto over = installed_operation_ports().override_keys;
            if (!(e.variant.override_keys && over && over(key, &redraw))) invalid_key();
            continue;
        }
        if (exit_code >= 0) {
            // If the screen calls again after an accept, move_cursor brings the prompt back on a
            // toggle row.
            if (exit_code == DFE_ACCEPT || exit_code == DFE_LEAVE) toggle_prompt(e, false);
            *field = exit_code == DFE_VALUE ? e.edited : e.cursor;
            *code = exit_code;
            return;
        }
        if (from != e.cursor) move_cursor(e, texts, from);
    }
}
