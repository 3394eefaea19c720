/*
 * Turns a digitize data file into plain X, Y, Z point lines. export_dig_text takes steps, centres
 * and angles from the leading comment lines through read_dig_header, then opens the input again
 * and walks it line by line. Coordinates are modal: parse_point_words overwrites just the words a
 * line carries, and transform_point turns the result into an output point. That point waits in
 * text_out until the next one arrives, so it can still be replaced when a 5-axis row closes on its
 * start. The last held point has to be flushed before the output is committed.
 */
#include "zph10/digitize/dig_text.h"

#include "zph10/base/os_file.h"
#include "zph10/base/str_util.h"
#include "zph10/digitize/dig_files.h"
#include "zph10/geometry/points_lines.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// The most points one traverse fills in: a million of the finest grid step
// span 100 inches; a larger gap comes of a damaged file.
constexpr double DIG_FILL_MAX = 1000000;

bool has(const std::string& line, const char* key) {
    return line.find(key) != std::string::npos;
}

// Leaves *value alone when the key or a number after it is missing, so header defaults survive.
bool number_after(const std::string& line, const char* key, double* value) {
    const size_t at = line.find(key);
    if (at == std::string::npos) return false;
    return parse_number_word(line.c_str() + at + std::strlen(key), value);
}

std::string trimmed(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return line.substr(i);
}

double distance(const dig_point& p, const dig_point& q) {
    const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Equal native paths settle it without touching the disk. Otherwise the file system is asked,
// which also catches two spellings of one existing file; an error there, as for an output that
// does not exist yet, counts as different.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    const std::string na = osi_native_path_str(a), nb = osi_native_path_str(b);
    if (na == nb) return true;
    return std::filesystem::equivalent(na, nb, ec) && !ec;
}

// Output delayed by one point: held is the formatted line not yet written, empty when nothing
// waits.
struct text_out {
    FILE* f = nullptr;
    std::string held;
};

// Writes the point held before and keeps p in its place, so whatever is written directly to the
// file next lands ahead of p.
void text_hold_point(text_out& t, const dig_point& p) {
    if (!t.held.empty()) std::fputs(t.held.c_str(), t.f);
    char line[200];
    std::snprintf(line, sizeof line, "X%-9.6f Y%-9.6f Z%-9.6f\n", p.x, p.y, p.z);
    t.held = line;
}

void text_flush_point(text_out& t) {
    if (!t.held.empty()) std::fputs(t.held.c_str(), t.f);
    t.held.clear();
}

// Writes the grid points between prev and next along the first axis that a
// traverse at the lowest Z passed without touching.
void fill_gap_points(text_out& t, const dig_header& h, const dig_point& prev,
                     const dig_point& next) {
    // A change of Z or of a rotary angle between the two points means this was no level traverse,
    // so nothing is filled in.
    if (prev.z != next.z || prev.a != next.a || prev.b != next.b) return;
    // The held point is prev; it must be in the file before the filled points that follow it.
    text_flush_point(t);
    const double step = h.first_x ? h.x_step : h.y_step;
    // A zero step cannot walk anywhere.
    if (!(std::fabs(step) > 0)) return;
    dig_point p = prev;
    // pos refers into p, so moving it moves the point handed to transform_point while the other
    // coordinates stay those of prev.
    double& pos = h.first_x ? p.x : p.y;
    const double start = pos;
    const double end = h.first_x ? next.x : next.y;
    const double dir = end > start ? 1.0 : -1.0;
    const double a = std::fabs(step);
    // The points are counted first and placed from the start: adding the
    // step over and over stops moving once the position dwarfs the step,
    // and a damaged file would never end. A gap of more than DIG_FILL_MAX
    // points is left unfilled.
    const double gap = std::fabs(end - start);
    // The negated comparison also turns away a NaN gap. Half a step of tolerance keeps uneven
    // spacing from being filled: from 0 to 1 with step 0.25, count is floor(0.625 / 0.25) + 1 = 3,
    // giving 0.25, 0.5 and 0.75.
    if (!(gap > 1.5 * a)) return;
    const double count = std::floor((gap - 1.5 * a) / a) + 1;
    if (!(count <= DIG_FILL_MAX)) return;
    for (long i = 1; i <= static_cast<long>(count); ++i) {
        pos = start + dir * a * static_cast<double>(i);
        // Tests the gap again from the previous position, in case rounding made count one too
        // high.
        if (!(std::fabs(end - (pos - dir * a)) > 1.5 * a)) break;
        dig_point q;
        transform_point(h, p, &q);
        std::fprintf(t.f, "      X%-9.6f Y%-9.6f Z%-9.6f\n", q.x, q.y, q.z);
    }
}

} // namespace

bool text_export_onto_input(const std::string& output, const std::string& input) {
    return same_file(output, input);
}

bool is_digitize_file(const std::string& path) {
    FILE* f = osi_fopen(path.c_str(), "r");
    if (!f) return false;
    std::string line;
    // The first line alone decides, and just its first 500 characters; the keys are matched with
    // their exact case.
    dig_read_line(f, line);
    std::fclose(f);
    if (line.size() > 500) line.resize(500);
    for (const char* key : {"; containment radius =", "****** Graph Info ******",
                            "Digitize Info ******", "dig_type 5 Axis Directed Digitizing",
                            "5-Axis Manual"})
        if (has(line, key)) return true;
    return false;
}

