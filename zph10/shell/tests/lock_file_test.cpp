/*
 * Checks the lock kept beside a job, an empty file named as the job plus "._lock_": first made,
 * found and removed, then refused by a directory without write permission.
 */
#include "zph10/shell/lock_file.h"

#include "zph10/shell/tests/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(LockFile, CreateFindRemove) {
    TempRoot root;
    std::filesystem::create_directories(root.path("c/zph10/ncfiles"));
    const std::string job = "c:\\zph10\\ncfiles\\test.cnc";
    EXPECT_EQ(lock_file_path(job), root.path("c/zph10/ncfiles/test.cnc._lock_"));
    // A native path gains only the suffix; a DOS one is also mapped beneath the root.
    EXPECT_EQ(lock_file_path(root.path("c/x.cnc")), root.path("c/x.cnc._lock_"));

    EXPECT_FALSE(lock_file_exists(job));
    EXPECT_TRUE(remove_lock_file(job));  // none there
    EXPECT_TRUE(create_lock_file(job));
    EXPECT_TRUE(std::filesystem::exists(root.path("c/zph10/ncfiles/test.cnc._lock_")));
    EXPECT_EQ(std::filesystem::file_size(root.path("c/zph10/ncfiles/test.cnc._lock_")), 0u);
    EXPECT_TRUE(remove_lock_file(job));
    EXPECT_FALSE(lock_file_exists(job));

    // A lock made by another program under the same name counts.
    root.write("c/zph10/ncfiles/other.cnc._lock_", "");
    // The capital drive letter finds the same lock.
    EXPECT_TRUE(lock_file_exists("C:\\zph10\\ncfiles\\other.cnc"));

    EXPECT_FALSE(create_lock_file(""));
    EXPECT_FALSE(create_lock_file("c:\\no\\such\\dir\\a.cnc"));
}

TEST(LockFile, ReadOnlyDirectory) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    TempRoot root;
    std::filesystem::create_directories(root.path("c/ro"));
    root.write("c/ro/held.cnc._lock_", "");
    // Making or removing an entry needs write permission on the directory, so the held lock is
    // planted before this.
    ASSERT_EQ(chmod(root.path("c/ro").c_str(), 0555), 0);
    EXPECT_FALSE(create_lock_file("c:\\ro\\a.cnc"));
    EXPECT_FALSE(remove_lock_file("c:\\ro\\held.cnc"));
    EXPECT_TRUE(lock_file_exists("c:\\ro\\held.cnc"));
    // Until write permission is back, the held lock cannot be deleted.
    chmod(root.path("c/ro").c_str(), 0755);
}
