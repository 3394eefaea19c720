/*
 * Keeps the operator's status texts and paints them into a framed box: four status lines above one
 * current message that can blink. op_window takes the actions once op_window_alloc has made the
 * record; add_status cuts, wraps and logs a new message, and redraw paints from the record. With a
 * list box set and no Unifont text, that box shows the status lines and redraw draws just the
 * current message. Code that draws here saves the caller's viewport and colours and puts them
 * back.
 */
#include "zph10/shell/op_window.h"

#include "zph10/base/clock.h"
#include "zph10/base/message_log.h"
#include "zph10/executive/jp_env.h"
#include "zph10/setup/machine_params.h"
#include "zph10/screen/drawing.h"
#include "zph10/shell/later_services.h"
#include "zph10/screen/text_layer.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

op_struct* op_struct_ptr = nullptr;

namespace {
int shown = 0;
int suspended = 0;
int blink_enabled = 0;
uint32_t blink_start = 0;
// 1 while the current message is visible, 0 during the dark part of the blink; redraw looks at it
// only while blink_enabled is set.
int blink_phase = 1;
TListBox* list_box = nullptr;
// The colours last given to the list box: restyling it repaints it, so it is
// done only when the scheme changed.
TColor list_text = -1, list_back = -1;
// Cleared by op_window_set_list_box so that a new box is styled even when the scheme is unchanged.
bool list_styled = false;
std::string log_dir;

// The window's own colours: the second colour of the scheme's pair is the
// text, the first the background.
void set_window_colors() {
    mlgt_set_colors(scr_colors[SC_OPWIN_2], scr_colors[SC_OPWIN_1]);
}

void style_list_box() {
    if (!list_box) return;
    const TColor text = scr_colors[SC_TEXT], back = scr_colors[SC_BACKGROUND];
    if (list_styled && text == list_text && back == list_back) return;
    list_box->set_color(back);
    TFontSpec f = list_box->font();
    f.color = text;
    list_box->set_font(f);
    list_text = text;
    list_back = back;
    list_styled = true;
}

void copy_text(char* dst, const char* src) {
    std::snprintf(dst, OP_LINE_SIZE, "%s", src);
}

void redraw(int action) {
    if (!shown || !scr_graphics_started) return;
    scr_region_t saved;
    scr_get_viewport(&saved);
    TColor saved_text, saved_back;
    mlgt_get_colors(&saved_text, &saved_back);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    set_window_colors();
    const scr_region_t& w = region_op_window;
    if (action != 4) {
        scr_set_viewport({w.left + 1, w.top + 1, w.right - 1, w.top + 74});
        scr_clear_viewport();
        if (mlgt_uses_unifont() || !list_box)
            for (int i = 0; i < 4; ++i)
                mlgt_draw_text(op_struct_ptr->status_message[i], 5, 56 - 17 * i, 1);
    }
    scr_set_viewport({w.left + 1, w.top + 76, w.right - 1, w.top + 99});
    scr_clear_viewport();
    if (!(blink_enabled && blink_phase == 0))
        mlgt_draw_text(op_struct_ptr->current_message, 5, 5, 1);
    scr_set_viewport(saved);
    mlgt_set_colors(saved_text, saved_back);
}

void add_chunk(const char* chunk) {
    for (int i = 3; i > 0; --i)
        std::memcpy(op_struct_ptr->status_message[i], op_struct_ptr->status_message[i - 1],
                    OP_LINE_SIZE);
    copy_text(op_struct_ptr->status_message[0], chunk);
    if (list_box && !mlgt_uses_unifont()) {
        const int n = list_box->count();
        // A chunk equal to the box's last item is not added twice, though the four stored lines
        // have already moved on.
        if (n == 0 || list_box->item(n - 1) != chunk) list_box->add_item(chunk);
        // Parameter 147 limits the items in the box; 0 or less keeps them all. With 3 to keep and
        // 5 items, items 2, 3 and 4 are put back.
        const int keep = machine_info ? parm_int(machine_info->p[147]) : 0;
        if (keep > 0) {
            // Remove the oldest items: rebuild from the newest `keep`.
            const int count = list_box->count();
            if (count > keep) {
                std::vector<std::string> items;
                for (int i = count - keep; i < count; ++i)
                    items.push_back(list_box->item(i));
                list_box->clear();
                for (const std::string& item : items)
                    list_box->add_item(item);
            }
        }
        list_box->set_item_index(list_box->count() - 1);
    }
}

void add_status(const char* message, int level) {
    assert(message != 0);
    // Translations and PLC texts can be longer than the window's lines: cut.
    char text[OP_MESSAGE_MAX + 1];
    std::snprintf(text, sizeof text, "%s", message);
    // The comparison uses the cut text, so two messages that agree in their first 79 characters
    // count as a repeat, and the second is neither shown nor logged.
    if (!*text || std::strcmp(text, op_struct_ptr->last_status_message) == 0) return;
    copy_text(op_struct_ptr->last_status_message, text);
    if (!scr_graphics_started) {
        std::printf("%s\n", text);
    } else {
        mlgt_set_font("Helvetica");
        mlgt_set_font_size(12);
        const int width = region_op_window.right - region_op_window.left - 2;
        const char* rest = text;
        while (*rest) {
            std::string chunk = rest;
            // Shorten the chunk at its last blank until it fits. A single word wider than the
            // window stays whole, and since a chunk is never empty the outer loop moves on each
            // time.
            while (mlgt_text_width(chunk.c_str()) > width) {
                const size_t blank = chunk.find_last_of(' ');
                if (blank == std::string::npos || blank == 0) break;
                chunk.resize(blank);
            }
            add_chunk(chunk.c_str());
            rest += chunk.size();
            while (*rest == ' ')
                ++rest;
        }
    }
    log_message(text, level, log_dir.c_str());
    redraw(11);
}
} // namespace