// Collects the characters by hand and converts them at the end. An exponent is not taken, so "1e5"
// gives 1, and a second point refuses the whole word. On false *value is unchanged, which
// parse_point_words relies on to keep the earlier coordinate.
bool parse_number_word(const char* text, double* value) {
    while (*text == ' ' || *text == '\t')
        ++text;
    std::string n;
    bool sign = false, point = false, digit = false;
    for (; *text; ++text) {
        const char c = *text;
        if (c == '+' || c == '-') {
            if (sign || !n.empty()) {
                // A sign after digits ends the number, so "12-3" gives 12; a sign after a mere
                // sign or point, as in "+-" or ".-", is refused.
                if (!n.empty() && digit) break;
                return false;
            }
            sign = true;
        } else if (c == '.') {
            if (point) return false;
            point = true;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        } else {
            digit = true;
        }
        n.push_back(c);
    }
    if (!digit) return false;
    *value = std::strtod(n.c_str(), nullptr);
    return true;
}

// Resets *h first, so fields without a line in the file hold their defaults. Lines are matched
// with their original case, unlike the point lines in export_dig_text.
bool read_dig_header(const std::string& path, dig_header* h) {
    *h = dig_header{};
    FILE* f = osi_fopen(path.c_str(), "r");
    if (!f) return false;
    std::string raw;
    const auto next_line = [&](std::string& out) {
        if (!dig_read_line(f, raw)) return false;
        out = trimmed(raw);
        return true;
    };
    std::string line, next;
    while (next_line(line)) {
        // The header ends at the first line that is empty or does not begin with ';' or ':'.
        if (line.empty() || (line[0] != ';' && line[0] != ':')) break;
        double v = 0;
        if (number_after(line, "Step Amount X axis =", &v)) h->x_step = v;
        if (number_after(line, "Step Amount Y axis =", &v)) h->y_step = v;
        if (number_after(line, "z step =", &v)) h->z_step = v;
        if (has(line, "5 Axis Directed Digitizing"))
            h->type = 2;
        else if (has(line, "Graph Info"))
            h->type = 0;
        else if (has(line, "CAM Digitize Info"))
            h->type = 1;
        // The centre values stand on the line after the title, so that line is consumed here and
        // is not tested for other keys.
        if (has(line, "Center of Rotation A axis") && next_line(next)) {
            number_after(next, "Y:", &h->a_centre_y);
            number_after(next, "Z:", &h->a_centre_z);
        }
        if (has(line, "Center of Rotation B axis") && next_line(next)) {
            number_after(next, "X:", &h->b_centre_x);
            number_after(next, "Z:", &h->b_centre_z);
        }
        if (has(line, "Axis to move first is Y axis")) h->first_x = 0;
        if (has(line, "Axis to move first is X axis")) h->first_x = 1;
        number_after(line, "A axis angle =", &h->a_angle);
        number_after(line, "B axis angle =", &h->b_angle);
        // Degrees to radians with the sign turned, so that transform_point rotates back: a CSR
        // angle of 90 becomes -pi/2.
        if (number_after(line, "CSR Angle:", &v)) h->rotation = v * -M_PI / 180.0;
        if (has(line, "Current WCS") && next_line(next)) {
            const char* keys[] = {"X:", "Y:", "Z:", "A:", "B:"};
            for (int i = 0; i < 5; ++i)
                number_after(next, keys[i], &h->wcs[i]);
        }
    }
    std::fclose(f);
    return true;
}

// Words absent from the line keep their values in *p. Comment lines are passed over, as are lines
// with "no data", the mark dig_begin_further_patch puts on the operator's G-code lines, whose
// words are not measured points.
void parse_point_words(dig_point* p, const std::string& line) {
    const std::string t = trimmed(line);
    if ((!t.empty() && t[0] == ';') || has(t, "no data")) return;
    double* values[] = {&p->x, &p->y, &p->z, &p->a, &p->b};
    const char letters[] = "xyzab";
    for (int i = 0; i < 5; ++i) {
        const size_t at = t.find(letters[i]);
        if (at != std::string::npos) parse_number_word(t.c_str() + at + 1, values[i]);
    }
}

// Three rotations in fixed order: X and Y by the coordinate rotation, then X and Z about the B
// centre, then Y and Z about the A centre using the Z from the B step. With zero angles the point
// comes out unchanged. With centres at 0 and b = 90, the point X0 Z1 becomes X1 Z0.
void transform_point(const dig_header& h, const dig_point& p, dig_point* out) {
    double x = p.x, y = p.y;
    const double r = h.rotation;
    if (r != 0) {
        x = std::cos(r) * p.x - std::sin(r) * p.y;
        y = std::cos(r) * p.y + std::sin(r) * p.x;
    }
    const double B = p.b * -M_PI / 180.0, A = p.a * M_PI / 180.0;
    const double cy = h.wcs[1] - h.a_centre_y, cx = h.wcs[0] - h.b_centre_x;
    const double cz2 = h.b_centre_z - h.a_centre_z, cz = h.wcs[2] - h.a_centre_z;
    const double x1 = cx + std::cos(B) * (x - cx) - std::sin(B) * (p.z - cz2);
    const double z1 = cz2 + std::cos(B) * (p.z - cz2) + std::sin(B) * (x - cx);
    const double y2 = cy + std::cos(A) * (y - cy) - std::sin(A) * (z1 - cz);
    const double z2 = cz + std::cos(A) * (z1 - cz) + std::sin(A) * (y - cy);
    *out = dig_point{x1, y2, z2, p.a, p.b};
}

