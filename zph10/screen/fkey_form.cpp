/*
 * Keeps a form's key bindings in a linked list and shows its F-key bindings as captioned panels
 * along the bottom of the form. A key press searches the list and falls back to the form's default
 * handler; a panel click searches the same list without that fallback. Binding an F-key also
 * paints its caption into the panel's picture, borrowing the shared current canvas and text
 * settings. The softkey functions do the same for procedural screens on the form from
 * gr_main_form, with handlers that forward to that form's default handler.
 */
#include "zph10/screen/fkey_form.h"

#include "zph10/base/messages.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <string>
#include <vector>

TForm* focused_form = nullptr;

namespace {

// Counted in bytes without the terminator; softkey_draw_cell cuts a longer caption to fit.
constexpr int CAPTION_MAX = 40;
char g_cells[10][CAPTION_MAX + 1];

// The largest font size, 12 at most, at which every caption line fits in
// width device pixels on the current canvas.
int softkey_caption_size(int width, const std::vector<std::string>& lines) {
    // A caption is never cut: the size shrinks until every line fits inside
    // the cell's frame, measured as it is drawn (scaled to device pixels).
    constexpr int SIZE = 12, SMALLEST = 5;
    // The canvas is the caller's current one, so its font size is changed only for measuring and
    // put back before returning.
    TCanvas* cv = GetCurrentCanvas();
    const double s = GetScreenScale();
    const int saved = cv->font.size;
    int size = SIZE;
    // With the unifont active nothing is measured and 12 is returned. Otherwise the loop ends at 5
    // without measuring that size, so 5 is the floor even for a line that is still too wide.
    for (; size > SMALLEST && !mlgt_uses_unifont(); --size) {
        int widest = 0;
        for (const std::string& line : lines) {
            const std::u32string text = mlgt_to_wide(line.c_str());
            cv->font.size = size;
            // Each line is measured twice: at the design size with the width scaled and rounded
            // up, and at the scaled font size itself. At scale 1.6 and size 12 the second font is
            // int(19.2) = 19. The two can differ through rounding, so the larger one counts.
            const int measured = static_cast<int>(cv->text_width(text) * s + 0.999);
            cv->font.size = std::max(1, static_cast<int>(size * s));
            widest = std::max({widest, measured, cv->text_width(text)});
        }
        if (widest <= width) break;
    }
    cv->font.size = saved;
    return size;
}

} // namespace

// ---- key lists ----

void keylist_append(KeyList* list, int key, int shift, key_function fn, key_method method) {
    // The list owns its nodes; RemoveKey and keylist_free delete them. Appending at the tail means
    // that of two bindings with the same key and modifiers the older one is found first.
    auto* node = new KeyListNode{key, shift, nullptr, fn, std::move(method)};
    if (!list->Head) {
        list->Head = list->Tail = node;
        return;
    }
    assert(list->Tail != 0);
    list->Tail->next = node;
    list->Tail = node;
}

bool keylist_dispatch(KeyList* list, int key, TShiftState shift) {
    for (KeyListNode* n = list->Head; n; n = n->next) {
        if (n->key != key || n->shift != shift) continue;
        // Call a copy: the handler may remove its own binding.
        if (n->function) {
            n->function(key);
        } else if (n->method) {
            const key_method m = n->method;
            m(key);
        } else {
            // A binding with neither handler does not count as a match, so a later one for the
            // same key can still run.
            continue;
        }
        // The handler may have freed n or the whole list, so the walk ends here without reading
        // the node again.
        return true;
    }
    return false;
}

void keylist_free(KeyList* list) {
    for (KeyListNode* n = list->Head; n;) {
        KeyListNode* next = n->next;
        delete n;
        n = next;
    }
    list->Head = list->Tail = nullptr;
}

// The value -1 stands for all ten F-keys at once, which is how RemoveKey and ClearFkeyCaption use
// it.
bool IsFkey(int key) {
    return (key >= UK_F1 && key <= UK_F10) || key == -1;
}

