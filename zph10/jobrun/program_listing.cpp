#include "zph10/jobrun/program_listing.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/parser.h"
#include "zph10/graph/backplot.h"
#include "zph10/jobrun/jobrun_ports.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"

int job_listing_pending = 0;

namespace {

constexpr int ROWS_AROUND = 5; // lines shown before and after the centre line
constexpr int FIRST_ROW_Y = 20;
constexpr int NUMBER_RIGHT_X = 75;
constexpr int RUN_TEXT_X = 82;
constexpr int ERROR_TEXT_X = 90;

cncf_stream_rec* g_stream = nullptr;
int g_program = -1;
int g_line = -1;
int g_open_program = -1;

// The body, or its right part while the small readout takes the left;
// returns the region's width.
int select_listing_viewport() {
    scr_set_viewport((machine_param_int(143) & 8) ? region_body_right : region_body);
    int left = 0, top = 0, right = 0, bottom = 0;
    gr_get_viewport(&left, &top, &right, &bottom);
    return right - left;
}

void set_normal_colors() {
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

void set_inverted_colors() {
    mlgt_set_colors(scr_colors[SC_BACKGROUND], scr_colors[SC_TEXT]);
}

void set_listing_font() {
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_text_justify(-1, -1);
    set_normal_colors();
}

int row_y(int row) {
    return FIRST_ROW_Y + row * (mlgt_text_height() + 1);
}

// Where the error listing marks the error: its line and the column at which
// the line's text turns inverted.
struct error_mark {
    int line;
    int column;
};

// The text of one row: the running listing's from x 82, the error
// listing's from x 90, its error line split at the column (the part from
// the column on inverted, right after the part before it).
void draw_row_text(const char* text, int n, int y, const error_mark* error) {
    if (!error) {
        mlgt_draw_text(text, RUN_TEXT_X, y, 1);
        return;
    }
    if (n != error->line) {
        mlgt_draw_text(text, ERROR_TEXT_X, y, 1);
        return;
    }
    const long length = static_cast<long>(std::strlen(text));
    const long column = std::clamp<long>(error->column, 0, length);
    const std::string before(text, static_cast<size_t>(column));
    mlgt_draw_text(before.c_str(), ERROR_TEXT_X, y, 1);
    if (column < length) {
        set_inverted_colors();
        mlgt_draw_text(text + column, ERROR_TEXT_X + mlgt_text_width(before.c_str()), y, 0);
        set_normal_colors();
    }
}

// The rows of lines centre-5 .. centre+5 of the stream's current program,
// from y 20 down, each with its number right-aligned at x 75 ("=>" on the
// error line). Rows of lines before the first and past the last stay empty;
// the end of the file or a read error ends the reading. With clear_width
// each row is cleared first, the centre row inside its frame. The centre
// line's text is kept in centre_text when asked for.
void draw_listing_rows(cncf_stream_rec* stream, int centre, int clear_width,
                       const error_mark* error, std::string* centre_text) {
    bool ended = false;
    for (int row = 0; row <= 2 * ROWS_AROUND; ++row) {
        const int n = listing_first_row(centre) + row;
        const int y = row_y(row);
        if (clear_width > 0) {
            SetFillColor(scr_colors[SC_BACKGROUND]);
            const bool framed = n == centre;
            gr_clear_rect(framed ? 1 : 0, y, framed ? clear_width - 1 : clear_width,
                          y + mlgt_text_height());
        }
        if (n <= 0 || ended) continue;
        int status = 0;
        const char* text = cncfs_get_line(stream, n, nullptr, &status);
        // A refused line is still listed as far as it was read.
        if (status && !(status == CNCF_LINE_REFUSED && text)) {
            ended = true;
            continue;
        }
        if (centre_text && n == centre) *centre_text = text;
        char number[24];
        if (error && n == error->line)
            std::snprintf(number, sizeof number, "=>");
        else
            std::snprintf(number, sizeof number, "%7ld.", static_cast<long>(n));
        mlgt_set_text_justify(1, -1);
        mlgt_draw_text(number, NUMBER_RIGHT_X, y, 1);
        mlgt_set_text_justify(-1, -1);
        draw_row_text(text, n, y, error);
    }
}

// The program and line being executed: at the current program-stack level,
// or at the level of the line the card executes while the stack level is
// not known yet or the run stops after every block (single block from the
// run menu or the console switch). False when that level is out of range.
bool line_being_executed(int* program, int* line) {
    const current_state_info_rec* s = current_state_info;
    int psl = s->stack_level;
    if (psl < 0 || block_mode_active) psl = s->sequence_level;
    assert(psl >= 0);
    if (psl < 0 || psl >= JP_STACK_LEVELS) return false;
    *program = s->program[psl];
    *line = s->line[psl];
    return true;
}

// Shows the depth hint of the line being executed until another message
// replaces it.
void show_depth_hint(const char* text) {
    char hint[200];
    const bool incremental = current_state_ipmodal && current_state_ipmodal->distance_mode == 91;
    if (listing_depth_hint(text, incremental, hint, sizeof hint)) show_message(hint, 0);
}

// The listing of the line being executed, or that line alone in the
// backplot's title row while the backplot is shown.
void show_line_being_executed(int program, int line) {
    int status = 0;
    if (program != g_open_program) {
        cncfs_open_program(g_stream, program, &status);
        if (status) return;
        g_open_program = program;
    }
    std::string current;
    if (backplot_active) {
        const char* text = cncfs_get_line(g_stream, line, nullptr, &status);
        if (status && !(status == CNCF_LINE_REFUSED && text)) return;
        current = text;
        backplot_show_current_line(current.c_str(), line);
    } else {
        const int width = select_listing_viewport();
        set_listing_font();
        draw_listing_rows(g_stream, line, width, nullptr, &current);
        const int h = mlgt_text_height();
        SetDrawColor(scr_colors[SC_EDIT_TEXT]);
        gr_rect(0, ROWS_AROUND * h + 24, width, (ROWS_AROUND + 1) * h + 25, 0);
    }
    show_depth_hint(current.c_str());
}

} // namespace

int listing_first_row(int current_line) {
    return current_line - ROWS_AROUND;
}

bool program_listing_open() {
    return g_stream != nullptr;
}

void program_listing_display(int mode) {
    if (mode == 0) {
        if (g_stream) cncfs_destroy_stream(g_stream);
        g_stream = nullptr;
        g_open_program = -1;
        return;
    }
    if (mode == 1) {
        if (installed_jobrun_ports().close_servo_display)
            installed_jobrun_ports().close_servo_display();
        if (!g_stream) {
            int status = 0;
            g_stream = cncfs_create_stream(2 * ROWS_AROUND + 1, ROWS_AROUND, &status);
            if (status) g_stream = nullptr;
        }
    }
    if (!g_stream) return;
    if (mode == 1 || mode == 2) g_program = g_line = -1;
    const int saved_env = jp_environment;
    jp_set_environment(JP_ENV_ACTUAL);
    // Within the background pass the current state is fresh already.
    if (!doing_background_tasks) {
        ucs_read_card_state();
        ucs_apply_executed_ops();
    }
    scr_region_t saved;
    scr_get_viewport(&saved);
    int program = 0, line = 0;
    if (line_being_executed(&program, &line) && (program != g_program || line != g_line) &&
        line > 0) {
        show_line_being_executed(program, line);
        g_program = program;
        g_line = line;
    }
    scr_set_viewport(saved);
    if (saved_env >= 0) jp_set_environment(saved_env);
}

void job_listing_draw() {
    program_listing_display(4);
}

void error_listing_display() {
    int status = 0;
    cncf_stream_rec* stream = cncfs_create_stream(2 * ROWS_AROUND + 1, ROWS_AROUND, &status);
    if (status || !stream) return;
    const int program = cncreg_register_file(last_job_error.program_path);
    if (program != CNCREG_FULL) cncfs_open_program(stream, program, &status);
    if (program != CNCREG_FULL && status == 0) {
        scr_region_t saved;
        scr_get_viewport(&saved);
        select_listing_viewport();
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        set_listing_font();
        const error_mark error{last_job_error.line_number, last_job_error.column};
        draw_listing_rows(stream, error.line, 0, &error, nullptr);
        set_inverted_colors();
        mlgt_draw_text(last_job_error.text, ERROR_TEXT_X, row_y(2 * ROWS_AROUND + 1), 0);
        set_normal_colors();
        scr_set_viewport(saved);
    }
    cncfs_destroy_stream(stream);
}

bool listing_depth_hint(const char* line, bool incremental, char* out, size_t size) {
    // Only the block's own text counts: a comment may speak of "@" freely.
    const std::string block(line, std::strcspn(line, ";:"));
    size_t at = block.find("@@");
    const bool drill = at != std::string::npos;
    if (!drill) at = block.find('@');
    if (at == std::string::npos) return false;
    const char* cursor = block.c_str() + at + (drill ? 2 : 1);
    double value = 0;
    int status = 0;
    parse_word_value(&cursor, &value, &status);
    if (status) return false;
    const char* what = drill ? (incremental ? "Drill " : "Drill to")
                             : (incremental ? "Move Z axis " : "Move Z axis to");
    char move[120];
    std::snprintf(move, sizeof move, "%s %9.4f", tr(what), value);
    std::snprintf(out, size, get_translated_format("@MOVE_AXIS_MSG", "%s, then %s"), move,
                  start_prompt_text());
    return true;
}
