// The two diagnostic lower displays: the PLC I/O display's dots, cursor line
// and snapshot file plcstate.txt, and the servo diagnostic display's values
// read from a simulated card's status block with the error extremes.
#include "platform/hw/pci_bus.h"
#include "zph10/shell/pid_display.h"
#include "zph10/shell/plc_io_display.h"
#include "zph10/screen/servo_values.h"

#include "zph10/screen/tests/english_texts.h"
#include "zph10/shell/tests/card_screen_fixture.h"
#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/servo_card.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/screen/cell_table.h"
#include "zph10/shell/later_services.h"
#include "zph10/screen/shell_state.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct LowerDisplays : CardScreenFixture {
    void SetUp() override {
        ScreenFixture::SetUp();
        load_language();
        take_card_and_machine();
        if (HasFatalFailure()) return;
        current_screen_id = 16;
        backplot_active = 0;
        zplc_active = 0;
        plc_display_group = 0;
        plc_display_bit = 0;
        std::memset(plc_symbol_tables, 0, sizeof plc_symbol_tables);
    }
    void TearDown() override {
        plc_io_display(0);
        pid_display(0);
        give_back_card_and_machine();
        tmsg_group_free(&main_tmsgs);
        ScreenFixture::TearDown();
    }
    void set_bit(int cls, int n, bool on) {
        uint8_t& b = card[DP_IO_IMAGE + 10 * cls + n / 8];
        b = on ? b | (1 << (n % 8)) : b & ~(1 << (n % 8));
    }
    // Device pixels of a rectangle of region_body.
    std::vector<TColor> pixels(int x1, int y1, int x2, int y2) {
        std::vector<TColor> out;
        for (int y = region_body.top + y1; y < region_body.top + y2; ++y)
            for (int x = region_body.left + x1; x < region_body.left + x2; ++x)
                out.push_back(px(x, y));
        return out;
    }
    // The same rectangle with only the given text drawn, as the display draws
    // it (font, size, justification, colours).
    std::vector<TColor> expected(const char* text, int x, int y, int justify, int size, int x1,
                                 int y1, int x2, int y2, TColor fg = 0) {
        scr_set_viewport(region_body);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        mlgt_set_font("Helvetica");
        mlgt_set_font_size(size);
        mlgt_set_text_justify(justify, 0);
        mlgt_set_colors(fg ? fg : scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
        mlgt_draw_text(text, x, y, 0);
        mlgt_set_text_justify(-1, 0);
        return pixels(x1, y1, x2, y2);
    }
};

TEST_F(LowerDisplays, InputDotsFollowTheirNormalStateAndOutputsTheirLevel) {
    set_bit(0, 0, true);   // input 1 open: red
    set_bit(0, 32, true);  // input 33 open: green
    set_bit(0, 58, false); // input 59 closed: green
    set_bit(0, 40, false); // input 41 closed: red
    set_bit(1, 11, true);  // output 12 on: green
    set_bit(2, 3, false);  // memory 4 zero: red
    plc_io_display(1);
    ASSERT_TRUE(plc_io_display_on());
    auto dot = [&](int cls, int n) {
        return px(region_body.left + 8 * n + 3, region_body.top + 39 + 33 * cls);
    };
    EXPECT_EQ(dot(0, 0), scr_colors[SC_OFF]);
    EXPECT_EQ(dot(0, 32), scr_colors[SC_ON]);
    EXPECT_EQ(dot(0, 58), scr_colors[SC_ON]);
    EXPECT_EQ(dot(0, 40), scr_colors[SC_OFF]);
    EXPECT_EQ(dot(1, 11), scr_colors[SC_ON]);
    EXPECT_EQ(dot(1, 12), scr_colors[SC_OFF]);
    EXPECT_EQ(dot(2, 3), scr_colors[SC_OFF]);
    // A change shows on the next update.
    set_bit(0, 0, false);
    plc_io_display(4);
    EXPECT_EQ(dot(0, 0), scr_colors[SC_ON]);
    // Only the main menu and the run screen show it.
    current_screen_id = 17;
    set_bit(0, 0, true);
    plc_io_display(4);
    EXPECT_EQ(dot(0, 0), scr_colors[SC_ON]);
}

TEST_F(LowerDisplays, CursorLineNamesTheBitAndItsSymbol) {
    std::strcpy(plc_symbol_tables[1][11], "COOLANT_PUMP");
    plc_display_group = 1;
    plc_display_bit = 11;
    plc_io_display(1);
    const auto shown = pixels(0, 145, 200, 158);
    const auto want = expected("OUT12: COOLANT_PUMP", 0, 145, -1, 10, 0, 145, 200, 158);
    EXPECT_TRUE(shown == want);
    // The frame around output 12's dot.
    plc_io_display(1);
    EXPECT_EQ(px(region_body.left + 8 * 11 - 1, region_body.top + 33 + 34),
              scr_colors[SC_EDIT_TEXT]);
}

