/*
 * Writes hand-built job files of several layouts, loads them and checks job_data, misc_job_data
 * and the file written back. job_file gives the newer layout with a chosen number of axis slots;
 * old_blocks supplies the stretch that job_file_650 and job_file_510 share. Many values are
 * computed from their index, so a value read from a wrong slot or offset is noticed. The version
 * in the header text selects the conversion steps, so header and layout have to match.
 */
#include "setup_fixture.h"

#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"

#include <cstring>

namespace {

// The block has 107 bytes, a 7-byte head and five lines of 20.
std::vector<uint8_t> collection_block() {
    byte_writer w;
    w.i16(2).u8(3).u8(1).text("CSV", 3);
    for (int i = 0; i < 5; ++i)
        w.text("G1 X" + std::to_string(i), 20);
    return w.b;
}

// Seven doubles take offsets 0 to 55, three words 56 to 61, nine letters 62 to 70 and a float 71
// to 74, 75 bytes in all. The form in old_blocks has six doubles, so its later fields sit 8 bytes
// lower.
std::vector<uint8_t> digitize1_block(int int58) {
    byte_writer w;
    for (double v : {2.0, 3.0, 0.02, 0.03, 4.0, 0.5, 0.25})
        w.f64(v);
    w.i16(7).i16(int58).i16(2).text("ABCDEFGHI", 9).f32(4.5f);
    return w.b;
}

// Fills blocks whose fields the tests do not look at one by one. The bytes vary with position, so
// a shifted block breaks the byte-for-byte comparison.
std::vector<uint8_t> pattern(size_t n, int seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 3);
    return b;
}

// A file of the layout from version 7.995 on, with n slots per axis array.
std::vector<uint8_t> job_file(const std::string& header, int n, int distance, int direction2) {
    // With n = 16 the homed flags start at 40 + 80 + 4 + 32 + 8 + 107 + 2 + 256 = 529 and the
    // saved offsets at 6631; their 18 x 128 bytes end the file at 8935. Tests use 529 and 6631 as
    // plain numbers, so changing a field here means changing them too.
    byte_writer w;
    w.text(header, 40).text("c:\\zph10\\ncfiles\\part.cnc", 80).i16(12).i16(distance);
    for (int i = 0; i < n; ++i)
        w.i16(i == 2 ? direction2 : -1);
    w.f64(0.25).raw(collection_block()).i16(3);
    // The first n values belong to first_shift and the next n to g52_shift. With 16 slots
    // g52_shift[15] is 32; with 4 slots g52_shift[0] is 5.
    for (int i = 0; i < 2 * n; ++i)
        w.f64(1.0 + i);
    for (int i = 0; i < n; ++i)
        w.i16(1);
    w.raw(digitize1_block(5));
    for (int i = 0; i < n; ++i)
        w.i16(i % 2);
    for (int i = 0; i < n; ++i)
        w.f64(-10.0 * i);
    w.raw(pattern(75, 1));
    // Job progress: level 2, paths, stamps, counts, then resume state.
    w.i32(2);
    for (int i = 0; i < 20; ++i)
        w.text("c:\\level" + std::to_string(i), 80);
    // Four tables of 20 follow one another and k marks the table, so 3003 can come from nowhere
    // but entry 3 of the fourth.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 20; ++i)
            w.i32(1000 * k + i);
    w.i32(5).i32(6).raw(pattern(34, 9));
    w.i16(0).zeros(3155).text("c:\\vantorix\\a.vtx", 80).i16(1);
    // misc_job_data in its pieces.
    w.i16(17);
    for (int i = 0; i < n; ++i)
        w.i16(100 + i);
    for (int i = 0; i < n; ++i)
        w.i16(200 + i);
    w.i32(66).i16(2).i16(2).i16(2).i16(2).i16(2).i16(2);
    for (int i = 0; i < n; ++i)
        w.i16(300 + i);
    w.u8(0).i16(115).i16(117).i16(119).i16(4).i16(8);
    for (int i = 0; i < 10; ++i)
        w.f32(150.0f + i);
    w.i32(12345).zeros(121);
    w.raw(pattern(89, 5)).raw(pattern(176, 7));
    // Set and slot can be read off the value: 1704 is set 17, slot 4.
    for (int s = 0; s < 18; ++s)
        for (int i = 0; i < n; ++i)
            w.f64(s * 100 + i);
    return w.b;
}

