/*
 * Shows the browse chain of the file lists in two forms, a plain list in columns and a details
 * list with one row a file, and moves through either by key. LoadItems builds one display name for
 * each chain item and fills both lists, so a row number is also a chain index and LoadItems has to
 * run again whenever the chain changes. The list on view holds the valid position, and SetDetails
 * hands it to the other list on a switch. Keys move only the list's own position; the chain's
 * current item stays put until a caller moves it, as GoToFirstSelected does.
 */
#include "zph10/files/file_browser.h"

#include "zph10/base/messages.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/files_ports.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

// The size follows the screen scale, so 1.5 gives 18, and it never falls below 1 however small the
// scale is.
TFontSpec list_font(TColor color) {
    TFontSpec f;
    f.name = "Helvetica";
    f.size = std::max(1, static_cast<int>(12 * GetScreenScale()));
    f.color = color;
    return f;
}

TColor text_colour() {
    return scr_colors[SC_TEXT];
}
TColor back_colour() {
    return scr_colors[SC_BACKGROUND];
}

// A bitmap only for measuring texts in the list font.
TBitmap& measure() {
    static TBitmap b(1, 1);
    // The font is set again on each call, so a changed screen scale reaches the next measurement
    // although the bitmap itself is kept. The colour has no effect on widths.
    b.canvas()->font = list_font(CL_BLACK);
    return b;
}
int text_width(const std::string& s) {
    return measure().canvas()->text_width(mlgt_to_wide(s.c_str()));
}
int text_height() {
    // A capital and a letter with a descender together, so that the height covers both.
    return measure().canvas()->text_height(U"Wg");
}

// The first item of the browse chain, the position left where it was.
dirlist_entry* chain_start() {
    // Walks back from the current item, so with no current item the result is null and the callers
    // see an empty chain.
    dirlist_entry* e = file_item_current;
    while (e && e->chain_prev)
        e = e->chain_prev;
    return e;
}

// Counts from the start of the chain on every call. An index past the end gives null; a negative
// one gives the first item, because the loop does not run.
dirlist_entry* chain_at(int index) {
    dirlist_entry* e = chain_start();
    while (e && index-- > 0)
        e = e->chain_next;
    return e;
}

// The label belongs to the caller: the two list classes delete theirs in their destructors.
TLabel* make_label(TControl* parent, const std::string& text) {
    auto* l = new TLabel(parent);
    l->set_font(list_font(text_colour()));
    l->set_color(back_colour());
    l->set_caption(text);
    return l;
}

} // namespace

// ---- movement ----

void fb_plain_move(int key, int rows, int visible_columns, int count, int* row, int* column) {
    // Items run down each column and then on to the next, and only the last column may be short.
    // With 10 items in 4 rows there are (10 + 3) / 4 = 3 columns, and the last item sits in row 10
    // - 8 - 1 = 1. An empty list leaves row and column untouched.
    if (count <= 0 || rows <= 0) return;
    const int columns = (count + rows - 1) / rows;
    const int last = count - rows * (columns - 1) - 1; // last item's row in the last column
    int& r = *row;
    int& c = *column;
    const int v = std::max(1, visible_columns);
    switch (key) {
    case FB_KEY_UP:
        if (r > 0)
            --r;
        else if (c > 0) {
            // Every column before the last is full, so the bottom row there holds an item.
            --c;
            r = rows - 1;
        }
        break;
    case FB_KEY_DOWN:
        // The last column ends at its last item, not at the bottom row, so it needs its own limit;
        // in the other columns the step from the bottom row leads to the top of the next one.
        if (c == columns - 1) {
            if (r < last) ++r;
        } else if (r == rows - 1) {
            ++c;
            r = 0;
        } else {
            ++r;
        }
        break;
    case FB_KEY_LEFT:
        // In the first column the key goes to the top item instead. No row limit is needed after a
        // step left, since the columns there are full.
        if (c > 0)
            --c;
        else
            r = 0;
        break;
    case FB_KEY_RIGHT:
        if (c < columns - 1) {
            ++c;
            // The last column may be shorter than the one just left; in the example of 10 items,
            // row 3 of column 1 becomes row 1 of column 2.
            if (c == columns - 1 && r > last) r = last;
        } else {
            r = last;
        }
        break;
    case FB_KEY_PGUP:
        // Turns by as many columns as are visible and lands on the top row; with less than a full
        // page before it, it goes to the first item.
        if (c >= v) {
            c -= v;
            r = 0;
        } else {
            c = r = 0;
        }
        break;
    case FB_KEY_PGDN:
        // A full page ahead lands on the top row of that column, which holds an item even when the
        // column is short. Otherwise the key goes to the last item.
        if (c + v <= columns - 1) {
            c += v;
            r = 0;
        } else {
            c = columns - 1;
            r = last;
        }
        break;
    case FB_KEY_HOME:
        c = r = 0;
        break;
    case FB_KEY_END:
        c = columns - 1;
        r = last;
        break;
    default:
        break;
    }
}

