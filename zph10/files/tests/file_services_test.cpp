// File services: the copy and delete answers, copies that ask before writing
// over a file, deletes that stay inside the directory, the archive list with
// names its format cannot carry, the restore script's arguments, the
// destination check, and the point-list converter.
#include "zph10/files/file_services.h"

#include "zph10/files/dirlist.h"
#include "zph10/files/load_flow.h"
#include "zph10/files/tests/files_fixture.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"

#include <cstdio>
#include <cstring>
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
}

TEST_F(FileServices, RestoreRunsTheScriptWithNativePathsAndReportsItsStatus) {
    const fs::path script = root / "c/zph10/bin/restore.sh";
    fs::create_directories(script.parent_path());
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$0.log\"\n"
                             "exit ${RESTORE_STATUS:-0}\n";
    fs::permissions(script, fs::perms::owner_all);
    testing::internal::CaptureStdout();
    restore_archive("e:\\my backups\\cnc_arc.ZIP", "c:\\zph10\\ncfiles");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("restored successfully"),
              std::string::npos);
    EXPECT_EQ(slurp(root / "c/zph10/bin/restore.sh.log"),
              "[" + (root / "e/my backups/cnc_arc.zip").string() + "]\n[" + nc.string() + "/]\n");
    setenv("RESTORE_STATUS", "5", 1);
    answer({13});
    testing::internal::CaptureStdout();
    restore_archive("e:\\a.zip", "c:\\zph10\\ncfiles\\");
    unsetenv("RESTORE_STATUS");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("restoring files (5)"),
              std::string::npos);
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