// The blocks of a four-slot file older than 6.995 from the part count up to
// the 67-byte digitizing block, whose sixth value is given.
void old_blocks(byte_writer& w, double digitize_sixth) {
    w.i16(3).i16(91).f64(7.5).f64(0.125).raw(collection_block()).i16(2);
    for (int i = 0; i < 8; ++i)
        w.f64(1.0);
    w.i16(1).i16(1).i16(0).i16(1);
    // The third value is zero in both old files, so the replacement of zero settings is exercised
    // at offset 16; the argument lets a file do the same at offset 40.
    for (double v : {2.0, 3.0, 0.0, 0.03, 4.0, digitize_sixth})
        w.f64(v);
    w.i16(7).i16(8).i16(9).text("OLDBLOCK!", 9).f32(2.5f);
}

// A generation-7 file of version 6.50: no part-setup directions, the old
// 67-byte digitizing block, nothing after the forced tool change flag.
std::vector<uint8_t> job_file_650() {
    byte_writer w;
    w.text("ZPH7 v. 6.50 job info file\r\n\x1a", 40).text("c:\\old.cnc", 80);
    old_blocks(w, 0.5);
    w.i16(1).i16(1).i16(1).i16(1).f64(1).f64(2).f64(3).f64(4);
    w.raw(pattern(75, 1));
    // The level -1 and 1962 zero bytes make up the 1966-byte progress record. One flag word later
    // the file ends, so whatever newer layouts store behind it has to come from defaults.
    w.i32(-1).zeros(1962).i16(0);
    return w.b;
}

// A generation-7 file of version 5.10: a pad byte after the path, four axis
// slots, the 67-byte digitizing block and nothing after it.
std::vector<uint8_t> job_file_510() {
    byte_writer w;
    w.text("ZPH7 v. 5.10 job info file\r\n\x1a", 40).text("c:\\old.cnc", 80).zeros(1);
    old_blocks(w, 0.0);
    return w.b;
}

} // namespace

using JobFile = SetupTest;

TEST_F(JobFile, CurrentFileRoundTripsByteForByte) {
    // Mode 91 and direction 0 are valid, so nothing needs correcting and job_data_changed must
    // still be 0 after the load.
    auto bytes = job_file("ZPH10 v. 2.38 job info file\r\n\x1a", 16, 91, 0);
    ASSERT_EQ(bytes.size(), JOB_FILE_SIZE);
    write_file("zph10m.job", bytes);
    EXPECT_EQ(load_job_file(HOME), 0);
    EXPECT_STREQ(job_data.current_job_path, "c:\\zph10\\ncfiles\\part.cnc");
    EXPECT_EQ(job_data.part_count, 12);
    EXPECT_EQ(job_data.distance_mode, 91);
    EXPECT_EQ(job_data.collection.density, 3);
    EXPECT_STREQ(job_data.collection.extension, "CSV");
    EXPECT_EQ(job_data.wcs_number, 3);
    EXPECT_EQ(job_data.g52_shift[15], 32.0);
    EXPECT_EQ(job_data.reference_position[5], -50.0);
    EXPECT_EQ(job_data.progress.level, 2);
    EXPECT_STREQ(job_data.progress.paths[19], "c:\\level19");
    EXPECT_EQ(job_data.progress.line_numbers[3], 3003);
    EXPECT_EQ(job_data.progress.cycle_progress, 6);
    EXPECT_STREQ(job_data.vtx_program_path, "c:\\vantorix\\a.vtx");
    ASSERT_NE(misc_job_data, nullptr);
    EXPECT_EQ(misc_job_data->tool_in_spindle, 17);
    EXPECT_EQ(misc_job_data->axis_words_82[15], 315);
    EXPECT_EQ(misc_job_data->vtx_filelist_details_on_flag, 0);
    EXPECT_EQ(misc_job_data->atc_bin, 4);
    EXPECT_EQ(misc_job_data->user_variables[9], 159.0f);
    EXPECT_EQ(misc_job_data->day_number, 12345);
    EXPECT_EQ(job_data.saved_work_offsets[17][4], 1704.0);
    EXPECT_EQ(job_data_changed, 0);
    // Saved offsets keep axes 0..4: write a file whose other slots are zero.
    for (int s = 0; s < 18; ++s)
        for (int i = 5; i < 16; ++i)
            for (int k = 0; k < 8; ++k)
                bytes[6631 + size_t(s) * 128 + size_t(i) * 8 + size_t(k)] = 0;
    // Slots 5 to 15 of the 18 sets were cleared in the expected image because a save writes zeros
    // there. The highest index cleared, 6631 + 17 x 128 + 15 x 8 + 7 = 8934, is the last byte of
    // the file.
    ASSERT_TRUE(save_job_file(HOME));
    EXPECT_EQ(read_file("zph10m.job"), bytes);
}

