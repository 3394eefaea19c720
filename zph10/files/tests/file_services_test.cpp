// File services: the copy and delete answers, copies that ask before writing
// over a file, deletes that stay inside the directory, the archive list with
// names its format cannot carry, the restore script's arguments, the
// destination check, and the point-list converter.
#include "zph10/files/file_services.h"

#include "zph10/base/os_file.h"

#include "zph10/files/dirlist.h"
#include "zph10/files/load_flow.h"
#include "zph10/files/tests/files_fixture.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"

#include <dirent.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace {

struct FileServices : RootFixture {
    int saved_graphics = 0;
    fs::path nc;
    void SetUp() override {
        RootFixture::SetUp();
        // Messages go to standard output and questions read the key queue.
        saved_graphics = scr_graphics_started;
        scr_graphics_started = 0;
        if (!zph10keys_initialized) key_queue_init();
        key_queue_flush();
        load_set_home_directory("c:\\zph10\\");
        nc = root / "c/zph10/ncfiles";
    }
    void TearDown() override {
        key_queue_flush();
        scr_graphics_started = saved_graphics;
        RootFixture::TearDown();
    }
    // Lists the current directory and marks every file.
    void mark_all() {
        free_file_list(0);
        rescan_directory("c:\\zph10\\ncfiles\\", "*", nullptr, nullptr, nullptr, false);
        build_file_item_chain(0);
        select_all_files();
    }
    // The keys in the order the questions read them (unget puts a key first).
    void answer(std::initializer_list<int> keys) {
        std::vector<int> v(keys);
        for (auto it = v.rbegin(); it != v.rend(); ++it)
            key_queue_unget(*it);
    }
};

TEST_F(FileServices, AnswerKeysOfCopyAndDelete) {
    struct {
        int key, copy, del;
    } cases[] = {{'y', 'y', 'y'}, {'a', 'a', 'a'}, {'Y', 0, 'y'}, {'A', 0, 'a'},
                 {'n', 0, 'n'},   {27, 0, 27},     {13, 0, 13}};
    for (const auto& c : cases) {
        EXPECT_EQ(copy_answer(c.key), c.copy) << c.key;
        EXPECT_EQ(delete_answer(c.key), c.del) << c.key;
    }
}

TEST_F(FileServices, CopyAsksBeforeWritingOverAFile) {
    make_file("c/zph10/ncfiles/a.cnc", "new a\n");
    make_file("c/zph10/ncfiles/b b.cnc", "new b\n");
    make_file("c/zph10/ncfiles/C.CNC", "new c\n");
    for (const char* n : {"a.cnc", "b b.cnc", "C.CNC"})
        make_file(std::string("c/dest/") + n, "old\n");
    // Upper-case Y skips, y copies, n skips.
    mark_all();
    answer({'Y', 'y', 'n'});
    copy_selected_files("c:\\dest");
    // Listing order: a.cnc, b b.cnc, C.CNC (by name, case aside).
    std::vector<std::string> got;
    for (const char* n : {"a.cnc", "b b.cnc", "C.CNC"})
        got.push_back(slurp(root / "c/dest" / n));
    EXPECT_EQ(got, (std::vector<std::string>{"old\n", "new b\n", "old\n"}));
    // a (all) at the first question copies every file without asking again.
    mark_all();
    answer({'a'});
    copy_selected_files("c:\\dest\\");
    EXPECT_EQ(slurp(root / "c/dest/C.CNC"), "new c\n");
    EXPECT_EQ(slurp(root / "c/dest/a.cnc"), "new a\n");
    key_queue_flush();
    // Into a directory that does not exist: the directory message, no copy message.
    mark_all();
    testing::internal::CaptureStdout();
    copy_selected_files("c:\\nowhere");
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("@DIR_NOT_EXIST_ERROR_MESSAGE"), std::string::npos) << said;
    EXPECT_EQ(said.find("@COPYING_ERROR_MESSAGE"), std::string::npos) << said;
}

TEST_F(FileServices, DeleteFollowsTheAnswersAndStaysInTheDirectory) {
    const std::vector<std::string> names = {"a.cnc", "b quote\".cnc", "c new\nline.cnc", "d.cnc"};
    for (const auto& n : names)
        make_file("c/zph10/ncfiles/" + n, "x\n");
    make_file("c/zph10/outside.cnc", "keep\n");
    // Esc at the first question: nothing goes, no count.
    mark_all();
    answer({27});
    delete_selected_files();
    for (const auto& n : names)
        EXPECT_TRUE(fs::exists(nc / n)) << n;
    // y deletes this one, n keeps the next, a deletes the rest without asking.
    mark_all();
    // ".." of the listing is marked too: it must never be removed.
    file_item_move(1, 0);
    file_item_select();
    answer({'y', 'n', 'a'});
    delete_selected_files();
    EXPECT_FALSE(fs::exists(nc / names[0]));
    EXPECT_TRUE(fs::exists(nc / names[1]));
    EXPECT_FALSE(fs::exists(nc / names[2]));
    EXPECT_FALSE(fs::exists(nc / names[3]));
    EXPECT_EQ(slurp(root / "c/zph10/outside.cnc"), "keep\n");
    EXPECT_TRUE(fs::exists(root / "c/zph10/ncfiles"));
    // A read-only file asks with its own question; Y deletes it too.
    fs::permissions(nc / names[1], fs::perms::owner_read);
    mark_all();
    answer({'Y'});
    testing::internal::CaptureStdout();
    delete_selected_files();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("@READ_ONLY_FILE"), std::string::npos);
    EXPECT_FALSE(fs::exists(nc / names[1]));
}

