// The probe world, the tool changer and the card's probe stop.
#include "platform/sim/sim_probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/sim/regular_file.h"
#include "platform/sim/sim_card.h"

namespace sim {
namespace {

constexpr int IO_IMAGE = 968;   // ten bytes per PLC group: inputs first
constexpr int TOOL_NUMBER = 983; // the tool in the spindle, as the PLC reports it
constexpr int ATC_FAULT_BIT = 155;
// Starting value for the minimum over shapes, and the answer of a shape that has no extent; far
// larger than a tip radius, so it does not count as contact.
constexpr double NO_MATERIAL = 1e9;
constexpr double PI = 3.14159265358979323846;

// Distance of a point from a box centred on the origin with half sizes h
// (negative inside).
double box_distance(double qx, double qy, double qz) {
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0), oz = std::max(qz, 0.0);
    return std::sqrt(ox * ox + oy * oy + oz * oz) + std::min(std::max(qx, std::max(qy, qz)), 0.0);
}

// Turns a point by -a about the line parallel to X through (yc, zc): the
// point in the frame of a part that turned with the rotary axis.
void unturn(double a_degrees, double yc, double zc, double& y, double& z) {
    // With both centre coordinates 0 and a = 90, the point y = 0, z = 1 comes back as y = 1, z =
    // 0, which undoes the turn a ball on the rotary gets in shape_distance.
    const double t = -a_degrees * PI / 180.0;
    const double dy = y - yc, dz = z - zc;
    y = yc + dy * std::cos(t) - dz * std::sin(t);
    z = zc + dy * std::sin(t) + dz * std::cos(t);
}

// Distance to the union of a height field's columns: only the cells near
// the point can be nearer than the field's outline, so only those are tried.
double surface_distance(const TProbeShape& s, const double c[3], double a_degrees) {
    const double cell = s.size[0];
    if (s.nx <= 0 || s.ny <= 0 || cell <= 0) return NO_MATERIAL;
    double x = c[0], y = c[1], z = c[2];
    if (s.on_rotary) unturn(a_degrees, s.rotary_y, s.rotary_z, y, z);
    const double fx = (x - s.p[0]) / cell, fy = (y - s.p[1]) / cell;
    // At most 7 by 7 cells around the point are tried, cut off at the field's edges. For a point
    // well outside the field the lower index ends up above the upper one and the loops do not run.
    const int reach = 3;
    const int i0 = std::max(0, int(std::floor(fx)) - reach), i1 = std::min(s.nx - 1, int(std::floor(fx)) + reach);
    const int j0 = std::max(0, int(std::floor(fy)) - reach), j1 = std::min(s.ny - 1, int(std::floor(fy)) + reach);
    double d = NO_MATERIAL;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            // Heights are stored row by row along X, with j counting the rows in Y. A column whose
            // top is not above the bottom is empty and gives no material.
            const double top = s.heights[size_t(j) * size_t(s.nx) + size_t(i)];
            if (top <= s.z_bottom) continue;
            const double cx = s.p[0] + (i + 0.5) * cell, cy = s.p[1] + (j + 0.5) * cell;
            const double hz = (top - s.z_bottom) / 2, mz = (top + s.z_bottom) / 2;
            d = std::min(d, box_distance(std::fabs(x - cx) - cell / 2, std::fabs(y - cy) - cell / 2,
                                         std::fabs(z - mz) - hz));
        }
    if (d < NO_MATERIAL) return d;
    // Far from every cell: the distance to the field's outline is a lower bound.
    const double w = s.nx * cell / 2, h = s.ny * cell / 2;
    return box_distance(std::fabs(x - s.p[0] - w) - w, std::fabs(y - s.p[1] - h) - h, 0);
}

