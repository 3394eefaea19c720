/*
 * Turns operator texts into wide characters, places them by the current justification and draws
 * them on the current canvas at the screen scale. Drawing passes through mlgt_to_wide into
 * draw_one, and measuring uses the same conversion, so both agree on what a character is.
 * Justification and the language pointer are kept here for all callers, while font and colours
 * live in the canvas and the drawing layer. Measuring uses the font as set, unscaled; only
 * draw_one enlarges it, and it puts the size back.
 */
#include "zph10/screen/text_layer.h"

#include "zph10/setup/machine_params.h"

#include "zph10/screen/drawing.h"

#include <cassert>
#include <cstring>
#include <string>

namespace {

// Borrowed, not copied: the number must outlive its use here, or be replaced by null first.
const double* g_parm9 = nullptr;
int g_hjust = -1;
int g_vjust = 0;

// Decodes UTF-8; a malformed byte stands for itself.
std::u32string decode_utf8(const char* s) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        const unsigned c = *p;
        // n is the number of continuation bytes that the lead byte announces.
        int n = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Bytes from 0xF8 up fall through to the 0xE0 test above and would wrongly get 2.
        if (c >= 0xF8) n = 0;
        char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int i = 1; i <= n; ++i)
            if ((p[i] & 0xC0) != 0x80) ok = false;
        // Only one byte is consumed here, so decoding picks up again at the very next one. A lone
        // 0xB0 becomes U+00B0.
        if (!ok || (n == 0 && c >= 0x80)) {
            out.push_back(c);
            ++p;
            continue;
        }
        // For C3 A4 the lead byte leaves 3, and (3 << 6) | 0x24 gives 0xE4.
        for (int i = 1; i <= n; ++i)
            cp = (cp << 6) | (p[i] & 0x3F);
        out.push_back(cp);
        p += n + 1;
    }
    return out;
}

// The reverse of decode_utf8 for valid text, choosing the length by range: 0xE4 is below 0x800 and
// becomes C3 A4.
std::string encode_utf8(const std::u32string& w) {
    std::string out;
    for (char32_t c : w) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

void draw_one(const std::u32string& text, int x, int y, int transparent) {
    TCanvas* cv = GetCurrentCanvas();
    const bool offscreen = gr_drawing_offscreen();
    const bool picture = gr_drawing_main_picture();
    const double s = GetScreenScale();
    // Measured before the font is enlarged, because justification works on x and y while they are
    // still unscaled.
    int w = cv->text_width(text);
    int h = cv->text_height(text);
    // On a canvas in device pixels the measurement is scaled. The main window's
    // panel pictures take screen units like the off-screen bitmap, so their
    // measurement stays in units and centring does not shift the text.
    if (!offscreen && !picture && !mlgt_uses_unifont()) {
        // The Unicode font is left out because its size stays 15 at every scale, so its
        // measurement already holds.
        w = static_cast<int>(w * s);
        h = static_cast<int>(h * s);
    }
    switch (g_hjust) {
    case -1:
        break;
    case 0:
        x -= w / 2;
        break;
    case 1:
        x -= w;
        break;
    default:
        assert(0);
    }
    if (g_vjust == 1) y -= h;
    const int saved = cv->font.size;
    // The lower bound of 1 keeps a small scale from tripping the assertion in mlgt_set_font_size.
    mlgt_set_font_size(std::max(1, static_cast<int>(saved * s)));
    int dx = x, dy = y;
    if (offscreen) {
        int vl, vt, vr, vb;
        gr_get_viewport(&vl, &vt, &vr, &vb);
        // The viewport's origin is added before scaling: x = 5 in a viewport starting at 3 lands
        // on (5 + 3) * 1.25 = 10.
        dx = static_cast<int>((x + vl) * s);
        dy = static_cast<int>((y + vt) * s);
    } else if (picture) {
        dx = static_cast<int>(x * s);
        dy = static_cast<int>(y * s);
    }
    if (transparent == 0) {
        int bx = dx, by = dy;
        if (offscreen) {
            int vl, vt, vr, vb;
            gr_get_viewport(&vl, &vt, &vr, &vb);
            bx = ScaleToDevice(x + vl);
            by = ScaleToDevice(y + vt);
        }
        // Measured again, now in the enlarged font, so that the box matches the glyphs about to be
        // drawn. The fill must come before the text or it would cover it.
        const int bw = cv->text_width(text), bh = cv->text_height(text);
        cv->fill_rect(bx, by, bx + bw, by + bh);
    }
    cv->text_out(dx, dy, text);
    // Written directly, since mlgt_set_font_size could replace the saved value with the Unicode
    // font's 15.
    cv->font.size = saved;
}

} // namespace

void mlgt_set_language_parameter(const double* parm9) {
    g_parm9 = parm9;
}

bool mlgt_uses_unifont() {
    // Read afresh on every call, so a changed parameter takes effect at once. A font name already
    // set on a canvas stays until mlgt_set_font is called again.
    const int lang = g_parm9 ? parm_int(*g_parm9) : 0;
    return lang == 3 || lang == 4;
}

const char* mlgt_font_name(const char* name) {
    return mlgt_uses_unifont() ? "unifont" : name;
}
int mlgt_font_size(int size) {
    return mlgt_uses_unifont() ? 15 : size;
}

void mlgt_set_font(const char* name) {
    GetCurrentCanvas()->font.name = mlgt_font_name(name);
}

void mlgt_set_font_size(int fSize) {
    assert(fSize > 0);
    GetCurrentCanvas()->font.size = mlgt_font_size(fSize);
}

int mlgt_get_font_size() {
    return GetCurrentCanvas()->font.size;
}