TEST_F(JobFile, InvalidModeAndDirectionAreCorrected) {
    // Mode 0 is replaced by 90 and direction 2 by 1, while the valid -1 in the slot before it has
    // to stay.
    write_file("zph10m.job", job_file("ZPH10 v. 2.38 job info file", 16, 0, 2));
    load_job_file(HOME);
    EXPECT_EQ(job_data.distance_mode, 90);
    EXPECT_EQ(job_data.setup_direction[2], 1);
    EXPECT_EQ(job_data.setup_direction[1], -1);
}

TEST_F(JobFile, FourSlotFileIsWrittenBackWithSixteen) {
    write_file("zph10m.job", job_file("ZPH7 v. 8.10 job info file", 4, 90, 0));
    load_job_file(HOME);
    EXPECT_EQ(job_data.first_shift[3], 4.0);
    EXPECT_EQ(job_data.g52_shift[0], 5.0);
    EXPECT_EQ(job_data.g52_shift[4], 0.0);
    EXPECT_EQ(job_data.homed[3], 1);
    EXPECT_EQ(job_data.homed[4], 0);
    EXPECT_EQ(job_data.setup_direction[3], -1);
    // Slot 4 is missing from a four-slot file and takes a default: 1 for the direction, but 0 for
    // the shift, the homed flag, the axis word and the saved offset.
    EXPECT_EQ(job_data.setup_direction[4], 1);
    EXPECT_EQ(misc_job_data->axis_words_2[3], 103);
    EXPECT_EQ(misc_job_data->axis_words_2[4], 0);
    EXPECT_EQ(misc_job_data->atc_bin, 4);        // kept from 8.095 on
    EXPECT_NE(misc_job_data->day_number, 12345); // today below 1001.095
    EXPECT_EQ(job_data.saved_work_offsets[2][3], 203.0);
    EXPECT_EQ(job_data.saved_work_offsets[2][4], 0.0);
    auto written = read_file("zph10m.job");
    ASSERT_EQ(written.size(), JOB_FILE_SIZE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data())),
              "ZPH10 v. 2.38 job info file\r\n\x1a");
    EXPECT_EQ(job_data_changed, 0);
}

TEST_F(JobFile, Generation7FileConvertsItsOldBlocks) {
    write_file("zph10m.job", job_file_650());
    load_job_file(HOME);
    EXPECT_STREQ(job_data.current_job_path, "c:\\old.cnc");
    EXPECT_EQ(job_data.distance_mode, 91);
    EXPECT_EQ(job_data.reference_position[2], 3.0); // then overwritten by the reference block
    EXPECT_EQ(job_data.edge_finder_diameter, 0.125);
    // The old block lacks the seventh double, so 0.125 is put in at offset 48 and everything
    // behind it moves up by 8: the word 7 goes from 48 to 56 and the letters from 54 to 62.
    const uint8_t* d = job_data.digitize1;
    EXPECT_EQ(read_f64(std::vector<uint8_t>(d, d + 75), 16), 0.01);  // zero fixed
    EXPECT_EQ(read_f64(std::vector<uint8_t>(d, d + 75), 48), 0.125); // new field
    EXPECT_EQ(read_i16(std::vector<uint8_t>(d, d + 75), 56), 7);
    EXPECT_EQ(std::memcmp(d + 62, "OLDBLOCK!", 9), 0);
    EXPECT_EQ(job_data.progress.level, -1);
    EXPECT_STREQ(job_data.vtx_program_path, "");
    EXPECT_EQ(misc_job_data->tool_in_spindle, 255); // no block in the file: defaults
    EXPECT_EQ(misc_job_data->axis_words_82[9], 1);
    EXPECT_EQ(read_file("zph10m.job").size(), JOB_FILE_SIZE);
}

