/*
 * Plots a collection file as curves over count or time and lets the operator pan, zoom, scale and
 * hide them by key. data_plot_menu takes the work area, loads dp.cfg into dp, reads the file into
 * dp_data and then loops on keys; most handlers change dp and have the whole screen painted again
 * from both. The set names in dp come from the file's heading, not from dp.cfg, so the settings
 * are loaded before the file. Pan and zoom stay in memory until a settings menu is accepted.
 * Closing frees the rows but keeps the file name for the next visit.
 */
#include "zph10/tuning/data_plot.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/data_capture.h"
#include "zph10/files/load_flow.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/tuning/collection_file.h"
#include "zph10/tuning/work_area.h"

dp_settings dp;
dp_model dp_data;
std::string dp_file_name;

namespace {

// A drawn set takes 35 rows of the legend: names start 20 and 55 below the graph's top, and their
// cursor values stand 17 lower, at 37 and 72.
constexpr int LEGEND_TOP = 20;
constexpr int LEGEND_STEP = 35;
const char* const CFG_NAME = "dp.cfg";

// Indexed by legend position, not by set number: with set 0 hidden, set 1 takes the first colour.
const TColor COLOURS[DP_MAX_SETS] = {0x007600, 0xFFFFFF, 0x00F7FF, 0xC8C82B, 0x0000D0,
                                     0x007F7F, 0xFF00AE, 0x00FF00, 0xFF0000};
const TColor SCHEME_COLOURS[DP_MAX_SETS] = {0x007600, 0x000000, 0xFF00AE, 0xC8C82B, 0x0000D0,
                                            0x800000, 0x007F7F, 0x7F7F7F, 0x00F7FF};
constexpr TColor ZERO_LINE = 0x7F7F7F;

void message(const char* text, int ms) {
    show_message(text[0] == '@' ? tr(text) : text, ms);
}

TColor set_colour(int k) {
    // Without machine_info the first table is used; otherwise parameter 7 has to round to 1 or
    // more to select the second.
    const bool scheme = machine_info && std::lround(machine_info->p[7]) > 0;
    // Through a pointer: indexing the conditional of the two arrays directly
    // read the first entry for every k in the sanitizer build.
    const TColor* table = scheme ? SCHEME_COLOURS : COLOURS;
    return table[k % DP_MAX_SETS];
}

// Brightness 0..255 of a colour.
int brightness(TColor c) {
    const uint32_t rgb = ui_color_to_rgb(c);
    // The weights add up to 1000, so white gives 255 and pure green 587 * 255 / 1000 = 149.
    return int((299 * (rgb >> 16 & 0xFF) + 587 * (rgb >> 8 & 0xFF) + 114 * (rgb & 0xFF)) / 1000);
}

// A text of the legend in its set's colour at (x, y) of the plot's
// viewport. A colour close to the screen's background in brightness (dark
// green, red or blue on the dark blue screen) stands on a light patch.
void draw_set_text(const char* text, int x, int y, TColor colour) {
    constexpr TColor PATCH = 0xD8D8D8;
    mlgt_set_colors(colour, scr_colors[SC_BACKGROUND]);
    if (std::abs(brightness(colour) - brightness(scr_colors[SC_BACKGROUND])) >= 96) {
        mlgt_draw_text(text, x, y, 1);
        return;
    }
    SetFillColor(PATCH);
    mlgt_draw_text(text, x, y, 0);
    // The fill colour goes back to the background, or the next cleared area would take the patch
    // colour.
    SetFillColor(scr_colors[SC_BACKGROUND]);
}

// Reads one line (at most 110 characters kept); false at the end.
bool read_line(FILE* f, char* line) {
    if (!std::fgets(line, 111, f)) return false;
    const size_t n = std::strlen(line);
    // The rest of an overlong line is read and dropped here; otherwise it would come back as a row
    // of its own. A last line without a newline meets the end at once and still counts.
    if (n > 0 && line[n - 1] != '\n') {
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
    }
    // Cutting at the carriage return too makes files with either line ending read alike.
    line[std::strcspn(line, "\r\n")] = '\0';
    return true;
}

bool blank_line(const char* line) {
    char word[112];
    return std::sscanf(line, " %111s ", word) != 1;
}

// Both edges belong to the region, hence the 1: from 100 to 199 is 100 wide.
int plot_width() {
    return region_graph.right - region_graph.left + 1;
}
int plot_height() {
    return region_graph.bottom - region_graph.top + 1;
}

} // namespace

// The column is picked on each call, so a change of plot_vs needs no new read of the file. The
// reference is good only until the rows are replaced or freed.
const std::vector<long>& dp_model::x() const {
    return dp.plot_vs == 1 ? time : count;
}

