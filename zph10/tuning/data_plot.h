// The data plot: up to nine integer columns of a text data file (such as
// the servo collection file) drawn as line graphs against the sample count
// or the time column, with scale factors, offsets, ranges, a crosshair that
// reads out values, and its settings kept in dp.cfg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int DP_MAX_SETS = 9;
constexpr int DP_HEADER_LINES = 50;
constexpr size_t DP_CFG_SIZE = 200;
constexpr size_t DP_SET_SIZE = 20;

struct dp_data_set {
    char name[9] = "";
    int16_t plot = 1;
    float scale = 1.0f;
    float offset = 0.0f;
};

struct dp_settings {
    dp_data_set sets[DP_MAX_SETS];
    int32_t x_max = 2000, x_min = 0, y_max = 200, y_min = -200;
    int16_t plot_vs = 0; // 0 the count column, 1 the time column
};

// The column model of the file read last.
struct dp_model {
    std::vector<std::string> header;
    char first_names[2][9] = {"", ""};
    int set_count = 0;
    std::vector<long> count, time;
    std::vector<long> sets[DP_MAX_SETS];
    int rows() const { return int(count.size()); }
    const std::vector<long>& x() const;
};

extern dp_settings dp;
extern dp_model dp_data;
// The plot file name (starts as the collection file name).
extern std::string dp_file_name;

// dp.cfg image (little-endian, 200 bytes) and back; decode keeps the names
// of the sets that the file read gave (they are the file's).
void dp_encode_settings(const dp_settings& s, uint8_t* out);
void dp_decode_settings(const uint8_t* in, dp_settings& s);
// dp.cfg in the working directory; defaults when it cannot be read.
void dataplot_load_settings();
// Through a temporary file; false after "Unable to save settings.".
bool dataplot_save_settings();
// 1 on success, 0 after a message (none when the file does not open).
int dataplot_read_file(const char* name);
void dataplot_free();
void dataplot_auto_x_range(int keep);
// F7 / F8 on the x range; false (range kept) when zooming in is refused.
bool dataplot_zoom_in();
void dataplot_zoom_out();
// Centres the ranges on a cursor position in data units.
void dataplot_pan(long cx, double cy);
// The sample under a cursor x in data units, -1 when none.
int dataplot_sample_at(long x);
// A value in data units as a screen point of the plot area.
void dataplot_to_screen(long x, long y, int width, int height, int* sx, int* sy);
// Draws the axes, the legend and the plotted sets (viewport: whole screen).
void dataplot_draw();
// The read-out of the values under the crosshair (the graph's crosshair
// calls it while the plot is active).
void dataplot_show_cursor_values();
// The screen; returns when the operator leaves it.
void data_plot_menu();
// The exit routine's release of the plot's buffers.
void dataplot_release();