double shape_distance(const TProbeShape& s, const double c[3], double a_degrees) {
    switch (s.kind) {
    case TProbeShape::SURFACE:
        return surface_distance(s, c, a_degrees);
    case TProbeShape::PLANE: {
        // Dividing by the normal's length makes the result a true distance whatever length the
        // normal has: 3 above a plane with normal (0, 0, 2) is 6 / 2 = 3. The side the normal
        // points to is free, the other is material.
        const double len = std::sqrt(s.n[0] * s.n[0] + s.n[1] * s.n[1] + s.n[2] * s.n[2]);
        if (len <= 0) return NO_MATERIAL;
        return ((c[0] - s.p[0]) * s.n[0] + (c[1] - s.p[1]) * s.n[1] + (c[2] - s.p[2]) * s.n[2]) /
               len;
    }
    case TProbeShape::BOX: {
        // The point is turned by minus the box's angle about the box centre, so that the box can
        // be measured as if it lay along the axes. The sizes are half sizes.
        const double t = -s.angle * PI / 180.0;
        const double dx = c[0] - s.p[0], dy = c[1] - s.p[1];
        const double lx = dx * std::cos(t) - dy * std::sin(t);
        const double ly = dx * std::sin(t) + dy * std::cos(t);
        const double hz = (s.z_top - s.z_bottom) / 2, mz = (s.z_top + s.z_bottom) / 2;
        return box_distance(std::fabs(lx) - s.size[0], std::fabs(ly) - s.size[1],
                            std::fabs(c[2] - mz) - hz);
    }
    case TProbeShape::CYLINDER: {
        const double r = std::hypot(c[0] - s.p[0], c[1] - s.p[1]);
        const double hz = (s.z_top - s.z_bottom) / 2, mz = (s.z_top + s.z_bottom) / 2;
        // A cylinder is a two-dimensional box problem in radius and height. The huge negative
        // third argument can neither add to the outside distance nor win the maximum inside.
        return box_distance(r - s.size[0], std::fabs(c[2] - mz) - hz, -1e18);
    }
    case TProbeShape::BALL: {
        double y = s.p[1], z = s.p[2];
        if (s.on_rotary) {
            // Here the ball's centre is turned forward with the rotary axis instead of turning the
            // point back; for a sphere the distance is the same.
            const double t = a_degrees * PI / 180.0;
            const double dy = y - s.rotary_y, dz = z - s.rotary_z;
            y = s.rotary_y + dy * std::cos(t) - dz * std::sin(t);
            z = s.rotary_z + dy * std::sin(t) + dz * std::cos(t);
        }
        const double dx = c[0] - s.p[0], ddy = c[1] - y, ddz = c[2] - z;
        return std::sqrt(dx * dx + ddy * ddy + ddz * ddz) - s.size[0];
    }
    }
    return NO_MATERIAL;
}

bool read_doubles(std::istringstream& in, double* out, int n) {
    for (int i = 0; i < n; ++i)
        if (!(in >> out[i])) return false;
    return true;
}

} // namespace

// ---- the world ---------------------------------------------------------------

void TProbeWorld::clear() {
    *this = TProbeWorld{};
}

double TProbeWorld::true_length(int tool) const {
    auto it = true_lengths.find(tool);
    return it == true_lengths.end() ? 0.0 : it->second;
}

// Solids are joined by taking the smallest distance, then each hole is cut by taking the larger of
// that and the hole's negated distance. With the solids at -5 and the point 3 deep inside a hole,
// the result is max(-5, 3) = 3, which is free space. Holes cut all solids, whatever the order in
// which the shapes were added.
double TProbeWorld::distance(const double point[3], double a_degrees) const {
    double d = NO_MATERIAL;
    for (const TProbeShape& s : shapes_)
        if (!s.hole) d = std::min(d, shape_distance(s, point, a_degrees));
    for (const TProbeShape& s : shapes_)
        if (s.hole) d = std::max(d, -shape_distance(s, point, a_degrees));
    return d;
}

double TProbeWorld::draw_trip_radius() {
    // Each touch trips a little early or late: the repeatability of the probe.
    if (noise <= 0) return tip_diameter / 2;
    // A 32-bit draw divided by 2^32 lies from 0 to just below 1, and is stretched to -1 to 1. With
    // a tip of 6 and a noise of 0.002 the radius falls between 2.998 and 3.002.
    const double u = double(rng_()) / 4294967296.0 * 2.0 - 1.0;
    return tip_diameter / 2 + noise * u;
}

