#include "zph10/base/lock_file.h"

#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>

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

TEST(LockFile, NeverTruncatesOrFollowsWhatStandsAtItsName) {
    TempRoot root;
    root.write("outside/secret", "keep me\n");
    root.write("c/zph10/ncfiles/test.cnc", "G0 X1\n");
    const std::string lock = root.path("c/zph10/ncfiles/test.cnc._lock_");
    // A link at the lock's name (to a file, or to nothing yet): no lock, and
    // the link's target is neither truncated nor made.
    ASSERT_EQ(symlink(root.path("outside/secret").c_str(), lock.c_str()), 0);
    EXPECT_FALSE(create_lock_file("c:\\zph10\\ncfiles\\test.cnc"));
    EXPECT_EQ(root.read("outside/secret"), "keep me\n");
    ASSERT_EQ(unlink(lock.c_str()), 0);
    ASSERT_EQ(symlink(root.path("outside/new").c_str(), lock.c_str()), 0);
    EXPECT_FALSE(create_lock_file("c:\\zph10\\ncfiles\\test.cnc"));
    EXPECT_FALSE(std::filesystem::exists(root.path("outside/new")));
    ASSERT_EQ(unlink(lock.c_str()), 0);
    // A lock already there is kept as it stands.
    root.write("c/zph10/ncfiles/test.cnc._lock_", "held by another program");
    EXPECT_TRUE(create_lock_file("c:\\zph10\\ncfiles\\test.cnc"));
    EXPECT_EQ(root.read("c/zph10/ncfiles/test.cnc._lock_"), "held by another program");
}
