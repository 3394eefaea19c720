// Generated part programs of any length for the benchmarks: straight feed
// moves, a mix of rapids, plunges and arcs, and block-numbered lines with
// comments. Written line by line, so their size costs the writer nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace bench_programs {

enum kind { STRAIGHT, ARC_MIX, NUMBERED };

inline const char* kind_name(int k) {
    return k == STRAIGHT ? "straight" : k == ARC_MIX ? "arc_mix" : "numbered";
}

// The extreme X and Y a program reaches (its drawing must reach them).
struct reach {
    double max_x = 0, max_y = 0;
};

// Writes `lines` lines of a program of the kind to `path`; false when the
// file cannot be written.
inline bool write_program(const std::string& path, int k, long lines, reach* r) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    reach got;
    double x = 0.0, y = 0.0;
    for (long i = 0; i < lines; ++i) {
        if (k == STRAIGHT || k == NUMBERED) {
            x = (i % 997) * 0.0123;
            y = (i % 613) * 0.0217;
            if (k == STRAIGHT)
                std::fprintf(f, "G1 X%.4f Y%.4f Z%.4f F%ld\n", x, y, -(i % 50) * 0.0125, 20 + i % 80);
            else
                std::fprintf(f, "N%ld G1 X%.4f Y%.4f F%ld (pass %ld)\n", (i + 1) * 10, x, y,
                             20 + i % 80, i);
            got.max_x = std::max(got.max_x, x);
            got.max_y = std::max(got.max_y, y);
            continue;
        }
        switch (i % 4) {
        case 0: // a rapid to a new point
            x = (i % 389) * 0.031;
            y = (i % 251) * 0.027;
            std::fprintf(f, "G0 X%.4f Y%.4f Z0.1\n", x, y);
            break;
        case 1:
            std::fprintf(f, "G1 Z-0.05 F30\n");
            break;
        case 2: // a half circle of radius 0.25 and back
            std::fprintf(f, "G2 X%.4f Y%.4f I0.25 J0 F40\n", x + 0.5, y);
            got.max_x = std::max(got.max_x, x + 0.5);
            got.max_y = std::max(got.max_y, y + 0.25);
            break;
        default:
            std::fprintf(f, "G3 X%.4f Y%.4f I-0.25 J0\n", x, y);
            break;
        }
    }
    const bool ok = std::fclose(f) == 0;
    if (r) *r = got;
    return ok;
}

} // namespace bench_programs

namespace bench_programs {

// A compensated run of `pieces` pieces in one: a round pocket of radius 40
// cut inside with G41 (every fourth piece an arc of the circle), entered from
// its centre and left back to it. With `ramp` every piece goes down on its
// own (Z 0 to -1 over the run), so that each wall stands at a height of its
// own. With `feed_every` above 0 the feed changes every so many pieces, as
// CAM output does. Coordinates are written to `places` decimals: at four,
// the rounding turns about two corners in three of the 0.0025-long pieces
// outward, each of which takes a join of its own; at six, about one in
// seven.
inline bool write_comp_program(const std::string& path, long pieces, bool ramp,
                               long feed_every = 0, int places = 4) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    constexpr double R = 40.0;
    constexpr double TWO_PI = 6.283185307179586;
    std::fprintf(f, "G90 G17 G0 X0 Y0 Z0.1\nG1 Z0 F20\nG41 D50 G1 X%.*f Y0\n", places, R);
    for (long i = 1; i <= pieces; ++i) {
        const double a = TWO_PI * static_cast<double>(i) / static_cast<double>(pieces);
        const double x = i == pieces ? R : R * std::cos(a), y = i == pieces ? 0.0 : R * std::sin(a);
        const double z = ramp ? -static_cast<double>(i) / static_cast<double>(pieces) : 0.0;
        if (feed_every > 0 && i % feed_every == 0)
            std::fprintf(f, "F%d\n", i / feed_every % 2 ? 15 : 20);
        if (i % 4 == 0) {
            const double a0 = TWO_PI * static_cast<double>(i - 1) / static_cast<double>(pieces);
            std::fprintf(f, "G3 X%.*f Y%.*f Z%.5f I%.*f J%.*f\n", places, x, places, y, z, places,
                         -R * std::cos(a0), places, -R * std::sin(a0));
        } else {
            std::fprintf(f, "G1 X%.*f Y%.*f Z%.5f\n", places, x, places, y, z);
        }
    }
    std::fprintf(f, "G40 G1 X0 Y0\nM30\n");
    return std::fclose(f) == 0;
}

} // namespace bench_programs