// The snapshot written below its dated header, compared byte for byte with
// the reviewed file (ZPH_UPDATE_GOLDEN=1 rewrites it).
TEST_F(LowerDisplays, SnapshotWritesEveryBitOnceBelowItsHeader) {
    TempRoot root;
    ASSERT_EQ(chdir(root.path("c/zph10").c_str()), 0);
    for (int n = 0; n < 80; ++n) {
        std::snprintf(plc_symbol_tables[0][n], 33, "IN_%d", n + 1);
        std::snprintf(plc_symbol_tables[1][n], 33, "OUT_%d", n + 1);
        std::snprintf(plc_symbol_tables[2][n], 33, "MEM_%d", n + 1);
    }
    std::strcpy(plc_symbol_tables[0][79], "A_SYMBOL_OF_THIRTY_TWO_CHARACTER");
    for (int n : {0, 4, 33, 79})
        set_bit(0, n, true);
    for (int n : {4, 11})
        set_bit(1, n, true);
    set_bit(2, 70, true);
    plc_io_display(1);
    plc_io_snapshot_request();
    plc_io_snapshot_request(); // the file is open: no second header
    plc_io_display(4);
    plc_io_display(4); // closed after one pass: nothing more
    const std::string text = read_all("plcstate.txt");
    // "I/O Snapshot mm-dd-yyyy hh:mm:ss" with the hour padded by a blank.
    const size_t eol = text.find('\n');
    ASSERT_EQ(eol, 32u) << text.substr(0, 40);
    int mo = 0, d = 0, y = 0, h = 0, mi = 0, se = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "I/O Snapshot %2d-%2d-%4d %2d:%2d:%2d", &mo, &d, &y, &h,
                          &mi, &se),
              6);
    EXPECT_TRUE(mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && y >= 2000 && h < 24 && mi < 60);
    const std::string body = text.substr(eol + 1);
    EXPECT_NE(
        body.find("In  5: OPEN  :                     IN_5  Out  5: On :                    OUT_5\n"
                  "  Mem  5: zero:                    MEM_5\n"),
        std::string::npos);
    const std::string golden = std::string(TEST_DATA_DIR) + "/plcstate_golden.txt";
    if (std::getenv("ZPH_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << body;
    EXPECT_TRUE(body == read_all(golden)) << body.substr(0, 400);
    // After the display closed the file, the next request starts a new block.
    plc_io_snapshot_request();
    plc_io_display(4);
    const std::string twice = read_all("plcstate.txt");
    EXPECT_EQ(twice.size(), 2 * text.size());
}

// ---- servo diagnostic display ----

struct ServoDisplay : LowerDisplays {
    int index = -1;
    int saved_index = 0;
    uint8_t* window = nullptr;

    void SetUp() override {
        LowerDisplays::SetUp();
        // As start-up: detection, which frees the cards earlier cases left in
        // the table, on a bus with no cards; then the demo card.
        const std::string saved_root = hw::pci_root();
        hw::pci_set_root("");
        const int detected = servo_detect_cards();
        hw::pci_set_root(saved_root);
        ASSERT_NE(detected, -1);
        index = servo_add_demo_card();
        ASSERT_GE(index, 0);
        ASSERT_EQ(servo_open(index), 0);
        ASSERT_EQ(servo_get_dual_port(index, &window), 0);
        saved_index = dual_card_index;
        dual_card_index = index;
        dual_port = window;
        const char letters[5] = {'X', 'Y', 'Z', 'A', 'N'};
        for (int a = 0; a < 5; ++a)
            axis_info[a].label = letters[a];
    }
    void TearDown() override {
        dual_card_index = saved_index;
        LowerDisplays::TearDown();
    }
    // The status block of one axis as the card writes it.
    void axis_values(int axis, int32_t position, int16_t error, int16_t sum, int16_t delta,
                     int pid_out) {
        le::put_i32(window, 900 + 12 * axis, position);
        le::put_i16(window, 904 + 12 * axis, error);
        le::put_i16(window, 906 + 12 * axis, sum);
        le::put_i16(window, 908 + 12 * axis, delta);
        window[910 + 12 * axis] = static_cast<uint8_t>(pid_out + 128);
    }
    void update() {
        servo_refresh(index);
        pid_display(4);
    }
};

TEST_F(ServoDisplay, RowsShowTheStatusBlockValues) {
    axis_values(0, -123456, -42, 300, 12, 37);
    axis_values(1, 5000, 7, -9, -3, -20);
    window[DP_SERVO_FLAGS] = 0x80 | 0x01; // servo power, axis X on; Y off
    window[DP_ENCODER_FLAGS] = 0x01;      // Y has no encoder signal
    pid_display(1);
    update();
    ASSERT_TRUE(pid_display_on());
    struct cell {
        const char* text;
        int x, justify, x1, x2, row;
    } cells[] = {
        {"X  ", 35, -1, 30, 80, 0},      {"   -42", 135, 1, 90, 136, 0},
        {"   300", 200, 1, 150, 201, 0}, {"  12", 250, 1, 210, 251, 0},
        {"  37", 315, 1, 262, 316, 0},   {"  -123456", 420, 1, 350, 421, 0},
        {"Y*", 35, -1, 30, 80, 1},       {"     7", 135, 1, 90, 136, 1},
    };
    for (const cell& c : cells) {
        const int y = 60 + 20 * c.row;
        const auto shown = pixels(c.x1, y, c.x2, y + 14);
        pid_display(1);
        const auto want = expected(c.text, c.x, y, c.justify, 12, c.x1, y, c.x2, y + 14);
        EXPECT_TRUE(shown == want) << c.text;
        pid_display(1);
        update();
    }
    // Y's drive is off: its PID column carries the off symbol, not -20.
    const auto off_cell = pixels(250, 80, 316, 94);
    const auto minus_twenty = expected("   -20", 315, 80, 1, 12, 250, 80, 316, 94);
    EXPECT_FALSE(off_cell == minus_twenty);
}

TEST_F(ServoDisplay, ErrorExtremesAndTheirReset) {
    pid_display(1);
    pid_display_reset_request();
    for (int16_t e : {5, -7, 3}) {
        axis_values(0, 0, e, 0, 0, 0);
        update();
    }
    EXPECT_EQ(pid_display_max_error(0), 5);
    EXPECT_EQ(pid_display_min_error(0), -7);
    // By magnitude (parameter 143, bit value 8) the largest becomes -7.
    machine_info->p[143] = 8;
    pid_display_reset_request();
    for (int16_t e : {5, -7, 3}) {
        axis_values(0, 0, e, 0, 0, 0);
        update();
    }
    EXPECT_EQ(pid_display_max_error(0), -7);
    EXPECT_EQ(pid_display_min_error(0), -7);
    // After a reset both start again from 0.
    pid_display_reset_request();
    axis_values(0, 0, 2, 0, 0, 0);
    update();
    EXPECT_EQ(pid_display_max_error(0), 2);
    EXPECT_EQ(pid_display_min_error(0), 0);
}

// The PID screen's live values window: laid out with zeros, refreshed from
// the card, and the screen's own table record left as it was.
TEST_F(ServoDisplay, LiveValuesWindowShowsTheCardsValues) {
    menu = cell_table{};
    menu.screen_kind = 1;
    menu.columns = 3;
    servo_values_window(4); // closed: nothing
    servo_values_window(1);
    ASSERT_TRUE(servo_values_window_open());
    EXPECT_EQ(menu.screen_kind, 1);
    EXPECT_EQ(menu.columns, 3);
    axis_values(0, 777, -42, 0, 0, 0);
    servo_refresh(index);
    servo_values_window(4);
    // Column 2 (the error) of the X row: its right end 50 units into it.
    mlgt_set_font_size(12);
    const int w = mlgt_text_width("G");
    const int h = mlgt_text_height();
    const scr_region_t r = {region_body.left, region_body.top + h + 5 + 6 * h + 8, 380,
                            region_body.bottom};
    auto cell = [&](const ScreenFixture& f, int x1, int x2, int y) {
        std::vector<TColor> out;
        for (int yy = r.top + y; yy < r.top + y + h; ++yy)
            for (int xx = r.left + x1; xx < r.left + x2; ++xx)
                out.push_back(const_cast<ScreenFixture&>(f).px(xx, yy));
        return out;
    };
    const int x_end = 4 * w + 50;
    const auto shown = cell(*this, 4 * w, x_end + 1, h);
    scr_set_viewport(r);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(1, 0);
    mlgt_draw_text("   -42", x_end, h, 1);
    mlgt_set_text_justify(-1, 0);
    EXPECT_TRUE(shown == cell(*this, 4 * w, x_end + 1, h));
    servo_values_window(0);
    EXPECT_FALSE(servo_values_window_open());
}

TEST_F(ServoDisplay, OpeningOneLowerDisplayClosesTheOther) {
    plc_io_display(1);
    pid_display(1);
    EXPECT_TRUE(pid_display_on());
    EXPECT_FALSE(plc_io_display_on());
    plc_io_display(1);
    EXPECT_FALSE(pid_display_on());
    EXPECT_TRUE(plc_io_display_on());
}

} // namespace
