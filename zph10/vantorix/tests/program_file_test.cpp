#include <cmath>
#include <cstring>

#include <unistd.h>

#include "zph10/base/safe_write.h"
#include "zph10/setup/le_codec.h"
#include "zph10/vantorix/tests/program_fixture.h"
#include "zph10/vantorix/tests/raw_program_file.h"
#include "zph10/vantorix/operation_recompute.h"

namespace {

// Gives the blocks of a freshly built program values of their own, so that
// the round trip carries more than defaults.
void fill_block(vtx_operation* op) {
    switch (op->operation_type) {
    case VTX_RAPID:
        vp_set_f64(op, rapid_p::END, 1.25);
        vp_set_f64(op, rapid_p::END + 8, -2.5);
        break;
    case VTX_LINEAR:
        vp_set_f64(op, line_p::END, 3.0);
        vp_set_f64(op, line_p::FEEDRATE, 20.0);
        vp_set_f64(op, line_p::CONNECT_RADIUS, 0.1);
        break;
    case VTX_ARC:
        vp_set_u8(op, arc_p::ARC_TYPE, ARC_CP_A);
        vp_set_f64(op, arc_p::CENTER, 1.0);
        vp_set_u8(op, arc_p::CENTER_INC, 1);
        vp_set_f64(op, arc_p::ANGLE, 90.0);
        vp_set_f64(op, arc_p::FEEDRATE, 15.0);
        break;
    case VTX_COMMENT: vp_set_text(op, text_p::TEXT, text_p::SIZE, "first side"); break;
    case VTX_MG_CODES: vp_set_text(op, text_p::TEXT, text_p::SIZE, "M8 G4 P1"); break;
    case VTX_HEADER:
        vp_set_text(op, header_p::PROGRAMMER, header_p::PROGRAMMER_SIZE, "R. Ames");
        vp_set_text(op, header_p::DESCRIPTION, header_p::DESCRIPTION_SIZE, "bracket");
        break;
    case VTX_TOOL_CHANGE: vp_set_u8(op, tool_p::TOOL_NUMBER, 7); break;
    case VTX_DRILL:
    case VTX_DRILL_BHC:
        vp_set_f64(op, drill_p::DEPTH, 0.5);
        vp_set_u16(op, drill_p::NUM_HOLES, 4);
        vp_set_f64(op, drill_p::BHC_RADIUS, 1.0);
        vp_set_i32(op, drill_p::SKIP_LIST + 8, 3);
        break;
    case VTX_TAP: vp_set_f64(op, tap_p::THREADS, 13.0); break;
    case VTX_RECT_POCKET:
        vp_set_f64(op, rpoc_p::LENGTH, 2.0);
        vp_set_f64(op, rpoc_p::WIDTH, 1.0);
        vp_set_f64(op, rpoc_p::FINISH_FEED, 12.0);
        break;
    case VTX_FRAME:
        vp_set_f64(op, frame_p::CORNER_RADIUS, 3.0);
        vp_set_u8(op, frame_p::FRAME_BITS, 1 | (2 << 2));
        break;
    case VTX_THREAD_MILL:
        vp_set_f64(op, thread_p::DIAMETER, 1.0);
        vp_set_u8(op, thread_p::APPROACH, 1);
        vp_set_f64(op, thread_p::DEPTH, 0.3);
        break;
    case VTX_REPEAT:
        vp_set_i16(op, rep_p::COPIES, 3);
        vp_set_f64(op, rep_p::INCREMENT, 2.0);
        break;
    case VTX_ROTATE:
        vp_set_i16(op, rot_p::COPIES, 4);
        vp_set_f64(op, rot_p::ANGLE_INCREMENT, 90.0);
        break;
    default: break;
    }
}

struct VtxFileTest : VtxFixture {
    // Header, one operation of every type in use, End of Program; the
    // clean-out block and its island hold a boundary line each.
    void build_every_type() {
        append(VTX_HEADER);
        for (int t = 1; t < VTX_TYPE_COUNT; ++t) {
            if (!vtx_type_in_use(t) || t == VTX_HEADER || t == VTX_END_PROGRAM ||
                t == VTX_END_CLEANOUT || t == VTX_ISLAND_START)
                continue;
            fill_block(append(t));
            if (t == VTX_CLEANOUT) {
                fill_block(append(VTX_LINEAR));
                append(VTX_ISLAND_START);
                fill_block(append(VTX_LINEAR));
                append(VTX_END_CLEANOUT);
            }
        }
        append(VTX_END_PROGRAM);
        for (vtx_operation* op = at(1); !vtx_is_sentinel(op); op = op->next_operation)
            if (op->operation_type == VTX_HEADER) fill_block(op);
        vm_init_setup_values();
        vm_reset_master_rates();
        // Twice: a Pocket Cleanout ends where its boundary's first move
        // ended in the pass before.
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    }
};

TEST_F(VtxFileTest, EveryTypeSavesLoadsAndSavesAgainByteForByte) {
    build_every_type();
    set_path("c/vantorix/every.vtx");
    ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0) << vtx_error_text;
    const std::vector<uint8_t> first = bytes("c/vantorix/every.vtx");

