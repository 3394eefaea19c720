// Message-log viewer: the page index (wrapped lines, the empty last page, the
// 2000-page cap), the paging keys in both orders and the shown page numbers,
// and the export of both logs.
#include "zph10/files/log_viewer.h"

#include "zph10/files/load_flow.h"
#include "zph10/files/tests/files_fixture.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"

#include <cstdio>
#include <cstring>

namespace {

int last_page_of(const std::string& text, int lines_per_page, int chars_per_line,
                 std::vector<long>* starts = nullptr) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::vector<long> s;
    const int last = log_build_page_index(f, lines_per_page, chars_per_line, s);
    std::fclose(f);
    if (starts) *starts = s;
    return last;
}

TEST(LogViewer, PageIndexCountsScreenLines) {
    struct {
        std::string text;
        int lines, chars, last;
    } cases[] = {
        {"", 3, 10, 0},                          // empty: page 1 of 1
        {"a\nb\n", 3, 10, 0},                    // a short page
        {"a\nb\nc\n", 3, 10, 1},                 // an exact multiple ends in an empty page
        {"a\nb\nc\nd", 3, 10, 1},                // a last line without its line end
        {"0123456789012345\nb\n", 2, 10, 1},     // a long line takes two screen lines
        {"0123456789\nb\n", 3, 10, 0},           // a full screen line takes its line end
    };
    for (const auto& c : cases)
        EXPECT_EQ(last_page_of(c.text, c.lines, c.chars), c.last) << c.text;
    // Page starts fall on screen lines, inside a long file line too.
    std::vector<long> starts;
    EXPECT_EQ(last_page_of("abcdefghij\nk\n", 1, 4, &starts), 4);
    EXPECT_EQ(starts, (std::vector<long>{0, 4, 8, 11, 13}));
    // More than 2000 pages: the first 2000. Exactly 2000 full pages would
    // end in an empty 2001st: the index stops at the 2000th.
    for (const int lines : {2000, 2001, 2100}) {
        std::string big;
        for (int i = 0; i < lines; ++i)
            big += "line\n";
        EXPECT_EQ(last_page_of(big, 1, 10, &starts), LOG_MAX_PAGES - 1) << lines;
        EXPECT_EQ(starts.size(), size_t(LOG_MAX_PAGES)) << lines;
        EXPECT_EQ(starts.back(), 5 * (LOG_MAX_PAGES - 1)) << lines;
    }
}

TEST(LogViewer, PagingKeysFollowTheShownOrder) {
    enum { F3 = 317, F4 = 318, F7 = 321, F8 = 322, HOME = 327, PGUP = 329, END = 335, PGDN = 337 };
    struct {
        int key, page;
        bool reverse;
        int next;
    } cases[] = {
        {F3, 0, false, 0},   {PGUP, 2, false, 1}, {F4, 4, false, 4},  {PGDN, 1, false, 2},
        {F7, 3, false, 0},   {END, 1, false, 4},  {F3, 4, true, 4},   {PGUP, 1, true, 2},
        {F4, 0, true, 0},    {PGDN, 3, true, 2},  {HOME, 1, true, 4}, {F8, 3, true, 0},
        {'x', 2, false, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log_page_after_key(c.key, c.page, 4, c.reverse), c.next)
            << c.key << " " << c.page << " " << c.reverse;
    // Reverse numbering: the newest (last) page is shown as page 1.
    EXPECT_EQ(log_shown_page_number(4, 4, true), 1);
    EXPECT_EQ(log_shown_page_number(0, 4, true), 5);
    EXPECT_EQ(log_shown_page_number(0, 4, false), 1);
}

struct LogExport : RootFixture {
    int saved_graphics = 0;
    void SetUp() override {
        RootFixture::SetUp();
        saved_graphics = scr_graphics_started;
        scr_graphics_started = 0;
        if (!zph10keys_initialized) key_queue_init();
        key_queue_flush();
        load_set_home_directory("c:\\zph10\\");
    }
    void TearDown() override {
        key_queue_flush();
        scr_graphics_started = saved_graphics;
        RootFixture::TearDown();
    }
};

TEST_F(LogExport, BothLogsAreCopiedOrTheFirstFailureEndsIt) {
    make_file("c/zph10/msg_log.txt", "log\n");
    fs::create_directories(root / "c/out dir");
    key_queue_unget(13);
    EXPECT_EQ(export_message_logs("c:\\out dir"), 1); // no msg_cnt.txt yet
    EXPECT_EQ(slurp(root / "c/out dir/msg_log.txt"), "log\n");
    make_file("c/zph10/msg_cnt.txt", "counts\n");
    key_queue_unget(13);
    EXPECT_EQ(export_message_logs("c:\\out dir\\"), 0);
    EXPECT_EQ(slurp(root / "c/out dir/msg_cnt.txt"), "counts\n");
    key_queue_unget(13);
    EXPECT_EQ(export_message_logs("c:\\nowhere"), 1);
}

} // namespace