// The same keys for a single column; left and right do nothing here. With 20 items and 8 visible
// rows, page down goes from row 10 to 18, and from row 15 to 19 since 23 is past the end.
void fb_details_move(int key, int visible_rows, int count, int* row) {
    if (count <= 0) return;
    const int v = std::max(1, visible_rows);
    int& r = *row;
    switch (key) {
    case FB_KEY_UP:
        if (r > 0) --r;
        break;
    case FB_KEY_DOWN:
        if (r < count - 1) ++r;
        break;
    case FB_KEY_PGUP:
        r = r - v >= 0 ? r - v : 0;
        break;
    case FB_KEY_PGDN:
        r = r + v <= count - 1 ? r + v : count - 1;
        break;
    case FB_KEY_HOME:
        r = 0;
        break;
    case FB_KEY_END:
        r = count - 1;
        break;
    default:
        break;
    }
}

// ---- display names ----

std::string fb_shorten_name(const std::string& text) {
    // Names of up to 30 characters stay as they are. A longer one without a dot is just cut, and
    // gets no number that fb_add_display_name could step.
    if (text.size() <= 30) return text;
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return text.substr(0, 30);
    // The '.' part stays whole when it leaves room for "~01"; a longer one is
    // cut so that the text still has exactly 30 characters.
    const std::string tail = text.substr(dot, 27);
    // A 40-character name ending in .cnc keeps its first 23 characters, then ~01 and the ending:
    // 23 + 3 + 4 = 30.
    return text.substr(0, 27 - tail.size()) + "~01" + tail;
}

void fb_add_display_name(std::vector<std::string>& items, std::string text) {
    // Each pass steps the number and searches again, until the text is free. If name~01.cnc and
    // name~02.cnc are both listed, a third one becomes name~03.cnc; the length never changes.
    while (std::find(items.begin(), items.end(), text) != items.end()) {
        const size_t tilde = text.rfind('~');
        // The last tilde counts, and two digits must follow it. A name that carries such a tilde
        // of its own is stepped the same way.
        if (tilde == std::string::npos || tilde + 2 >= text.size() ||
            !std::isdigit(static_cast<unsigned char>(text[tilde + 1])) ||
            !std::isdigit(static_cast<unsigned char>(text[tilde + 2])))
            break; // no number to step: the same text is shown twice
        const int n = (text[tilde + 1] - '0') * 10 + (text[tilde + 2] - '0') + 1;
        if (n > 99) break; // numbers are used up: shown as it is
        text[tilde + 1] = static_cast<char>('0' + n / 10);
        text[tilde + 2] = static_cast<char>('0' + n % 10);
    }
    items.push_back(text);
}

std::vector<std::string> fb_display_names() {
    std::vector<std::string> items;
    // Adds exactly one text for each chain item, even for duplicates, because the rows are matched
    // to the chain by index alone.
    for (dirlist_entry* e = chain_start(); e; e = e->chain_next) {
        // An item without a name (a recent root like c:\) shows its path, so
        // that every chain item has its row.
        std::string text = e->name[0] ? e->name : e->path;
        if (e->owner == &drive_list) {
            if (e->programmer[0]) text += std::string(" ") + e->programmer;
            text += std::string(" ") + e->description;
        }
        // The brackets go on before shortening, so they count towards the 30 characters.
        if (e->attributes & FA_DIRECTORY) text = "[ " + text + " ]";
        fb_add_display_name(items, fb_shorten_name(text));
    }
    return items;
}

