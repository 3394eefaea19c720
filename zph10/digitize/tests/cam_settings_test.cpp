// The contour digitizing settings: the job file block and the checks of
// the set-up screen's fields.
#include "zph10/digitize/cam_settings.h"
#include "zph10/setup/job_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs two checks: the job defaults against a default-built record, then a filled record through
// encode and decode. Values are compared exactly, with no tolerance, so the block must not round
// them.
TEST(CamSettings, TheJobBlockKeepsEveryField) {
    // The job file's defaults read as the record's defaults.
    job_defaults();
    // Reads the job data into the global cam_settings, so job_defaults() has to come first or
    // values from earlier work would be compared.
    load_cam_settings();
    cam_settings_t d;
    EXPECT_EQ(cam_settings.copy_type, d.copy_type);
    EXPECT_EQ(cam_settings.step, d.step);
    EXPECT_EQ(cam_settings.z_clear, d.z_clear);
    EXPECT_EQ(cam_settings.probe_diam, d.probe_diam);
    EXPECT_EQ(cam_settings.replay_feed, d.replay_feed);
    EXPECT_STREQ(cam_settings.file_name, "");

    // The lengths, depths and feeds all differ, so two fields swapped or overlapping in the block
    // show up as a mismatch.
    cam_settings_t s;
    s.copy_type = CAM_TYPE_DEPTH_WALL;
    s.x_length = -1.5;
    s.y_length = 2.25;
    s.step = 0.02;
    s.z_surface = -0.5;
    s.z_clear = 0.2;
    s.z_depth = 0.3;
    s.z_inc = 0.05;
    s.probe_diam = 0.0625;
    s.current_axis = 1;
    std::snprintf(s.file_name, sizeof s.file_name, "boss");
    s.replay_feed = 12.5f;
    s.plunge_feed = 2.5f;
    uint8_t block[CAM_RECORD_SIZE];
    encode_cam_settings(s, block);
    // The name is blank-padded in the block.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 72), 8), "boss    ");
    cam_settings_t back;
    decode_cam_settings(block, back);
    EXPECT_EQ(back.copy_type, s.copy_type);
    EXPECT_EQ(back.x_length, s.x_length);
    EXPECT_EQ(back.y_length, s.y_length);
    EXPECT_EQ(back.step, s.step);
    EXPECT_EQ(back.z_surface, s.z_surface);
    EXPECT_EQ(back.z_clear, s.z_clear);
    EXPECT_EQ(back.z_depth, s.z_depth);
    EXPECT_EQ(back.z_inc, s.z_inc);
    EXPECT_EQ(back.probe_diam, s.probe_diam);
    EXPECT_EQ(back.current_axis, 1);
    EXPECT_STREQ(back.file_name, "boss");
    EXPECT_EQ(back.replay_feed, 12.5f);
    EXPECT_EQ(back.plunge_feed, 2.5f);
}

// The limits depend on both the field and the units: 10000 is refused for field 1 with units 0,
// while 12000 is taken with units 1. Zero and sign rules also differ: field 3 refuses 0 but takes
// -0.01, field 7 takes 0, and field 9 refuses both 0 and negatives.
TEST(CamSettings, FieldChecks) {
    struct Case {
        int field;
        const char* text;
        int units;
        const char* refusal; // null: taken
    } cases[] = {
        {1, "2.5", 0, nullptr},           {1, "-2.5", 0, nullptr},
        {1, "0", 0, "@ERR_INVALID_VALUE"}, {1, "10000", 0, "@ERR_INVALID_VALUE"},
        {1, "12000", 1, nullptr},          {3, "0", 0, "@ERR_INVALID_VALUE"},
        {3, "-0.01", 0, nullptr},          {7, "0", 0, nullptr},
        {8, "0", 0, "@ERR_INVALID_VALUE"}, {9, "0", 0, "@ERR_INVALID_VALUE"},
        {9, "-0.1", 0, "@ERR_INVALID_VALUE"}, {10, "0.05", 0, nullptr},
        {11, "0", 0, "@ERR_INVALID_VALUE"}, {5, "0.00005", 0, "@ERR_INVALID_VALUE"},
        {5, "39370", 0, nullptr},          {6, "999999", 1, nullptr},
        {6, "1e7", 1, "@ERR_INVALID_VALUE"}, {2, "1.2x", 0, "@ERR_INVALID_VALUE"},
        {4, "  part7 ", 0, nullptr},       {4, "   ", 0, "@NAME_BLANK_MESSAGE"},
        {4, "a*b", 0, "@INVALID_CHAR_MESSAGE"}, {4, "a/b", 0, "@INVALID_CHAR_MESSAGE"},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps an accepted value from influencing the next one.
        cam_settings_t s;
        const char* r = cam_field_accept(s, c.field, c.text, c.units);
        if (c.refusal)
            EXPECT_STREQ(r, c.refusal) << c.field << " " << c.text;
        else
            EXPECT_EQ(r, nullptr) << c.field << " " << c.text;
    }
    // Acceptance also stores the value: the name loses its blanks on both sides, and the feed is
    // written as a number.
    cam_settings_t s;
    ASSERT_EQ(cam_field_accept(s, 4, "  part7 ", 0), nullptr);
    EXPECT_STREQ(s.file_name, "part7");
    ASSERT_EQ(cam_field_accept(s, 6, "2.5", 0), nullptr);
    EXPECT_EQ(s.plunge_feed, 2.5f);
    // Numbers are right-aligned in ten columns, with four decimals for units 0 and three for units
    // 1. The stored 2.5 is not converted between them.
    EXPECT_EQ(cam_field_text(s, 6, 0), "    2.5000");
    EXPECT_EQ(cam_field_text(s, 6, 1), "     2.500");
    EXPECT_EQ(cam_field_text(s, 4, 0), "   part7");
}

// Depth Wall is only a starting point here: the first toggle leaves it for CAM, and later ones
// alternate between Wall and CAM without returning to it.
TEST(CamSettings, TheCopyTypeToggles) {
    cam_settings_t s;
    s.copy_type = CAM_TYPE_DEPTH_WALL;
    EXPECT_EQ(cam_field_text(s, 0, 0), "Depth Wall");
    cam_field_toggle(s);
    EXPECT_EQ(s.copy_type, CAM_TYPE_CAM);
    cam_field_toggle(s);
    EXPECT_EQ(s.copy_type, CAM_TYPE_WALL);
    cam_field_toggle(s);
    EXPECT_EQ(s.copy_type, CAM_TYPE_CAM);
}

} // namespace
