// What the clean-out tests measure on a posted program, from its own G-code:
// the moves read back, how near the cuts below the surface come to the
// walls and islands of the pocket they were made from.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zph10/toolpath/tests/cleanout_shapes.h"

struct pocket {
    std::string name;
    shape boundary;
    std::vector<shape> islands;
};

// The circle round an outline: its centre and radius.
inline std::array<double, 3> bounding_circle(const shape& o) {
    if (o.round) return {o.cx, o.cy, o.radius};
    double cx = 0, cy = 0, r = 0;
    for (const auto& p : o.corners) cx += p[0] / double(o.corners.size()), cy += p[1] / double(o.corners.size());
    for (const auto& p : o.corners) r = std::max(r, std::hypot(p[0] - cx, p[1] - cy));
    return {cx, cy, r};
}

// How far a tool centre at (x, y) keeps from the material it must leave: its
// distance to the nearest wall or island, negative when it stands inside an
// island or outside the pocket. Islands whose circle lies further off than
// the nearest wall found are not measured.
inline double clearance(const pocket& p, const std::vector<std::array<double, 3>>& circles, double x, double y) {
    double d = outline_distance(p.boundary, x, y);
    bool material = !inside(p.boundary, x, y);
    for (size_t k = 0; k < p.islands.size(); ++k) {
        if (std::hypot(x - circles[k][0], y - circles[k][1]) - circles[k][2] > d) continue;
        d = std::min(d, outline_distance(p.islands[k], x, y));
        material = material || inside(p.islands[k], x, y);
    }
    return material ? -d : d;
}

// ---- the posted G-code, read back ---------------------------------------------

// One move of the posted program: its kind (0 rapid, 1 feed, 2 clockwise,
// 3 counter-clockwise), where it starts and ends, and an arc's centre.
struct move {
    int kind;
    double from[3], to[3];
    std::array<double, 2> centre;
    int line;
    int tool; // the last T word before it (0: none)
};

// The moves of a posted program: absolute or incremental words, modal
// motion, arc centres as I and J from the start. Lines starting with ';' or
// '(' and the text after ';' are comments.
inline std::vector<move> moves_of(const std::string& text) {
    std::vector<move> out;
    double at[3] = {0, 0, 0};
    int motion = 0, line_number = 0, tool = 0;
    bool incremental = false;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        ++line_number;
        l = l.substr(0, l.find(';'));
        double word[26] = {};
        bool has[26] = {};
        for (size_t i = 0; i < l.size();) {
            const char c = char(std::toupper(static_cast<unsigned char>(l[i])));
            if (c < 'A' || c > 'Z') {
                ++i;
                continue;
            }
            char* end = nullptr;
            const double v = std::strtod(l.c_str() + i + 1, &end);
            const size_t used = size_t(end - l.c_str());
            if (used == i + 1) {
                ++i;
                continue;
            }
            if (c == 'G') {
                const int g = int(std::lround(v));
                if (g >= 0 && g <= 3) motion = g;
                if (g == 90 || g == 91) incremental = g == 91;
            } else {
                word[c - 'A'] = v, has[c - 'A'] = true;
            }
            i = used;
        }
        if (has['T' - 'A']) tool = int(std::lround(word['T' - 'A']));
        if (!has['X' - 'A'] && !has['Y' - 'A'] && !has['Z' - 'A']) continue;
        move m{};
        m.kind = motion, m.line = line_number, m.tool = tool;
        std::copy(at, at + 3, m.from);
        for (int axis = 0; axis < 3; ++axis) {
            const int w = "XYZ"[axis] - 'A';
            if (has[w]) at[axis] = incremental ? at[axis] + word[w] : word[w];
        }
        std::copy(at, at + 3, m.to);
        m.centre = {m.from[0] + word['I' - 'A'], m.from[1] + word['J' - 'A']};
        out.push_back(m);
    }
    return out;
}

// A move as a function of the distance travelled along it in the plane.
struct path_of {
    const move& m;
    double length = 0, r0 = 0, r1 = 0, a0 = 0, sweep = 0;
    explicit path_of(const move& mv) : m(mv) {
        if (m.kind >= 2) {
            r0 = std::hypot(m.from[0] - m.centre[0], m.from[1] - m.centre[1]);
            r1 = std::hypot(m.to[0] - m.centre[0], m.to[1] - m.centre[1]);
            a0 = std::atan2(m.from[1] - m.centre[1], m.from[0] - m.centre[0]);
            sweep = std::atan2(m.to[1] - m.centre[1], m.to[0] - m.centre[0]) - a0;
            if (m.kind == 2) sweep = -sweep;
            while (sweep <= 1e-9) sweep += 2 * M_PI;
            length = sweep * std::max(r0, r1);
        } else {
            length = std::hypot(m.to[0] - m.from[0], m.to[1] - m.from[1]);
        }
    }
    std::array<double, 3> at(double travelled) const {
        const double t = length > 0 ? std::min(1.0, travelled / length) : 1.0;
        const double z = m.from[2] + t * (m.to[2] - m.from[2]);
        if (m.kind < 2) return {m.from[0] + t * (m.to[0] - m.from[0]), m.from[1] + t * (m.to[1] - m.from[1]), z};
        const double a = a0 + (m.kind == 3 ? 1 : -1) * sweep * t, r = r0 + t * (r1 - r0);
        return {m.centre[0] + r * std::cos(a), m.centre[1] + r * std::sin(a), z};
    }
};

// The tool path's least clearance below the surface, and where.
struct nearest_cut {
    double clearance = 1e300;
    double x = 0, y = 0;
    int line = 0;
    int cuts = 0; // moves below the surface
};

// Walks every move below the surface. The clearance changes no faster than
// the tool travels, so from a point that clears the limit by c the next
// c of travel cannot come nearer than the limit: the walk steps by that
// (at least MIN_STEP, which can miss a nearer point by MIN_STEP^2 / (8 r),
// a millionth here), and whatever it reports below the limit is real.
inline constexpr double MIN_STEP = 0.002;

inline nearest_cut measure(const pocket& p, const std::vector<move>& moves, double limit) {
    nearest_cut n;
    std::vector<std::array<double, 3>> circles;
    for (const shape& i : p.islands) circles.push_back(bounding_circle(i));
    for (const move& m : moves) {
        if (m.from[2] >= CLEANOUT_SURFACE - 1e-6 && m.to[2] >= CLEANOUT_SURFACE - 1e-6) continue;
        ++n.cuts;
        const path_of path(m);
        for (double travelled = 0;; ) {
            const std::array<double, 3> s = path.at(travelled);
            double step = MIN_STEP;
            if (s[2] < CLEANOUT_SURFACE - 1e-6) {
                const double c = clearance(p, circles, s[0], s[1]);
                if (c < n.clearance) n = {c, s[0], s[1], m.line, n.cuts};
                step = std::max(MIN_STEP, c - limit);
            }
            if (travelled >= path.length) break;
            travelled = std::min(path.length, travelled + step);
        }
    }
    return n;
}

inline bool fs_exists(const std::string& path) {
    std::ifstream in(path);
    return bool(in);
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The allowance the post's own resolution and the machine's round-off take.
inline constexpr double ALLOWANCE = 0.0005;

// The tool's diameter as a float holds it: the radius the post works with.
inline double radius_of(double diameter) {
    return double(float(diameter)) / 2;
}