namespace {

// Indexed by tm_mon, which runs from 0 to 11, so the order matters. The names are also measured
// for the width of the date column.
const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The width of the widest date the details list shows: every month's name,
// with the widest digit in every place.
int widest_date_width() {
    int widest_digit = 0;
    char digit = '0';
    for (char d = '0'; d <= '9'; ++d) {
        const int w = text_width(std::string(1, d));
        if (w > widest_digit) {
            widest_digit = w;
            digit = d;
        }
    }
    const std::string dd(2, digit), yyyy(4, digit);
    int widest = 0;
    for (const char* m : MONTHS)
        widest = std::max(widest, text_width(dd + "-" + m + "-" + yyyy + ", " + dd + ":" + dd));
    return widest;
}

} // namespace

// Gives local time with fixed-width numbers: 0 reads 01-Jan-1970, 00:00 where the local time is
// UTC. A time that cannot be converted gives an empty text. A change of format has to be made in
// widest_date_width too, or the date column no longer fits.
std::string fb_format_time(int time) {
    const time_t t = time;
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return "";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d-%s-%04d, %02d:%02d", tm.tm_mday, MONTHS[tm.tm_mon],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
    return buf;
}

// ---- grid ----

TFileGrid::TFileGrid(TControl* parent) : TPanel(parent) {
    set_bevel(0, 0);
}

// Serves both lists. With whole_row set, cells holds rows, the grid columns are the cells of a row
// and first_column is ignored; otherwise cells holds columns and the view starts at first_column.
// Column widths, row height and colours must be set beforehand.
void TFileGrid::Draw(const std::vector<std::vector<std::string>>& cells, int first_row,
                     int first_column, int current_row, int current_column, bool whole_row) {
    TBitmap* pic = picture();
    if (width() <= 0 || height() <= 0) return;
    pic->set_size(width(), height());
    TCanvas* c = pic->canvas();
    c->brush_color = back_color;
    // Clears the whole picture, so rows from the previous drawing do not show through where there
    // are fewer cells now.
    c->fill_rect(0, 0, width(), height());
    c->font = list_font(text_color);
    // Only whole rows are counted, but at least one.
    const int visible_rows = std::max(1, height() / std::max(1, row_height));
    int x = 0;
    for (size_t col = 0; col < column_widths.size(); ++col) {
        const int column = whole_row ? static_cast<int>(col) : first_column + static_cast<int>(col);
        for (int r = 0; r < visible_rows; ++r) {
            const int row = first_row + r;
            // Plain lists hold a column a vector; details a row a vector.
            const std::vector<std::string>* line =
                whole_row ? (row < static_cast<int>(cells.size()) ? &cells[row] : nullptr)
                          : (column < static_cast<int>(cells.size()) ? &cells[column] : nullptr);
            const size_t at = whole_row ? static_cast<size_t>(column) : static_cast<size_t>(row);
            // Passes over places without an item, such as the rest of a short last column or
            // columns past the end.
            if (!line || at >= line->size()) continue;
            // In details the highlight covers each cell of the current row, in the plain list just
            // the one cell.
            const bool current = row == current_row && (whole_row || column == current_column);
            const int y = r * row_height;
            if (current) {
                c->brush_color = text_color;
                c->fill_rect(x, y, x + column_widths[col], y + row_height);
                c->font.color = back_color;
            }
            c->text_out(x + 2, y + 2, mlgt_to_wide((*line)[at].c_str()));
            // Undoes the swapped colour of a current cell before the next one is written.
            c->font.color = text_color;
        }
        x += column_widths[col];
    }
    repaint();
}

// ---- plain list ----

