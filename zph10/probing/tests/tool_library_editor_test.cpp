// The tool library editor with changer bins, with scripted keys: the bin
// range follows parameter 161, one tool at most stands in the spindle, bins
// are locked without a changer, a description of 19 characters is kept
// whole, F10 keeps the edits in the library and its file, Esc drops them
// (saying so) and still writes the job file.
#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/probing/tool_setup.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/tests/menu_test_fixture.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

struct ToolLibraryEditor : MenuFixture {
    TempRoot root;
    tool_library_t tools{};
    misc_job_data_t misc{};
    tool_library_t* saved_tools = nullptr;
    misc_job_data_t* saved_misc = nullptr;

    void SetUp() override {
        MenuFixture::SetUp();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        cncreg_set_home_directory("c:\\zph10\\");
        saved_tools = tool_library;
        saved_misc = misc_job_data;
        tool_library = &tools;
        misc_job_data = &misc;
        tools.sett_struct_ptr.tool_type = 1; // a mill's library, as loaded
        for (int t = 0; t < TOOL_COUNT; ++t)
            tools.tools[t].atc_bin = -1;
        tools.tools[1].atc_bin = 4;
        misc.tool_in_spindle = 255;
        machine_info->p[160] = 2;
        machine_info->p[161] = 12;
    }
    void TearDown() override {
        machine_info->p[160] = machine_info->p[161] = 0;
        tool_library = saved_tools;
        misc_job_data = saved_misc;
        MenuFixture::TearDown();
    }
    bool written(const char* name) const {
        return std::filesystem::exists(root.path(std::string("c/zph10/") + name));
    }
};

// The cursor starts on the bin of tool 1.
TEST_F(ToolLibraryEditor, BinBeyondTheChangersBinsIsRefusedNamingItsLastBin) {
    type("13");
    // The refusal stays until a key; Esc takes it away and leaves the bin
    // as it was, with the cursor on it; a second Esc leaves.
    keys({Q_ENTER, Q_ESC, Q_ESC});
    tool_library_menu();
    EXPECT_TRUE(saw_message("-1 and 12")) << (messages.empty() ? "" : messages.back());
    EXPECT_EQ(tools.tools[1].atc_bin, 4);
    EXPECT_FALSE(written("zph10m.tl"));
    EXPECT_TRUE(written("zph10m.job"));
}

TEST_F(ToolLibraryEditor, DescriptionOfNineteenCharactersIsKeptWhole) {
    const char* const text = "ROUGH END MILL 0.50"; // 19 characters
    ASSERT_EQ(std::strlen(text), 19u);
    for (int c = 2; c < 8; ++c)
        keys({Q_RIGHT});
    type(text);
    keys({Q_ENTER, Q_F10});
    tool_library_menu();
    EXPECT_STREQ(tools.tools[1].description, text);
    EXPECT_TRUE(written("zph10m.tl"));
    EXPECT_TRUE(written("zph10m.job"));
}

TEST_F(ToolLibraryEditor, EscAfterAnEditLeavesTheLibraryAndSaysTheChangesAreLost) {
    type("7");
    keys({Q_ENTER, Q_ESC});
    tool_library_menu();
    EXPECT_EQ(tools.tools[1].atc_bin, 4);
    EXPECT_TRUE(saw_message(tr("@MSG_CHANGES_LOST")));
    EXPECT_FALSE(written("zph10m.tl"));
    EXPECT_TRUE(written("zph10m.job"));
    // The same edit kept with F10.
    messages.clear();
    type("7");
    keys({Q_ENTER, Q_F10});
    tool_library_menu();
    EXPECT_EQ(tools.tools[1].atc_bin, 7);
    EXPECT_FALSE(saw_message(tr("@MSG_CHANGES_LOST")));
    EXPECT_TRUE(written("zph10m.tl"));
}

// A changer whose bins may all be cleared (parameter 160 = 2): a second tool
// in the spindle (bin 0) is refused with the Tool Bin Error; once F1 has
// cleared the first tool's bin, the second takes bin 0.
TEST_F(ToolLibraryEditor, OnlyOneToolStandsInTheSpindle) {
    tools.tools[3].atc_bin = 0;
    type("0");
    keys({Q_ENTER, Q_ENTER /* the error's key */, Q_ESC});
    tool_library_menu();
    EXPECT_TRUE(saw_message("Tool Bin Error"));
    EXPECT_EQ(tools.tools[1].atc_bin, 4);
    EXPECT_EQ(tools.tools[3].atc_bin, 0);

    messages.clear();
    keys({Q_DOWN, Q_DOWN, Q_F1, Q_UP, Q_UP});
    type("0");
    keys({Q_ENTER, Q_F10});
    tool_library_menu();
    EXPECT_FALSE(saw_message("Tool Bin Error"));
    EXPECT_EQ(tools.tools[1].atc_bin, 0);
    EXPECT_EQ(tools.tools[3].atc_bin, -1);
}

// Without a changer (parameter 160 = 0) the bin column takes no entry.
TEST_F(ToolLibraryEditor, BinsAreLockedWithoutAChanger) {
    machine_info->p[160] = 0;
    type("7");
    keys({Q_ENTER, Q_F10});
    tool_library_menu();
    EXPECT_EQ(tools.tools[1].atc_bin, 4);
}

// Ten tools a page: paging up from the top stays on tools 1 to 10; paging
// down stops with tool 200 on the last row, where the cursor then stands,
// and tool 191 on the first.
TEST_F(ToolLibraryEditor, PagingStopsAtBothEndsOfTheLibrary) {
    constexpr int PG_UP = 0x01000016, PG_DN = 0x01000017; // the toolkit's page keys
    keys({PG_UP});
    type("5");
    keys({Q_ENTER, Q_F10});
    tool_library_menu();
    EXPECT_EQ(tools.tools[1].atc_bin, 5);
    for (int i = 0; i < 25; ++i)
        keys({PG_DN});
    type("6");
    keys({Q_ENTER});
    for (int i = 0; i < 9; ++i)
        keys({Q_UP});
    type("8");
    keys({Q_ENTER, Q_F10});
    tool_library_menu();
    EXPECT_EQ(tools.tools[200].atc_bin, 6);
    EXPECT_EQ(tools.tools[191].h_number, 8); // Enter moved the cursor on to the height
    EXPECT_EQ(tools.tools[1].atc_bin, 5);
    // Back to the top for the cases after this one.
    for (int i = 0; i < 25; ++i)
        keys({PG_UP});
    keys({Q_ESC});
    tool_library_menu();
}

} // namespace
