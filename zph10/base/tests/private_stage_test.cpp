// The private stage: a fresh folder of this user's alone outside every drive,
// removed whole without following a link; placing out of it beneath a held
// folder never passes or writes through a link and keeps the file's mode.
#include "zph10/base/private_stage.h"

#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(PrivateStage, IsPrivateOutsideTheDrivesAndGoesWhole) {
    TempRoot root;
    root.write("c/secret", "host's own\n");
    const std::string tmp = root.outside("tmp");
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    const mode_t old_mask = umask(0);
    stage_struct stage;
    ASSERT_EQ(stage_make(&stage), 0);
    umask(old_mask);
    unsetenv("TMPDIR");
    EXPECT_EQ(stage.path.rfind(tmp + "/", 0), 0u) << stage.path;
    struct stat st {};
    ASSERT_EQ(lstat(stage.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // A link inside goes as the link; its target and the folder it names stay.
    const fs::path at = stage.path;
    fs::create_directories(at / "files/deep/er");
    std::ofstream(at / "files/deep/er/a.cnc") << "x";
    fs::create_symlink(root.path("c"), at / "files/drive");
    fs::create_symlink(root.path("c/secret"), at / "files/deep/secret");
    stage_remove(&stage);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    EXPECT_EQ(stage.fd, -1);
    EXPECT_EQ(root.read("c/secret"), "host's own\n");
}

TEST(PrivateStage, PlacesFilesAndFoldersNeverThroughALink) {
    TempRoot root;
    const fs::path from = root.outside("from"), to = root.path("c/dest");
    fs::create_directories(from / "sub/deeper");
    fs::create_directories(from / "lnk");
    fs::create_directories(from / "folder");
    fs::create_directories(to);
    std::ofstream(from / "a.cnc") << "A";
    std::ofstream(from / "sub/deeper/b.cnc") << "B";
    std::ofstream(from / "lnk/c.cnc") << "C";
    std::ofstream(from / "over.cnc") << "O";
    std::ofstream(from / "folder.cnc") << "F";
    fs::permissions(from / "a.cnc", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(root.path("c/secret"), from / "link.cnc");
    root.write("c/secret", "host's own\n");
    fs::create_directories(root.outside("host"));
    // In the destination: a link at a file's name, a folder link on the way,
    // a folder where a file would go.
    fs::create_symlink(root.path("c/secret"), to / "over.cnc");
    fs::create_directory_symlink(root.outside("host"), to / "lnk");
    fs::create_directories(to / "folder.cnc");
    const int from_fd = open(from.c_str(), O_RDONLY | O_DIRECTORY);
    const int to_fd = open(to.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(from_fd, 0);
    ASSERT_GE(to_fd, 0);
    struct {
        const char* rel;
        int result;
    } cases[] = {{"a.cnc", 0},       {"./sub//deeper/b.cnc", 0}, {"folder", 0},
                 {"over.cnc", 0},    {"lnk/c.cnc", -1},          {"folder.cnc", -1},
                 {"link.cnc", -1},   {"sub/../a.cnc", -1},       {"missing.cnc", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(stage_place(from_fd, c.rel, to_fd), c.result) << c.rel;
    close(from_fd);
    close(to_fd);
    EXPECT_EQ(fs::status(to / "a.cnc").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream b(to / "sub/deeper/b.cnc");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "B");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(to / "folder")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(to / "over.cnc")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(to / "link.cnc")));
    EXPECT_EQ(root.read("c/secret"), "host's own\n");
    EXPECT_TRUE(fs::is_empty(root.outside("host")));
    // Nothing of the temporary copies is left.
    for (const auto& e : fs::recursive_directory_iterator(to))
        EXPECT_EQ(e.path().filename().string().find(".~zr"), std::string::npos) << e.path();
}

} // namespace
