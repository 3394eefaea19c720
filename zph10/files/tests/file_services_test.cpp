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

TEST_F(FileServices, ArchiveListNamesOneFileALineAndReportsWhatItCannotCarry) {
    for (const char* n : {"a.cnc", "it's b.cnc", "-dash.cnc", "new\nline.cnc"})
        make_file(std::string("c/zph10/ncfiles/") + n, "x\n");
    mark_all();
    fs::remove(nc / "a.cnc"); // vanished after it was marked
    const std::string list = (nc / "__zlist.tmp").string();
    const std::string dir = nc.string() + "/";
    testing::internal::CaptureStdout();
    EXPECT_EQ(archive_write_list(list, "c:\\dest\\cnc_arc.old", dir), 2);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("@FILE_MISSING_ERROR_MESSAGE"), std::string::npos) << said;
    EXPECT_NE(said.find("@ARCHIVE_NAME_ERROR_MESSAGE"), std::string::npos) << said;
    EXPECT_EQ(slurp(list), (root / "c/dest/cnc_arc.zip").string() + "\n" + dir +
                               "\n-dash.cnc\nit's b.cnc\n");
    EXPECT_FALSE(any_file_item_selected());
    // Every marked file gone: only the two first items.
    mark_all();
    for (const auto& e : fs::directory_iterator(nc))
        fs::remove(e.path());
    EXPECT_EQ(archive_write_list(list, "c:\\dest\\x.zip", dir), 0);
    EXPECT_EQ(slurp(list), (root / "c/dest/x.zip").string() + "\n" + dir + "\n");
    // A list that cannot be written: -1 and nothing left behind.
    EXPECT_EQ(archive_write_list((root / "c/missing/__zlist.tmp").string(), "c:\\x.zip", dir), -1);
    EXPECT_FALSE(fs::exists(root / "c/missing"));
    // A full disk: no list, no temporary file left, an error.
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(nc))
            names.push_back(e.path().filename().string());
        return names;
    };
    fs::remove(list);
    make_file("c/zph10/ncfiles/one.cnc", "G0 X1\n");
    const auto before = entries();
    // Budgets up to one byte short of the whole list.
    const long long whole =
        static_cast<long long>((root / "c/dest/x.zip").string().size() + dir.size() + 10);
    for (long long budget : {0LL, 10LL, whole - 1}) {
        mark_all();
        osi_fault_disk_space(budget);
        EXPECT_EQ(archive_write_list(list, "c:\\dest\\x.zip", dir), -1) << budget;
        osi_fault_disk_space(-1);
        EXPECT_EQ(entries(), before) << budget;
    }
    // Links planted at the list and at the name it was once written under.
    make_file("outside/secret", "keep\n");
    mark_all();
    fs::create_symlink(root / "outside/secret", list);
    fs::create_symlink(root / "outside/secret", list + ".new");
    EXPECT_EQ(archive_write_list(list, "c:\\dest\\x.zip", dir), 1);
    EXPECT_EQ(slurp(root / "outside/secret"), "keep\n");
    EXPECT_FALSE(fs::is_symlink(list));
    EXPECT_NE(slurp(list).find("one.cnc"), std::string::npos);
}

