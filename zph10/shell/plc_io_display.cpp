/*
 * Paints the PLC's bits as rows of dots, with a framed cursor bit whose name is printed below and,
 * with the extended PLC active, its words. Opening closes the displays that share the area, draws
 * the titles and then everything else; each update repaints the dots, but moves the cursor and
 * rewrites words just where they changed. A snapshot request leaves an open file behind, and the
 * next draw writes the bits into it and closes it. Drawing needs the main menu or the run screen
 * with no backplot.
 */
#include "zph10/shell/plc_io_display.h"
#include "zph10/base/clock.h"
#include "zph10/base/os_file.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/operation/readout.h"
#include "zph10/setup/le_codec.h"
#include "zph10/screen/drawing.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/pid_display.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

namespace {

constexpr int BITS = 80;
constexpr int WORDS = 12;

bool g_open = false;
int g_cursor_class = -1;
int g_cursor_bit = -1;
FILE* g_snapshot = nullptr;
long g_words[WORDS];

bool shown_screen() {
    return (current_screen_id == 16 || current_screen_id == 18) && !backplot_active;
}

// The bit of class 0..2 from the card's I/O image (ten bytes a class, low
// bit first); stages from the extended PLC.
int bit_state(int cls, int n) {
    if (cls == 3) return zplc_get_bit(3, n) == 1;
    if (!dual_port_ready()) return 0;
    // Class 1, n 10 reads byte 11 of the image (10 + 10 / 8) and takes its bit 2, which is output
    // 11.
    return (dual_read_byte(DP_IO_IMAGE + 10 * cls + n / 8) >> (n % 8)) & 1;
}

// Inputs 1 to 32 and 59 to 62 are normally closed: open shows red.
bool dot_green(int cls, int n, int on) {
    if (cls != 0) return on;
    const int number = n + 1;
    // Numbers here count from 1, n from 0. Input 5 reading 1 is open and gives red, while input 40
    // reading 1 gives green.
    const bool closed_normal = (number <= 32) || (number >= 59 && number <= 62);
    return closed_normal ? !on : on;
}

const char* symbol(int cls, int n) {
    return plc_symbol_tables[cls][n];
}

void draw_cursor_frame(int cls, int n, TColor c) {
    const int x = 8 * n;
    // For bit 10 of row 1 the frame spans x 79 to 87 and y 67 to 77, around the dot that draw
    // centres at 83, 72 with radius 3.
    const int y = 33 * cls;
    SetDrawColor(c);
    gr_rect(x - 1, y + 34, x + 7, y + 44, 0);
}

void draw_cursor(bool force) {
    const int cls = plc_display_group;
    const int n = plc_display_bit;
    if (!force && cls == g_cursor_class && n == g_cursor_bit) return;
    if (g_cursor_class >= 0)
        draw_cursor_frame(g_cursor_class, g_cursor_bit, scr_colors[SC_BACKGROUND]);
    draw_cursor_frame(cls, n, scr_colors[SC_EDIT_TEXT]);
    g_cursor_class = cls;
    g_cursor_bit = n;
    SetFillColor(scr_colors[SC_BACKGROUND]);
    // Symbol names differ in length, so the old line is wiped before the new one is written.
    gr_clear_rect(0, 145, 200, 145 + mlgt_text_height());
    static const char* const formats[4] = {"INP%d: %s", "OUT%d: %s", "MEM%d: %s", "STG%d: %s"};
    char text[80];
    std::snprintf(text, sizeof text, formats[cls & 3], n + 1, symbol(cls & 3, n));
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_draw_text(text, 0, 145, 1);
}

void draw_titles() {
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    static const char* const titles[4] = {"Inputs", "Outputs", "Memory", "Stages"};
    const int groups = zplc_active ? 4 : 3;
    for (int g = 0; g < groups; ++g) {
        mlgt_draw_text(titles[g], 260, 11 + 33 * g, 1);
        for (int col = 0; col < BITS; ++col) {
            const int number = col + 1;
            char ones[2] = {char('0' + number % 10), 0};
            mlgt_draw_text(ones, 8 * col + 1, 23 + 33 * g, 1);
            // The tens digit appears above each tenth column only: column 20 shows 2 over 0.
            if (number % 10 == 0) {
                char tens[2] = {char('0' + number / 10 % 10), 0};
                mlgt_draw_text(tens, 8 * col + 1, 11 + 33 * g, 1);
            }
        }
    }
}

void write_snapshot_line(int n) {
    std::fprintf(g_snapshot, bit_state(0, n) ? "In %2d: OPEN  : %24s" : "In %2d: CLOSED: %24s",
                 n + 1, symbol(0, n));
    std::fprintf(g_snapshot, bit_state(1, n) ? "  Out %2d: On : %24s\n" : "  Out %2d: Off: %24s\n",
                 n + 1, symbol(1, n));
    std::fprintf(g_snapshot,
                 bit_state(2, n) ? "  Mem %2d: one : %24s\n" : "  Mem %2d: zero: %24s\n", n + 1,
                 symbol(2, n));
}

void draw_words(bool all) {
    for (int i = 0; i < WORDS; ++i) {
        // The words are signed: 0xFFFFFFFF is shown as -0000000001. Eleven places hold the longest
        // value, -2147483648, so each number has the same length.
        const long v = static_cast<int32_t>(le::get_u32(zplc_state, ZPLC_STATE_WORDS + 4 * i));
        if (!all && v == g_words[i]) continue;
        g_words[i] = v;
        // Six words to a row: W6 is at x 500, y 160 and W7 at x 0, y 175.
        const int x = 100 * (i % 6);
        const int y = i < 6 ? 160 : 175;
        SetFillColor(scr_colors[SC_BACKGROUND]);
        gr_clear_rect(x, y, x + 100, y + 15);
        char text[32];
        std::snprintf(text, sizeof text, "W%d=%011ld", i + 1, v);
        mlgt_set_colors(scr_colors[SC_EDIT_TEXT], scr_colors[SC_BACKGROUND]);
        mlgt_draw_text(text, x, y, 1);
    }
}

void draw(bool opening) {
    zplc_read_state();
    const int groups = zplc_active ? 4 : 3;
    for (int n = 0; n < BITS; ++n) {
        for (int cls = 0; cls < groups; ++cls) {
            const bool green = dot_green(cls, n, bit_state(cls, n));
            const TColor c = scr_colors[green ? SC_ON : SC_OFF];
            SetDrawColor(c);
            SetFillColor(c);
            gr_circle(8 * n + 3, 39 + 33 * cls, 3, 1);
        }
        if (g_snapshot) write_snapshot_line(n);
    }
    if (g_snapshot) {
        std::fclose(g_snapshot);
        g_snapshot = nullptr;
    }
    draw_cursor(opening);
    if (zplc_active) draw_words(opening);
}

} // namespace