double TProbeWorld::draw_trip_lag(double feed) {
    // Written as a negated comparison so that a feed that is not a number also gives no lag. Above
    // lag_from the upper bound grows linearly: a gain of 0.001 from 100 on gives up to 0.2 at feed
    // 300.
    if (lag_gain <= 0 || !(feed > lag_from)) return 0;
    const double u = double(lag_rng_()) / 4294967296.0;
    return lag_gain * (feed - lag_from) * u;
}

bool TProbeWorld::load_text(const std::string& text, std::string* error) {
    // Loading replaces the whole world. The fail helper clears it again, so an error in a late
    // line does not leave the shapes of the earlier lines behind.
    clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        // For a continued line this is the number of the last physical line joined to it, since
        // each joined line is counted as well.
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        clear();
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        // Comments go before the test for a trailing backslash, so a backslash followed by a
        // comment still continues the line, while one inside a comment does not.
        if (hash != std::string::npos) line.erase(hash);
        // A line ending in a backslash goes on in the next (a height field's rows).
        for (std::string more; !line.empty() && line.find_last_not_of(" \t") != std::string::npos &&
                               line[line.find_last_not_of(" \t")] == '\\' &&
                               std::getline(lines, more);) {
            ++number;
            // Drops the backslash and the blanks behind it. The joined text is tested again by the
            // loop, so the next line may continue in turn.
            line.erase(line.find_last_not_of(" \t"));
            const size_t h = more.find('#');
            if (h != std::string::npos) more.erase(h);
            line += " " + more;
        }
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        double v[8] = {};
        TProbeShape s;
        if (word == "tip") {
            if (!read_doubles(in, v, 1) || v[0] <= 0) return fail("tip DIAMETER [LENGTH]");
            tip_diameter = v[0];
            // The length is optional; without it the world keeps the probe length it had.
            if (in >> v[1]) probe_length = v[1];
        } else if (word == "inputs") {
            if (!read_doubles(in, v, 3)) return fail("inputs PROBE SETTER PRESENT");
            probe_input = int(v[0]);
            setter_input = int(v[1]);
            present_input = int(v[2]);
        } else if (word == "inverted") {
            probe_inverted = true;
        } else if (word == "noise") {
            if (!read_doubles(in, v, 2) || v[0] < 0) return fail("noise AMPLITUDE SEED");
            noise = v[0];
            noise_seed = uint32_t(v[1]);
            reseed();
        } else if (word == "lag") {
            if (!read_doubles(in, v, 3) || v[0] < 0 || v[1] < 0) return fail("lag FEED GAIN SEED");
            lag_from = v[0];
            lag_gain = v[1];
            lag_seed = uint32_t(v[2]);
            // The lag has a generator of its own, so drawing lags does not shift the sequence of
            // trip radii that the noise seed gives.
            lag_rng_.seed(lag_seed);
        } else if (word == "plane") {
            if (!read_doubles(in, v, 6)) return fail("plane PX PY PZ NX NY NZ");
            s.kind = TProbeShape::PLANE;
            std::copy(v, v + 3, s.p);
            std::copy(v + 3, v + 6, s.n);
            add(s);
        } else if (word == "box" || word == "cylinder") {
            std::string kind;
            in >> kind;
            if (kind != "solid" && kind != "hole") return fail(word + " solid|hole ...");
            s.hole = kind == "hole";
            if (word == "box") {
                if (!read_doubles(in, v, 7)) return fail("box KIND CX CY HX HY ANGLE ZBOT ZTOP");
                s.kind = TProbeShape::BOX;
                s.p[0] = v[0];
                s.p[1] = v[1];
                s.size[0] = v[2];
                s.size[1] = v[3];
                s.angle = v[4];
                s.z_bottom = v[5];
                s.z_top = v[6];
            } else {
                if (!read_doubles(in, v, 5)) return fail("cylinder KIND CX CY RADIUS ZBOT ZTOP");
                s.kind = TProbeShape::CYLINDER;
                s.p[0] = v[0];
                s.p[1] = v[1];
                s.size[0] = v[2];
                s.z_bottom = v[3];
                s.z_top = v[4];
            }
            // Checked for boxes and cylinders because a negative height would turn the half height
            // negative in the distance formulas; equal bottom and top are accepted.
            if (s.z_top < s.z_bottom) return fail("the top lies below the bottom");
            add(s);
        } else if (word == "ball") {
            if (!read_doubles(in, v, 4)) return fail("ball X Y Z RADIUS [rotary YC ZC]");
            s.kind = TProbeShape::BALL;
            std::copy(v, v + 3, s.p);
            s.size[0] = v[3];
            std::string rotary;
            if (in >> rotary) {
                if (rotary != "rotary" || !read_doubles(in, v + 4, 2))
                    return fail("ball X Y Z RADIUS [rotary YC ZC]");
                s.on_rotary = true;
                s.rotary_y = v[4];
                s.rotary_z = v[5];
            }
            add(s);
        } else if (word == "surface") {
            const char* usage = "surface X0 Y0 CELL NX NY ZBOT HEIGHTS... [rotary YC ZC]";
            // The limits are tested on the doubles before they become ints. As both counts are at
            // least 1, a product of at most 100000 also bounds each of them, so the casts below
            // cannot overflow.
            if (!read_doubles(in, v, 6) || v[2] <= 0 || v[3] < 1 || v[4] < 1 ||
                v[3] * v[4] > 100000)
                return fail(usage);
            s.kind = TProbeShape::SURFACE;
            s.p[0] = v[0];
            s.p[1] = v[1];
            s.size[0] = v[2];
            s.nx = int(v[3]);
            s.ny = int(v[4]);
            s.z_bottom = v[5];
            s.heights.resize(size_t(s.nx) * size_t(s.ny));
            for (double& h : s.heights)
                if (!(in >> h)) return fail(usage);
            std::string rotary;
            // Whatever follows the NX x NY heights must be the rotary part, so one height too many
            // is read as this word and the line is refused.
            if (in >> rotary) {
                if (rotary != "rotary" || !read_doubles(in, v + 6, 2)) return fail(usage);
                s.on_rotary = true;
                s.rotary_y = v[6];
                s.rotary_z = v[7];
            }
            add(s);
        } else if (word == "setter") {
            if (!read_doubles(in, v, 4)) return fail("setter X Y RADIUS HEIGHT");
            has_setter = true;
            setter_x = v[0];
            setter_y = v[1];
            setter_radius = v[2];
            setter_height = v[3];
        } else if (word == "tool") {
            if (!read_doubles(in, v, 2)) return fail("tool NUMBER LENGTH");
            // A later line for the same tool replaces the earlier length.
            true_lengths[int(v[0])] = v[1];
        } else if (word == "changer") {
            if (!read_doubles(in, v, 2) || v[0] < 0) return fail("changer BINS SPINDLE");
            // These two values are only stored here; load_probe_world passes them on to the tool
            // changer once the whole text has been accepted.
            changer_bins = int(v[0]);
            changer_spindle = int(v[1]);
        } else {
            return fail("unknown item " + word);
        }
    }
    return true;
}