    // The layout as the format describes it, walked independently.
    ASSERT_GE(first.size(), 32u);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 27),
              std::string("Vantorix Program File v. 83"));
    EXPECT_EQ(first[27], 0x1A);
    EXPECT_EQ(le::get_u32(first.data(), 28), reference_checksum(first.data() + 32, first.size() - 32));
    size_t at_offset = 32;
    int entries = 0;
    while (at_offset < first.size()) {
        ASSERT_LE(at_offset + 105, first.size());
        const int type = first[at_offset];
        ASSERT_LT(type, 50);
        const int size = op_parm_sizes[type];
        ASSERT_GE(size, 0) << "type " << type;
        EXPECT_EQ(le::get_u32(first.data(), at_offset + 89), 0u);
        EXPECT_EQ(le::get_u32(first.data(), at_offset + 93), 0u);
        EXPECT_EQ(le::get_u32(first.data(), at_offset + 97), size > 0 ? 0x7B7B7B7Bu : 0u);
        at_offset += 105 + size_t(size);
        ++entries;
    }
    EXPECT_EQ(at_offset, first.size());
    EXPECT_EQ(entries, count());

    // Every type in use is in the file once at least.
    std::vector<vtx_operation*> built;
    for (vtx_operation* op = at(1); !vtx_is_sentinel(op); op = op->next_operation)
        built.push_back(vtx_op_duplicate(op));

    vtx_list_clear(VTX_LIST_PROGRAM);
    vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
    ASSERT_STREQ(vtx_error_text, "");
    ASSERT_EQ(count(), int(built.size()));
    for (size_t i = 0; i < built.size(); ++i) {
        EXPECT_TRUE(vtx_op_equal(at(int(i) + 1), built[i]))
            << "block " << i + 1 << " type " << int(built[i]->operation_type) << " end "
            << at(int(i) + 1)->end[0] << " " << built[i]->end[0] << " " << at(int(i) + 1)->end[1]
            << " " << built[i]->end[1];
        vtx_op_free(built[i]);
    }
    set_path("c/vantorix/again.vtx");
    ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0);
    EXPECT_EQ(bytes("c/vantorix/again.vtx"), first);
}

TEST_F(VtxFileTest, ChecksumFollowsItsDefinition) {
    // The single byte 0 from the start value is T[0xFF] xor 0xFF000000; an
    // empty tail leaves the start value.
    const uint8_t zero = 0;
    EXPECT_EQ(vtx_crc32_1021(&zero, 1, 0xFFFFFFFFu), reference_table(0xFF) ^ 0xFF000000u);
    EXPECT_EQ(vtx_crc32_1021(nullptr, 0, 0xFFFFFFFFu), 0xFFFFFFFFu);
    // Any split gives the same value, and it matches the reference on data
    // of every byte value.
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 37 + (i >> 3));
    const uint32_t whole = vtx_crc32_1021(data.data(), data.size(), 0xFFFFFFFFu);
    EXPECT_EQ(whole, reference_checksum(data.data(), data.size()));
    uint32_t pieces = 0xFFFFFFFFu;
    for (size_t at_offset = 0; at_offset < data.size(); at_offset += 105)
        pieces = vtx_crc32_1021(data.data() + at_offset,
                                std::min<size_t>(105, data.size() - at_offset), pieces);
    EXPECT_EQ(pieces, whole);
}

TEST_F(VtxFileTest, ChangingAnyByteAfterTheChecksumIsDamage) {
    build_every_type();
    set_path("c/vantorix/p.vtx");
    ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0);
    const std::vector<uint8_t> good = bytes("c/vantorix/p.vtx");
    for (size_t offset : {size_t(32), size_t(33), size_t(200), good.size() - 1}) {
        std::vector<uint8_t> bad = good;
        bad[offset] ^= 0x40;
        write_bytes("c/vantorix/p.vtx", bad);
        vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
        EXPECT_STREQ(vtx_error_text, "Program damaged") << offset;
        EXPECT_TRUE(vtx_list_is_empty(VTX_LIST_PROGRAM));
    }
}

