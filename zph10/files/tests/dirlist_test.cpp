/*
 * Checks the global directory lists and the browse chain built from them, then drive detection
 * against faked system files. Tests fill the lists by hand or by reading a directory tree under
 * the test root, and compare their order through two helpers: one walks a list's links, the other
 * steps through the chain. The chain is separate from the lists: it must be built after they are
 * filled, and freeing a list empties it.
 */
#include "zph10/files/dirlist.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/files/location_lists.h"
#include "zph10/files/tests/files_fixture.h"

#include <climits>
#include <string>
#include <vector>

namespace {

// Names of a list in list order.
std::vector<std::string> names(const dirlist_head& list) {
    // Follows the forward links alone; the sorting test checks the back links itself.
    std::vector<std::string> out;
    for (dirlist_entry* e = list.first; e; e = e->next)
        out.emplace_back(e->name);
    return out;
}

// Names of the browse chain from its first item; the position ends on it.
std::vector<std::string> chain_names() {
    std::vector<std::string> out;
    // An empty chain has a null name, which must not reach a std::string.
    if (no_file_item()) return out;
    file_item_move(1, 0);
    // The first item is read before any move. A relative move returns the steps really made, so 1
    // means another item was reached and 0 means the end.
    do
        out.emplace_back(file_item_name());
    while (file_item_move(0, 1) == 1);
    file_item_move(1, 0);
    return out;
}

using DirlistTest = RootFixture;

TEST_F(DirlistTest, DirectoryViewListsUpButNotDotUnlessAsked) {
    make_file("c/zph10/ncfiles/b.cnc", "G0");
    make_file("c/zph10/ncfiles/A.CNC", "G0");
    make_file("c/zph10/ncfiles/notes.txt", "x");
    fs::create_directories(root / "c/zph10/ncfiles/sub");
    // The directory comes without a closing backslash here and with one further down; both forms
    // must work. The pattern holds two alternatives split by a semicolon and filters files only:
    // "sub" is listed although it matches neither.
    ASSERT_EQ(read_directory_lists("c:\\zph10\\ncfiles", "*.cnc;*.CNC", false), 0);
    EXPECT_EQ(names(subdirectory_list), (std::vector<std::string>{"..", "sub"}));
    EXPECT_EQ(names(file_list), (std::vector<std::string>{"A.CNC", "b.cnc"}));
    EXPECT_STREQ(file_list.first->path, "c:\\zph10\\ncfiles\\A.CNC");
    EXPECT_EQ(file_list.first->attributes & FA_DIRECTORY, 0);
    // Reading fills the lists but builds no chain.
    EXPECT_TRUE(no_file_item());

    // The last argument adds "." to the subdirectories; ".." is listed with or without it.
    ASSERT_EQ(read_directory_lists("c:\\zph10\\ncfiles\\", "*", true), 0);
    EXPECT_EQ(names(subdirectory_list), (std::vector<std::string>{".", "..", "sub"}));
    EXPECT_EQ(names(file_list), (std::vector<std::string>{"A.CNC", "b.cnc", "notes.txt"}));

    // A missing directory is an empty view, not an error.
    EXPECT_EQ(read_directory_lists("c:\\nowhere\\", "*", false), 0);
    EXPECT_EQ(file_list.first, nullptr);
}

// Case is ignored, so "prog" and "PROG" tie and the later one goes behind. A comparison by bytes
// would put "PROG" first. "Alpha", inserted last, still moves to the front.
TEST_F(DirlistTest, EqualNamesKeepInsertionOrder) {
    dirlist_insert("prog", "c:\\1\\prog", 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    dirlist_insert("PROG", "c:\\2\\PROG", 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    dirlist_insert("Alpha", "c:\\3\\Alpha", 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    EXPECT_EQ(names(file_list), (std::vector<std::string>{"Alpha", "prog", "PROG"}));
}

// Kind 0 chains all the lists in a fixed order: drives, single entry, recent, subdirectories,
// files. The inserts below come in another order on purpose.
TEST_F(DirlistTest, BrowseChainOrderAndMoves) {
    dirlist_insert("f1", "c:\\f1", 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    dirlist_insert("d1", "c:\\d1", 0, FA_DIRECTORY, 0, 0, 0, &subdirectory_list);
    dirlist_add_single_entry("single", 0);
    dirlist_insert("e:\\", "e:\\", 0, FA_DIRECTORY, 0, 0, 0, &drive_list);
    dirlist_insert("r1", "c:\\r1", 0, FA_DIRECTORY, 0, 0, 0, &recent_list);
    build_file_item_chain(0);
    EXPECT_STREQ(file_item_name(), "f1"); // building leaves the last item current
    EXPECT_EQ(chain_names(), (std::vector<std::string>{"e:\\", "single", "r1", "d1", "f1"}));
    EXPECT_TRUE(file_item_is_drive());

    // Another order: the position emptied, then list by list.
    free_file_list(6);
    // Kind 6 drops the chain but keeps the lists, since f1 and d1 are chained again below without
    // new inserts.
    EXPECT_EQ(file_item_position(), -1);
    // Kind 3 adds the files and kind 1 the subdirectories, each behind what is already chained, so
    // the order of the calls is the order of browsing.
    build_file_item_chain(3);
    build_file_item_chain(1);
    EXPECT_EQ(chain_names(), (std::vector<std::string>{"f1", "d1"}));

    // Kind 0 empties the lists too; otherwise f1 would stand among the three new files.
    free_file_list(0);
    dirlist_insert("a", "c:\\a", 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    dirlist_insert("b", "c:\\b", 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    dirlist_insert("c", "c:\\c", 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    build_file_item_chain(3);
    // Origin 1 counts from the first item, 0 from the current one, 2 from the last. The rows share
    // one position, so their order matters: from 0, a move of 5 stops at 2 after 2 steps; from 2,
    // a move of -9 stops at 0 after -2; origin 2 with -1 lands on 1.
    struct {
        int origin, count, steps, position;
    } moves[] = {{1, 0, 0, 0}, {0, 5, 2, 2}, {0, -9, -2, 0}, {2, -1, -1, 1}, {0, 1, 1, 2}};
    for (const auto& m : moves) {
        EXPECT_EQ(file_item_move(m.origin, m.count), m.steps) << m.origin << " " << m.count;
        EXPECT_EQ(file_item_position(), m.position) << m.origin << " " << m.count;
    }
    EXPECT_TRUE(file_item_is_file());
    // Whichever kind is freed, the position is lost: it reads -1, moves make no step and the name
    // is null. A caller has to build the chain again before browsing on.
    for (int kind : {1, 2, 3, 4, 5, 6, 0}) {
        build_file_item_chain(3);
        free_file_list(kind);
        EXPECT_EQ(file_item_position(), -1) << kind;
        EXPECT_EQ(file_item_move(0, 1), 0);
        EXPECT_EQ(file_item_name(), nullptr);
        EXPECT_FALSE(file_item_is_file());
    }
}

TEST_F(DirlistTest, SortingByNameAndByDate) {
    // Times at both ends of the range: a subtracting comparison would overflow.
    struct {
        const char* name;
        int time;
    } files[] = {{"mid", 1000}, {"Old", INT_MIN}, {"new", INT_MAX}, {"b", 0}};
    for (const auto& f : files)
        dirlist_insert(f.name, f.name, 0, FA_ARCHIVE, f.time, 0, 0, &file_list);
    // By name, case is ignored: bytewise "Old" would come before "b". By date, the order follows
    // the times INT_MIN, 0, 1000 and INT_MAX.
    struct {
        bool by_date, descending;
        std::vector<std::string> order;
    } cases[] = {
        {true, true, {"new", "mid", "b", "Old"}},
        {true, false, {"Old", "b", "mid", "new"}},
        {false, false, {"b", "mid", "new", "Old"}},
        {false, true, {"Old", "new", "mid", "b"}},
    };
    // One list goes through all the cases, so each sort starts from the order the previous one
    // left.
    for (const auto& c : cases) {
        sort_file_list(c.by_date, c.descending);
        EXPECT_EQ(names(file_list), c.order) << c.by_date << c.descending;
        // The back links follow the new order too.
        EXPECT_STREQ(file_list.last->name, c.order.back().c_str());
        // The entry before the last of four is the third, index 2.
        EXPECT_STREQ(file_list.last->prev->name, c.order[2].c_str());
    }
}

TEST_F(DirlistTest, RecentListSortedByDateShowsStaticThenHistory) {
    // The lists lie in the home, as the control keeps them.
    write("c/zph10/locations.load.recent.static", "c:\\zph10\\Static2\nc:\\Static1\\\n");
    write("c/zph10/locations.load.recent.history", "c:\\h\\c3\nc:\\h\\a1\nc:\\h\\b2\n");
    // The location lists must be loaded first; the recent list is then made from them.
    ASSERT_EQ(location_lists_load((root.string() + "/c/zph10/").c_str(), "load", "recent"), 0);
    ASSERT_EQ(dirlist_read_recent(FA_DIRECTORY), 0);
    // After reading, the order is by name without regard to case, static and history entries
    // mixed. The name is the last part of the path.
    EXPECT_EQ(names(recent_list),
              (std::vector<std::string>{"a1", "b2", "c3", "Static1", "Static2"}));
    // Sorting by date here gives the order of the lines in the two files, static ones first:
    // Static2 before Static1, then c3, a1, b2.
    sort_recent_list(true, false);
    EXPECT_EQ(names(recent_list),
              (std::vector<std::string>{"Static2", "Static1", "c3", "a1", "b2"}));
    // The closing backslash of the static line is gone from the path.
    EXPECT_STREQ(recent_list.first->next->path, "c:\\Static1");
}

TEST_F(DirlistTest, SelectionCopyReplacesTheFileList) {
    for (const char* n : {"a", "b", "c"})
        dirlist_insert(n, n, 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    // With nothing marked the copy still succeeds, and keeping the selection then leaves an empty
    // file list, not the old one.
    ASSERT_EQ(dirlist_copy_selected_files(), 0);
    keep_selected_files();
    EXPECT_TRUE(no_file_item());
    EXPECT_EQ(file_list.first, nullptr);

    for (const char* n : {"a", "b", "c"})
        dirlist_insert(n, n, 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    file_list.first->selected = 1;
    file_list.last->selected = 1;
    ASSERT_EQ(dirlist_copy_selected_files(), 0);
    // Inserted after the copy, to show that keeping the selection also clears the subdirectories.
    dirlist_insert("z", "z", 0, FA_DIRECTORY, 0, 0, 0, &subdirectory_list);
    keep_selected_files();
    // No chain is built here: keep_selected_files has done it. The kept files are still marked,
    // and the selection list itself is empty again.
    EXPECT_EQ(chain_names(), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(file_item_is_file());
    EXPECT_EQ(subdirectory_list.first, nullptr);
    EXPECT_EQ(selected_files_list.first, nullptr);
    EXPECT_TRUE(any_file_item_selected());
}

// Drive detection on a test root: the links file, a mount table, the SCSI
// device list and a share check that records its arguments.
struct DriveTest : RootFixture {
    // PATH belongs to the whole test process, so it is put back afterwards.
    std::string saved_path;
    void SetUp() override {
        RootFixture::SetUp();
        for (const char* d : {"e", "f", "g", "h", "i", "a"})
            fs::create_directories(root / d);
        const std::string r = root.string();
        // A line holds the mount point, the directory under the root, the kind and the device or
        // share. The host of i carries shell characters that would create a file named pwned if a
        // shell ever ran them.
        write("links", "/media/c " + r + "/c internal /dev/sda1\n" + "/media/usb1 " + r +
                           "/f usb-storage /dev/sdc1\n" + "/media/usb0 " + r +
                           "/e usb-storage /dev/sdb1\n" + "/media/g " + r +
                           "/g net //srv1/share\n" + "/media/h " + r + "/h net //srv1/other\n" +
                           "/media/i " + r + "/i net //x;touch${IFS}pwned/s\n" + "/media/a " + r +
                           "/a floppy /dev/fd0\n");
        // Only e's stick is mounted.
        write("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/usb0 vfat rw 0 0\n");
        // Disk letters count the direct-access devices alone: sda is the first group and sdb the
        // third, as the CD-ROM between them is passed over.
        write("scsi", "Attached devices:\n"
                      "Host: scsi0 Channel: 00 Id: 00 Lun: 00\n"
                      "  Vendor: ATA      Model: VBOX HARDDISK    Rev: 1.0\n"
                      "  Type:   Direct-Access                    ANSI  SCSI revision: 05\n"
                      "Host: scsi1 Channel: 00 Id: 00 Lun: 00\n"
                      "  Vendor: VBOX     Model: CD-ROM           Rev: 1.0\n"
                      "  Type:   CD-ROM                           ANSI  SCSI revision: 05\n"
                      "Host: scsi2 Channel: 00 Id: 00 Lun: 00\n"
                      "  Vendor: Kingmax  Model: Flash Disk 2     Rev: 1.0\n"
                      "  Type:   Direct-Access                    ANSI  SCSI revision: 02\n");
        write("bin/check_share.sh", "#!/bin/sh\necho \"$#:$1\" >> " + r + "/checks\nexit 0\n");
        fs::permissions(root / "bin/check_share.sh", fs::perms::owner_all);
        saved_path = std::getenv("PATH");
        setenv("PATH", (r + "/bin:" + saved_path).c_str(), 1);
        // The machine running the test may have this set, which could make drive a appear.
        unsetenv("DETECTED_FLOPPY_DRIVES");
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        RootFixture::TearDown();
    }
    // Gives an empty text when the check has not run, as the file then does not exist.
    std::string checks() {
        std::ifstream f(root / "checks");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(DriveTest, DriveListFromTheSystemSources) {
    ASSERT_EQ(dirlist_read_drives(), 0);
    // f is not mounted, a is not named by the environment, i's host is not a
    // host name and never reaches the check.
    EXPECT_EQ(names(drive_list), (std::vector<std::string>{"c:\\", "e:\\", "g:\\", "h:\\"}));
    EXPECT_EQ(checks(), "1:srv1\n"); // once for both shares of one host
    EXPECT_FALSE(fs::exists(root / "c/zph10/ncfiles/pwned"));
    dirlist_entry* c = drive_list.first;
    dirlist_entry* e = c->next;
    EXPECT_STREQ(c->description, tr("@HARDDRIVE"));
    // The model goes into the description and the vendor into the programmer field, both without
    // the padding blanks of the device list.
    EXPECT_STREQ(e->description, "Flash Disk 2");
    EXPECT_STREQ(e->programmer, "Kingmax");
    EXPECT_STREQ(e->next->description, "//srv1/share");

    // A failing check skips the host's drives.
    write("bin/check_share.sh", "#!/bin/sh\nexit 3\n");
    // Reading again replaces the list and asks the check anew; c and e belong to the earlier list
    // and must not be used from here on.
    ASSERT_EQ(dirlist_read_drives(), 0);
    EXPECT_EQ(names(drive_list), (std::vector<std::string>{"c:\\", "e:\\"}));
}

// Letters, digits, dots and inner hyphens pass. A leading hyphen is refused because the check
// could take it for an option.
TEST_F(DriveTest, HostNamesFitForTheCheck) {
    for (const char* ok : {"srv1", "nas.example.com", "my-host"})
        EXPECT_TRUE(dirlist_host_name_ok(ok)) << ok;
    for (const char* bad : {"", "a b", "x;reboot", "$(id)", "-rf", "h/s"})
        EXPECT_FALSE(dirlist_host_name_ok(bad)) << bad;
}

TEST_F(DriveTest, UsbDrivesFirstNextAndDescription) {
    char letter = 0;
    // No drive list has been read; the search works without one.
    ASSERT_TRUE(first_usb_drive(&letter));
    EXPECT_EQ(letter, 'e');
    ASSERT_TRUE(next_usb_drive('e', &letter));
    EXPECT_EQ(letter, 'e'); // f is not mounted: wraps to the first
    // The new mount table counts at once, with no call to reread it.
    write("mounts", "/dev/sdb1 /media/usb0 vfat rw 0 0\n/dev/sdc1 /media/usb1 vfat rw 0 0\n");
    ASSERT_TRUE(next_usb_drive('e', &letter));
    EXPECT_EQ(letter, 'f');
    // sdc is the third direct-access disk, but the list holds two: the texts
    // come from the last group read.
    char vendor[80] = "?", model[80] = "?";
    usb_drive_description('f', vendor, model);
    EXPECT_STREQ(vendor, "Kingmax");
    write("mounts", "");
    EXPECT_FALSE(first_usb_drive(&letter));
}

// "/dev/s" ends before the letter that would pick a disk, so the texts given in must come back
// unchanged.
TEST_F(DriveTest, UsbDescriptionIgnoresALabelWithoutDiskLetter) {
    write("links", "/media/usb0 " + root.string() + "/e usb-storage /dev/s\n");
    osi_read_device_links();
    char vendor[80] = "keep", model[80] = "keep";
    usb_drive_description('e', vendor, model);
    EXPECT_STREQ(vendor, "keep");
    EXPECT_STREQ(model, "keep");
}

// Drive a is fd0 in the links file. It counts as present when fd0 is the first or second word of
// the variable; as the third word of "fd1 fd2 fd0" it is ignored. An unset variable gives the same
// answer as an empty one.
TEST_F(DriveTest, FloppyNamedByTheFirstTwoWords) {
    osi_read_device_links();
    struct {
        const char* env;
        bool present;
    } cases[] = {{"fd0", true}, {"fd1 fd0", true}, {"fd1 fd2 fd0", false}, {"", false}};
    for (const auto& c : cases) {
        setenv("DETECTED_FLOPPY_DRIVES", c.env, 1);
        EXPECT_EQ(floppy_drive_present('a'), c.present) << c.env;
    }
    unsetenv("DETECTED_FLOPPY_DRIVES");
    EXPECT_FALSE(floppy_drive_present('a'));
    EXPECT_FALSE(floppy_drive_present('e')); // not a floppy
}

} // namespace
