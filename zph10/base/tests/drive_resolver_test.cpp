#include "zph10/base/drive_resolver.h"

#include "zph10/base/base_ports.h"
#include "zph10/base/lock_file.h"
#include "zph10/base/os_file.h"
#include "zph10/base/outside_names.h"
#include "zph10/base/safe_write.h"
#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A thread that trades two names atomically (a folder and a link), round
// after round, until finished: either name is always one of the two.
class name_swapper {
  public:
    name_swapper(const std::string& a, const std::string& b)
        : thread_([this, a, b] {
              while (!stop_)
                  renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
          }) {}
    ~name_swapper() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct DriveResolver : ::testing::Test {
    TempRoot root;
    void SetUp() override {
        osi_file_init();
        root.write("c/zph10/ncfiles/a.cnc", "G0 X1\n");
        root.write("c/zph10/ncfiles/sub/b.cnc", "G0 X2\n");
        root.write("medium/disk.cnc", "from e\n");
        root.write("outside/secret", "host file\n");
        fs::create_directories(root.outside("etc"));
        std::ofstream(root.outside("etc/shadow")) << "host passwords\n";
        ASSERT_EQ(symlink(root.path("medium").c_str(), root.path("e").c_str()), 0);
        ASSERT_EQ(symlink(root.outside("etc").c_str(), root.path("c/zph10/ncfiles/etc").c_str()), 0);
        ASSERT_EQ(symlink("..", root.path("c/zph10/ncfiles/up").c_str()), 0);
    }
    void TearDown() override { osi_file_done(); }
    void enter(const std::string& rel) {
        fs::create_directories(root.path(rel));
        ASSERT_EQ(chdir(root.path(rel).c_str()), 0);
    }
};

// Where each name lands: its folder as resolved and its last name, or the
// error that refuses it.
TEST_F(DriveResolver, NamesResolveBeneathTheirDrive) {
    enter("c/zph10/ncfiles");
    struct Case {
        const char* name;
        const char* folder; // below the root; empty when refused
        const char* last;
        int error;
    };
    const Case cases[] = {
        {"c:\\zph10\\ncfiles\\a.cnc", "c/zph10/ncfiles", "a.cnc", 0},
        {"C:\\zph10\\ncfiles\\sub\\b.cnc", "c/zph10/ncfiles/sub", "b.cnc", 0},
        {"c:\\zph10\\ncfiles\\sub\\..\\a.cnc", "c/zph10/ncfiles", "a.cnc", 0},
        {"c:\\zph10\\..\\top.cnc", "c", "top.cnc", 0},
        {"c:\\", "c", ".", 0},
        {"e:\\disk.cnc", "e", "disk.cnc", 0}, // the drive's own link as configured
        {"sub/b.cnc", "c/zph10/ncfiles/sub", "b.cnc", 0},
        {"..\\x.cnc", "c/zph10", "x.cnc", 0},
        {"c:\\..\\..\\H4ESC", "", "", EACCES},
        {"c:\\zph10\\..\\..\\x", "", "", EACCES},
        {"e:\\..\\c\\x", "", "", EACCES},
        {"..\\..\\..\\x", "", "", EACCES},
        {"../../../../x", "", "", EACCES},
        {"c:\\zph10\\ncfiles\\etc\\shadow", "", "", ELOOP},
        {"etc/shadow", "", "", ELOOP},
        {"c:\\zph10\\ncfiles\\up\\bin\\x", "", "", ELOOP},
        {"c:\\zph10\\missing\\x", "", "", ENOENT},
        {"c:\\zph10\\ncfiles\\a.cnc\\x", "", "", ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drv_place_struct place;
        errno = 0;
        const int r = osi_resolve(c.name, &place);
        if (c.error) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(place.dir_fd, -1);
            continue;
        }
        ASSERT_EQ(r, 0);
        EXPECT_TRUE(place.confined);
        EXPECT_EQ(place.name, c.last);
        const std::string folder = root.path(c.folder);
        EXPECT_EQ(fs::equivalent(place.folder, folder), true);
        // The descriptor is the folder itself, not a name looked up again.
        struct stat held {}, named {};
        ASSERT_EQ(fstat(place.dir_fd, &held), 0);
        ASSERT_EQ(stat(folder.c_str(), &named), 0);
        EXPECT_EQ(held.st_ino, named.st_ino);
        drv_release(&place);
        EXPECT_EQ(place.dir_fd, -1);
    }
}

// ".." after a link, at every depth of the name: a folder link "lnk" to a
// host folder whose parent holds "secret.cnc". The text "lnk\..\secret.cnc"
// names a file beside lnk; the kernel, following lnk, names the host's file.
// The resolver refuses every such name (the link is passed) and answers the
// same names through real folders as the text says; the file layer's
// answers (exists, folder?, size, a reading open) agree.
TEST_F(DriveResolver, DotDotAfterALinkIsRefusedAtEveryDepth) {
    root.write("outside/host/inner/x", "host\n");
    root.write("outside/host/secret.cnc", "host secret\n");
    const std::string drive_folders[] = {"c", "c/d1", "c/d1/d2", "c/d1/d2/d3", "c/d1/d2/d3/d4"};
    struct Case {
        const char* tail;  // after the folder at the depth
        bool climbs_above; // through real folders it climbs above that folder
    };
    const Case tails[] = {
        {"lnk\\..\\secret.cnc", false},
        {"lnk\\.\\..\\secret.cnc", false},
        {"lnk\\..", false},
        {"lnk\\..\\..\\secret.cnc", true},
        {"lnk\\inner\\..\\..\\secret.cnc", false},
        {"lnk\\..\\lnk\\..\\secret.cnc", false},
    };
    for (const std::string& folder : drive_folders) {
        fs::create_directories(root.path(folder));
        root.write(folder + "/real/inner/x", "real\n");
        root.write(folder + "/secret.cnc", "drive's own\n");
        ASSERT_EQ(symlink(root.path("outside/host/inner").c_str(), root.path(folder + "/lnk").c_str()),
                  0);
    }
    for (size_t depth = 0; depth < std::size(drive_folders); ++depth) {
        const std::string& folder = drive_folders[depth];
        std::string drive_form = "c:" + backslashed(folder.substr(1)) + "\\";
        for (const Case& c : tails) {
            const std::string name = drive_form + c.tail;
            SCOPED_TRACE(name);
            drv_place_struct place;
            errno = 0;
            EXPECT_EQ(osi_resolve(name.c_str(), &place), -1);
            EXPECT_EQ(errno, ELOOP);
            EXPECT_EQ(place.dir_fd, -1);
            EXPECT_TRUE(osi_leads_out(name.c_str()));
            EXPECT_FALSE(osi_file_exists(name));
            EXPECT_FALSE(osi_directory_exists(name));
            EXPECT_EQ(osi_file_size(name.c_str()), -1);
            EXPECT_EQ(osi_access(name.c_str(), 0), -1);
            EXPECT_EQ(osi_fopen(name.c_str(), "r"), nullptr);
            // Through a real folder of the same place the name is what it says.
            std::string real = c.tail;
            real.replace(0, 3, "real");
            for (size_t at = real.find("lnk"); at != std::string::npos; at = real.find("lnk"))
                real.replace(at, 3, "real");
            const std::string through_real = drive_form + real;
            SCOPED_TRACE(through_real);
            if (c.climbs_above && depth == 0) {
                EXPECT_EQ(osi_resolve(through_real.c_str(), &place), -1);
                EXPECT_EQ(errno, EACCES);
                continue;
            }
            ASSERT_EQ(osi_resolve(through_real.c_str(), &place), 0);
            EXPECT_FALSE(osi_leads_out(through_real.c_str()));
            drv_release(&place);
        }
    }
    // Nothing of the host was reached: the secret's bytes were never read.
    EXPECT_EQ(root.read("outside/host/secret.cnc"), "host secret\n");
}

// A drive is a letter: names under the root that begin with no drive letter
// (the root's own files: the device list, a folder beside the drives) are
// refused from outside, in native and in typed form, for every change and
// every read; the control's own opens by native path still reach them.
TEST_F(DriveResolver, TheRootsOwnFilesAreNoNameFromOutside) {
    enter("c/zph10/ncfiles");
    root.write("links", "/mnt/e " + root.path("e") + " usb-storage Stick\n");
    const std::string top = root.dir();
    const std::string names[] = {top + "/links", backslashed(top) + "\\links", top + "/made",
                                 backslashed(top) + "\\made", top + "/c/../links", top};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        drv_place_struct place;
        errno = 0;
        EXPECT_EQ(osi_resolve(name.c_str(), &place), -1);
        EXPECT_EQ(errno, EACCES);
        EXPECT_TRUE(osi_leads_out(name.c_str()));
        EXPECT_EQ(osi_mkdir((name + "_dir").c_str(), 0755), -1);
        EXPECT_EQ(osi_rename("c:\\zph10\\ncfiles\\a.cnc", name.c_str()), -1);
        EXPECT_EQ(osi_rename("c:\\zph10\\ncfiles", name.c_str()), -1);
        EXPECT_EQ(safe_write_file(name.c_str(), "x", 1), -1);
        EXPECT_EQ(osi_fopen(name.c_str(), "r"), nullptr);
        EXPECT_FALSE(osi_file_exists(name));
    }
    EXPECT_EQ(root.read("links"), "/mnt/e " + root.path("e") + " usb-storage Stick\n");
    EXPECT_FALSE(fs::exists(root.path("made")));
    EXPECT_FALSE(fs::exists(root.path("made_dir")));
    EXPECT_EQ(root.read("c/zph10/ncfiles/a.cnc"), "G0 X1\n");
    // The control's own start-up file, by its native path.
    drv_place_struct own;
    ASSERT_EQ(drv_resolve_native(top + "/links", &own), 0);
    EXPECT_EQ(own.name, "links");
    drv_release(&own);
}