TFileBrowserNoDetails::TFileBrowserNoDetails(TControl* owner) : TPanel(owner) {
    set_bevel(0, 0);
    set_color(back_colour());
    grid = new TFileGrid(this);
    left_indicator = make_label(this, "\xc2\xab");
    right_indicator = make_label(this, "\xc2\xbb");
    // Both stay hidden until Redraw finds columns beyond that edge.
    left_indicator->set_visible(false);
    right_indicator->set_visible(false);
}

TFileBrowserNoDetails::~TFileBrowserNoDetails() {
    delete grid;
    delete left_indicator;
    delete right_indicator;
}

void TFileBrowserNoDetails::LayOut(int width, int height) {
    // The index is taken before the row count changes, since row and column then mean another
    // item: item 5 is column 1, row 1 with 4 rows, but column 1, row 2 with 3.
    const int index = Index();
    set_bounds(left(), top(), width, height);
    const int indicator = text_width("\xc2\xbb") + 4;
    // Room for a long name of wide letters, but no more than half the width of the list.
    column_width =
        std::max(1, std::min(text_width("  " + std::string(23, 'W') + ".cnc"), width / 2));
    const int row_height = text_height() + 6;
    const int usable_w = std::max(1, width - 2 * indicator);
    visible_columns = std::max(1, usable_w / column_width);
    const int grid_rows = std::max(1, height / row_height);
    grid->row_height = row_height;
    grid->set_bounds(indicator, 0, visible_columns * column_width, grid_rows * row_height);
    left_indicator->set_bounds(0, 0, indicator, row_height);
    right_indicator->set_bounds(width - indicator, 0, indicator, row_height);
    // Works out rows and columns again for the new height, from the texts already held.
    Fill(texts);
    SetIndex(index);
}

void TFileBrowserNoDetails::Fill(const std::vector<std::string>& row_texts) {
    texts = row_texts;
    item_count = static_cast<int>(texts.size());
    const int fit = std::max(1, grid->height() / std::max(1, grid->row_height));
    // Never 0, so the divisions by rows hold for an empty list too. With fewer items than fit,
    // rows equals the item count and there is one column.
    rows = std::min(fit, std::max(1, item_count));
    columns = item_count == 0 ? 0 : (item_count + rows - 1) / rows;
    Redraw();
}

void TFileBrowserNoDetails::SetIndex(int index) {
    // An index outside the list falls back to the first item.
    if (item_count == 0 || index < 0 || index >= item_count) index = 0;
    current_row = rows > 0 ? index % rows : 0;
    current_column = rows > 0 ? index / rows : 0;
    Redraw();
}

void TFileBrowserNoDetails::MoveByKey(int key) {
    fb_plain_move(key, rows, visible_columns, item_count, &current_row, &current_column);
    Redraw();
}

void TFileBrowserNoDetails::Redraw() {
    // Keep the current column in view.
    if (current_column < first_column) first_column = current_column;
    if (current_column >= first_column + visible_columns)
        first_column = current_column - visible_columns + 1;
    // Pulls the view back when the list has become shorter or the view wider, so that no empty
    // columns show on the right while others are hidden on the left.
    if (first_column > std::max(0, columns - visible_columns))
        first_column = std::max(0, columns - visible_columns);
    std::vector<std::vector<std::string>> cells(static_cast<size_t>(columns));
    // Deals the items out column by column, the same order that Index and SetIndex work with.
    for (int i = 0; i < item_count; ++i)
        cells[static_cast<size_t>(i / rows)].push_back(texts[static_cast<size_t>(i)]);
    grid->text_color = text_colour();
    grid->back_color = back_colour();
    grid->column_widths.assign(static_cast<size_t>(visible_columns), column_width);
    grid->Draw(cells, 0, first_column, current_row, current_column, false);
    left_indicator->set_visible(first_column > 0);
    right_indicator->set_visible(first_column + visible_columns < columns);
}

// ---- details list ----

TFileBrowserDetails::TFileBrowserDetails(TControl* owner) : TPanel(owner) {
    set_bevel(0, 0);
    set_color(back_colour());
    grid = new TFileGrid(this);
    upper_label = make_label(this, tr("@CONTINUE_MESSAGE"));
    lower_label = make_label(this, tr("@CONTINUE_MESSAGE"));
    upper_label->set_visible(false);
    lower_label->set_visible(false);
    const char* const titles[4] = {"File", "Programmer", "Description", "Date Modified"};
    for (int i = 0; i < 4; ++i)
        headers[i] = make_label(this, tr(titles[i]));
}

