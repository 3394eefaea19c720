#include "zph10/screen/message_window.h"

#include "zph10/base/clock.h"
#include "zph10/base/key_codes.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

TMessageForm* MessageForm = nullptr;

namespace {

bool g_waiting = false;

void main_size(int* w, int* h) {
    if (TCncForm* m = gr_main_form()) {
        *w = m->width();
        *h = m->height();
    } else {
        ui_screen_size(w, h);
    }
}

} // namespace

TMessageForm::TMessageForm() {
    set_borderless(true);
    set_caption("Message");
    set_bounds(0, 0, 200, 64);
    Message = new TPanel(this);
    Message->set_bounds(0, 0, 200, 64);
    Message->set_bevel(0, 2);
    Message->set_caption("");
    input = new TEdit(Message);
    input->set_visible(false);
    line_spacing = static_cast<int>(GetScreenScale());
    ensure_labels(1);
}

TMessageForm::~TMessageForm() {
    for (TLabel* l : labels)
        delete l;
    delete input;
    delete Message;
}

void TMessageForm::ensure_labels(int n) {
    assert(n > 0);
    while (static_cast<int>(labels.size()) < n) {
        auto* l = new TLabel(Message);
        l->set_font(Message->font());
        l->set_color(Message->color());
        l->set_visible(false);
        labels.push_back(l);
    }
}

TMessageForm* message_form() {
    if (!MessageForm) MessageForm = new TMessageForm();
    return MessageForm;
}

bool message_line_is_choice(const char* line) {
    while (*line == ' ' || *line == '\t')
        ++line;
    return std::isalnum(static_cast<unsigned char>(line[0])) && line[1] == ')';
}

void show_message(const char* text, int ms) {
    // Without screen drawing the text goes to standard output.
    if (!scr_graphics_started) {
        if (text[0] && ms >= 0) {
            std::printf("%s\r\n", text);
            std::fflush(stdout);
        }
        return;
    }
    // Copy and measure.
    std::string copy(text, std::min<size_t>(std::strlen(text), 1503));
    mlgt_set_font("Helvetica");
    const int width = mlgt_text_width(copy.c_str());
    // A long single line goes on two lines.
    if (width > 0.75 * GetScreenWidth() && copy.find('\n') == std::string::npos) {
        std::string first(copy.size() + 1, '\0'), rest(copy.size() + 1, '\0');
        mlgt_split_text_half(copy.c_str(), first.data(), rest.data());
        copy = std::string(first.c_str()) + "\n" + rest.c_str();
    }
    show_message_window(copy.c_str(), ms, 0);
}

void show_message_window(const char* text, int ms, int flag) {
    TMessageForm* form = message_form();
    if (form->visible()) form->hide();
    if (ms < 0) return;
    MessageFormShowText(form, text);
    // The timed display pumps events; it runs neither the background pass
    // nor the key wait. A key ends it and keeps its meaning for what runs
    // next, so keys typed at once act as they act typed one by one after
    // the message. A message that stays (ms 0) is only put up: the key it
    // would take belongs to what runs next, an Esc to the long step it
    // announces.
    const uint32_t start = ms_clock();
    for (;;) {
        ui_app()->process_messages();
        if (ms == 0) break;
        int key = 0;
        if (zph10keys_initialized && get_key_nowait(&key) != 0) {
            key_queue_unget(key);
            break;
        }
        if (ms_since(start) >= static_cast<uint32_t>(ms)) break;
    }
    if (ms > 0) show_message_window("", -1, flag);
}

int show_message_wait_key(const char* text) {
    show_message(text, 0);
    if (g_waiting) return KEY_ESC;
    g_waiting = true;
    const int key = wait_for_key(nullptr);
    show_message("", -1);
    g_waiting = false;
    return key;
}

void show_refusal_until_key(const char* text) {
    const int key = show_message_wait_key(text);
    if (key != KEY_ESC && key != KEY_ENTER && key != KEY_SPACE && key != KEY_REDRAW)
        key_queue_unget(key);
}

