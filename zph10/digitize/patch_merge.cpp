/*
 * Turns the listed patch files into one output, reading them line by line and carrying a single
 * merge_state through all of them. patch_merge opens the output, resets the per-patch state for a
 * table entry and hands its lines to normal_rules or five_axis_rules, depending on the section
 * markers seen so far. Both try header_rule first, then pass codes through or make points, which
 * rotate_back brings into the common frame. Header lines must come in order, because the rotation
 * centres are built from values read earlier. The output is committed at the end, or abandoned
 * when a patch cannot be opened.
 */
#include "zph10/digitize/patch_merge.h"

#include "zph10/base/job_status.h"
#include "zph10/base/os_file.h"
#include "zph10/digitize/dig_files.h"
#include "zph10/digitize/digitize_ui.h"
#include "zph10/digitize/patch_table.h"
#include "zph10/geometry/points_lines.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// A match anywhere in the line counts and case matters, so the order of the tests in the rule sets
// decides which rule a line falls to.
bool has(const std::string& line, const char* key) {
    return line.find(key) != std::string::npos;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream split(text);
    std::vector<std::string> w;
    for (std::string t; split >> t;)
        w.push_back(t);
    return w;
}

// The number after a word's first character (its letter).
double word_value(const std::string& word) {
    return word.size() > 1 ? std::atof(word.c_str() + 1) : 0.0;
}

// "%s %lf" pairs of a header line from its second character on.
int read_pairs(const std::string& line, double* values, int count) {
    // Counts complete pairs, so a caller can demand the full number: "; Y 1.5 Z 2.0" with a count
    // of 2 gives 1.5 and 2.0 and returns 2. The labels themselves are not checked.
    if (line.size() < 2) return 0;
    std::istringstream in(line.substr(1));
    int n = 0;
    std::string label;
    for (; n < count; ++n) {
        if (!(in >> label >> values[n])) break;
    }
    return n;
}

struct merge_state {
    FILE* out = nullptr;
    int mode = MERGE_VIEW;
    // Per patch.
    int colour = 14, layer = 1;
    int type = 1;
    bool first_x = true;
    // While brk is set, the next point starts a new chain instead of being joined to last_out.
    bool brk = true, first_point = true;
    bool header_seen = false;
    bool five_axis = false; // inside a 5-axis directed section (across patches)
    double wcs[5] = {};
    double a = 0, b = 0, cy = 0, cz = 0, cx = 0, cz2 = 0, csr = 0;
    double prev[3] = {};
    double last_out[5] = {};
    bool rapid = false;
    // 5-axis segment analysis.
    double kept[3] = {}, prev_dir[3] = {}, prev_len = 0, prev_angle = 0;
    bool corner = false;
};

// five_axis is left alone because a section may run on into the next patch file. last_out keeps
// the previous patch's point too; brk stops a DXF line from it, and a prev_len of 0 stops an angle
// being measured against it.
void reset_patch(merge_state& m) {
    m.type = 1;
    m.first_x = true;
    m.brk = m.first_point = true;
    m.header_seen = false;
    for (double& w : m.wcs)
        w = 0;
    m.a = m.b = m.cy = m.cz = m.cx = m.cz2 = m.csr = 0;
    for (double& p : m.prev)
        p = 0;
    m.rapid = false;
    m.prev_len = m.prev_angle = 0;
    m.corner = false;
}

// Rotation back by b about (cx, cz2) in XZ, then by a about (cy, cz) in YZ.
void rotate_back(const merge_state& m, double a, double b, const double p[3], double out[3]) {
    // With both centres at 0, a at 0 and b at 90 degrees, (1, 0, 0) becomes (0, 0, 1). The YZ turn
    // works on z1, the Z already turned by b, so the two steps cannot be swapped.
    const double x1 = m.cx + std::cos(b) * (p[0] - m.cx) - std::sin(b) * (p[2] - m.cz2);
    const double z1 = m.cz2 + std::cos(b) * (p[2] - m.cz2) + std::sin(b) * (p[0] - m.cx);
    const double y2 = m.cy + std::cos(a) * (p[1] - m.cy) - std::sin(a) * (z1 - m.cz);
    const double z2 = m.cz + std::cos(a) * (z1 - m.cz) + std::sin(a) * (p[1] - m.cy);
    out[0] = x1;
    out[1] = y2;
    out[2] = z2;
}