bool plc_io_display_on() {
    return g_open;
}

void plc_io_snapshot_request() {
    // A request that is still waiting is enough; a second one would write another header with no
    // bits between the two.
    if (g_snapshot) return;
    const std::time_t now = wall_clock_now();
    std::tm t{};
    localtime_r(&now, &t);
    g_snapshot = osi_fopen("plcstate.txt", "a");
    if (!g_snapshot) return;
    std::fprintf(g_snapshot, "I/O Snapshot %02d-%02d-%04d %2d:%02d:%02d\n", t.tm_mon + 1, t.tm_mday,
                 t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

void plc_io_display(int mode) {
    scr_region_t saved_vp;
    scr_get_viewport(&saved_vp);
    const int saved_size = mlgt_get_font_size();
    scr_set_viewport(region_body);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(10);
    if (shown_screen()) {
        switch (mode) {
        case 0:
            if (g_open) {
                SetFillColor(scr_colors[SC_BACKGROUND]);
                scr_clear_viewport();
                g_open = false;
                second_dro_refresh(1);
            }
            break;
        case 1:
            g_open = true;
            if (pid_display_on()) pid_display(0);
            if (program_listing_open()) program_listing_display(0);
            // pid_display leaves the font size at 12, so the 10 is set again before the titles are
            // drawn.
            mlgt_set_font_size(10);
            second_dro_refresh(0);
            // The area has no cursor frame yet; without this draw_cursor would first erase a frame
            // at the old place.
            g_cursor_class = g_cursor_bit = -1;
            draw_titles();
            draw(true);
            break;
        case 4:
            if (g_open) draw(false);
            break;
        default:
            break;
        }
    } else if (mode == 0) {
        // On another screen or under the backplot the area is not this display's to clear, so
        // closing only drops the flag.
        g_open = false;
    }
    mlgt_set_font_size(saved_size);
    scr_set_viewport(saved_vp);
}
