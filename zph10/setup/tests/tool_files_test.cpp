/*
 * Checks how the mill tool library, the offset library and the lathe tool table are loaded, saved
 * and replaced by defaults. Three builders make file images byte by byte; a test writes them into
 * the fixture's home directory, runs a loader, and then looks at the global tables, the recorded
 * reports and the files left on disk. The expected numbers follow from the formulas in the
 * builders.
 */
#include "setup_fixture.h"

#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"

namespace {

std::vector<uint8_t> tool_file(const std::string& header) {
    byte_writer w;
    w.text(header, 40);
    // Most fields depend on i, so a shifted or swapped field shows up: record 5 has D 5, H 195,
    // speed 1005, bin 5 and putback bin 0. The fields add up to 40 bytes a record.
    for (int i = 0; i < 201; ++i)
        w.i16(i).i16(200 - i).i16(8).i16(3).i32(1000 + i).i16(i % 7).i16(i % 5).i32(0).text(
            "Tool " + std::to_string(i), 20);
    return w.b;
}

std::vector<uint8_t> offset_file(size_t cut = 0) {
    byte_writer w;
    w.text("ZPH10 v. 2.38 offset file\r\n\x1a", 40);
    // Tool 0 has no entry in the file, so the full size is 40 + 200 * 8 = 1640 bytes; cut then
    // takes bytes off the end.
    for (int t = 1; t <= 200; ++t)
        w.f32(0.5f * t).f32(0.25f * t);
    w.b.resize(w.b.size() - cut);
    return w.b;
}

// A lathe tool file of 100 records of record_size bytes (74 before 8.2095).
std::vector<uint8_t> lathe_file(const std::string& header, size_t record_size) {
    byte_writer w;
    w.text(header, 40);
    for (int i = 0; i < 100; ++i) {
        byte_writer r;
        r.f32(0.5f * i).f32(1.5f).zeros(28).i16(i % 2); // floats at 0 and 4, word 36
        r.i16(i == 2 ? 0 : 40 + i);                     // number word 38
        r.zeros(4).i16(9);                              // coolant word 44
        r.i16(i == 1 ? 3 : i == 3 ? -1 : 9);            // type word 46
        r.i16(7).zeros(4).text("LATHE " + std::to_string(i), 20);
        // The fields above fill exactly 74 bytes. An old record gets no padding, while an 86-byte
        // one gets 12 zero bytes, which leaves its last word, at 84, at 0.
        r.zeros(record_size - r.size());
        w.raw(r.b);
    }
    return w.b;
}

} // namespace

using ToolFiles = SetupTest;

TEST_F(ToolFiles, CurrentFilesRoundTripByteForByte) {
    // The header carries the CR, LF and 0x1A that save_tool_file writes; without them the byte
    // comparison at the end could not hold.
    auto tools = tool_file("ZPH10 v. 2.38 tool file\r\n\x1a");
    auto offsets = offset_file();
    ASSERT_EQ(tools.size(), TOOL_FILE_SIZE);
    ASSERT_EQ(offsets.size(), OFFSET_FILE_SIZE);
    write_file("zph10m.tl", tools);
    write_file("zph10m.ol", offsets);
    load_tool_libraries(HOME);
    EXPECT_EQ(tool_library->sett_struct_ptr.tool_type, 1);
    EXPECT_EQ(tool_library->tools[5].h_number, 195);
    EXPECT_EQ(tool_library->tools[5].speed, 1005);
    EXPECT_EQ(tool_library->tools[6].atc_bin, 6);
    EXPECT_STREQ(tool_library->tools[200].description, "Tool 200");
    EXPECT_EQ(tool_library->length_offsets[200], 100.0f);
    EXPECT_EQ(tool_library->diameter_offsets[1], 0.25f);
    // Entry 0 is not stored in the file, so it shows the default that was set before the read.
    EXPECT_EQ(tool_library->length_offsets[0], 0.0f);
    EXPECT_TRUE(setup_reports.empty());
    ASSERT_EQ(save_tool_library(HOME), 1);
    ASSERT_EQ(save_offset_library(HOME), 1);
    EXPECT_EQ(read_file("zph10m.tl"), tools);
    EXPECT_EQ(read_file("zph10m.ol"), offsets);
}