// The backup's stage takes the marked files as the control opened them:
// names the list cannot carry and files gone meanwhile are said, a link is
// never followed (its target stays out), and the list names what is there.
TEST_F(FileServices, TheBackupStagesTheMarkedFilesAsOpened) {
    for (const char* n : {"a.cnc", "it's b.cnc", "-dash.cnc", "new\nline.cnc"})
        make_file(std::string("c/zph10/ncfiles/") + n, std::string(n) + "\n");
    const std::string secret = make_file("outside/secret", "secret\n").string();
    fs::create_symlink(secret, nc / "l.cnc");
    mark_all();
    fs::remove(nc / "a.cnc"); // vanished after it was marked
    const std::string dir = nc.string() + "/";
    stage_struct stage;
    ASSERT_EQ(stage_make(&stage), 0);
    const fs::path at = stage.path;
    testing::internal::CaptureStdout();
    EXPECT_EQ(archive_stage_files(stage, dir), 2);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("@FILE_MISSING_ERROR_MESSAGE"), std::string::npos) << said;
    EXPECT_NE(said.find("@ARCHIVE_NAME_ERROR_MESSAGE"), std::string::npos) << said;
    EXPECT_EQ(slurp(at / "list"), "-dash.cnc\nit's b.cnc\n");
    std::set<std::string> staged;
    for (const auto& e : fs::directory_iterator(at / "files")) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(e.path()))) << e.path();
        EXPECT_EQ(slurp(e.path()), e.path().filename().string() + "\n");
        staged.insert(e.path().filename().string());
    }
    EXPECT_EQ(staged, (std::set<std::string>{"-dash.cnc", "it's b.cnc"}));
    EXPECT_FALSE(any_file_item_selected());
    stage_remove(&stage);
    EXPECT_FALSE(fs::exists(at));
    EXPECT_EQ(slurp(secret), "secret\n");
}

// The backup's archive is copied out of the stage by the control's writer: a
// script standing in for the packer checks its stage and writes 5000 bytes
// there. The copy lands whole at the archive's name; on a full disk the
// old archive stays and nothing is left behind; a link at the archive's name
// is replaced (its target keeps its bytes), one at a name of the writer's
// temporary pattern is never followed, and a destination folder that is a
// link is refused.
TEST_F(FileServices, TheBackupsArchiveIsCopiedOutByTheControlsWriter) {
    const fs::path script = root / "c/zph10/bin/backup.sh";
    fs::create_directories(script.parent_path());
    // The script is handed a stage of the control's own outside every drive.
    std::ofstream(script) << "#!/bin/sh\ncase \"$1\" in \"$ZPH10_ROOT\"*) exit 8;; esac\n"
                             "[ \"$(stat -c %a \"$1\")\" = 700 ] && [ \"$(pwd -P)\" = \"$1\" ] || exit 9\n"
                             "[ \"$(cat \"$1/list\")\" = a.cnc ] || exit 7\n"
                             "printf 'PK%04998d' 0 > \"$1/archive.zip\"\n";
    fs::permissions(script, fs::perms::owner_all);
    make_file("c/zph10/ncfiles/a.cnc", "G0 X1\n");
    make_file("outside/victim", "host's own\n");
    const fs::path host = root / "outside";
    fs::create_directories(root / "c/out");
    fs::create_directory_symlink(host, root / "c/hostdir");
    const std::string packed = "PK" + std::string(4998, '0');
    const auto host_state = [&] {
        std::string state;
        for (const auto& e : fs::directory_iterator(host))
            state += e.path().filename().string() + "=" + slurp(e.path()) + "\n";
        return state;
    };
    const std::string before = host_state();
    // Everything in the destination and the home but the archive, the
    // script's folder and the data folder: nothing a run leaves behind.
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const fs::path& d : {root / "c/out", root / "c/zph10"})
            for (const auto& e : fs::directory_iterator(d)) {
                const std::string n = e.path().filename().string();
                if (n != "cnc_arc.zip" && n != "bin" && n != "ncfiles") names.push_back(n);
            }
        return names;
    };
    const auto run = [&](const char* destination) -> std::string {
        EXPECT_EQ(osi_chdir("c:\\zph10\\ncfiles\\"), 0);
        mark_all();
        answer({13}); // a failure waits for a key
        testing::internal::CaptureStdout();
        archive_files("c:\\zph10\\ncfiles\\*", destination);
        return testing::internal::GetCapturedStdout();
    };
    enum kind_t { PLAIN, FULL_DISK, LINK_AT_NAME, LINK_AT_TEMPORARY, FOLDER_LINK };
    const char* const names[] = {"plain", "full disk", "link at the name", "link at a temporary name",
                                 "folder link"};
    for (const kind_t kind : {PLAIN, FULL_DISK, LINK_AT_NAME, LINK_AT_TEMPORARY, FOLDER_LINK}) {
        SCOPED_TRACE(names[kind]);
        fs::remove(root / "c/out/cnc_arc.zip");
        const fs::path archive = root / "c/out/cnc_arc.zip";
        const fs::path temporary = root / "c/out/.cnc_arc.zip.~zwAAAAAA";
        if (kind == FULL_DISK) make_file("c/out/cnc_arc.zip", "old archive\n");
        if (kind == LINK_AT_NAME) fs::create_symlink(host / "victim", archive);
        if (kind == LINK_AT_TEMPORARY) fs::create_symlink(host / "victim", temporary);
        if (kind == FULL_DISK) osi_fault_disk_space(1000); // the archive does not fit
        const std::string said =
            run(kind == FOLDER_LINK ? "c:\\hostdir\\cnc_arc.old" : "c:\\out\\cnc_arc.old");
        osi_fault_disk_space(-1);
        key_queue_flush();
        const bool fails = kind == FULL_DISK || kind == FOLDER_LINK;
        EXPECT_EQ(said.find("Error occurred while archiving files") != std::string::npos, fails) << said;
        if (kind == FULL_DISK) {
            EXPECT_EQ(slurp(archive), "old archive\n");
        } else if (kind != FOLDER_LINK) {
            EXPECT_FALSE(fs::is_symlink(archive));
            EXPECT_EQ(slurp(archive), packed);
        }
        EXPECT_FALSE(fs::is_symlink(temporary));
        fs::remove(temporary);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        EXPECT_EQ(host_state(), before);
    }
}