// The backup's archive is copied out of the home by the control's writer: a
// script standing in for the packer writes 5000 bytes where the list's first
// line says. The copy lands whole at the archive's name; on a full disk the
// old archive stays and nothing is left behind; a link at the archive's name
// is replaced (its target keeps its bytes), one at a name of the writer's
// temporary pattern is never followed, and a destination folder that is a
// link is refused.
TEST_F(FileServices, TheBackupsArchiveIsCopiedOutByTheControlsWriter) {
    const fs::path script = root / "c/zph10/bin/backup.sh";
    fs::create_directories(script.parent_path());
    std::ofstream(script) << "#!/bin/sh\nread -r out < \"$1\"\nprintf 'PK%04998d' 0 > \"$out\"\n";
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
        if (kind == FULL_DISK) osi_fault_disk_space(1000); // the list fits, the archive not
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

TEST_F(FileServices, RestoreRunsTheScriptWithNativePathsAndReportsItsStatus) {
    const fs::path script = root / "c/zph10/bin/restore.sh";
    fs::create_directories(script.parent_path());
    std::ofstream(script)
        << "#!/bin/sh\nfor a in \"$1\" \"$2\"; do echo \"[$a]\"; done > \"$0.log\"\n"
           "echo \"$3\" >> \"$0.log\"\n"
           "[ -n \"$REFUSED\" ] && printf '%s\\n' $REFUSED > \"$3\"\n"
           "exit ${RESTORE_STATUS:-0}\n";
    fs::permissions(script, fs::perms::owner_all);
    testing::internal::CaptureStdout();
    restore_archive("e:\\my backups\\cnc_arc.ZIP", "c:\\zph10\\ncfiles");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("restored successfully"),
              std::string::npos);
    const std::string log = slurp(root / "c/zph10/bin/restore.sh.log");
    const std::string args =
        "[" + (root / "e/my backups/cnc_arc.zip").string() + "]\n[" + nc.string() + "/]\n";
    ASSERT_EQ(log.substr(0, args.size()), args);
    // The refusal list is a file of the control's own home, gone afterwards.
    const std::string listed = log.substr(args.size());
    EXPECT_EQ(listed.rfind((root / "c/zph10/.restore.").string(), 0), 0u) << listed;
    EXPECT_FALSE(fs::exists(listed.substr(0, listed.size() - 1)));
    setenv("RESTORE_STATUS", "5", 1);
    answer({13});
    testing::internal::CaptureStdout();
    restore_archive("e:\\a.zip", "c:\\zph10\\ncfiles\\");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("restoring files (5)"),
              std::string::npos);
    // Refused entries: the rest was restored, and the refused are named.
    setenv("RESTORE_STATUS", "4", 1);
    setenv("REFUSED", "evil.cnc zph10m.cfg", 1);
    answer({13});
    testing::internal::CaptureStdout();
    restore_archive("e:\\a.zip", "c:\\zph10\\ncfiles\\");
    unsetenv("RESTORE_STATUS");
    unsetenv("REFUSED");
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("restored. Not restored"), std::string::npos) << shown;
    EXPECT_NE(shown.find("evil.cnc, zph10m.cfg"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Error occurred"), std::string::npos) << shown;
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
    std::ofstream(root / "e.zip", std::ios::binary) << zip_of(entries);
    answer({13});
    testing::internal::CaptureStdout();
    restore_archive((root / "e.zip").string(), "c:\\dest");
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
    std::ofstream(root / "ok.zip", std::ios::binary) << zip_of({{"c.cnc", "G0 X3\n", 0100644}});
    testing::internal::CaptureStdout();
    restore_archive((root / "ok.zip").string(), "c:\\dest");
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
        const fs::path zip = root / ("land" + tag + ".zip");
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
    std::ofstream(root / "next.zip", std::ios::binary) << zip_of({{"c.cnc", "G0 X3\n", FILE_MODE}});
    testing::internal::CaptureStdout();
    restore_archive((root / "next.zip").string(), "c:\\dest");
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
    std::ofstream(root / "h.zip", std::ios::binary) << zip_of(entries);
    answer({13});
    testing::internal::CaptureStdout();
    restore_archive((root / "h.zip").string(), "c:\\dest");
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

// The backup packs a link as a link: what it points at stays out of the
// archive, whatever the link's name.
TEST_F(FileServices, TheBackupPacksALinkAsTheLinkNotItsTarget) {
    if (!install_demo_script(root, "backup.sh", {"zip", "unzip", "zipinfo"}))
        GTEST_SKIP() << "zip is not installed";
    const std::string secret = make_file("outside/secret", "host's own words\n").string();
    make_file("c/zph10/ncfiles/a.cnc", "G0 X1\n");
    fs::create_symlink(secret, nc / "l.cnc");
    fs::create_symlink(root / "outside", nc / "dir");
    const fs::path archive = root / "backup.zip";
    const fs::path list = root / "list.txt";
    std::ofstream(list) << archive.string() << "\n" << nc.string() << "\na.cnc\nl.cnc\ndir\n";
    const std::string command = "'" + (root / "c/zph10/bin/backup.sh").string() + "' '" +
                                list.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string packed;
    if (FILE* p = popen(("unzip -p '" + archive.string() + "'").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p))
            packed += line;
        pclose(p);
    }
    // The file's text and the links' targets as names; never the secret.
    EXPECT_NE(packed.find("G0 X1"), std::string::npos) << packed;
    EXPECT_NE(packed.find(secret), std::string::npos) << packed;
    EXPECT_EQ(packed.find("host's own words"), std::string::npos) << packed;
}

// While another thread trades the destination folder for a link to a host
// folder and back, round after round: every restore either restores into the
// folder the control opened or reports a failure, and nothing ever lands in
// the host folder.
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
        while (!stop)
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    int succeeded = 0;
    for (int round = 0; round < 25; ++round) {
        const std::string text = "round " + std::to_string(round) + "\n";
        std::vector<zip_entry> entries;
        for (int i = 0; i < 20; ++i) {
            entries.push_back({"p" + std::to_string(i) + ".cnc", text, FILE_MODE});
            entries.push_back({"sub/q" + std::to_string(i) + ".cnc", text, FILE_MODE});
        }
        const fs::path zip = root / ("race" + std::to_string(round) + ".zip");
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
// folder part as well) is named refused; the rest of the archive is restored.
TEST_F(FileServices, ARestoreRefusesAnOverLongNameAndRestoresTheRest) {
    if (!install_demo_script(root, "restore.sh", {"unzip", "zipinfo"}))
        GTEST_SKIP() << "unzip is not installed";
    fs::create_directories(root / "c/dest");
    const std::string long_file = std::string(256, 'x') + ".cnc";
    const std::string long_folder = "sub/" + std::string(256, 'y') + "/f.cnc";
    std::ofstream(root / "long.zip", std::ios::binary)
        << zip_of({{"a.cnc", "G0 X1\n", FILE_MODE},
                   {long_file, "long\n", FILE_MODE},
                   {long_folder, "deep\n", FILE_MODE},
                   {"sub/" + std::string(255, 'z'), "fits\n", FILE_MODE}});
    answer({13});
    testing::internal::CaptureStdout();
    restore_archive((root / "long.zip").string(), "c:\\dest");
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(after(shown, "names outside the folder): "), long_file + ", " + long_folder);
    EXPECT_EQ(slurp(root / "c/dest/a.cnc"), "G0 X1\n");
    EXPECT_EQ(slurp(root / "c/dest/sub" / std::string(255, 'z')), "fits\n");
}

// The backup and report scripts with a link standing at the archive's name
// and with a folder link as the destination: the link at the name is
// replaced by the archive (its target keeps its bytes), a folder link is
// never handed over and the report script refuses it, and nothing outside
// changes.
TEST_F(FileServices, BackupAndReportScriptsNeverWriteThroughALink) {
    if (!install_demo_script(root, "backup.sh", {"zip", "unzip", "zipinfo"}) ||
        !install_demo_script(root, "report_copy.sh", {"cat", "mktemp"}))
        GTEST_SKIP() << "zip is not installed";
    const fs::path home = root / "c/zph10";
    make_file("c/zph10/ncfiles/a.cnc", "G0 X1\n");
    const fs::path host = private_dir / "host";
    const std::string victim = make_file("../host/victim.zip", "host's own\n").string();
    fs::create_directories(root / "c/out");
    fs::create_symlink(victim, root / "c/out/cnc_arc.zip");
    fs::create_symlink(victim, root / "c/out/report.zip");
    fs::create_directory_symlink(host, root / "c/hostdir");
    const auto host_state = [&] {
        std::string state;
        for (const auto& e : fs::recursive_directory_iterator(host))
            state += e.path().string() + "=" + slurp(e.path()) + "\n";
        return state;
    };
    const std::string before = host_state();
    // The backup script over the link at its archive's name.
    const fs::path list = root / "list.txt";
    std::ofstream(list) << (root / "c/out/cnc_arc.zip").string() << "\n" << nc.string() << "\na.cnc\n";
    const std::string backup = "'" + (home / "bin/backup.sh").string() + "' '" + list.string() +
                               "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(backup.c_str()), 0);
    EXPECT_FALSE(fs::is_symlink(root / "c/out/cnc_arc.zip"));
    EXPECT_EQ(slurp(root / "c/out/cnc_arc.zip").rfind("PK", 0), 0u);
    // The report script, as the control hands it the folder it resolved.
    std::ofstream(home / "report.zip") << "REPORT\n";
    const std::string out = osi_path_to_hand_over("c:\\out", true);
    EXPECT_EQ(out, (root / "c/out").string());
    EXPECT_EQ(osi_path_to_hand_over("c:\\hostdir", true), "");
    const std::string copy = "cd '" + home.string() + "' && bin/report_copy.sh ";
    EXPECT_EQ(std::system((copy + "'" + out + "'").c_str()), 0);
    EXPECT_NE(std::system((copy + "'" + (root / "c/hostdir").string() + "'").c_str()), 0);
    EXPECT_EQ(slurp(root / "c/out/report.zip"), "REPORT\n");
    EXPECT_FALSE(fs::is_symlink(root / "c/out/report.zip"));
    EXPECT_EQ(host_state(), before);
    EXPECT_EQ(slurp(victim), "host's own\n");
}

// The report copy on a disk that takes no more than a block of it (a file
// size limit on the script): it fails, the report already at the
// destination stays as it was and no temporary copy is left. A link at a
// name of the copy's temporary pattern is never written through.
TEST_F(FileServices, TheReportCopyKeepsTheOldReportWhenTheWriteFails) {
    if (!install_demo_script(root, "report_copy.sh", {"cat", "mktemp"}))
        GTEST_SKIP() << "cat or mktemp is not installed";
    const fs::path home = root / "c/zph10";
    fs::create_directories(root / "c/out");
    std::ofstream(home / "report.zip") << std::string(64 * 1024, 'R');
    make_file("c/out/report.zip", "old report\n");
    const std::string victim = make_file("outside/victim", "host's own\n").string();
    const std::string copy = "cd '" + home.string() + "' && ";
    const std::string out = " '" + (root / "c/out").string() + "' >/dev/null 2>&1";
    // A write that fails beyond 1 KiB.
    EXPECT_NE(std::system((copy + "ulimit -f 1 && bin/report_copy.sh" + out).c_str()), 0);
    EXPECT_EQ(slurp(root / "c/out/report.zip"), "old report\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "c/out"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"report.zip"});
    // Links at names of the temporary pattern.
    for (const char* name : {".report.AAAAAA", ".report.zzzzzz", ".report.XXXXXX"})
        fs::create_symlink(victim, root / "c/out" / name);
    EXPECT_EQ(std::system((copy + "bin/report_copy.sh" + out).c_str()), 0);
    EXPECT_EQ(slurp(root / "c/out/report.zip"), std::string(64 * 1024, 'R'));
    EXPECT_EQ(slurp(victim), "host's own\n");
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
