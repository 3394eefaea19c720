/*
 * Rewrites a G-code program with smoothed feed words and makes the result the current job.
 * convert_to_inverse_time handles the files and the messages, while inverse_time_stream reads line
 * by line, carrying the last axis values, the previous point and the smoothed feed from block to
 * block. Conversion starts at a "G1 G93" block and stops at G94.
 */
#include "zph10/digitize/inverse_time.h"

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/digitize/dig_files.h"
#include "zph10/digitize/digitize_ui.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

bool has(const std::string& line, const char* key) {
    return line.find(key) != std::string::npos;
}

// The number right after the first occurrence of a letter ("%lf").
bool number_after(const std::string& line, char letter, double* value) {
    const size_t at = line.find(letter);
    if (at == std::string::npos) return false;
    double v = 0;
    // A letter without a readable number still counts as found, but the value from an earlier
    // block stays.
    if (std::sscanf(line.c_str() + at + 1, "%lf", &v) == 1) *value = v;
    return true;
}

} // namespace

void inverse_time_stream(FILE* in, FILE* out) {
    // Last values of X, Y, Z, A, B and F, the previous point and the smoothed feed.
    const char letters[] = {'X', 'Y', 'Z', 'A', 'B', 'F'};
    double value[6] = {};
    double previous[3] = {};
    double s = 0;
    bool inverse = false;
    std::string line;
    while (dig_read_line(in, line)) {
        // Lines with one of these marks are copied as they stand and leave the remembered point
        // and feed alone.
        if (has(line, ":0") || has(line, "(") || has(line, "G20") || has(line, ";") ||
            has(line, "T") || has(line, "G43") || has(line, "G0") || has(line, "M")) {
            std::fprintf(out, "%s\n", line.c_str());
            continue;
        }
        if (has(line, "G94")) {
            // The block that ends inverse time stays in the program, or the
            // rest of it would run with its feeds read as inverse times.
            inverse = false;
            std::fprintf(out, "%s\n", line.c_str());
            continue;
        }
        bool point = false, g93 = false;
        bool present[6] = {};
        std::string words[3];
        if (has(line, "G1 G93")) {
            std::istringstream split(line);
            std::vector<std::string> w;
            for (std::string t; split >> t;)
                w.push_back(t);
            for (int i = 0; i < 3; ++i) {
                // The axis words are taken by place, third to fifth: "G1 G93 X1 Y2 Z3" gives 1, 2
                // and 3. A missing word leaves its former value.
                if (size_t(i + 2) >= w.size()) continue;
                words[i] = w[size_t(i) + 2];
                value[i] = std::atof(words[i].c_str() + 1);
            }
            g93 = inverse = point = true;
        } else if (!inverse) {
            if (has(line, "Z")) std::fprintf(out, "%s\n", line.c_str());
            continue;
        } else {
            for (int i = 0; i < 6; ++i)
                if (number_after(line, letters[i], &value[i])) present[i] = point = true;
        }
        if (!point) continue;
        // A G93 block has no measured move and counts as 40. With s still 0, the first one gives
        // 0.25 * 40 = 10.
        double raw = 40.0;
        if (!g93) {
            const double dx = value[0] - previous[0], dy = value[1] - previous[1],
                         dz = value[2] - previous[2];
            // The feed is the last one read, so a block without F uses the earlier one. With s at
            // 10, a move of 3 in X and 4 in Y at F4 gives 5 * 4 = 20, and s becomes 7.5 + 5 =
            // 12.5.
            raw = std::sqrt(dx * dx + dy * dy + dz * dz) * value[5];
        }
        // A block without X, Y or Z travel, such as a purely rotary one, takes the smoothed feed
        // itself, which leaves s unchanged.
        if (raw == 0) raw = s;
        s = 0.75 * s + 0.25 * raw;
        for (int i = 0; i < 3; ++i)
            previous[i] = value[i];
        if (g93) {
            std::fprintf(out, "G1 %s %s %s F%f\n", words[0].c_str(), words[1].c_str(),
                         words[2].c_str(), s);
            continue;
        }
        for (int i = 0; i < 5; ++i)
            if (present[i]) std::fprintf(out, "%c%lf ", letters[i], value[i]);
        // Every block keeps its own line, with or without an F word.
        if (present[5])
            std::fprintf(out, "F%-9.4f\n", s);
        else
            std::fputc('\n', out);
    }
}

void convert_to_inverse_time(const std::string& input, int show, int* status) {
    *status = 0;
    // The ending is added to the full name: "part.cnc" gives "part.cnc.inv", and the input is not
    // overwritten.
    const std::string output = input + ".inv";
    FILE* in = osi_fopen(input.c_str(), "r");
    if (!in) {
        *status = STATUS_OUTPUT_OPEN;
        if (show) dig_show_file_error("Unable to open %s", input);
        return;
    }
    dig_output out;
    if (!dig_output_open(out, output)) {
        std::fclose(in);
        *status = STATUS_OUTPUT_OPEN;
        if (show) dig_show_file_error("Unable to open %s", output);
        return;
    }
    inverse_time_stream(in, out.f);
    std::fclose(in);
    // The output counts as written only when the commit succeeds. On failure the function returns
    // before the current job is changed.
    if (!dig_output_commit(out)) {
        *status = STATUS_OUTPUT_WRITE;
        if (show) dig_show_file_error("Unable to write %s", output);
        return;
    }
    if (show) dig_show_done();
    dig_set_current_job(output);
}