// ---- TCncForm ----

TCncForm::TCncForm() {
    for (auto& c : Captions)
        c.clear();
    Shift = 0;
    set_borderless(true);
    for (int i = 0; i < 10; ++i) {
        Fkeys[i] = new TPanel(this);
        assert(Fkeys[i] != 0);
        TFontSpec f = Fkeys[i]->font();
        f.name = "Helvetica";
        Fkeys[i]->set_font(f);
        // The index is captured by value, so each panel keeps reporting its own F-key after the
        // loop has moved on.
        Fkeys[i]->on_click = [this, i](TShiftState shift) { FkeyPanelClick(i, shift); };
        Fkeys[i]->set_bevel(0, 0);
        Fkeys[i]->set_caption("");
    }
    int w, h;
    ui_screen_size(&w, &h);
    set_form_size(w, h);
    on_key_down = [this](int& key, TShiftState shift) { CncFormKeyDown(key, shift); };
    // Starts with no bindings and all ten panels hidden. It has to follow the loop above, because
    // hiding reaches through every Fkeys pointer.
    RemoveKey(-1);
    // The pointer is hidden when the system has no /dev/mouse entry.
    set_cursor_hidden(access("/dev/mouse", F_OK) != 0);
}

TCncForm::~TCncForm() {
    keylist_free(&key_list);
    for (TPanel*& p : Fkeys) {
        delete p;
        p = nullptr;
    }
}

void TCncForm::set_form_size(int w, int h) {
    set_bounds(0, 0, w, h);
    // Keep the 4:3 surface whole on any screen shape and centre it.
    Scale = std::min(w / 640.0, h / 480.0);
    // On a 1920 by 1080 screen the scale is min(3, 2.25) = 2.25, so the surface is 1440 by 1080
    // with 240 pixels free on the left and right and none above or below.
    surface_width = static_cast<int>(640 * Scale + 0.5);
    surface_height = static_cast<int>(480 * Scale + 0.5);
    surface_left = (w - surface_width) / 2;
    surface_top = (h - surface_height) / 2;
    LayoutFkeys();
}

void TCncForm::LayoutFkeys() {
    // Ten equal panels with a one-pixel gap. For a 1440 by 1080 surface each is 143 wide and 101
    // high, placed every 144 pixels from the surface's left edge, with the top at 979.
    const int w = surface_width / 10 - 1;
    const int h = static_cast<int>(surface_height / 10.6);
    const int top = surface_top + surface_height - h;
    for (int i = 0; i < 10; ++i)
        if (Fkeys[i]) Fkeys[i]->set_bounds(surface_left + i * (w + 1), top, w, h);
}

// Adds a binding without replacing an earlier one: an older node with the same key and modifiers
// still wins the dispatch, though an F-key's caption becomes the new one. The caption may be null
// only for keys other than F1 to F10.
void TCncForm::AddKeyFunction(int key, const char* caption, int shift, key_function fn) {
    keylist_append(&key_list, key, shift, fn, nullptr);
    if (key >= UK_F1 && key <= UK_F10) {
        assert(caption != 0);
        SetFkeyCaption(key, caption);
    }
}

void TCncForm::AddKeyMethod(int key, const char* caption, int shift, key_method method) {
    keylist_append(&key_list, key, shift, nullptr, std::move(method));
    if (key >= UK_F1 && key <= UK_F10) {
        assert(caption != 0);
        SetFkeyCaption(key, caption);
    }
}

// Changes the first binding of the key whatever its modifiers, and does nothing if there is none.
// The caption stays, and a node that also has a plain function keeps calling that function, since
// dispatch tries it first.
void TCncForm::SetKeyMethod(int key, key_method method) {
    for (KeyListNode* n = key_list.Head; n; n = n->next)
        if (n->key == key) {
            n->method = std::move(method);
            return;
        }
}

