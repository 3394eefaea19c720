// Drawing files against a strict reader of this file's own. It knows a
// narrow, plain form of the ENTITIES section (canonical numbers, each group
// once, LINE, POINT, CIRCLE, ARC and LWPOLYLINE); for a file of that form,
// or one cut short inside its last entity, it says which points, lines and
// arcs the drawing holds, and the importer must keep exactly those. Of any
// file it finds the damaged pairs (a code that is no whole number of 16
// bits, a line too long, a NUL): one before the section's end must refuse
// the drawing, and only a file holding one may be refused so. Whatever the
// input, what is kept lies within a program's numbers.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "zph10/dxf/dxf_entities.h"

namespace {

[[noreturn]] void disagree(const char* what) {
    std::fprintf(stderr, "strict reader and importer disagree: %s\n", what);
    std::abort();
}
void expect(bool ok, const char* what) {
    if (!ok) disagree(what);
}

struct strict_pair {
    bool damaged = false;
    int code = 0;
    std::string value;
};

// The file's lines: split at LF, one CR before it dropped; the last line
// needs no LF.
std::vector<std::string> lines_of(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            line += static_cast<char>(data[i]);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool line_damaged(const std::string& line) {
    return line.size() > 255 || line.find('\0') != std::string::npos;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// A group code: blanks, an optional sign, digits, blanks; 16 bits.
bool whole_code(const std::string& s, int* out) {
    size_t i = 0;
    while (i < s.size() && blank(s[i]))
        ++i;
    int sign = 1;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) sign = s[i++] == '-' ? -1 : 1;
    const size_t digits = i;
    long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if ((v = v * 10 + (s[i] - '0')) > 40000) return false;
    if (i == digits) return false;
    while (i < s.size() && blank(s[i]))
        ++i;
    v *= sign;
    if (i != s.size() || v < -32768 || v > 32767) return false;
    *out = static_cast<int>(v);
    return true;
}

// The pairs of the file up to its first damaged pair (which ends them) or
// its end; a code line without its value line is no pair.
std::vector<strict_pair> pairs_of(const std::vector<std::string>& lines) {
    std::vector<strict_pair> pairs;
    for (size_t i = 0; i < lines.size(); i += 2) {
        strict_pair p;
        if (line_damaged(lines[i]) || !whole_code(lines[i], &p.code)) {
            p.damaged = true;
            pairs.push_back(p);
            break;
        }
        if (i + 1 >= lines.size()) break;
        if (line_damaged(lines[i + 1])) {
            p.damaged = true;
            pairs.push_back(p);
            break;
        }
        p.value = lines[i + 1];
        pairs.push_back(p);
    }
    return pairs;
}

// A pair with group code 0 naming an end of the section or of the file,
// after which the importer may stop.
bool end_marker(const strict_pair& p) {
    if (p.code != 0) return false;
    size_t i = 0;
    while (i < p.value.size() && p.value[i] == ' ')
        ++i;
    const std::string v = p.value.substr(i);
    return v.rfind("ENDSEC", 0) == 0 || v.rfind("ENDEOF", 0) == 0 || v.rfind("EOF", 0) == 0;
}

// The plain form's numbers: an optional minus, at most 3 digits, an
// optional point with at most 6 digits after it; nothing else.
bool plain_number(const std::string& s, double* out) {
    size_t i = s.size() && s[0] == '-' ? 1 : 0;
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    const size_t int_digits = i - start;
    if (int_digits == 0 || int_digits > 3) return false;
    if (i < s.size() && s[i] == '.') {
        const size_t f = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == f || i - f > 6) return false;
    }
    if (i != s.size()) return false;
    *out = std::strtod(s.c_str(), nullptr);
    return true;
}
// A value that is certainly no number: letters only.
bool plain_word(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

struct seg {
    char kind; // 'P' point, 'L' line, 'A' arc
    double x1, y1, z1, x2, y2, z2;
};

// What the strict reader found.
struct strict_view {
    bool plain = false;    // the plain form, whole or cut short in its last entity
    bool cut = false;      // cut short inside its last entity
    int damaged_vertices = 0;
    std::vector<seg> kept; // in file order
};

struct vertex {
    double x, y, bulge;
    bool damaged;
};

bool far_apart(double ax, double ay, double bx, double by) {
    return std::hypot(ax - bx, ay - by) > 0.01;
}

// The segments of a light polyline, its damaged vertices left out; false
// when the form is one the strict reader does not judge (vertices that
// meet, tiny bulges).
bool polyline_segments(const std::vector<vertex>& all, bool closed, strict_view* view) {
    std::vector<vertex> v;
    for (const vertex& p : all) {
        if (p.damaged) ++view->damaged_vertices;
        else v.push_back(p);
    }
    const size_t n = v.size();
    if (n < 2) return true;
    const size_t count = closed ? n : n - 1;
    for (size_t i = 0; i < count; ++i) {
        const vertex& a = v[i];
        const vertex& b = v[(i + 1) % n];
        if (!far_apart(a.x, a.y, b.x, b.y)) return false;
        if (a.bulge != 0 && std::fabs(a.bulge) < 0.01) return false;
        if (std::fabs(a.bulge) > 100) return false;
        // A clockwise arc starts where the chord ends.
        if (a.bulge < 0) view->kept.push_back({'A', b.x, b.y, 0, a.x, a.y, 0});
        else view->kept.push_back({a.bulge > 0 ? 'A' : 'L', a.x, a.y, 0, b.x, b.y, 0});
    }
    return true;
}

// Reads the entities from pairs[at] on; false when they leave the plain form.
bool read_plain(const std::vector<strict_pair>& pairs, size_t at, bool file_cut, strict_view* view) {
    while (at < pairs.size()) {
        const strict_pair& name = pairs[at];
        if (name.damaged || name.code != 0) return false;
        if (name.value == "ENDSEC")
            return at + 2 == pairs.size() && pairs[at + 1].code == 0 && pairs[at + 1].value == "EOF" &&
                   !pairs[at + 1].damaged && !file_cut;
        const std::string kind = name.value;
        if (kind != "LINE" && kind != "POINT" && kind != "CIRCLE" && kind != "ARC" && kind != "LWPOLYLINE")
            return false;
        double g[100] = {};
        bool seen[100] = {};
        std::vector<vertex> verts;
        bool count_seen = false;
        size_t i = at + 1;
        for (; i < pairs.size() && !pairs[i].damaged && pairs[i].code != 0; ++i) {
            const strict_pair& p = pairs[i];
            if (p.code == 8) {
                if (!plain_word(p.value)) return false;
                continue;
            }
            if (kind == "LWPOLYLINE") {
                double d = 0;
                if (p.code == 90) {
                    if (count_seen || !verts.empty() || !plain_number(p.value, &d)) return false;
                    count_seen = true;
                } else if (p.code == 70) {
                    if (seen[70] || !verts.empty() || (p.value != "0" && p.value != "1")) return false;
                    seen[70] = true;
                    g[70] = p.value == "1";
                } else if (p.code == 10 || p.code == 20 || p.code == 42) {
                    if (!count_seen) return false;
                    if (p.code == 10) verts.push_back({0, 0, 0, false});
                    else if (verts.empty()) return false;
                    vertex& v = verts.back();
                    const bool number = plain_number(p.value, &d);
                    if (!number && !plain_word(p.value)) return false;
                    if (!number) v.damaged = true;
                    else (p.code == 10 ? v.x : p.code == 20 ? v.y : v.bulge) = d;
                } else {
                    return false;
                }
                continue;
            }
            const bool allowed = kind == "LINE"     ? (p.code % 10 == 0 || p.code % 10 == 1) && p.code >= 10 && p.code <= 31
                                 : kind == "POINT"  ? p.code == 10 || p.code == 20 || p.code == 30
                                 : kind == "CIRCLE" ? p.code == 10 || p.code == 20 || p.code == 30 || p.code == 40
                                                    : p.code == 10 || p.code == 20 || p.code == 30 ||
                                                          p.code == 40 || p.code == 50 || p.code == 51;
            if (!allowed || seen[p.code] || !plain_number(p.value, &g[p.code])) return false;
            seen[p.code] = true;
        }
        if (i < pairs.size() && pairs[i].damaged) return false;
        if (i == pairs.size()) {
            // The file ends inside this entity: it is counted, not kept.
            view->cut = true;
            view->plain = true;
            return true;
        }
        if (kind == "LINE") {
            if (!seen[10] || !seen[20] || !seen[11] || !seen[21]) return false;
            if (!(std::fabs(g[10] - g[11]) > 0.01 || std::fabs(g[20] - g[21]) > 0.01 ||
                  std::fabs(g[30] - g[31]) > 0.01))
                return false;
            view->kept.push_back({'L', g[10], g[20], g[30], g[11], g[21], g[31]});
        } else if (kind == "POINT") {
            if (!seen[10] || !seen[20]) return false;
            view->kept.push_back({'P', g[10], g[20], g[30], g[10], g[20], g[30]});
        } else if (kind == "CIRCLE" || kind == "ARC") {
            if (!seen[10] || !seen[20] || !seen[40] || g[40] < 0.01) return false;
            double a = 0, b = 360;
            if (kind == "ARC") {
                if (!seen[50] || !seen[51] || std::fabs(g[50] - g[51]) < 0.01) return false;
                a = g[50];
                b = g[51];
            }
            const double r = g[40];
            const auto at_angle = [&](double deg, double* x, double* y) {
                *x = g[10] + r * std::cos(deg * M_PI / 180);
                *y = g[20] + r * std::sin(deg * M_PI / 180);
            };
            seg s{'A', 0, 0, g[30], 0, 0, g[30]};
            at_angle(a, &s.x1, &s.y1);
            at_angle(b, &s.x2, &s.y2);
            // A circle starts and ends at its angle 2 pi.
            if (kind == "CIRCLE") {
                s.x1 = s.x2;
                s.y1 = s.y2;
            }
            view->kept.push_back(s);
        } else {
            if (!polyline_segments(verts, g[70] == 1, view)) return false;
        }
        at = i;
    }
    // Pairs ran out between entities: the file was cut before its end.
    return false;
}

strict_view read_strict(const std::vector<strict_pair>& pairs, bool file_cut) {
    strict_view view;
    if (pairs.size() < 2 || pairs[0].damaged || pairs[0].code != 0 || pairs[0].value != "SECTION" ||
        pairs[1].damaged || pairs[1].code != 2 || pairs[1].value != "ENTITIES")
        return view;
    strict_view found;
    if (read_plain(pairs, 2, file_cut, &found)) {
        found.plain = true;
        return found;
    }
    return view;
}

bool near(double a, double b) {
    return std::fabs(a - b) <= 1e-6 * (1 + std::fabs(a) + std::fabs(b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    fuzz_write("c/zph10/strict.dxf", data, size);
    TEntityList drawing;
    const int r = drawing.Read(fuzz_native("c/zph10/strict.dxf").c_str());
    expect(r == 0 || r == -2 || r == -3 || r == -6, "a result the reader never gives");
    expect(r == 0 || drawing.Count() == 0, "a refused drawing keeps entities");
    bool binary_head = false;
    for (size_t i = 0; i < size && i < 32; ++i)
        binary_head = binary_head || data[i] == 0 || data[i] == 0x1A;
    expect((r == -3) == binary_head, "binary drawing");
    if (binary_head) return 0;

    const std::vector<std::string> lines = lines_of(data, size);
    const std::vector<strict_pair> pairs = pairs_of(lines);
    // A damaged pair refuses the drawing; one before any end marker must.
    const bool damaged = !pairs.empty() && pairs.back().damaged;
    bool damaged_early = damaged;
    for (size_t i = 0; damaged && i + 1 < pairs.size(); ++i)
        if (end_marker(pairs[i])) damaged_early = false;
    if (r == -6) expect(damaged, "refused as damaged, but no pair is");
    if (damaged_early) expect(r == -6, "a damaged pair before the end was passed");

    // Whatever was kept lies within a program's numbers.
    for (TEntityNode* n = drawing.Head(); n; n = n->next)
        for (const tg_pnt3d& p : {n->entity->GetStartPoint(), n->entity->GetEndPoint()})
            expect(std::fabs(p.x) <= 1e6 && std::fabs(p.y) <= 1e6 && std::fabs(p.z) <= 1e6,
                   "an entity beyond a program's numbers was kept");

    // A file whose last line is a code without its value, or whose lines
    // are odd, is cut as well.
    const bool file_cut = lines.size() % 2 == 1;
    const strict_view view = read_strict(pairs, file_cut);
    if (!view.plain) return 0;
    expect(r == (view.kept.empty() ? -2 : 0), "the plain form's result");
    expect(drawing.skipped.cut_short == (view.cut ? 1 : 0), "the entity cut short");
    expect(drawing.skipped.damaged_vertices == view.damaged_vertices, "the damaged vertices");
    expect(drawing.skipped.out_of_range == 0 && drawing.skipped.coincident == 0,
           "a plain entity was counted as not imported");
    size_t i = 0;
    for (TEntityNode* n = drawing.Head(); n; n = n->next, ++i) {
        expect(i < view.kept.size(), "an entity the drawing does not hold");
        const seg& s = view.kept[i];
        const char kind = n->Kind() == DXF_KIND_POINT ? 'P' : n->Kind() == DXF_KIND_LINE ? 'L' : 'A';
        expect(kind == s.kind, "an entity of another kind");
        const tg_pnt3d a = n->entity->GetStartPoint(), b = n->entity->GetEndPoint();
        expect(near(a.x, s.x1) && near(a.y, s.y1) && near(a.z, s.z1), "an entity's start");
        expect(near(b.x, s.x2) && near(b.y, s.y2) && near(b.z, s.z2), "an entity's end");
    }
    expect(i == view.kept.size(), "an entity of the drawing is missing");
    return 0;
}