bool TProbeWorld::load_file(const std::string& path, std::string* error) {
    std::string text;
    // A file that cannot be read leaves the present world as it was, unlike a text with an error,
    // which leaves an empty one. The errno is looked at straight away, before another call can
    // change it.
    if (!platform_files::read_regular_file(path, &text)) {
        if (error)
            *error = errno == EINVAL ? "Not read: " + path + " is not a plain file"
                                     : "cannot open " + path;
        return false;
    }
    return load_text(text, error);
}

// ---- the tool changer ----------------------------------------------------------

void TSimToolChanger::configure(int n, int spindle_tool) {
    bins = std::max(n, 0);
    // Bins count from 1, so slot 0 exists but is not used. After configure(4, 2) bins 1, 3 and 4
    // hold the tools of their own numbers, bin 2 is empty, and tool 2 is in the spindle with bin 2
    // as its place to return to.
    bin_tool.assign(size_t(bins) + 1, 0);
    for (int b = 1; b <= bins; ++b)
        bin_tool[size_t(b)] = b;
    spindle = spindle_tool;
    putback = 0;
    if (spindle_tool >= 1 && spindle_tool <= bins) {
        bin_tool[size_t(spindle_tool)] = 0;
        putback = spindle_tool;
    }
}

void TSimToolChanger::initialise() {
    ++initialisations;
    if (!start_values) return;
    // Word 2 gives the number of bins when positive, word 1 the bin whose tool is in the spindle,
    // word 3 the carousel position. With 3, 8 and 5 in words 1 to 3 there are 8 bins, tool 3 is in
    // the spindle, bin 3 is empty and the carousel stands at 5. The bins must be refilled first,
    // because the spindle then takes its tool out of one of them.
    const int n = start_values[2] > 0 ? int(start_values[2]) : bins;
    configure(n, 0);
    const int p = int(start_values[1]);
    if (p >= 1 && p <= bins) {
        spindle = bin_tool[size_t(p)];
        bin_tool[size_t(p)] = 0;
        putback = p;
    }
    if (start_values[3] >= 1 && start_values[3] <= bins) carousel = int(start_values[3]);
}

