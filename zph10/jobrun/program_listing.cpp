#include "zph10/jobrun/program_listing.h"

#include <cstdio>

#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/shell/drawing.h"
#include "zph10/shell/text_layer.h"

int job_listing_pending = 0;

namespace {
cncf_stream_rec* g_stream = nullptr;
int g_program = -1;
int g_line = -1;
int g_open_program = -1;

void draw_rows(int program, int line) {
    int status = 0;
    if (program != g_open_program) {
        cncfs_open_program(g_stream, program, &status);
        if (status) return;
        g_open_program = program;
    }
    const bool small_readout = (machine_param_int(143) & 8) != 0;
    scr_set_viewport(small_readout ? region_body_right : region_body);
    int left = 0, top = 0, right = 0, bottom = 0;
    gr_get_viewport(&left, &top, &right, &bottom);
    const int width = right - left;
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    const int h = mlgt_text_height();
    int y = 20;
    bool stop = false;
    for (int n = listing_first_row(line); n <= line + 5; ++n, y += h + 1) {
        SetFillColor(scr_colors[SC_BACKGROUND]);
        gr_clear_rect(n == line ? 1 : 0, y, n == line ? width - 1 : width, y + h);
        if (n <= 0 || stop) continue;
        int offset = 0;
        int s = 0;
        const char* text = cncfs_get_line(g_stream, n, &offset, &s);
        if (s) {
            stop = true;
            continue;
        }
        char number[16];
        std::snprintf(number, sizeof number, "%7ld.", static_cast<long>(n));
        mlgt_set_text_justify(1, -1);
        mlgt_draw_text(number, 75, y, 1);
        mlgt_set_text_justify(-1, -1);
        mlgt_draw_text(text, 82, y, 1);
    }
    SetDrawColor(scr_colors[4]);
    gr_rect(0, 5 * h + 24, width, 6 * h + 25, 0);
}
} // namespace

int listing_first_row(int current_line) {
    return current_line - 5;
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
    if (mode == 1 && !g_stream) {
        int status = 0;
        g_stream = cncfs_create_stream(11, 5, &status);
        if (status) {
            g_stream = nullptr;
            return;
        }
    }
    if (!g_stream) return;
    if (mode == 1 || mode == 2) g_program = g_line = -1;
    const int saved_env = jp_environment;
    jp_set_environment(JP_ENV_ACTUAL);
    scr_region_t saved;
    scr_get_viewport(&saved);
    const current_state_info_rec* s = current_state_info;
    const int level = s->stack_level >= 0 ? s->stack_level : 0;
    const int program = s->program[level];
    const int line = s->line[level];
    if ((program != g_program || line != g_line) && program >= 10000 && line > 0) {
        draw_rows(program, line);
        g_program = program;
        g_line = line;
    }
    scr_set_viewport(saved);
    if (saved_env >= 0) jp_set_environment(saved_env);
}

void job_listing_draw() {
    program_listing_display(4);
}