namespace {

uint32_t crc32_of(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

struct zip_entry {
    std::string name, data;
    uint32_t mode;     // Unix mode, type bits included
    unsigned host = 3; // the made-by host: 0 MS-DOS, 3 Unix, 10 NTFS, 19 OS X
    uint32_t dos = 0;  // the MS-DOS attribute byte
};

constexpr uint32_t LINK = 0120777;
constexpr uint32_t FILE_MODE = 0100644;

// A stored (uncompressed) zip archive, entries as given: the packers' own
// checks cannot keep a hostile archive from being made.
std::string zip_of(const std::vector<zip_entry>& entries) {
    std::string body, central;
    for (const zip_entry& e : entries) {
        const uint32_t offset = uint32_t(body.size());
        const uint32_t crc = crc32_of(e.data);
        put32(body, 0x04034b50);
        put16(body, 10);
        put16(body, 0);
        put16(body, 0);
        put16(body, 0);
        put16(body, 0x21);
        put32(body, crc);
        put32(body, uint32_t(e.data.size()));
        put32(body, uint32_t(e.data.size()));
        put16(body, unsigned(e.name.size()));
        put16(body, 0);
        body += e.name + e.data;
        put32(central, 0x02014b50);
        put16(central, (e.host << 8) | 0x1E);
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, uint32_t(e.data.size()));
        put32(central, uint32_t(e.data.size()));
        put16(central, unsigned(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, (e.mode << 16) | e.dos);
        put32(central, offset);
        central += e.name;
    }
    std::string out = body + central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, unsigned(entries.size()));
    put16(out, unsigned(entries.size()));
    put32(out, uint32_t(central.size()));
    put32(out, uint32_t(body.size()));
    put16(out, 0);
    return out;
}

// A name as a zip listing shows it: control characters as "^X".
std::string shown_name(const std::string& name) {
    std::string out;
    for (const unsigned char c : name) {
        if (c < 32) {
            out += '^';
            out += char(c + 64);
        } else if (c == 127) {
            out += "^?";
        } else {
            out += char(c);
        }
    }
    return out;
}

// The text after "prefix" in `shown` up to the line end.
std::string after(const std::string& shown, const std::string& prefix) {
    const size_t at = shown.find(prefix);
    if (at == std::string::npos) return "<" + prefix + " not shown>";
    const size_t from = at + prefix.size();
    return shown.substr(from, shown.find_first_of("\r\n", from) - from);
}

// Copies a script of the demo home into the test home's bin directory;
// false when the tools it runs are missing.
bool install_demo_script(const fs::path& root, const char* name,
                         std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (access((std::string("/usr/bin/") + tool).c_str(), X_OK) != 0) return false;
    const fs::path to = root / "c/zph10/bin" / name;
    fs::create_directories(to.parent_path());
    fs::copy_file(fs::path(ZPH_SOURCE_DIR) / "tools/demo_home/bin" / name, to,
                  fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all);
    return true;
}

} // namespace

// The restore script is started in a private stage of the control's own,
// outside every drive, that holds the archive as read beneath its drive; the
// control places what the script lists as unpacked and names what it
// refused, in the archive's order, and its status tells the outcome.
TEST_F(FileServices, RestoreRunsTheScriptInAPrivateStageAndReportsItsStatus) {
    const fs::path script = root / "c/zph10/bin/restore.sh";
    fs::create_directories(script.parent_path());
    std::ofstream(script)
        << "#!/bin/sh\necho \"$@\" > \"$0.log\"\n"
           "case \"$1\" in \"$ZPH10_ROOT\"*) exit 8;; esac\n"
           "[ \"$(stat -c %a \"$1\")\" = 700 ] && [ \"$(pwd -P)\" = \"$1\" ] || exit 9\n"
           "[ \"$(cat \"$1/archive.zip\")\" = ARCHIVE ] || exit 7\n"
           "mkdir -p \"$1/files/sub\" && echo G1 > \"$1/files/sub/p.cnc\"\n"
           "printf '+./sub/p.cnc\\tsub/p.cnc\\n-evil.cnc\\n+gone.cnc\\tgone.cnc\\n' > \"$1/entries\"\n"
           "exit ${RESTORE_STATUS:-0}\n";
    fs::permissions(script, fs::perms::owner_all);
    make_file("e/my backups/cnc_arc.zip", "ARCHIVE");
    const auto run = [&](const char* archive) {
        answer({13});
        testing::internal::CaptureStdout();
        restore_archive(archive, "c:\\zph10\\ncfiles");
        key_queue_flush();
        return testing::internal::GetCapturedStdout();
    };
    // Refused by the script and missing from the stage: both named, the rest placed.
    setenv("RESTORE_STATUS", "4", 1);
    std::string shown = run("e:\\my backups\\cnc_arc.ZIP");
    EXPECT_EQ(after(shown, "names outside the folder): "), "evil.cnc, gone.cnc") << shown;
    EXPECT_EQ(slurp(nc / "sub/p.cnc"), "G1\n");
    const std::string log = slurp(root / "c/zph10/bin/restore.sh.log");
    const std::string room = std::to_string(OSI_PATH_MAX - 1 - int(nc.string().size()) - 1);
    EXPECT_NE(log.find(" " + room + " " + std::to_string(RESTORE_NAME_PARTS_MAX) + "\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(log.substr(0, log.find(' ')))) << "the stage stays: " << log;
    // Any other status is a failure, and so is an archive that is a link.
    setenv("RESTORE_STATUS", "5", 1);
    EXPECT_NE(run("e:\\my backups\\cnc_arc.zip").find("restoring files (5)"), std::string::npos);
    unsetenv("RESTORE_STATUS");
    fs::create_symlink(root / "e/my backups/cnc_arc.zip", root / "e/link.zip");
    fs::remove(root / "c/zph10/bin/restore.sh.log");
    EXPECT_NE(run("e:\\link.zip").find("restoring files (-1)"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "c/zph10/bin/restore.sh.log"));
}

// The demo home's restore script with hostile archives: links, a device, an
// absolute name and names that climb are refused and named; every plain file
// is restored, and nothing lands outside the destination.
TEST_F(FileServices, TheRestoreScriptRefusesLinksDevicesAndNamesOutside) {
    if (!install_demo_script(root, "restore.sh", {"unzip", "zipinfo"}))
        GTEST_SKIP() << "unzip is not installed";
    fs::create_directories(root / "c/dest");
    make_file("etc/shadow", "secret\n");
    const std::vector<zip_entry> entries = {
        {"a.cnc", "G0 X1\n", 0100644},
        {"zph10m.cfg", (root / "etc/shadow").string(), 0120777},
        {"evil.cnc", "../../../../etc/passwd", 0120777},
        {"sub/", "", 040755},
        {"sub/b[1].cnc", "G0 X2\n", 0100600},
        {"tty", "", 020644},
        {"/abs.cnc", "abs\n", 0100644},
        {"../up.cnc", "up\n", 0100644},
    };
    std::ofstream(root / "c/e.zip", std::ios::binary) << zip_of(entries);
    answer({13});
    testing::internal::CaptureStdout();
    restore_archive((root / "c/e.zip").string(), "c:\\dest");
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("Not restored (links, devices or names outside the folder): zph10m.cfg, "
                         "evil.cnc, tty, /abs.cnc, ../up.cnc"),
              std::string::npos)
        << shown;
    EXPECT_EQ(slurp(root / "c/dest/a.cnc"), "G0 X1\n");
    EXPECT_EQ(slurp(root / "c/dest/sub/b[1].cnc"), "G0 X2\n");
    for (const char* name : {"zph10m.cfg", "evil.cnc", "tty", "abs.cnc", "up.cnc"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / "c/dest" / name))) << name;
    EXPECT_FALSE(fs::exists(root / "c/up.cnc"));
    EXPECT_EQ(slurp(root / "etc/shadow"), "secret\n");
    // A clean archive: success, and the message says so.
    std::ofstream(root / "c/ok.zip", std::ios::binary) << zip_of({{"c.cnc", "G0 X3\n", 0100644}});
    testing::internal::CaptureStdout();
    restore_archive((root / "c/ok.zip").string(), "c:\\dest");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("restored successfully"),
              std::string::npos);
    EXPECT_EQ(slurp(root / "c/dest/c.cnc"), "G0 X3\n");
}