TEST_F(VtxFileTest, DamagedFilesGiveTheirMessagesAndAnEmptyList) {
    const std::vector<uint8_t> comment = entry(VTX_COMMENT, 41);
    struct damaged {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;
    };
    std::vector<uint8_t> type50 = entry(VTX_COMMENT, 41);
    type50[0] = 50;
    std::vector<uint8_t> type22 = entry(22, 4);
    std::vector<uint8_t> type16 = entry(16, 0);
    std::vector<uint8_t> repeat_out = entry(VTX_REPEAT, 173);
    le::put_i16(repeat_out.data(), 105 + 0, 2);
    le::put_i16(repeat_out.data(), 105 + 2, 9);
    std::vector<uint8_t> truncated = comment;
    truncated.resize(120);
    const damaged cases[] = {
        {"short version text", text_bytes("Vantorix Program File v. 8"), "Program damaged"},
        {"header text", text_bytes("Vantorix Program File w. 83\x1A"), "Program damaged"},
        {"no 0x1A", program_file("83", comment, true, 'X'), "Program damaged"},
        {"too new", program_file("83.5", comment), "Program version is too new"},
        {"below 1.00", program_file("0.9", comment), "Program damaged"},
        {"20 characters", program_file("83.00000000000000000", comment), "Program damaged"},
        {"type 50", program_file("83", type50), "Program damaged"},
        {"type 16", program_file("83", type16), "Program damaged"},
        {"type 22 with a block", program_file("83", type22), "Program damaged"},
        {"reference past the end", program_file("83", repeat_out), "Program damaged"},
        {"record cut short", program_file("83", truncated), "Read error"},
        {"old kind of a newer version", program_file("84", comment, true, 0x1A, true),
         "Program version is too new"},
    };
    set_path("c/vantorix/bad.vtx");
    for (const damaged& c : cases) {
        write_bytes("c/vantorix/bad.vtx", c.file);
        vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
        EXPECT_STREQ(vtx_error_text, c.message) << c.what;
        EXPECT_TRUE(vtx_list_is_empty(VTX_LIST_PROGRAM)) << c.what;
    }
    set_path("c/vantorix/missing.vtx");
    vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
    EXPECT_STREQ(vtx_error_text, "Error occurred while opening file");
}

TEST_F(VtxFileTest, VersionsAroundTheChecksumAndTheOldHeaderText) {
    set_path("c/vantorix/v.vtx");
    // 5.00 has no checksum field: a wrong one would be read as data.
    write_bytes("c/vantorix/v.vtx", program_file("5.00", entry61(VTX_SPINDLE_CW), false));
    vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
    EXPECT_STREQ(vtx_error_text, "");
    EXPECT_EQ(count(), 3); // Header and End added around the spindle
    // 5.01 has one, and a wrong value is damage.
    std::vector<uint8_t> file = program_file("5.01", entry61(VTX_SPINDLE_CW));
    write_bytes("c/vantorix/v.vtx", file);
    vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
    EXPECT_STREQ(vtx_error_text, "");
    file[31] ^= 1;
    write_bytes("c/vantorix/v.vtx", file);
    vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
    EXPECT_STREQ(vtx_error_text, "Program damaged");
    // "=" in the version is skipped; the older header text reads the same.
    write_bytes("c/vantorix/v.vtx", program_file("8=3", entry(VTX_SPINDLE_OFF, 0), true, 0x1A, true));
    vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
    EXPECT_STREQ(vtx_error_text, "");
    EXPECT_EQ(at(2)->operation_type, VTX_SPINDLE_OFF);
}

TEST_F(VtxFileTest, MissingHeaderAndEndAreAdded) {
    set_path("c/vantorix/bare.vtx");
    std::vector<uint8_t> ops = entry(VTX_SPINDLE_CW, 0);
    const std::vector<uint8_t> more = entry(VTX_Z_HOME_OP, 0);
    ops.insert(ops.end(), more.begin(), more.end());
    write_bytes("c/vantorix/bare.vtx", program_file("83", ops));
    vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
    ASSERT_STREQ(vtx_error_text, "");
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(at(1)->operation_type, VTX_HEADER);
    EXPECT_EQ(vp_u8(at(1), header_p::UNITS), 20);
    EXPECT_EQ(at(4)->operation_type, VTX_END_PROGRAM);
    EXPECT_EQ(at(4)->end[2], VTX_Z_HOME);
    // A limit of one operation reads the first only (the file details).
    vtx_load_program(VTX_LIST_SCRATCH, 1);
    EXPECT_EQ(vtx_list_count(VTX_LIST_SCRATCH), 3);
    EXPECT_EQ(vtx_op_at_block(VTX_LIST_SCRATCH, 2)->operation_type, VTX_SPINDLE_CW);
}