// Returns false only for a fault; a true result does not prove that the spindle holds the wanted
// tool. With misses pending, the change is counted and reported as done although nothing moves.
bool TSimToolChanger::change(int tool_byte) {
    if (fault) return false;
    ++changes;
    if (misses > 0) {
        --misses;
        return true;
    }
    if (bins <= 0) {
        // Without bins the number itself becomes the spindle's tool, and 255 stands for an empty
        // spindle.
        spindle = tool_byte == 255 ? 0 : tool_byte;
        return true;
    }
    if (tool_byte < 1 || tool_byte > bins) return true; // a tool without a bin: nothing moves
    // The spindle's tool goes back to the bin it came from, then the
    // carousel turns to the wanted bin and the spindle takes its tool.
    if (spindle != 0 && putback >= 1 && putback <= bins && bin_tool[size_t(putback)] == 0)
        bin_tool[size_t(putback)] = spindle;
    carousel = tool_byte;
    // Read after the old tool has been returned, so asking for the tool already in the spindle
    // puts it back and takes it out again instead of finding an empty bin.
    spindle = bin_tool[size_t(tool_byte)];
    bin_tool[size_t(tool_byte)] = 0;
    putback = tool_byte;
    return true;
}

bool load_probe_world(TSimCard& card, const std::string& path, std::string* error) {
    TProbeWorld& w = card.probe_world();
    if (!w.load_file(path, error)) return false;
    // Reached only with a world that loaded, so a failed load leaves the changer's bins as they
    // were.
    card.tool_changer().configure(w.changer_bins, w.changer_spindle);
    return true;
}

void load_probe_world_from_env(TSimCard& card) {
    const char* named = std::getenv("ZPH10_SIM_PROBE_WORLD");
    const std::string path = named && *named ? named : "sim_world.txt";
    // Without a name given, only a file that is there is read.
    struct stat st {};
    // lstat looks at a link itself, so a link whose target is gone counts as present and goes on
    // to the load.
    if (!named && lstat(path.c_str(), &st) != 0) return;
    std::string error;
    if (!load_probe_world(card, path, &error))
        std::fprintf(stderr, "simulated machine: probe world %s: %s\n", path.c_str(),
                     error.c_str());
}

// ---- the card's probe stop -----------------------------------------------------

double TSimCard::machine_units(int axis) const {
    const double cpu = axes_[axis].counts_per_unit;
    return position(axis) / (cpu != 0 ? double(cpu) : 1.0);
}

// The position is worked out for a given distance along the current move without changing any
// state, so callers can look ahead. A move of 4000 counts on one axis with length 5000 adds 2000
// counts at done = 2500; at 1000 counts per unit that is 2 units. An axis without a scale is
// reported in counts.
void TSimCard::machine_point(double done, double out[SIM_AXES]) const {
    for (int a = 0; a < SIM_AXES; ++a) {
        double counts = base_[a];
        if (executing_move_ && move_.length > 0) counts += move_.counts[a] * done / move_.length;
        const double cpu = axes_[a].counts_per_unit;
        out[a] = counts / (cpu != 0 ? double(cpu) : 1.0);
    }
}

