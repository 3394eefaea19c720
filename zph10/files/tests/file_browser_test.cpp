/*
 * Checks the file browser from its plain functions up to the widget. Name shortening and cursor
 * moves are tested as tables without a screen; the widget tests then fill the global directory
 * lists, build the browse chain, load the browser and feed it queued keys. What ties them together
 * is that a row's index equals the item's position in the chain, since a caller uses the index to
 * find the chosen file.
 */
#include "zph10/files/file_browser.h"

#include "zph10/files/dirlist.h"
#include "zph10/files/tests/files_fixture.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Names are held to 30 characters: 23 of the stem, "~01" and ".cnc" make exactly 30. The two long
// names differ only beyond the cut, so they shorten alike and need numbers.
TEST(FileBrowserNames, ShortenedNamesAreNumbered) {
    const std::string forty = std::string(36, 'a') + ".cnc";
    const std::string forty_b = std::string(35, 'a') + "b.cnc";
    EXPECT_EQ(fb_shorten_name(forty), std::string(23, 'a') + "~01.cnc");
    // The ending starts at the first dot and is kept if it fits: ".a.b" with 20 z takes 24, "~01"
    // takes 3, so 3 of the stem remain. If the ending alone is too long, the stem goes and the
    // ending is cut to 27 with its dot. A name without a dot is cut with no number.
    struct {
        std::string in, out;
    } cases[] = {
        {"short.cnc", "short.cnc"},
        {std::string(30, 'x'), std::string(30, 'x')},
        {std::string(40, 'x'), std::string(30, 'x')},
        {"ab." + std::string(40, 'e'), "~01." + std::string(26, 'e')}, // long '.' part
        {std::string(10, 'n') + ".a.b" + std::string(20, 'z'),
         std::string(3, 'n') + "~01.a.b" + std::string(20, 'z')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fb_shorten_name(c.in), c.out) << c.in;
        EXPECT_EQ(fb_shorten_name(c.in).size(), std::min<size_t>(c.in.size(), 30)) << c.in;
    }

    std::vector<std::string> items;
    // A number already in the list is raised to the next free one. Names without a number, like
    // "same", are listed twice unchanged.
    fb_add_display_name(items, fb_shorten_name(forty));
    fb_add_display_name(items, fb_shorten_name(forty_b));
    fb_add_display_name(items, fb_shorten_name(forty));
    fb_add_display_name(items, "same");
    fb_add_display_name(items, "same");
    EXPECT_EQ(items, (std::vector<std::string>{std::string(23, 'a') + "~01.cnc",
                                               std::string(23, 'a') + "~02.cnc",
                                               std::string(23, 'a') + "~03.cnc", "same", "same"}));
    // Past ~99 the name is still listed, so every chain item keeps its row.
    items.clear();
    // The number has two digits: entry 98 gets ~99, and the two after it repeat ~99.
    for (int i = 0; i < 101; ++i)
        fb_add_display_name(items, "x~01.cnc");
    ASSERT_EQ(items.size(), 101u);
    EXPECT_EQ(items[98], "x~99.cnc");
    EXPECT_EQ(items[100], "x~99.cnc");
}

TEST(FileBrowserMoves, PlainListOf25ItemsIn10Rows) {
    // The columns hold 10, 10 and 5 items, so the last one is row 4 of column 2. Right from row 8
    // of column 1 would be item 28 and stops at that last item. Page keys go to the top row of the
    // neighbouring column, and an unknown key changes nothing.
    struct {
        int key, row, column, to_row, to_column;
    } cases[] = {
        {FB_KEY_RIGHT, 8, 1, 4, 2}, {FB_KEY_END, 0, 0, 4, 2},   {FB_KEY_DOWN, 9, 0, 0, 1},
        {FB_KEY_DOWN, 4, 2, 4, 2},  {FB_KEY_DOWN, 3, 2, 4, 2},  {FB_KEY_UP, 0, 1, 9, 0},
        {FB_KEY_UP, 0, 0, 0, 0},    {FB_KEY_LEFT, 5, 0, 0, 0},  {FB_KEY_LEFT, 5, 2, 5, 1},
        {FB_KEY_RIGHT, 2, 2, 4, 2}, {FB_KEY_RIGHT, 3, 0, 3, 1}, {FB_KEY_HOME, 7, 2, 0, 0},
        {FB_KEY_PGDN, 6, 0, 0, 1},  {FB_KEY_PGDN, 6, 1, 0, 2},  {FB_KEY_PGDN, 6, 2, 4, 2},
        {FB_KEY_PGUP, 6, 2, 0, 1},  {FB_KEY_PGUP, 6, 0, 0, 0},  {'x', 6, 1, 6, 1},
    };
    for (const auto& c : cases) {
        int row = c.row, column = c.column;
        fb_plain_move(c.key, 10, 1, 25, &row, &column);
        EXPECT_EQ(row, c.to_row) << c.key << " from " << c.column << "," << c.row;
        EXPECT_EQ(column, c.to_column) << c.key << " from " << c.column << "," << c.row;
    }
    int row = 0, column = 0;
    // With no items the position must stay where it was.
    fb_plain_move(FB_KEY_END, 10, 1, 0, &row, &column); // nothing to move over
    EXPECT_EQ(row + column, 0);
}