TEST_F(ToolFiles, OldToolLibraryGetsEmptyBins) {
    write_file("zph10m.tl", tool_file("ZPH7 v. 8.00 tool file"));
    load_tool_libraries(HOME);
    // The file holds bin 6 and putback bin 1 for this tool, but version 8.00 is below the 8.0995
    // limit, so both are replaced.
    EXPECT_EQ(tool_library->tools[6].atc_bin, -1);
    EXPECT_EQ(tool_library->tools[6].atc_putback_bin, 0);
    EXPECT_EQ(tool_library->tools[6].speed, 1006);
}

TEST_F(ToolFiles, ShortOffsetFileTakesDefaultsAndKeepsTools) {
    write_file("zph10m.tl", tool_file("ZPH10 v. 2.38 tool file"));
    // With one byte gone, the length of tool 200 still reads and its diameter does not. The 199
    // complete pairs before it are given up too, which is why length 10 is back at 0 and not 5.
    write_file("zph10m.ol", offset_file(1)); // 1639 bytes
    testing::internal::CaptureStdout();
    load_tool_libraries(HOME);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("bad diameter offset at #200"), std::string::npos);
    EXPECT_TRUE(reported("@ERR_READ"));
    EXPECT_EQ(tool_library->length_offsets[10], 0.0f);
    EXPECT_EQ(tool_library->tools[5].speed, 1005);
    EXPECT_EQ(read_file("zph10m.ol").size(), OFFSET_FILE_SIZE); // rewritten with defaults
}

TEST_F(ToolFiles, MissingAndTooOldLibrariesAreCreated) {
    byte_writer old;
    // The file has the full 40 + 201 * 40 = 8080 bytes, so its version alone makes it unusable.
    // The offset file is absent, so the two libraries reach their defaults by different ways.
    old.text("ZPH7 v. 3.50 tool file", 40).zeros(8040);
    write_file("zph10m.tl", old.b);
    load_tool_libraries(HOME);
    EXPECT_TRUE(reported("@ERR_TOOL_LIB_OLD"));
    EXPECT_TRUE(reported("@MSG_RUN_CONVERT"));
    EXPECT_TRUE(reported("@CREATING_OFFSET_LIB"));
    EXPECT_EQ(tool_library->tools[7].d_number, 7);
    EXPECT_EQ(tool_library->tools[7].coolant, 9);
    EXPECT_EQ(tool_library->tools[7].atc_bin, -1);
    EXPECT_STREQ(tool_library->tools[7].description, "                   ");
    auto tl = read_file("zph10m.tl");
    ASSERT_EQ(tl.size(), TOOL_FILE_SIZE);
    // Record 7 starts at byte 40 + 7 * 40 = 320, and its first word is the D number.
    EXPECT_EQ(read_i16(tl, 40 + 7 * 40), 7);
    EXPECT_EQ(read_file("zph10m.ol").size(), OFFSET_FILE_SIZE);
}

TEST_F(ToolFiles, LegacyFilesAreConvertedAndRemoved) {
    write_file("zph10.tl", tool_file("ZPH10 v. 2.38 tool file"));
    write_file("zph10.ol", offset_file());
    load_tool_libraries(HOME);
    EXPECT_FALSE(exists("zph10.tl"));
    EXPECT_FALSE(exists("zph10.ol"));
    // The input had no CR, LF and 0x1A after its header; their presence here shows that the file
    // was encoded anew and not just renamed.
    EXPECT_EQ(read_file("zph10m.tl"), tool_file("ZPH10 v. 2.38 tool file\r\n\x1a"));
    EXPECT_EQ(read_file("zph10m.ol"), offset_file());
}