// The probe is matched first, then the setter, then the presence input, so if two share a number
// the earlier one decides. An input that matches none of them reads 0.
int TSimCard::input_level_at(int input, const double pos[SIM_AXES]) const {
    const TProbeWorld& w = probe_world_;
    if (input <= 0) return 0;
    if (input == w.probe_input) {
        bool deflected = w.probe_stuck;
        if (!deflected) {
            const double c[3] = {pos[0], pos[1], pos[2] - w.probe_length};
            // While armed, the radius drawn by arm_probe is used for each test, so the contact
            // point stays the same throughout one touch. Otherwise the nominal tip radius applies.
            const double r = probe_.armed ? probe_.trip_radius : w.tip_diameter / 2;
            deflected = w.distance(c, pos[3]) <= r;
        }
        // Deflected gives 1 on a normal probe and 0 on an inverted one.
        return deflected != w.probe_inverted ? 1 : 0;
    }
    if (input == w.setter_input && w.has_setter) {
        // A radius of zero or less makes the setter reach everywhere in X and Y. It is pressed
        // when the tool's end is at or below its height: Z 150 with a tool length of 100 presses a
        // setter of height 50.
        const bool over = w.setter_radius <= 0 ||
                          std::hypot(pos[0] - w.setter_x, pos[1] - w.setter_y) <= w.setter_radius;
        return over && pos[2] - w.true_length(atc_.spindle) <= w.setter_height ? 1 : 0;
    }
    // This input is active low: it reads 0 while the probe is present.
    if (input == w.present_input) return w.probe_present ? 0 : 1;
    return 0;
}

int TSimCard::input_level(int input) const {
    double pos[SIM_AXES];
    machine_point(move_.done, pos);
    return input_level_at(input, pos);
}

bool TSimCard::probe_stops_at(const double pos[SIM_AXES]) const {
    const int level = input_level_at(probe_.input, pos);
    return probe_.stop_on_low ? level == 0 : level == 1;
}

void TSimCard::arm_probe(const std::vector<uint8_t>& rec) {
    // Byte 12 is the input number, and 0 disarms. Bit 0 of byte 13 selects a stop on the low level
    // instead of the high one.
    probe_.armed = rec[12] != 0;
    probe_.input = rec[12];
    probe_.stop_on_low = (rec[13] & 1) != 0;
    if (!probe_.armed) return;
    // Drawn before the first test, because input_level_at uses this radius as soon as the probe is
    // armed. If the stop condition already holds, the probe trips here, before any motion.
    probe_.trip_radius = probe_world_.draw_trip_radius();
    double pos[SIM_AXES];
    machine_point(move_.done, pos);
    if (probe_stops_at(pos)) probe_trip();
}

// Called with the distance the move is about to advance. On a trip it sets move_.done to the
// stopping point and ends the move itself, so after a true result the caller must not advance it
// further.
bool TSimCard::probe_cuts_move(double step) {
    double pos[SIM_AXES];
    machine_point(move_.done + step, pos);
    if (!probe_stops_at(pos)) return false;
    // The trip point lies within this step: find it by halving.
    double lo = move_.done, hi = move_.done + step;
    machine_point(lo, pos);
    // If the condition already holds at the start of the step there is nothing to search, and the
    // move stops where it is. Otherwise lo stays free and hi stays tripped through 40 halvings,
    // and hi is taken so that the final position does meet the condition.
    if (!probe_stops_at(pos)) {
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2;
            machine_point(mid, pos);
            if (probe_stops_at(pos))
                hi = mid;
            else
                lo = mid;
        }
        move_.done = hi;
    }
    // A fast touch stops late: the spindle probe's signal lags with the feed.
    if (probe_.input == probe_world_.probe_input && move_.length > 0) {
        double units = 0;
        // Only the first three axes count towards the feed; a move of the other axes alone gives 0
        // units and no lag.
        for (int a = 0; a < 3; ++a) {
            const double cpu = axes_[a].counts_per_unit;
            const double d = move_.counts[a] / (cpu != 0 ? double(cpu) : 1.0);
            units += d * d;
        }
        units = std::sqrt(units);
        if (units > 0) {
            // Speed is in counts per millisecond along the move: 10 with a length of 5000 counts
            // over 5 units is 10 x 60000 x 5 / 5000 = 600 units per minute.
            const double feed = move_.speed * 60000.0 * units / move_.length;
            const double lag = probe_world_.draw_trip_lag(feed);
            // The lag is turned from units back into counts of path, so 0.01 units adds 10 counts
            // in that example. The stop cannot pass the end of the move.
            move_.done = std::min(move_.length, move_.done + lag * move_.length / units);
        }
    }
    probe_trip();
    return true;
}

