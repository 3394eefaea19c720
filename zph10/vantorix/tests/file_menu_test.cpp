// The file menu's list: moving the page and the cursor through the grid and
// the details column, the items' texts, picking a file or a directory in
// Delete File, and the details view with each program's Header.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "zph10/files/dirlist.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"
#include "zph10/vantorix/tests/screen_fixture.h"
#include "zph10/vantorix/file_menu.h"

namespace {

enum : int {
    Q_PGUP = 0x01000016,
    Q_PGDN = 0x01000017,
    Q_F4 = 0x01000033,
    Q_F5 = 0x01000034,
    Q_F9 = 0x01000038,
};

// Each case: items, rows x columns, cursor or not, page start, column and
// row before; keys; page start, column and row after. The grid cases have 3
// rows of 2 columns: a page shows items top..top+5, down the columns.
TEST(FileMenuList, KeysMoveThePageAndTheCursor) {
    struct {
        const char* what;
        int n, rows, columns;
        bool cursor;
        int top, column, row;
        std::vector<int> keys;
        int top_after, column_after, row_after;
    } cases[] = {
        {"down runs into the next column", 10, 3, 2, true, 0, 0, 2, {VK_DOWN}, 0, 1, 0},
        {"down past the page scrolls a column", 10, 3, 2, true, 0, 1, 2, {VK_DOWN}, 3, 1, 0},
        {"down stops at the last item", 8, 3, 2, true, 3, 1, 1, {VK_DOWN}, 3, 1, 1},
        {"up runs back into the column before", 10, 3, 2, true, 0, 1, 0, {VK_UP}, 0, 0, 2},
        {"up at the first item stays", 10, 3, 2, true, 0, 0, 0, {VK_UP, VK_LEFT}, 0, 0, 0},
        {"up at the page's first item scrolls back", 10, 3, 2, true, 3, 0, 0, {VK_UP}, 0, 0, 2},
        {"right needs an item in that row", 5, 3, 2, true, 0, 0, 2, {VK_RIGHT}, 0, 0, 2},
        {"right in the last column scrolls and keeps to the items", 8, 3, 2, true, 0, 1, 2,
         {VK_RIGHT}, 3, 1, 1},
        {"left in the first column scrolls back", 10, 3, 2, true, 6, 0, 1, {VK_LEFT}, 3, 0, 1},
        {"home: the page's first item", 10, 3, 2, true, 3, 1, 1, {VK_HOME}, 3, 0, 0},
        {"home twice: the list's start", 10, 3, 2, true, 3, 1, 1, {VK_HOME, VK_HOME}, 0, 0, 0},
        {"end: the page's last item", 10, 3, 2, true, 0, 0, 0, {VK_END}, 0, 1, 2},
        {"end twice: the last page", 10, 3, 2, true, 0, 0, 0, {VK_END, VK_END}, 6, 1, 0},
        {"page down to the last page, then its last item", 20, 3, 2, true, 0, 0, 0,
         {VK_PGDN, VK_PGDN, VK_PGDN, VK_PGDN}, 15, 1, 1},
        {"page up back to the start, then the first item", 20, 3, 2, true, 15, 1, 1,
         {VK_PGUP, VK_PGUP, VK_PGUP, VK_PGUP}, 0, 0, 0},
        {"without a cursor down scrolls a column", 20, 3, 2, false, 0, 0, 0, {VK_DOWN}, 3, 0, 0},
        {"without a cursor end shows the last page", 20, 3, 2, false, 0, 0, 0, {VK_END}, 15, 0, 0},
        {"without a cursor page down", 20, 3, 2, false, 3, 0, 0, {VK_PGDN}, 9, 0, 0},
        {"a short list does not scroll", 4, 3, 2, false, 0, 0, 0, {VK_END, VK_PGDN, VK_RIGHT}, 0,
         0, 0},
        {"details: down at the last row scrolls", 30, 10, 1, true, 0, 0, 9, {VK_DOWN}, 1, 0, 9},
        {"details: end twice", 30, 10, 1, true, 0, 0, 2, {VK_END, VK_END}, 20, 0, 9},
        {"details: page down at the end goes to the last row", 30, 10, 1, true, 20, 0, 3,
         {VK_PGDN}, 20, 0, 9},
        {"details without a cursor: down scrolls", 30, 10, 1, false, 0, 0, 0, {VK_DOWN, VK_DOWN},
         2, 0, 0},
    };
    for (const auto& c : cases) {
        vtx_fm_view v;
        v.count = c.n;
        v.rows = c.rows;
        v.columns = c.columns;
        v.cursor = c.cursor;
        v.top = c.top;
        v.column = c.column;
        v.row = c.row;
        for (int k : c.keys)
            vtx_fm_step(v, k);
        EXPECT_EQ(v.top, c.top_after) << c.what;
        EXPECT_EQ(v.column, c.column_after) << c.what;
        EXPECT_EQ(v.row, c.row_after) << c.what;
        // The cursor always stands on an item.
        if (c.cursor) {
            EXPECT_LT(v.top + v.column * v.rows + v.row, c.n) << c.what;
        }
    }
}

TEST(FileMenuList, ALayoutChangeKeepsThePickedItem) {
    // Item 13 picked in a details column of 10 rows: in a grid of 4 rows it
    // is column 0, row 1 of the page that starts at 12.
    vtx_fm_view v{.count = 30, .rows = 4, .columns = 4, .cursor = true, .top = 10, .row = 3};
    vtx_fm_fit_view(v);
    EXPECT_EQ(v.top, 12);
    EXPECT_EQ(v.row, 1);
    // Back to a details column of 2 rows: the row stays within the page.
    v.columns = 1;
    v.rows = 2;
    v.row = 3;
    vtx_fm_fit_view(v);
    EXPECT_EQ(v.top + v.row, 15);
    EXPECT_EQ(v.row, 1);
}

TEST(FileMenuList, ItemTexts) {
    struct {
        const char* name;
        int attributes;
        const char* shown_directory;
        const char* text;
    } cases[] = {
        {"part7.vtx", FA_ARCHIVE, "c:\\vantorix\\", " part7"},
        {"averyveryverylongname.VTX", FA_ARCHIVE, "c:\\vantorix\\", " averyveryve~01"},
        {"fourteen_chars.dxf", FA_ARCHIVE, "c:\\vantorix\\", " fourteen_chars"},
        {"square_circle.dxf", FA_ARCHIVE, "c:\\zph10\\ncfiles\\", " square_circle"},
        {"noext", FA_ARCHIVE, "c:\\vantorix\\", " noext"},
        {"jobs", FA_DIRECTORY, "c:\\vantorix\\", "[jobs]"},
        {"..", FA_DIRECTORY, "c:\\vantorix\\jobs\\", "[^vantorix]"},
        {"..", FA_DIRECTORY, "c:\\vantorix\\", "[..]"},
        {"c:\\", FA_DIRECTORY, "c:\\vantorix\\", "[c:\\]"},
    };
    for (const auto& c : cases) {
        dirlist_entry e{};
        std::snprintf(e.name, sizeof e.name, "%s", c.name);
        e.attributes = c.attributes;
        EXPECT_EQ(vtx_fm_item_text(&e, c.shown_directory), c.text) << c.name;
    }
}

// Long names that begin alike stay apart in the list: each takes the next
// number; a short name is shown as it is.
TEST(FileMenuList, LongNamesAreNumberedApart) {
    std::vector<dirlist_entry> entries(4);
    const char* const names[] = {"engraving_plate_left.dxf", "engraving_plate_right.dxf",
                                 "engraving_p.dxf", "engraving_plate_top.dxf"};
    std::vector<dirlist_entry*> items;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::snprintf(entries[i].name, sizeof entries[i].name, "%s", names[i]);
        entries[i].attributes = FA_ARCHIVE;
        items.push_back(&entries[i]);
    }
    EXPECT_EQ(vtx_fm_item_texts(items, "c:\\drawings\\"),
              (std::vector<std::string>{" engraving_p~01", " engraving_p~02", " engraving_p",
                                        " engraving_p~03"}));
}