TEST(FileBrowserMoves, DetailsListPagesAndStops) {
    // The details list is one column, so a page is 10 rows: 3 goes to 13, 20 stops at 24 and 8
    // stops at 0. Left has no meaning here.
    struct {
        int key, row, to_row;
    } cases[] = {{FB_KEY_DOWN, 24, 24}, {FB_KEY_UP, 0, 0},    {FB_KEY_PGDN, 3, 13},
                 {FB_KEY_PGDN, 20, 24}, {FB_KEY_PGUP, 12, 2}, {FB_KEY_PGUP, 8, 0},
                 {FB_KEY_END, 1, 24},   {FB_KEY_LEFT, 5, 5}};
    for (const auto& c : cases) {
        int row = c.row;
        fb_details_move(c.key, 10, 25, &row);
        EXPECT_EQ(row, c.to_row) << c.key << " from " << c.row;
    }
}

struct BrowserTest : RootFixture {
    std::unique_ptr<TForm> form;
    std::unique_ptr<TFileBrowser> browser;
    void SetUp() override {
        RootFixture::SetUp();
        // The last argument 0 keeps a platform the caller has already set. This must come before
        // the application is created.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui_app();
        form = std::make_unique<TForm>();
        form->set_bounds(0, 0, 800, 600);
        // The queue outlives a single test, so it is set up once.
        if (!zph10keys_initialized) key_queue_init();
        browser = std::make_unique<TFileBrowser>(form.get());
    }
    void TearDown() override {
        // The browser was made on the form, so it goes first.
        browser.reset();
        form.reset();
        RootFixture::TearDown();
    }
    // A plain list laid out to show exactly ten rows.
    void ten_rows() {
        // Laid out twice: the row height is read after the first pass, and the second gives the
        // list ten such rows.
        browser->LayOut(600, 400);
        browser->LayOut(600, 10 * browser->plain->grid->row_height + 3);
    }
};

