/*
 * Drives the writer through its two forms, the stream form (open, print, finish) and the one-call
 * form, and after a write checks the return code, the target's content and what else lies in the
 * directory. A good write must leave the new content, a failed one the old content, and neither a
 * temporary. Failures are provoked by switches that stay set between calls, so they must be
 * cleared before a write that should succeed. Links, modes and leftover files are planted first
 * with plain system calls, to see which names the writer replaces, removes or leaves alone.
 */
#include "zph10/base/safe_write.h"

#include "zph10/base/os_file.h"
#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so each starts with an empty directory. The fault
// switches live outside the fixture, so TearDown clears them even when an ASSERT has left the test
// early.
struct SafeWrite : ::testing::Test {
    TempRoot root;
    void TearDown() override {
        safe_write_fault(SAFE_FAULT_NONE);
        osi_fault_disk_space(-1);
    }
    std::string dir() const { return root.path("c/zph10"); }
    // Names in the target's directory other than the ones given.
    std::vector<std::string> others(std::initializer_list<std::string> known) const {
        // The iterator skips only "." and "..", so temporaries with a leading dot are found too.
        // Its order is unspecified, which does not matter as the tests expect an empty result.
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir())) {
            std::string name = e.path().filename().string();
            bool listed = false;
            for (const auto& k : known)
                listed = listed || k == name;
            if (!listed) found.push_back(name);
        }
        return found;
    }
};

// Writes through the stream form, piece by piece as the writers do.
int write_pieces(const std::string& path, const char* text) {
    // Returns -2 when the open fails, to tell that apart from the -1 of a failed finish. The text
    // always gains a line feed, so "new" is read back as "new\n".
    safe_write_struct w;
    FILE* f = safe_write_open(&w, path.c_str());
    if (!f) return -2;
    bool ok = std::fprintf(f, "%s", text) >= 0;
    ok = ok && std::fprintf(f, "\n") >= 0;
    // Finish is called even after a failed print, with ok false, so that the stream is still
    // closed down through the writer.
    return safe_write_finish(&w, ok);
}

} // namespace

TEST_F(SafeWrite, ReplacesAndCreatesInBothPathForms) {
    root.write("c/zph10/a.cfg", "old\n");
    // The drive-letter form is found through ZPH10_ROOT, which TempRoot sets, and must reach the
    // same file as the native path read back below.
    ASSERT_EQ(write_pieces("c:\\zph10\\a.cfg", "new"), 0);
    EXPECT_EQ(root.read("c/zph10/a.cfg"), "new\n");
    ASSERT_EQ(safe_write_file(root.path("c/zph10/b.cfg").c_str(), "bb", 2), 0);
    EXPECT_EQ(root.read("c/zph10/b.cfg"), "bb");
    ASSERT_EQ(safe_write_file(root.path("c/zph10/empty").c_str(), "", 0), 0);
    EXPECT_TRUE(fs::exists(root.path("c/zph10/empty")));
    EXPECT_TRUE(others({"a.cfg", "b.cfg", "empty"}).empty());
}