// Removes the first binding of the key, whatever its modifiers; -1 empties the whole list,
// including keys that are not F-keys.
void TCncForm::RemoveKey(int key) {
    if (key == -1) {
        keylist_free(&key_list);
    } else {
        KeyListNode* prev = nullptr;
        for (KeyListNode* n = key_list.Head; n; prev = n, n = n->next) {
            if (n->key != key) continue;
            (prev ? prev->next : key_list.Head) = n->next;
            // Without this the next append would write through a deleted node. Removing the only
            // node leaves both Head and Tail null.
            if (key_list.Tail == n) key_list.Tail = prev;
            delete n;
            break;
        }
    }
    if (IsFkey(key)) ClearFkeyCaption(key);
}

int TCncForm::FkeyIndex(int key) const {
    assert(UK_F1 <= key && key <= UK_F10 && UK_F1 == (UK_F10 - 9));
    return key - UK_F1;
}

void TCncForm::SetFkeyCaption(int key, const char* caption) {
    const int i = FkeyIndex(key);
    TPanel* p = Fkeys[i];
    p->set_enabled(true);
    p->set_visible(true);
    // The text is part of the picture, so the panel's own caption stays empty.
    p->set_caption("");
    TBitmap* pic = p->picture();
    bool resized = false;
    if (pic->width() != p->width() || pic->height() != p->height()) {
        pic->set_size(p->width(), p->height());
        resized = true;
    }
    // A resized picture is blank: draw it again even for the same caption.
    if (Captions[i] != caption || resized) {
        Captions[i] = caption;
        softkey_draw_cell(i + 1, caption, scr_colors[SC_SOFTKEY_TEXT], scr_colors[SC_BACKGROUND],
                          scr_colors[SC_FRAME], pic);
        p->repaint();
    }
}

// Only hides and disables the panels. Captions and pictures are kept, so setting the same caption
// again just shows the panel without a new drawing.
void TCncForm::ClearFkeyCaption(int key) {
    assert(IsFkey(key));
    for (int i = 0; i < 10; ++i) {
        if (key != -1 && i != key - UK_F1) continue;
        Fkeys[i]->set_enabled(false);
        Fkeys[i]->set_visible(false);
    }
}

void TCncForm::CncFormKeyDown(int& key, TShiftState shift) {
    // Stored before the dispatch, because bound handlers receive only the key and have to read the
    // modifiers from the form.
    Shift = shift;
    if (keylist_dispatch(&key_list, key, shift)) {
        // Zero tells the caller that the key has been used up.
        key = 0;
        return;
    }
    if (DefaultKeyHandler) DefaultKeyHandler(this, key, shift);
}

void TCncForm::FkeyPanelClick(int index, TShiftState shift) {
    keylist_dispatch(&key_list, UK_F1 + index, shift);
}

// ---- form helpers ----

void ShowEditValue(TCncForm* form, TEdit* edit, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", value);
    edit->set_text(buf);
    edit->set_text_color(CL_BLACK);
    edit->set_visible(true);
    edit->set_enabled(true);
    // Keys typed in the edit field also go through the form's bindings, so its F-keys keep working
    // while the field has the focus. The form must therefore outlive this handler.
    edit->on_key_down = [form](int& key, TShiftState shift) { form->CncFormKeyDown(key, shift); };
}

bool GetEditValue(TEdit* edit, double* result, double default_value) {
    assert(edit != 0);
    const std::string text = edit->text();
    double v = 0;
    // The result is written only when the text is a number. Otherwise the caller's variable is
    // untouched, and the field goes back to the default with the focus on it.
    if (cell_text_number(text.c_str(), &v)) {
        *result = v;
        return true;
    }
    show_message(tr("@ERR_INVALID_VALUE"), 2000);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", default_value);
    edit->set_text(buf);
    edit->set_focus();
    return false;
}