// The layout is fixed by offsets: nine set records of 20 bytes fill bytes 2 to 181, the four
// window limits follow from 182 and plot_vs ends the image at 198. A field moved here has to move
// in dp_decode_settings as well.
void dp_encode_settings(const dp_settings& s, uint8_t* out) {
    std::memset(out, 0, DP_CFG_SIZE);
    le::put_i16(out, 0, 0);
    for (int k = 0; k < DP_MAX_SETS; ++k) {
        uint8_t* r = out + 2 + DP_SET_SIZE * size_t(k);
        std::memcpy(r, s.sets[k].name, 8);
        r[8] = 0;
        r[9] = 0;
        le::put_i16(r, 10, s.sets[k].plot);
        le::put_f32(r, 12, s.sets[k].scale);
        le::put_f32(r, 16, s.sets[k].offset);
    }
    le::put_i32(out, 182, s.x_max);
    le::put_i32(out, 186, s.x_min);
    le::put_i32(out, 190, s.y_max);
    le::put_i32(out, 194, s.y_min);
    le::put_i16(out, 198, s.plot_vs);
}

// The stored names are passed over, since dataplot_read_file sets them from the heading of the
// file being plotted.
void dp_decode_settings(const uint8_t* in, dp_settings& s) {
    for (int k = 0; k < DP_MAX_SETS; ++k) {
        const uint8_t* r = in + 2 + DP_SET_SIZE * size_t(k);
        s.sets[k].plot = le::get_i16(r, 10);
        s.sets[k].scale = le::get_f32(r, 12);
        s.sets[k].offset = le::get_f32(r, 16);
    }
    s.x_max = le::get_i32(in, 182);
    s.x_min = le::get_i32(in, 186);
    s.y_max = le::get_i32(in, 190);
    s.y_min = le::get_i32(in, 194);
    // Anything but 1 becomes 0, because plot_vs also indexes the two entries of first_names.
    s.plot_vs = le::get_i16(in, 198) == 1 ? 1 : 0;
}

void dataplot_load_settings() {
    uint8_t image[DP_CFG_SIZE];
    FILE* f = osi_fopen(CFG_NAME, "rb");
    // A file shorter than the full image counts as unreadable, so the settings come either all
    // from it or all from the defaults below.
    const bool read = f && std::fread(image, 1, DP_CFG_SIZE, f) == DP_CFG_SIZE;
    if (f) osi_fclose(f);
    if (read) {
        dp_decode_settings(image, dp);
        return;
    }
    for (dp_data_set& d : dp.sets) {
        d.plot = 1;
        d.scale = 1.0f;
        d.offset = 0.0f;
    }
    dp.x_max = 2000;
    dp.x_min = 0;
    dp.y_max = 200;
    dp.y_min = -200;
    dp.plot_vs = 0;
}

bool dataplot_save_settings() {
    uint8_t image[DP_CFG_SIZE];
    dp_encode_settings(dp, image);
    if (setup_replace_file("", CFG_NAME, image, DP_CFG_SIZE) != SETUP_WRITE_OK) {
        message("Unable to save settings.", 1000);
        return false;
    }
    return true;
}

// Clearing alone would keep the capacity, so each vector is shrunk as well. The header, the names
// and set_count stay.
void dataplot_free() {
    dp_data.count.clear();
    dp_data.time.clear();
    for (auto& s : dp_data.sets)
        s.clear();
    dp_data.count.shrink_to_fit();
    dp_data.time.shrink_to_fit();
    for (auto& s : dp_data.sets)
        s.shrink_to_fit();
}

// With the name gone too, the next data_plot_menu falls back to collection_file_name.
void dataplot_release() {
    dataplot_free();
    dp_data.header.clear();
    dp_file_name.clear();
}

