// The program listings drawn off-screen: which rows the running listing
// fills around the line being executed and at which stack level it finds
// that line, its depth hints, and the error listing's split at the error
// column, read from a drive root whose path has blanks and capitals.
#include "zph10/jobrun/program_listing.h"

#include "zph10/screen/tests/screen_fixture.h"

#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_records.h"
#include "zph10/graph/backplot.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/screen/message_window.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ProgramListing : ScreenFixture {
    fs::path root;
    machine_info_t* saved_info = nullptr;
    int row_height = 0;

    void SetUp() override {
        ScreenFixture::SetUp();
        ASSERT_TRUE(job_records_allocated());
        root = fs::temp_directory_path() / ("Listing Root " + std::to_string(getpid()));
        fs::create_directories(root / "c" / "Part Programs");
        setenv("ZPH10_ROOT", root.c_str(), 1);
        ASSERT_EQ(cncreg_init(), 0);
        cncreg_clear();
        cncreg_set_home_directory("c:\\");
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      "c:\\Part Programs\\Main Job.cnc");
        saved_info = machine_info;
        machine_info = nullptr;
        ASSERT_EQ(machine_info_alloc(), 0);
        for (double& p : machine_info->p)
            p = 0;
        backplot_active = 0;
        block_mode_active = 0;
        current_state_ipmodal->distance_mode = 90;
        mlgt_set_font("Helvetica");
        mlgt_set_font_size(12);
        row_height = mlgt_text_height();
        scr_set_viewport(region_body);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
    }
    void TearDown() override {
        program_listing_display(0);
        show_message("", -1);
        delete machine_info;
        machine_info = saved_info;
        unsetenv("ZPH10_ROOT");
        fs::remove_all(root);
        ScreenFixture::TearDown();
    }

    // A program file in the job's directory; its program number.
    int program(const std::string& name, const std::string& text) {
        std::ofstream(root / "c" / "Part Programs" / name, std::ios::binary) << text;
        return cncreg_register_file(("c:\\Part Programs\\" + name).c_str());
    }
    static std::string lines(int count) {
        std::string text;
        for (int n = 1; n <= count; ++n)
            text += "G0 X" + std::to_string(n) + "\n";
        return text;
    }
    void executing(int level, int program_number, int line) {
        current_state_info->stack_level = level;
        current_state_info->program[level] = program_number;
        current_state_info->line[level] = line;
    }

    // Device pixels of a body rectangle given in screen units.
    int ink(int x1, int y1, int x2, int y2) {
        const int top = region_body.top;
        return (ScaleToDevice(x2) - ScaleToDevice(x1)) *
                   (ScaleToDevice(top + y2) - ScaleToDevice(top + y1)) -
               count(scr_colors[SC_BACKGROUND], ScaleToDevice(x1), ScaleToDevice(top + y1),
                     ScaleToDevice(x2), ScaleToDevice(top + y2));
    }
    int fill(TColor c, int x1, int y1, int x2, int y2) {
        const int top = region_body.top;
        return count(c, ScaleToDevice(x1), ScaleToDevice(top + y1), ScaleToDevice(x2),
                     ScaleToDevice(top + y2));
    }
    int row_top(int row) const { return 20 + row * (row_height + 1); }
    // Ink of a row's line number, inside the frame of the centre row.
    int number_ink(int row) { return ink(2, row_top(row) + 1, 76, row_top(row) + row_height - 1); }
    // Which of the eleven rows show a line number, as a string of 0 and 1.
    std::string rows_shown() {
        std::string shown;
        for (int row = 0; row < 11; ++row)
            shown += number_ink(row) > 0 ? '1' : '0';
        return shown;
    }
};

