/*
 * Checks the file layer that maps drive-letter paths onto a native folder tree, in which folder c
 * below the root is drive c:. The tests plant files, links and FIFOs by native path, act on them
 * through osi_ and safe_ calls by drive path, and look at the result natively again. They cover
 * path conversion, the device table read from the links file, opening and closing, splitting and
 * merging names, copying, and the refusal of links and special files. The working directory,
 * ZPH10_ROOT, the installed ports and the drive table belong to the whole process, so a test that
 * changes the ports puts them back.
 */
#include "zph10/base/os_file.h"

#include "zph10/base/base_ports.h"
#include "zph10/base/messages.h"
#include "zph10/base/safe_write.h"
#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The converter writes into a caller's buffer of OSI_PATH_MAX characters; returning a string
// copies the result before that buffer goes away.
std::string native_of(const char* path) {
    char out[OSI_PATH_MAX];
    osi_native_path(path, out);
    return out;
}

// osi_dos_path rewrites its argument in place, so the path is first copied into a writable buffer
// of full path size.
std::string dos_of(const std::string& path) {
    char buf[OSI_PATH_MAX];
    std::snprintf(buf, sizeof buf, "%s", path.c_str());
    osi_dos_path(buf);
    return buf;
}

// The layer is initialised and closed around each test, inside the lifetime of the root folder.
struct OsFile : ::testing::Test {
    TempRoot root;
    void SetUp() override { osi_file_init(); }
    void TearDown() override { osi_file_done(); }
    // Creates the folder if needed and makes it the working directory by a native chdir, so that
    // the protection in osi_chdir plays no part. A failed ASSERT here returns from this helper
    // only.
    void enter(const std::string& rel) {
        std::filesystem::create_directories(root.path(rel));
        ASSERT_EQ(chdir(root.path(rel).c_str()), 0);
    }
};

} // namespace