TFileBrowserDetails::~TFileBrowserDetails() {
    delete grid;
    delete upper_label;
    delete lower_label;
    for (TLabel* h : headers)
        delete h;
}

void TFileBrowserDetails::LayOut(int width, int height) {
    set_bounds(left(), top(), width, height);
    const int th = text_height();
    const int row_height = th + 6;
    upper_label->set_bounds(0, 0, width, th);
    lower_label->set_bounds(0, height - th, width, th);
    // Shares of the width, out of a sum of 615.
    static const int PARTS[4] = {135, 145, 225, 110};
    int widths[4];
    for (int i = 0; i < 4; ++i)
        widths[i] = width * PARTS[i] / 615;
    // The date column holds its widest date whole, the description gives
    // up what it lacks.
    const int date_w = widest_date_width() + 6;
    // At width 615 a date that needs 150 takes 40 from the description, 225 down to 185. The total
    // is unchanged unless the description reaches its minimum of 1.
    if (widths[3] < date_w) {
        widths[2] = std::max(1, widths[2] - (date_w - widths[3]));
        widths[3] = date_w;
    }
    grid->column_widths.clear();
    int x = 0;
    for (int i = 0; i < 4; ++i) {
        headers[i]->set_bounds(x, th, widths[i], th);
        grid->column_widths.push_back(widths[i]);
        x += widths[i];
    }
    const int grid_top = 2 * th;
    // From the top come the upper label, the headers and the grid, and the lower label keeps the
    // last text line. With height 300 and text height 14 this leaves 258, or 12 rows of 20.
    visible_rows = std::max(1, (height - th - grid_top) / row_height);
    grid->row_height = row_height;
    grid->set_bounds(0, grid_top, x, visible_rows * row_height);
    Redraw();
}

void TFileBrowserDetails::Fill(const std::vector<std::vector<std::string>>& row_cells) {
    rows = row_cells;
    item_count = static_cast<int>(rows.size());
    // The row is kept while it still exists; callers that want another one call SetIndex
    // afterwards.
    if (current_row >= item_count) current_row = 0;
    Redraw();
}

void TFileBrowserDetails::SetIndex(int index) {
    current_row = index >= 0 && index < item_count ? index : 0;
    Redraw();
}

void TFileBrowserDetails::MoveByKey(int key) {
    fb_details_move(key, visible_rows, item_count, &current_row);
    Redraw();
}

void TFileBrowserDetails::Redraw() {
    // Scrolls just far enough to show the current row, then keeps the view from running past the
    // end of a list that has become shorter.
    if (current_row < first_row) first_row = current_row;
    if (current_row >= first_row + visible_rows) first_row = current_row - visible_rows + 1;
    if (first_row > std::max(0, item_count - visible_rows))
        first_row = std::max(0, item_count - visible_rows);
    grid->text_color = text_colour();
    grid->back_color = back_colour();
    grid->Draw(rows, first_row, 0, current_row, 0, true);
    upper_label->set_visible(first_row > 0);
    lower_label->set_visible(first_row + visible_rows < item_count);
}

// ---- browser ----

TFileBrowser::TFileBrowser(TControl* owner) : TPanel(owner) {
    set_bevel(0, 0);
    set_color(back_colour());
    plain = new TFileBrowserNoDetails(this);
    details = new TFileBrowserDetails(this);
    // Set to the opposite first, because SetDetails returns at once when nothing changes and would
    // then leave the visibility of both lists unset.
    details_shown = true;
    SetDetails(false);
}

TFileBrowser::~TFileBrowser() {
    plain->set_visible(false);
    details->set_visible(false);
    delete plain;
    delete details;
}

void TFileBrowser::LayOut(int width, int height) {
    set_bounds(left(), top(), width, height);
    plain->set_bounds(0, 0, width, height);
    details->set_bounds(0, 0, width, height);
    // Both lists are laid out whichever is on view, so SetDetails has only to swap them.
    plain->LayOut(width, height);
    details->LayOut(width, height);
}