namespace bench_programs {

// About `lines` lines of small compensated pockets one after another, as a
// part program of many features: a rapid over the pocket, a plunge, G41 with
// a line onto the middle of the bottom, a rounded rectangle of four lines
// and four arcs (1 x 0.6 in, corners of 0.15 in, tool D20 of radius 0.1 in),
// G40 back to the middle and a retract; 13 lines a pocket, each pocket in a
// place of its own. With `compensated` false the same lines without the
// G41 D20 and G40 words.
inline bool write_comp_pockets_program(const std::string& path, long lines, bool compensated) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "G90 G17 G40 G20\n");
    const char* on = compensated ? "G41 D20 " : "";
    const char* off = compensated ? "G40 " : "";
    constexpr double W = 1.0, H = 0.6, C = 0.15;
    for (long written = 1, k = 0; written < lines; written += 13, ++k) {
        const double x = static_cast<double>(k % 40) * 1.5, y = static_cast<double>(k / 40 % 40) * 1.0;
        const double mx = x + W / 2;
        std::fprintf(f, "G0 X%.4f Y%.4f Z0.1\n", mx, y + H / 2);
        std::fprintf(f, "G1 Z-0.1 F20\n");
        std::fprintf(f, "%sG1 X%.4f Y%.4f\n", on, mx, y);
        std::fprintf(f, "G1 X%.4f Y%.4f\n", x + W - C, y);
        std::fprintf(f, "G3 X%.4f Y%.4f I0 J%.4f\n", x + W, y + C, C);
        std::fprintf(f, "G1 X%.4f Y%.4f\n", x + W, y + H - C);
        std::fprintf(f, "G3 X%.4f Y%.4f I%.4f J0\n", x + W - C, y + H, -C);
        std::fprintf(f, "G1 X%.4f Y%.4f\n", x + C, y + H);
        std::fprintf(f, "G3 X%.4f Y%.4f I0 J%.4f\n", x, y + H - C, -C);
        std::fprintf(f, "G1 X%.4f Y%.4f\n", x, y + C);
        std::fprintf(f, "G3 X%.4f Y%.4f I%.4f J0\n", x + C, y, C);
        std::fprintf(f, "G1 X%.4f Y%.4f\n", mx, y);
        std::fprintf(f, "%sG1 X%.4f Y%.4f\nG0 Z0.1\n", off, mx, y + H / 2);
    }
    std::fprintf(f, "M30\n");
    return std::fclose(f) == 0;
}

// A compensated run of `pieces` pieces that retraces itself at one height:
// a round pocket of radius 2 in 200 lines a turn, gone round again and
// again (spring passes) until the run has its pieces, entered from the
// centre with G41 D50 and left back to it.
inline bool write_retraced_program(const std::string& path, long pieces) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    constexpr double R = 2.0;
    constexpr double TWO_PI = 6.283185307179586;
    constexpr long TURN = 200;
    std::fprintf(f, "G90 G17 G40 G20\nG0 X0 Y0 Z0.1\nG1 Z0 F20\nG41 D50 G1 X%.4f Y0\n", R);
    for (long i = 1; i <= pieces; ++i) {
        const long at = i % TURN;
        const double a = TWO_PI * static_cast<double>(at) / TURN;
        std::fprintf(f, "G1 X%.4f Y%.4f\n", at == 0 ? R : R * std::cos(a), at == 0 ? 0.0 : R * std::sin(a));
    }
    std::fprintf(f, "G40 G1 X0 Y0\nM30\n");
    return std::fclose(f) == 0;
}

} // namespace bench_programs