struct FileMenu : VtxScreenFixture {
    // The menu's texts as the operator sees them at each key wait.
    std::string shown_directory;
    std::vector<std::string> rows;

    void SetUp() override {
        VtxScreenFixture::SetUp();
        alloc_job_data();
        misc_job_data->vtx_filelist_details_on_flag = 0;
        std::snprintf(vantorix_path, sizeof vantorix_path, "%s", "c:\\vantorix\\");
        vtx_program_path[0] = 0;
        on_key_wait = [this] {
            if (active_MB_menu_id != VTX_MENU_FILE) return;
            // The background pass reads the details of one file a time.
            doing_background_tasks = 1;
            mb_background_hook();
            doing_background_tasks = 0;
            rows.clear();
            for (const auto& row : MenuB_menu[VTX_MENU_FILE].rows) {
                std::string line;
                for (const auto& c : row->row_cells) {
                    char text[320] = "";
                    mb_format_cell_value(c.get(), text);
                    std::string t = text;
                    while (!t.empty() && t.back() == ' ')
                        t.pop_back();
                    if (!t.empty()) line += "[" + t + "]";
                    if (row->row_id == -3 && c->cell_id == 1) shown_directory = t;
                }
                rows.push_back(line);
            }
        };
    }
    void TearDown() override {
        free_file_list(0);
        VtxScreenFixture::TearDown();
    }
    bool has_row(const std::string& text) const {
        for (const std::string& r : rows)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    // A program whose Header names its programmer and description.
    void program(const char* path, const char* programmer, const char* description) {
        std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path);
        vtx_operation* h = append(VTX_HEADER);
        vp_set_text(h, header_p::PROGRAMMER, header_p::PROGRAMMER_SIZE, programmer);
        vp_set_text(h, header_p::DESCRIPTION, header_p::DESCRIPTION_SIZE, description);
        append(VTX_END_PROGRAM);
        ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0);
        vtx_list_clear(VTX_LIST_PROGRAM);
        vtx_program_path[0] = 0;
    }
};