TEST_F(OsFile, DriveLetterToNative) {
    const std::string r = root.dir() + "/";
    struct Case {
        std::string in, out;
    };
    // The drive letter is turned to a small letter while the rest keeps its case. A bare "c:"
    // becomes the drive folder with its slash, a relative path only gets its slashes turned, and a
    // path already below the root is left as it is.
    const Case cases[] = {
        {"C:\\zph10\\ncfiles\\a.cnc", r + "c/zph10/ncfiles/a.cnc"},
        {"c:", r + "c/"},
        {"c:\\zph10\\", r + "c/zph10/"},
        {"E:\\Mixed\\Case.CNC", r + "e/Mixed/Case.CNC"},
        {"sub\\file.txt", "sub/file.txt"},
        {r + "c/x", r + "c/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(native_of(c.in.c_str()), c.out) << c.in;
    // The string form gives the same mapping without a buffer.
    EXPECT_EQ(osi_native_path_str("c:\\a"), r + "c/a");
}

// However the root is spelled, the home below it is found: the working
// directory reads back as c:\zph10 and the home's files open through it.
TEST_F(OsFile, RootWithCapitalsInAnySpellingHoldsTheHome) {
    const std::string base = root.dir() + "/Home/Ann";
    std::filesystem::create_directories(base + "/Cnc/c/zph10");
    std::ofstream(base + "/Cnc/c/zph10/language.msg") << "x";
    std::filesystem::create_directory_symlink(base + "/Cnc", base + "/Link");
    // The spellings cover a trailing slash, a doubled one, dot parts, a link and a relative path.
    // No folder Other is created, so "Other/.." has to be resolved from the text alone. From
    // Cnc/c/zph10 three steps up lead to Ann, and "Cnc" goes down again.
    const std::string spellings[] = {base + "/Cnc",  base + "/Cnc/",
                                     base + "//Cnc", base + "/./Other/../Cnc",
                                     base + "/Link", "../../../Cnc"};
    for (const std::string& given : spellings) {
        // The working directory is set anew in each pass and before the root is used, since the
        // relative spelling counts from it.
        ASSERT_EQ(chdir((base + "/Cnc/c/zph10").c_str()), 0);
        setenv("ZPH10_ROOT", given.c_str(), 1);
        char cwd[OSI_PATH_MAX];
        // The directory read from the system has no trace of the spelling, so both have to be
        // brought to one form before the root can be taken off the front.
        ASSERT_EQ(osi_getcwd(cwd), 0);
        EXPECT_STREQ(cwd, "c:\\zph10") << given;
        FILE* f = osi_fopen("c:\\zph10\\language.msg", "r");
        EXPECT_NE(f, nullptr) << given;
        if (f) osi_fclose(f);
    }
}

TEST_F(OsFile, NativeToDriveLetter) {
    const std::string r = root.dir() + "/";
    struct Case {
        std::string in, out;
    };
    // Only a single-letter folder directly below the root is a drive. The root itself and "cd/x"
    // have no drive letter, so they merely get backslashes, like paths elsewhere.
    const Case cases[] = {
        {r + "c/zph10/bin", "c:\\zph10\\bin"},
        {r + "c", "c:"},
        {r, backslashed(r)},
        {r + "cd/x", backslashed(r + "cd/x")},
        {"sub/file.txt", "sub\\file.txt"},
        {"/home/x", "\\home\\x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos_of(c.in), c.out) << c.in;
}

TEST_F(OsFile, DeviceLinksTableAndDriveList) {
    // A line holds the mount folder, the drive folder below the root, the class and the label. The
    // bad lines name a drive folder with a trailing slash and one with two letters; neither gives
    // an entry, nor does the blank line.
    root.write("links",
               "/mnt/usb0 " + root.dir() +
                   "/e usb-storage USB\n"
                   "/mnt/floppy " +
                   root.dir() +
                   "/a floppy FLOPPY\r\n"
                   "/mnt/bad1 " +
                   root.dir() +
                   "/f/ usb-storage X\n"
                   "/mnt/bad2 " +
                   root.dir() +
                   "/ff usb-storage X\n"
                   "\n"
                   "//server/share " +
                   root.dir() +
                   "/n net share\n"
                   "/mnt/short " +
                   root.dir() + "/s"); // no class or label, no line feed
    osi_read_device_links();
    // The entries e, a, n and s remain, in file order. The last counts although it has no class,
    // label or line feed.
    ASSERT_EQ(osi_drive_map_count, 4);
    // The mount folder is stored with a slash at its end, which keeps /mnt/usb01 below from
    // matching /mnt/usb0.
    EXPECT_EQ(osi_drive_map[0].mount_dir, "/mnt/usb0/");
    // The hyphen becomes an underscore, the form the class has in the key
    // @DeviceClass_usb_storage.
    EXPECT_EQ(osi_drive_map[0].device_class, "usb_storage");
    EXPECT_EQ(osi_drive_map[0].letter, 'e');
    EXPECT_EQ(osi_drive_map[1].letter, 'a');
    // The line ended in CR LF, and the carriage return must not stay in the label.
    EXPECT_EQ(osi_drive_map[1].label, "FLOPPY");
    EXPECT_EQ(osi_drive_map[2].letter, 'n');
    EXPECT_EQ(osi_drive_map[3].letter, 's');
    EXPECT_EQ(osi_drive_map[3].device_class, "");
    // No language file is loaded: keys show as themselves.
    const std::vector<std::string> expected = {
        "e: @DeviceClass_usb_storage", "a: @DeviceClass_floppy", "n: share", "s: @DeviceClass_"};
    // A net drive is listed by its label, the others by the message key of their class.
    EXPECT_EQ(osi_drive_list, expected);

    EXPECT_EQ(dos_of("/mnt/usb0/x.cnc"), "e:\\x.cnc");
    EXPECT_EQ(dos_of("/mnt/usb0"), "e:");
    // A path below /mnt that belongs to no entry is not shown as it is; the root folder stands in
    // for it.
    EXPECT_EQ(dos_of("/mnt/usb01/x"), backslashed(root.dir() + "/"));
    EXPECT_EQ(dos_of("/mnt/other/x"), backslashed(root.dir() + "/"));
}

TEST_F(OsFile, DeviceTableIsBoundedAndLongLinesAreDropped) {
    // The first line is far longer than a path may be. It still gives an entry, with its class cut
    // short, and the remainder is not taken for further lines.
    std::string links = "/mnt/long " + root.dir() + "/z " + std::string(3000, 'x') + " L\n";
    for (int i = 0; i < 30; ++i)
        links += "/mnt/d" + std::to_string(i) + " " + root.dir() + "/" + char('a' + i % 26) +
                 " floppy L\n";
    root.write("links", links);
    osi_read_device_links();
    // 31 lines are offered and the table stops at OSI_MAX_DEVICES; the surplus lines are ignored.
    EXPECT_EQ(osi_drive_map_count, OSI_MAX_DEVICES);
    EXPECT_EQ(osi_drive_list.size(), static_cast<size_t>(OSI_MAX_DEVICES));
    EXPECT_EQ(osi_drive_map[0].letter, 'z');
    EXPECT_LT(osi_drive_map[0].device_class.size(), static_cast<size_t>(OSI_PATH_MAX));
    // Row 0 belongs to the long line, so /mnt/d0 is in row 1 and /mnt/d24 in row 25.
    EXPECT_EQ(osi_drive_map[1].mount_dir, "/mnt/d0/");
    EXPECT_EQ(osi_drive_map[25].mount_dir, "/mnt/d24/");
}

TEST_F(OsFile, MissingLinksKeepsTheTable) {
    root.write("links", "/mnt/usb0 " + root.dir() + "/e floppy L\n");
    osi_read_device_links();
    ASSERT_EQ(osi_drive_map_count, 1);
    std::filesystem::remove(root.path("links"));
    // Without a links file the table used for converting paths stays, while the list of drives for
    // display is emptied. The two can therefore differ in length.
    osi_read_device_links();
    EXPECT_EQ(osi_drive_map_count, 1);
    EXPECT_TRUE(osi_drive_list.empty());
}

TEST_F(OsFile, FopenStaysUnderTheRoot) {
    // The working directory decides the drive: being on c, the native-looking /tmp/x is taken as
    // c:\tmp\x and not as the system's /tmp.
    enter("c/zph10/ncfiles");
    root.write("c/tmp/x", "drive c");
    FILE* f = osi_fopen("/tmp/x", "r");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "drive c");
    EXPECT_EQ(osi_fclose(f), 0);
    // Closing a null stream gives an error instead of undefined behaviour, so a failed open
    // followed by a close is reported.
    EXPECT_EQ(osi_fclose(nullptr), -1);

    root.write("c/zph10/inside.txt", "ok");
    // A ".." that stays inside the drive is allowed: this climbs from ncfiles to zph10.
    f = osi_fopen("c:\\zph10\\ncfiles\\..\\inside.txt", "r");
    EXPECT_NE(f, nullptr);
    osi_fclose(f);

    // Climbing out with ".." is refused, in either form.
    EXPECT_EQ(osi_fopen("c:\\..\\..\\outside.txt", "w"), nullptr);
    EXPECT_EQ(osi_fopen((root.dir() + "/c/../../outside.txt").c_str(), "w"), nullptr);
    // The climbing names would have led to the folder that holds the root, so that is where a
    // stray file is looked for.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(root.dir()).parent_path() / "outside.txt"));

    // The system's root folder lies on no drive, so there is nothing to hang /tmp/x on and the
    // open fails.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(osi_fopen("/tmp/x", "r"), nullptr);
}

// A write that fails on a full disk is reported by the close, whether it
// fails in the buffer's flush or part-way through, also for a write larger
// than the stream's buffer; reads are not affected.
TEST_F(OsFile, CloseReportsAWriteThatFailed) {
    for (size_t size : {size_t{300}, size_t{20000}}) {
        const std::string text(size, 'x');
        // The budget is the number of bytes the disk still takes. One byte less than the size must
        // fail and exactly the size must succeed.
        for (long long budget :
             {0LL, 10LL, static_cast<long long>(size) - 1, static_cast<long long>(size)}) {
            SCOPED_TRACE(testing::Message() << size << " " << budget);
            osi_fault_disk_space(budget);
            FILE* f = osi_fopen("c:\\zph10\\full.txt", "w");
            // Opening succeeds even with a budget of 0, because creating or emptying the file
            // writes no bytes.
            ASSERT_NE(f, nullptr);
            // What fwrite reports is all of it (held in the buffer) or what
            // reached the file.
            const size_t written = std::fwrite(text.data(), 1, text.size(), f);
            EXPECT_TRUE(written == size || static_cast<long long>(written) == budget) << written;
            const int closed = osi_fclose(f);
            // The limit is lifted, with -1, straight after the close, so that it cannot touch what
            // follows.
            osi_fault_disk_space(-1);
            EXPECT_EQ(closed == 0, budget >= static_cast<long long>(size));
            // The bytes that fitted stay in the file: a budget of 10 leaves ten characters. A
            // plain "w" open does not keep the old content.
            EXPECT_EQ(root.read("c/zph10/full.txt"), text.substr(0, size_t(budget)));
            f = osi_fopen("c:\\zph10\\full.txt", "r");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(osi_fclose(f), 0);
        }
    }
}

TEST_F(OsFile, UserDirectories) {
    struct Case {
        const char* path;
        bool user;
    };
    // Dot parts and doubled backslashes are resolved before the comparison, so a protected folder
    // cannot be reached by another spelling. "ncfiles\.." is c:\zph10 itself, which is allowed. A
    // path must have a drive and start at its top folder; relative and native ones are not
    // accepted.
    const Case cases[] = {
        {"c:\\zph10\\ncfiles", true},
        {"c:\\zph10\\bin", false},
        {"c:\\zph10\\bin\\sub", false},
        {"C:\\zph10\\bin", false},
        {"c:\\zph10\\ncfiles\\..\\bin", false},
        {"c:\\zph10\\.\\doc", false},
        {"c:\\zph10\\\\md5", false},
        {"c:zph10\\bmps", false},
        {"c:\\zph10\\ncfiles\\..", true},
        {"zph10\\ncfiles", false},
        {"/mnt/usb0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(osi_is_user_dir(c.path), c.user) << c.path;
    // Even the native path of the home is refused, though its drive form is accepted.
    EXPECT_FALSE(osi_is_user_dir((root.dir() + "/c/zph10").c_str()));
}

TEST_F(OsFile, ChdirRefusesProtectedDirectories) {
    std::filesystem::create_directories(root.path("c/zph10/bin"));
    enter("c/zph10/ncfiles");
    char cwd[OSI_PATH_MAX];
    // The protected folder exists, so the refusal comes from the rule and not from a missing
    // folder. The second call tries the same folder by a detour.
    EXPECT_EQ(osi_chdir("c:\\zph10\\bin"), -1);
    EXPECT_EQ(osi_chdir("c:\\zph10\\ncfiles\\..\\bin"), -1);
    ASSERT_EQ(osi_getcwd(cwd), 0);
    // A refused change leaves the working directory where it was.
    EXPECT_STREQ(cwd, "c:\\zph10\\ncfiles");
    // Drives count from a = 0, so c is 2.
    EXPECT_EQ(osi_get_current_drive(), 2);
    EXPECT_EQ(osi_chdir("c:\\zph10"), 0);
    ASSERT_EQ(osi_getcwd(cwd), 0);
    EXPECT_STREQ(cwd, "c:\\zph10");
    EXPECT_EQ(osi_chdir("c:\\nowhere"), -1);
}

TEST_F(OsFile, Fullpath) {
    std::filesystem::create_directories(root.path("c/zph10/ncfiles/sub"));
    enter("c/zph10/ncfiles");
    // With a null buffer the result is allocated and the caller frees it with std::free. "c:foo"
    // counts from the top of the drive, although the working directory is c:\zph10\ncfiles.
    char* p = osi_fullpath(nullptr, "c:foo", 1024);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "c:\\foo");
    std::free(p);
    char buf[8] = "x";
    // The full name does not fit into 8 characters. The call returns null and empties the buffer,
    // so no shortened path is left that could name another file.
    EXPECT_EQ(osi_fullpath(buf, "c:\\zph10\\long", sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
    char out[OSI_PATH_MAX];
    EXPECT_STREQ(osi_fullpath(out, "sub", sizeof out), "c:\\zph10\\ncfiles\\sub");
    // The last part need not exist, which lets a caller form the name of a file it is about to
    // create.
    EXPECT_STREQ(osi_fullpath(out, "new.cnc", sizeof out), "c:\\zph10\\ncfiles\\new.cnc");
    EXPECT_STREQ(osi_fullpath(out, "sub\\new.cnc", sizeof out), "c:\\zph10\\ncfiles\\sub\\new.cnc");
    EXPECT_EQ(osi_fullpath(out, "", sizeof out), nullptr);
    // None of the calls above may leave the process in another folder.
    ASSERT_EQ(osi_getcwd(out), 0);
    EXPECT_STREQ(out, "c:\\zph10\\ncfiles");
}

TEST_F(OsFile, ReadLine) {
    root.write("c/lines.txt", "abcdefg\r\nab\r\r\nlast");
    FILE* f = osi_fopen("c:\\lines.txt", "r");
    ASSERT_NE(f, nullptr);
    char buf[5];
    // Five characters hold four and the terminator. The rest of the line, "efg", is read and
    // dropped, so the next call starts at "ab".
    EXPECT_EQ(osi_read_line(f, buf, 5), 0);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(osi_read_line(f, buf, 5), 0);
    // Both carriage returns before the line feed are removed, not just one.
    EXPECT_STREQ(buf, "ab");
    // The last line has no line feed, so the return value already signals the end while the buffer
    // still holds text. A caller that stops on that value must look at the buffer first.
    EXPECT_NE(osi_read_line(f, buf, 5), 0);
    EXPECT_STREQ(buf, "last");
    char one[1];
    // A buffer of one character has room for the terminator only and is still terminated.
    EXPECT_NE(osi_read_line(f, one, 1), 0);
    EXPECT_STREQ(one, "");
    osi_fclose(f);
}

TEST_F(OsFile, SplitAndMerge) {
    std::string drive, dir, name, ext;
    // The result is a set of flags: this path gives 0x10, the question mark in the next one adds
    // 0x01, and a bare name gives 0. Any part may be null when it is not wanted.
    EXPECT_EQ(osi_fnsplit("c:\\dir\\name.ext", &drive, &dir, &name, &ext), 0x10);
    EXPECT_EQ(drive, "c:");
    EXPECT_EQ(dir, "\\dir\\");
    EXPECT_EQ(name, "name");
    EXPECT_EQ(ext, ".ext");
    EXPECT_EQ(osi_fnsplit("c:\\dir\\na?e.ext", nullptr, nullptr, &name, nullptr), 0x11);
    EXPECT_EQ(osi_fnsplit("a.b.c", &drive, &dir, &name, &ext), 0);
    EXPECT_EQ(drive, "");
    // The extension starts at the last dot, so earlier dots stay in the name.
    EXPECT_EQ(name, "a.b");
    EXPECT_EQ(ext, ".c");
    // A null path is no error: the result is 0 and the parts are emptied, so nothing remains from
    // the previous split.
    EXPECT_EQ(osi_fnsplit(nullptr, &drive, &dir, &name, &ext), 0);
    EXPECT_EQ(dir, "");

    std::string out;
    // The missing colon, backslash and dot are put in. The next call passes the backslash and dot
    // already in place and gets no second ones, and its empty drive brings no colon.
    EXPECT_TRUE(osi_fnmerge(&out, "c", "\\dir", "name", "cnc"));
    EXPECT_EQ(out, "c:\\dir\\name.cnc");
    EXPECT_TRUE(osi_fnmerge(&out, "", "dir\\", "name", ".cnc"));
    EXPECT_EQ(out, "dir\\name.cnc");

    char cut[] = "c:\\dir\\name.cnc";
    // Cuts in place at the last backslash, which goes too, so the argument has to be writable.
    osi_cut_last_component(cut);
    EXPECT_STREQ(cut, "c:\\dir");
    EXPECT_TRUE(osi_is_filename_char('~'));
    EXPECT_FALSE(osi_is_filename_char('*'));
    EXPECT_FALSE(osi_is_filename_char(' '));
}

// Each part is whole or the split refuses: a folder, name or extension one
// character over the limit is never cut into another name, and whatever
// part is asked for is then empty. Parts not asked for may be longer.
TEST_F(OsFile, SplitTakesEachPartWholeOrRefuses) {
    const std::string at(OSI_PART_MAX, 'd'), over(OSI_PART_MAX + 1, 'd');
    // A flags value of -1 stands for a refused split. The expected texts are then empty.
    struct split_case {
        const char* what;
        std::string path;
        bool ask_dir;
        int flags;
        std::string dir, name, ext;
    } cases[] = {
        {"folder at the limit", "c:" + at.substr(1) + "\\n.e", true, 0x10, at.substr(1) + "\\",
         "n", ".e"},
        {"folder over it", "c:" + over.substr(1) + "\\n.e", true, -1, "", "", ""},
        {"long folder not asked for", "c:" + over + "\\n.e", false, 0x10, "", "n", ".e"},
        {"name at the limit", "c:\\" + at + ".e", true, 0x10, "\\", at, ".e"},
        {"name over it", "c:\\" + over + ".e", true, -1, "", "", ""},
        {"extension at the limit", "c:\\n." + at.substr(1), true, 0x10, "\\", "n",
         "." + at.substr(1)},
        {"extension over it", "c:\\n." + at, true, -1, "", "", ""},
        // The whole path is taken or refused too, never cut to another name.
        {"path of 1,023 characters", "c:\\" + std::string(1016, 'a') + "\\n.e", false, 0x10, "",
         "n", ".e"},
        {"path of 1,024 characters", "c:\\" + std::string(1017, 'a') + "\\n.e", false, -1, "",
         "", ""},
    };
    // The limit counts the folder's closing backslash and the extension's dot, which is why those
    // cases use at.substr(1): one character less, plus the separator, is exactly OSI_PART_MAX. For
    // the whole path, 3 + 1016 + 4 characters make 1,023, and one more is refused.
    for (const split_case& c : cases) {
        // The parts start with a text, so an empty one afterwards proves that the call cleared it.
        std::string drive = "x", dir = "x", name = "x", ext = "x";
        EXPECT_EQ(osi_fnsplit(c.path.c_str(), &drive, c.ask_dir ? &dir : nullptr, &name, &ext),
                  c.flags)
            << c.what;
        // The drive is cleared on a refusal as well, even though the drive itself was in order.
        EXPECT_EQ(drive, c.flags < 0 ? "" : "c:") << c.what;
        if (c.ask_dir) {
            EXPECT_EQ(dir, c.dir) << c.what;
        }
        EXPECT_EQ(name, c.name) << c.what;
        EXPECT_EQ(ext, c.ext) << c.what;
    }
}

// no
TEST_F(OsFile, MergeTakesEachPartWholeOrRefuses) {
    // Here the backslash and dot that the merge puts in do not count against a part's limit: a
    // folder of exactly OSI_PART_MAX characters is accepted without its closing backslash.
    const std::string at(OSI_PART_MAX, 'd'), over(OSI_PART_MAX + 1, 'd');
    struct merge_case {
        const char* what;
        std::string dir, name, ext;
        std::string merged; // empty: refused
    } cases[] = {
        {"parts at the limit", at, at, "." + at.substr(1),
         "c:" + at + "\\" + at + "." + at.substr(1)},
        {"folder over it", over, "n", "e", ""},
        {"name over it", "\\d", over, "e", ""},
        {"extension over it", "\\d", "n", over, ""},
    };
    for (const merge_case& c : cases) {
        std::string out = "x";
        EXPECT_EQ(osi_fnmerge(&out, "c", c.dir.c_str(), c.name.c_str(), c.ext.c_str()),
                  !c.merged.empty())
            << c.what;
        // A refused merge empties the result, so the "x" set before must be gone.
        EXPECT_EQ(out, c.merged) << c.what;
    }
}

TEST_F(OsFile, CopyKeepsContentModeAndTimesWithoutAShell) {
    enter("c/zph10/ncfiles");
    // A name as it may come from removable media.
    const std::string name = "a \"$(touch pwned)\" `touch pwned2`;b.cnc";
    root.write("c/src/" + name, "G0 X1\n");
    const std::string src = root.path("c/src/" + name);
    ASSERT_EQ(chmod(src.c_str(), 0640), 0);
    // The first time is the last access, the second the last change; the change time is the one
    // compared on the copy.
    const timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);

    // The source is given by its native path and the target by its drive path; the copy takes both
    // forms.
    EXPECT_EQ(safe_copy_file(src.c_str(), "c:\\zph10\\ncfiles\\copy.cnc"), 0);
    EXPECT_EQ(root.read("c/zph10/ncfiles/copy.cnc"), "G0 X1\n");
    struct stat st {};
    ASSERT_EQ(stat(root.path("c/zph10/ncfiles/copy.cnc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    // The working directory is ncfiles, where a shell would have run the commands hidden in the
    // name and created these files.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned2"));

    // Into a directory, over an existing file, and from a missing source.
    EXPECT_EQ(safe_copy_file(src.c_str(), "c:\\zph10\\ncfiles"), 0);
    EXPECT_EQ(root.read("c/zph10/ncfiles/" + name), "G0 X1\n");
    // The old content is longer than the new, so any tail left over from writing in place would
    // show.
    root.write("c/zph10/ncfiles/copy.cnc", "old and longer content");
    EXPECT_EQ(safe_copy_file(src.c_str(), "c:\\zph10\\ncfiles\\copy.cnc"), 0);
    EXPECT_EQ(root.read("c/zph10/ncfiles/copy.cnc"), "G0 X1\n");
    EXPECT_EQ(safe_copy_file("c:\\missing.cnc", "c:\\zph10\\ncfiles\\m.cnc"), -1);
    EXPECT_EQ(safe_copy_file(src.c_str(), "c:\\no\\such\\dir\\m.cnc"), -1);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(root.path("c/zph10/ncfiles"))) {
        (void)e;
        ++files;
    }
    // The two are copy.cnc and the copy made under the source's own name. The failed copies must
    // not have left anything either.
    EXPECT_EQ(files, 2); // no temporary left behind

    // A set-ID source: the copy gets the permission bits only. A link planted
    // at the copy's name is replaced, its target kept.
    ASSERT_EQ(chmod(src.c_str(), 06755), 0);
    root.write("outside/secret", "keep\n");
    ASSERT_EQ(
        symlink(root.path("outside/secret").c_str(), root.path("c/zph10/ncfiles/l.cnc").c_str()),
        0);
    EXPECT_EQ(safe_copy_file(src.c_str(), "c:\\zph10\\ncfiles\\l.cnc"), 0);
    // lstat looks at the name itself; stat would follow a surviving link and report its target as
    // a regular file.
    ASSERT_EQ(lstat(root.path("c/zph10/ncfiles/l.cnc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(root.read("outside/secret"), "keep\n");
}

TEST_F(OsFile, FileSystemWrappers) {
    EXPECT_EQ(osi_mkdir("c:\\zph10\\d", 0755), 0);
    EXPECT_TRUE(osi_directory_exists("c:\\zph10\\d"));
    root.write("c/zph10/d/f.txt", "12345");
    EXPECT_EQ(osi_file_size("c:\\zph10\\d\\f.txt"), 5);
    EXPECT_EQ(osi_file_size("c:\\zph10\\d\\none"), -1);
    // Mode 6 asks for reading and writing together.
    EXPECT_EQ(osi_access("c:\\zph10\\d\\f.txt", 6), 0);
    // osi_remove has three results, all used here: 1 when the folder is still there, 0 when it is
    // gone, and -1 when the name did not exist.
    EXPECT_EQ(osi_remove("c:\\zph10\\d"), 1); // not empty: still there
    // Moving the file out empties the folder, which is what lets the second osi_remove succeed.
    EXPECT_EQ(osi_rename("c:\\zph10\\d\\f.txt", "c:\\zph10\\g.txt"), 0);
    EXPECT_TRUE(osi_file_exists("c:\\zph10\\g.txt"));
    EXPECT_FALSE(osi_directory_exists("c:\\zph10\\g.txt"));
    EXPECT_EQ(osi_remove("c:\\zph10\\d"), 0);
    EXPECT_FALSE(osi_file_exists("c:\\zph10\\d"));
    EXPECT_EQ(osi_unlink("c:\\zph10\\g.txt"), 0);
    EXPECT_EQ(osi_remove("c:\\zph10\\g.txt"), -1);
    EXPECT_GT(osi_disk_free(2), 0);
    EXPECT_EQ(osi_disk_free(3), -1); // no drive d
}

// Every mode that writes refuses a link at the name and a FIFO there (without
// waiting for a reader); the link's target keeps its content. So does a
// read: it opens what was resolved.
TEST_F(OsFile, WritingOpensNeverFollowALinkNorWaitOnAFifo) {
    root.write("outside/secret", "keep me\n");
    const std::string link = root.path("c/zph10/out.txt");
    ASSERT_EQ(symlink(root.path("outside/secret").c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo(root.path("c/zph10/fifo.txt").c_str(), 0600), 0);
    // "r+" belongs in the list because it can write too, although it neither creates nor
    // truncates.
    for (const char* mode : {"w", "wt", "wb", "a", "at", "a+", "w+", "r+"}) {
        SCOPED_TRACE(mode);
        errno = 0;
        EXPECT_EQ(osi_fopen("c:\\zph10\\out.txt", mode), nullptr);
        EXPECT_EQ(errno, ELOOP);
        EXPECT_EQ(osi_fopen("c:\\zph10\\fifo.txt", mode), nullptr);
        EXPECT_EQ(root.read("outside/secret"), "keep me\n");
    }
    errno = 0;
    FILE* f = osi_fopen("c:\\zph10\\out.txt", "r");
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(errno, ELOOP);
    // The operator is told, once per name: a writer trying again (the
    // message log at each entry) is not held up by the same message.
    static std::vector<std::string> shown;
    shown.clear();
    base_ports ports = installed_base_ports();
    ports.log_show = [](const char* text, int) { shown.push_back(text); };
    install_base_ports(ports);
    // New names are needed here, because the refusals of out.txt and fifo.txt have already been
    // reported once and would stay silent.
    ASSERT_EQ(symlink(root.path("outside/secret").c_str(), root.path("c/zph10/new.txt").c_str()), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(osi_fopen("c:\\zph10\\new.txt", "a"), nullptr);
    ASSERT_EQ(mkfifo(root.path("c/zph10/pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(osi_fopen("c:\\zph10\\pipe.txt", "r+"), nullptr);
    ports.log_show = nullptr;
    install_base_ports(ports);
    // Three tries at new.txt give one message and pipe.txt gives the other.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find("c:\\zph10\\new.txt"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("c:\\zph10\\pipe.txt"), std::string::npos) << shown[1];
    // A plain file: "w" truncates, "a" appends, a new name is created.
    root.write("c/zph10/plain.txt", "one\n");
    f = osi_fopen("c:\\zph10\\plain.txt", "a");
    ASSERT_NE(f, nullptr);
    std::fputs("two\n", f);
    EXPECT_EQ(osi_fclose(f), 0);
    EXPECT_EQ(root.read("c/zph10/plain.txt"), "one\ntwo\n");
    f = osi_fopen("c:\\zph10\\plain.txt", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(osi_fclose(f), 0);
    EXPECT_EQ(root.read("c/zph10/plain.txt"), "");
    f = osi_fopen("c:\\zph10\\fresh.txt", "wx");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(osi_fclose(f), 0);
    // The x demands a new file, so the name created just above is now refused.
    EXPECT_EQ(osi_fopen("c:\\zph10\\fresh.txt", "wx"), nullptr);
}

// A reading open takes a regular file at the name and nothing else: a link,
// a FIFO, whether or not something holds its other end, a device or a folder
// is refused at once and named to the operator; a missing file is not told.
TEST_F(OsFile, ReadingOpensTakeARegularFileOnlyAndNeverWait) {
    enum planted { PLAIN, LINK_TO_PLAIN, FIFO_WITH_WRITER, FIFO_ALONE, LINK_TO_FIFO, DEVICE, FOLDER,
                   MISSING };
    struct row {
        const char* name;
        planted kind;
        int error; // 0: opened
        bool told;
    };
    // The order matters: tofifo.txt points at alone.txt, which the row before it creates. The
    // device is refused as a link, hence ELOOP, while a FIFO or folder found directly at the name
    // gives EINVAL.
    const row rows[] = {
        {"plain.txt", PLAIN, 0, false},
        {"link.txt", LINK_TO_PLAIN, ELOOP, true},
        {"held.txt", FIFO_WITH_WRITER, EINVAL, true},
        {"alone.txt", FIFO_ALONE, EINVAL, true},
        {"tofifo.txt", LINK_TO_FIFO, ELOOP, true},
        {"device.txt", DEVICE, ELOOP, true}, // a link to /dev/zero
        {"folder.txt", FOLDER, EINVAL, true},
        {"missing.txt", MISSING, ENOENT, false},
    };
    // The vector is static so that the lambda needs no capture and converts to the plain function
    // pointer of the port.
    static std::vector<std::string> shown;
    shown.clear();
    base_ports ports = installed_base_ports();
    ports.log_show = [](const char* text, int) { shown.push_back(text); };
    install_base_ports(ports);
    root.write("c/zph10/plain.txt", "text\n");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string at = root.path(std::string("c/zph10/") + r.name);
        int writer = -1;
        switch (r.kind) {
        case PLAIN:
        case MISSING: break;
        case LINK_TO_PLAIN: ASSERT_EQ(symlink(root.path("c/zph10/plain.txt").c_str(), at.c_str()), 0); break;
        case FIFO_WITH_WRITER:
            ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
            // Opening for reading and writing succeeds on Linux without another process at the far
            // end. With three bytes waiting in the FIFO a read would return data at once, so the
            // refusal must come from the kind of file, not from a lack of data.
            writer = open(at.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(write(writer, "G0\n", 3), 3);
            break;
        case FIFO_ALONE: ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); break;
        case LINK_TO_FIFO:
            ASSERT_EQ(symlink(root.path("c/zph10/alone.txt").c_str(), at.c_str()), 0);
            break;
        case DEVICE: ASSERT_EQ(symlink("/dev/zero", at.c_str()), 0); break;
        case FOLDER: std::filesystem::create_directories(at); break;
        }
        const size_t told_before = shown.size();
        const std::string dos = std::string("c:\\zph10\\") + r.name;
        errno = 0;
        FILE* f = osi_fopen(dos.c_str(), "r");
        if (r.error == 0) {
            ASSERT_NE(f, nullptr);
            // Blocking again once open.
            EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0);
            char line[16] = "";
            EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
            EXPECT_STREQ(line, "text\n");
            osi_fclose(f);
        } else {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(errno, r.error);
            if (f) osi_fclose(f);
        }
        // Counted against the number before the open, so a row that should stay silent is checked
        // as strictly as one that should report.
        ASSERT_EQ(shown.size(), told_before + (r.told ? 1 : 0));
        if (r.told) {
            EXPECT_NE(shown.back().find(dos), std::string::npos) << shown.back();
        }
        // The FIFO's other end stays open until the refusal has been checked, otherwise this row
        // would be the same as FIFO_ALONE.
        if (writer >= 0) close(writer);
    }
    ports.log_show = nullptr;
    install_base_ports(ports);
    // Where the name must not be a link, a link to a plain file is refused.
    errno = 0;
    EXPECT_EQ(osi_open_read_native(root.path("c/zph10/link.txt"), nullptr, true), -1);
    EXPECT_EQ(errno, ELOOP);
    // The call returns a bare descriptor that the caller has to close.
    const int fd = osi_open_read_native(root.path("c/zph10/plain.txt"), nullptr, true);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
}

// A link to a directory inside a drive's tree is never passed, whichever
// writer and path form, even one that leads elsewhere on the same drive; the
// drives' own mapping (the root and a drive letter's directory being links)
// stays as configured.
TEST_F(OsFile, WritesNeverPassALinkBelowTheirDrive) {
    namespace fs = std::filesystem;
    root.write("elsewhere/keep", "k");
    ASSERT_EQ(symlink(root.path("elsewhere").c_str(), root.path("c/zph10/usb").c_str()), 0);
    ASSERT_EQ(symlink(root.path("c/zph10/ncfiles").c_str(), root.path("c/zph10/jobs").c_str()), 0);
    root.write("c/zph10/ncfiles/a.cnc", "G0 X1\n");
    root.write("medium/disk.cnc", "from e\n");
    ASSERT_EQ(symlink(root.path("medium").c_str(), root.path("e").c_str()), 0);
    enter("c/zph10");
    struct Case {
        const char* path;
        bool allowed;
    };
    // The link jobs leads to a folder on the same drive and is refused all the same. The e: case
    // passes through a link too, but that one is the drive folder itself, where the rule does not
    // apply.
    const Case cases[] = {
        {"c:\\zph10\\usb\\x.txt", false},
        {"c:\\zph10\\usb\\..\\usb\\x.txt", false},
        {"usb/x.txt", false},
        {"usb\\x.txt", false},
        {"c:\\zph10\\jobs\\x.txt", false}, // a link that stays on drive c
        {"e:\\x.txt", true},               // drive e is mapped to another directory
        {"c:\\zph10\\x.txt", true},
        {"x.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FILE* f = osi_fopen(c.path, "w");
        EXPECT_EQ(f != nullptr, c.allowed);
        if (f) osi_fclose(f);
        EXPECT_EQ(safe_write_file(c.path, "y", 1) == 0, c.allowed);
        safe_write_struct w;
        FILE* s = safe_write_open(&w, c.path);
        EXPECT_EQ(s != nullptr, c.allowed);
        if (s) safe_write_finish(&w, false);
        // The copy comes last, so an allowed name ends up holding "G0 X1\n", the text expected in
        // medium/x.txt further down.
        EXPECT_EQ(safe_copy_file("c:\\zph10\\ncfiles\\a.cnc", c.path) == 0, c.allowed);
    }
    // Renames, removals and new folders stay in the drive the same way.
    EXPECT_EQ(osi_remove("c:\\zph10\\usb\\keep"), -1);
    EXPECT_EQ(osi_unlink("usb/keep"), -1);
    EXPECT_EQ(osi_mkdir("c:\\zph10\\usb\\made", 0755), -1);
    // One rename has the link on the target's side and the next on the source's; both sides are
    // checked.
    EXPECT_EQ(osi_rename("c:\\zph10\\ncfiles\\a.cnc", "c:\\zph10\\usb\\a.cnc"), -1);
    EXPECT_EQ(osi_rename("c:\\zph10\\usb\\keep", "c:\\zph10\\taken"), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(osi_mkdir("c:\\zph10\\jobs\\made", 0755), -1);
    // jobs points at ncfiles, so a folder made through the link would appear there.
    EXPECT_FALSE(fs::exists(root.path("c/zph10/ncfiles/made")));
    EXPECT_EQ(osi_rename("e:\\disk.cnc", "e:\\moved.cnc"), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root.path("elsewhere")))
        names.push_back(e.path().filename().string());
    // The folder behind the link still holds its single file: nothing was written, moved in or
    // taken out through usb.
    EXPECT_EQ(names, std::vector<std::string>{"keep"});
    EXPECT_EQ(root.read("elsewhere/keep"), "k");
    EXPECT_EQ(root.read("medium/x.txt"), "G0 X1\n");
    EXPECT_EQ(root.read("medium/moved.cnc"), "from e\n");

    // A root that is itself a link holds the same.
    const std::string alias = root.dir() + "_alias";
    ASSERT_EQ(symlink(root.dir().c_str(), alias.c_str()), 0);
    setenv("ZPH10_ROOT", alias.c_str(), 1);
    EXPECT_EQ(safe_write_file("c:\\zph10\\x.txt", "z", 1), 0);
    EXPECT_EQ(safe_write_file("c:\\zph10\\usb\\x.txt", "z", 1), -1);
    setenv("ZPH10_ROOT", root.dir().c_str(), 1);
    unlink(alias.c_str());
    EXPECT_FALSE(fs::exists(root.path("elsewhere/x.txt")));
}

// Modes change on the file itself: a link at the name is refused and what it
// points at keeps its mode.
TEST_F(OsFile, ChmodNeverChangesALinksTarget) {
    root.write("outside/secret", "s");
    // Mode 0400 differs from the 0600 asked for below, so a change that went through the link
    // would be visible.
    ASSERT_EQ(chmod(root.path("outside/secret").c_str(), 0400), 0);
    ASSERT_EQ(symlink(root.path("outside/secret").c_str(), root.path("c/zph10/l.cfg").c_str()), 0);
    errno = 0;
    EXPECT_EQ(osi_chmod("c:\\zph10\\l.cfg", 0600), -1);
    EXPECT_EQ(errno, ELOOP);
    struct stat st {};
    ASSERT_EQ(stat(root.path("outside/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    EXPECT_TRUE(osi_is_link("c:\\zph10\\l.cfg"));
    // Plain files change, also one nobody may read.
    for (mode_t from : {0644, 0000}) {
        root.write("c/zph10/m.cfg", "m");
        ASSERT_EQ(chmod(root.path("c/zph10/m.cfg").c_str(), from), 0);
        EXPECT_EQ(osi_chmod("c:\\zph10\\m.cfg", 0600), 0) << from;
        ASSERT_EQ(stat(root.path("c/zph10/m.cfg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << from;
    }
    EXPECT_FALSE(osi_is_link("c:\\zph10\\m.cfg"));
    EXPECT_EQ(osi_chmod("c:\\zph10\\none.cfg", 0600), -1);
}

// The copy reads only a regular file: a FIFO on a medium does not hold the
// control waiting, a link at the source's name is not followed.
TEST_F(OsFile, CopyTakesOnlyARegularFileAsItsSource) {
    root.write("outside/secret", "secret\n");
    std::filesystem::create_directories(root.path("e"));
    ASSERT_EQ(mkfifo(root.path("e/pipe.cnc").c_str(), 0600), 0);
    ASSERT_EQ(symlink(root.path("outside/secret").c_str(), root.path("e/link.cnc").c_str()), 0);
    std::filesystem::create_directories(root.path("e/dir.cnc"));
    // A FIFO, a link and a folder: each must fail without creating the target, not even an empty
    // one.
    for (const char* source : {"e:\\pipe.cnc", "e:\\link.cnc", "e:\\dir.cnc"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(safe_copy_file(source, "c:\\zph10\\copy.cnc"), -1);
        EXPECT_FALSE(std::filesystem::exists(root.path("c/zph10/copy.cnc")));
    }
    EXPECT_EQ(root.read("outside/secret"), "secret\n");
}

// The file layer sits below the language file's lookup and the message log:
// its refusals and drive names reach them through the base port record, as
// the control installs it. A refusal is shown translated and kept in the log;
// a text of the language file that takes other arguments than the refusal
// passes (here its English line) gives the program's own English text, with
// the name; a device class is shown translated.
TEST_F(OsFile, RefusalsAndDriveNamesAreTranslatedAndKeptThroughThePorts) {
    // The second entry takes %d where the refusal passes a name, so it cannot be used. The other
    // two have a text under the second tag, xyz, which is language 1.
    root.write("c/language.msg", "[OS_FILE]\n"
                                 "eng: @READ_NOT_PLAIN_FILE = \"Not read: %s is not a plain file\"\n"
                                 "xyz: \"Ungelesen: %s\"\n"
                                 "[OS_FILE]\n"
                                 "eng: @WRITE_LINK_REFUSED = \"Not written: %d\"\n"
                                 "[OS_FILE]\n"
                                 "eng: @DeviceClass_floppy = \"Floppy drive\"\n"
                                 "xyz: \"Diskette\"\n");
    tmsg_group_init(&main_tmsgs);
    tmsg_list_init(&main_tmsg_tags);
    // The keys have to be sorted and the language chosen after this read and before the first
    // refusal, which looks its text up at once.
    ASSERT_EQ(tmsg_read_file("c:\\language.msg", &main_tmsgs, &main_tmsg_tags, 1), TMSG_OK);
    tmsg_sort_group(&main_tmsgs, TMSG_SORT_KEY);
    tmsg_select_language(1, &main_tmsgs);
    static std::vector<std::string> shown, kept;
    shown.clear();
    kept.clear();
    // The record in force is kept whole and put back later, so the ports this test does not touch
    // survive as well.
    const base_ports before = installed_base_ports();
    base_ports ports = before;
    ports.translate_format = [](const char* key, const char* english) {
        return get_translated_format(key, english);
    };
    ports.log_show = [](const char* text, int) { shown.push_back(text); };
    ports.log_keep = [](const char* text) { kept.push_back(text); };
    install_base_ports(ports);
    std::filesystem::create_directories(root.path("c/zph10"));
    // The names are used in no other test here, because a refusal is reported only once per name.
    ASSERT_EQ(mkfifo(root.path("c/zph10/ported.fifo").c_str(), 0600), 0);
    EXPECT_EQ(osi_fopen("c:\\zph10\\ported.fifo", "r"), nullptr);
    root.write("outside/ported", "keep\n");
    ASSERT_EQ(symlink(root.path("outside/ported").c_str(), root.path("c/zph10/ported.lnk").c_str()),
              0);
    EXPECT_EQ(osi_fopen("c:\\zph10\\ported.lnk", "a"), nullptr);
    root.write("links", "/mnt/fd " + root.dir() + "/a floppy L\n");
    // The drive names are translated while the list is built, so the links are read with the ports
    // and messages still in place.
    osi_read_device_links();
    // The ports go back before the messages are freed, so no port can look up a text in a freed
    // table.
    install_base_ports(before);
    tmsg_group_free(&main_tmsgs);
    tmsg_list_free(&main_tmsg_tags);
    const std::vector<std::string> expected = {
        "Ungelesen: c:\\zph10\\ported.fifo",
        "Not written: c:\\zph10\\ported.lnk is a link or not a plain file"};
    // The first line is the xyz text and the second the built-in English one, both with the name
    // filled in. What is shown and what is kept must be the same text in the same order.
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(osi_drive_list, std::vector<std::string>{"a: Diskette"});
    EXPECT_EQ(root.read("outside/ported"), "keep\n");
}
