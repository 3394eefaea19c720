// A model of the outside laser instrument: given the positions an axis was
// commanded to on each pass of a measurement, it applies a known leadscrew
// error curve (a slope, a wave, a backlash on backward passes and seeded
// noise) and writes the instrument's data file in any of the three dialects
// the control reads. Header only: the laser tests and tools/laser_model use
// it.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace laser_model {

struct curve_t {
    double slope = 0.00003;   // units of error per unit of travel
    double wave = 0.0004;     // amplitude of the periodic error
    double period = 4.0;      // length of one wave
    double backlash = 0.0006; // added on backward passes
    double noise = 0.00001;   // standard deviation of each reading
    unsigned seed = 7;
    // The leadscrew error at a machine position, without backlash.
    double at(double x) const { return slope * x + wave * std::sin(2 * M_PI * x / period); }
};

// One pass: the nominal targets in the order visited and the positions the
// axis was commanded to there (the nominal ones without compensation, the
// compensated ones with it).
struct pass_t {
    std::vector<double> targets;
    std::vector<double> commanded;
};

// A run of `runs` forward and backward passes from start to end by
// increment: each pass holds every point, the start included.
inline std::vector<pass_t> plain_passes(double start, double end, double increment, int runs) {
    const int n = static_cast<int>(std::floor(std::fabs(end - start) / increment + 1e-9));
    const double step = end >= start ? increment : -increment;
    std::vector<pass_t> passes;
    for (int p = 0; p < 2 * runs; ++p) {
        pass_t pass;
        for (int k = 0; k <= n; ++k) {
            const int i = p % 2 == 0 ? k : n - k;
            pass.targets.push_back(start + i * step);
        }
        pass.commanded = pass.targets;
        passes.push_back(pass);
    }
    return passes;
}

// The passes of a run from the positions (machine units) the axis stood at
// while dwelling: the last 2 x runs x n of them are the run's targets. A
// backward pass's first point is where the forward pass before it ended (the
// control extrapolates it); a forward pass's first point is read as the
// start approached forward, as before the first pass. Empty when too few
// were given.
inline std::vector<pass_t> passes_from_dwells(double start, double end, double increment, int runs,
                                              const std::vector<double>& stood) {
    auto passes = plain_passes(start, end, increment, runs);
    const size_t n = passes[0].targets.size() - 1;
    const size_t need = passes.size() * n;
    if (stood.size() < need) return {};
    const size_t first = stood.size() - need;
    for (size_t p = 0; p < passes.size(); ++p) {
        passes[p].commanded[0] = p % 2 == 0 ? start : passes[p - 1].commanded[n];
        for (size_t k = 0; k < n; ++k)
            passes[p].commanded[k + 1] = stood[first + p * n + k];
    }
    return passes;
}

// The instrument's readings: position relative to the start and the
// measured position, both in machine units; an outlier adds `outlier_size`
// to the reading at (pass, point).
struct reading_t {
    std::vector<std::vector<double>> target, measured;
};

inline reading_t measure(const curve_t& c, const std::vector<pass_t>& passes, int outlier_pass = -1,
                         int outlier_point = -1, double outlier_size = 0.0) {
    std::mt19937 rng(c.seed);
    std::normal_distribution<double> noise(0.0, c.noise);
    reading_t r;
    const double start = passes.at(0).targets.at(0);
    const double zero = start + c.at(start);
    for (size_t p = 0; p < passes.size(); ++p) {
        std::vector<double> t, m;
        for (size_t k = 0; k < passes[p].targets.size(); ++k) {
            const double x = passes[p].commanded[k];
            double real = x + c.at(x) + (p % 2 == 1 ? c.backlash : 0.0);
            if (c.noise > 0) real += noise(rng);
            if (static_cast<int>(p) == outlier_pass && static_cast<int>(k) == outlier_point)
                real += outlier_size;
            t.push_back(passes[p].targets[k] - start);
            m.push_back(real - zero);
        }
        r.target.push_back(t);
        r.measured.push_back(m);
    }
    return r;
}

// The data file's text in a dialect (0, 1, 2); values are given in machine
// units (inch when machine_inch) and written in the file's units (file_mm).
inline std::string write_file(const reading_t& r, int dialect, bool machine_inch, bool file_mm) {
    const double to_file = machine_inch ? (file_mm ? 25.4 : 1.0) : (file_mm ? 1.0 : 1.0 / 25.4);
    const int passes = static_cast<int>(r.target.size());
    const int points = static_cast<int>(r.target.at(0).size());
    const double length = (r.target[0].back() - r.target[0].front()) * to_file;
    std::string s;
    char line[200];
    if (dialect == 0) {
        std::snprintf(line, sizeof line, "TableLength=%.4f\nNumPoints=%d\nNumRuns=%d\nUnit=%s\n",
                      length, points, passes / 2, file_mm ? "MM" : "Inch");
        s += line;
        s += "Optodyne laser data\n";
    } else if (dialect == 1) {
        s += "Linear measurement report\n";
        s += std::string("Position Value Units: ") + (file_mm ? "millimetres" : "inches") + "\n";
        s += std::string("Error Value Units - ") + (file_mm ? "millimetres" : "inches") + "\n";
        std::snprintf(line, sizeof line, "Number of Target Positions: %d\nNumber of total data runs: %d\n",
                      points, passes);
        s += line;
        s += "Run #  Point  Position  Error\n";
    } else {
        s += "Laser calibration data\nexport\n\nunits\n";
        s += file_mm ? "MM\n" : "INCH\n";
        s += "\n\n\n";
        std::snprintf(line, sizeof line, "%.4f , %d , %d\n", length, points, passes / 2);
        s += line;
        s += "\ntarget , measured\n";
    }
    for (int p = 0; p < passes; ++p)
        for (int k = 0; k < points; ++k) {
            const double t = r.target[p][k] * to_file, m = r.measured[p][k] * to_file;
            if (dialect == 1) {
                // Backward passes number their points from the far end.
                const int point = p % 2 == 0 ? k + 1 : points - k;
                std::snprintf(line, sizeof line, "%d %d %.5f %.7f\n", p + 1, point, t, m - t);
            } else {
                std::snprintf(line, sizeof line, "%.5f , %.7f\n", t, m);
            }
            s += line;
        }
    return s;
}

} // namespace laser_model