// Delete File picks from the list: End goes to the last file, Up walks back,
// Enter on a directory shows it, Enter on a file asks and deletes it.
TEST_F(FileMenu, DeleteFilePicksFilesAndDirectoriesFromTheList) {
    for (const char* f : {"c/vantorix/a.vtx", "c/vantorix/b.vtx", "c/vantorix/c.vtx",
                          "c/vantorix/old/x.vtx", "c/vantorix/notes.txt"})
        root.write(f, "x");
    std::string directory_after_enter;
    keys({Q_F5, Q_END, Q_UP, Q_ENTER});
    type("y");
    // Now on a again after the list is read back; up to the directory.
    keys({Q_END, Q_UP, Q_UP, Q_ENTER});
    keys({Q_END, Q_ENTER});
    type("y");
    keys({Q_ESC, Q_ESC});
    vtx_file_menu(0);
    EXPECT_TRUE(std::filesystem::exists(root.path("c/vantorix/a.vtx")));
    EXPECT_FALSE(std::filesystem::exists(root.path("c/vantorix/b.vtx")));
    EXPECT_TRUE(std::filesystem::exists(root.path("c/vantorix/c.vtx")));
    EXPECT_FALSE(std::filesystem::exists(root.path("c/vantorix/old/x.vtx")));
    EXPECT_TRUE(std::filesystem::exists(root.path("c/vantorix/notes.txt")));
    EXPECT_EQ(shown_directory, "c:\\vantorix\\old\\");
    EXPECT_EQ(vtx_file_menu_key, VK_ESC);
}