TEST_F(SafeWrite, EveryFailingStepKeepsTheOldFileAndLeavesNoTemporary) {
    // One entry for each step after the open that can be made to fail.
    const safe_write_fault_t steps[] = {SAFE_FAULT_WRITE, SAFE_FAULT_SYNC, SAFE_FAULT_CLOSE,
                                        SAFE_FAULT_RENAME};
    for (safe_write_fault_t step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        // The old text is written anew for each step, so damage done in one round cannot hide or
        // cause a failure in the next.
        root.write("c/zph10/prog.cnc", "G0 X1\n");
        safe_write_fault(step);
        // Expecting -1 and not -2 shows that the open succeeded and the fault came out at finish.
        // The fault stays set, so the one-call form below meets it too.
        EXPECT_EQ(write_pieces(root.path("c/zph10/prog.cnc"), "G0 X2"), -1);
        EXPECT_EQ(safe_write_file(root.path("c/zph10/prog.cnc").c_str(), "G0 X3", 5), -1);
        safe_write_fault(SAFE_FAULT_NONE);
        EXPECT_EQ(root.read("c/zph10/prog.cnc"), "G0 X1\n");
        EXPECT_EQ(others({"prog.cnc"}), std::vector<std::string>{});
    }
    // A full disk partway through a long write.
    osi_fault_disk_space(3000);
    safe_write_struct w;
    FILE* f = safe_write_open(&w, root.path("c/zph10/prog.cnc").c_str());
    ASSERT_NE(f, nullptr);
    // The lines come to 10 * 6 + 90 * 7 + 900 * 8 = 7890 bytes, well over the 3000 allowed. The
    // print results are ignored and finish is told true, so finish itself must notice the failed
    // writes.
    for (int i = 0; i < 1000; ++i)
        std::fprintf(f, "G1 X%d\n", i);
    EXPECT_EQ(safe_write_finish(&w, true), -1);
    EXPECT_EQ(root.read("c/zph10/prog.cnc"), "G0 X1\n");
    EXPECT_EQ(others({"prog.cnc"}), std::vector<std::string>{});
    // A writer that gives up keeps the old file too (with the disk no longer
    // full, so that nothing else makes the write fail).
    osi_fault_disk_space(-1);
    f = safe_write_open(&w, root.path("c/zph10/prog.cnc").c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("half", f);
    EXPECT_EQ(safe_write_finish(&w, false), -1);
    EXPECT_EQ(root.read("c/zph10/prog.cnc"), "G0 X1\n");
    EXPECT_EQ(others({"prog.cnc"}), std::vector<std::string>{});
}

TEST_F(SafeWrite, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    root.write("outside/secret", "keep me\n");
    // 0700 differs from the 0644 expected of the new file, so a mode taken through the link would
    // show.
    ASSERT_EQ(chmod(root.path("outside/secret").c_str(), 0700), 0);
    const std::string target = root.path("c/zph10/mathhelp.dat");
    ASSERT_EQ(symlink(root.path("outside/secret").c_str(), target.c_str()), 0);
    // The umask belongs to the whole process: 022 turns a plain create's 0666 into 0644. It is put
    // back before the ASSERT, which could leave the test.
    const mode_t mask = umask(022);
    const int written = safe_write_file(target.c_str(), "data", 4);
    umask(mask);
    ASSERT_EQ(written, 0);
    EXPECT_EQ(root.read("outside/secret"), "keep me\n");
    struct stat st {};
    // lstat looks at the name itself; stat would follow a link that was still there and report a
    // regular file.
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The new file has the mode of a plain create, not the mode of what the
    // link pointed at; that keeps its own.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(stat(root.path("outside/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(root.read("c/zph10/mathhelp.dat"), "data");
}

TEST_F(SafeWrite, LinksPlantedAtTemporaryNamesAreNeverFollowed) {
    // Links at the names older writers used, and at names of this writer's
    // own pattern (removed as stale before the write).
    root.write("outside/secret", "keep me\n");
    const std::string secret = root.path("outside/secret");
    // The last two fit the pattern: a dot, the target's name, ".~zw" and six characters.
    const char* planted[] = {"setup.dat.tmp", "setup.dat.new", "setup.dat.~tmp",
                             ".setup.dat.~zwAAAAAA", ".setup.dat.~zwzzzzzz"};
    for (const char* name : planted)
        ASSERT_EQ(symlink(secret.c_str(), (dir() + "/" + name).c_str()), 0);
    root.write("c/zph10/setup.dat", "old");
    ASSERT_EQ(write_pieces(root.path("c/zph10/setup.dat"), "new"), 0);
    EXPECT_EQ(root.read("outside/secret"), "keep me\n");
    EXPECT_EQ(root.read("c/zph10/setup.dat"), "new\n");
    EXPECT_FALSE(fs::is_symlink(dir() + "/.setup.dat.~zwAAAAAA"));
    EXPECT_FALSE(fs::is_symlink(dir() + "/.setup.dat.~zwzzzzzz"));
}

TEST_F(SafeWrite, StaleTemporariesOfTheSameTargetGoOthersStay) {
    // Six characters follow "~zw" here, while "short" has five, so that name does not match and
    // must stay.
    root.write("c/zph10/.a.cnc.~zwQ1w2E3", "left by a kill");
    root.write("c/zph10/.b.cnc.~zwQ1w2E3", "another file's");
    root.write("c/zph10/.a.cnc.~zwshort", "not the pattern");
    root.write("c/zph10/a.cnc.bak", "a user's file");
    ASSERT_EQ(safe_write_file(root.path("c/zph10/a.cnc").c_str(), "x", 1), 0);
    EXPECT_FALSE(fs::exists(root.path("c/zph10/.a.cnc.~zwQ1w2E3")));
    EXPECT_TRUE(fs::exists(root.path("c/zph10/.b.cnc.~zwQ1w2E3")));
    EXPECT_TRUE(fs::exists(root.path("c/zph10/.a.cnc.~zwshort")));
    EXPECT_TRUE(fs::exists(root.path("c/zph10/a.cnc.bak")));
}

TEST_F(SafeWrite, LinksAtOlderFixedTemporaryNamesGoTheOperatorsFilesStay) {
    // Links planted at the fixed names older versions wrote through go (their
    // target stays); a plain file under such a name may be the operator's own
    // and is never removed.
    root.write("outside/secret", "keep me\n");
    const std::string secret = root.path("outside/secret");
    struct Case {
        const char* target;
        const char* name;
        bool link;
    };
    // The cases share one directory, so a target may already exist from an earlier row.
    // "__zlist.tmp" shows that the suffix is added to the full name, even one ending in .tmp.
    const Case cases[] = {
        {"prog.cnc", "prog.cnc.tmp", false},     {"prog.cnc", "prog.cnc.~tmp", true},
        {"setup.dat", "setup.dat.new", false},   {"setup.dat", "setup.dat.tmp", true},
        {"msg.log", "msg.log.~tmp", false},      {"msg.log", "msg.log.new", true},
        {"__zlist.tmp", "__zlist.tmp.new", true}, {"report", "report.new", false},
        {"report", "report.tmp", false},         {"report", "report.~tmp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string beside = dir() + "/" + c.name;
        if (c.link)
            ASSERT_EQ(symlink(secret.c_str(), beside.c_str()), 0);
        else
            root.write(std::string("c/zph10/") + c.name, "the operator's");
        root.write(std::string("c/zph10/") + c.target + ".bak", "a user's file");
        ASSERT_EQ(write_pieces(root.path(std::string("c/zph10/") + c.target), "new"), 0);
        EXPECT_EQ(root.read(std::string("c/zph10/") + c.target), "new\n");
        EXPECT_EQ(root.read("outside/secret"), "keep me\n");
        if (c.link)
            EXPECT_FALSE(fs::exists(fs::symlink_status(beside)));
        else
            EXPECT_EQ(root.read(std::string("c/zph10/") + c.name), "the operator's");
        EXPECT_TRUE(fs::exists(root.path(std::string("c/zph10/") + c.target + ".bak")));
    }
    // A directory under such a name is not the control's either.
    root.write("c/zph10/job.cnc.tmp/inner", "x");
    ASSERT_EQ(safe_write_file(root.path("c/zph10/job.cnc").c_str(), "x", 1), 0);
    EXPECT_EQ(root.read("c/zph10/job.cnc.tmp/inner"), "x");
}

TEST_F(SafeWrite, KeepsTheOldPermissionBitsButNoSetId) {
    struct Case {
        mode_t old_mode, kept;
    };
    const Case cases[] = {{0600, 0600}, {0640, 0640}, {0755, 0755}, {04755, 0755}, {02644, 0644}};
    for (const Case& c : cases) {
        root.write("c/zph10/m.cfg", "old");
        // Set in each round, since rewriting an existing file keeps the mode left by the round
        // before.
        ASSERT_EQ(chmod(root.path("c/zph10/m.cfg").c_str(), c.old_mode), 0);
        ASSERT_EQ(safe_write_file(root.path("c/zph10/m.cfg").c_str(), "new", 3), 0);
        struct stat st {};
        ASSERT_EQ(stat(root.path("c/zph10/m.cfg").c_str(), &st), 0);
        // The mask 07777 includes the set-id bits, so 04755 carried over unchanged would not equal
        // the expected 0755.
        EXPECT_EQ(st.st_mode & 07777, c.kept) << std::oct << c.old_mode;
    }
    // A new file gets the mode of a plain create.
    const mode_t mask = umask(022);
    ASSERT_EQ(safe_write_file(root.path("c/zph10/fresh.cfg").c_str(), "n", 1), 0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(root.path("c/zph10/fresh.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SafeWrite, RefusesNamesClimbingOutOfTheRootAndMissingDirectories) {
    // The first ".." leads from c to the root, the second to the folder above it, so the file
    // would land beside the root.
    const std::string climbing = root.path("c/../../outside.txt");
    EXPECT_EQ(safe_write_file(climbing.c_str(), "x", 1), -1);
    EXPECT_EQ(safe_write_file(root.path("c/nodir/x.cnc").c_str(), "x", 1), -1);
    // A directory in the target's place is not replaced.
    root.write("c/zph10/sub/inner", "x");
    EXPECT_EQ(safe_write_file(root.path("c/zph10/sub").c_str(), "x", 1), -1);
    EXPECT_TRUE(fs::is_directory(root.path("c/zph10/sub")));
    // The refused write must not leave its temporary beside the directory either.
    EXPECT_EQ(others({"sub"}), std::vector<std::string>{});
}
