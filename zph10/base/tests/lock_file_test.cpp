#include "zph10/base/lock_file.h"

#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(LockFile, CreateFindRemove) {
    TempRoot root;
    std::filesystem::create_directories(root.path("c/zph10/ncfiles"));
    const std::string job = "c:\\zph10\\ncfiles\\test.cnc";
    EXPECT_EQ(lock_file_path(job), root.path("c/zph10/ncfiles/test.cnc._lock_"));
    EXPECT_EQ(lock_file_path(root.path("c/x.cnc")), root.path("c/x.cnc._lock_"));

    EXPECT_FALSE(lock_file_exists(job));
    EXPECT_TRUE(remove_lock_file(job)); // none there
    EXPECT_TRUE(create_lock_file(job));
    EXPECT_TRUE(std::filesystem::exists(root.path("c/zph10/ncfiles/test.cnc._lock_")));
    EXPECT_EQ(std::filesystem::file_size(root.path("c/zph10/ncfiles/test.cnc._lock_")), 0u);
    EXPECT_TRUE(remove_lock_file(job));
    EXPECT_FALSE(lock_file_exists(job));

    // A lock made by another program under the same name counts.
    root.write("c/zph10/ncfiles/other.cnc._lock_", "");
    EXPECT_TRUE(lock_file_exists("C:\\zph10\\ncfiles\\other.cnc"));

    EXPECT_FALSE(create_lock_file(""));
    EXPECT_FALSE(create_lock_file("c:\\no\\such\\dir\\a.cnc"));
}

TEST(LockFile, FailuresAreReported) {
    TempRoot root;
    // A "directory" that is a file cannot hold a lock; a lock that is a
    // non-empty directory cannot be deleted (both hold for every user).
    root.write("c/plain", "");
    EXPECT_FALSE(create_lock_file("c:\\plain\\a.cnc"));
    root.write("c/held.cnc._lock_/inside", "");
    EXPECT_FALSE(remove_lock_file("c:\\held.cnc"));
    EXPECT_TRUE(lock_file_exists("c:\\held.cnc"));
}

// Whatever stands at the lock's name before the lock is made: only a plain
// file counts as the lock, and it stays the same file with the same bytes;
// anything else refuses the lock and is left as it was, its target untouched.
TEST(LockFile, WhatStandsAtItsNameIsKeptAndOnlyAPlainFileCounts) {
    enum planted { NOTHING, PLAIN, EMPTY_PLAIN, LINK_TO_FILE, LINK_TO_NOTHING, FIFO, FOLDER };
    struct row {
        const char* what;
        planted kind;
        bool locked;
    };
    const row rows[] = {
        {"nothing", NOTHING, true},
        {"a plain lock of another program", PLAIN, true},
        {"an empty plain lock", EMPTY_PLAIN, true},
        {"a link to a file", LINK_TO_FILE, false},
        {"a link to nothing yet", LINK_TO_NOTHING, false},
        {"a FIFO with a reader waiting", FIFO, false},
        {"a folder", FOLDER, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        TempRoot root;
        root.write("outside/secret", "keep me\n");
        root.write("c/zph10/ncfiles/test.cnc", "G0 X1\n");
        const std::string lock = root.path("c/zph10/ncfiles/test.cnc._lock_");
        int reader = -1;
        switch (r.kind) {
        case NOTHING: break;
        case PLAIN: root.write("c/zph10/ncfiles/test.cnc._lock_", "held by another program"); break;
        case EMPTY_PLAIN: root.write("c/zph10/ncfiles/test.cnc._lock_", ""); break;
        case LINK_TO_FILE:
            ASSERT_EQ(symlink(root.path("outside/secret").c_str(), lock.c_str()), 0);
            break;
        case LINK_TO_NOTHING:
            ASSERT_EQ(symlink(root.path("outside/new").c_str(), lock.c_str()), 0);
            break;
        case FIFO:
            // A reader at the other end: an open for writing that waited for
            // one returns at once and would write into the pipe.
            ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
            reader = open(lock.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            break;
        case FOLDER: std::filesystem::create_directories(lock); break;
        }
        struct stat before {};
        const bool was_there = lstat(lock.c_str(), &before) == 0;

        EXPECT_EQ(create_lock_file("c:\\zph10\\ncfiles\\test.cnc"), r.locked);

        struct stat after {};
        ASSERT_EQ(lstat(lock.c_str(), &after), 0) << "nothing at the lock's name";
        if (was_there) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
        } else {
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(after.st_size, 0);
        }
        if (r.kind == PLAIN) {
            EXPECT_EQ(root.read("c/zph10/ncfiles/test.cnc._lock_"), "held by another program");
        }
        if (reader >= 0) {
            char byte;
            EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing written into the FIFO";
            close(reader);
        }
        EXPECT_EQ(root.read("outside/secret"), "keep me\n");
        EXPECT_FALSE(std::filesystem::exists(root.path("outside/new")));
        EXPECT_EQ(root.read("c/zph10/ncfiles/test.cnc"), "G0 X1\n");
    }
}