namespace {

// The plot window is stored as 32-bit values (dp.cfg); sums and products are
// formed in 64 bits or doubles and the results clamped into that range, so
// that extreme settings or many zoom-outs stay defined.
int32_t clamp32(long long v) {
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

long long trunc64(double v) {
    // NaN passes through a clamp unchanged and has no integer value, so it is caught first. The
    // limit of 9.0e18 lies just inside 64 bits, which keeps the conversion defined.
    if (std::isnan(v)) return 0;
    return (long long)std::trunc(std::clamp(v, -9.0e18, 9.0e18));
}

// Values of the file, bounded so that the time column's sums stay in 64 bits.
constexpr long FILE_VALUE_LIMIT = 1L << 60;
long file_value(long v) {
    return std::clamp(v, -FILE_VALUE_LIMIT, FILE_VALUE_LIMIT);
}

// a + b, held to the range of a long.
long saturated_sum(long a, long b) {
    long sum = 0;
    // A sum can overflow only when both parts have the same sign, so the sign of b tells which end
    // was passed.
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? LONG_MAX : LONG_MIN;
}

} // namespace

// Reads into a local model that replaces dp_data only after the last row has passed. Returns 1 on
// success and 0 on failure; a file that cannot be opened gives 0 without a message, which leaves
// the caller to offer another.
int dataplot_read_file(const char* name) {
    FILE* f = osi_fopen(name, "r");
    if (!f) return 0;
    char line[112];
    dp_model m;
    // The header: the lines up to the first blank one.
    bool more = false;
    // Header lines beyond DP_HEADER_LINES are still read, so the heading is found, but they are
    // not kept. The blank line itself is used up here; more is false when the file ended before
    // one came.
    while ((more = read_line(f, line)) && !blank_line(line))
        if (int(m.header.size()) < DP_HEADER_LINES) m.header.emplace_back(line);
    char heading[112];
    if (!more || !read_line(f, heading)) {
        osi_fclose(f);
        message("Error reading column headings.", 800);
        return 0;
    }
    if (!read_line(f, line)) {
        osi_fclose(f);
        message("Error reading first row of data.", 800);
        return 0;
    }
    char words[11][112];
    // The first data row sets the number of columns for the whole file: nine words make seven
    // sets. Eleven words at most are counted, so there are never more than nine sets. Later rows
    // may be longer, and their surplus is ignored.
    const int n = std::sscanf(line, "%111s %111s %111s %111s %111s %111s %111s %111s %111s %111s %111s",
                              words[0], words[1], words[2], words[3], words[4], words[5], words[6],
                              words[7], words[8], words[9], words[10]);
    if (n < 2) {
        osi_fclose(f);
        message("File missing data.", 800);
        return 0;
    }
    m.set_count = n - 2;
    std::vector<std::string> rows{line};
    // Every further line counts as a row, a blank one too, which is then refused below for its
    // missing column 1.
    while (read_line(f, line))
        rows.emplace_back(line);
    osi_fclose(f);

    // The names of the heading line: the two first columns, then the sets.
    {
        // A heading with fewer words than the data has columns leaves the remaining names empty.
        // Names are cut to eight characters: Sum_Abs_E(n) becomes Sum_Abs_.
        char names[11][112] = {};
        const int k = std::sscanf(heading, "%111s %111s %111s %111s %111s %111s %111s %111s %111s %111s %111s",
                                  names[0], names[1], names[2], names[3], names[4], names[5],
                                  names[6], names[7], names[8], names[9], names[10]);
        for (int i = 0; i < 2; ++i)
            std::snprintf(m.first_names[i], 9, "%.8s", i < k ? names[i] : "");
        for (int s = 0; s < m.set_count; ++s)
            std::snprintf(dp.sets[s].name, 9, "%.8s", s + 2 < k ? names[s + 2] : "");
    }
    m.count.resize(rows.size());
    m.time.resize(rows.size());
    for (int s = 0; s < m.set_count; ++s)
        m.sets[s].resize(rows.size());
    long previous = 0, offset = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        const char* p = rows[r].c_str();
        int used = 0;
        long count = 0, time = 0;
        // %n is not counted in the result, so 2 means both numbers were found. It leaves in used
        // the place where the first set's value begins.
        if (std::sscanf(p, " %ld %ld %n", &count, &time, &used) < 2) {
            char text[80];
            // A second scan finds out which of the two numbers was missing. Columns are numbered
            // from 1, so the sets start at column 3.
            std::snprintf(text, sizeof text, "Row %d is missing data in column %d", int(r) + 1,
                          std::sscanf(p, " %ld", &count) == 1 ? 2 : 1);
            message(text, 800);
            return 0;
        }
        p += used;
        for (int s = 0; s < m.set_count; ++s) {
            long v = 0;
            if (std::sscanf(p, " %ld %n", &v, &used) < 1) {
                char text[80];
                std::snprintf(text, sizeof text, "Row %d is missing data in column %d", int(r) + 1,
                              s + 3);
                message(text, 800);
                return 0;
            }
            // used counts from p, not from the start of the row, so p has to advance after each
            // value.
            p += used;
            m.sets[s][r] = file_value(v);
        }
        count = file_value(count);
        time = file_value(time);
        // The time column made increasing, as the collection file's times.
        // A column that swings up and down by the limit every row grows the
        // offset by twice the limit a row: its sums saturate at the top of
        // 64 bits, and the time axis stays there, never wrapping.
        if (r > 0 && previous >= saturated_sum(time, offset))
            offset = saturated_sum(saturated_sum(previous, 1), -time);
        m.count[r] = count;
        // The offset stays in force for the rows that follow: recorded times 65535, 4, 9 become
        // 65535, 65536, 65541, with an offset of 65532 from the second on. dataplot_sample_at
        // searches this column by halving and needs it in rising order.
        m.time[r] = saturated_sum(time, offset);
        previous = m.time[r];
    }
    dp_data = std::move(m);
    char text[80];
    std::snprintf(text, sizeof text, "%d rows and %d columns read", dp_data.rows(),
                  dp_data.set_count + 2);
    message(text, 500);
    return 1;
}