TEST_F(VtxFileTest, FailedSaveKeepsThePreviousProgramAndLeavesNoTemporaryFile) {
    build_every_type();
    set_path("c/vantorix/keep.vtx");
    ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0);
    const std::vector<uint8_t> before = bytes("c/vantorix/keep.vtx");
    vtx_op_delete(at(2));
    for (long limit : {0L, 30L, 500L, long(before.size()) / 2}) {
        vtx_fio_fail_after_bytes = limit;
        EXPECT_EQ(vtx_save_program(VTX_LIST_PROGRAM), -3) << limit;
        EXPECT_STREQ(vtx_error_text, "@DISK_FULL");
        EXPECT_EQ(bytes("c/vantorix/keep.vtx"), before) << limit;
        for (const auto& e : std::filesystem::directory_iterator(root.path("c/vantorix")))
            EXPECT_EQ(e.path().filename(), "keep.vtx") << limit;
    }
    vtx_fio_fail_after_bytes = -1;
    // A directory in the way of the program: the write cannot be put in place.
    set_path("c/vantorix/dir.vtx");
    std::filesystem::create_directories(root.path("c/vantorix/dir.vtx/x"));
    EXPECT_EQ(vtx_save_program(VTX_LIST_PROGRAM), -3);
    EXPECT_STREQ(vtx_error_text, "Error occurred while writing to file");
    set_path("c/nowhere/p.vtx");
    EXPECT_EQ(vtx_save_program(VTX_LIST_PROGRAM), -2);
    EXPECT_STREQ(vtx_error_text, "Error occurred while opening file");
    vtx_list_clear(VTX_LIST_PROGRAM);
    EXPECT_EQ(vtx_save_program(VTX_LIST_PROGRAM), -1);
    EXPECT_STREQ(vtx_error_text, "No program to save");
}

TEST_F(VtxFileTest, BackupIsWrittenRestoredAndRemoved) {
    build_every_type();
    const int n = count();
    set_path("c/vantorix/named.vtx");
    EXPECT_FALSE(vtx_backup_exists());
    ASSERT_EQ(vtx_backup_save(), 0);
    EXPECT_TRUE(vtx_backup_exists());
    EXPECT_TRUE(std::filesystem::exists(root.path("c/vantorix/$BACKUP$.VBK")));
    EXPECT_EQ(std::string(vtx_program_path), root.path("c/vantorix/named.vtx"));
    vtx_list_clear(VTX_LIST_PROGRAM);
    ASSERT_EQ(vtx_backup_restore(), 0);
    EXPECT_EQ(count(), n);
    vtx_backup_delete();
    EXPECT_FALSE(vtx_backup_exists());
}

// The backup names the program it was made of: another program's name from
// the job never takes it over, and a backup of a new program replaces the
// older one together with its name.
TEST_F(VtxFileTest, TheBackupNamesItsProgram) {
    build_every_type();
    const int n = count();
    set_path("c/vantorix/test.vtx");
    ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0) << vtx_error_text;
    const std::string saved = root.read("c/vantorix/test.vtx");
    EXPECT_EQ(vtx_backup_program(), "");
    // A new part kt, edited and backed up but never saved.
    set_path("c/vantorix/kt.vtx");
    vtx_list_clear(VTX_LIST_PROGRAM);
    append(VTX_HEADER);
    append(VTX_END_PROGRAM);
    ASSERT_EQ(vtx_backup_save(), 0) << vtx_error_text;
    // The job still names test.vtx: the backup is kt's all the same.
    set_path("c/vantorix/test.vtx");
    EXPECT_EQ(vtx_backup_program(), root.path("c/vantorix/kt.vtx"));
    vtx_list_clear(VTX_LIST_PROGRAM);
    ASSERT_EQ(vtx_backup_restore(), 0);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(root.read("c/vantorix/test.vtx"), saved);
    // A backup of test.vtx takes the place of kt's, with its own name.
    vtx_list_clear(VTX_LIST_PROGRAM);
    build_every_type();
    ASSERT_EQ(vtx_backup_save(), 0) << vtx_error_text;
    EXPECT_EQ(vtx_backup_program(), root.path("c/vantorix/test.vtx"));
    vtx_list_clear(VTX_LIST_PROGRAM);
    ASSERT_EQ(vtx_backup_restore(), 0);
    EXPECT_EQ(count(), n);
    // A backup whose name went missing belongs to no program.
    std::filesystem::remove(root.path("c/vantorix/$BACKUP$.NAM"));
    EXPECT_TRUE(vtx_backup_exists());
    EXPECT_EQ(vtx_backup_program(), "");
    vtx_backup_delete();
    EXPECT_FALSE(vtx_backup_exists());
}