// With the file system's root as the drive root (a tool's private folder
// outside any control root) a name is resolved from "/" down.
TEST_F(DriveResolver, TheFileSystemsRootAsTheRoot) {
    setenv("ZPH10_ROOT", "/", 1);
    drv_place_struct place;
    const int r = drv_resolve_native(root.outside("etc/shadow"), &place);
    setenv("ZPH10_ROOT", root.dir().c_str(), 1);
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(place.confined);
    EXPECT_EQ(place.folder, root.outside("etc"));
    EXPECT_EQ(place.name, "shadow");
    drv_release(&place);
}

// A relative name belongs to the drive that holds the working directory; a
// folder beside drive c whose name starts with "c" is not drive c.
TEST_F(DriveResolver, WorkingDirectoryBesideADriveWithTheSameStart) {
    fs::create_directories(root.path("c/x"));
    enter("cx");
    drv_place_struct place;
    ASSERT_EQ(osi_resolve("f.txt", &place), 0);
    EXPECT_EQ(place.folder, root.path("cx"));
    drv_release(&place);
    ASSERT_EQ(safe_write_file("f.txt", "here", 4), 0);
    EXPECT_EQ(root.read("cx/f.txt"), "here");
    EXPECT_FALSE(fs::exists(root.path("c/x/f.txt")));
    // The same beside a drive mapped to a folder elsewhere: the folder
    // beside it belongs to no drive, and a relative name there (a tool's,
    // a test's working directory) is taken as named.
    fs::create_directories(root.outside("medium_d/x"));
    fs::create_directories(root.outside("medium_dx"));
    ASSERT_EQ(symlink(root.outside("medium_d").c_str(), root.path("d").c_str()), 0);
    ASSERT_EQ(chdir(root.outside("medium_dx").c_str()), 0);
    ASSERT_EQ(osi_resolve("g.txt", &place), 0);
    EXPECT_FALSE(place.confined);
    drv_release(&place);
    ASSERT_EQ(safe_write_file("g.txt", "there", 5), 0);
    EXPECT_TRUE(fs::exists(root.outside("medium_dx/g.txt")));
    EXPECT_FALSE(fs::exists(root.outside("medium_d/x/g.txt")));
    // An absolute name there is refused: it lies outside the root.
    errno = 0;
    EXPECT_EQ(osi_resolve(root.outside("medium_dx/h.txt").c_str(), &place), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(safe_write_file(root.outside("medium_dx/h.txt").c_str(), "x", 1), -1);
    EXPECT_FALSE(fs::exists(root.outside("medium_dx/h.txt")));
}

// Every operation that changes a file refuses a name that climbs out of its
// drive or passes a link below it, and nothing outside changes: the new
// folder, the rename onto an outside file, the mode change of an outside
// file, the copy's destination, the writing opens and the removals.
TEST_F(DriveResolver, EveryChangeStaysBeneathTheDrive) {
    enter("c/zph10/ncfiles");
    std::ofstream(root.outside("victim.cnc")) << "outside\n";
    ASSERT_EQ(chmod(root.outside("victim.cnc").c_str(), 0400), 0);
    ASSERT_EQ(chmod(root.outside("etc/shadow").c_str(), 0400), 0);
    const auto outside_state = [&] {
        std::string state;
        for (const auto& e : fs::recursive_directory_iterator(root.outside("")))
            if (e.path().string().rfind(root.dir(), 0) != 0)
                state += e.path().string() + " " +
                         std::to_string(static_cast<int>(fs::status(e.path()).permissions())) + "\n";
        return state + root.read("../victim.cnc") + root.read("../etc/shadow");
    };
    const std::string before = outside_state();
    // Names that lead outside: by "..", through a link to a folder outside,
    // through a link back up into the drive's parent.
    const char* const outside_names[] = {
        "c:\\..\\..\\victim.cnc", "c:\\zph10\\..\\..\\..\\victim.cnc", "..\\..\\..\\..\\victim.cnc",
        "c:\\zph10\\ncfiles\\etc\\shadow", "etc\\shadow", "c:\\zph10\\ncfiles\\up\\victim.cnc"};
    for (const char* name : outside_names) {
        SCOPED_TRACE(name);
        const std::string made = std::string(name) + "_dir";
        EXPECT_EQ(osi_mkdir(made.c_str(), 0755), -1);
        EXPECT_EQ(osi_rename("c:\\zph10\\ncfiles\\a.cnc", name), -1);
        EXPECT_EQ(osi_chmod(name, 0666), -1);
        EXPECT_EQ(safe_copy_file("c:\\zph10\\ncfiles\\a.cnc", name), -1);
        EXPECT_EQ(safe_copy_file(name, "c:\\zph10\\ncfiles\\copy.cnc"), -1);
        EXPECT_EQ(osi_fopen(name, "w"), nullptr);
        EXPECT_EQ(osi_fopen(name, "a"), nullptr);
        EXPECT_EQ(safe_write_file(name, "x", 1), -1);
        EXPECT_EQ(osi_rename(name, "c:\\zph10\\ncfiles\\taken.cnc"), -1);
        EXPECT_EQ(osi_remove(name), -1);
        EXPECT_EQ(osi_unlink(name), -1);
    }
    EXPECT_EQ(outside_state(), before);
    EXPECT_EQ(root.read("c/zph10/ncfiles/a.cnc"), "G0 X1\n");
    EXPECT_FALSE(fs::exists(root.path("c/zph10/ncfiles/copy.cnc")));
    EXPECT_FALSE(fs::exists(root.path("c/zph10/ncfiles/taken.cnc")));
    // The same operations inside the drive still work, on the folder resolved.
    EXPECT_EQ(osi_mkdir("c:\\zph10\\ncfiles\\new", 0755), 0);
    EXPECT_EQ(safe_copy_file("a.cnc", "new"), 0);
    EXPECT_EQ(root.read("c/zph10/ncfiles/new/a.cnc"), "G0 X1\n");
    EXPECT_EQ(osi_chmod("new\\a.cnc", 0600), 0);
    EXPECT_EQ(fs::status(root.path("c/zph10/ncfiles/new/a.cnc")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(osi_rename("new\\a.cnc", "c:\\zph10\\ncfiles\\sub\\moved.cnc"), 0);
    EXPECT_EQ(root.read("c/zph10/ncfiles/sub/moved.cnc"), "G0 X1\n");
    EXPECT_EQ(osi_remove("c:\\zph10\\ncfiles\\new"), 0);
    EXPECT_FALSE(fs::exists(root.path("c/zph10/ncfiles/new")));
    EXPECT_EQ(osi_unlink("sub\\moved.cnc"), 0);
    EXPECT_FALSE(fs::exists(root.path("c/zph10/ncfiles/sub/moved.cnc")));
}

// A thread swaps a folder of the drive for a link to a folder outside and
// back, round after round, while names in it are written, created, renamed
// and copied: whatever the moment, nothing lands outside.
TEST_F(DriveResolver, AFolderSwappedForALinkNeverCarriesAWriteOut) {
    fs::create_directories(root.path("c/zph10/ncfiles/real"));
    fs::create_directories(root.outside("target"));
    const std::string swapped = root.path("c/zph10/ncfiles/sw");
    const std::string spare = root.path("c/zph10/ncfiles/spare");
    ASSERT_EQ(symlink(root.outside("target").c_str(), spare.c_str()), 0);
    ASSERT_EQ(rename(root.path("c/zph10/ncfiles/real").c_str(), swapped.c_str()), 0);
    int written = 0;
    name_swapper swapper(swapped, spare);
    for (int round = 0; round < 1500; ++round) {
        const std::string name = "c:\\zph10\\ncfiles\\sw\\f" + std::to_string(round % 7);
        if (FILE* f = osi_fopen((name + ".txt").c_str(), "w")) {
            std::fputs("x", f);
            osi_fclose(f);
            ++written;
        }
        if (safe_write_file((name + ".sw").c_str(), "y", 1) == 0) ++written;
        if (osi_mkdir((name + ".d").c_str(), 0755) == 0) ++written;
        if (safe_copy_file("c:\\zph10\\ncfiles\\a.cnc", (name + ".cp").c_str()) == 0) ++written;
        osi_chmod((name + ".txt").c_str(), 0600);
    }
    swapper.finish();
    EXPECT_GT(written, 0);
    EXPECT_TRUE(fs::is_empty(root.outside("target")));
}

} // namespace

namespace {

// A root of its own with capitals and a blank, beside a sentinel folder
// that no name from outside may reach.
struct OutsideNames : ::testing::Test {
    TempRoot temp;
    std::string root, sentinel;
    std::vector<std::string> shown;
    static OutsideNames* current;
    void SetUp() override {
        osi_file_init();
        root = temp.outside("Cnc Root");
        sentinel = temp.outside("Sentinel");
        fs::create_directories(root + "/c/zph10/ncfiles");
        fs::create_directories(sentinel);
        setenv("ZPH10_ROOT", root.c_str(), 1);
        std::ofstream(root + "/c/zph10/ncfiles/a.cnc") << "G0 X1\n";
        std::ofstream(sentinel + "/victim.cnc") << "outside\n";
        ASSERT_EQ(chmod((sentinel + "/victim.cnc").c_str(), 0400), 0);
        ASSERT_EQ(chdir((root + "/c/zph10/ncfiles").c_str()), 0);
        current = this;
        base_ports ports = installed_base_ports();
        ports.log_show = [](const char* text, int) { current->shown.push_back(text); };
        install_base_ports(ports);
    }
    void TearDown() override {
        base_ports ports = installed_base_ports();
        ports.log_show = nullptr;
        install_base_ports(ports);
        osi_file_done();
    }
    // Every name in the sentinel, its mode, its links and its bytes.
    std::string sentinel_state() const {
        std::string state;
        for (const auto& e : fs::recursive_directory_iterator(sentinel)) {
            struct stat st {};
            lstat(e.path().c_str(), &st);
            std::ifstream in(e.path(), std::ios::binary);
            state += e.path().string() + " " + std::to_string(st.st_mode) + " " +
                     std::to_string(st.st_nlink) + " " +
                     std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
        }
        return state;
    }
    bool told(const std::string& part) const {
        for (const std::string& s : shown)
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
};

OutsideNames* OutsideNames::current = nullptr;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every writer and every reading open, for names that lead outside every
// drive: a "drive" that is not a letter, a relative climb above the drive,
// a climb in drive form. Each is refused, said to the operator with its
// name, leaves the sentinel as it was and brings nothing of it in.
TEST_F(OutsideNames, EveryWriterAndReaderRefusesThem) {
    const std::string host = backslashed(sentinel);
    std::vector<std::string> names;
    for (const char* drive : {"1:", "\\:", "_:", ".:", " :", "::", "~:", "@:", "0:"})
        names.push_back(drive + host + "\\victim.cnc");
    names.push_back("..\\..\\..\\..\\Sentinel\\victim.cnc");
    names.push_back("../../../../Sentinel/victim.cnc");
    names.push_back("c:\\..\\..\\Sentinel\\victim.cnc");
    const std::string before = sentinel_state();
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        const char* name = n.c_str();
        // Each refusal is said with its name (once a name and reason).
        const std::string made = n + "_dir", written = n + "_w", read = n + "_r";
        EXPECT_EQ(osi_mkdir(made.c_str(), 0755), -1);
        EXPECT_TRUE(told(made)) << "the refused new folder is said";
        EXPECT_EQ(osi_fopen(written.c_str(), "w"), nullptr);
        EXPECT_TRUE(told(written)) << "the refused write is said";
        EXPECT_EQ(osi_fopen(read.c_str(), "r"), nullptr);
        EXPECT_TRUE(told(read)) << "the refused read is said";
        EXPECT_EQ(osi_fopen(name, "w"), nullptr);
        EXPECT_EQ(osi_fopen(name, "a"), nullptr);
        EXPECT_EQ(osi_fopen(name, "r+"), nullptr);
        EXPECT_EQ(safe_write_file(name, "x", 1), -1);
        EXPECT_EQ(osi_rename("c:\\zph10\\ncfiles\\a.cnc", name), -1);
        EXPECT_EQ(osi_rename(name, "c:\\zph10\\ncfiles\\taken.cnc"), -1);
        EXPECT_EQ(osi_chmod(name, 0666), -1);
        EXPECT_EQ(safe_copy_file("c:\\zph10\\ncfiles\\a.cnc", name), -1);
        EXPECT_EQ(safe_copy_file(name, "c:\\zph10\\ncfiles\\copy.cnc"), -1);
        EXPECT_EQ(osi_remove(name), -1);
        EXPECT_EQ(osi_unlink(name), -1);
        EXPECT_FALSE(create_lock_file(name));
        EXPECT_EQ(osi_fopen(name, "r"), nullptr);
        EXPECT_EQ(osi_fopen(name, "rb"), nullptr);
        EXPECT_TRUE(osi_leads_out(name));
        drv_place_struct place;
        EXPECT_EQ(osi_resolve(name, &place), -1);
    }
    EXPECT_EQ(sentinel_state(), before);
    EXPECT_FALSE(fs::exists(root + "/c/zph10/ncfiles/taken.cnc"));
    EXPECT_FALSE(fs::exists(root + "/c/zph10/ncfiles/copy.cnc"));
    EXPECT_EQ(read_file(root + "/c/zph10/ncfiles/a.cnc"), "G0 X1\n");
    // A drive that is not a letter is said as the invalid drive it is.
    shown.clear();
    EXPECT_EQ(osi_mkdir(("1:" + host + "\\other").c_str(), 0755), -1);
    EXPECT_TRUE(told("Invalid drive or directory"));
    // Inside the drive, the same names work.
    EXPECT_EQ(osi_mkdir("c:\\zph10\\ncfiles\\New Dir", 0755), 0);
    FILE* f = osi_fopen("..\\ncfiles\\a.cnc", "r");
    ASSERT_NE(f, nullptr);
    osi_fclose(f);
    EXPECT_FALSE(osi_leads_out("c:\\zph10\\ncfiles\\missing.cnc"));
}

// A name of 1,024 characters or more is refused whole: cut after its
// first 1,023 it would name another file ("keep.cnc" of "keep.cnc.bak").
TEST_F(OutsideNames, ANameTooLongIsRefusedNeverCut) {
    std::ofstream(root + "/c/zph10/ncfiles/keep.cnc") << "keep\n";
    // "keep.cnc" ends the first 1,023 characters of the native name.
    const size_t prefix = (root + "/c/zph10/ncfiles/").size();
    const size_t gap = static_cast<size_t>(OSI_PATH_MAX - 9) - prefix;
    std::string padding;
    for (size_t i = 0; i < gap / 2; ++i)
        padding += ".\\";
    if (gap % 2) padding += "\\";
    const std::string dos = "c:\\zph10\\ncfiles\\" + padding + "keep.cnc.bak";
    ASSERT_EQ(osi_native_path_str(dos).find("keep.cnc"), static_cast<size_t>(OSI_PATH_MAX - 9));
    char buffer[OSI_PATH_MAX];
    osi_native_path(dos.c_str(), buffer);
    EXPECT_STREQ(buffer, "") << "never cut to another name";
    for (const std::string& n : {dos, std::string("c:\\") + std::string(1100, 'x')}) {
        const char* name = n.c_str();
        EXPECT_EQ(osi_remove(name), -1);
        EXPECT_EQ(errno, ENAMETOOLONG);
        EXPECT_EQ(osi_unlink(name), -1);
        EXPECT_EQ(safe_write_file(name, "lost", 4), -1);
        EXPECT_EQ(osi_fopen(name, "w"), nullptr);
        EXPECT_EQ(osi_fopen(name, "a"), nullptr);
        EXPECT_EQ(osi_fopen(name, "r"), nullptr);
        EXPECT_EQ(osi_chmod(name, 0600), -1);
        EXPECT_EQ(osi_rename(name, "c:\\zph10\\ncfiles\\moved.cnc"), -1);
        EXPECT_EQ(osi_mkdir(name, 0755), -1);
        EXPECT_FALSE(create_lock_file(name));
        EXPECT_TRUE(osi_leads_out(name));
    }
    EXPECT_TRUE(told("File name is too long"));
    EXPECT_EQ(read_file(root + "/c/zph10/ncfiles/keep.cnc"), "keep\n");
    EXPECT_FALSE(fs::exists(root + "/c/zph10/ncfiles/keep.cnc._lock_"));
    EXPECT_FALSE(fs::exists(root + "/c/zph10/ncfiles/moved.cnc"));
}

// A file of the drive with a second hard link outside: no writing open and
// no mode change acts on it in place; a whole rewrite replaces the drive's
// name only. The outside file keeps its bytes and mode.
TEST_F(OutsideNames, AHardLinkedFileIsNeverChangedInPlace) {
    const std::string inside = root + "/c/zph10/ncfiles/hard.cnc";
    if (link((sentinel + "/victim.cnc").c_str(), inside.c_str()) != 0)
        GTEST_SKIP() << "no hard links across these folders";
    const std::string before = sentinel_state();
    for (const char* mode : {"w", "a", "r+", "w+", "a+"}) {
        SCOPED_TRACE(mode);
        errno = 0;
        EXPECT_EQ(osi_fopen("c:\\zph10\\ncfiles\\hard.cnc", mode), nullptr);
        EXPECT_EQ(errno, EMLINK);
    }
    errno = 0;
    EXPECT_EQ(osi_chmod("c:\\zph10\\ncfiles\\hard.cnc", 04777), -1);
    EXPECT_EQ(errno, EMLINK);
    EXPECT_EQ(sentinel_state(), before);
    EXPECT_EQ(safe_write_file("c:\\zph10\\ncfiles\\hard.cnc", "new\n", 4), 0);
    EXPECT_EQ(read_file(inside), "new\n");
    EXPECT_EQ(read_file(sentinel + "/victim.cnc"), "outside\n");
    EXPECT_EQ(fs::status(sentinel + "/victim.cnc").permissions(), fs::perms::owner_read);
}

// The lock beside a job in a folder that a thread swaps for a link to the
// sentinel and back: whatever the moment, no lock lands outside.
TEST_F(OutsideNames, ALockNeverLandsThroughASwappedFolder) {
    const std::string swapped = root + "/c/zph10/ncfiles/sw";
    const std::string spare = root + "/c/zph10/ncfiles/spare";
    fs::create_directories(swapped);
    ASSERT_EQ(symlink(sentinel.c_str(), spare.c_str()), 0);
    name_swapper swapper(swapped, spare);
    // Each round a new name, kept: a lock that went through the link stays
    // where it landed.
    int locked = 0;
    for (int round = 0; round < 1500; ++round) {
        const std::string job = "c:\\zph10\\ncfiles\\sw\\job" + std::to_string(round) + ".cnc";
        if (create_lock_file(job)) ++locked;
    }
    swapper.finish();
    EXPECT_GT(locked, 0);
    int outside = 0;
    for (const auto& e : fs::directory_iterator(sentinel))
        outside += e.path().filename() != "victim.cnc";
    EXPECT_EQ(outside, 0) << "locks made through the link";
    // Through a climb or a drive that is not a letter, none either.
    EXPECT_FALSE(create_lock_file("c:\\..\\..\\Sentinel\\job.cnc"));
    EXPECT_FALSE(create_lock_file("1:" + backslashed(sentinel) + "\\job.cnc"));
    EXPECT_FALSE(fs::exists(sentinel + "/job.cnc._lock_"));
}

// A reader that opens by name (the drawings' reader) is handed the file
// resolved: the name it gets reopens that file, also after a link to the
// sentinel was put at the name, and a name leading out is never opened.
TEST_F(OutsideNames, AReaderByNameIsHandedTheFileResolved) {
    std::string held;
    const int fd = osi_open_read_held("c:\\zph10\\ncfiles\\a.cnc", &held);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(osi_native_path_str(held), held) << "a reader's mapping keeps it";
    ASSERT_EQ(rename((root + "/c/zph10/ncfiles/a.cnc").c_str(),
                     (root + "/c/zph10/ncfiles/moved.cnc").c_str()),
              0);
    ASSERT_EQ(symlink((sentinel + "/victim.cnc").c_str(), (root + "/c/zph10/ncfiles/a.cnc").c_str()),
              0);
    FILE* f = osi_fopen_read_native(osi_native_path_str(held));
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, f), 6u);
    EXPECT_STREQ(text, "G0 X1\n");
    std::fclose(f);
    close(fd);

    ASSERT_EQ(symlink(sentinel.c_str(), (root + "/c/zph10/ncfiles/lnk").c_str()), 0);
    for (const std::string& n :
         {std::string("c:\\zph10\\ncfiles\\a.cnc"), std::string("c:\\zph10\\ncfiles\\lnk\\victim.cnc"),
          std::string("..\\..\\..\\..\\Sentinel\\victim.cnc"),
          "1:" + backslashed(sentinel) + "\\victim.cnc", "c:\\" + std::string(1100, 'x')}) {
        SCOPED_TRACE(n);
        held.clear();
        EXPECT_EQ(osi_open_read_held(n.c_str(), &held), -1);
        EXPECT_EQ(held, "");
    }
}

} // namespace
