// The update protocol's files: the private working copy of a medium's
// install script, the bounded question, and the exit classes.
#include "zph10/base/update_script.h"

#include "zph10/files/tests/files_fixture.h"

#include <sys/stat.h>

namespace {

TEST(UpdateScript, ExitClasses) {
    for (int code : {0, 1, 68, 69, 70})
        EXPECT_TRUE(update_code_installed(code)) << code;
    for (int code : {-1, 2, 3, 63, 67, 71, 255})
        EXPECT_FALSE(update_code_installed(code)) << code;
}

struct UpdateFiles : RootFixture {};

TEST_F(UpdateFiles, WorkingCopyIsFreshPrivateAndUnix) {
    const fs::path medium = make_file("e/install.sh", "#!/bin/sh\r\necho a\r\nexit 68\r\n");
    const fs::path copy = root / "c/install.sh";
    // Something planted at the copy's place is replaced, not followed.
    make_file("c/victim.txt", "keep\n");
    fs::create_symlink(root / "c/victim.txt", copy);
    ASSERT_EQ(update_copy_script(medium.string(), copy.string()), 0);
    EXPECT_FALSE(fs::is_symlink(copy));
    EXPECT_EQ(slurp(copy), "#!/bin/sh\necho a\nexit 68\n");
    EXPECT_EQ(slurp(root / "c/victim.txt"), "keep\n");
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A medium script that is a link, a directory or too large is not copied.
    fs::create_symlink(medium, root / "e/link.sh");
    fs::create_directories(root / "e/dir.sh");
    make_file("e/huge.sh", std::string(UPDATE_SCRIPT_MAX + 1, '#'));
    for (const char* bad : {"e/link.sh", "e/dir.sh", "e/huge.sh", "e/missing.sh"}) {
        // Too large is told apart from the other refusals.
        EXPECT_EQ(update_copy_script((root / bad).string(), copy.string()),
                  std::string(bad) == "e/huge.sh" ? UPDATE_SCRIPT_TOO_LARGE : -1)
            << bad;
        EXPECT_FALSE(fs::exists(copy)) << bad;
    }
    // Nor one reached through a folder link, nor one whose name climbs out
    // of its drive; a copy's place behind such a name is refused as well.
    std::ofstream(private_dir / "install.sh") << "#!/bin/sh\nexit 68\n";
    fs::create_directory_symlink(private_dir, root / "e/up");
    for (const char* bad : {"e/up/install.sh", "e/../../install.sh"}) {
        EXPECT_EQ(update_copy_script((root / bad).string(), copy.string()), -1) << bad;
        EXPECT_FALSE(fs::exists(copy)) << bad;
        EXPECT_EQ(update_copy_script(medium.string(), (root / bad).string()), -1) << bad;
    }
    EXPECT_EQ(slurp(private_dir / "install.sh"), "#!/bin/sh\nexit 68\n");
    make_file("e/full.sh", std::string(UPDATE_SCRIPT_MAX, '#'));
    EXPECT_EQ(update_copy_script((root / "e/full.sh").string(), copy.string()), 0);
}

TEST_F(UpdateFiles, QuestionIsReadBoundedAndRemoved) {
    const fs::path q = root / "c/_install.out";
    std::string text;
    EXPECT_FALSE(update_take_question(q.string(), text));
    make_file("c/_install.out", std::string(UPDATE_QUESTION_MAX + 500, 'q'));
    EXPECT_TRUE(update_take_question(q.string(), text));
    EXPECT_EQ(text.size(), UPDATE_QUESTION_MAX);
    EXPECT_FALSE(fs::exists(q));
    make_file("c/_install.out", "Insert disk 2\n");
    EXPECT_TRUE(update_take_question(q.string(), text));
    EXPECT_EQ(text, "Insert disk 2\n");
}

} // namespace