TEST_F(ToolFiles, LatheFileVersionSteps) {
    machine_info->p[1] = 3.0; // odd: old files get word 48 = 1
    struct {
        const char* header;
        size_t record_size;
        int word48;
        int last_word;
    } cases[] = {
        {"ZPH7 v. 8.05 Lathe tool file", 74, 1, 1},
        {"ZPH7 v. 8.15 Lathe tool file", 74, 7, 1},
        {"ZPH10 v. 2.38 Lathe tool file", 86, 7, 0},
    };
    for (const auto& c : cases) {
        write_file("zph10t.ttl", lathe_file(c.header, c.record_size));
        // Set to 1 before each load so that the 0 checked below must come from the loader.
        tool_library_kind = 1;
        ASSERT_EQ(load_lathe_tool_file(HOME), LATHE_LOADED) << c.header;
        EXPECT_EQ(tool_library_kind, 0);
        std::vector<uint8_t> r0(lathe_tools->records[0], lathe_tools->records[0] + 86);
        std::vector<uint8_t> r1(lathe_tools->records[1], lathe_tools->records[1] + 86);
        std::vector<uint8_t> r2(lathe_tools->records[2], lathe_tools->records[2] + 86);
        std::vector<uint8_t> r3(lathe_tools->records[3], lathe_tools->records[3] + 86);
        EXPECT_EQ(read_i16(r0, 46), 5) << c.header; // unknown type
        EXPECT_EQ(read_i16(r1, 46), 3) << c.header;
        EXPECT_EQ(read_i16(r3, 46), -1) << c.header;
        EXPECT_EQ(read_i16(r2, 38), 2) << c.header; // zero number: the index
        EXPECT_EQ(read_i16(r1, 38), 41) << c.header;
        // 8.05 lies below 8.1095, so the 7 in the file gives way to 1 for the odd P1. 8.15 keeps
        // its 7, yet still has short records and so gets 1 as its last word.
        EXPECT_EQ(read_i16(r1, 48), c.word48) << c.header;
        EXPECT_EQ(read_i16(r1, 84), c.last_word) << c.header;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r1.data() + 54)), "LATHE 1");
    }
    EXPECT_TRUE(setup_reports.empty());
}

TEST_F(ToolFiles, LatheFileAbsentOrTooOld) {
    // Unlike a missing mill library, a missing lathe file is reported to nobody and none is
    // created.
    EXPECT_EQ(load_lathe_tool_file(HOME), LATHE_ABSENT);
    EXPECT_TRUE(setup_reports.empty());
    // The lathe file needs at least version 5.11.
    for (const char* header : {"ZPH7 v. 3.50 Lathe tool file", "ZPH7 v. 5.10 Lathe tool file"}) {
        // Emptied on each pass, or the report from the first header would satisfy the check for
        // the second.
        setup_reports.clear();
        write_file("zph10t.ttl", lathe_file(header, 74));
        EXPECT_EQ(load_lathe_tool_file(HOME), LATHE_FAILED) << header;
        EXPECT_TRUE(reported("@MSG_RUN_CONVERT")) << header;
        // The file holds 41 in this word, so a 0 shows that none of its records stayed in the
        // table.
        EXPECT_EQ(lathe_tools->records[1][38], 0) << header; // defaults
    }
    write_file("zph10t.ttl", lathe_file("ZPH7 v. 5.11 Lathe tool file", 74));
    EXPECT_EQ(load_lathe_tool_file(HOME), LATHE_LOADED);
}

TEST_F(ToolFiles, ToolFilesKeepTheirNamesInTheLatheSet) {
    // The machine letter is changed to t, yet the libraries must still be read from and saved to
    // the zph10m names.
    set_setup_machine_letter('t');
    write_file("zph10m.tl", tool_file("ZPH10 v. 2.38 tool file"));
    write_file("zph10m.ol", offset_file());
    load_tool_libraries(HOME);
    EXPECT_EQ(tool_library->tools[5].speed, 1005);
    EXPECT_TRUE(setup_reports.empty());
    ASSERT_EQ(save_offset_library(HOME), 1);
    EXPECT_FALSE(exists("zph10t.ol"));
    EXPECT_EQ(read_file("zph10m.ol"), offset_file());
}
