// The entry forms: the rows of every operation type (a reviewed text
// snapshot; ZPH_UPDATE_GOLDEN=1 rewrites it), the handlers that keep
// dependent fields consistent as the operator types, the rotary rows'
// degrees, minutes and seconds, and the form's keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "zph10/executive/cnc_stream.h"
#include "zph10/setup/tool_files.h"
#include "zph10/vantorix/tests/screen_fixture.h"
#include "zph10/vantorix/cleanout_parameters.h"
#include "zph10/vantorix/entry_forms.h"
#include "zph10/vantorix/form_rows.h"
#include "zph10/vantorix/entry_screen.h"

namespace {

struct Forms : VtxScreenFixture {
    vtx_operation* op = nullptr;

    // A new operation of the type after a Header, its working copy on the
    // form (menu 6) as the entry screen builds it.
    void build(int type) {
        append(VTX_HEADER);
        op = append(type);
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        // A new Header carries today's date; the snapshot a fixed one.
        if (type == VTX_HEADER)
            vp_set_text(op, header_p::DATE_TEXT, header_p::DATE_TEXT_SIZE, "01-Jan-2026");
        vtx_current_block = 2;
        vtx_edited_op = vtx_op_duplicate(op);
        vtx_menu_push(VTX_MENU_FORM, 2);
        mb_create_menu(vtx_main_region(), 371, 5, "Helvetica", "Helvetica",
                       scr_colors[SC_BACKGROUND]);
        vm_obld_build_form(vtx_edited_op, 0);
    }
    void done() {
        mb_select_menu(VTX_MENU_FORM);
        mb_destroy_menu();
        vtx_menu_pop(VTX_MENU_FORM);
    }

    // The form as an operator reads it: one line per shown row, "~" before
    // a dimmed one, each cell's text in brackets.
    static std::string text() {
        std::ostringstream out;
        for (const auto& row : MenuB_menu[VTX_MENU_FORM].rows) {
            std::string line;
            bool shown = false, dimmed = false;
            for (const auto& c : row->row_cells) {
                if (c->attribs & MB_ATTR_HIDDEN) continue;
                shown = true;
                dimmed = dimmed || (c->attribs & MB_ATTR_DISABLED);
                char buf[320] = "";
                mb_format_cell_value(c.get(), buf);
                std::string t = buf;
                while (!t.empty() && t.back() == ' ')
                    t.pop_back();
                while (!t.empty() && t.front() == ' ')
                    t.erase(t.begin());
                if (!t.empty()) line += "[" + t + "]";
            }
            if (!shown) continue;
            out << (dimmed ? "~" : " ") << row->row_id << " " << line << "\n";
        }
        return out.str();
    }