void SetControlText(TControl* control, const char* text) {
    if (!control || !text) return;
    const std::string t = mlgt_to_display(text);
    if (auto* l = dynamic_cast<TLabel*>(control))
        l->set_caption(t);
    else if (auto* e = dynamic_cast<TEdit*>(control))
        e->set_text(t);
    else if (auto* p = dynamic_cast<TPanel*>(control))
        p->set_caption(t);
    else if (auto* g = dynamic_cast<TGroupBox*>(control))
        g->set_caption(t);
    // Reached for other control types too, which are then shown with their text unchanged.
    control->set_visible(true);
}

void SwitchToForm(TForm* from, TForm* to) {
    // The new form is shown before the old one is hidden, so one of the two is up throughout the
    // change.
    to->set_enabled(true);
    to->show();
    from->set_enabled(false);
    from->hide();
    to->set_focus();
    to->bring_to_front();
    focused_form = to;
}

// ---- soft-key cells ----

void softkey_set_cell(int n, const char* caption, TColor, TColor, TColor) {
    // The three colours are not used here; SetFkeyCaption takes its colours from scr_colors.
    assert(n >= 1 && n <= 10);
    TCncForm* form = gr_main_form();
    if (!form) return;
    const int key = UK_F1 + n - 1;
    // The binding is made for modifier 0 only. The same key pressed with Shift misses it and
    // reaches the default handler directly, while a click with Shift does nothing.
    if (caption) {
        // The main window's own key handler, as if the key had been pressed.
        form->AddKeyMethod(key, caption, 0, [form](int k) {
            if (form->DefaultKeyHandler) form->DefaultKeyHandler(form, k, 0);
        });
    } else {
        form->RemoveKey(key);
    }
}

// Only the names F1 to F10 select a cell. Any other name, such as ESC, matches nothing and its
// caption is not shown.
void softkey_set_by_name(const char* const* captions, const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
        if (!captions[i] || !names[i]) continue;
        for (int n = 1; n <= 10; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "F%d", n);
            if (std::strcmp(names[i], name) == 0) softkey_set_cell(n, captions[i], 0, 0, 0);
        }
    }
}

void softkey_clear_all() {
    for (auto& c : g_cells)
        c[0] = 0;
    if (TCncForm* form = gr_main_form()) {
        // Drops every binding of the main form, not just those made by softkey_set_cell.
        form->RemoveKey(-1);
        // Forgetting the captions forces the next SetFkeyCaption to draw. Otherwise an unchanged
        // caption would skip softkey_draw_cell, and the cell text emptied above would stay empty.
        for (auto& c : form->Captions)
            c.clear();
    }
}

void softkey_show_accept(int type) {
    static const char* const keys[] = {"@ACCEPT_BUTTON", "@SAVE_BUTTON", "@SET_BUTTON"};
    softkey_clear_all();
    // A type outside 0 to 2 falls back to the accept caption.
    const char* captions[] = {tr(keys[type >= 0 && type <= 2 ? type : 0]), tr("@CANCEL")};
    const char* names[] = {"F10", "ESC"};
    softkey_set_by_name(captions, names, 2);
}

void softkey_show_esc_exit() {
    softkey_clear_all();
    const char* captions[] = {tr("@ESC_EXIT_BUTTON")};
    const char* names[] = {"ESC"};
    softkey_set_by_name(captions, names, 1);
}

const char* softkey_caption(int n) {
    assert(n >= 1 && n <= 10);
    // Points into the shared cell storage, so the text changes when the cell is next drawn or
    // cleared.
    return g_cells[n - 1];
}