int show_entry_refusal(const char* text) {
    // Inside another wait no key was typed for it.
    const bool nested = g_waiting;
    const int key = show_message_wait_key(text);
    if (nested || key == KEY_REDRAW) return 0;
    key_queue_unget(key);
    return key;
}

bool show_refusal_new_entry(const char* text) {
    const int key = show_entry_refusal(text);
    return key >= 32 && key <= 126;
}

void message_window_lines(const char* const* lines, int count, int show) {
    if (show) {
        MessageFormShow(message_form(), lines, count, nullptr, nullptr);
        ui_app()->process_messages();
    } else {
        message_form()->hide();
    }
}

void message_window_text(const char* text, int show) {
    message_window_lines(&text, 1, show);
}

void MessageFormShowText(TMessageForm* form, const char* text) {
    MessageFormShow(form, &text, 1, nullptr, nullptr);
}

namespace {

// Lays out and shows lines; with a mask, the lines from `first_field` on are
// prompts of fields that stand after the widest of them, the field of line
// `edit` runs the masked input and the others show `values`.
int show_form(TMessageForm* form, const char* const* lines, int count, const char* mask,
              char* buffer, int first_field, const char* const* values, int edit) {
    // Fonts, colours, hidden lines and the input box.
    TFontSpec font;
    font.color = scr_colors[SC_MSG_TEXT];
    font.name = mlgt_font_name("Helvetica");
    font.size = mlgt_font_size(12);
    if (!mlgt_uses_unifont())
        font.size = std::max(1, static_cast<int>(font.size * GetScreenScale()));
    form->set_font(font);
    form->line_spacing = std::max(0, static_cast<int>(GetScreenScale()));
    TPanel* panel = form->Message;
    panel->set_font(font);
    panel->set_caption("");
    panel->set_color(scr_colors[SC_MSG_BACK]);
    for (TLabel* l : form->labels)
        l->set_visible(false);
    TEdit* box = form->input;
    box->set_visible(false);
    box->set_border(true);
    TFontSpec box_font = font;
    box_font.color = CL_BLACK;
    box->set_font(box_font);
    box->set_color(CL_WHITE);
    box->set_text_color(CL_BLACK);
    const int fps = ui_font_pixel_size(font.size);
    if (TCncForm* main = gr_main_form())
        box->on_key_down = [main](int& key, TShiftState shift) {
            main->CncFormKeyDown(key, shift);
        };

    // Enough labels, with one for the value of each field not edited.
    const int fields = mask ? count - first_field : 0;
    form->ensure_labels(values ? count + fields : count);

    // Measure on a canvas with the form's font.
    TBitmap scratch(1, 1);
    TCanvas* m = scratch.canvas();
    m->font = font;
    std::vector<int> widths(count), heights(count);
    int widest = 0, total = 0;
    for (int i = 0; i < count; ++i) {
        // A line that holds '\n' shows as a block of lines in its label.
        const std::u32string w = mlgt_to_wide(lines[i]);
        int rows = 0;
        widths[i] = 0;
        for (size_t pos = 0;; ++rows) {
            const size_t nl = w.find(U'\n', pos);
            widths[i] = std::max(widths[i], m->text_width(w.substr(pos, nl - pos)));
            if (nl == std::u32string::npos) break;
            pos = nl + 1;
        }
        // A label spaces its lines by the font's line spacing, more than the
        // text height: the block is measured as the label lays it out.
        heights[i] = std::max({m->text_height(w) * (rows + 1), font.size * (rows + 1),
                               m->text_block_height(w)});
        widest = std::max(widest, widths[i]);
        total += heights[i] + form->line_spacing;
    }
    // Room for the input fields after their prompts.
    int input_w = 0, prompt_w = 0;
    if (mask) {
        input_w = static_cast<int>(std::strlen(mask) + 2) * mlgt_char_width('G');
        for (int i = first_field; i < count; ++i)
            prompt_w = std::max(prompt_w, widths[i]);
        widest = std::max(widest, prompt_w + input_w);
    }
    const int margin = m->text_width(U"WWW");
    // Window size, at most the main window's.
    int mw, mh;
    main_size(&mw, &mh);
    const int fh = std::min(total + fps, mh);
    const int fw = std::min(widest + margin, mw);
    form->set_bounds(form->left(), form->top(), fw, fh);
    panel->set_bounds(0, 0, fw, fh);
    // Lines.
    int y = fps / 2 - 1;
    for (int i = 0; i < count; ++i) {
        TLabel* l = form->labels[i];
        l->set_font(font);
        l->set_color(scr_colors[SC_MSG_BACK]);
        int lw;
        if (mask && i >= first_field) {
            l->set_alignment(-1);
            lw = prompt_w;
        } else {
            l->set_alignment(message_line_is_choice(lines[i]) ? -1 : 0);
            lw = fw - margin;
        }
        l->set_bounds(margin / 2, y, lw, heights[i]);
        l->set_caption(mlgt_to_display(lines[i]));
        l->set_visible(lines[i][0] != 0);
        y += heights[i] + form->line_spacing;
    }
    // Centred over the main window, in front.
    form->centre_on(gr_main_form());
    form->show();
    form->bring_to_front();
    if (!mask) return 0;
    for (int i = first_field; values && i < count; ++i) {
        if (i == edit) continue;
        const TLabel* prompt = form->labels[i];
        TLabel* value = form->labels[count + i - first_field];
        value->set_font(font);
        value->set_color(scr_colors[SC_MSG_BACK]);
        value->set_alignment(-1);
        // Where the box's text would stand: past its frame and margin.
        const int inset = fps / 3;
        value->set_bounds(prompt->left() + prompt->width() + inset, prompt->top(),
                          input_w - inset, prompt->height());
        value->set_caption(mlgt_to_display(values[i - first_field]));
        value->set_visible(true);
    }
    // The masked input on its line.
    TLabel* line = form->labels[edit];
    box->set_bounds(line->left() + line->width(), line->top(), input_w,
                    fps + 2 * form->line_spacing);
    const int key = get_string(buffer, mask, line->left() + line->width(), line->top(), box, nullptr);
    form->hide();
    if (TCncForm* main = gr_main_form()) main->set_focus();
    return key;
}

} // namespace