void dxf_line(merge_state& m, const double p[3]) {
    // After a break the point is just remembered as a start: points A, B, C following one give the
    // two lines A-B and B-C.
    if (!m.brk) {
        std::fprintf(m.out, "  0\nLINE\n  8\n%d\n  62\n%d\n  6\nCONTINUOUS\n", m.layer, m.colour);
        std::fprintf(m.out, "  10\n%9.4lf\n  20\n%9.4lf\n  30\n%9.4lf\n", m.last_out[0],
                     m.last_out[1], m.last_out[2]);
        std::fprintf(m.out, "  11\n%9.4lf\n  21\n%9.4lf\n  31\n%9.4lf\n", p[0], p[1], p[2]);
    }
    m.brk = false;
    for (int i = 0; i < 3; ++i)
        m.last_out[i] = p[i];
}

void write_point(merge_state& m, const double p[3]) {
    double q[3];
    rotate_back(m, m.a, m.b, p, q);
    if (m.mode == MERGE_DXF) {
        dxf_line(m, q);
    } else {
        std::fprintf(m.out, "%sX%-9.4f Y%-9.4f Z%-9.4f\n", m.rapid ? "G0 " : "", q[0], q[1], q[2]);
    }
    m.rapid = false;
}

// Header lines both rule sets read; true when the line was one of them.
bool header_rule(merge_state& m, const std::string& line, FILE* in) {
    if (has(line, "Graph Info")) {
        m.type = 0;
        return true;
    }
    if (has(line, "Axis to move first is")) {
        m.first_x = has(line, "X");
        return true;
    }
    std::string next;
    if (has(line, "Current WCS")) {
        if (m.mode == MERGE_VIEW) std::fprintf(m.out, "M10%02d  ; Backplot color\n", m.colour);
        if (dig_read_line(in, next)) read_pairs(next, m.wcs, 5);
        return true;
    }
    if (has(line, "Center of Rotation A axis")) {
        double v[2] = {};
        if (dig_read_line(in, next) && read_pairs(next, v, 2) == 2) {
            m.cy = m.wcs[1] - v[0];
            m.cz = v[1];
        }
        return true;
    }
    if (has(line, "Center of Rotation B axis")) {
        double v[2] = {};
        if (dig_read_line(in, next) && read_pairs(next, v, 2) == 2) {
            m.cx = m.wcs[0] - v[0];
            // cz holds the file's raw number until here, and cz2 needs it raw, so cz is converted
            // last: with a WCS Z of 10, an A value of 4 and a B value of 6, cz2 is 2 and cz then
            // becomes 6. The WCS and A lines must therefore come before this one.
            m.cz2 = v[1] - m.cz;
            m.cz = m.wcs[2] - m.cz;
        }
        return true;
    }
    return false;
}

double after_equals(const std::string& line) {
    const size_t at = line.find('=');
    return at == std::string::npos ? 0.0 : std::atof(line.c_str() + at + 1);
}

// A rapid "G0 X Y Z": its second to fourth words.
void rapid_rule(merge_state& m, const std::vector<std::string>& w) {
    // Words are taken by position, not by letter: "G0 X1 Y2" sets X and Y and keeps the old Z.
    for (int i = 0; i < 3 && size_t(i) + 1 < w.size(); ++i)
        m.prev[i] = word_value(w[size_t(i) + 1]);
    m.rapid = true;
    m.brk = true;
    if (m.mode == MERGE_VIEW) write_point(m, m.prev);
}