void mlgt_set_font_weight(int weight) {
    assert(weight > 0);
    GetCurrentCanvas()->font.weight = weight;
}

int mlgt_get_font_weight() {
    return GetCurrentCanvas()->font.weight;
}

void mlgt_set_colors(TColor text, TColor background) {
    SetDrawColor(text);
    SetFillColor(background);
}

void mlgt_clear_body() {
    // The viewport and the fill colour must be set before the clear, which depends on both.
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

void mlgt_get_colors(TColor* text, TColor* background) {
    *text = GetDrawColor();
    *background = GetFillColor();
}

void mlgt_set_text_justify(int horizontal, int vertical) {
    g_hjust = horizontal;
    g_vjust = vertical;
}

void mlgt_get_text_justify(int* horizontal, int* vertical) {
    *horizontal = g_hjust;
    *vertical = g_vjust;
}

std::u32string mlgt_to_wide(const char* text) {
    if (mlgt_uses_unifont()) return decode_utf8(text);
    std::u32string out;
    // The cast matters where char is signed: 0xB0 would otherwise extend to 0xFFFFFFB0.
    for (const char* p = text; *p; ++p)
        out.push_back(static_cast<unsigned char>(*p));
    return out;
}

std::string mlgt_to_display(const char* text) {
    return encode_utf8(mlgt_to_wide(text));
}

void mlgt_draw_text(const char* text, int x, int y, int transparent) {
    draw_one(mlgt_to_wide(text), x, y, transparent);
}

void mlgt_draw_char(int ch, int x, int y, int transparent) {
    const char s[2] = {static_cast<char>(ch), 0};
    mlgt_draw_text(s, x, y, transparent);
}

void mlgt_draw_lines(const char* text, int x, int y, int, int gap) {
    // Lines are cut from a copy: the caller's text stays as it was.
    const std::string all(text);
    size_t pos = 0;
    for (;;) {
        const size_t nl = all.find('\n', pos);
        const std::string line =
            all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        mlgt_draw_text(line.c_str(), x, y, 0);
        if (nl == std::string::npos) break;
        // The height is in unscaled units like y, because each draw restores the font size. With
        // height 15 and gap 4, a line at 50 is followed by one at 69.
        y += mlgt_text_height() + gap;
        pos = nl + 1;
    }
}

void mlgt_erase_chars(int count, int x, int y) {
    TColor fg, bg;
    mlgt_get_colors(&fg, &bg);
    mlgt_set_colors(bg, bg);
    // Text and box share the background colour, so this paints a plain box as wide as that many
    // G's, placed by the current justification. A negative count is taken as 0.
    mlgt_draw_text(std::string(std::max(0, count), 'G').c_str(), x, y, 0);
    mlgt_set_colors(fg, bg);
}

int mlgt_text_width(const char* text) {
    return GetCurrentCanvas()->text_width(mlgt_to_wide(text));
}

int mlgt_char_width(int ch) {
    const char s[2] = {static_cast<char>(ch), 0};
    return mlgt_text_width(s);
}

// Depends on the font alone, so empty lines step as far as full ones.
int mlgt_text_height() {
    return GetCurrentCanvas()->text_height(U"W");
}

int mlgt_text_block_width(const char* text) {
    const std::string all(text);
    int widest = 0;
    size_t pos = 0;
    for (;;) {
        const size_t nl = all.find('\n', pos);
        const std::string line =
            all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        widest = std::max(widest, mlgt_text_width(line.c_str()));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return widest;
}

int mlgt_text_block_height(const char* text) {
    const size_t n = std::strlen(text);
    if (n == 0) return 0;
    int lines = 1;
    for (size_t i = 0; i < n; ++i)
        if (text[i] == '\n' && i + 1 < n) ++lines;
    return lines * mlgt_text_height();
}

// Adds one word per round and measures the text from its start, until it is too wide, ends or
// meets a newline. For "alpha beta gamma" limited to the width of "alpha beta", the rounds end at
// 5, 10 and 16; the third is too wide, so the split falls at 10.
void mlgt_wrap_text(const char* text, int max_width, char* first, char* rest) {
    assert(max_width > 0);
    // Both outputs are written from this copy, so either buffer may be the input itself.
    const std::string t(text);
    const size_t n = t.size();
    size_t i = 0, end = 0;
    size_t break_at = std::string::npos;
    int prev_w = 0;
    size_t prev_end = 0;
    for (int round = 0;; ++round) {
        if (round > 0 && prev_w > 0 && prev_w <= max_width) break_at = prev_end;
        while (i < n && is_blank(t[i]))
            ++i;
        while (i < n && !is_blank(t[i]) && t[i] != '\n')
            ++i;
        const int w = mlgt_text_width(t.substr(0, i).c_str());
        if (w > max_width) {
            // With no earlier word that fitted, the first word goes out whole although it exceeds
            // the limit.
            end = break_at != std::string::npos ? break_at : i;
            break;
        }
        if (i >= n || t[i] == '\n') {
            end = i;
            break;
        }
        prev_w = w;
        prev_end = i;
    }
    std::memcpy(first, t.data(), end);
    first[end] = 0;
    size_t r = end;
    // Blanks and newlines at the split belong to neither part, so a run of empty lines disappears.
    while (r < n && (is_blank(t[r]) || t[r] == '\n'))
        ++r;
    std::memcpy(rest, t.data() + r, n - r);
    rest[n - r] = 0;
}

void mlgt_split_text_half(const char* text, char* first, char* rest) {
    // An empty text has width 0, and mlgt_wrap_text requires a positive limit.
    mlgt_wrap_text(text, std::max(1, mlgt_text_width(text) / 2), first, rest);
}

void mlgt_language_changed(char*) {}