// Entries named otherwise but landing at one name ("./" parts, doubled
// slashes): both are refused and neither lands, while an entry alone with
// such a name is restored and not named refused. Whatever the archive, the
// refused list names exactly what is not there.
TEST_F(FileServices, TheRestoreRefusesEntriesThatLandAtOneNameAndOnlyThose) {
    if (!install_demo_script(root, "restore.sh", {"unzip", "zipinfo"}))
        GTEST_SKIP() << "unzip is not installed";
    struct row {
        std::vector<zip_entry> entries;
        std::vector<std::pair<std::string, std::string>> landed; // name, text
        std::string refused;                                     // as named, "" when none
    };
    const row rows[] = {
        {{{"./ok.cnc", "G0 X1\n", FILE_MODE}}, {{"ok.cnc", "G0 X1\n"}}, ""},
        {{{"ok.cnc", "first\n", FILE_MODE}, {"./ok.cnc", "second\n", FILE_MODE}},
         {},
         "ok.cnc, ./ok.cnc"},
        {{{"sub//x.cnc", "x1\n", FILE_MODE},
          {"sub/x.cnc", "x2\n", FILE_MODE},
          {"sub/./y.cnc", "y\n", FILE_MODE}},
         {{"sub/y.cnc", "y\n"}},
         "sub//x.cnc, sub/x.cnc"},
        {{{"d/", "", 040755}, {"./d/", "", 040755}, {"d/z.cnc", "z\n", FILE_MODE}},
         {{"d/z.cnc", "z\n"}},
         "d/, ./d/"},
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string tag = std::to_string(++n);
        SCOPED_TRACE(tag);
        const fs::path zip = root / "c" / ("land" + tag + ".zip");
        std::ofstream(zip, std::ios::binary) << zip_of(r.entries);
        const std::string dest = "dest" + tag;
        fs::create_directories(root / "c" / dest);
        if (!r.refused.empty()) answer({13}); // the refusal waits for a key
        testing::internal::CaptureStdout();
        restore_archive(zip.string(), "c:\\" + dest);
        const std::string shown = testing::internal::GetCapturedStdout();
        if (r.refused.empty()) {
            EXPECT_NE(shown.find("restored successfully"), std::string::npos) << shown;
        } else {
            EXPECT_EQ(after(shown, "names outside the folder): "), r.refused);
        }
        std::set<std::string> expected, found;
        for (const auto& [name, text] : r.landed) {
            expected.insert(name);
            EXPECT_EQ(slurp(root / "c" / dest / name), text) << name;
        }
        for (auto it = fs::recursive_directory_iterator(root / "c" / dest); it != fs::end(it); ++it)
            if (it->is_regular_file()) found.insert(fs::relative(it->path(), root / "c" / dest));
        EXPECT_EQ(found, expected);
    }
}