void normal_rules(merge_state& m, const std::string& line, FILE* in) {
    // Header lines go first because their text holds capitals such as the G of "Graph Info", which
    // the letter tests further down would take for codes.
    if (header_rule(m, line, in)) return;
    if (has(line, "A axis angle =")) {
        m.a = after_equals(line) * M_PI / 180.0;
        return;
    }
    if (has(line, "B axis angle =")) {
        m.b = after_equals(line) * -M_PI / 180.0;
        return;
    }
    if (has(line, "::::") || (!line.empty() && line[0] == ';')) return;
    if (has(line, "F") || has(line, "M") || has(line, "G1")) {
        // Feeds and M codes belong to the view program only.
        if (m.mode == MERGE_VIEW) std::fprintf(m.out, "%s\n", line.c_str());
        return;
    }
    const std::vector<std::string> w = words_of(line);
    if (has(line, "G")) {
        rapid_rule(m, w);
        return;
    }
    double p[3] = {m.prev[0], m.prev[1], m.prev[2]};
    if (w.size() == 3) {
        for (int i = 0; i < 3; ++i)
            p[i] = word_value(w[size_t(i)]);
    } else if (w.size() == 2) {
        p[m.first_x ? 0 : 1] = word_value(w[0]);
        p[2] = word_value(w[1]);
    } else {
        return;
    }
    // second is the axis that steps between passes. With type 0 and X first, a Y going from 0 to
    // 0.1 breaks the chain, so no line joins the two passes; with type 1 a change of Z does the
    // same between levels.
    const int second = m.first_x ? 1 : 0;
    if ((m.type == 1 && p[2] != m.prev[2]) || (m.type == 0 && p[second] != m.prev[second]))
        m.brk = true;
    if (m.mode == MERGE_DXF && m.type == 0 && w.size() == 3) m.brk = true;
    for (int i = 0; i < 3; ++i)
        m.prev[i] = p[i];
    write_point(m, p);
}

double vec_len(const double d[3]) {
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void five_axis_rules(merge_state& m, const std::string& line, FILE* in) {
    if (header_rule(m, line, in)) return;
    if (has(line, "Digitize Diameter")) return;
    if (has(line, "CSR Angle:")) {
        m.csr = (line.size() > 14 ? std::atof(line.c_str() + 14) : 0.0) * -M_PI / 180.0;
        return;
    }
    // Lines here carry one extra leading character, so the semicolon is looked for in second place
    // and the coordinates are split from the second character on.
    if (has(line, "::::") || (line.size() > 1 && line[1] == ';')) return;
    if (has(line, "F") || has(line, "M") || has(line, "G1")) {
        if (m.mode == MERGE_VIEW) std::fprintf(m.out, "%s\n", line.c_str());
        return;
    }
    if (has(line, "G")) {
        rapid_rule(m, words_of(line));
        return;
    }
    if (has(line, "A axis angle =") || has(line, "B axis angle =")) return;
    const std::vector<std::string> w = words_of(line.size() > 1 ? line.substr(1) : std::string());
    // A point here carries its own two rotary angles as fourth and fifth words, which is why the
    // angle header lines are skipped.
    if (w.size() != 5) return;
    double p[5];
    for (int i = 0; i < 5; ++i)
        p[i] = word_value(w[size_t(i)]);
    const int second = m.first_x ? 1 : 0;
    if (p[2] != m.prev[2] || (m.type == 0 && p[second] != m.prev[second])) m.brk = true;
    // A previous Z of exactly 0 counts as no point yet, the state reset_patch leaves.
    if (m.prev[2] == 0) m.first_point = true;
    if (m.mode == MERGE_DXF && m.type == 0) m.brk = true;
    for (int i = 0; i < 3; ++i)
        m.prev[i] = p[i];
    const double a = p[3] * M_PI / 180.0, b = p[4] * -M_PI / 180.0;
    double xy[3] = {p[0], p[1], p[2]};
    if (m.csr != 0) {
        xy[0] = std::cos(m.csr) * p[0] - std::sin(m.csr) * p[1];
        xy[1] = std::sin(m.csr) * p[0] + std::cos(m.csr) * p[1];
    }
    double q[3];
    rotate_back(m, a, b, xy, q);
    // Segment analysis: collapse points that stay near the kept point, find corners.
    if (m.first_point)
        for (int i = 0; i < 3; ++i)
            m.kept[i] = q[i];
    const double to_kept[3] = {q[0] - m.kept[0], q[1] - m.kept[1], q[2] - m.kept[2]};
    // In the view, kept moves on at the first point and at corners, so a point 0.003 away from it
    // is written at the kept position itself.
    const bool collapsed = !m.first_point && vec_len(to_kept) <= 0.005;
    if (collapsed)
        for (int i = 0; i < 3; ++i)
            q[i] = m.kept[i];
    const double d[3] = {q[0] - m.last_out[0], q[1] - m.last_out[1], q[2] - m.last_out[2]};
    const double len = vec_len(d);
    double angle = 0;
    if (m.prev_len != 0 && len != 0) {
        const double dot =
            (d[0] * m.prev_dir[0] + d[1] * m.prev_dir[1] + d[2] * m.prev_dir[2]) / (len * m.prev_len);
        // Rounding can carry the quotient slightly past 1 or -1, outside the range of an arc
        // cosine.
        angle = acosdeg(std::max(-1.0, std::min(1.0, dot)));
        // Just the first sharp turn counts: 50 after 10 is a corner, 50 after 45 is not.
        if (angle >= 40 && m.prev_angle <= 40) m.corner = true;
    }
    if (m.mode == MERGE_DXF) {
        dxf_line(m, q);
        return;
    }
    std::fprintf(m.out, "%sX%-9.5f Y%-9.5f Z%-9.5f ; Angle: %-9.5f Length: %-9.5f\n",
                 (m.corner && !m.first_point) ? "\n" : "", q[0], q[1], q[2], angle, len);
    if (m.corner || collapsed)
        for (int i = 0; i < 3; ++i)
            m.kept[i] = q[i];
    for (int i = 0; i < 3; ++i) {
        m.last_out[i] = q[i];
        m.prev_dir[i] = d[i];
    }
    m.prev_len = len;
    m.prev_angle = angle;
    m.first_point = m.corner = false;
    m.type = 1;
    m.rapid = false;
}

} // namespace