// With keep set, a window that overlaps the data at all is left alone: for data from 1 to 2000,
// 500 to 600 stays, while 3000 to 4000 becomes 1 to 2000. The first and last rows are taken as the
// ends of the data. The Y range is not touched.
void dataplot_auto_x_range(int keep) {
    const std::vector<long>& x = dp_data.x();
    if (x.empty()) return;
    const long first = x.front(), last = x.back();
    if (keep && last >= dp.x_min && dp.x_max >= first) return;
    dp.x_min = clamp32(first);
    dp.x_max = clamp32(last);
}

bool dataplot_zoom_in() {
    const long long range = (long long)dp.x_max - dp.x_min;
    // q is negative, and half of it comes off each end. From 0 to 1200 the new width is cut to
    // 999, q is -201, and the window becomes 100 to 1100.
    const long long q = trunc64(0.8333333 * double(range)) - range;
    const long long new_max = dp.x_max + q / 2, new_min = dp.x_min - q / 2;
    // A range too narrow to shrink any more is refused as well: the zoom
    // would change nothing.
    if (new_min >= new_max || new_max - new_min < 2 || new_max - new_min >= range) {
        // Widths of 3 to 5 end here, for example: their q is -1, whose half is 0.
        message("Cannot zoom in any further.", 1000);
        return false;
    }
    dp.x_max = clamp32(new_max);
    dp.x_min = clamp32(new_min);
    return true;
}

void dataplot_zoom_out() {
    const long long range = (long long)dp.x_max - dp.x_min;
    // The counterpart of zooming in: 100 to 1100 gives q = 200 and goes back to 0 to 1200.
    const long long q = trunc64(1.2 * double(range)) - range;
    dp.x_max = clamp32(dp.x_max + q / 2);
    dp.x_min = clamp32(dp.x_min - q / 2);
}

// Centres the window on the given point and keeps its size. An odd width puts the extra unit below
// the centre: width 5 around 100 gives 97 to 102. Only near the 32-bit limits does the clamping
// make the window narrower.
void dataplot_pan(long cx, double cy) {
    const long long wx = (long long)dp.x_max - dp.x_min;
    const long long hx = trunc64(0.5 * double(wx));
    const long long x = std::clamp<long long>(cx, INT32_MIN, INT32_MAX);
    dp.x_max = clamp32(x + hx);
    dp.x_min = clamp32(x - (wx - hx));
    const long long wy = (long long)dp.y_max - dp.y_min;
    const long long hy = trunc64(0.5 * double(wy));
    const long long y = std::clamp<long long>(trunc64(cy), INT32_MIN, INT32_MAX);
    dp.y_max = clamp32(y + hy);
    dp.y_min = clamp32(y - (wy - hy));
}

int dataplot_sample_at(long x) {
    const int rows = dp_data.rows();
    if (rows == 0) return -1;
    if (dp.plot_vs == 0) return x >= 0 && x < rows ? int(x) : -1;
    const std::vector<long>& t = dp_data.time;
    if (x < t.front() || x > t.back()) return -1;
    // Finds the first time not before x, then takes whichever neighbour is nearer, the earlier one
    // on a tie: between 10 and 20, an x of 15 picks the 10 and 16 the 20.
    const int i = int(std::lower_bound(t.begin(), t.end(), x) - t.begin());
    // t[i - 1] < x <= t[i]: the distances are exact as unsigned numbers,
    // where a signed one of far apart times overflows.
    if (i > 0 && static_cast<unsigned long>(x) - static_cast<unsigned long>(t[size_t(i - 1)]) <=
                     static_cast<unsigned long>(t[size_t(i)]) - static_cast<unsigned long>(x))
        return i - 1;
    return i;
}

// Maps a data point to pixels counted from the graph's top left corner, with Y turned over so that
// y_max is at 0. With X from 0 to 2000 on 500 pixels, 1000 lands at 250. A range of zero or less
// counts as 1, so the division holds.
void dataplot_to_screen(long x, long y, int width, int height, int* sx, int* sy) {
    const long long wx = std::max<long long>(1, (long long)dp.x_max - dp.x_min);
    const long long wy = std::max<long long>(1, (long long)dp.y_max - dp.y_min);
    // Far outside the window a point still lands on a defined position,
    // which the clipping then leaves out.
    constexpr double FAR = 1 << 24;
    *sx = int(std::clamp((double(x) - dp.x_min) * width / double(wx), -FAR, FAR));
    *sy = int(std::clamp((double(dp.y_max) - double(y)) * height / double(wy), -FAR, FAR));
}