// A restore killed half-way leaves its staging folder; the next restore into
// that folder removes it, but never the staging folder of a restore still
// running, nor a file or link of that name.
TEST_F(FileServices, TheNextRestoreRemovesStaleStagingFolders) {
    if (!install_demo_script(root, "restore.sh", {"unzip", "zipinfo"}))
        GTEST_SKIP() << "unzip is not installed";
    const fs::path dest = root / "c/dest";
    // A process id that is no longer running: a child that has ended.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = ".restore." + std::to_string(gone) + ".Ab12Cd";
    make_file("c/dest/" + stale + "/big.cnc", std::string(4096, 'x'));
    make_file("c/dest/.restore.Xy34Zw/sub/part.cnc", "G0\n"); // the older naming
    const std::string running = ".restore." + std::to_string(getpid()) + ".Ef56Gh";
    make_file("c/dest/" + running + "/part.cnc", "G0\n");
    make_file("c/dest/.restore.file", "kept\n");
    fs::create_symlink(root / "outside", dest / ".restore.link");
    make_file("outside/keep.cnc", "kept\n");
    std::ofstream(root / "c/next.zip", std::ios::binary) << zip_of({{"c.cnc", "G0 X3\n", FILE_MODE}});
    testing::internal::CaptureStdout();
    restore_archive((root / "c/next.zip").string(), "c:\\dest");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("restored successfully"),
              std::string::npos);
    EXPECT_EQ(slurp(dest / "c.cnc"), "G0 X3\n");
    EXPECT_FALSE(fs::exists(dest / stale));
    EXPECT_FALSE(fs::exists(dest / ".restore.Xy34Zw"));
    EXPECT_TRUE(fs::exists(dest / running / "part.cnc"));
    EXPECT_EQ(slurp(dest / ".restore.file"), "kept\n");
    EXPECT_TRUE(fs::is_symlink(dest / ".restore.link"));
    EXPECT_EQ(slurp(root / "outside/keep.cnc"), "kept\n");
    // Its own staging folder is gone too.
    for (const auto& e : fs::directory_iterator(dest))
        EXPECT_TRUE(e.path().filename() == running || !e.is_directory() || e.is_symlink())
            << e.path();
}

// Hostile names and hosts: a name filter cannot keep these links out (a
// listing shows a control character as "^X" while unzip drops it, "*" and
// "[" are patterns). Nothing lands as a link, no write goes through a link
// planted in the destination, and the refused list names exactly the
// entries that were not restored.
TEST_F(FileServices, TheRestoreScriptPlantsNoLinkWhateverTheNameOrHost) {
    if (!install_demo_script(root, "restore.sh", {"unzip", "zipinfo"}))
        GTEST_SKIP() << "unzip is not installed";
    const std::string secret = make_file("outside/secret", "secret\n").string();
    fs::create_directories(root / "outside/dir");
    const std::string outside_dir = (root / "outside/dir").string();
    fs::create_directories(root / "c/dest");
    fs::create_symlink(secret, root / "c/dest/test.cnc");
    fs::create_symlink(outside_dir, root / "c/dest/usbdir");
    enum { NO, YES, EITHER };
    const struct {
        zip_entry entry;
        int restored;
    } cases[] = {
        {{"\x01test.cnc._lock_", secret, LINK}, NO},
        {{"\x1b[31mmsg_log.txt", secret, LINK}, NO},
        {{"lib\\msg_log.txt", secret, LINK}, NO},
        {{"b[1].cnc", secret, LINK}, NO},
        {{"a*", secret, LINK}, NO},
        {{"ab.cnc", "G0 X1\n", FILE_MODE}, YES},
        {{"n\nmsg_log.txt", secret, LINK}, NO},
        {{"del\x7f.cnc", secret, LINK}, NO},
        // A link to a folder, then a file under the folder's name.
        {{"\x01usb", outside_dir, LINK}, NO},
        {{"usb/p.cnc", "G0 X2\n", FILE_MODE}, YES},
        // Plain files whose names hold a line end, a tab or "[".
        {{"line\nend.cnc", "G0 X3\n", FILE_MODE}, NO},
        {{"cr\r.cnc", "G0 X4\n", FILE_MODE}, NO},
        {{"tab\t.cnc", "G0 X5\n", FILE_MODE}, NO},
        {{"c[2].cnc", "G0 X6\n", FILE_MODE}, YES},
        {{"win\\p.cnc", "G0 X7\n", FILE_MODE, 0, 0x20}, NO},
        // Link attributes from other hosts: never a link, either refused
        // or restored as a plain file.
        {{"host0.cnc", secret, LINK, 0, 0x20}, EITHER},
        {{"host0b.cnc", secret, LINK, 0, 0x00}, EITHER},
        {{"host10.cnc", secret, LINK, 10, 0x20}, EITHER},
        {{"host19.cnc", secret, LINK, 19}, EITHER},
        {{"host3.cnc", secret, LINK, 3}, NO},
        // Over a link planted in the destination: the link is replaced, and
        // nothing goes through a planted folder link.
        {{"test.cnc", "G0 X8\n", FILE_MODE}, YES},
        {{"usbdir/q.cnc", "G0 X9\n", FILE_MODE}, NO},
    };
    std::vector<zip_entry> entries;
    for (const auto& c : cases)
        entries.push_back(c.entry);
    std::ofstream(root / "c/h.zip", std::ios::binary) << zip_of(entries);
    answer({13});
    testing::internal::CaptureStdout();
    restore_archive((root / "c/h.zip").string(), "c:\\dest");
    const std::string shown = testing::internal::GetCapturedStdout();

    const fs::path dest = root / "c/dest";
    for (auto it = fs::recursive_directory_iterator(dest); it != fs::end(it); ++it) {
        const fs::path p = it->path();
        if (p == dest / "usbdir") continue;
        EXPECT_FALSE(fs::is_symlink(p)) << p;
        EXPECT_TRUE(fs::is_regular_file(p) || fs::is_directory(p)) << p;
        EXPECT_EQ(p.filename().string().rfind(".restore.", 0), std::string::npos) << p;
    }
    EXPECT_EQ(slurp(secret), "secret\n");
    EXPECT_TRUE(fs::is_empty(outside_dir));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dest / "usb")));
    std::string expected;
    for (const auto& c : cases) {
        const zip_entry& e = c.entry;
        const fs::path at = dest / e.name;
        const bool there = fs::is_regular_file(fs::symlink_status(at)) &&
                           !fs::is_symlink(at.parent_path()) && slurp(at) == e.data;
        if (c.restored != EITHER) {
            EXPECT_EQ(there, c.restored == YES) << shown_name(e.name);
        }
        if (!there) expected += (expected.empty() ? "" : ", ") + shown_name(e.name);
    }
    EXPECT_EQ(after(shown, "names outside the folder): "), expected);
    // The names unzip would have made of the refused ones are not there.
    for (const char* cleaned :
         {"test.cnc._lock_", "[31mmsg_log.txt", "msg_log.txt", "b[1].cnc", "a*", "nmsg_log.txt",
          "del.cnc", "lineend.cnc", "cr.cnc", "tab.cnc", "win"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dest / cleaned))) << cleaned;
}