TEST_F(ProgramListing, RowsAroundTheLineAndNothingBeforeTheFirstOrPastTheEnd) {
    // A line far wider than the screen among the others.
    std::string text = lines(4) + std::string(1500, '7') + "\n" + lines(7);
    const int job = program("Main Job.cnc", text);
    executing(0, job, 3);
    program_listing_display(1);
    // Line 3: rows for lines -2 to 8, nothing for lines 0 and below.
    EXPECT_EQ(rows_shown(), "00011111111");
    // The long line runs to the body's right edge.
    EXPECT_GT(ink(600, row_top(7) + 1, 638, row_top(7) + row_height - 1), 0);
    // The frame of the centre row in colour entry 4.
    EXPECT_GT(fill(scr_colors[SC_EDIT_TEXT], 300, row_top(5) - 1, 320, row_top(5)), 0);

    // A short program stops at its end; the listing goes on with the next line.
    const int short_job = program("Short.cnc", lines(4));
    executing(0, short_job, 3);
    program_listing_display(4);
    EXPECT_EQ(rows_shown(), "00011110000");
    executing(0, short_job, 4);
    program_listing_display(4);
    EXPECT_EQ(rows_shown(), "00111100000");
}

TEST_F(ProgramListing, SingleBlockAndUnknownStackLevelFollowTheCardsLevel) {
    const int main_job = program("Main Job.cnc", lines(20));
    const int sub = program("O0042.cnc", lines(2)); // a subprogram by its number
    executing(0, main_job, 10);
    executing(1, sub, 1);
    current_state_info->sequence_level = 1;

    current_state_info->stack_level = 0;
    program_listing_display(1);
    EXPECT_EQ(rows_shown(), "11111111111");

    block_mode_active = 1;
    program_listing_display(2);
    EXPECT_EQ(rows_shown(), "00000110000");

    block_mode_active = 0;
    current_state_info->stack_level = 0;
    program_listing_display(2);
    current_state_info->stack_level = -1;
    program_listing_display(4);
    EXPECT_EQ(rows_shown(), "00000110000");
}

TEST_F(ProgramListing, WhileTheBackplotIsShownOnlyItsTitleRowGetsTheLine) {
    const int job = program("Main Job.cnc", lines(20));
    executing(0, job, 10);
    // The title strip marked beforehand, to see it drawn.
    const int x1 = ScaleToDevice(region_graph.left + 15), x2 = ScaleToDevice(415);
    const int y1 = ScaleToDevice(region_work.top), y2 = ScaleToDevice(region_graph.top - 1);
    scr_set_viewport(region_full);
    SetFillColor(scr_colors[SC_EDIT_TEXT]);
    gr_clear_rect(region_graph.left + 15, region_work.top, 415, region_graph.top - 1);
    const int marked = count(scr_colors[SC_EDIT_TEXT], x1, y1, x2, y2);
    ASSERT_GT(marked, 0);
    backplot_active = 1;
    program_listing_display(1);
    backplot_active = 0;
    EXPECT_EQ(rows_shown(), "00000000000");
    EXPECT_LT(count(scr_colors[SC_EDIT_TEXT], x1, y1, x2, y2), marked / 2);
}

std::string expected_hint(const char* what, double value) {
    char move[80], text[200];
    std::snprintf(move, sizeof move, "%s %9.4f", what, value);
    std::snprintf(text, sizeof text, "%s, then %s", move, start_prompt_text());
    return text;
}