    // Types a value into a row's cell as the operator does.
    void set(int row, double v, int cell = VTX_CELL_VALUE) {
        mb_select_menu(VTX_MENU_FORM);
        mb_set_current_cell(cell, row);
        mb_set_cell_double(cell, row, v);
        mb_run_cell_mod_handlers();
    }
    double get(int row) {
        mb_select_menu(VTX_MENU_FORM);
        mb_reload_write_through();
        return mb_get_cell_double(VTX_CELL_VALUE, row);
    }
    bool row_shown(int row) {
        for (const auto& r : MenuB_menu[VTX_MENU_FORM].rows)
            if (r->row_id == row)
                for (const auto& c : r->row_cells)
                    if (c->cell_id == VTX_CELL_VALUE) return !(c->attribs & MB_ATTR_HIDDEN);
        return false;
    }
};

TEST_F(Forms, EveryTypeHasItsRows) {
    std::string all;
    for (int t = 1; t < VTX_TYPE_COUNT; ++t) {
        if (!vtx_type_in_use(t) || t == VTX_LEGACY_COOLANT_OFF) continue;
        vtx_lists_init();
        build(t);
        all += "== " + std::to_string(t) + " " + vm_op_names[t] + "\n" + text();
        done();
        vtx_op_free(vtx_edited_op);
        vtx_edited_op = nullptr;
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
    }
    const std::string golden = std::string(TEST_DATA_DIR) + "/forms.txt";
    if (std::getenv("ZPH_UPDATE_GOLDEN")) std::ofstream(golden) << all;
    std::ifstream in(golden);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(all, expected.str());
}

// Every row the clean-out's check reports a fault on is a row of its form,
// so the cursor can go to it; the heights above the surface and the plunge
// rate are three-axis rows only.
TEST_F(Forms, TheCleanOutFormHoldsEveryRowItsCheckNames) {
    alloc_tool_tables();
    tool_library->tools[0].d_number = 1;
    tool_library->diameter_offsets[1] = 0.25f;
    vm_current_values.cur_tool = 0;
    struct fault {
        int offset;
        double value;
        int row;
    } faults[] = {{clean_p::CLEARANCE, -1.0, 600},    {clean_p::RAPID_DEPTH, -1.0, 490},
                  {clean_p::STEPOVER, 0.2, 630},      {clean_p::ROUGH_FEED, 0.0, -480},
                  {clean_p::FINISH_AMOUNT, -0.1, 379}, {clean_p::DEPTH, 0.0, 500},
                  {clean_p::DEPTH_PER_PASS, 0.0, -260}, {clean_p::PLUNGE_RATE, 0.0, -460}};
    build(VTX_CLEANOUT);
    auto valid = [&] {
        vp_set_f64(vtx_edited_op, clean_p::CLEARANCE, 0.1);
        vp_set_f64(vtx_edited_op, clean_p::RAPID_DEPTH, 0.05);
        vp_set_i32(vtx_edited_op, clean_p::CLEARANCE_INC, 1);
        vp_set_i32(vtx_edited_op, clean_p::RAPID_DEPTH_INC, 0);
        vp_set_f64(vtx_edited_op, clean_p::SURFACE, 0.0);
        vp_set_f64(vtx_edited_op, clean_p::STEPOVER, 0.1);
        vp_set_f64(vtx_edited_op, clean_p::ROUGH_FEED, 10.0);
        vp_set_f64(vtx_edited_op, clean_p::FINISH_AMOUNT, 0.0);
        vp_set_f64(vtx_edited_op, clean_p::DEPTH, 0.5);
        vp_set_f64(vtx_edited_op, clean_p::DEPTH_PER_PASS, 0.1);
        vp_set_f64(vtx_edited_op, clean_p::PLUNGE_RATE, 5.0);
        vp_set_i32(vtx_edited_op, clean_p::FINISH_TOOL, 1);
    };
    valid();
    ASSERT_EQ(cleanout_check_params(vtx_edited_op), 0);
    for (const fault& f : faults) {
        valid();
        vp_set_f64(vtx_edited_op, f.offset, f.value);
        EXPECT_NE(cleanout_check_params(vtx_edited_op), 0) << f.row;
        EXPECT_EQ(vtx_last_error_row, f.row);
        EXPECT_TRUE(vtx_obld_row_exists(f.row)) << f.row;
    }
    valid();
    vp_set_i32(vtx_edited_op, clean_p::FINISH_TOOL, 0);
    EXPECT_NE(cleanout_check_params(vtx_edited_op), 0);
    EXPECT_EQ(vtx_last_error_row, -382);
    EXPECT_TRUE(vtx_obld_row_exists(-382));
    done();
    vtx_op_free(vtx_edited_op);
    vtx_edited_op = nullptr;
    vtx_list_clear(VTX_LIST_PROGRAM);
    vm_axis_mode = 2;
    build(VTX_CLEANOUT);
    for (int row : {600, 490, -460})
        EXPECT_FALSE(vtx_obld_row_exists(row)) << row;
    for (int row : {630, 379, -382, 500, -260})
        EXPECT_TRUE(vtx_obld_row_exists(row)) << row;
    done();
}

// The choices of the clean-out form write the fields the generator reads:
// the rough cut direction and order and the finish pass direction.
TEST_F(Forms, TheCleanOutChoicesStepTheirFields) {
    build(VTX_CLEANOUT);
    const std::string form = text();
    EXPECT_NE(form.find("[Rough Cuts][:][Conventional]"), std::string::npos) << form;
    EXPECT_NE(form.find("[Type][:][Collapse]"), std::string::npos) << form;
    vp_set_i32(vtx_edited_op, clean_p::FINISH_DIR, 0);
    mb_reload_write_through();
    int32_t rows[3] = {0, 0, 0};
    int n = 0;
    for (const auto& row : MenuB_menu[VTX_MENU_FORM].rows)
        if (row->row_id < -10000 && n < 3 && !row->row_cells.empty()) {
            char buf[320] = "";
            mb_format_cell_value(row->row_cells.front().get(), buf);
            const std::string label = buf;
            if (label.find("Rough Cuts") != std::string::npos ||
                label.find("Type") != std::string::npos ||
                label.find("Finish Pass") != std::string::npos)
                rows[n++] = row->row_id;
        }
    ASSERT_EQ(n, 3);
    for (int32_t r : rows) {
        mb_set_current_cell(VTX_CELL_VALUE, r);
        mb_next_cell_label_value(VTX_CELL_VALUE, r);
    }
    EXPECT_EQ(vp_i32(vtx_edited_op, clean_p::ROUGH_DIR), 2);
    EXPECT_EQ(vp_i16(vtx_edited_op, clean_p::CLEANOUT_TYPE), 1);
    EXPECT_EQ(vp_i32(vtx_edited_op, clean_p::FINISH_DIR), 2);
    done();
}

// A Tap's form shows the spindle direction and speed in force before it.
TEST_F(Forms, TheTapFormShowsTheSpindleInForce) {
    for (int t : {VTX_TAP, VTX_TAP_BHC, VTX_TAP_ARRAY, VTX_TAP_REPEAT}) {
        SCOPED_TRACE(t);
        vtx_lists_init();
        vm_current_values.cur_spindle_dir = 4;
        vm_current_values.cur_spindle_speed = 1250.0;
        append(VTX_HEADER);
        op = append(t);
        append(VTX_END_PROGRAM);
        vtx_edited_op = vtx_op_duplicate(op);
        vtx_menu_push(VTX_MENU_FORM, 2);
        mb_create_menu(vtx_main_region(), 371, 5, "Helvetica", "Helvetica",
                       scr_colors[SC_BACKGROUND]);
        vm_obld_build_form(vtx_edited_op, 0);
        const std::string form = text();
        EXPECT_NE(form.find("[( Spindle Dir.][:][@CCW_M4][)]"), std::string::npos) << form;
        EXPECT_NE(form.find("[( Spindle Speed][:][1250][)]"), std::string::npos) << form;
        done();
        vtx_op_free(vtx_edited_op);
        vtx_edited_op = nullptr;
        vtx_list_clear(VTX_LIST_PROGRAM);
    }
}

TEST_F(Forms, RapidEndPointAndPolarValuesFollowEachOther) {
    build(VTX_RAPID);
    vtx_edited_op->start[0] = 1.0;
    vtx_edited_op->start[1] = 1.0;
    set(100, 4.0);
    set(101, 5.0);
    EXPECT_NEAR(get(120), 53.1301, 1e-4);
    EXPECT_NEAR(get(110), 5.0, 1e-9);
    set(120, 90.0);
    EXPECT_NEAR(get(100), 1.0, 1e-9);
    EXPECT_NEAR(get(101), 6.0, 1e-9);
    // An incremental axis holds the step from the start.
    mb_set_current_cell(VTX_CELL_VALUE, 101);
    mb_set_cell_uchar(VTX_CELL_ABSINC, 101, 1);
    mb_run_cell_mod_handlers();
    set(110, 3.0);
    EXPECT_NEAR(get(101), 3.0, 1e-9);
    EXPECT_NEAR(get(100), 1.0, 1e-9);
    done();
}

TEST_F(Forms, PocketCentreAndCornerFollowEachOther) {
    build(VTX_RECT_POCKET);
    EXPECT_TRUE(row_shown(100));
    EXPECT_FALSE(row_shown(135));
    set(110, 4.0);
    set(610, 2.0);
    set(100, 2.0);
    set(101, 3.0);
    EXPECT_NEAR(vp_f64(vtx_edited_op, rpoc_p::CORNER), 0.0, 1e-9);
    EXPECT_NEAR(vp_f64(vtx_edited_op, rpoc_p::CORNER + 8), 2.0, 1e-9);
    // Corner as the reference: the corner rows are shown, the centre follows.
    mb_set_current_cell(VTX_CELL_VALUE, 364);
    mb_next_cell_label_value(VTX_CELL_VALUE, 364);
    mb_run_cell_mod_handlers();
    EXPECT_TRUE(row_shown(135));
    EXPECT_FALSE(row_shown(100));
    set(135, 10.0);
    EXPECT_NEAR(vp_f64(vtx_edited_op, rpoc_p::CENTER), 12.0, 1e-9);
    done();
}

TEST_F(Forms, ThreadsAndPitchAreReciprocal) {
    struct {
        int units;
        int row;
        double typed;
        double threads, pitch;
        bool threads_row_shown;
    } cases[] = {{20, -282, 20.0, 20.0, 0.05, true},
                 {21, -281, 1.5, 1.0 / 1.5, 1.5, false},
                 {20, -282, 0.0, 0.0, 0.0, true}};
    for (const auto& c : cases) {
        control_info.default_units_of_measure = static_cast<int16_t>(c.units);
        vtx_lists_init();
        build(VTX_TAP);
        EXPECT_EQ(row_shown(-282), c.threads_row_shown);
        set(c.row, c.typed);
        EXPECT_NEAR(vp_f64(vtx_edited_op, tap_p::THREADS), c.threads, 1e-6) << c.units;
        EXPECT_NEAR(vm_obld_pitch, c.pitch, 1e-6) << c.units;
        done();
        vtx_op_free(vtx_edited_op);
        vtx_edited_op = nullptr;
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
    }
}

TEST_F(Forms, RotateAnglesAndCopies) {
    build(VTX_ROTATE);
    set(200, 10.0);
    mb_set_current_cell(VTX_CELL_VALUE, -130);
    mb_set_cell_short(VTX_CELL_VALUE, -130, 4);
    mb_run_cell_mod_handlers();
    set(202, 100.0);
    EXPECT_NEAR(vp_f64(vtx_edited_op, rot_p::ANGLE_INCREMENT), 30.0, 1e-9);
    set(201, 20.0);
    EXPECT_NEAR(vm_obld_end_angle, 70.0, 1e-9);
    // A typed count below 1 is refused until a key and the cell stays open;
    // 1 and more are taken.
    for (const int16_t typed : {0, -3, 1, 4}) {
        mb_set_current_cell(VTX_CELL_VALUE, -130);
        mb_set_cell_short(VTX_CELL_VALUE, -130, typed);
        mb_set_edit_request(VK_ENTER);
        if (typed < 1) keys({Q_ESC});
        EXPECT_EQ(mb_check_current_cell(), typed < 1 ? 0 : 1) << typed;
        mb_clear_edit_request();
        // The key stays queued for the cell, which the menu edits again.
        EXPECT_EQ(key_queue_get(), typed < 1 ? KEY_ESC : 0) << typed;
    }
    EXPECT_TRUE(saw_message("Number of copies must be greater than 0"));
    // A count below 1 that reaches the form is said until a key and becomes 1.
    mb_set_current_cell(VTX_CELL_VALUE, -130);
    mb_set_cell_short(VTX_CELL_VALUE, -130, 0);
    keys({Q_ESC});
    mb_run_cell_mod_handlers();
    EXPECT_EQ(vp_i16(vtx_edited_op, rot_p::COPIES), 1);
    EXPECT_NEAR(vm_obld_end_angle, 10.0, 1e-9);
    EXPECT_NEAR(vp_f64(vtx_edited_op, rot_p::ANGLE_INCREMENT), 0.0, 1e-9);
    done();
}

TEST_F(Forms, DrillCycleShowsItsRowsAndPicture) {
    struct {
        uint8_t cycle;
        bool increment, clearance, dwell;
        const char* label;
        const char* bitmap;
    } cases[] = {{'Q', false, false, true, nullptr, "m_drls.bmp"},
                 {'I', true, true, false, "Peck Clearance", "m_drlpk.bmp"},
                 {'S', true, true, false, "Rapid Clearance", "m_drldh.bmp"}};
    build(VTX_DRILL);
    for (const auto& c : cases) {
        mb_select_menu(VTX_MENU_FORM);
        mb_set_current_cell(VTX_CELL_VALUE, -230);
        mb_set_cell_uchar(VTX_CELL_VALUE, -230, c.cycle);
        mb_run_cell_mod_handlers();
        EXPECT_EQ(row_shown(-260), c.increment) << c.cycle;
        EXPECT_EQ(row_shown(590), c.clearance) << c.cycle;
        EXPECT_EQ(row_shown(-236), c.dwell) << c.cycle;
        if (c.label) {
            char label[64];
            mb_get_cell_string(VTX_CELL_LABEL, 590, label);
            EXPECT_STREQ(label, c.label);
        }
        EXPECT_STREQ(vtx_picture_bitmap(), c.bitmap);
    }
    // The number of holes is asked only for a row of holes.
    EXPECT_FALSE(row_shown(-240));
    mb_set_current_cell(VTX_CELL_VALUE, 100);
    mb_set_cell_uchar(VTX_CELL_ABSINC, 100, 1);
    mb_run_cell_mod_handlers();
    EXPECT_TRUE(row_shown(-240));
    done();
}

TEST_F(Forms, RateMarkerFollowsTheMasterRate) {
    vm_master_rates.feed = 20.0;
    vm_master_rates.prev_feed = 15.0;
    build(VTX_LINEAR);
    set(-131, 30.0);
    EXPECT_EQ(vp_i16(vtx_edited_op, line_p::FEEDRATE_MODE), VM_RATE_MODAL);
    set(-131, 20.0);
    EXPECT_EQ(vp_i16(vtx_edited_op, line_p::FEEDRATE_MODE), VM_RATE_NONE);
    // A fixed rate puts the master back to what it was before this block.
    mb_set_current_cell(VTX_CELL_VALUE, -131);
    mb_set_cell_short(VTX_CELL_RATE_MODE, -131, VM_RATE_FIXED);
    mb_run_cell_mod_handlers();
    EXPECT_EQ(vp_i16(vtx_edited_op, line_p::FEEDRATE_MODE), VM_RATE_FIXED);
    EXPECT_EQ(vm_master_rates.feed, 15.0);
    done();
}

TEST(Dms, SignAndWholeSecondsAreKept) {
    struct {
        double decimal, degrees, minutes, seconds, back;
    } cases[] = {{-12.5, -12, 30, 0, -12.5},
                 {10.99999, 10, 59, 59, 10.99972},
                 {-0.5, -0.0, 30, 0, -0.5},
                 {0.25, 0, 15, 0, 0.25},
                 {-359.75, -359, 45, 0, -359.75}};
    for (const auto& c : cases) {
        double d, m, s;
        vtx_dms_convert(c.decimal, &d, &m, &s);
        EXPECT_EQ(d, c.degrees) << c.decimal;
        EXPECT_EQ(std::signbit(d), std::signbit(c.degrees)) << c.decimal;
        EXPECT_EQ(m, c.minutes) << c.decimal;
        EXPECT_EQ(s, c.seconds) << c.decimal;
        EXPECT_NEAR(vtx_dms_to_decimal(d, m, s), c.back, 1e-5) << c.decimal;
    }
}

struct FormKeys : Forms {};

// The list's status panel notes whether the block at the cursor sets a
// modal or a fixed rate.
TEST_F(FormKeys, TheStatusPanelNotesTheRateModeOfTheBlock) {
    append(VTX_HEADER);
    const int16_t modes[] = {VM_RATE_MODAL, VM_RATE_FIXED, VM_RATE_NONE};
    const double feeds[] = {10.0, 5.0, 0.0};
    for (int i = 0; i < 3; ++i) {
        vtx_operation* line = append(VTX_LINEAR);
        vp_set_f64(line, line_p::FEEDRATE, feeds[i]);
        vp_set_i16(line, line_p::FEEDRATE_MODE, modes[i]);
    }
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vtx_oled_reset_cursor();
    std::map<int, std::string> notes;
    on_key_wait = [&notes] {
        if (active_MB_menu_id != VTX_MENU_LIST || !vtx_status_shown) return;
        std::string text;
        for (const auto& row : MenuB_menu[VTX_MENU_STATUS].rows)
            for (const auto& c : row->row_cells) {
                if (c->cell_id != 8) continue;
                char buf[320] = "";
                mb_format_cell_value(c.get(), buf);
                std::string t = buf;
                while (!t.empty() && t.back() == ' ')
                    t.pop_back();
                if (!t.empty()) text += "[" + t + "]";
            }
        notes[vtx_current_block] = text;
    };
    keys({Q_DOWN, Q_DOWN, Q_DOWN, Q_ESC});
    vtx_oled_run();
    EXPECT_EQ(notes[2], "[*Modal rate set in this block]");
    EXPECT_EQ(notes[3], "[*Fixed rate set in this block]");
    EXPECT_EQ(notes[4], "");
    EXPECT_EQ(notes.count(4), 1u);
    vtx_oled_reset_cursor();
}



// The entry screen with keys: Down walks the rows, typed values land in the
// field under the cursor, F10 accepts once the check passes.
TEST_F(FormKeys, DownWalksTheRowsAndF10AcceptsAValidForm) {
    append(VTX_HEADER);
    op = append(VTX_DRILL_BHC);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vtx_current_block = 2;
    vtx_edited_op = vtx_op_duplicate(op);
    // Cycle, X, Y, surface, clearance, rapid depth, depth.
    keys({Q_DOWN, Q_DOWN, Q_DOWN, Q_DOWN, Q_DOWN, Q_DOWN});
    type(".25");
    keys({Q_ENTER});
    type("10");
    keys({Q_ENTER, Q_DOWN});
    type("6");
    keys({Q_ENTER});
    type("1.5");
    keys({Q_ENTER, Q_F10});
    EXPECT_EQ(vtx_oped_edit(0), VK_F10);
    EXPECT_NEAR(vp_f64(vtx_edited_op, drill_p::DEPTH), 0.25, 1e-9);
    EXPECT_NEAR(vp_f64(vtx_edited_op, drill_p::PLUNGE_RATE), 10.0, 1e-9);
    EXPECT_EQ(vp_u16(vtx_edited_op, drill_p::NUM_HOLES), 6);
    EXPECT_NEAR(vp_f64(vtx_edited_op, drill_p::BHC_RADIUS), 1.5, 1e-9);
}

TEST_F(FormKeys, AFailingCheckKeepsTheFormAndEscLeaves) {
    append(VTX_HEADER);
    op = append(VTX_DRILL);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vtx_current_block = 2;
    vtx_edited_op = vtx_op_duplicate(op);
    // The first Esc takes the refusal away, the second leaves.
    keys({Q_F10, Q_ESC, Q_ESC});
    on_key_wait = [] {
        if (active_MB_menu_id == VTX_MENU_FORM && vtx_last_error_row == 500) {
            int32_t c = 0, r = 0;
            mb_get_current_cell(&c, &r);
            EXPECT_EQ(r, 500) << "the cursor is on the failing row";
        }
    };
    EXPECT_EQ(vtx_oped_edit(0), VK_ESC);
    EXPECT_STREQ(vtx_last_error_text, "Depth must be greater than 0");
    EXPECT_EQ(vtx_last_error_row, 500);
}

// A refused form keeps its refusal until a key, which goes on to the row the
// check named: values typed at once after F10 land whole in those rows.
TEST_F(FormKeys, ValuesTypedAtOnceAfterARefusedAcceptLandInTheNamedRows) {
    append(VTX_HEADER);
    op = append(VTX_DRILL);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vtx_current_block = 2;
    vtx_edited_op = vtx_op_duplicate(op);
    // Refused for its depth, then for its plunge rate.
    keys({Q_F10});
    type(".25");
    keys({Q_ENTER, Q_F10});
    type("10");
    keys({Q_ENTER, Q_F10});
    EXPECT_EQ(vtx_oped_edit(0), VK_F10);
    EXPECT_NEAR(vp_f64(vtx_edited_op, drill_p::DEPTH), 0.25, 1e-9);
    EXPECT_NEAR(vp_f64(vtx_edited_op, drill_p::PLUNGE_RATE), 10.0, 1e-9);
}

// Inserting a clean-out through the insert menu and accepting its form leaves
// the cursor on the End Pocket Cleanout, so that the boundary's moves are
// inserted inside the pair.
TEST_F(FormKeys, AnAcceptedCleanOutLeavesTheCursorOnItsEnd) {
    constexpr int Q_F5 = 0x01000034, Q_F9 = 0x01000038;
    alloc_tool_tables();
    append(VTX_HEADER);
    append(VTX_RAPID);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    const int tool = vm_current_values.cur_tool;
    ASSERT_GE(tool, 0);
    ASSERT_LT(tool, TOOL_COUNT);
    tool_library->tools[tool].d_number = 1;
    tool_library->diameter_offsets[1] = 0.25f;
    vtx_oled_reset_cursor();
    vtx_list_rows = 10;
    vtx_oled_step(VK_DOWN, 3);
    vtx_oled_step(VK_DOWN, 3); // on the End of Program
    // The form's check needs a depth, a pass and rates; set them on the
    // working copy once it is on the form.
    on_key_wait = [] {
        if (active_MB_menu_id != VTX_MENU_FORM || !vtx_edited_op) return;
        if (vtx_edited_op->operation_type != VTX_CLEANOUT) return;
        vp_set_f64(vtx_edited_op, clean_p::DEPTH, 0.5);
        vp_set_f64(vtx_edited_op, clean_p::DEPTH_PER_PASS, 0.1);
        vp_set_f64(vtx_edited_op, clean_p::STEPOVER, 0.1);
        vp_set_f64(vtx_edited_op, clean_p::ROUGH_FEED, 10.0);
        vp_set_f64(vtx_edited_op, clean_p::FINISH_FEED, 10.0);
        vp_set_f64(vtx_edited_op, clean_p::PLUNGE_RATE, 5.0);
        vp_set_f64(vtx_edited_op, clean_p::CLEARANCE, 0.1);
        vp_set_i32(vtx_edited_op, clean_p::CLEARANCE_INC, 1);
        vp_set_f64(vtx_edited_op, clean_p::RAPID_DEPTH, 0.05);
        vp_set_i32(vtx_edited_op, clean_p::RAPID_DEPTH_INC, 1);
        vp_set_i32(vtx_edited_op, clean_p::FINISH_TOOL, 1);
    };
    // Cycles, Clean-out; accept; Esc closes the menu that opens again.
    keys({Q_F5, Q_F9, Q_F10, Q_ESC});
    vtx_oled_insert();
    std::string list;
    for (int b = 1; b <= vtx_list_count(VTX_LIST_PROGRAM); ++b)
        list += std::to_string(vtx_op_at_block(VTX_LIST_PROGRAM, b)->operation_type) + " ";
    ASSERT_EQ(list, "25 1 38 39 26 ");
    EXPECT_EQ(vtx_current_block, 4);
    ASSERT_NE(vtx_current_op, nullptr);
    EXPECT_EQ(vtx_current_op->operation_type, VTX_END_CLEANOUT);
    vtx_oled_reset_cursor();
}


// The Tool Change form edits the chosen tool's library record: its rows show
// the tool's values, tool 0 dims them, and only an accepted form writes the
// library back and saves the tool and offset files.
struct ToolForm : Forms {
    std::string home;

