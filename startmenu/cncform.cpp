/*
 * Lays out ten function-key panels along the form's bottom edge, binds keys to functions and
 * paints the captions. The constructor places the panels first, since their fonts need the scale
 * that the layout works out and the captions are drawn to panel size. A binding goes into the key
 * list, and a click on a panel looks its key up there.
 */
#include "startmenu/cncform.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each byte becomes one character with no decoding, so captions need to be plain ASCII.
std::u32string wide(const std::string& s) {
    return std::u32string(s.begin(), s.end());
}

} // namespace

TStartCncForm::TStartCncForm() {
    set_caption("cncform");
    LayoutPanels();
    for (int i = 0; i < 10; ++i) {
        assert(Fkeys[i] != 0 && "Fkeys[i] != 0");
        TFontSpec f = Fkeys[i]->font();
        f.name = "Helvetica";
        f.size = std::max(1, static_cast<int>(12 * Scale));
        Fkeys[i]->set_font(f);
        // The index is captured by value, so each panel keeps its own number after the loop.
        Fkeys[i]->on_click = [this, i](TShiftState) { FkeyPanelClick(i); };
        // Raised, so that a key stands out from the form it shares its colour with.
        Fkeys[i]->set_bevel(1, 0);
    }
    RemoveKey(-1);
}

void TStartCncForm::LayoutPanels() {
    const int w = width(), h = height();
    Scale = w * 0.0015625;
    surface_left = surface_top = 0;
    surface_width = w;
    surface_height = h;
    // At 1280 pixels wide a panel is 127 wide and starts every 128, which leaves a one-pixel gap.
    const int pw = w / 10 - 1;
    const int ph = static_cast<int>(h * 50.0 / 530.0);
    for (int i = 0; i < 10; ++i)
        Fkeys[i]->set_bounds(i * (pw + 1), h - ph, pw, ph);
}

void TStartCncForm::AddKeyFunction(int key, const char* caption, int shift, key_function fn) {
    keylist_append(&key_list, key, shift, fn, nullptr);
    // Other keys get a binding only, so their caption may be null.
    if (key >= UK_F1 && key <= UK_F10) {
        assert(caption != 0 && "caption != 0");
        SetFkeyCaption(key, caption);
    }
}

void TStartCncForm::SetFkeyCaption(int key, const char* caption) {
    assert(UK_F1 <= key && key <= UK_F10 && "Key_F1 <= keycode && keycode <= Key_F10");
    const int i = FkeyIndex(key);
    Captions[i] = caption;
    TPanel* p = Fkeys[i];
    p->set_enabled(true);
    p->set_visible(true);
    TBitmap* pic = p->picture();
    if (pic->width() != p->width() || pic->height() != p->height())
        pic->set_size(p->width(), p->height());
    TCanvas* cv = pic->canvas();
    // Painting the whole picture first wipes the old caption.
    cv->brush_color = color();
    cv->fill_rect(0, 0, pic->width(), pic->height());
    // The key's name along the bottom, then the caption's lines centred above it.
    const std::u32string label = wide("F" + std::to_string(i + 1));
    cv->font.name = "Helvetica";
    cv->font.color = CL_BLACK;
    cv->font.size = std::max(1, static_cast<int>(10 * Scale));
    const int lh = cv->text_height(label);
    cv->text_out((pic->width() - cv->text_width(label)) / 2, pic->height() - lh, label);
    cv->font.size = std::max(1, static_cast<int>(12 * Scale));
    std::string text = caption;
    std::vector<std::u32string> lines;
    for (size_t start = 0;;) {
        const size_t nl = text.find('\n', start);
        // The last piece runs to the end of the text; an empty caption still gives one empty line.
        lines.push_back(wide(text.substr(start, nl == std::string::npos ? nl : nl - start)));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    const int line_h = cv->text_height(U"X");
    const int area = pic->height() - ui_font_pixel_size(cv->font.size);
    int y = (area - line_h * static_cast<int>(lines.size())) / 2;
    for (const auto& l : lines) {
        cv->text_out((pic->width() - cv->text_width(l)) / 2, y, l);
        y += line_h;
    }
    p->repaint();
}

void TStartCncForm::FkeyPanelClick(int index) {
    keylist_dispatch(&key_list, UK_F1 + index, Shift);
}