// The service report packs regular files only: a link at a report name, or
// in a folder whose name matches, brings nothing of its target along.
TEST_F(FileServices, TheReportPacksNoLink) {
    if (!install_demo_script(root, "report.sh", {"zip", "zipinfo"}))
        GTEST_SKIP() << "zip is not installed";
    const std::string secret = make_file("outside/secret", "secret\n").string();
    const fs::path home = root / "c/zph10";
    make_file("c/zph10/zph10m.cfg", "config\n");
    make_file("c/zph10/homelog.txt", "homed\n");
    fs::create_symlink(secret, home / "msg_log.txt");
    fs::create_symlink(secret, home / "stolen.prm");
    fs::create_directories(home / "old.cfg");
    fs::create_symlink(secret, home / "old.cfg/msg_log.txt");
    const std::string command = "cd '" + home.string() + "' && bin/report.sh";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string list = "zipinfo -1 '" + (home / "report.zip").string() + "'";
    std::string packed;
    if (FILE* p = popen(list.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p))
            packed += line;
        pclose(p);
    }
    EXPECT_EQ(packed, "homelog.txt\nzph10m.cfg\n");
}

// The text a command writes on its standard output.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The backup as the control runs it with the demo script. A link among the
// marked files is packed neither as itself nor as its target. While another
// process renames a list of its own over the name the list once had in the
// folder (naming a host folder and an archive of its choice) and trades a
// marked file for a link to a host file, round after round, every archive
// holds the marked files' own text only and no other archive is made.
TEST_F(FileServices, TheBackupPacksOnlyWhatTheControlOpened) {
    if (!install_demo_script(root, "backup.sh", {"zip", "unzip", "zipinfo"}))
        GTEST_SKIP() << "zip is not installed";
    const std::string secret = make_file("outside/secret", "host's own words\n").string();
    make_file("c/zph10/ncfiles/a.cnc", "G0 X1\n");
    make_file("c/zph10/ncfiles/b.cnc", "G0 X2\n");
    fs::create_symlink(secret, nc / "l.cnc");
    fs::create_symlink(secret, root / "c/spare.cnc");
    fs::create_directories(root / "c/out");
    const fs::path stolen = root / "c/out/stolen.zip";
    std::ofstream(root / "c/forged") << stolen.string() << "\n" << (root / "outside").string()
                                     << "\nsecret\n";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string list = (nc / "__zlist.tmp").string(), copy = (root / "c/copy").string();
        const std::string b = (nc / "b.cnc").string(), spare = (root / "c/spare.cnc").string();
        while (!stop) {
            fs::copy_file(root / "c/forged", copy, fs::copy_options::overwrite_existing);
            rename(copy.c_str(), list.c_str());
            renameat2(AT_FDCWD, b.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
        }
    });
    const std::string archive = (root / "c/out/cnc_arc.zip").string();
    int packed_rounds = 0;
    for (int round = 0; round < 12; ++round) {
        EXPECT_EQ(osi_chdir("c:\\zph10\\ncfiles\\"), 0);
        mark_all();
        fs::remove(archive);
        key_queue_flush();
        answer({13, 13, 13});
        testing::internal::CaptureStdout();
        archive_files("c:\\zph10\\ncfiles\\*", "c:\\out\\cnc_arc.zip");
        testing::internal::GetCapturedStdout();
        if (!fs::exists(archive)) continue;
        ++packed_rounds;
        const std::string names = output_of("zipinfo -1 '" + archive + "'");
        EXPECT_NE(names.find("a.cnc\n"), std::string::npos) << names;
        EXPECT_EQ(names.find("l.cnc"), std::string::npos) << names;
        EXPECT_EQ(output_of("unzip -p '" + archive + "'").find("host's own words"),
                  std::string::npos);
    }
    stop = true;
    swapper.join();
    key_queue_flush();
    EXPECT_GT(packed_rounds, 0);
    EXPECT_FALSE(fs::exists(stolen));
    EXPECT_EQ(slurp(secret), "host's own words\n");
}