    void SetUp() override {
        Forms::SetUp();
        alloc_tool_tables();
        tool_defaults(TOOL_CONTROL_LIBRARY);
        offset_defaults(TOOL_CONTROL_OFFSETS);
        tool_record_t& t = tool_library->tools[3];
        t.d_number = 3;
        t.h_number = 5;
        t.speed = 1200;
        t.spindle = 3;
        t.coolant = 8;
        std::snprintf(t.description, sizeof t.description, "%s", "quarter mill");
        tool_library->diameter_offsets[3] = 0.25f;
        tool_library->length_offsets[5] = 1.5f;
        std::filesystem::create_directories(root.path("c/zph10"));
        cncreg_set_home_directory("c:\\zph10\\");
        home = root.path("c/zph10");
    }
    void TearDown() override {
        cncreg_set_home_directory("");
        Forms::TearDown();
    }
    // A Tool Change to the tool after a Header, its working copy edited.
    void edit(int tool) {
        append(VTX_HEADER);
        op = append(VTX_TOOL_CHANGE);
        append(VTX_END_PROGRAM);
        vp_set_u8(op, tool_p::TOOL_NUMBER, static_cast<uint8_t>(tool));
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        vtx_current_block = 2;
        vtx_edited_op = vtx_op_duplicate(op);
    }
};

TEST_F(ToolForm, RowsShowTheToolsLibraryRecordAndToolZeroDimsThem) {
    edit(3);
    vtx_menu_push(VTX_MENU_FORM, 2);
    mb_create_menu(vtx_main_region(), 371, 5, "Helvetica", "Helvetica",
                   scr_colors[SC_BACKGROUND]);
    vm_obld_build_form(vtx_edited_op, 0);
    EXPECT_EQ(text(), " -10009 [N0002 Tool Change]\n"
                      " -10019 \n"
                      " -209 [Tool Number][:][3]\n"
                      " -210 [Description][:][quarter mill]\n"
                      " 100 [Position][0.0000]\n"
                      " 101 [0.0000]\n"
                      " -213 [Tool H Offset][:][5]\n"
                      "~-214 [Tool Height][:][1.5000]\n"
                      " -215 [Tool D Offset][:][3]\n"
                      " -216 [Tool Diameter][:][0.2500]\n"
                      " -217 [Spindle Speed][:][1200]\n"
                      " -218 [Spindle Dir.][:][@CW_M3]\n"
                      " -219 [Coolant Type][:][Flood (M8)]\n"
                      " -220 [Actual Change?][:][Yes]\n");
    // Another H offset shows that offset's height.
    tool_library->length_offsets[7] = 2.0f;
    mb_set_current_cell(VTX_CELL_VALUE, -213);
    mb_set_cell_short(VTX_CELL_VALUE, -213, 7);
    mb_run_cell_mod_handlers();
    EXPECT_NE(text().find("~-214 [Tool Height][:][2.0000]"), std::string::npos) << text();
    // Tool 0 dims every tool row and clears the working copy.
    mb_set_current_cell(VTX_CELL_VALUE, -209);
    mb_set_cell_uchar(VTX_CELL_VALUE, -209, 0);
    mb_run_cell_mod_handlers();
    const std::string zero = text();
    for (const char* row : {"~-210 [Description][:]\n", "~-213 [Tool H Offset][:][0]",
                            "~-216 [Tool Diameter][:][0.0000]", "~-217 [Spindle Speed][:][0]",
                            "~-218 [Spindle Dir.][:][@M5_OFF]", "~-219 [Coolant Type][:][Off (M9)]"})
        EXPECT_NE(zero.find(row), std::string::npos) << row << "\n" << zero;
    // Out-of-range values keep the cell open with the limit in the text.
    const struct {
        int row;
        long value;
        bool valid;
    } checks[] = {{-209, 200, true}, {-209, 201, false}, {-213, 200, true}, {-215, 201, false},
                  {-215, -1, false}, {-217, 64000, true}, {-217, 64001, false}};
    for (const auto& c : checks) {
        mb_set_current_cell(VTX_CELL_VALUE, c.row);
        if (c.row == -209)
            mb_set_cell_uchar(VTX_CELL_VALUE, c.row, static_cast<uint8_t>(c.value));
        else if (c.row == -217)
            mb_set_cell_long(VTX_CELL_VALUE, c.row, static_cast<int32_t>(c.value));
        else
            mb_set_cell_short(VTX_CELL_VALUE, c.row, static_cast<int16_t>(c.value));
        mb_set_edit_request(VK_ENTER);
        // A refusal stays until a key.
        if (!c.valid) keys({Q_ESC});
        EXPECT_EQ(mb_check_current_cell(), c.valid ? 1 : 0) << c.row << " " << c.value;
        mb_clear_edit_request();
        // The key stays queued for the cell, which the menu edits again.
        EXPECT_EQ(key_queue_get(), c.valid ? 0 : KEY_ESC) << c.row << " " << c.value;
    }
    done();
}

TEST_F(ToolForm, OnlyAnAcceptedFormWritesTheLibraryBack) {
    for (const int exit_key : {VK_ESC, VK_F10}) {
        SCOPED_TRACE(exit_key);
        std::filesystem::remove(home + "/zph10m.tl");
        std::filesystem::remove(home + "/zph10m.ol");
        edit(3);
        // Tool number, description, X, Y, H offset; then D offset 4,
        // diameter 0.5, speed 1500.
        keys({Q_DOWN, Q_DOWN, Q_DOWN, Q_DOWN, Q_DOWN});
        type("4");
        keys({Q_ENTER});
        type(".5");
        keys({Q_ENTER});
        type("1500");
        keys({Q_ENTER, exit_key == VK_ESC ? Q_ESC : Q_F10});
        EXPECT_EQ(vtx_oped_edit(0), exit_key);
        const tool_record_t& t = tool_library->tools[3];
        if (exit_key == VK_ESC) {
            EXPECT_EQ(t.d_number, 3);
            EXPECT_EQ(t.speed, 1200);
            EXPECT_FLOAT_EQ(tool_library->diameter_offsets[4], 0.0f);
            EXPECT_FALSE(std::filesystem::exists(home + "/zph10m.tl"));
        } else {
            EXPECT_EQ(t.d_number, 4);
            EXPECT_EQ(t.speed, 1500);
            EXPECT_STREQ(t.description, "quarter mill");
            EXPECT_FLOAT_EQ(tool_library->diameter_offsets[4], 0.5f);
            EXPECT_FLOAT_EQ(tool_library->diameter_offsets[3], 0.25f);
            EXPECT_TRUE(std::filesystem::exists(home + "/zph10m.tl"));
            EXPECT_TRUE(std::filesystem::exists(home + "/zph10m.ol"));
        }
        vtx_op_free(vtx_edited_op);
        vtx_edited_op = nullptr;
        vtx_list_clear(VTX_LIST_PROGRAM);
    }
}

} // namespace
