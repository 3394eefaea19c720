/*
 * Loads pathm.ini and checks the four path globals, the directories created under the test root
 * and the file written back. A missing or refused value falls back to a default path, so all four
 * globals end up set.
 */
#include "setup_fixture.h"

#include "zph10/setup/paths_file.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

using PathsFile = SetupTest;

TEST_F(PathsFile, DefaultsAreFilledCreatedAndWritten) {
    {
        // The inner block closes the stream, so the text is in the file before the load reads it.
        std::ofstream out(native("pathm.ini"));
        out << "\n   \nsome cad_path = c:\\drawings\\ trailing words\nvantorix_path\n"
               "digitize_path=c:\\zph10\\digit\n";
    }
    // A key is found even after other words on its line, the value ends at the next space, and a
    // missing final backslash is added.
    load_paths_file(HOME);
    EXPECT_STREQ(cad_path, "c:\\drawings\\");
    EXPECT_STREQ(vantorix_path, "c:\\vantorix\\"); // key without '=' sets nothing
    EXPECT_STREQ(digitize_path, "c:\\zph10\\digit\\");
    EXPECT_STREQ(vtx_post_path, "c:\\zph10\\ncfiles\\");
    EXPECT_TRUE(fs::is_directory(root + "/c/drawings"));
    EXPECT_TRUE(fs::is_directory(root + "/c/vantorix"));
    EXPECT_TRUE(fs::is_directory(root + "/c/zph10/digit"));
    std::ifstream in(native("pathm.ini"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "vantorix_path=c:\\vantorix\\\nvtx_post_path=c:\\zph10\\ncfiles\\\n"
                    "digitize_path=c:\\zph10\\digit\\\ncad_path=c:\\drawings\\\n");
}

TEST_F(PathsFile, ValuesStayInsideTheDriveTree) {
    {
        std::ofstream out(native("pathm.ini"));
        out << "vantorix_path=c:\\..\\..\\escaped\n"
               "vtx_post_path=/tmp/zph10_outside\n"
               "cad_path=c:\\zph10\\pathm.ini\n"; // a file, not a directory
    }
    testing::internal::CaptureStdout();
    load_paths_file(HOME);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(vantorix_path, "c:\\vantorix\\");
    EXPECT_STREQ(vtx_post_path, "c:\\zph10\\ncfiles\\");
    EXPECT_STREQ(cad_path, "c:\\zph10\\ncfiles\\");
    // Drive c: is root/c, so two steps up from it lead to the parent of root, where the directory
    // would appear.
    EXPECT_FALSE(fs::exists(fs::path(root).parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/zph10_outside"));
    EXPECT_NE(out.find("Unable to create directory"), std::string::npos);
}