// While another thread trades the destination folder for a link to a host
// folder and back, and every hidden folder made in the destination (where
// a restore once staged) for a link to the host folder, round after round:
// every restore either restores into the folder the control opened or
// reports a failure, and nothing ever lands in the host folder.
TEST_F(FileServices, ARestoreUnderASwappedDestinationPutsNothingOutside) {
    if (!install_demo_script(root, "restore.sh", {"unzip", "zipinfo"}))
        GTEST_SKIP() << "unzip is not installed";
    const fs::path host = private_dir / "host";
    fs::create_directories(host / "sub");
    fs::create_directories(root / "c/dest");
    fs::create_directory_symlink(host, root / "c/spare");
    const int real = open((root / "c/dest").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(real, 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string a = (root / "c/dest").string(), b = (root / "c/spare").string();
        const std::string trap = (root / "c/trap").string();
        for (int caught = 0; !stop;) {
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
            const int list = openat(real, ".", O_RDONLY | O_DIRECTORY);
            DIR* d = list < 0 ? nullptr : fdopendir(list);
            if (!d) continue;
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] != '.' || e->d_type != DT_DIR || e->d_name[1] == '.' ||
                    !e->d_name[1])
                    continue;
                symlink(host.c_str(), trap.c_str());
                if (renameat2(real, e->d_name, AT_FDCWD, trap.c_str(), RENAME_EXCHANGE) == 0)
                    rename(trap.c_str(), (trap + std::to_string(++caught)).c_str());
            }
            closedir(d);
        }
    });
    int succeeded = 0;
    for (int round = 0; round < 25; ++round) {
        const std::string text = "round " + std::to_string(round) + "\n";
        std::vector<zip_entry> entries;
        for (int i = 0; i < 20; ++i) {
            entries.push_back({"p" + std::to_string(i) + ".cnc", text, FILE_MODE});
            entries.push_back({"sub/q" + std::to_string(i) + ".cnc", text, FILE_MODE});
        }
        const fs::path zip = root / "c" / ("race" + std::to_string(round) + ".zip");
        std::ofstream(zip, std::ios::binary) << zip_of(entries);
        key_queue_flush();
        answer({13});
        testing::internal::CaptureStdout();
        restore_archive(zip.string(), "c:\\dest");
        const std::string shown = testing::internal::GetCapturedStdout();
        if (shown.find("restored successfully") == std::string::npos) continue;
        ++succeeded;
        // Success: every file of this round is in the folder opened.
        for (const zip_entry& e : entries) {
            const int fd = openat(real, e.name.c_str(), O_RDONLY | O_NOFOLLOW);
            ASSERT_GE(fd, 0) << round << " " << e.name;
            char buf[64] = {};
            EXPECT_EQ(std::string(buf, size_t(read(fd, buf, sizeof buf))), text) << e.name;
            close(fd);
        }
    }
    stop = true;
    swapper.join();
    close(real);
    std::vector<std::string> outside;
    for (const auto& e : fs::recursive_directory_iterator(host))
        outside.push_back(e.path().string());
    EXPECT_EQ(outside, std::vector<std::string>{(host / "sub").string()});
    RecordProperty("succeeded", succeeded);
}

// An entry whose name the file system cannot hold (a part over 255 bytes, a
// folder part as well), or that placed in the destination would be longer
// than the control's path limit or have more parts than its limit (an entry
// 400 folders deep among them), is named refused before anything is
// unpacked; the rest of the archive is restored, up to the limits exactly.
TEST_F(FileServices, ARestoreRefusesAnOverLongNameAndRestoresTheRest) {
    if (!install_demo_script(root, "restore.sh", {"unzip", "zipinfo"}))
        GTEST_SKIP() << "unzip is not installed";
    fs::create_directories(root / "c/dest");
    const std::string long_file = std::string(256, 'x') + ".cnc";
    const std::string long_folder = "sub/" + std::string(256, 'y') + "/f.cnc";
    // A name of n characters in parts of at most 200.
    const auto name_of = [](size_t n, char c) {
        std::string name;
        while (name.size() < n) {
            if (!name.empty() && n - name.size() >= 2) name += '/';
            name += std::string(std::min<size_t>(200, n - name.size()), c);
        }
        return name;
    };
    const size_t room = OSI_PATH_MAX - 1 - (root / "c/dest/").string().size();
    std::string deep, parts_max, parts_over;
    for (int i = 0; i < 400; ++i)
        deep += "d/";
    deep += "f.cnc";
    for (int i = 1; i < RESTORE_NAME_PARTS_MAX; ++i)
        parts_max += "p/";
    parts_over = "q/" + parts_max + "f.cnc";
    parts_max += "f.cnc";
    const std::string fits = name_of(room, 'w'), over = name_of(room + 1, 'v');
    std::ofstream(root / "c/long.zip", std::ios::binary)
        << zip_of({{"a.cnc", "G0 X1\n", FILE_MODE},
                   {long_file, "long\n", FILE_MODE},
                   {long_folder, "deep\n", FILE_MODE},
                   {"sub/" + std::string(255, 'z'), "fits\n", FILE_MODE},
                   {deep, "deep\n", FILE_MODE},
                   {parts_max, "parts\n", FILE_MODE},
                   {parts_over, "parts\n", FILE_MODE},
                   {fits, "room\n", FILE_MODE},
                   {over, "room\n", FILE_MODE}});
    answer({13});
    testing::internal::CaptureStdout();
    restore_archive((root / "c/long.zip").string(), "c:\\dest");
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(after(shown, "names outside the folder): "),
              long_file + ", " + long_folder + ", " + deep + ", " + parts_over + ", " + over);
    EXPECT_EQ(slurp(root / "c/dest/a.cnc"), "G0 X1\n");
    EXPECT_EQ(slurp(root / "c/dest/sub" / std::string(255, 'z')), "fits\n");
    EXPECT_EQ(slurp(root / "c/dest" / parts_max), "parts\n");
    EXPECT_EQ(slurp(root / "c/dest" / fits), "room\n");
    EXPECT_FALSE(fs::exists(root / "c/dest/d"));
    EXPECT_FALSE(fs::exists(root / "c/dest/q"));
    EXPECT_FALSE(fs::exists(root / "c/dest" / std::string(200, 'v')));
}