// Paints one key cell into the bitmap and stores its caption for softkey_caption. Canvas and
// justification are put back at the end; font, font size and drawing colours are not, so a caller
// must set its own again.
void softkey_draw_cell(int n, const char* caption, TColor text, TColor background, TColor frame,
                       TBitmap* bmp) {
    assert(n >= 1 && n <= 10 && bmp != 0);
    // Draw on the picture's canvas, keeping the caller's canvas and justification.
    TCanvas* saved_canvas = gr_peek_canvas();
    int hj, vj;
    mlgt_get_text_justify(&hj, &vj);
    SetCurrentBitmap(bmp);
    std::snprintf(g_cells[n - 1], sizeof g_cells[n - 1], "%s", caption ? caption : "");
    const double s = GetScreenScale();
    TCanvas* cv = bmp->canvas();
    const int w = bmp->width(), h = bmp->height();
    // Text positions are screen units on the main window's pictures, device
    // pixels on any other canvas.
    const bool units = gr_drawing_main_picture();
    auto pos = [&](int u) { return units ? u : static_cast<int>(u * s); };

    // Background and bevelled frame.
    cv->brush_color = background;
    cv->fill_rect(0, 0, w, h);
    // The bevel's inset follows the scale but never drops to zero: 2 pixels at scale 2.25, 1 at
    // scale 0.8.
    const int d = std::max(1, static_cast<int>(s));
    cv->pen_mode = PM_COPY;
    cv->pen_color = frame;
    cv->move_to(d, h - 1 - d);
    cv->line_to(d, d);
    cv->line_to(w - 1 - d, d);
    // Clears the top bit of each colour byte for the darker right and bottom edges: 0xFF becomes
    // 0x7F and 0xC0 becomes 0x40, while bytes below 0x80 stay as they are.
    cv->pen_color = frame & 0x7F7F7F;
    cv->line_to(w - 1 - d, h - 1 - d);
    cv->line_to(d, h - 1 - d);

    // Key label.
    const int cell_w = static_cast<int>(w / s), cell_h = static_cast<int>(h / s);
    SetDrawColor(text);
    SetFillColor(background);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(10);
    mlgt_set_text_justify(0, 0);
    char label[16];
    std::snprintf(label, sizeof label, "F%d", n);
    // A 143-pixel panel at scale 2.25 is 63 units wide, so the middle is 31. It is passed as 31 on
    // a main window picture and as int(69.75) = 69 on another canvas.
    mlgt_draw_text(label, pos(cell_w / 2), 0, 1);
    const int label_h = mlgt_text_height();

    // Caption on one or two lines: split at a backslash, else a line feed.
    // A leading backslash only announces the two-line form ("\\Rapid\\On"):
    // split there, the caption would lose its second line.
    const char* cell = g_cells[n - 1];
    std::string line1(cell[0] == '\\' ? cell + 1 : cell), line2;
    size_t cut = line1.find('\\');
    if (cut == std::string::npos) cut = line1.find('\n');
    if (cut != std::string::npos) {
        // For \Rapid\On the leading backslash is already gone, the cut is at 5, and the lines
        // become Rapid and On. Text after a further backslash is dropped.
        line2 = line1.substr(cut + 1);
        line1.resize(cut);
        const size_t end2 = line2.find('\\');
        if (end2 != std::string::npos) line2.resize(end2);
    }
    // Both lines share one size, so the wider one decides. The margin is the bevel plus 4 pixels
    // on each side: 131 of 143 pixels at a bevel of 2.
    mlgt_set_font_size(softkey_caption_size(w - 2 * (d + 4), {line1, line2}));
    const int line_h = mlgt_text_height();
    const int top = label_h + (mlgt_uses_unifont() ? 6 : 2);
    if (cut == std::string::npos) {
        // Centres a single line in the space below the key label. The lower limit of 0 keeps a
        // line taller than that space from moving up into the label.
        const int y = top + std::max(0, cell_h - top - line_h) / 2;
        mlgt_draw_text(line1.c_str(), pos(cell_w / 2), pos(y), 1);
    } else {
        mlgt_draw_text(line1.c_str(), pos(cell_w / 2), pos(top), 1);
        mlgt_draw_text(line2.c_str(), pos(cell_w / 2), pos(top + line_h), 1);
    }

    mlgt_set_text_justify(hj, vj);
    gr_restore_canvas(saved_canvas);
}