TEST_F(BrowserTest, KeysMoveTheRowTheCallerReads) {
    for (int i = 0; i < 25; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%02d.cnc", i);
        dirlist_insert(name, name, 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    }
    build_file_item_chain(3);
    // Building leaves the last item current; without this step the browser would not start at
    // index 0.
    file_item_move(1, 0);
    ten_rows();
    browser->LoadItems();
    ASSERT_EQ(browser->plain->rows, 10);
    ASSERT_EQ(browser->plain->columns, 3);
    EXPECT_EQ(browser->GetItemIndex(), 0);
    struct {
        int key, index;
    } steps[] = {{FB_KEY_END, 24}, {FB_KEY_LEFT, 14}, {FB_KEY_DOWN, 15}, {FB_KEY_HOME, 0}};
    for (const auto& s : steps) {
        // The key is queued beforehand so that the wait returns. A move key is both carried out
        // and handed to the caller.
        key_queue_unget(s.key);
        EXPECT_EQ(browser->WaitForKey(), s.key);
        EXPECT_EQ(browser->GetItemIndex(), s.index) << s.key;
    }
    key_queue_unget(FB_KEY_END);
    browser->WaitForKey();
    // Keys move the browser's row; the caller brings the chain position after it.
    file_item_move(1, browser->GetItemIndex());
    EXPECT_STREQ(file_item_name(), "p24.cnc");

    // Details and back keep the current item; a selection shows its mark.
    browser->SetDetails(true);
    EXPECT_EQ(browser->GetItemIndex(), 24);
    EXPECT_TRUE(browser->details->visible() || !browser->plain->visible());
    file_item_select();
    // Marking changes the chain item; the shown row gets its star through this update.
    browser->UpdateCurrentItem();
    EXPECT_EQ(browser->details->rows[24][0], "*p24.cnc");
    EXPECT_EQ(browser->details->rows[23][0], "  p23.cnc");
    EXPECT_FALSE(browser->details->rows[24][3].empty()); // a file's date
    browser->SetDetails(false);
    EXPECT_EQ(browser->GetItemIndex(), 24);
    EXPECT_EQ(browser->plain->texts[24], "*p24.cnc");

    browser->SetItemIndex(3);
    // Moves the chain position as well as the row.
    browser->GoToFirstSelected();
    EXPECT_EQ(browser->GetItemIndex(), 24);
    EXPECT_EQ(file_item_position(), 24);
}

// If a name were dropped or merged, the rows below it would shift and the caller would pick the
// wrong file. A drive shows its name, vendor and description, and an entry without a name shows
// its path.
TEST_F(BrowserTest, RowsFollowTheChainWhateverTheNames) {
    dirlist_insert("sub", "c:\\sub", 0, FA_DIRECTORY, 0, 0, 0, &subdirectory_list);
    dirlist_insert("e:\\", "e:\\", 0, FA_DIRECTORY, 0, 0, 0, &drive_list);
    std::snprintf(drive_list.first->programmer, DIRLIST_PROGRAMMER_SIZE, "Kingmax");
    std::snprintf(drive_list.first->description, DIRLIST_DESCRIPTION_SIZE, "Flash");
    dirlist_insert("", "c:\\", 0, FA_DIRECTORY, 0, 0, 0, &recent_list);
    const std::string long_ext = "x." + std::string(40, 'e');
    dirlist_insert(long_ext.c_str(), long_ext.c_str(), 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    dirlist_insert("z.cnc", "z.cnc", 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    build_file_item_chain(0);
    ten_rows();
    browser->LoadItems();
    ASSERT_EQ(browser->items.size(), 5u);
    EXPECT_EQ(browser->items[0], "[ e:\\ Kingmax Flash ]");
    EXPECT_EQ(browser->items[1], "[ c:\\ ]");
    EXPECT_EQ(browser->items[2], "[ sub ]");
    EXPECT_EQ(browser->items[4], "z.cnc");
    browser->SetItemIndex(4);
    file_item_move(1, browser->GetItemIndex());
    EXPECT_STREQ(file_item_name(), "z.cnc");
}

// The details list's date column holds a date whole, at any width of the
// browser: the description gives up what the date lacks.
TEST_F(BrowserTest, DateColumnHoldsTheWidestDate) {
    // The bitmap is there only to measure text with its canvas.
    TBitmap measure(1, 1);
    measure.canvas()->font.name = "Helvetica";
    measure.canvas()->font.size = std::max(1, static_cast<int>(12 * GetScreenScale()));
    // The dates have equal length but different widths in a proportional font, so the widest is
    // taken.
    int widest = 0;
    for (const char* date : {"28-May-2088, 08:08", "30-Sep-2026, 23:59", "14-Dec-2026, 21:14"})
        widest = std::max(widest, measure.canvas()->text_width(mlgt_to_wide(date)));
    for (int width : {420, 596, 800}) {
        browser->LayOut(width, 300);
        const std::vector<int>& columns = browser->details->grid->column_widths;
        ASSERT_EQ(columns.size(), 4u);
        // The text starts 2 pixels into its cell.
        EXPECT_GE(columns[3], widest + 2) << width;
        int total = 0;
        for (int w : columns)
            total += w;
        EXPECT_LE(total, width) << width;
        // The description may shrink, but it keeps more than half the width of the second column.
        EXPECT_GT(columns[2], columns[1] / 2) << width;
    }
}

TEST_F(BrowserTest, EmptyChainGivesEmptyLists) {
    ten_rows();
    browser->LoadItems();
    EXPECT_TRUE(browser->items.empty());
    // The index is 0 even without items, so a caller cannot tell an empty list by it.
    EXPECT_EQ(browser->GetItemIndex(), 0);
    key_queue_unget(FB_KEY_DOWN);
    EXPECT_EQ(browser->WaitForKey(), FB_KEY_DOWN);
    EXPECT_EQ(browser->GetItemIndex(), 0);
}

} // namespace