// The service report as the control makes it with the demo scripts: a link
// at report.zip is replaced (its target keeps its bytes), a folder link is
// refused, a write that fails on a full disk says so and keeps the old
// report with nothing left beside it; and while another thread trades the
// folder for a link to a host folder and back, a report said to be written
// is in the folder itself, and nothing lands in the host folder.
TEST_F(FileServices, TheReportLandsOnlyInTheFolderChosen) {
    if (!install_demo_script(root, "report.sh", {"zip", "zipinfo"}) ||
        !install_demo_script(root, "report_copy.sh", {"cat"}))
        GTEST_SKIP() << "zip is not installed";
    const fs::path home = root / "c/zph10";
    make_file("c/zph10/zph10m.cfg", "config\n");
    fs::current_path(home);
    const fs::path host = private_dir / "host";
    const std::string victim = make_file("../host/victim.zip", "host's own\n").string();
    fs::create_directories(root / "c/out");
    fs::create_symlink(victim, root / "c/out/report.zip");
    fs::create_directory_symlink(host, root / "c/hostdir");
    const auto host_state = [&] {
        std::string state;
        for (const auto& e : fs::recursive_directory_iterator(host))
            state += e.path().string() + "=" + slurp(e.path()) + "\n";
        return state;
    };
    const std::string before = host_state();
    EXPECT_EQ(service_report_to("c:\\out"), 0);
    EXPECT_FALSE(fs::is_symlink(root / "c/out/report.zip"));
    EXPECT_EQ(slurp(root / "c/out/report.zip"), slurp(home / "report.zip"));
    EXPECT_EQ(service_report_to("c:\\hostdir"), -1);
    make_file("c/out/report.zip", "old report\n");
    osi_fault_disk_space(10);
    EXPECT_EQ(service_report_to("c:\\out"), -1);
    osi_fault_disk_space(-1);
    EXPECT_EQ(slurp(root / "c/out/report.zip"), "old report\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "c/out"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"report.zip"});

    const int real = open((root / "c/out").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(real, 0);
    fs::create_directory_symlink(host, root / "c/spare");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string a = (root / "c/out").string(), b = (root / "c/spare").string();
        while (!stop)
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    int written = 0;
    for (int round = 0; round < 30; ++round) {
        unlinkat(real, "report.zip", 0);
        if (service_report_to("c:\\out") != 0) continue;
        ++written;
        struct stat st {};
        EXPECT_EQ(fstatat(real, "report.zip", &st, AT_SYMLINK_NOFOLLOW), 0) << round;
    }
    stop = true;
    swapper.join();
    close(real);
    RecordProperty("written", written);
    EXPECT_EQ(host_state(), before);
}

TEST_F(FileServices, DestinationCheckAndConversionOntoItself) {
    fs::create_directories(root / "c/dest");
    EXPECT_EQ(check_destination_dir("c:\\dest\\"), 0);
    EXPECT_EQ(check_destination_dir("c:\\"), 0);
    EXPECT_EQ(check_destination_dir("c:\\nowhere\\"), 1);
    make_file("c/zph10/ncfiles/p.txt", "X1 Y2 Z3\n");
    answer({13});
    EXPECT_EQ(convert_file("c:\\zph10\\ncfiles\\p.txt", "c:\\zph10\\ncfiles\\p.txt", 0), 0);
    EXPECT_EQ(slurp(nc / "p.txt"), "X1 Y2 Z3\n");
    EXPECT_EQ(convert_file("c:\\zph10\\ncfiles\\none.txt", "c:\\zph10\\ncfiles\\o.txt", 0), 0);
    EXPECT_FALSE(fs::exists(nc / "o.txt"));
    EXPECT_EQ(convert_file("c:\\zph10\\ncfiles\\p.txt", "c:\\zph10\\ncfiles\\o.txt", 0), 1);
    EXPECT_EQ(slurp(nc / "o.txt"), "1.0000 2.0000 3.0000\n");
    // A full disk: the write fails, is said, and the old output stays.
    make_file("c/zph10/ncfiles/p.txt", "X4 Y5 Z6\n");
    osi_fault_disk_space(5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(convert_file("c:\\zph10\\ncfiles\\p.txt", "c:\\zph10\\ncfiles\\o.txt", 0), 0);
    osi_fault_disk_space(-1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("@COULD_NOT_OPEN_FMT"), std::string::npos);
    EXPECT_EQ(slurp(nc / "o.txt"), "1.0000 2.0000 3.0000\n");
}

TEST_F(FileServices, PointListConverterTable) {
    struct {
        const char* input;
        const char* output;
        int result;
    } cases[] = {
        // A scan along X at fixed Y: the run axis is Y (Y equals the first
        // point's), a new Y starts a new scan line.
        {"X0 Y0 Z1\nX1 Y0 Z2\nX2 Y0 Z3\nX0 Y1 Z4\n",
         "0.0000 0.0000 1.0000\n1.0000 0.0000 2.0000\n2.0000 0.0000 3.0000\n\n0.0000 1.0000 "
         "4.0000\n",
         0},
        // Comments, header lines, NO DATA, a line without numbers; NEW PATCH restarts.
        {":header\nX1 Y1 Z1 ; first\nNO DATA X9\nG0\nX1 Y2 Z1\nNEW PATCH\nX5 Y5 Z5\n",
         "1.0000 1.0000 1.0000\n1.0000 2.0000 1.0000\n\n5.0000 5.0000 5.0000\n", 0},
        // A second point that differs in X, Y and Z stops the conversion.
        {"X0 Y0 Z0\nX1 Y1 Z1\nX2 Y2 Z2\n", "0.0000 0.0000 0.0000\n", 1},
        // Back at the first point's X and Y while the run axis is not Z: skipped.
        {"X0 Y0 Z0\nX0 Y1 Z0\nX0 Y0 Z5\nX0 Y2 Z0\n",
         "0.0000 0.0000 0.0000\n0.0000 1.0000 0.0000\n0.0000 2.0000 0.0000\n", 0},
    };
    for (const auto& c : cases) {
        FILE* in = fmemopen(const_cast<char*>(c.input), std::strlen(c.input), "r");
        char* buf = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buf, &size);
        EXPECT_EQ(spline_text_converter(in, out), c.result) << c.input;
        std::fclose(in);
        std::fclose(out);
        EXPECT_EQ(std::string(buf, size), c.output) << c.input;
        std::free(buf);
    }
}

} // namespace

#include "zph10/files/lash_comp.h"

namespace {

TEST(LashComp, AmountLimitsByUnits) {
    struct {
        double value;
        bool metric, ok;
    } cases[] = {{0, false, true},        {9.9999, false, true}, {-0.0001, false, false},
                 {10, false, false},      {253.99, true, true},  {254, true, false},
                 {10, true, true},        {-1, true, false}};
    for (const auto& c : cases)
        EXPECT_EQ(lash_amount_ok(c.value, c.metric), c.ok) << c.value << " " << c.metric;
}

} // namespace