void op_window_set_list_box(TListBox* box) {
    list_box = box;
    list_styled = false;
}
void op_window_set_log_dir(const char* dir) {
    log_dir = dir ? dir : "";
}

void op_window_alloc() {
    if (op_struct_ptr) return;
    op_struct_ptr = static_cast<op_struct*>(std::calloc(1, sizeof(op_struct)));
    if (!op_struct_ptr) {
        std::printf("Out of memory initializing OP\n");
        // _Exit does not flush the streams, so the message has to be flushed first.
        std::fflush(stdout);
        std::_Exit(63);
    }
}

void op_window(int action, const char* message) {
    style_list_box();
    // While graphing, job messages wait in the graph's own buffer.
    if (jp_environment == JP_ENV_SIMULATION) return;
    assert(op_struct_ptr != 0);
    // Over the backplot a status message goes straight to it together with the current message; it
    // does not pass add_status, so it is neither stored nor logged here.
    if (backplot_active && (action == 11 || action == 17)) {
        if (!suspended) backplot_message_lines(4, message, op_struct_ptr->current_message);
        return;
    }
    switch (action) {
    case 0:
        shown = 0;
        if (list_box) list_box->set_visible(false);
        break;
    case 1:
        shown = 1;
        if (list_box && !mlgt_uses_unifont()) list_box->set_visible(true);
        break;
    case 2: {
        // A full draw also ends a suspension, so action 13 holds at most until the next action 2.
        suspended = 0;
        shown = 1;
        if (!scr_graphics_started) break;
        scr_region_t saved;
        scr_get_viewport(&saved);
        TColor saved_text, saved_back;
        mlgt_get_colors(&saved_text, &saved_back);
        set_window_colors();
        scr_set_viewport(region_op_window);
        scr_clear_viewport();
        const int w = region_op_window.right - region_op_window.left;
        SetDrawColor(scr_colors[SC_FRAME]);
        scr_rect(0, 75, w, 100, 0);
        if (mlgt_uses_unifont() || !list_box) {
            scr_rect(0, 0, w, 100, 0);
            scr_line(0, 75, w, 75);
        } else {
            list_box->set_visible(true);
        }
        scr_set_viewport(saved);
        mlgt_set_colors(saved_text, saved_back);
        redraw(2);
        break;
    }
    case 4:
        if (!blink_enabled) break;
        {
            // The text shows for 1500 ms and is then hidden. The first tick later than 1750 ms
            // restarts the clock, and the tick after that shows the text again, so the real period
            // depends on how often action 4 comes.
            const uint32_t e = ms_since(blink_start);
            if (e >= 1500) {
                if (blink_phase) {
                    blink_phase = 0;
                    redraw(4);
                }
                if (e > 1750) blink_start = ms_clock();
            } else if (!blink_phase) {
                blink_phase = 1;
                redraw(4);
            }
        }
        break;
    case 10:
        op_struct_ptr->current_message[0] = 0;
        for (auto& line : op_struct_ptr->status_message)
            line[0] = 0;
        // Without this, the message posted last before the clearing would be dropped as a repeat
        // if it came again.
        op_struct_ptr->last_status_message[0] = 0;
        break;
    case 11:
    case 17:
        if (!suspended) add_status(message, action == 11 ? 1 : 9);
        break;
    case 12: {
        assert(message != 0);
        char text[OP_LINE_SIZE];
        copy_text(text, message);
        if (std::strcmp(text, op_struct_ptr->current_message) != 0) {
            copy_text(op_struct_ptr->current_message, text);
            // Over the run-time backplot the state line is its second line.
            if (backplot_active)
                backplot_message_lines(4, nullptr, text);
            else
                redraw(12);
        }
        break;
    }
    case 13:
        suspended = 1;
        break;
    case 14:
        suspended = 0;
        break;
    case 15:
        blink_start = ms_clock();
        // Phase 0 with a fresh start time makes the next tick find a hidden text that should be
        // visible, so that tick repaints the message.
        blink_phase = 0;
        blink_enabled = 1;
        break;
    case 16:
        blink_enabled = 0;
        blink_phase = 1;
        redraw(16);
        break;
    default:
        break;
    }
}