int export_dig_text(const std::string& output, const std::string& input) {
    dig_header h;
    read_dig_header(input, &h);
    // The spacing between rows: Z for type 1, otherwise the step of the axis that does not run
    // along the row.
    const double row_step = h.type == 1 ? h.z_step : (h.first_x ? h.y_step : h.x_step);
    // Tested before the output is opened, and the input is opened before it too, so a refusal or a
    // missing input leaves no temporary file behind.
    if (text_export_onto_input(output, input)) return 3;
    FILE* in = osi_fopen(input.c_str(), "r");
    if (!in) return 1;
    dig_output out;
    if (!dig_output_open(out, output)) {
        std::fclose(in);
        return 2;
    }
    text_out t;
    t.f = out.f;
    dig_point point, prev, prev_out, kept;
    point.a = prev.a = h.a_angle;
    point.b = prev.b = h.b_angle;
    int changed_count = 0;
    double last_row = 0;
    double prev_seg[3] = {}, prev_len = 0, prev_angle = 0;
    std::string line;
    while (dig_read_line(in, line)) {
        // parse_point_words looks for lower-case letters and "no data".
        std::transform(line.begin(), line.end(), line.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        parse_point_words(&point, line);
        const bool changed = point.x != prev.x || point.y != prev.y || point.z != prev.z ||
                             point.a != prev.a || point.b != prev.b;
        dig_point q;
        transform_point(h, point, &q);
        const double seg[3] = {q.x - prev_out.x, q.y - prev_out.y, q.z - prev_out.z};
        const double d = distance(q, prev_out);
        double angle = 0;
        bool row_break = false;
        const double second = h.first_x ? point.y : point.x;
        // With two points out, prev_seg joins two real points; the segment before that starts at
        // the zero-initialised prev_out.
        if (changed_count > 1) {
            if (h.type == 2 && changed) {
                if (d > 0 && prev_len > 0) {
                    const double dot =
                        (seg[0] * prev_seg[0] + seg[1] * prev_seg[1] + seg[2] * prev_seg[2]) /
                        (d * prev_len);
                    // Rounding can push the cosine slightly past 1 or -1, where the arc cosine is
                    // undefined.
                    angle = acosdeg(std::max(-1.0, std::min(1.0, dot)));
                }
                // A turn of 40 degrees or more starts a new row unless the turn before it was
                // already above 40, so one sharp corner spread over two points breaks once.
                if (angle >= 40 && prev_angle <= 40) {
                    // The finished row ended within 0.1 of its first point, so its last point,
                    // still held, is replaced by that first point and the loop closes exactly.
                    if (distance(prev_out, kept) <= 0.1 && distance(prev_out, kept) > 0) {
                        t.held.clear();
                        text_hold_point(t, kept);
                        text_flush_point(t);
                    }
                    kept = q;
                    row_break = true;
                }
            } else if (h.type == 1) {
                row_break = std::fabs(point.z - last_row) > 0.25 * row_step;
            } else if (h.type == 0) {
                // A quarter of the row step separates a new row from scatter: with a step of 0.1,
                // a shift of more than 0.025 across the row breaks it.
                row_break = std::fabs(second - last_row) > 0.25 * row_step;
                last_row = second;
            }
        }
        // A row change is not a gap within a row, and prev has to be a real point before anything
        // is filled from it.
        if (h.type == 0 && changed && changed_count >= 1 && !row_break)
            fill_gap_points(t, h, prev, point);
        if (changed) {
            ++changed_count;
            text_hold_point(t, q);
        }
        // The new point is merely held while the one before it is already written, so the empty
        // line falls between the two rows.
        if (row_break) std::fputc('\n', t.f);
        if (changed) {
            prev = point;
            prev_out = q;
            last_row = h.type == 1 ? point.z : second;
            for (int i = 0; i < 3; ++i)
                prev_seg[i] = seg[i];
            prev_len = d;
            prev_angle = angle;
            if (changed_count == 1) kept = q;
        }
    }
    // The last row has no following corner to close it, so the same replacement is made here.
    if (h.type == 2 && distance(prev_out, kept) < 0.1) {
        if (distance(prev_out, kept) > 0) {
            t.held.clear();
            text_hold_point(t, kept);
        }
    }
    text_flush_point(t);
    std::fputc('\n', t.f);
    std::fclose(in);
    // A failed write shows up at the commit, which then leaves an existing output file as it was.
    return dig_output_commit(out) ? 0 : 2;
}