int MessageFormShow(TMessageForm* form, const char* const* lines, int count, const char* mask,
                    char* buffer) {
    return show_form(form, lines, count, mask, buffer, count - 1, nullptr, count - 1);
}

int MessageFormShowFields(TMessageForm* form, const char* const* lines, int count, int first_field,
                          const char* const* values, int field, const char* mask, char* buffer) {
    assert(first_field >= 0 && first_field + field < count && mask);
    return show_form(form, lines, count, mask, buffer, first_field, values, first_field + field);
}

void draw_texts(const char* const* texts, int count, int x, int y) {
    for (int i = 0; i < count; ++i) {
        mlgt_draw_lines(texts[i], x, y, 0, 2);
        const int lines =
            1 + static_cast<int>(std::count(texts[i], texts[i] + std::strlen(texts[i]), '\n'));
        y += (mlgt_text_height() + 2) * lines;
    }
}

void draw_centered_texts(const char* const* texts, int count, int y) {
    int hj, vj;
    mlgt_get_text_justify(&hj, &vj);
    mlgt_set_text_justify(0, 0);
    scr_region_t vp;
    scr_get_viewport(&vp);
    // The viewport is inclusive: right - left + 1 units wide.
    draw_texts(texts, count, (vp.right - vp.left + 1) / 2, y);
    mlgt_set_text_justify(hj, vj);
}

void draw_centered_text(const char* text, int y) {
    draw_centered_texts(&text, 1, y);
}