TEST_F(FileMenu, DetailsShowEachProgramsHeaderAndToggleBack) {
    program("c:\\vantorix\\bracket.vtx", "Ann", "Left bracket");
    program("c:\\vantorix\\blank.vtx", "", "");
    root.write("c/vantorix/jobs/keep.txt", "x");
    bool seen = false;
    keys({Q_F9});
    on_key_wait = [this, &seen, wait = on_key_wait] {
        wait();
        if (has_row("[ bracket][Ann][Left bracket]")) {
            seen = true;
            EXPECT_TRUE(has_row("[ blank][--][--]"));
            EXPECT_TRUE(has_row("[[jobs]][Sub-directory]"));
            EXPECT_TRUE(has_row("[File][Programmer][Description][Date Modified]"));
        }
    };
    // The background pass reads one file per key wait: a few waits.
    keys({Q_DOWN, Q_UP, Q_DOWN, Q_UP, Q_F9, Q_ESC});
    vtx_file_menu(0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(misc_job_data->vtx_filelist_details_on_flag, 0);
    // Back in the grid the names stand in columns, without details.
    EXPECT_TRUE(has_row("[ blank]"));
    EXPECT_FALSE(has_row("[Ann]"));
}


// Load Dxf starts in the drawing directory, or in the directory of the
// drawing at hand; a missing name clears the choice and keeps the menu, a
// found drawing is handed over, Esc hands over nothing.
TEST_F(FileMenu, LoadDxfHandsThePickedDrawingToTheImport) {
    const std::string saved_cad_path = cad_path;
    root.write("c/drawings/bracket.dxf", "x");
    root.write("c/drawings/older/plate.dxf", "x");
    std::snprintf(cad_path, sizeof cad_path, "%s", "c:\\drawings\\");
    // A program elsewhere does not move the drawing directory.
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", "c:\\vantorix\\p.vtx");
    std::string first_directory;
    bool name_cleared = false;
    on_key_wait = [this, &first_directory, &name_cleared, wait = on_key_wait] {
        wait();
        if (first_directory.empty()) first_directory = shown_directory;
        if (vtx_dxf_file_name.empty()) name_cleared = true;
    };

    vtx_dxf_file_name.clear();
    keys({Q_ESC});
    vtx_file_menu(-1);
    EXPECT_EQ(first_directory, "c:\\drawings\\");
    EXPECT_TRUE(vtx_dxf_file_name.empty());
    EXPECT_EQ(vtx_file_menu_key, VK_ESC);

    vtx_dxf_file_name = "c:\\drawings\\older\\plate.dxf";
    first_directory.clear();
    name_cleared = false;
    type("nothere");
    keys({Q_ENTER});
    type("plate");
    keys({Q_ENTER});
    vtx_file_menu(-1);
    EXPECT_EQ(first_directory, "c:\\drawings\\older\\");
    EXPECT_TRUE(name_cleared);
    EXPECT_EQ(vtx_dxf_file_name, "c:\\drawings\\older\\plate.dxf");
    EXPECT_EQ(vtx_file_menu_key, 0);
    std::snprintf(cad_path, sizeof cad_path, "%s", saved_cad_path.c_str());
}

// Save As offers the program's name for editing; the typed name is saved,
// with the extension found for it.
TEST_F(FileMenu, SaveAsSavesUnderTheTypedName) {
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", "c:\\vantorix\\first.vtx");
    append(VTX_HEADER);
    append(VTX_END_PROGRAM);
    std::string offered;
    on_key_wait = [this, &offered, wait = on_key_wait] {
        wait();
        if (offered.empty() && has_row("[Save part as:]")) offered = rows.back();
    };
    keys({Q_F4});
    type("part7");
    keys({Q_ENTER});
    vtx_file_menu(0);
    EXPECT_NE(offered.find("first"), std::string::npos) << offered;
    EXPECT_TRUE(std::filesystem::exists(root.path("c/vantorix/part7.vtx")));
    EXPECT_EQ(std::string(vtx_program_path), "c:\\vantorix\\part7.vtx");
    EXPECT_EQ(vtx_file_menu_key, 0);
}

} // namespace
