// laser_model: writes the data file a laser instrument would export after a
// measurement run, from a known leadscrew error curve. The positions the
// axis stood at come from the simulated machine's dwell log
// (ZPH10_SIM_DWELL_LOG), or are the nominal targets without one.
//
//   laser_model [options] OUT
//     --dialect 0|1|2       instrument software of the file (default 0)
//     --file-mm             write millimetres (default inch)
//     --machine-mm          the machine works in millimetres (default inch)
//     --start S --end E --increment I --runs R   the measurement's settings
//     --axis A              axis of the dwell log (default 0)
//     --counts-per-unit C   counts per machine unit (default 10000)
//     --dwell-log FILE      the positions the run stood at
//     --seed N              noise seed
//     --outlier P:K:SIZE    add SIZE to point K of pass P
#include "laser_model_fixture.h"
#include "zph10/base/safe_write.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: laser_model [--dialect D] [--file-mm] [--machine-mm] --start S "
                         "--end E --increment I --runs R [--axis A] [--counts-per-unit C] "
                         "[--dwell-log FILE] [--seed N] [--outlier P:K:SIZE] OUT\n");
    return 2;
}

bool number(const char* text, double* v) {
    char* end = nullptr;
    *v = std::strtod(text, &end);
    return end != text && *end == '\0';
}

} // namespace

int main(int argc, char** argv) {
    int dialect = 0, axis = 0, runs = 1;
    bool file_mm = false, machine_mm = false;
    double start = 0, end = 0, increment = 0, cpu = 10000.0;
    std::string dwell_log, out;
    laser_model::curve_t curve;
    int outlier_pass = -1, outlier_point = -1;
    double outlier_size = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        double v = 0;
        if (a == "--file-mm") file_mm = true;
        else if (a == "--machine-mm") machine_mm = true;
        else if (a == "--dwell-log" && has_value) dwell_log = argv[++i];
        else if (a == "--outlier" && has_value) {
            if (std::sscanf(argv[++i], "%d:%d:%lf", &outlier_pass, &outlier_point, &outlier_size) != 3)
                return usage();
        } else if (has_value && a.rfind("--", 0) == 0 && number(argv[i + 1], &v)) {
            ++i;
            if (a == "--dialect") dialect = int(v);
            else if (a == "--start") start = v;
            else if (a == "--end") end = v;
            else if (a == "--increment") increment = v;
            else if (a == "--runs") runs = int(v);
            else if (a == "--axis") axis = int(v);
            else if (a == "--counts-per-unit") cpu = v;
            else if (a == "--seed") curve.seed = unsigned(v);
            else return usage();
        } else if (a.rfind("--", 0) != 0 && out.empty()) {
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty() || increment <= 0 || runs < 1 || dialect < 0 || dialect > 2 || cpu == 0 ||
        axis < 0 || axis > 4)
        return usage();
    if (machine_mm) {
        // The curve is given in inches; a millimetre machine sees it scaled.
        curve.wave *= 25.4;
        curve.period *= 25.4;
        curve.backlash *= 25.4;
        curve.noise *= 25.4;
    }
    auto passes = laser_model::plain_passes(start, end, increment, runs);
    const size_t n = passes[0].targets.size() - 1; // targets a pass visits
    if (!dwell_log.empty()) {
        // The last 2 x runs x n dwells are the run's targets; each pass's
        // first point is where the pass before it (or the start) left off.
        std::ifstream in(dwell_log);
        std::vector<double> stood;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string tag;
            words >> tag;
            long counts = 0;
            for (int a = 0; a <= axis && words >> counts; ++a) {
            }
            if (tag == "dwell" && words) stood.push_back(double(counts) / cpu);
        }
        passes = laser_model::passes_from_dwells(start, end, increment, runs, stood);
        if (passes.empty()) {
            std::fprintf(stderr, "laser_model: %zu dwells in %s, %zu needed\n", stood.size(),
                         dwell_log.c_str(), 2 * size_t(runs) * n);
            return 1;
        }
    }
    const auto reading =
        laser_model::measure(curve, passes, outlier_pass, outlier_point, outlier_size);
    const std::string text = laser_model::write_file(reading, dialect, !machine_mm, file_mm);
    if (safe_write_file_native(out, text.data(), text.size()) != 0) {
        std::fprintf(stderr, "laser_model: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
