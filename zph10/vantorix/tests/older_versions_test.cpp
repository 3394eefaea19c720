// Files of older versions, built byte by byte in their own layouts.
#include "zph10/base/clock.h"
#include "zph10/setup/le_codec.h"
#include "zph10/vantorix/tests/program_fixture.h"
#include "zph10/vantorix/tests/raw_program_file.h"
#include "zph10/vantorix/older_versions.h"

namespace {

// Checks that program files in earlier layouts load into current operation records with their
// values converted. A test builds each entry as raw bytes, patches fields at the old offsets,
// joins the entries with cat and hands them to load, which wraps them as a file of the given
// version and runs the loader. It then picks operations by position with at or by type with find
// and compares their fields. Each load replaces the program list, so operation pointers must be
// fetched again after it. Machine and setup values that the loader falls back on have to be set
// before the load.
struct OldVersionTest : VtxFixture {
    // Loads the entries as a file of the version; the list must load.
    bool load(const std::string& version, const std::vector<uint8_t>& entries) {
        set_path("c/vantorix/old.vtx");
        // The version text decides the file form: "5.05" gets a checksum, while "5.00" and "4.20"
        // do not, because the comparison is strict.
        const bool checksum = std::strtod(version.c_str(), nullptr) > 5.00;
        write_bytes("c/vantorix/old.vtx", program_file(version, entries, checksum));
        vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
        EXPECT_STREQ(vtx_error_text, "") << version;
        // Returning the result lets the caller's ASSERT_TRUE stop the test before it reads
        // operations from a list that did not load.
        return vtx_error_text[0] == 0;
    }
    // The first operation of the type in the loaded list.
    vtx_operation* find(int type) {
        // The list is circular, so the walk ends at the sentinel and not at a null pointer.
        for (vtx_operation* op = at(1); !vtx_is_sentinel(op); op = op->next_operation)
            if (op->operation_type == type) return op;
        ADD_FAILURE() << "no operation of type " << type;
        // The failure is already recorded; returning block 1 gives the caller a non-null pointer,
        // so its remaining checks can still run.
        return at(1);
    }
};

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The record argument is where the parameter block starts within the entry: 105 for entries made
// by entry, 61 for those made by entry61. The second offset counts from there.
void set_f64(std::vector<uint8_t>& e, size_t record, size_t at, double v) {
    put_double(e, record + at, v);
}
void set_i16(std::vector<uint8_t>& e, size_t record, size_t at, int16_t v) {
    le::put_i16(e.data(), record + at, v);
}

TEST_F(OldVersionTest, SizeTablesByVersion) {
    struct row {
        double version;
        int type;
        int size;
    };
    // Most rows come in pairs on either side of a version limit, such as type 25 with 172 bytes at
    // 80.0 and 139 at 79.99. Type 30 does not simply grow: it has 37 bytes at 5.10, 73 at 5.11 and
    // 37 again at 5.24, so a single limit cannot describe it. A size of 0 and a size of -1 are
    // different answers and must not be merged.
    const row rows[] = {
        {83, 22, 4},    {80.0, 25, 172}, {79.99, 25, 139}, {79.99, 22, 0},  {79.99, 40, 0},
        {10.0, 38, 204}, {9.99, 38, 0},  {7.05, 13, 117},  {7.04, 13, 109}, {7.0, 13, 108},
        {5.26, 37, 107}, {5.25, 37, 0},  {5.24, 3, 108},   {5.11, 30, 73},  {5.24, 30, 37},
        {5.10, 30, 37},  {5.05, 32, 89}, {5.04, 32, 0},    {4.16, 21, 2},   {4.15, 10, 79},
        {4.10, 30, 37},  {4.09, 30, 0},  {3.99, 6, 95},    {3.99, 46, 0},   {83, 46, -1},
        {1.0, 27, -1},   {1.0, 26, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(vtx_file_parm_size(r.type, r.version), r.size)
            << "type " << r.type << " version " << r.version;
}

TEST_F(OldVersionTest, RepeatReferencesWereTimesTenBefore82) {
    std::vector<uint8_t> repeat = entry(VTX_REPEAT, 173);
    // The stored 30 and 50 become blocks 3 and 5 when divided by ten. With the header as block 1
    // and six fill entries as blocks 2 to 7, both references fall on real blocks ahead of the
    // repeat at block 8.
    set_i16(repeat, 105, 0, 30);
    set_i16(repeat, 105, 2, 50);
    set_i16(repeat, 105, rep_p::COPIES, 1);
    std::vector<uint8_t> fill;
    // The braced list copies fill before the assignment replaces it, so fill can be both source
    // and target.
    for (int i = 0; i < 6; ++i)
        fill = cat({fill, entry(VTX_SPINDLE_CW, 0)});
    ASSERT_TRUE(load("81.00", cat({entry(VTX_HEADER, 172), fill, repeat})));
    int first, last;
    ASSERT_TRUE(vtx_op_block_refs(find(VTX_REPEAT), &first, &last));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 5);
    // From 82.00 on the references are plain block numbers, so the same range is now stored as 3
    // and 5 and must come back undivided.
    set_i16(repeat, 105, 0, 3);
    set_i16(repeat, 105, 2, 5);
    ASSERT_TRUE(load("82.00", cat({entry(VTX_HEADER, 172), fill, repeat})));
    ASSERT_TRUE(vtx_op_block_refs(find(VTX_REPEAT), &first, &last));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 5);
}

TEST_F(OldVersionTest, FrameEntranceAndHeaderUnitsBy82And83) {
    std::vector<uint8_t> frame = entry(VTX_FRAME, 129);
    frame[105 + frame_p::ENTRANCE_TYPE] = 0;
    set_f64(frame, 105, frame_p::CLEARANCE_AMOUNT, 0.25);
    frame[105 + frame_p::FRAME_BITS] = 1 | (2 << 2);
    std::vector<uint8_t> header = entry(VTX_HEADER, 172);
    header[105] = 21;
    // The machine's 20 differs from the 21 in the header, so the loaded value shows which of the
    // two was used.
    control_info.default_units_of_measure = 20;
    ASSERT_TRUE(load("82.00", cat({header, frame})));
    // At 82.00 the stored entrance type 0 becomes 1 and the clearance 0.25 is dropped to 0. The
    // same bytes loaded as version 83 keep both values.
    EXPECT_EQ(vp_u8(find(VTX_FRAME), frame_p::ENTRANCE_TYPE), 1);
    EXPECT_EQ(vp_f64(find(VTX_FRAME), frame_p::CLEARANCE_AMOUNT), 0.0);
    EXPECT_EQ(vp_u8(at(1), header_p::UNITS), 21); // 82.00 keeps its own units
    ASSERT_TRUE(load("83", cat({header, frame})));
    EXPECT_EQ(vp_u8(find(VTX_FRAME), frame_p::ENTRANCE_TYPE), 0);
    EXPECT_EQ(vp_f64(find(VTX_FRAME), frame_p::CLEARANCE_AMOUNT), 0.25);
    ASSERT_TRUE(load("81.00", cat({header, frame})));
    EXPECT_EQ(vp_u8(at(1), header_p::UNITS), 20); // takes the machine's
}

TEST_F(OldVersionTest, RateModesAreDerivedBefore81) {
    auto linear = [](double feed) {
        std::vector<uint8_t> e = entry(VTX_LINEAR, 116);
        set_f64(e, 105, line_p::FEEDRATE, feed);
        return e;
    };
    ASSERT_TRUE(load("80.00", cat({entry(VTX_HEADER, 172), linear(20), linear(20), linear(30)})));
    // Before 81 the mode comes from comparing feeds: the first 20 sets the rate, the second 20
    // changes nothing and gets no mode, and 30 differs and is modal again.
    EXPECT_EQ(vp_i16(at(2), line_p::FEEDRATE_MODE), VM_RATE_MODAL);
    EXPECT_EQ(vp_i16(at(3), line_p::FEEDRATE_MODE), VM_RATE_NONE);
    EXPECT_EQ(vp_f64(at(3), line_p::FEEDRATE), 20.0);
    EXPECT_EQ(vp_i16(at(4), line_p::FEEDRATE_MODE), VM_RATE_MODAL);
    EXPECT_EQ(vp_f64(at(4), line_p::FEEDRATE), 30.0);
    // 81.00 has its own modes: a block without one follows the master.
    ASSERT_TRUE(load("81.00", cat({entry(VTX_HEADER, 172), linear(20), linear(20), linear(30)})));
    // The entry stores 30, but without a mode of its own that number is not used, and the block
    // reads 20.
    EXPECT_EQ(vp_f64(at(4), line_p::FEEDRATE), 20.0);
}

TEST_F(OldVersionTest, Version70HeaderCoolantOffAndPocketCorner) {
    std::vector<uint8_t> header = entry(VTX_HEADER, 139);
    const char* when = "Wed Jun 30 21:49:08 1993\n";
    std::memcpy(header.data() + 105 + 20, "Lee", 3);
    // The date text takes 25 bytes from offset 41, so it ends at 65 and does not reach the marker
    // byte at 67.
    std::memcpy(header.data() + 105 + 41, when, std::strlen(when));
    header[105 + 67] = 0xAB; // start of the reserved area
    std::vector<uint8_t> pocket = entry(VTX_RECT_POCKET, 165);
    set_f64(pocket, 105, rpoc_p::CORNER, 4.0);
    pocket[105 + rpoc_p::CORNER_INC] = 1;
    pocket[105 + rpoc_p::PLUNGE_TYPE] = 5;
    // Type 22 has no parameter block in this version, hence the size of 0. It loads as a coolant
    // operation with code 9.
    ASSERT_TRUE(load("70.00", cat({header, entry(22, 0), pocket})));
    vtx_operation* h = at(1);
    char text[32];
    vp_text(h, header_p::PROGRAMMER, header_p::PROGRAMMER_SIZE, text);
    EXPECT_STREQ(text, "Lee");
    vp_text(h, header_p::DESCRIPTION, header_p::DESCRIPTION_SIZE, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(vp_i32(h, header_p::DATE_DAY), ctime_to_day_number(when));
    vp_text(h, header_p::DATE_TEXT, header_p::DATE_TEXT_SIZE, text);
    EXPECT_STREQ(text, when);
    // The reserved area moves from offset 67 of the old header to offset 100 of the current one;
    // the marker proves that its bytes are carried over.
    EXPECT_EQ(vp_u8(h, 100), 0xAB);
    EXPECT_EQ(at(2)->operation_type, VTX_COOLANT);
    EXPECT_EQ(vp_u32(at(2), coolant_p::COOLANT), 9u);
    vtx_operation* p = find(VTX_RECT_POCKET);
    EXPECT_EQ(vp_u8(p, rpoc_p::PLUNGE_TYPE), 1);
    // The old incremental flag on the corner turns into a sign of 1, and the flag itself is
    // cleared. The plunge type 5 is likewise mapped to 1.
    EXPECT_EQ(vp_i16(p, rpoc_p::CORNER_SIGN), 1);
    EXPECT_EQ(vp_u8(p, rpoc_p::CORNER_INC), 0);
    EXPECT_EQ(vp_u8(p, rpoc_p::POSITION_TYPE), 0);
}

TEST_F(OldVersionTest, CoolantCodesOfOldVersions) {
    auto coolant = [](int size, uint16_t code) {
        std::vector<uint8_t> e = entry61(VTX_COOLANT, size);
        // An entry of size 0 ends before offset 61, so writing a code there would run past the
        // vector.
        if (size >= 2) le::put_u16(e.data(), 61, code);
        return e;
    };
    const std::vector<uint8_t> header = entry61(VTX_HEADER, 60);
    ASSERT_TRUE(load("4.20", cat({header, coolant(2, 1), coolant(2, 3)})));
    // In 4.20 the codes have another numbering: 1 becomes 8 and 3 becomes 7. In 5.50 the code 9 is
    // taken as it stands.
    EXPECT_EQ(vp_u32(at(2), 0), 8u);
    EXPECT_EQ(vp_u32(at(3), 0), 7u);
    ASSERT_TRUE(load("5.50", cat({header, coolant(2, 9)})));
    EXPECT_EQ(vp_u32(at(2), 0), 9u);
    // A coolant entry without a block has no code to convert, so the loader takes the setup value,
    // which must be in place before the load.
    vtx_setup_coolant = 7;
    ASSERT_TRUE(load("4.12", cat({header, coolant(0, 0)})));
    EXPECT_EQ(vp_u32(at(2), 0), 7u);
    vtx_setup_coolant = 1000;
    ASSERT_TRUE(load("4.05", cat({header, coolant(0, 0)})));
    // The setup value 1000 is not passed on; the operation gets 8.
    EXPECT_EQ(vp_u32(at(2), 0), 8u);
}

TEST_F(OldVersionTest, Version350DrillIsRebuilt) {
    // The rebuilt drill takes its rapid depth limit from P101 and its peck clearance from P83, so
    // both are set before the setup values are initialised and the file is loaded.
    machine_info->p[101] = 0.1;
    machine_info->p[83] = 0.04;
    vm_init_setup_values();
    // Old drill block (95 bytes): cycle 'S', surface 0.5 with z_inc, clearance
    // 1.0 absolute, depth 0.3, peck 0.1, plunge 5.
    std::vector<uint8_t> drill = entry61(VTX_DRILL, 95, 2.0);
    drill[61] = 'S';
    put_double(drill, 61 + 17, 0.5);
    put_double(drill, 61 + 25, 3.0);
    put_double(drill, 61 + 33, 0.3);
    put_double(drill, 61 + 49, 0.1);
    put_double(drill, 61 + 57, 5.0);
    drill[61 + 93] = 1; // z_inc
    ASSERT_TRUE(load("3.50", cat({entry61(VTX_HEADER, 60), drill})));
    vtx_operation* d = find(VTX_DRILL);
    // The incremental surface 0.5 is added to the 2.0 given to entry61, which makes 2.5. The
    // incremental flag is then cleared, as the stored value is now absolute.
    EXPECT_DOUBLE_EQ(vp_f64(d, drill_p::SURFACE), 2.5);
    EXPECT_EQ(vp_u8(d, drill_p::Z_INC), 0);
    EXPECT_EQ(vp_f64(d, drill_p::DEPTH), 0.3);
    EXPECT_EQ(vp_f64(d, drill_p::PECK_INCREMENT), 0.1);
    EXPECT_EQ(vp_f64(d, drill_p::PECK_CLEARANCE), 0.04); // the rapid clearance, cycle 'S'
    EXPECT_EQ(vp_f64(d, drill_p::PLUNGE_RATE), 5.0);
    EXPECT_EQ(vp_u16(d, drill_p::NUM_HOLES), 1);
    // The rapid depth is now a distance above the surface and no longer a Z position, so its
    // incremental flag is set.
    EXPECT_EQ(vp_u8(d, drill_p::RAPID_DEPTH_INC), 1);
    // Clearance 3.0 above a surface of 2.5 is 0.5; P101 (0.1) is smaller.
    EXPECT_DOUBLE_EQ(vp_f64(d, drill_p::RAPID_DEPTH), 0.1);
    EXPECT_EQ(vp_i16(d, drill_p::PLUNGE_RATE_MODE), VM_RATE_MODAL);
}

TEST_F(OldVersionTest, Version5HeaderAndRepeatAreRebuilt) {
    std::vector<uint8_t> header = entry61(VTX_HEADER, 60);
    std::memcpy(header.data() + 61 + 13, "Kim", 3);
    std::memcpy(header.data() + 61 + 34, "Thu Jan  1 00:00:00 1998\n", 25);
    // Repeat of 5.05 (89 bytes): references 20 and 20, copies 3, skip 2.
    std::vector<uint8_t> repeat = entry61(VTX_REPEAT, 89);
    // References are stored times ten here too: 20 stands for block 2, the spindle entry between
    // the header and the repeat.
    le::put_i16(repeat.data(), 61 + 0, 20);
    le::put_i16(repeat.data(), 61 + 2, 20);
    put_double(repeat, 61 + 4, 1.5);
    le::put_i16(repeat.data(), 61 + 36, 3);
    // The skip value is a 16-bit field in the old block and a 32-bit one in the current block. A
    // negative number checks that the sign survives the widening.
    le::put_i16(repeat.data(), 61 + 38, -2);
    repeat[61 + 88] = 1;
    ASSERT_TRUE(load("6.00", cat({header, entry61(VTX_SPINDLE_CW), repeat})));
    char text[32];
    vp_text(at(1), header_p::PROGRAMMER, header_p::PROGRAMMER_SIZE, text);
    EXPECT_STREQ(text, "Kim");
    const int32_t day = vp_i32(at(1), header_p::DATE_DAY);
    EXPECT_GT(day, 0);
    char expected[32];
    // Unlike a 70.00 header, which keeps its date text unchanged, this one gets its text written
    // anew from the day number, so the expected string is formatted the same way.
    format_day_number(day, expected, sizeof expected);
    vp_text(at(1), header_p::DATE_TEXT, header_p::DATE_TEXT_SIZE, text);
    EXPECT_STREQ(text, expected);
    vtx_operation* r = find(VTX_REPEAT);
    int first, last;
    vtx_op_block_refs(r, &first, &last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(vp_f64(r, rep_p::INCREMENT), 1.5);
    EXPECT_EQ(vp_i16(r, rep_p::COPIES), 3);
    EXPECT_EQ(vp_i32(r, rep_p::SKIP_LIST), -2);
    EXPECT_EQ(vp_u8(r, rep_p::CLEARANCE_INC), 1);
}

TEST_F(OldVersionTest, TypesAVersionDidNotKnowAreDamage) {
    set_path("c/vantorix/old.vtx");
    for (int type : {VTX_DRILL_ARRAY, VTX_ISLAND_START, VTX_TAP_REPEAT}) {
        // The file is written and loaded directly because load expects an empty error text, and
        // here the error is the wanted result.
        write_bytes("c/vantorix/old.vtx",
                    program_file("70.00", cat({entry(VTX_HEADER, 139), entry(type, 0)})));
        vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
        EXPECT_STREQ(vtx_error_text, "Program damaged") << type;
    }
    write_bytes("c/vantorix/old.vtx", program_file("9.00", cat({entry61(VTX_CLEANOUT)})));
    vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
    EXPECT_STREQ(vtx_error_text, "Program damaged");
}

TEST_F(OldVersionTest, ArcBelow511DuplicatesEndAsMid) {
    std::vector<uint8_t> arc = entry61(VTX_ARC, 81);
    arc[61] = ARC_CP_EP;
    put_double(arc, 61 + 1, 2.0);   // end X
    put_double(arc, 61 + 25, 1.0);  // centre X
    // The byte packs 17 in bits 0 to 4 and 3 in bits 5 and 6, with bit 7 set on top: 0xF1 in the
    // file, 0x71 after loading.
    arc[61 + 79] = 0x80 | 17 | (3 << 5);
    ASSERT_TRUE(load("5.05", cat({entry61(VTX_HEADER, 60), arc})));
    vtx_operation* a = find(VTX_ARC);
    EXPECT_EQ(vp_u8(a, arc_p::PLANE_DIR), 17 | (3 << 5)); // bit 7 cleared
    EXPECT_EQ(vp_f64(a, arc_p::CENTER), 1.0);
    EXPECT_EQ(a->end[0], 2.0);
}

} // namespace
