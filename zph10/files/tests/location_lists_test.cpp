/*
 * Checks the remembered-path lists: how they are read, reordered, trimmed and written back.
 * Loading fills one shared structure from files named after the two words given to it; the add,
 * delete and set calls change only memory until a save call writes the file. Each list has a
 * cursor, and much of the checking is about where it stands after a change. The tests compare both
 * the list in memory and the raw bytes on disk.
 */
#include "zph10/files/location_lists.h"

#include "zph10/base/os_file.h"
#include "zph10/files/tests/files_fixture.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

// The lists lie in the home, as the control keeps them.
struct LocationTest : RootFixture {
    std::string dir() { return root.string() + "/c/zph10/"; }
    // Copies the paths in list order, newest first, so a test can compare them after the list
    // itself has changed.
    std::vector<std::string> history() {
        std::vector<std::string> out;
        for (location_entry* e = location_lists.history.first; e; e = e->next)
            out.emplace_back(e->path);
        return out;
    }
    // Returns the bytes unaltered, line feeds included; a missing file reads as an empty string.
    std::string file(const char* kind) {
        std::ifstream f(root / "c/zph10" / (std::string("locations.load.recent.") + kind));
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(LocationTest, ReadsLinesWithoutOneTrailingBackslash) {
    // The first line loses its carriage return and its one backslash. The second ends in two
    // backslashes and keeps one. The third has 3 + 300 = 303 characters and is cut to 254.
    write("c/zph10/locations.load.recent.history",
          "c:\\one\\\r\nc:\\two\\\\\nc:\\" + std::string(300, 'x') + "\nc:\\last");
    ASSERT_EQ(location_lists_load(dir().c_str(), "load", "recent"), 0);
    const std::vector<std::string> h = history();
    ASSERT_EQ(h.size(), 3u); // the last line has no line feed
    EXPECT_EQ(h[0], "c:\\one");
    EXPECT_EQ(h[1], "c:\\two\\");
    EXPECT_EQ(h[2].size(), 254u);
    EXPECT_EQ(location_history_current(), location_lists.history.first);
    EXPECT_EQ(location_default_current(), nullptr); // missing file: empty list
}

TEST_F(LocationTest, HistoryIsAMostRecentlyUsedListOfFifteen) {
    ASSERT_EQ(location_lists_load(dir().c_str(), "load", "recent"), 0);
    // Each path goes in at the front, so p15 ends up first and p1 last.
    for (int i = 1; i <= 15; ++i)
        ASSERT_EQ(location_history_add(("p" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(location_history_count(), 15);
    EXPECT_EQ(history().front(), "p15");
    EXPECT_EQ(history().back(), "p1");

    struct {
        const char* add;
        const char* first;
        const char* last;
        int count;
    } steps[] = {
        {"p13", "p13", "p1", 15}, // third: moved to the front, nothing lost
        {"p16", "p16", "p2", 15}, // a 16th path forgets the oldest
        {"P16", "P16", "p3", 15}, // letter case counts
        {"p16", "p16", "p3", 15},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(location_history_add(s.add), 0);
        EXPECT_EQ(history().front(), s.first) << s.add;
        EXPECT_EQ(history().back(), s.last) << s.add;
        EXPECT_EQ(location_history_count(), s.count) << s.add;
        // The cursor returns to the newest entry after each add, including one that only moves an
        // existing path.
        EXPECT_EQ(location_history_current(), location_lists.history.first);
    }
    location_history_save();
    // The file has one path per line in list order, so loading it again needs no sorting.
    std::string expected;
    for (const std::string& p : history())
        expected += p + "\n";
    EXPECT_EQ(file("history"), expected);
    // Read back the same.
    const std::vector<std::string> before = history();
    ASSERT_EQ(location_lists_load(dir().c_str(), "load", "recent"), 0);
    EXPECT_EQ(history(), before);
}

TEST_F(LocationTest, DeleteMovesTheCursorAndNextStopsAtTheEnd) {
    write("c/zph10/locations.load.recent.history", "a\nb\nc\n");
    ASSERT_EQ(location_lists_load(dir().c_str(), "load", "recent"), 0);
    location_history_next();
    location_history_next(); // on c, the last
    // There is no entry after c, so the cursor falls back to b.
    location_history_delete();
    ASSERT_NE(location_history_current(), nullptr);
    EXPECT_STREQ(location_history_current()->path, "b");
    location_history_rewind();
    location_history_delete(); // a: the cursor goes to the following entry
    EXPECT_STREQ(location_history_current()->path, "b");
    location_history_delete();
    EXPECT_EQ(location_history_current(), nullptr);
    EXPECT_EQ(location_history_count(), 0);
    location_history_delete(); // nothing to delete
    // Asked twice, to show that stepping through an empty list keeps failing without harm to the
    // cursor.
    EXPECT_FALSE(location_history_next());
    EXPECT_FALSE(location_history_next());
    location_history_save();
    EXPECT_EQ(file("history"), "");
}

TEST_F(LocationTest, DefaultIsOneEntryWrittenBack) {
    ASSERT_EQ(location_lists_load(dir().c_str(), "load", "recent"), 0);
    ASSERT_EQ(location_default_set("c:\\first"), 0);
    // The second set replaces the first instead of adding an entry, so the list stays one long.
    ASSERT_EQ(location_default_set("c:\\second"), 0);
    EXPECT_STREQ(location_default_current()->path, "c:\\second");
    EXPECT_EQ(location_lists.default_list.first->next, nullptr);
    location_default_save();
    EXPECT_EQ(file("default"), "c:\\second\n");
}

// On a full disk both lists keep what they held on disk.
TEST_F(LocationTest, FullDiskKeepsBothLists) {
    write("c/zph10/locations.load.recent.history", "a\nb\n");
    write("c/zph10/locations.load.recent.default", "c:\\kept\n");
    ASSERT_EQ(location_lists_load(dir().c_str(), "load", "recent"), 0);
    ASSERT_EQ(location_history_add("c:\\new"), 0);
    ASSERT_EQ(location_default_set("c:\\other"), 0);
    // A budget of 0 bytes fails at the first write; 3 bytes fail partway, since both new contents
    // are longer. Either way the old file has to survive whole.
    for (long long budget : {0LL, 3LL}) {
        osi_fault_disk_space(budget);
        location_history_save();
        location_default_save();
        // Lifts the limit again before the files are read back, so it cannot leak into later
        // tests.
        osi_fault_disk_space(-1);
        EXPECT_EQ(file("history"), "a\nb\n") << budget;
        EXPECT_EQ(file("default"), "c:\\kept\n") << budget;
    }
}

} // namespace
