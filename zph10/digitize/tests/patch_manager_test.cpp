// The patch manager's file and table, and the grid set-up screen's fields.
#include "digitize_fixture.h"

#include "zph10/base/os_file.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/digitize/grid_settings.h"
#include "zph10/digitize/grid_setup.h"
#include "zph10/digitize/patch_manager.h"
#include "zph10/digitize/patch_table.h"
#include "zph10/digitize/digitize_ui.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/tests/menu_test_fixture.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"

#include <cstring>

using namespace dig_test;

namespace {

struct PatchFileTest : DigDirTest {
    void SetUp() override {
        DigDirTest::SetUp();
        patch_table_clear();
    }
    void TearDown() override {
        patch_table_clear();
        DigDirTest::TearDown();
    }
};

TEST_F(PatchFileTest, ReadsAndWritesThePatchList) {
    const fs::path pm = fixture("two.pm");
    ASSERT_TRUE(pm_read_file(pm.string()));
    ASSERT_EQ(patch_count, 2);
    EXPECT_EQ(patch_table[0].name, "patch_a.dig");
    EXPECT_EQ(patch_table[0].colour, 3);
    EXPECT_EQ(patch_table[0].layer, 7);
    EXPECT_EQ(patch_table[1].index, 1);
    EXPECT_EQ(pm_write_file((dir / "copy.pm").string()), 0);
    EXPECT_EQ(slurp(dir / "copy.pm"), slurp(pm));
    patch_table_remove(0);
    ASSERT_EQ(patch_count, 1);
    EXPECT_EQ(patch_table[0].name, "patch_b.dig");
    EXPECT_EQ(patch_table[1].name, "\n");
    EXPECT_FALSE(pm_read_file((dir / "none.pm").string()));
}

// An empty table leaves the file as it was; a failed write keeps the old
// file whole and is reported.
TEST_F(PatchFileTest, SaveNeverLosesTheOldFile) {
    const fs::path pm = fixture("two.pm");
    EXPECT_EQ(pm_write_file(pm.string()), 1);
    EXPECT_EQ(slurp(pm), slurp(fs::path(TEST_DATA_DIR) / "two.pm"));
    patch_table_add("x.dig", 1, 1);
    osi_fault_disk_space(5);
    EXPECT_EQ(pm_write_file(pm.string()), 203);
    osi_fault_disk_space(-1);
    EXPECT_EQ(slurp(pm), slurp(fs::path(TEST_DATA_DIR) / "two.pm"));
    EXPECT_EQ(pm_write_file((dir / "nodir" / "a.pm").string()), 203);
}

TEST_F(PatchFileTest, TableHoldsFiftyPatchesOfBoundedNames) {
    for (int i = 0; i < PATCH_MAX; ++i)
        ASSERT_TRUE(patch_table_add("p" + std::to_string(i) + ".dig", 14, i + 1));
    EXPECT_FALSE(patch_table_add("one_more.dig", 14, 51));
    EXPECT_EQ(patch_count, PATCH_MAX);
    patch_table_clear();
    EXPECT_FALSE(patch_table_add(std::string(PATCH_NAME_MAX + 1, 'a'), 1, 1));
    EXPECT_TRUE(patch_table_add(std::string(PATCH_NAME_MAX, 'a'), 1, 1));
    // A list longer than the table stops at 50.
    std::string list = "PM information\n";
    for (int i = 0; i < 60; ++i)
        list += "p" + std::to_string(i) + ".dig 1 2\n";
    patch_table_clear();
    ASSERT_TRUE(pm_read_file(make("long.pm", list).string()));
    EXPECT_EQ(patch_count, PATCH_MAX);
}

// The patch manager screen on a drive of its own, the patch list "c:\\zph10\\two.pm"
// the current job, two data files in the digitize directory.
struct PatchScreenTest : MenuFixture {
    TempRoot root;
    char saved_path[sizeof digitize_path] = {};
    std::string saved_job;
    int saved_graphics = 0;
    void SetUp() override {
        saved_graphics = scr_graphics_started;
        MenuFixture::SetUp();
        root.write("c/dig/patch_a.dig", "a\n");
        root.write("c/dig/patch_b.dig", "b\n");
        std::snprintf(saved_path, sizeof saved_path, "%s", digitize_path);
        std::snprintf(digitize_path, sizeof digitize_path, "c:\\dig\\");
        saved_job = job_data.current_job_path;
        dig_set_current_job("c:\\zph10\\two.pm");
        patch_table_clear();
        // The screen left once with nothing in it, as the operator finds it
        // (Esc clears it whole, its next layer too).
        keys({Q_ESC});
        patch_manager();
    }
    void TearDown() override {
        patch_table_clear();
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      saved_job.c_str());
        std::snprintf(digitize_path, sizeof digitize_path, "%s", saved_path);
        MenuFixture::TearDown();
        scr_graphics_started = saved_graphics; // the other tests run without screen drawing
    }
};