// The mark is read from the chain entry each time, while the name comes from items as LoadItems
// built it. The index must lie within items; it is not checked here.
std::string TFileBrowser::row_text(int index) const {
    const dirlist_entry* e = chain_at(index);
    const std::string& name = items[static_cast<size_t>(index)];
    return (e && e->selected ? "*" : "  ") + name;
}

std::vector<std::string> TFileBrowser::details_row(int index) const {
    std::vector<std::string> cells{row_text(index), "", "", ""};
    const dirlist_entry* e = chain_at(index);
    // Only entries of the file list get details and a date; drives, directories and recent entries
    // keep these cells empty.
    if (e && e->owner == &file_list) {
        char programmer[64] = "", description[64] = "";
        // The details port is optional. Without it, or when it returns false, programmer and
        // description stay empty and the date is still shown.
        if (installed_files_ports().file_details &&
            installed_files_ports().file_details(e->path, programmer, description)) {
            cells[1] = programmer;
            cells[2] = description;
        }
        cells[3] = fb_format_time(e->time);
    }
    return cells;
}

void TFileBrowser::fill_lists(bool keep_current) {
    // Read before the lists are filled, since filling can change the position. Both lists then get
    // the same index, not just the one on view.
    const int index = GetItemIndex();
    std::vector<std::string> texts;
    std::vector<std::vector<std::string>> cells;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        texts.push_back(row_text(i));
        cells.push_back(details_row(i));
    }
    plain->Fill(texts);
    details->Fill(cells);
    plain->SetIndex(keep_current ? index : 0);
    details->SetIndex(keep_current ? index : 0);
}

void TFileBrowser::LoadItems() {
    items = fb_display_names();
    fill_lists(false);
}

// Renews the row of the chain's current item, for instance after its selection changed, without
// building the names again. The row follows file_item_position, not the highlighted row, so the
// caller has to keep the two in step.
void TFileBrowser::UpdateCurrentItem() {
    const int index = file_item_position();
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    const size_t i = static_cast<size_t>(index);
    if (i < plain->texts.size()) plain->texts[i] = row_text(index);
    if (i < details->rows.size()) details->rows[i] = details_row(index);
    plain->Redraw();
    details->Redraw();
}

void TFileBrowser::MoveByKey(int key) {
    if (details_shown)
        details->MoveByKey(key);
    else
        plain->MoveByKey(key);
}

int TFileBrowser::WaitForKey() {
    // key_seen is set once a key has arrived and key_done only after the list has moved, so the
    // two differ while the move is being drawn.
    key_seen = key_done = false;
    int key = 0;
    wait_for_key(&key);
    last_key = key;
    key_seen = true;
    MoveByKey(key);
    key_done = key_seen;
    key_queue_flush();
    return key;
}

int TFileBrowser::GetItemIndex() const {
    if (details_shown) return details->item_count ? details->current_row : 0;
    return plain->item_count ? plain->Index() : 0;
}

// Reaches only the list on view; the other one gets the index when SetDetails switches to it.
void TFileBrowser::SetItemIndex(int index) {
    if (details_shown)
        details->SetIndex(index);
    else
        plain->SetIndex(index);
}

void TFileBrowser::SetDetails(bool on) {
    if (on == details_shown) return;
    // Must come before the flag changes, because GetItemIndex asks the list that the flag names.
    const int index = GetItemIndex();
    details_shown = on;
    details->set_visible(on);
    plain->set_visible(!on);
    SetItemIndex(index);
}

void TFileBrowser::GoToFirstSelected() {
    // Puts the chain on its first item, where it stays if nothing is selected, matching row 0 in
    // the list.
    file_item_move(1, 0);
    int index = 0;
    for (dirlist_entry* e = chain_start(); e; e = e->chain_next, ++index)
        if (e->selected) {
            // Moves the chain and the highlighted row to the same item, so that the file_item_
            // functions act on what the list shows.
            file_item_move(1, index);
            SetItemIndex(index);
            return;
        }
    SetItemIndex(0);
}