void patch_merge(const std::string& output, int mode, int* status, int show) {
    *status = 0;
    dig_output out;
    if (!dig_output_open(out, output)) {
        *status = STATUS_OUTPUT_OPEN;
        if (show) dig_show_file_error("Unable to open %s", output);
        return;
    }
    merge_state m;
    m.out = out.f;
    m.mode = mode;
    if (mode == MERGE_DXF) std::fprintf(out.f, "  0\nSECTION\n  2\nENTITIES\n");
    const std::string dir = dig_directory();
    for (int i = 0; i < patch_count; ++i) {
        std::string name = patch_table[i].name;
        if (!name.empty() && name.back() == '\n') name.pop_back();
        const std::string path = dir + name;
        FILE* in = osi_access(path.c_str(), 0) == 0 ? osi_fopen(path.c_str(), "r") : nullptr;
        if (!in) {
            // The output stays as it was: no drawing without its trailer.
            dig_output_abandon(out);
            *status = -1;
            dig_show_file_error("Unable to open %s\n Fix file and try again", path);
            return;
        }
        reset_patch(m);
        m.colour = patch_table[i].colour;
        m.layer = patch_table[i].layer;
        if (mode == MERGE_VIEW) {
            // A 5-axis section still open from the previous patch runs on, so the program start is
            // not written again.
            if (!m.five_axis) std::fprintf(out.f, "M25\nX0Y0Z0\nG1 F45\n");
            std::fprintf(out.f, ";Original file: %s\n", path.c_str());
        }
        std::string line;
        while (dig_read_line(in, line)) {
            if (has(line, "5 Axis Directed Digitizing")) {
                m.type = 2;
                m.five_axis = true;
            }
            if (has(line, "CAM Digitize Info")) m.type = 1;
            // These words end a 5-axis section before the line is dispatched, so the line itself
            // already goes by the normal rules. radial_run.cpp writes "containment radius" in its
            // first header line.
            if (has(line, "Graph Info") || has(line, "containment radius") || has(line, "CAM")) {
                m.header_seen = true;
                m.five_axis = false;
            }
            if (m.five_axis)
                five_axis_rules(m, line, in);
            else
                normal_rules(m, line, in);
        }
        std::fclose(in);
    }
    if (mode == MERGE_DXF) std::fprintf(out.f, "  0\nENDSEC\n  0\nEOF\n");
    if (!dig_output_commit(out)) {
        *status = STATUS_OUTPUT_WRITE;
        if (show) dig_show_file_error("Unable to write %s", output);
        return;
    }
    if (show) dig_show_done();
}
