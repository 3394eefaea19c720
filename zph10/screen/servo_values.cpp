/*
 * Works in two phases: the layout fills the shared menu as a scratch table, draws the titles from
 * it and keeps a copy in collect_menu, and each refresh redraws the numbers from that copy without
 * touching menu. The allocated copy is also the open flag, so servo_values_table may run only
 * between opening and closing. A layout must come before the first refresh, because it sets the
 * row positions and text height that the refresh uses.
 */
#include "zph10/screen/servo_values.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/setup/setup_files.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"

namespace {

constexpr int AXES = 5;
constexpr int COLUMNS = 6;
// Counted in characters and scaled by char_width, whereas the right-end offsets below are added
// unscaled.
constexpr int WIDTHS[COLUMNS] = {4, 7, 7, 6, 7, 14};
// Where the right end of each value stands inside its column.
constexpr int RIGHT_OFFSET[COLUMNS] = {30, 50, 55, 30, 45, 95};
const char* const TITLES[COLUMNS] = {"@AXIS_LABEL",  "@ERROR_LABEL",   "@SUM_LABEL",
                                     "@DELTA_LABEL", "@PID_OUT_LABEL", "@ABS_POS_LABEL"};

std::unique_ptr<cell_table> collect_menu;
int g_text_height = 0;

// Adds blanks on the left until the text is drawn at least as wide as the sample. Widths are
// measured, not counted, so the drawing font must be set before the call; text already wide enough
// comes back unchanged.
std::string padded(std::string text, const char* to) {
    const int want = mlgt_text_width(to);
    while (mlgt_text_width(text.c_str()) < want)
        text.insert(text.begin(), ' ');
    return text;
}

// Columns count from 1. Column 3 starts after the indent plus 4 + 7 = 11 characters, times
// char_width.
int column_left(const cell_table& t, int column) {
    int x = t.indent * t.char_width;
    for (int c = 1; c < column; ++c)
        x += t.column_width[c] * t.char_width;
    return x;
}

} // namespace

bool servo_values_window_open() {
    return collect_menu != nullptr;
}

void servo_values_table(int action) {
    assert(collect_menu != nullptr);
    assert(action == 4 || action == 9);
    if (action == 4) {
        // The screen's own table is reloaded by the screen; keep it meanwhile.
        const cell_table screen_table = menu;
        menu = cell_table{};
        menu.screen_kind = 2;
        menu.columns = COLUMNS;
        menu.max_row = AXES;
        const char* titles[COLUMNS];
        // The table's cells count from 1 and the arrays here from 0, hence c - 1 here and a + 1
        // below.
        for (int c = 1; c <= COLUMNS; ++c) {
            menu.column_width[c] = WIDTHS[c - 1];
            menu.column_kind[c] = CELL_DISPLAY;
            titles[c - 1] = tr(TITLES[c - 1]);
        }
        for (int a = 0; a < AXES; ++a) {
            std::snprintf(menu.value[1][a + 1], CELL_TEXT_SIZE, "%c ", axis_info[a].label);
            std::snprintf(menu.value[2][a + 1], CELL_TEXT_SIZE, "%6d", 0);
            std::snprintf(menu.value[3][a + 1], CELL_TEXT_SIZE, "%6d", 0);
            std::snprintf(menu.value[4][a + 1], CELL_TEXT_SIZE, "%4d", 0);
            std::snprintf(menu.value[5][a + 1], CELL_TEXT_SIZE, "%4d", 0);
            std::snprintf(menu.value[6][a + 1], CELL_TEXT_SIZE, "%9d", 0);
        }
        // The size must be set before the height is measured, since the row spacing follows from
        // it: at a height of 14, row 1 stands at 14 and row 5 at 70.
        mlgt_set_font_size(12);
        const int h = mlgt_text_height();
        for (int r = 1; r <= AXES; ++r)
            menu.row_y[r] = r * h;
        // The copy is taken after this call, not before: table_rect is not set in this function,
        // yet the refresh draws by it.
        cell_table_draw_header(nullptr, 0, titles, nullptr, nullptr);
        *collect_menu = menu;
        g_text_height = h;
        menu = screen_table;
        return;
    }
    const cell_table& t = *collect_menu;
    scr_region_t saved;
    scr_get_viewport(&saved);
    scr_set_viewport(t.table_rect);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    // The position column may reach past the table's right edge: blank up
    // to where its values end, or old digits stay behind new ones.
    const int right = std::max(t.table_rect.right - t.table_rect.left,
                               column_left(t, COLUMNS) + RIGHT_OFFSET[COLUMNS - 1] + 1);
    // With no indent and a char_width of 8, the position column starts at 31 * 8 = 248 and its
    // values end at 343, so a narrower table is cleared up to 344.
    scr_clear_rect(0, t.row_y[1], right, t.row_y[AXES] + g_text_height);
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    int hj = 0, vj = 0;
    // The justification is shared drawing state, so it is read here and put back after the last
    // row, like the viewport.
    mlgt_get_text_justify(&hj, &vj);
    mlgt_set_text_justify(1, 0);
    const int card = dual_card_index;
    // Both flag words are read once, so all five rows show the same reading. While the port is not
    // ready they count as 0: every label gets its star and every PID output shows the off text.
    const int encoders = dual_port_ready() ? dual_read_encoder_flags() : 0;
    const int servo = dual_port_ready() ? dual_read_servo_on_flags() : 0;
    const char* off = tr("@CAPITAL_OFF_SYMBOL");
    for (int a = 0; a < AXES; ++a) {
        std::string cells[COLUMNS];
        char text[32];
        std::snprintf(text, sizeof text, (encoders >> a) & 1 ? "%c  " : "%c*", axis_info[a].label);
        cells[0] = text;
        std::snprintf(text, sizeof text, "%6d", servo_axis_error(card, a));
        cells[1] = text;
        std::snprintf(text, sizeof text, "%6d", servo_axis_sum(card, a));
        cells[2] = text;
        std::snprintf(text, sizeof text, "%4d", servo_axis_delta(card, a));
        cells[3] = text;
        // Bit 7 must be set as well as the axis's own bit: 0x82 shows the output of axis 1 alone,
        // 0x02 shows none.
        if ((servo & 0x80) && ((servo >> a) & 1)) {
            std::snprintf(text, sizeof text, "%4d", servo_axis_pid_out(card, a));
            cells[4] = padded(text, off);
        } else {
            cells[4] = padded(off, " 000");
        }
        std::snprintf(text, sizeof text, "%9ld", static_cast<long>(servo_axis_position(card, a)));
        cells[5] = text;
        for (int c = 0; c < COLUMNS; ++c)
            mlgt_draw_text(cells[c].c_str(), column_left(t, c + 1) + RIGHT_OFFSET[c],
                           t.row_y[a + 1], 1);
    }
    mlgt_set_text_justify(hj, vj);
    scr_set_viewport(saved);
}

// Opening again while open reuses the table and lays it out afresh. If the allocation fails,
// collect_menu stays null, so the window counts as closed and refreshes do nothing. Closing only
// frees the table, draws nothing and may be repeated.
void servo_values_window(int action) {
    switch (action) {
    case 1:
        if (!collect_menu) {
            collect_menu.reset(new (std::nothrow) cell_table);
            if (!collect_menu) {
                show_message(tr("@OUT_OF_MEMORY"), 3000);
                return;
            }
        }
        servo_values_table(4);
        break;
    case 4:
        if (collect_menu) servo_values_table(9);
        break;
    case 0:
        collect_menu.reset();
        break;
    default:
        break;
    }
}