TEST_F(JobFile, TruncatedOrMissingFileGivesDefaults) {
    auto bytes = job_file("ZPH10 v. 2.38 job info file", 16, 91, 0);
    bytes.resize(1500); // inside the job progress record
    write_file("zph10m.job", bytes);
    load_job_file(HOME);
    EXPECT_TRUE(reported("@READ_ERROR_LOADING_JOB_MESSAGE"));
    EXPECT_TRUE(reported("@USING_DEFAULTS_MESSAGE"));
    EXPECT_STREQ(job_data.current_job_path, "c:\\zph10\\ncfiles\\test.cnc");
    EXPECT_EQ(job_data.progress.level, -1);
    // The file holds 91 well before the cut. Finding 90 shows that values already read are dropped
    // in favour of the defaults, so no half-loaded job remains.
    EXPECT_EQ(job_data.distance_mode, 90);
    EXPECT_EQ(job_data.forced_tool_change, 1);
    EXPECT_EQ(misc_job_data->tool_in_spindle, 255);

    std::remove(native("zph10m.job").c_str());
    // Cleared so that the message checked next must come from the second load.
    setup_reports.clear();
    load_job_file(HOME);
    EXPECT_TRUE(reported("@CREATING_DEFAULT_JOB_MESSAGE"));
    EXPECT_EQ(job_data.collection.axis, 1);
    EXPECT_STREQ(job_data.collection.move_lines[4], "                   ");
    // Defaults made for a missing file stay in memory; the load does not create the file.
    EXPECT_FALSE(exists("zph10m.job"));
}

TEST_F(JobFile, LegacyFileAndFirmwareDownload) {
    write_file("zph10.job", job_file("ZPH10 v. 2.38 job info file", 16, 91, 0));
    firmware_downloaded_at_startup = 1;
    load_job_file(HOME);
    EXPECT_FALSE(exists("zph10.job"));
    auto written = read_file("zph10m.job");
    ASSERT_EQ(written.size(), JOB_FILE_SIZE);
    // The flags start at 529 with two bytes a slot. Axis 4 is the last one the control uses and
    // loses its homed state after the firmware download, while slot 5 lies beyond the five axes
    // and keeps the 1 from the file.
    EXPECT_EQ(read_i16(written, 529 + 4 * 2), 0); // homed flag of axis 4 cleared
    EXPECT_EQ(read_i16(written, 529 + 5 * 2), 1); // slot 5 kept
    EXPECT_EQ(read_i16(written, 120), 12);
}

TEST_F(JobFile, AsStoredLeavesOutTheEarlyStepsAndWritesNothingBack) {
    struct {
        bool as_stored;
        int word58;    // 0 below 5.175
        float float71; // 3.0 below 5.155
        double zero16; // a zero setting becomes 0.01
        double zero40; // and 0.1
    } cases[] = {{false, 0, 3.0f, 0.01, 0.1}, {true, 8, 2.5f, 0.0, 0.0}};
    for (const auto& c : cases) {
        // A listing sets both options: as_stored governs the values in memory, write_back the
        // files on disk.
        setup_load_options.as_stored = c.as_stored;
        setup_load_options.write_back = !c.as_stored;
        write_file("zph10.job", job_file_510());
        // The first case writes this file back; it is removed so that the second case's existence
        // check depends on its own load alone.
        std::remove(native("zph10m.job").c_str());
        load_job_file(HOME);
        // These are offsets in the converted 75-byte block, where the stored words 7, 8 and 9
        // stand at 56, 58 and 60. The control's early steps turn the 8 into 0 and the 2.5 into
        // 3.0, a listing keeps both, and the 9 becomes 1 either way.
        std::vector<uint8_t> d(job_data.digitize1, job_data.digitize1 + 75);
        EXPECT_EQ(read_i16(d, 58), c.word58) << c.as_stored;
        float f71;
        std::memcpy(&f71, d.data() + 71, 4);
        EXPECT_EQ(f71, c.float71) << c.as_stored;
        EXPECT_EQ(read_f64(d, 16), c.zero16) << c.as_stored;
        EXPECT_EQ(read_f64(d, 40), c.zero40) << c.as_stored;
        EXPECT_EQ(read_i16(d, 60), 1) << c.as_stored; // the 5.215 step runs in both
        EXPECT_STREQ(job_data.current_job_path, "c:\\old.cnc");
        EXPECT_EQ(job_data.wcs_number, 2);
        // The control replaces the legacy file; a listing leaves it alone.
        EXPECT_EQ(exists("zph10.job"), c.as_stored) << c.as_stored;
        EXPECT_EQ(exists("zph10m.job"), !c.as_stored) << c.as_stored;
    }
}