TEST_F(ProgramListing, DepthHintsReadTheBlockBeforeItsComment) {
    struct Case {
        const char* line;
        bool incremental;
        const char* what; // null: no hint
        double value;
    } cases[] = {
        {"G81 Z-0.5 @@-0.5", true, "Drill ", -0.5},
        {"G81 Z-0.5 @@-0.5", false, "Drill to", -0.5},
        {"G0 Z1 @2.25", true, "Move Z axis ", 2.25},
        {"M0 @ -1.5 ; @@9", false, "Move Z axis to", -1.5},
        {"G0 X1 @1 @@-3", true, "Drill ", -3},
        {"G1 X1 ; drill @@-0.5", true, nullptr, 0},
        {"G1 X1 :@1", true, nullptr, 0},
        {"G1 X1 @@", true, nullptr, 0},
        {"G1 X1", true, nullptr, 0},
    };
    for (const Case& c : cases) {
        char out[200] = "untouched";
        const bool hint = listing_depth_hint(c.line, c.incremental, out, sizeof out);
        EXPECT_EQ(hint, c.what != nullptr) << c.line;
        EXPECT_EQ(std::string(out), c.what ? expected_hint(c.what, c.value) : "untouched")
            << c.line;
    }

    // The running listing shows the hint of the line being executed.
    const int job = program("Main Job.cnc", "G91\nG81 Z-0.5 @@-0.5 R0.1\nM30\n");
    current_state_ipmodal->distance_mode = 91;
    executing(0, job, 2);
    program_listing_display(1);
    EXPECT_EQ(message_form()->labels[0]->caption(), expected_hint("Drill ", -0.5));
}

TEST_F(ProgramListing, ErrorListingSplitsTheErrorLineAtItsColumn) {
    // The error in a subprogram file, line 3 of five.
    program("O0042.cnc", "G0 X0\nG1 X1 F10\nG1 X1 W0.5 Y2\nG0 Z1\nM99\n");
    std::snprintf(last_job_error.program_path, sizeof last_job_error.program_path, "%s",
                  "c:\\Part Programs\\O0042.cnc");
    std::snprintf(last_job_error.text, sizeof last_job_error.text, "%s", "Invalid character");
    last_job_error.line_number = 3;
    const char* line = "G1 X1 W0.5 Y2";
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    const int line_width = mlgt_text_width(line);
    struct Case {
        int column;
        const char* before; // the part in normal colours
    } cases[] = {{6, "G1 X1 "}, {0, ""}, {40, line}};
    for (const Case& c : cases) {
        last_job_error.column = c.column;
        error_listing_display();
        const int split = 90 + mlgt_text_width(c.before);
        const int y1 = row_top(5) + 1, y2 = row_top(5) + row_height - 1;
        const int area = (y2 - y1);
        // Inverted: the rest of the line filled with the text colour.
        if (split < 90 + line_width) {
            EXPECT_GT(fill(scr_colors[SC_TEXT], split + 1, y1, 90 + line_width - 1, y2),
                      area * (90 + line_width - split - 2) / 2)
                << c.column;
        }
        // Normal: the part before the column mostly background.
        if (split > 91) {
            EXPECT_LT(fill(scr_colors[SC_TEXT], 90, y1, split - 1, y2), area * (split - 91) / 2)
                << c.column;
        }
        // Nothing inverted past the line's end, "=>" instead of the number, the
        // rows of a program shorter than the window stop at its end.
        EXPECT_EQ(ink(90 + line_width + 2, y1, 400, y2), 0) << c.column;
        EXPECT_EQ(rows_shown(), "00011111000") << c.column;
    }
    // The error text under the last row, inverted at x 90.
    const int text_width = mlgt_text_width(last_job_error.text);
    EXPECT_GT(fill(scr_colors[SC_TEXT], 91, row_top(11) + 1, 90 + text_width - 1,
                   row_top(11) + row_height - 1),
              (text_width - 2) * (row_height - 2) / 2);
    EXPECT_EQ(fill(scr_colors[SC_TEXT], 60, row_top(11), 89, row_top(11) + row_height), 0);
}

TEST_F(ProgramListing, ErrorListingOfAProgramThatCannotBeOpenedLeavesTheBody) {
    std::snprintf(last_job_error.program_path, sizeof last_job_error.program_path, "%s",
                  "c:\\Part Programs\\Gone.cnc");
    last_job_error.line_number = 3;
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_EDIT_TEXT]);
    scr_clear_viewport();
    const int before = fill(scr_colors[SC_EDIT_TEXT], 0, 0, 600, 200);
    error_listing_display();
    EXPECT_EQ(fill(scr_colors[SC_EDIT_TEXT], 0, 0, 600, 200), before);
}

} // namespace