namespace {

void plot_line(long x1, long y1, long x2, long y2, TColor c) {
    int a, b, d, e;
    const int w = plot_width(), h = plot_height();
    dataplot_to_screen(x1, y1, w, h, &a, &b);
    dataplot_to_screen(x2, y2, w, h, &d, &e);
    // Clipped to the plot area (DrawClippedLine takes x1, x2, y1, y2).
    SetDrawColor(c);
    int cx1, cy1, cx2, cy2;
    // The caller's clip window is put back afterwards, because the legend and axis texts are drawn
    // outside the graph.
    GetClipWindow(&cx1, &cy1, &cx2, &cy2);
    SetClipWindow(region_graph.left, region_graph.top, region_graph.right, region_graph.bottom);
    DrawClippedLine(region_graph.left + a, region_graph.left + d, region_graph.top + b,
                    region_graph.top + e);
    SetClipWindow(cx1, cy1, cx2, cy2);
}

void draw_axes() {
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    const int left = region_graph.left, right = region_graph.right;
    const int top = region_graph.top, bottom = region_graph.bottom;
    int hj, vj;
    mlgt_get_text_justify(&hj, &vj);
    mlgt_set_text_justify(0, 0);
    mlgt_draw_text(dp_data.first_names[dp.plot_vs], (left + right) / 2 - 10, bottom + 5, 1);
    mlgt_set_text_justify(-1, 0);
    std::string name, ext;
    // Only the name and extension are shown, not the folder.
    osi_fnsplit(dp_file_name.c_str(), nullptr, nullptr, &name, &ext);
    mlgt_draw_text((name + ext).c_str(), left + 50, 2, 1);
    char text[32];
    mlgt_set_text_justify(1, 0);
    std::snprintf(text, sizeof text, "%ld", long(dp.y_max));
    mlgt_draw_text(text, left - 2, top, 1);
    mlgt_set_text_justify(1, 1);
    std::snprintf(text, sizeof text, "%ld", long(dp.y_min));
    mlgt_draw_text(text, left - 2, bottom, 1);
    mlgt_set_text_justify(-1, 0);
    std::snprintf(text, sizeof text, "%ld", long(dp.x_min));
    mlgt_draw_text(text, left, bottom + 2, 1);
    mlgt_set_text_justify(1, 0);
    std::snprintf(text, sizeof text, "%ld", long(dp.x_max));
    mlgt_draw_text(text, right, bottom + 2, 1);
    mlgt_set_text_justify(hj, vj);
    // Both zero lines run from edge to edge and are clipped away when zero is outside the window.
    // They come before the curves, which therefore lie on top.
    plot_line(dp.x_min, 0, dp.x_max, 0, ZERO_LINE);
    plot_line(0, dp.y_min, 0, dp.y_max, ZERO_LINE);
}

} // namespace

void dataplot_draw() {
    gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
    draw_axes();
    const std::vector<long>& x = dp_data.x();
    // k counts only the drawn sets and gives both the legend place and the colour.
    // dataplot_show_cursor_values has to count the same way, or its values would stand under the
    // wrong names.
    int k = 0;
    int hj, vj;
    mlgt_get_text_justify(&hj, &vj);
    mlgt_set_text_justify(-1, 0);
    for (int s = 0; s < dp_data.set_count; ++s) {
        if (dp.sets[s].plot != 1) continue;
        draw_set_text(dp.sets[s].name, 0, region_graph.top + LEGEND_TOP + LEGEND_STEP * k,
                      set_colour(k));
        const std::vector<long>& v = dp_data.sets[s];
        const float scale = dp.sets[s].scale, offset = dp.sets[s].offset;
        // The offset is added in file units before scaling: a value of 50 with offset 10 and scale
        // 2 is drawn at 120.
        auto y = [&](size_t p) { return long(trunc64((double(v[p]) + offset) * scale)); };
        // Each line joins two neighbouring rows, so one row draws nothing. Writing p + 1 on the
        // left also avoids size() - 1, which would wrap for an empty set.
        for (size_t p = 0; p + 1 < v.size(); ++p)
            plot_line(x[p], y(p), x[p + 1], y(p + 1), set_colour(k));
        ++k;
    }
    mlgt_set_text_justify(hj, vj);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    UpdateScreen();
}

