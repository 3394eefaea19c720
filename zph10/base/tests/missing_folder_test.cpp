// A name in a folder that does not exist is merely missing: it does not
// lead out of its drive, and reading, writing or handing it over fails with
// ENOENT without telling the operator it leads out (the caller says it is
// missing); so does a missing name handed over from a folder that is there.
#include "zph10/base/base_ports.h"
#include "zph10/base/drive_resolver.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> shown;

struct MissingFolder : ::testing::Test {
    TempRoot root;
    void SetUp() override {
        osi_file_init();
        std::filesystem::create_directories(root.path("c/zph10/ncfiles"));
        ASSERT_EQ(chdir(root.path("c/zph10").c_str()), 0);
        shown.clear();
        base_ports p = installed_base_ports();
        p.log_show = [](const char* text, int) { shown.push_back(text); };
        install_base_ports(p);
    }
    void TearDown() override {
        base_ports p = installed_base_ports();
        p.log_show = nullptr;
        install_base_ports(p);
        osi_file_done();
    }
};

TEST_F(MissingFolder, ANameInAMissingFolderIsMissingNotOutside) {
    const char* const names[] = {
        "c:\\zph10\\nofolder\\x.cnc",      // one folder missing
        "c:\\nofolder\\deeper\\x.cnc",      // two
        "nofolder\\x.cnc",                  // relative to the working folder
        "ncfiles\\nofolder\\x.cnc",
        "c:\\zph10\\nofolder\\..\\x\\y.cnc", // a climb that stays in the drive
        "d:\\x.cnc",                        // a drive whose folder is missing
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(osi_leads_out(name));
        drv_place_struct place;
        errno = 0;
        EXPECT_EQ(osi_resolve(name, &place), -1);
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_EQ(osi_fopen(name, "r"), nullptr);
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_EQ(osi_fopen(name, "w"), nullptr);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_NE(safe_write_file(name, "x", 1), 0);
        // Handed over to a viewer: missing likewise.
        std::string native;
        errno = 0;
        EXPECT_EQ(osi_open_to_hand_over(name, false, &native), -1);
        EXPECT_EQ(errno, ENOENT);
    }
    // A missing name in a folder that is there, handed over.
    std::string native;
    errno = 0;
    EXPECT_EQ(osi_open_to_hand_over("c:\\zph10\\ncfiles\\none.cnc", false, &native), -1);
    EXPECT_EQ(errno, ENOENT);
    for (const std::string& text : shown)
        EXPECT_EQ(text.find("leads out"), std::string::npos) << text;
    // The same folders, once made, hold the names.
    std::filesystem::create_directories(root.path("c/zph10/nofolder"));
    EXPECT_EQ(safe_write_file("c:\\zph10\\nofolder\\x.cnc", "x", 1), 0);
    EXPECT_EQ(root.read("c/zph10/nofolder/x.cnc"), "x");
}

} // namespace
