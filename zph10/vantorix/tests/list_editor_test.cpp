// The list editor's cursor, the insert menu tree, block copy through the
// clipboard and the block dialogs, the file menu's name check, the Setup's
// fourth-axis row and a failed backup.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/vantorix/tests/screen_fixture.h"
#include "zph10/vantorix/vantorix.h"
#include "zph10/vantorix/vantorix_ports.h"
#include "zph10/vantorix/setup_screen.h"
#include "zph10/vantorix/block_copy.h"
#include "zph10/vantorix/file_menu.h"
#include "zph10/vantorix/insert_menus.h"

namespace {

struct Cursor : ::testing::Test {
    void TearDown() override { vtx_oled_reset_cursor(); }
};

// Each case: list length, rows that fit, top and row before, keys, top and
// row after.
TEST_F(Cursor, KeysMoveTheCursorAndScrollTheList) {
    struct {
        const char* what;
        int n, rows, top, row;
        std::vector<int> keys;
        int top_after, row_after;
    } cases[] = {
        {"down within the page", 30, 10, 0, 3, {VK_DOWN}, 0, 4},
        {"held down at the last row scrolls", 30, 10, 0, 9, {VK_DOWN, VK_DOWN, VK_DOWN}, 3, 9},
        {"down stops at the end of the list", 12, 10, 2, 9, {VK_DOWN}, 2, 9},
        {"up at the first row scrolls back", 30, 10, 5, 0, {VK_UP}, 4, 0},
        {"up stops at the top", 30, 10, 0, 0, {VK_UP, VK_LEFT}, 0, 0},
        {"home goes to the first row, again to the top", 30, 10, 7, 4, {VK_HOME}, 7, 0},
        {"home twice", 30, 10, 7, 4, {VK_HOME, VK_HOME}, 0, 0},
        {"end goes to the last row, again to the list's end", 30, 10, 0, 2, {VK_END}, 0, 9},
        {"end twice", 30, 10, 0, 2, {VK_END, VK_END}, 20, 9},
        {"page down on a list that fits", 6, 10, 0, 1, {VK_PGDN}, 0, 5},
        {"page down scrolls a page less one", 30, 10, 0, 1, {VK_PGDN}, 9, 1},
        {"page down stops at the last page", 30, 10, 18, 1, {VK_PGDN}, 20, 1},
        {"page up scrolls back", 30, 10, 12, 4, {VK_PGUP}, 3, 4},
        {"page up at the top goes to the first row", 30, 10, 0, 4, {VK_PGUP}, 0, 0},
        {"right and left move like down and up", 30, 10, 0, 3, {VK_RIGHT, VK_RIGHT, VK_LEFT}, 0, 4},
    };
    for (const auto& c : cases) {
        vtx_list_rows = c.rows;
        vtx_list_top = c.top;
        vtx_list_cursor_row = c.row;
        for (int k : c.keys)
            vtx_oled_step(k, c.n);
        EXPECT_EQ(vtx_list_top, c.top_after) << c.what;
        EXPECT_EQ(vtx_list_cursor_row, c.row_after) << c.what;
    }
}

struct Editor : VtxScreenFixture {
    void SetUp() override {
        VtxScreenFixture::SetUp();
        // The Setup writes the setup files into the home of the test's drive.
        cncreg_set_home_directory("c:\\zph10\\");
    }
    // Header, the given types, End of Program; recomputed.
    void program(std::initializer_list<int> types) {
        append(VTX_HEADER);
        for (int t : types)
            append(t);
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    }
    static std::string types(int list = VTX_LIST_PROGRAM) {
        std::string s;
        for (const vtx_operation* op = vtx_op_lists[list].next_operation; !vtx_is_sentinel(op);
             op = op->next_operation)
            s += (s.empty() ? "" : " ") + std::to_string(op->operation_type);
        return s;
    }
    static vtx_operation* at(int block) { return vtx_op_at_block(VTX_LIST_PROGRAM, block); }
    static std::pair<int, int> refs(int block) {
        int first = 0, last = 0;
        vtx_op_block_refs(at(block), &first, &last);
        return {first, last};
    }
};

TEST_F(Editor, InsertMenuTreeEndsInATypeAndEscGoesUp) {
    program({});
    vtx_current_op = at(2);
    // F1 Rapid, F5 F1 F1 Drill, Esc after F5 to the top.
    vtx_ins_reset(0, 0);
    EXPECT_EQ(vtx_ins_choose_key(1), VTX_RAPID);
    vtx_ins_reset(0, 0);
    EXPECT_EQ(vtx_ins_choose_key(5), 0);
    EXPECT_EQ(vtx_ins_choose_key(1), 0);
    EXPECT_EQ(vtx_ins_choose_key(1), VTX_DRILL);
    vtx_ins_reset(0, 0);
    EXPECT_EQ(vtx_ins_choose_key(5), 0);
    EXPECT_TRUE(vtx_ins_back());
    EXPECT_EQ(vtx_ins_depth(), 0);
    EXPECT_EQ(vtx_ins_prefix(), 0);
    EXPECT_FALSE(vtx_ins_back());
    EXPECT_EQ(vtx_ins_choose_key(8), -1); // nothing on F8
}

TEST_F(Editor, TwoAxisMachinesAndCleanOutsOfferFewerChoices) {
    program({VTX_CLEANOUT, VTX_LINEAR, VTX_END_CLEANOUT});
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    auto offered = [](int type) {
        vtx_ins_choice choices[50];
        const int n = vtx_ins_fill_choices(choices, 50);
        for (int i = 0; i < n; ++i)
            if (choices[i].type == type) return true;
        return false;
    };
    vtx_current_op = at(2);
    vm_axis_mode = 2;
    for (int t : {VTX_BORE, VTX_TAP, VTX_THREAD_MILL, VTX_Z_HOME_OP, VTX_ROTARY})
        EXPECT_FALSE(offered(t)) << t;
    EXPECT_TRUE(offered(VTX_DRILL));
    vm_axis_mode = 3;
    EXPECT_TRUE(offered(VTX_BORE));
    // Inside the clean-out: island, Linear, and Arc except right after its start.
    vtx_current_op = at(4);
    EXPECT_TRUE(offered(VTX_ISLAND_START));
    EXPECT_TRUE(offered(VTX_LINEAR));
    EXPECT_TRUE(offered(VTX_ARC));
    EXPECT_FALSE(offered(VTX_DRILL));
    vtx_current_op = at(3);
    EXPECT_FALSE(offered(VTX_ARC));
}

TEST_F(Editor, CutKeepsRepeatRangesRightAndPasteRestoresTheOrder) {
    // Blocks 2..8 linear, 9 a Repeat of 3..6.
    program({VTX_LINEAR, VTX_LINEAR, VTX_LINEAR, VTX_LINEAR, VTX_LINEAR, VTX_LINEAR, VTX_LINEAR,
             VTX_REPEAT});
    vtx_set_block_refs(at(9), 3, 6);
    vtx_op_clip(at(5));
    EXPECT_EQ(refs(8), std::make_pair(3, 5));
    // Three cuts come back in their order with three pastes.
    for (int i = 0; i < VTX_LIST_COUNT; ++i)
        vtx_list_clear(i);
    program({VTX_RAPID, VTX_LINEAR, VTX_ARC});
    const std::string before = types();
    vtx_op_clip(at(2));
    vtx_op_clip(at(2));
    vtx_op_clip(at(2));
    EXPECT_EQ(types(), "25 26");
    // Each paste takes the last cut and stands in front of the cursor,
    // which stays on it.
    for (int i = 0; i < 3; ++i)
        vtx_clipboard_paste(at(2));
    EXPECT_EQ(types(), before);
    // Header and End of Program are never cut.
    vtx_op_clip(at(1));
    vtx_op_clip(at(5));
    EXPECT_EQ(types(), before);
}

TEST_F(Editor, ACleanOutIsCutAndPastedWhole) {
    program({VTX_RAPID, VTX_CLEANOUT, VTX_LINEAR, VTX_LINEAR, VTX_END_CLEANOUT, VTX_RAPID});
    vtx_op_clip(at(3));
    EXPECT_EQ(types(), "25 1 1 26");
    EXPECT_EQ(types(VTX_LIST_CLIPBOARD), "38 2 2 39");
    vtx_clipboard_paste(at(4));
    EXPECT_EQ(types(), "25 1 1 38 2 2 39 26");
    EXPECT_TRUE(vtx_list_is_empty(VTX_LIST_CLIPBOARD));
    // A Drill may not stand inside, a Linear may; an Arc not right after the start.
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    EXPECT_FALSE(vtx_may_stand_before(VTX_DRILL, at(5)));
    EXPECT_TRUE(vtx_may_stand_before(VTX_LINEAR, at(5)));
    EXPECT_FALSE(vtx_may_stand_before(VTX_ARC, at(5)));
    EXPECT_TRUE(vtx_may_stand_before(VTX_ARC, at(6)));
}

TEST_F(Editor, BlockDialogsCopyAndMoveRangesWithTheirReferences) {
    // 2..7 linear, 8..9 linear, 10 a Repeat of 3..5, 11..20 linear.
    std::initializer_list<int> body = {VTX_LINEAR, VTX_LINEAR, VTX_LINEAR, VTX_LINEAR, VTX_LINEAR,
                                       VTX_LINEAR, VTX_LINEAR, VTX_LINEAR, VTX_REPEAT, VTX_LINEAR,
                                       VTX_LINEAR, VTX_LINEAR, VTX_LINEAR, VTX_LINEAR, VTX_LINEAR,
                                       VTX_LINEAR, VTX_LINEAR, VTX_LINEAR, VTX_LINEAR};
    program(body);
    vtx_set_block_refs(at(10), 3, 5);
    ASSERT_EQ(vtx_block_copy(8, 10, 20), 0);
    // The copies stand at 20..22; the Repeat's repeats the blocks 7 to 5
    // places before it.
    ASSERT_EQ(at(22)->operation_type, VTX_REPEAT);
    EXPECT_EQ(refs(22), std::make_pair(15, 17));
    EXPECT_EQ(refs(10), std::make_pair(3, 5));
    // Refusals, each with its text; the program stays.
    const std::string before = types();
    struct {
        int start, end, destination;
        bool move;
        const char* text;
    } refused[] = {{1, 3, 5, false, "Start Block must be within program."},
                   {2, 99, 5, false, "End Block must be within program."},
                   {2, 3, 0, false, "Destination must be within program."},
                   {5, 3, 8, false, "@END_BLOCK_MSG"},
                   {4, 6, 4, true, "Destination must be outside the Start/End range."},
                   {4, 6, 6, true, "Destination must be outside the Start/End range."}};
    for (const auto& r : refused) {
        messages.clear();
        // Each refusal stays until a key.
        keys({Q_ESC});
        const int status = r.move ? vtx_block_move(r.start, r.end, r.destination)
                                  : vtx_block_copy(r.start, r.end, r.destination);
        EXPECT_EQ(status, -1) << r.text;
        note_message();
        EXPECT_TRUE(saw_message(tr(r.text))) << r.text;
        EXPECT_EQ(types(), before);
    }
    // A copy that would move a Repeat's range past block 32767 is refused;
    // one behind the range goes in.
    vtx_set_block_refs(at(10), 3, 32766);
    messages.clear();
    // The refusal stays until a key.
    keys({Q_ESC});
    EXPECT_EQ(vtx_block_copy(8, 9, 4), -1);
    note_message();
    EXPECT_TRUE(saw_message(tr("@BLOCK_REF_TOO_FAR_MSG")));
    EXPECT_EQ(types(), before);
    EXPECT_EQ(refs(10), std::make_pair(3, 32766));
    const int length = vtx_list_count(VTX_LIST_PROGRAM);
    ASSERT_EQ(vtx_block_copy(11, 12, 20), 0);
    EXPECT_EQ(refs(10), std::make_pair(3, 32766));
    EXPECT_EQ(vtx_list_count(VTX_LIST_PROGRAM), length + 2);
    for (int k = 0; k < 2; ++k)
        vtx_op_delete(at(20));
    ASSERT_EQ(types(), before);
    vtx_set_block_refs(at(10), 3, 5);
    // The destination right after the range moves nothing out of order.
    ASSERT_EQ(vtx_block_move(4, 6, 7), 0);
    EXPECT_EQ(types(), before);
}

TEST_F(Editor, AFailedBackupIsReported) {
    program({VTX_LINEAR});
    vtx_fio_fail_after_bytes = 10;
    vtx_oled_backup();
    EXPECT_FALSE(messages.empty());
    EXPECT_FALSE(std::filesystem::exists(std::string(vantorix_path) + "$BACKUP$.VBK"));
    vtx_fio_fail_after_bytes = -1;
    messages.clear();
    vtx_oled_backup();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(std::filesystem::exists(std::string(vantorix_path) + "$BACKUP$.VBK"));
}

TEST_F(Editor, TheNameCheckAddsTheExtensionAndRefusesBadNames) {
    const std::string dir = osi_dos_path_str(root.path("c/vantorix/"));
    root.write("c/vantorix/part7.qav", "x");
    root.write("c/vantorix/both.vtx", "x");
    root.write("c/vantorix/both.qav", "x");
    root.write("c/vantorix/sub/keep.txt", "x");
    struct {
        const char* typed;
        int mode;
        int status;
        const char* full_tail; // the full path ends so
        bool directory;
        const char* message;
    } cases[] = {
        {"part8", 2, 0, "\\part8.vtx", false, nullptr},
        {"part7", 2, 0, "\\part7.qav", false, nullptr},
        {"both", 2, 0, "\\both.vtx", false, nullptr},
        {"  part9  ", 1, 0, "\\part9.vtx", false, nullptr},
        {"part9.", 1, 0, "\\part9.vtx", false, nullptr},
        {"PART.VTX", 1, 0, "\\PART.VTX", false, nullptr},
        {"drawing", 4, 0, "\\drawing.dxf", false, nullptr},
        {"sub", 2, 0, "\\sub", true, nullptr},
        {"part.txt", 2, -1, "", false, "Invalid file or directory"},
        {"my part", 2, -1, "", false, "Invalid file or directory"},
        {"nowhere\\x", 2, -1, "", false, "Invalid drive or directory"},
        {"nowhere\\", 2, -1, "", false, "Invalid drive or directory"},
        {"a:\\", 2, -1, "", false, "@FLOPPY_READ_ERROR"},
        {"../up", 1, -1, "", false, "Invalid file or directory"},
        {"..\\up.vtx", 2, -1, "", false, "Invalid file or directory"},
        {"sub\\..\\..\\up", 1, -1, "", false, "Invalid file or directory"},
        {"..", 1, 0, "\\..", true, nullptr},
        // A climb above the drive names a host folder: never shown or listed.
        {"c:\\..\\..\\", 2, -1, "", false, "Invalid drive or directory"},
        {"c:\\..\\..", 2, -1, "", false, "Invalid file or directory"},
        {"", 2, 0, "vantorix\\", true, nullptr},
    };
    for (const auto& c : cases) {
        std::string full, message;
        bool directory = false;
        const int status = vtx_fm_check_name_text(dir, c.typed, c.mode, &full, &directory, &message);
        EXPECT_EQ(status, c.status) << c.typed;
        if (c.status == 0) {
            EXPECT_EQ(full.substr(full.size() - std::string(c.full_tail).size()), c.full_tail)
                << c.typed << " -> " << full;
            EXPECT_EQ(directory, c.directory) << c.typed;
        } else {
            EXPECT_EQ(message, tr(c.message)) << c.typed;
        }
    }
    std::string full, message;
    bool directory = false;
    EXPECT_EQ(vtx_fm_check_name_text(dir, std::string(256, 'n'), 2, &full, &directory, &message),
              -1);
    EXPECT_EQ(message, "File name is too long");
}

TEST_F(Editor, TheRotaryRowChangesOnlyBitZeroOfP94) {
    // P94 also holds the fourth axis's angle display, no-park, Z and tilt flags.
    machine_info->p[94] = 6;
    vtx_setup_load();
    EXPECT_EQ(vtx_setup_work.rotary, 0);
    vtx_setup_work.rotary = 1;
    ASSERT_EQ(vtx_setup_accept(), 0);
    EXPECT_EQ(machine_info->p[94], 7);
    vtx_setup_load();
    vtx_setup_work.rotary = 0;
    ASSERT_EQ(vtx_setup_accept(), 0);
    EXPECT_EQ(machine_info->p[94], 6);
}

TEST_F(Editor, ClearanceAndUnitsAreNotChangedTogether) {
    machine_info->p[101] = 0.1;
    vtx_setup_load();
    vtx_setup_work.clearance = 0.2;
    vtx_setup_work.machine_units = 21;
    EXPECT_EQ(vtx_setup_accept(), -1);
    EXPECT_TRUE(saw_message("Cannot change clearance amount and Machine Units at the same time"));
    EXPECT_EQ(vtx_setup_work.clearance, 0.1);
    EXPECT_EQ(vtx_setup_work.machine_units, 20);
    EXPECT_EQ(control_info.default_units_of_measure, 20);
}


// The file view graphs another program: the program being edited and its
// path wait aside and come back as they were; a file that cannot be read
// shows its error and is not graphed.
TEST_F(Editor, GraphingAFileLeavesTheEditedProgramAsItWas) {
    vtx_init_on_entry();
    const std::string other = std::string(vantorix_path) + "other.vtx";
    const std::string edited = std::string(vantorix_path) + "edited.vtx";
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", other.c_str());
    program({VTX_RECT_POCKET});
    ASSERT_EQ(vtx_save_program(VTX_LIST_PROGRAM), 0);
    vtx_list_clear(VTX_LIST_PROGRAM);
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", edited.c_str());
    program({VTX_DRILL, VTX_COMMENT});
    const vtx_operation* drill = at(2);

    static std::string graphed;
    static int graphs = 0;
    graphed.clear();
    graphs = 0;
    const vantorix_ports saved = installed_vantorix_ports();
    vantorix_ports ports = saved;
    ports.graph_program = [](int) {
        graphed = types();
        ++graphs;
        // As a check of the graphed program that failed at its block 2.
        vtx_checked_block = 2;
        return 320;
    };
    install_vantorix_ports(ports);
    vtx_checked_block = 0;
    vtx_graph_file(other.c_str());
    EXPECT_EQ(vtx_checked_block, 0) << "the edited program's check is its own";
    EXPECT_EQ(graphs, 1);
    EXPECT_EQ(graphed, "25 13 26");
    EXPECT_EQ(types(), "25 6 4 26");
    EXPECT_EQ(at(2), drill) << "the edited operations themselves come back";
    EXPECT_EQ(std::string(vtx_program_path), edited);

    messages.clear();
    vtx_graph_file((std::string(vantorix_path) + "missing.vtx").c_str());
    EXPECT_EQ(graphs, 1);
    EXPECT_FALSE(messages.empty());
    EXPECT_EQ(types(), "25 6 4 26");
    EXPECT_EQ(std::string(vtx_program_path), edited);
    install_vantorix_ports(saved);
}

} // namespace