// The save writes a new file beside the program: links planted at the old
// temporary name or at the program itself carry nothing elsewhere.
TEST_F(VtxFileTest, SaveNeverWritesThroughAPlantedLink) {
    build_every_type();
    root.write("outside/secret", "keep\n");
    const std::string secret = root.path("outside/secret");
    ASSERT_EQ(symlink(secret.c_str(), root.path("c/vantorix/a.vtx.tmp").c_str()), 0);
    ASSERT_EQ(symlink(secret.c_str(), root.path("c/vantorix/b.vtx").c_str()), 0);
    set_path("c/vantorix/a.vtx");
    ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0) << vtx_error_text;
    set_path("c/vantorix/b.vtx");
    ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0) << vtx_error_text;
    EXPECT_EQ(root.read("outside/secret"), "keep\n");
    EXPECT_FALSE(std::filesystem::is_symlink(root.path("c/vantorix/b.vtx")));
    EXPECT_EQ(root.read("c/vantorix/a.vtx"), root.read("c/vantorix/b.vtx"));
    // A save that fails at the sync or the close keeps the old program.
    const std::string before = root.read("c/vantorix/a.vtx");
    vtx_list_clear(VTX_LIST_PROGRAM);
    append(VTX_HEADER);
    append(VTX_END_PROGRAM);
    for (safe_write_fault_t step : {SAFE_FAULT_SYNC, SAFE_FAULT_CLOSE}) {
        safe_write_fault(step);
        set_path("c/vantorix/a.vtx");
        EXPECT_EQ(vtx_save_program(VTX_LIST_PROGRAM), -3);
        safe_write_fault(SAFE_FAULT_NONE);
        EXPECT_EQ(root.read("c/vantorix/a.vtx"), before);
    }
}

TEST_F(VtxFileTest, ProgramOfAPostedJob) {
    const std::string dir = root.path("c/vantorix/");
    // A .vtx job is the program itself.
    vtx_program_from_job((dir + "a.vtx").c_str());
    EXPECT_EQ(std::string(vtx_program_path), dir + "a.vtx");
    // The VTX_PATH line of a posted job names it.
    root.write("c/zph10/ncfiles/a.cnc", "%\n; x\n; VTX_PATH = c:\\parts\\a.vtx\nG0 X1\n");
    vtx_program_from_job(root.path("c/zph10/ncfiles/a.cnc").c_str());
    EXPECT_STREQ(vtx_program_path, "c:\\parts\\a.vtx");
    // A path longer than the field names no program and overruns nothing.
    root.write("c/zph10/ncfiles/b.cnc",
               "; VTX_PATH = c:\\" + std::string(300, 'p') + ".vtx\nG0 X1\n");
    vtx_program_from_job(root.path("c/zph10/ncfiles/b.cnc").c_str());
    EXPECT_STREQ(vtx_program_path, "");
    // Without the line: the programs directory and the job's name.
    root.write("c/zph10/ncfiles/c.cnc", "G0 X1\n");
    vtx_program_from_job(root.path("c/zph10/ncfiles/c.cnc").c_str());
    EXPECT_EQ(std::string(vtx_program_path), dir + "c.vtx");
    root.write("c/vantorix/d.VTX", "");
    root.write("c/zph10/ncfiles/d.cnc", "G0 X1\n");
    vtx_program_from_job(root.path("c/zph10/ncfiles/d.cnc").c_str());
    EXPECT_EQ(std::string(vtx_program_path), dir + "d.VTX");
    // Another kind of job leaves the program as it is.
    vtx_program_from_job(root.path("c/zph10/ncfiles/e.nc").c_str());
    EXPECT_EQ(std::string(vtx_program_path), dir + "d.VTX");
}

} // namespace