void TSimCard::step_probe() {
    // Covers motion other than programmed moves, such as jogs; probe_cuts_move handles the moves
    // themselves.
    if (!probe_.armed || executing_move_) return;
    double pos[SIM_AXES];
    machine_point(0, pos);
    if (probe_stops_at(pos)) probe_trip();
}

void TSimCard::probe_trip() {
    // The motion stops at the trip point and the rest of it is dropped; the
    // card holds in state 12 until function 1.
    const bool was_moving = executing_move_;
    // The part already travelled is folded into the base position before executing_move_ is
    // cleared. machine_point adds the move's share only while a move executes, so without this the
    // axes would jump back to its start.
    if (was_moving && move_.length > 0)
        for (int a = 0; a < SIM_AXES; ++a)
            base_[a] += move_.counts[a] * move_.done / move_.length;
    executing_move_ = false;
    jog_.active = false;
    home_.active = false;
    // A trip disarms the probe, so the next touch has to be armed again and draws a new radius.
    probe_.armed = false;
    ++probe_.trips;
    abort_motion();
    paused_ = true;
    card_state_ = 12;
    detail_ = 0;
}

void TSimCard::publish_inputs() {
    auto set_bit = [this](int bit, int level) {
        if (bit <= 0 || bit > 240) return;
        // Bits count from 1, in three groups of 80. Bit 155 is group 1, position 74, which is mask
        // 0x04 of the byte at 968 + 10 + 9 = 987.
        const int group = (bit - 1) / 80, position = (bit - 1) % 80;
        const int off = IO_IMAGE + 10 * group + position / 8;
        const uint8_t mask = uint8_t(1 << (position % 8));
        // The byte is read and written back so that the other seven bits keep their values.
        const uint8_t v = rd(off);
        wr(off, level ? uint8_t(v | mask) : uint8_t(v & ~mask));
    };
    const TProbeWorld& w = probe_world_;
    double pos[SIM_AXES];
    machine_point(move_.done, pos);
    for (int input : {w.probe_input, w.setter_input, w.present_input})
        if (input > 0 && input <= 80) set_bit(input, input_level_at(input, pos));
    // With neither bins nor a fault this bit is left untouched.
    if (atc_.bins > 0 || atc_.fault) set_bit(ATC_FAULT_BIT, atc_.fault ? 1 : 0);
    // Two BCD digits, as a PLC reports the tool number.
    const int tool = atc_.spindle % 100;
    // Tool 47 is written as 0x47, and tool 105 as 0x05 because only the last two digits fit.
    wr(TOOL_NUMBER, uint8_t((tool / 10) << 4 | tool % 10));
}

// Byte 14 of the record names the wanted tool. The changer's bins and spindle are updated at once
// and only the time is simulated, so publish_inputs can report the new tool while the change is
// still running.
void TSimCard::start_tool_change(const std::vector<uint8_t>& rec) {
    if (!atc_.change(rec[14])) {
        // The changer's fault refuses the change: the card stops with a fault.
        paused_ = true;
        card_state_ = 6;
        detail_ = 0;
        return;
    }
    // The change takes a while and holds the records behind it.
    dwelling_ = true;
    // The change uses the dwell's own timer and flag, so jog keys are refused for its duration
    // just as in a dwell.
    dwell_end_ = now_ + atc_.change_ms;
    card_state_ = 10;
    m_code_ = 6;
}

} // namespace sim