// F3 adds the marked files in colour 14 on layers 1 and 2, the cursor on the
// last one's colour. A colour outside 0..15 becomes 14 and a layer outside
// 1..255 becomes 1, each saying so; the ends of the ranges are kept. After
// F10 only colours and layers changed: Esc leaves without asking (the
// script holds no answer).
TEST_F(PatchScreenTest, ColourAndLayerOutsideTheirRangesAreReset) {
    const struct {
        const char *colour, *layer;
        int kept_colour, kept_layer;
        bool colour_refused, layer_refused;
    } cases[] = {
        {"15", "255", 15, 255, false, false},
        {"0", "1", 0, 1, false, false},
        {"16", "256", 14, 1, true, true},
        {"-1", "0", 14, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colour << " " << c.layer);
        messages.clear();
        keys({Q_F1 + 2, Q_F2, Q_F10}); // Add: mark all, take them
        keys({Q_BACKSPACE, Q_BACKSPACE});
        type(c.colour);
        // A refusal stays until a key; Space only takes it away.
        keys({Q_ENTER});
        if (c.colour_refused) keys({' '});
        keys({Q_BACKSPACE, Q_BACKSPACE, Q_BACKSPACE}); // on to the layer
        type(c.layer);
        keys({Q_ENTER});
        if (c.layer_refused) keys({' '});
        keys({Q_F10, Q_ESC});
        patch_manager();
        EXPECT_EQ(saw_message("Color must be between 0 and 15"), c.colour_refused);
        EXPECT_EQ(saw_message("Layer must be between 1 and 255"), c.layer_refused);
        EXPECT_EQ(root.read("c/zph10/two.pm"), "PM information\npatch_a.dig 14 1\npatch_b.dig " +
                                                 std::to_string(c.kept_colour) + " " +
                                                 std::to_string(c.kept_layer) + "\n");
    }
}

TEST(GridSettings, RecordRoundTripsThroughTheJobBlock) {
    digitize_t d;
    d.x_length = -2.5;
    d.y_step = 0.125;
    d.first_axis = 1;
    d.multiple_patch = 1;
    d.replay_pattern = 0;
    std::snprintf(d.file_name, sizeof d.file_name, "SURF");
    d.replay_feedrate = 12.5f;
    uint8_t block[DIGITIZE_RECORD_SIZE] = {};
    encode_digitize(d, block);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 62, 4), "SURF");
    digitize_t back;
    decode_digitize(block, back);
    EXPECT_DOUBLE_EQ(back.x_length, -2.5);
    EXPECT_DOUBLE_EQ(back.y_step, 0.125);
    EXPECT_EQ(back.first_axis, 1);
    EXPECT_EQ(back.multiple_patch, 1);
    EXPECT_EQ(back.replay_pattern, 0);
    EXPECT_STREQ(back.file_name, "SURF");
    EXPECT_FLOAT_EQ(back.replay_feedrate, 12.5f);
    // The job file's default block: a blank name reads as empty.
    std::memset(block + 62, ' ', 9);
    decode_digitize(block, back);
    EXPECT_STREQ(back.file_name, "");
}

TEST(GridSetupFields, ValuesAreCheckedAgainstTheUnitsLimits) {
    struct {
        int field;
        const char* text;
        int units;
        bool ok;
    } cases[] = {
        {0, "0", 0, true},         {0, "-3.5", 0, true},        {0, "10000", 0, false},
        {1, "0.0001", 0, true},    {1, "0.00009", 0, false},    {1, "0.002", 1, false},
        {4, "0", 0, false},        {4, "2", 0, true},           {5, "0.005", 0, false},
        {5, "0.245", 1, true},     {8, "0", 0, false},          {8, "39370.0787", 0, true},
        {11, "0", 0, false},       {11, "0.125", 0, true},      {7, "   ", 0, false},
        {7, " AB1 ", 0, true},     {7, "A/B", 0, false},        {3, "abc", 0, false},
    };
    for (const auto& c : cases) {
        digitize_t d;
        EXPECT_EQ(grid_field_accept(d, c.field, c.text, c.units) == nullptr, c.ok)
            << c.field << " '" << c.text << "'";
    }
    digitize_t d;
    EXPECT_STREQ(grid_field_accept(d, 7, "  ", 0), "@NAME_BLANK_MESSAGE");
    ASSERT_EQ(grid_field_accept(d, 7, " AB1 ", 0), nullptr);
    EXPECT_STREQ(d.file_name, "AB1");
    EXPECT_EQ(grid_field_text(d, 7, 0), "     AB1");
    EXPECT_EQ(grid_field_text(d, 1, 1), "     0.010");
    grid_field_toggle(d, 10);
    EXPECT_EQ(d.replay_pattern, 0);
    grid_field_toggle(d, 6);
    EXPECT_EQ(d.first_axis, 1);
}

} // namespace
