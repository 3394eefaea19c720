// Compensated runs of families the random outlines do not make, as fixed
// programs (inch, tool D61 of radius `r`, walls of the plain form
// comp_reach_programs.h reads): walls that meet the contour where it closes
// (an entry wall onto the closing point, an exit wall leaving it, as lines
// and as arcs smaller and larger than the tool, outside and in a pocket, and
// the hand-written pocket finish with a block square to the wall); one
// contour cut at several depths in one run (Z steps between laps, ramps down
// the first side, a helix written as line segments, a stepped pocket of two
// outlines at two depths); leads kept at their own height (a lead-in above
// the part with a plunge in Z alone, a retract before the lead-out); a finish
// pass over the same contour and laps overlapping past the start; a D
// change at a corner and within a straight side; helix pockets entered at
// depth; finishing passes as CAM writes them (tangent arc leads, arcs on
// the G41/G42 and G40 blocks); stepped runs with the plunge before,
// along and after the step-over; an open profile cut before or after a
// closed contour in the same run; and glyph outlines cut flat and ramped
// (comp_run_families_glyphs.h).
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "comp_run_families_glyphs.h"

namespace comp_reach {

struct family_program {
    std::string name;
    double r = 0.25;      // D61's radius, inch
    double r2 = 0;        // D62's radius where the program changes D, inch
    bool layered = false; // walls at different heights in different places:
                          // the flat measure does not apply
    std::string text;
};

namespace families {

inline std::string num(double v) {
    char out[32];
    std::snprintf(out, sizeof out, "%.4f", std::fabs(v) < 5e-5 ? 0.0 : v);
    return out;
}
inline std::string xy(double x, double y) {
    return "X" + num(x) + " Y" + num(y);
}

constexpr const char* HEAD = "G90 G17 G40 G20\n";

// The 3 x 2 in rectangle from its left side at (0, 0.4) round to the same
// point, counter-clockwise: down, along the bottom, up, along the top, down.
inline std::string square_round() {
    return "G1 X0 Y0\nG1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0.4\n";
}

// Walls meeting the contour where it closes.
inline std::vector<family_program> closing_point() {
    std::vector<family_program> out;
    // Outside, G42, a line onto the left side: the closing move's copy
    // comes down at x = -0.25 across the entry wall.
    out.push_back({"entry line outside", 0.25, 0, false,
                   std::string(HEAD) +
                       "G0 X-1.5 Y1.5 Z0\nG42 D61 G1 X-0.75 Y1.15 F20\nG1 X0 Y0.4\n" +
                       square_round() + "G40 G1 X-1.0 Y2.6\nM2\n"});
    // Outside, G42, a quarter arc onto the left side, tangent to it, of
    // radius below and above the tool's.
    for (double rho : {0.15, 0.5}) {
        out.push_back({"entry arc R" + num(rho) + " outside", 0.25, 0, false,
                       std::string(HEAD) + "G0 X-1.5 Y" + num(0.4 + rho - 0.25) +
                           " Z0\nG42 D61 G1 " + xy(-rho, 0.4 + rho) + " F20\nG2 X0 Y0.4 I0 J" +
                           num(-rho) + "\n" + square_round() + "G40 G1 X-1.0 Y2.6\nM2\n"});
    }
    // Outside, G42, the contour closed and left by a line from its closing
    // point: the first side's copy runs under the exit wall.
    out.push_back({"exit line outside", 0.25, 0, false,
                   std::string(HEAD) + "G0 X-0.75 Y-1.0 Z0\nG42 D61 G1 X0 Y0.4 F20\n" +
                       square_round() + "G1 X-0.75 Y-0.35\nG40 G1 X-1.5 Y0.2\nM2\n"});
    for (double rho : {0.15, 0.5}) {
        out.push_back({"exit arc R" + num(rho) + " outside", 0.25, 0, false,
                       std::string(HEAD) + "G0 X-1.5 Y-1.0 Z0\nG42 D61 G1 X0 Y0.4 F20\n" +
                           square_round() + "G2 " + xy(-rho, 0.4 - rho) + " I" + num(-rho) +
                           " J0\nG40 G1 X-1.0 Y0.6\nM2\n"});
    }
    // A pocket, G41, entered by a line from inside onto its left side.
    out.push_back({"entry line pocket", 0.25, 0, false,
                   std::string(HEAD) + "G0 X1.5 Y1.5 Z0\nG41 D61 G1 X0.75 Y1.15 F20\nG1 X0 Y0.4\n" +
                       square_round() + "G40 G1 X0.25 Y1.6\nM2\n"});
    // A pocket, G41, entered by a quarter arc from inside, tangent to the
    // left side.
    for (double rho : {0.15, 0.5}) {
        out.push_back({"entry arc R" + num(rho) + " pocket", 0.25, 0, false,
                       std::string(HEAD) + "G0 X1.5 Y" + num(0.4 + rho - 0.25) +
                           " Z0\nG41 D61 G1 " + xy(rho, 0.4 + rho) + " F20\nG3 X0 Y0.4 I0 J" +
                           num(-rho) + "\n" + square_round() + "G40 G1 X1.0 Y1.6\nM2\n"});
    }
    // A pocket left by a line from its closing point into the pocket.
    out.push_back({"exit line pocket", 0.25, 0, false,
                   std::string(HEAD) + "G0 X1.5 Y0.8 Z0\nG41 D61 G1 X0 Y0.4 F20\n" +
                       square_round() + "G1 X0.75 Y1.15\nG40 G1 X1.0 Y1.6\nM2\n"});
    // A pocket left by a quarter arc from its closing point into the pocket,
    // tangent to the left side, of radius below and above the tool's.
    for (double rho : {0.15, 0.35}) {
        out.push_back({"exit arc R" + num(rho) + " pocket", 0.25, 0, false,
                       std::string(HEAD) + "G0 X1.5 Y0.8 Z0\nG41 D61 G1 X0 Y0.4 F20\n" +
                           square_round() + "G3 " + xy(rho, 0.4 - rho) + " I" + num(rho) +
                           " J0\nG40 G1 X1.0 Y0.6\nM2\n"});
    }
    // The hand-written pocket finish: on to a point, a block square to the
    // top, the pocket round, off along the approach block.
    const std::string pocket_from_top = "G1 X0 Y2\nG1 X0 Y0\nG1 X3 Y0\nG1 X3 Y2\nG1 X1.5 Y2\n";
    out.push_back({"pocket finish, off along the approach block", 0.25, 0, false,
                   std::string(HEAD) + "G0 X1.5 Y1 Z0\nG41 D61 G1 X1.5 Y1.5 F20\nG1 X1.5 Y2\n" +
                       pocket_from_top + "G40 G1 X1.5 Y1.5\nM2\n"});
    out.push_back({"pocket finish, a block square to the wall out", 0.25, 0, false,
                   std::string(HEAD) + "G0 X1.5 Y1 Z0\nG41 D61 G1 X1.5 Y1.5 F20\nG1 X1.5 Y2\n" +
                       pocket_from_top + "G1 X1.5 Y1.5\nG40 G1 X1.5 Y1\nM2\n"});
    out.push_back({"pocket finish, a tangent arc out", 0.25, 0, false,
                   std::string(HEAD) +
                       "G0 X1.5 Y1 Z0\nG41 D61 G1 X2 Y1.5 F20\nG3 X1.5 Y2 I-0.5 J0\n" +
                       pocket_from_top + "G3 X1 Y1.5 I0 J-0.5\nG40 G1 X1.5 Y1\nM2\n"});
    return out;
}

// One rectangle (3 x 2 in) cut in laps entered at the middle of its bottom,
// pocket (G41) or outside (G42): `depths` laps 0.1 in apart, each lap after a
// step in Z alone, or ramped down along the first half side.
inline std::string laps(int depths, bool outside, bool ramp) {
    std::ostringstream p;
    const double lead_y = outside ? -0.6 : 0.6;
    p << HEAD << "G0 X1.5 Y" << num(lead_y) << " Z0\n";
    p << (outside ? "G42" : "G41") << " D61 G1 X1.5 Y0 F20\n";
    for (int k = 1; k <= depths; ++k) {
        const std::string z = num(-0.1 * k);
        if (ramp)
            p << "G1 X3 Y0 Z" << z << "\n";
        else
            p << "G1 Z" << z << "\nG1 X3 Y0\n";
        p << "G1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\nG1 X1.5 Y0\n";
    }
    p << "G40 G1 X1.5 Y" << num(lead_y) << "\nM2\n";
    return p.str();
}

// A round pocket of radius 1 written as `facets` lines a turn, ramped down
// 0.1 in a turn over `turns` turns and then a flat turn at the bottom.
inline std::string helix(int facets, double turns) {
    std::ostringstream p;
    p << HEAD << "G0 X0 Y0 Z0.1\nG1 Z0 F20\nG41 D61 G1 X1 Y0\n";
    const int ramp_pieces = static_cast<int>(std::lround(facets * turns));
    const double bottom = -0.1 * turns;
    for (int i = 1; i <= ramp_pieces + facets; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / facets;
        const double z = i <= ramp_pieces ? bottom * i / ramp_pieces : bottom;
        p << "G1 " << xy(std::cos(a), std::sin(a)) << " Z" << num(z) << "\n";
    }
    p << "G40 G1 X0 Y0\nM2\n";
    return p.str();
}

inline std::vector<family_program> depths() {
    std::vector<family_program> out;
    for (int n : {2, 3, 5})
        for (bool outside : {false, true})
            for (bool ramp : {false, true})
                out.push_back({std::string(outside ? "outside" : "pocket") + " in " +
                                   std::to_string(n) + " laps" + (ramp ? ", ramped" : ", Z steps"),
                               0.25, 0, false, laps(n, outside, ramp)});
    out.push_back(
        {"helix of 36 facets a turn, one turn and a flat turn", 0.25, 0, false, helix(36, 1)});
    out.push_back(
        {"helix of 36 facets a turn, two turns and a flat turn", 0.25, 0, false, helix(36, 2)});
    out.push_back({"helix of 360 facets a turn, 1.25 turns and a flat turn", 0.25, 0, false,
                   helix(360, 1.25)});
    // A stepped pocket: the 3 x 2 rectangle at Z -0.1, then a 1.5 x 1 step
    // sharing part of its left side at Z -0.3, one run.
    out.push_back({"stepped pocket", 0.25, 0, true,
                   std::string(HEAD) +
                       "G0 X1 Y1 Z0\nG41 D61 G1 X0 Y1 F20\nG1 Z-0.1\n"
                       "G1 X0 Y0\nG1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\nG1 X0 Y1\n"
                       "G1 Z-0.3\n"
                       "G1 X0 Y0.5\nG1 X1.5 Y0.5\nG1 X1.5 Y1.5\nG1 X0 Y1.5\nG1 X0 Y1\n"
                       "G40 G1 X1 Y1\nM2\n"});
    return out;
}

// A pocket of radius 3 written as `facets` lines a turn (a vertex at angle
// 0), plunged at its centre to Z-0.1 and led in at that height to the vertex
// at angle 0 or the middle of the side after it, then ramped down 0.1 in a
// turn over `turns` turns, closing where it was entered, and led back out
// to the centre: the helix a pocket is entered at depth with.
inline std::string helix_at_depth(int facets, int turns, bool mid_side) {
    const double pi = 3.14159265358979323846;
    auto vertex = [&](int i) {
        const double a = 2 * pi * i / facets;
        return std::pair<double, double>{3 * std::cos(a), 3 * std::sin(a)};
    };
    // The corners passed, from the entry round `turns` turns back to it.
    std::vector<std::pair<double, double>> at;
    if (mid_side) {
        const auto a = vertex(0), b = vertex(1);
        at.push_back({(a.first + b.first) / 2, (a.second + b.second) / 2});
    }
    for (int i = mid_side ? 1 : 0; i <= facets * turns; ++i)
        at.push_back(vertex(i));
    if (mid_side) at.push_back(at.front());
    std::ostringstream p;
    p << HEAD << "G0 X0 Y0 Z0.1\nG1 Z-0.1 F20\nG41 D61 G1 " << xy(at[0].first, at[0].second) << "\n";
    const double n = static_cast<double>(at.size() - 1);
    for (size_t i = 1; i < at.size(); ++i)
        p << "G1 " << xy(at[i].first, at[i].second) << " Z" << num(-0.1 - 0.1 * turns * static_cast<double>(i) / n)
          << "\n";
    p << "G40 G1 X0 Y0\nM2\n";
    return p.str();
}

// Helix pockets entered at depth: at a vertex (a concave corner where the
// helix closes below the lead-in) and in the middle of a side; `all` takes
// every facet count and turn count of the long sweep, else a few.
inline std::vector<family_program> helix_pockets(bool all) {
    std::vector<family_program> out;
    const std::vector<int> facets = all ? std::vector<int>{4, 5, 6, 8, 12, 16, 24, 36, 48, 72, 120, 180, 360}
                                        : std::vector<int>{4, 8, 24, 36, 72};
    const std::vector<int> turns = all ? std::vector<int>{1, 2, 3, 4, 5} : std::vector<int>{1};
    for (int f : facets)
        for (int t : turns)
            for (bool mid : {false, true})
                out.push_back({std::to_string(f) + " facets, " + std::to_string(t) + " turns, entered " +
                                   (mid ? "mid-side" : "at a vertex"),
                               0.25, 0, false, helix_at_depth(f, t, mid)});
    if (!all) out.push_back({"36 facets, 3 turns, entered at a vertex", 0.25, 0, false, helix_at_depth(36, 3, false)});
    return out;
}

// A finishing pass as CAM writes it: a line lead (the G41/G42 block), a
// tangent arc of radius `rho` onto the middle of the 3 x 2 in rectangle's
// bottom, the rectangle round, a tangent arc off, and a line lead (the G40
// block), 0.25 in each. A pocket (the leads inside) or an outside (the
// leads below); `mirror` writes it mirrored across X 1.5, the other way
// round with the other side (G42 for a pocket, G41 outside).
// With `in_on_switch`, the arc in is the G41/G42 block's own move (no line
// lead before it); with `out_on_switch`, the arc out is the G40 block's (no
// line lead after it), each written with R.
inline std::string cam_finish(double rho, bool outside, bool mirror, bool in_on_switch = false,
                              bool out_on_switch = false) {
    const double s = outside ? -1 : 1; // the side the leads lie on
    auto x = [&](double v) { return mirror ? 3 - v : v; };
    auto at = [&](double px, double py) { return "X" + num(x(px)) + " Y" + num(py); };
    auto ij = [&](double i, double j) { return " I" + num(mirror ? -i : i) + " J" + num(j); };
    // Counterclockwise round the rectangle: the arcs turn left (G3) into a
    // pocket and right (G2) round an outside; a mirror turns them over.
    const bool left = !outside != mirror;
    const std::string arc = left ? "G3 " : "G2 ";
    const std::string comp = (!outside) != mirror ? "G41" : "G42";
    std::ostringstream p;
    if (in_on_switch) {
        p << HEAD << "G0 " << at(1.5 - rho, s * rho) << " Z0\n";
        p << comp << " D61 " << arc << at(1.5, 0) << " R" << num(rho) << " F20\n";
    } else {
        p << HEAD << "G0 " << at(1.5 - rho, s * (rho + 0.25)) << " Z0\n";
        p << comp << " D61 G1 " << at(1.5 - rho, s * rho) << " F20\n";
        p << arc << at(1.5, 0) << ij(rho, 0) << "\n";
    }
    for (const char* corner : {"3 0", "3 2", "0 2", "0 0"}) {
        double cx = 0, cy = 0;
        std::sscanf(corner, "%lf %lf", &cx, &cy);
        p << "G1 " << at(cx, cy) << "\n";
    }
    p << "G1 " << at(1.5, 0) << "\n";
    if (out_on_switch) {
        p << "G40 " << arc << at(1.5 + rho, s * rho) << " R" << num(rho) << "\n";
    } else {
        p << arc << at(1.5 + rho, s * rho) << ij(0, s * rho) << "\n";
        p << "G40 G1 " << at(1.5 + rho, s * (rho + 0.25)) << "\n";
    }
    p << "M2\n";
    return p.str();
}

// A round pocket of radius 1 about the origin cut as one full circle from
// (1, 0), counterclockwise (G41), with a line lead, a tangent arc of radius
// `rho` on and off, and a line lead off.
// With `on_switches`, the arcs are the G41 and G40 blocks' own moves.
inline std::string circle_with_arc_leads(double rho, bool on_switches = false) {
    std::ostringstream p;
    if (on_switches) {
        p << HEAD << "G0 " << xy(1 - rho, -rho) << " Z0\n";
        p << "G41 D61 G3 X1 Y0 I0 J" << num(rho) << " F20\n";
    } else {
        p << HEAD << "G0 " << xy(1 - rho - 0.25, -rho) << " Z0\n";
        p << "G41 D61 G1 " << xy(1 - rho, -rho) << " F20\n";
        p << "G3 X1 Y0 I0 J" << num(rho) << "\n";
    }
    p << "G3 X1 Y0 I-1 J0\n";
    if (on_switches) {
        p << "G40 G3 " << xy(1 - rho, rho) << " I" << num(-rho) << " J0\n";
    } else {
        p << "G3 " << xy(1 - rho, rho) << " I" << num(-rho) << " J0\n";
        p << "G40 G1 " << xy(1 - rho - 0.25, rho) << "\n";
    }
    p << "M2\n";
    return p.str();
}

// CAM finishing passes with tangent arc leads: pockets and outsides, G41 and
// G42, lead arcs of 1.1, 2 and 4 tool radii in control mode (the tool's
// radius, 0.25 in) and wear mode (the path written for the tool's centre,
// the D word a wear of 0.01 in); full circles with arc leads.
inline std::vector<family_program> cam_finishing() {
    std::vector<family_program> out;
    for (bool outside : {false, true})
        for (bool mirror : {false, true})
            for (double rho : {0.275, 0.5, 1.0})
                out.push_back({std::string(outside ? "outside" : "pocket") + (mirror ? ", mirrored" : "") +
                                   ", lead arcs R" + num(rho),
                               0.25, 0, false, cam_finish(rho, outside, mirror)});
    for (bool outside : {false, true})
        out.push_back({std::string(outside ? "outside" : "pocket") + ", wear mode, lead arcs R0.2750", 0.01, 0, false,
                       cam_finish(0.275, outside, false)});
    for (double rho : {0.275, 0.5})
        out.push_back({"full circle, lead arcs R" + num(rho), 0.25, 0, false, circle_with_arc_leads(rho)});
    return out;
}

// Finishing passes left along an arc on the G40 block (the arc leaves the
// contour tangentially, into the waste): pockets and outsides, G41 and G42,
// arcs of 1.1, 2 and 4 tool radii, entered along a line and a tangent arc
// or along an arc on the G41/G42 block, in control mode (the tool's radius,
// 0.25 in) and wear mode (a wear of 0.01 in); full circles.
inline std::vector<family_program> g40_arc_out() {
    std::vector<family_program> out;
    for (bool outside : {false, true})
        for (bool mirror : {false, true})
            for (bool in_on_switch : {false, true}) {
                const std::string name = std::string(outside ? "outside" : "pocket") + (mirror ? ", mirrored" : "") +
                                         (in_on_switch ? ", arc in on the G4" + std::string(mirror != outside ? "2" : "1") +
                                                             " block"
                                                       : ", line lead and arc in");
                for (double rho : {0.275, 0.5, 1.0})
                    out.push_back({name + ", arcs R" + num(rho), 0.25, 0, false,
                                   cam_finish(rho, outside, mirror, in_on_switch, true)});
                out.push_back({name + ", wear mode, arcs R0.2750", 0.01, 0, false,
                               cam_finish(0.275, outside, mirror, in_on_switch, true)});
            }
    // A circle's arcs end farther than the tool's radius from its wall.
    for (double rho : {0.4, 0.5})
        out.push_back({"full circle, arcs R" + num(rho) + " on the G41 and G40 blocks", 0.25, 0, false,
                       circle_with_arc_leads(rho, true)});
    return out;
}

// Leads at their own height, a finish pass, laps past the start, a D change.
inline std::vector<family_program> others() {
    std::vector<family_program> out;
    // Lead-in above the part, a plunge in Z alone, the rectangle as a
    // pocket, a retract in Z alone, the lead-out above the part.
    out.push_back({"lead-in above the part, plunge, retract, lead-out", 0.25, 0, false,
                   std::string(HEAD) + "G0 X1.5 Y0.6 Z0.1\nG41 D61 G1 X1.5 Y0 F20\nG1 Z-0.2\n"
                                       "G1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\nG1 X1.5 Y0\n"
                                       "G1 Z0.1\nG40 G1 X1.5 Y0.6\nM2\n"});
    // A finish pass: the same pocket twice at one depth.
    out.push_back({"finish pass over the same pocket", 0.25, 0, false,
                   std::string(HEAD) + "G0 X1.5 Y0.6 Z0\nG41 D61 G1 X1.5 Y0 F20\n"
                                       "G1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\nG1 X1.5 Y0\n"
                                       "G1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\nG1 X1.5 Y0\n"
                                       "G40 G1 X1.5 Y0.6\nM2\n"});
    // Laps past the start: the last side runs on 1.4 in along the first,
    // and on 0.6 in round the first corner.
    out.push_back({"pocket whose last side runs on past the start", 0.25, 0, false,
                   std::string(HEAD) + "G0 X1.5 Y0.6 Z0\nG41 D61 G1 X0 Y0 F20\n"
                                       "G1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\nG1 X1.4 Y0\n"
                                       "G40 G1 X1.5 Y0.6\nM2\n"});
    out.push_back({"pocket whose last side runs on round the first corner", 0.25, 0, false,
                   std::string(HEAD) +
                       "G0 X1.5 Y0.6 Z0\nG41 D61 G1 X1.5 Y0 F20\n"
                       "G1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\nG1 X3 Y0\nG1 X3 Y0.6\n"
                       "G40 G1 X2.4 Y0.6\nM2\n"});
    // A D change at a corner of a plain rectangle, pocket and outside.
    out.push_back({"D change at a corner, pocket", 0.25, 0.2, false,
                   std::string(HEAD) + "G0 X1.5 Y0.6 Z0\nG41 D61 G1 X1.5 Y0 F20\n"
                                       "G1 X3 Y0\nD62 G1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\nG1 X1.5 Y0\n"
                                       "G40 G1 X1.5 Y0.6\nM2\n"});
    out.push_back({"D change at a corner, outside", 0.25, 0.2, false,
                   std::string(HEAD) + "G0 X1.5 Y-0.6 Z0\nG42 D61 G1 X1.5 Y0 F20\n"
                                       "G1 X3 Y0\nD62 G1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\nG1 X1.5 Y0\n"
                                       "G40 G1 X1.5 Y-0.6\nM2\n"});
    return out;
}

// A D change within a straight side of the 3 x 2 in rectangle, pocket (G41)
// or outside (G42), entered at the middle of its bottom: halfway along the
// right side, or halfway along the top, from D61 (r 0.25 in) to D62 of a
// smaller or a larger radius, the D word on its own block or with the move.
inline std::vector<family_program> d_within_side() {
    std::vector<family_program> out;
    for (bool outside : {false, true})
        for (double r2 : {0.2, 0.3})
            for (bool top : {false, true})
                for (bool own_block : {false, true}) {
                    const std::string lead = outside ? "Y-0.6" : "Y0.6";
                    std::string walls = top ? "G1 X3 Y0\nG1 X3 Y2\nG1 X1.5 Y2\n" : "G1 X3 Y0\nG1 X3 Y1\n";
                    walls += own_block ? "D62\n" : "D62 ";
                    walls += top ? "G1 X0 Y2\nG1 X0 Y0\nG1 X1.5 Y0\n" : "G1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\nG1 X1.5 Y0\n";
                    out.push_back({std::string(outside ? "outside" : "pocket") + ", D to R" + num(r2) +
                                       (top ? " along the top" : " up the right side") +
                                       (own_block ? ", D on its own block" : ", D with the move"),
                                   0.25, r2, false,
                                   std::string(HEAD) + "G0 X1.5 " + lead + " Z0\n" + (outside ? "G42" : "G41") +
                                       " D61 G1 X1.5 Y0 F20\n" + walls + "G40 G1 X1.5 " + lead + "\nM2\n"});
                }
    return out;
}

// A stepped run: a lap round an outline at Z-0.1, a step-over to a second
// outline, its lap at Z-0.3, G40; the plunge before the step-over (at the
// upper outline), along it (a ramp) or after it (at the lower outline). A
// pocket: the upper outline the 3 x 2 in rectangle, the lower one inside it
// (sharing its left side, sharing its bottom, or clear of it); a boss: the
// upper outline the smaller, the lower the 3 x 2 rectangle round it. Laps
// counter-clockwise (G41 in a pocket, G42 round a boss), or mirrored across
// X 1.5 (clockwise, the other side).
inline std::string stepped(bool boss, int lower_at, int plunge, bool mirror) {
    auto x = [&](double v) { return mirror ? 3 - v : v; };
    auto at = [&](double px, double py) { return "X" + num(x(px)) + " Y" + num(py); };
    using box = std::array<double, 4>; // x0, y0, x1, y1
    const box big{0, 0, 3, 2};
    const box inner[3] = {{0, 0.5, 1.5, 1.5}, {0.8, 0, 2.2, 1}, {0.6, 0.5, 2.0, 1.5}};
    const box upper = boss ? inner[lower_at] : big, lower = boss ? big : inner[lower_at];
    // Each lap starts halfway up its left side, down, round, back to it.
    auto lap = [&](const box& b) {
        const double ym = (b[1] + b[3]) / 2;
        return "G1 " + at(b[0], b[1]) + "\nG1 " + at(b[2], b[1]) + "\nG1 " + at(b[2], b[3]) + "\nG1 " +
               at(b[0], b[3]) + "\nG1 " + at(b[0], ym) + "\n";
    };
    const double uy = (upper[1] + upper[3]) / 2, ly = (lower[1] + lower[3]) / 2;
    const std::string comp = (!boss) != mirror ? "G41" : "G42";
    // The lead-in from inside the upper outline (a pocket) or outside it.
    const double lx = boss ? upper[0] - 0.6 : upper[0] + 0.4;
    std::ostringstream p;
    p << HEAD << "G0 " << at(lx, uy) << " Z0\n";
    p << comp << " D61 G1 " << at(upper[0], uy) << " F20\nG1 Z-0.1\n" << lap(upper);
    if (plunge == 0) p << "G1 Z-0.3\nG1 " << at(lower[0], ly) << "\n";
    if (plunge == 1) p << "G1 " << at(lower[0], ly) << " Z-0.3\n";
    if (plunge == 2) p << "G1 " << at(lower[0], ly) << "\nG1 Z-0.3\n";
    p << lap(lower);
    const double ox = boss ? lower[0] - 0.6 : lower[0] + 0.4;
    p << "G40 G1 " << at(ox, ly) << "\nM2\n";
    return p.str();
}

inline std::vector<family_program> stepped_runs() {
    std::vector<family_program> out;
    const char* placement[3] = {"sharing the left side", "sharing the bottom", "clear of the sides"};
    const char* plunge[3] = {"plunge before the step-over", "plunge along the step-over",
                             "plunge after the step-over"};
    for (bool boss : {false, true})
        for (int at = 0; at < 3; ++at)
            for (int k = 0; k < 3; ++k)
                for (bool mirror : {false, true})
                    out.push_back({std::string(boss ? "boss" : "pocket") + ", lower outline " + placement[at] +
                                       ", " + plunge[k] + (mirror ? ", mirrored" : ""),
                                   0.25, 0, true, stepped(boss, at, k, mirror)});
    // Entered at the middle of the bottom, a narrower lap deeper, the
    // step-over square to the bottom, a tool of r 0.125.
    out.push_back({"pocket, a wide lap, then a narrower one deeper", 0.125, 0, true,
                   std::string(HEAD) + "G0 X1.5 Y1 Z0.1\nG41 D61 G1 X1.5 Y0 F20\nG1 Z-0.1\n"
                                       "G1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\nG1 X1.5 Y0\n"
                                       "G1 X1.5 Y0.5\nG1 Z-0.3\n"
                                       "G1 X2.5 Y0.5\nG1 X2.5 Y1.5\nG1 X0.5 Y1.5\nG1 X0.5 Y0.5\nG1 X1.5 Y0.5\n"
                                       "G40 G1 X1.5 Y1\nM2\n"});
    return out;
}

// An open profile cut in the same run as a closed contour, before it or
// after it: the 3 x 2 in rectangle as a pocket (G41), entered and left at
// the middle of its bottom (0.4 in below the profile), and a profile inside
// it along Y 1 with a notch
// down into the part, 0.2 in wide (narrower than the tool) or 0.7 in (wider),
// 0.3 in deep; the tool left of the profile, above it.
inline std::vector<family_program> profiles() {
    std::vector<family_program> out;
    for (double width : {0.2, 0.7})
        for (bool before : {false, true}) {
            const double x0 = 1.5 - width / 2, x1 = 1.5 + width / 2;
            const std::string profile = "G1 X" + num(x0) + " Y1\nG1 X" + num(x0) + " Y0.7\nG1 X" + num(x1) +
                                        " Y0.7\nG1 X" + num(x1) + " Y1\nG1 X2.4 Y1\n";
            const std::string pocket = "G1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\nG1 X1.5 Y0\n";
            std::string text = std::string(HEAD);
            if (before)
                text += "G0 X0.6 Y1.5 Z0\nG41 D61 G1 X0.6 Y1 F20\n" + profile + "G1 X1.5 Y0\n" + pocket +
                        "G40 G1 X1.5 Y0.4\n";
            else
                text += "G0 X1.5 Y0.4 Z0\nG41 D61 G1 X1.5 Y0 F20\n" + pocket + "G1 X0.6 Y1\n" + profile +
                        "G40 G1 X2.4 Y1.5\n";
            out.push_back({std::string(before ? "before" : "after") + " the pocket, a notch " + num(width) +
                               " wide",
                           0.25, 0, false, text + "M2\n"});
        }
    return out;
}

} // namespace families

// Every family program, each named "<family>/<name>".
inline std::vector<family_program> family_programs() {
    std::vector<family_program> all;
    auto add = [&](const char* family, std::vector<family_program> programs) {
        for (family_program& p : programs) {
            p.name = std::string(family) + "/" + p.name;
            all.push_back(std::move(p));
        }
    };
    add("closing point", families::closing_point());
    add("depths", families::depths());
    add("leads and laps", families::others());
    add("helix at depth", families::helix_pockets(std::getenv("COMP_FAMILIES_ALL") != nullptr));
    add("cam finishing", families::cam_finishing());
    add("arc out on the G40 block", families::g40_arc_out());
    add("d within a side", families::d_within_side());
    add("stepped runs", families::stepped_runs());
    add("profile and pocket", families::profiles());
    std::vector<family_program> glyph_programs;
    for (const contour_run& c : glyph_runs())
        for (const glyph_cut& cut : glyph_cuts())
            glyph_programs.push_back({c.name + ", " + cut.name, c.r, 0, false, glyph_program(c, cut)});
    add("glyph", std::move(glyph_programs));
    return all;
}

} // namespace comp_reach
