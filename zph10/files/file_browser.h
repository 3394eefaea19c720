// File browser panels: the list every file-choosing screen shows, built from
// the browse chain (drives, single entries, recent locations, directories,
// files) as a plain list of names in columns or as a details list (File,
// Programmer, Description, Date Modified). The browser moves its highlight
// by the arrow and paging keys and hands every key to its caller, which moves
// the browse position to GetItemIndex() before it reads the current item.
#pragma once

#include "platform/ui/ui.h"
#include "zph10/base/key_codes.h"

#include <string>
#include <vector>

// The movement keys by their key codes.
enum : int {
    FB_KEY_HOME = KEY_HOME,
    FB_KEY_UP = KEY_UP,
    FB_KEY_PGUP = KEY_PGUP,
    FB_KEY_LEFT = KEY_LEFT,
    FB_KEY_RIGHT = KEY_RIGHT,
    FB_KEY_END = KEY_END,
    FB_KEY_DOWN = KEY_DOWN,
    FB_KEY_PGDN = KEY_PGDN
};

// Moves the current cell of a plain list of count items placed column by
// column in rows rows, visible_columns of which show at once.
void fb_plain_move(int key, int rows, int visible_columns, int count, int* row, int* column);
// Moves the current row of a details list showing visible_rows rows.
void fb_details_move(int key, int visible_rows, int count, int* row);
// A display text cut to 30 characters, a '.' part kept behind "~01".
std::string fb_shorten_name(const std::string& text);
// Adds a display text to the item list, renumbering a duplicate shortened
// name (~02, ~03 ...). Every call adds exactly one entry, so that the rows
// stay in step with the browse chain.
void fb_add_display_name(std::vector<std::string>& items, std::string text);
// The display names of the browse chain from its first item, one per item.
std::vector<std::string> fb_display_names();
// "dd-mmm-yyyy, hh:nn" of a file time (seconds since 1970, local time).
std::string fb_format_time(int time);

// A grid drawn by the panel itself: cells of text, one current cell shown
// with the colours swapped.
class TFileGrid : public TPanel {
  public:
    explicit TFileGrid(TControl* parent);
    TColor text_color = CL_BLACK;
    TColor back_color = CL_WHITE;
    int row_height = 20;
    std::vector<int> column_widths; // one entry per column shown side by side
    // Cells column by column for the plain list, row by row for details.
    void Draw(const std::vector<std::vector<std::string>>& cells, int first_row, int first_column,
              int current_row, int current_column, bool whole_row);
};

class TFileBrowserNoDetails : public TPanel {
  public:
    explicit TFileBrowserNoDetails(TControl* owner);
    ~TFileBrowserNoDetails() override;
    TFileGrid* grid;
    TLabel* left_indicator;
    TLabel* right_indicator;
    int current_row = 0, current_column = 0, item_count = 0;
    int rows = 0, columns = 0, column_width = 1, visible_columns = 1, first_column = 0;
    std::vector<std::string> texts;

    void LayOut(int width, int height);
    void Fill(const std::vector<std::string>& row_texts);
    int Index() const { return current_column * rows + current_row; }
    void SetIndex(int index);
    void MoveByKey(int key);
    void Redraw();
};

class TFileBrowserDetails : public TPanel {
  public:
    explicit TFileBrowserDetails(TControl* owner);
    ~TFileBrowserDetails() override;
    TFileGrid* grid;
    TLabel* upper_label;
    TLabel* lower_label;
    TLabel* headers[4];
    int current_row = 0, item_count = 0;
    int visible_rows = 1, first_row = 0;
    std::vector<std::vector<std::string>> rows; // four texts a row

    void LayOut(int width, int height);
    void Fill(const std::vector<std::vector<std::string>>& row_cells);
    void SetIndex(int index);
    void MoveByKey(int key);
    void Redraw();
};

class TFileBrowser : public TPanel {
  public:
    explicit TFileBrowser(TControl* owner);
    ~TFileBrowser() override;
    TFileBrowserNoDetails* plain;
    TFileBrowserDetails* details;
    bool key_seen = false, key_done = false;
    std::vector<std::string> items;
    int last_key = 0;
    bool details_shown = true;

    void LayOut(int width, int height);
    void LoadItems();
    void UpdateCurrentItem();
    int WaitForKey();
    int GetItemIndex() const;
    void SetItemIndex(int index);
    void SetDetails(bool on);
    void GoToFirstSelected();
    // Moves the visible list by a key, as a key from WaitForKey does.
    void MoveByKey(int key);

  private:
    std::string row_text(int index) const;
    std::vector<std::string> details_row(int index) const;
    void fill_lists(bool keep_current);
};