void dataplot_show_cursor_values() {
    const graph_dataplot_cursor_t& c = graph_dataplot_cursor();
    const int sample = dataplot_sample_at(c.cursor_x);
    gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
    mlgt_set_font("Helvetica");
    const int h = mlgt_text_height();
    int hj, vj;
    mlgt_get_text_justify(&hj, &vj);
    mlgt_set_text_justify(-1, 0);
    int k = 0;
    for (int s = 0; s < dp_data.set_count; ++s) {
        if (dp.sets[s].plot != 1) continue;
        const int y = region_graph.top + LEGEND_TOP + LEGEND_STEP * k + 17;
        SetFillColor(scr_colors[SC_BACKGROUND]);
        // The old value is cleared even when the cursor is on no sample, so it does not stay on
        // the screen.
        gr_clear_rect(0, y, region_graph.left - 3, y + h);
        if (sample >= 0) {
            char text[32];
            // The number is the one from the file, without the set's scale and offset.
            std::snprintf(text, sizeof text, "%7ld", dp_data.sets[s][size_t(sample)]);
            draw_set_text(text, 0, y, set_colour(k));
        }
        ++k;
    }
    mlgt_set_text_justify(hj, vj);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

namespace {

void redraw() {
    gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    gr_clear_rect(region_work.left, region_work.top, region_work.right + 1, region_work.bottom + 1);
    gr_rect_color(region_graph.left - 1, region_graph.top - 1, region_graph.right + 1,
                  region_graph.bottom + 1, scr_colors[SC_FRAME], 0);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    gr_clear_rect(region_graph.left, region_graph.top, region_graph.right + 1,
                  region_graph.bottom + 1);
    const char* captions[8] = {"File",
                               "Data",
                               "Ranges",
                               "Info",
                               tr("@PAN_BUTTON"),
                               tr("@ZOOM_IN_BUTTON"),
                               tr("@ZOOM_OUT_BUTTON"),
                               tr("@AUTO")};
    const char* names[8] = {"F1", "F2", "F3", "F4", "F6", "F7", "F8", "F9"};
    softkey_clear_all();
    softkey_set_by_name(captions, names, 8);
    // Must come before the drawing, which uses the window as it stands. It also means that a pan
    // right off the data ends with the full X range.
    dataplot_auto_x_range(1);
    dataplot_draw();
}

// ---- the settings menus (data sets, ranges, info) ----

constexpr int SETS_MENU = 0, RANGES_MENU = 2, INFO_MENU = 3;

// Kept between visits, so the data sets menu opens again on the row last entered.
int g_current_set = 0;
// Buffers for the menus' fixed texts, since label_cell takes writable text. The data sets menu
// uses slots 0 to 4 and the ranges menu 5 to 9; a label is cut at 39 characters.
char g_menu_text[12][40];
char g_empty[2] = "";
std::vector<std::string> g_info_lines;

void label_cell(int32_t id, int width, int justification, char* text) {
    mb_add_cell(id, width, justification, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_string(text, 0);
}

char* menu_text(int slot, const char* text) {
    std::snprintf(g_menu_text[slot], sizeof g_menu_text[slot], "%s", text);
    return g_menu_text[slot];
}

// Accept: the cells into the settings, and dp.cfg written.
void settings_accept(int) {
    mb_clear_pending_key();
    // The cells have to be stored first, because the save encodes dp. It writes all of dp, so the
    // current pan and zoom go into dp.cfg too. The menu closes even if the write fails, with the
    // new settings in force in memory.
    mb_store_cell_values();
    dataplot_save_settings();
    mb_leave_menu();
}

void settings_escape(int) {
    mb_clear_pending_key();
    mb_load_cell_values();
    mb_leave_menu();
}

void set_row_entered(int32_t, int32_t row_id) {
    if (row_id >= 0 && row_id < dp_data.set_count) g_current_set = row_id;
}

// F2 and Space: the plot flag of the current row's data set steps.
void toggle_plot(int) {
    mb_clear_pending_key();
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    // Steps column 2 of the row, whichever column the cursor is in. The Plot vs row has an id
    // beyond the sets and is left alone here.
    if (row >= 0 && row < dp_data.set_count) mb_next_cell_label_value(2, row);
}

void run_from_start(int start_row) {
    scr_set_viewport(region_full);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    gr_clear_rect(region_work.left, region_work.top, region_work.right + 1, region_work.bottom + 1);
    mb_draw_menu(MB_MODE_FULL, 0);
    // Column 2 is the first one that can be edited in a set's row. Without a valid start row, a
    // Home key is queued to place the cursor instead.
    if (start_row >= 0)
        mb_set_current_cell(2, start_row);
    else
        mb_set_pending_key(KEY_HOME);
    mb_run_menu();
    mb_destroy_menu();
}

void data_sets_menu() {
    mb_select_menu(SETS_MENU);
    mb_create_menu(region_work, 60, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_key(KEY_F10, "Accept", settings_accept);
    mb_add_key(KEY_ESC, nullptr, settings_escape);
    mb_add_key(KEY_F2, "\\Plot\\on/off", toggle_plot);
    mb_add_key(KEY_SPACE, nullptr, toggle_plot);
    mb_add_row(-1);
    label_cell(0, 100, 1, menu_text(0, "Data Sets"));
    label_cell(1, 20, 1, g_empty);
    label_cell(2, 60, 2, menu_text(1, "Plot"));
    label_cell(3, 20, 1, g_empty);
    label_cell(4, 120, 3, menu_text(2, "Scale Factor"));
    label_cell(5, 20, 1, g_empty);
    label_cell(6, 120, 3, menu_text(3, "Offset"));
    for (int k = 0; k < dp_data.set_count; ++k) {
        dp_data_set& d = dp.sets[k];
        // The row id is the set's index; the enter handler and toggle_plot depend on that.
        mb_add_row(k);
        label_cell(0, 100, 1, d.name);
        label_cell(1, 20, 1, g_empty);
        mb_add_cell(2, 60, 2, 0);
        mb_bind_cell_bits_short(&d.plot);
        mb_set_cell_bitfield(0, 16);
        mb_add_label_value_bits_short(1, "Yes");
        mb_add_label_value_bits_short(0, "No");
        mb_set_cell_enter_handler(set_row_entered);
        label_cell(3, 20, 1, g_empty);
        mb_add_cell(4, 120, 3, 0);
        mb_bind_cell_float(&d.scale, 15, 5);
        mb_set_cell_enter_handler(set_row_entered);
        label_cell(5, 20, 1, g_empty);
        mb_add_cell(6, 120, 3, 0);
        mb_bind_cell_float(&d.offset, 15, 5);
        mb_set_cell_enter_handler(set_row_entered);
    }
    // This id lies above any set index, so the range checks in the handlers skip the row.
    mb_add_row(DP_MAX_SETS);
    label_cell(0, 100, 1, menu_text(4, "Plot vs: "));
    label_cell(1, 20, 1, g_empty);
    mb_add_cell(2, 100, 2, 0);
    mb_bind_cell_bits_short(&dp.plot_vs);
    mb_set_cell_bitfield(0, 16);
    mb_add_label_value_bits_short(0, dp_data.first_names[0]);
    mb_add_label_value_bits_short(1, dp_data.first_names[1]);
    mb_add_cell_cycle_key(KEY_SPACE, nullptr);
    // The remembered set may not exist in a file with fewer columns; -1 then starts the menu with
    // Home.
    const int start = g_current_set < dp_data.set_count ? g_current_set : -1;
    run_from_start(start);
}

void ranges_menu() {
    mb_select_menu(RANGES_MENU);
    mb_create_menu(region_work, 100, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_key(KEY_F10, "Accept", settings_accept);
    mb_add_key(KEY_ESC, nullptr, settings_escape);
    mb_add_row(-1);
    label_cell(0, 200, 1, menu_text(5, "Edit Axes Ranges "));
    const char* labels[4] = {"X max: ", "X min: ", "Y max: ", "Y min: "};
    // Paired with labels by index. Nothing here compares a maximum with its minimum;
    // dataplot_to_screen copes with a range that is empty or reversed.
    int32_t* values[4] = {&dp.x_max, &dp.x_min, &dp.y_max, &dp.y_min};
    for (int i = 0; i < 4; ++i) {
        mb_add_row(i);
        label_cell(0, 80, 3, menu_text(6 + i, labels[i]));
        mb_add_cell(1, 100, 3, 0);
        mb_bind_cell_long(values[i], 8, 0);
    }
    run_from_start(-1);
}

void info_close(int) {
    mb_clear_pending_key();
    mb_leave_menu();
}

void info_window() {
    mb_select_menu(INFO_MENU);
    mb_create_menu(region_full, 100, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_key(KEY_F10, "Close", info_close);
    mb_add_key(KEY_ESC, nullptr, info_close);
    // The file quotes its header lines; the page shows their text.
    g_info_lines.clear();
    for (const std::string& line : dp_data.header) {
        std::string text = line;
        // For a line of blanks alone nothing is found, and the smaller value, its size, erases all
        // of it.
        text.erase(0, std::min(text.size(), text.find_first_not_of(" \t")));
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        // At least two characters are needed, so that a lone quote is not taken as both ends.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        g_info_lines.push_back(text);
    }
    // Cells are bound in a second pass, once the list is complete: adding a line can move the
    // strings and leave earlier pointers dangling. For the same reason the list is emptied only
    // after the menu is destroyed.
    for (size_t i = 0; i < g_info_lines.size(); ++i) {
        mb_add_row(int32_t(i));
        label_cell(0, 520, 1, g_info_lines[i].data());
    }
    scr_set_viewport(region_full);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    gr_clear_rect(region_full.left, region_full.top, region_full.right + 1, region_full.bottom + 1);
    mb_run_menu();
    mb_destroy_menu();
    g_info_lines.clear();
}

// The load screen chooses a file; false when it was left without one.
bool choose_file() {
    // The result only tells whether something was chosen; the path itself is taken from job_data.
    if (load_job_menu("", "", true).empty()) return false;
    dp_file_name = job_data.current_job_path;
    return true;
}

// Whether the plot hid the readout and status windows (and gives them back).
tuning_work_area_t plot_area;

// Every way out of data_plot_menu after the work area was taken passes through here, so the area
// is given back once per visit. The cycle start request is cleared as well, since it has done its
// work by ending the key loop.
void close_screen() {
    dataplot_free();
    graph_dataplot_cursor().active = false;
    cycle_start_requested = 0;
    gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    gr_clear_rect(region_work.left, region_work.top, region_work.right + 1, region_work.bottom + 1);
    give_back_work_area(plot_area);
}

} // namespace

void data_plot_menu() {
    plot_area = take_work_area();
    gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    gr_clear_rect(region_work.left, region_work.top, region_work.right + 1, region_work.bottom + 1);
    dataplot_load_settings();
    // A newly written collection goes before the file plotted last. Clearing the flag lets a file
    // chosen later come back on the next visit.
    if (collection_file_written) {
        dp_file_name = collection_file_name;
        collection_file_written = false;
    }
    if (dp_file_name.empty()) dp_file_name = collection_file_name;
    // A failed read offers the load screen once; no choice or a second failure closes the plot.
    if (!dataplot_read_file(dp_file_name.c_str()) &&
        (!choose_file() || !dataplot_read_file(dp_file_name.c_str()))) {
        close_screen();
        return;
    }
    redraw();
    // Holds a key that ended the crosshair but belongs to this loop, which then handles it without
    // waiting.
    int pending = 0;
    for (;;) {
        int key = pending;
        pending = 0;
        if (!key) wait_for_key(&key);
        // The hook gets the key's address and so can change it; a key turned into 0 falls into the
        // empty case below. The hook is optional, hence the test.
        if (installed_graph_ports().hot_keys) installed_graph_ports().hot_keys(&key);
        if (cycle_start_requested) break;
        switch (key) {
        case 0:
            break;
        case KEY_ESC:
            close_screen();
            return;
        case KEY_F1:
            // Leaving the load screen without a choice keeps the present plot, while a chosen file
            // that cannot be read closes the screen.
            if (choose_file() && !dataplot_read_file(dp_file_name.c_str())) {
                close_screen();
                return;
            }
            if (installed_graph_ports().hide_status_windows) installed_graph_ports().hide_status_windows();
            redraw();
            break;
        case KEY_F6:
        case KEY_UP:
        case KEY_DOWN:
        case KEY_LEFT:
        case KEY_RIGHT: {
            graph_dataplot_cursor_t& c = graph_dataplot_cursor();
            c.active = true;
            // The crosshair gets the current window with each start, since zoom, pan or the menus
            // may have changed it.
            c.x_min = dp.x_min;
            c.x_max = dp.x_max;
            c.y_min = dp.y_min;
            c.y_max = dp.y_max;
            // An arrow key goes back into the queue so that it is there for the crosshair to read
            // as its first move; F6 only starts it.
            if (key != KEY_F6) key_queue_unget(key);
            const int end = graph_crosshair_cursor();
            c.active = false;
            if (end == KEY_ENTER || end == KEY_F6) {
                dataplot_pan(c.cursor_x, c.cursor_y);
                redraw();
            } else if (end != 0) {
                pending = end;
            }
            break;
        }
        case KEY_F7:
            dataplot_zoom_in();
            redraw();
            break;
        case KEY_F8:
            dataplot_zoom_out();
            redraw();
            break;
        case KEY_F9:
            // The 0 forces the full X range even if the present window shows data.
            dataplot_auto_x_range(0);
            redraw();
            break;
        case KEY_F2:
            data_sets_menu();
            redraw();
            break;
        case KEY_F3:
            ranges_menu();
            redraw();
            break;
        case KEY_F4:
            info_window();
            redraw();
            break;
        default:
            message("@ERR_INVALID_KEY", 300);
            break;
        }
    }
    close_screen();
}
