// jobsim as a whole process on generated programs of 1 and 5 million lines
// (straight moves, a mix with arcs, block-numbered lines with comments), and
// on a compensated run of 10,000 and 100,000 pieces (flat, and a ramp), on
// 1 M lines of small compensated pockets beside the same lines without G41
// and G40, and on a run retracing itself at 10,000 to 100,000 pieces,
// plain, with --cmds and with --lookahead, its output to /dev/null: wall
// time as blocks per second, card commands per second, and the process's
// peak memory as the kernel reports it for the child (getrusage).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/generated_programs.h"

namespace {

const char* const MODES[] = {"", "--cmds", "--lookahead"};
constexpr long PREFIX_LINES = 10000; // sample for the commands per line

std::string root;

const std::string& work_dir() {
    if (root.empty()) {
        char tmpl[] = "/tmp/zph10_jobsim_bench_XXXXXX";
        root = mkdtemp(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        });
    }
    return root;
}

// The program of a kind and length, written once per process.
std::string program(int kind, long lines) {
    static std::map<std::pair<int, long>, std::string> written;
    std::string& path = written[{kind, lines}];
    if (path.empty()) {
        const std::string name = work_dir() + "/" + bench_programs::kind_name(kind) + "_" +
                                 std::to_string(lines) + ".nc";
        if (bench_programs::write_program(name, kind, lines, nullptr)) path = name;
    }
    return path;
}

// Runs jobsim on the program with output to `out_fd`; its exit status, and
// its resource use.
int run_jobsim(const std::string& path, const char* mode, int out_fd, rusage* usage) {
    std::vector<std::string> words{JOBSIM_PATH, "--max-blocks", "1000000000"};
    if (*mode) words.push_back(mode);
    words.push_back(path);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (dup2(out_fd, STDOUT_FILENO) < 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || wait4(pid, &status, 0, usage) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Card commands ("cmd" lines) per program line, counted on a prefix of the
// program (every generated kind repeats itself within it).
double commands_per_line(int kind) {
    static std::map<int, double> counted;
    auto found = counted.find(kind);
    if (found != counted.end()) return found->second;
    const std::string path = program(kind, PREFIX_LINES);
    const std::string listing = work_dir() + "/listing.txt";
    const int fd = open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    rusage usage{};
    run_jobsim(path, "--cmds", fd, &usage);
    close(fd);
    long commands = 0;
    if (FILE* f = std::fopen(listing.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "cmd ", 4) == 0) ++commands;
        std::fclose(f);
    }
    std::remove(listing.c_str());
    return counted[kind] = static_cast<double>(commands) / PREFIX_LINES;
}

// Times jobsim on the program once an iteration, output to /dev/null; the
// peak memory of the last run in MiB.
double time_jobsim(benchmark::State& state, const std::string& path, const char* mode) {
    const int null_fd = open("/dev/null", O_WRONLY);
    double peak_mib = 0;
    for (auto _ : state) {
        rusage usage{};
        const auto t0 = std::chrono::steady_clock::now();
        const int status = run_jobsim(path, mode, null_fd, &usage);
        const auto t1 = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError("jobsim did not run the program to its end");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        peak_mib = usage.ru_maxrss / 1024.0;
    }
    close(null_fd);
    return peak_mib;
}

// What one run of jobsim came to: its exit status, its peak memory (MiB)
// and its CPU time (user and system, s), as the kernel reports them for the
// child; the CPU time is steadier than the wall time on a loaded machine.
struct run_use {
    int status = -1;
    double peak_mib = 0, cpu_s = 0;
};

// Times jobsim once an iteration, output to /dev/null, whatever its exit
// status (a refused run ends with 4); what the last run came to.
run_use time_jobsim_any_end(benchmark::State& state, const std::string& path) {
    const int null_fd = open("/dev/null", O_WRONLY);
    run_use last;
    for (auto _ : state) {
        rusage usage{};
        const auto t0 = std::chrono::steady_clock::now();
        const int status = run_jobsim(path, "", null_fd, &usage);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        last.status = status;
        last.peak_mib = usage.ru_maxrss / 1024.0;
        last.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    close(null_fd);
    return last;
}

// Args: kind, mode (0 plain, 1 --cmds, 2 --lookahead), lines.
void BM_jobsim(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const char* mode = MODES[state.range(1)];
    const long lines = static_cast<long>(state.range(2));
    const std::string path = program(kind, lines);
    if (path.empty()) {
        state.SkipWithError("the program cannot be written");
        return;
    }
    const double peak_mib = time_jobsim(state, path, mode);
    state.SetLabel(std::string(bench_programs::kind_name(kind)) + (*mode ? " " : "") + mode);
    const double runs = static_cast<double>(state.iterations());
    state.counters["blocks_per_s"] =
        benchmark::Counter(lines * runs, benchmark::Counter::kIsRate);
    if (state.range(1) == 1)
        state.counters["commands_per_s"] = benchmark::Counter(
            commands_per_line(kind) * lines * runs, benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = peak_mib;
}

// A compensated run held whole, compensated and checked in one piece, on
// jobsim: Args pieces, shape (0 flat, 1 ramp: each piece at its own height,
// 2 flat with a feed change every 300 pieces, 3 flat written to six
// decimals, so that few corners take joins). Time in proportion to the run,
// memory to the run held.
void BM_jobsim_comp_run(benchmark::State& state) {
    const long pieces = static_cast<long>(state.range(0));
    const bool ramp = state.range(1) == 1;
    const long feed_every = state.range(1) == 2 ? 300 : 0;
    const int places = state.range(1) == 3 ? 6 : 4;
    const char* shape = ramp ? "_ramp" : feed_every ? "_feeds" : places == 6 ? "_six" : "";
    const std::string path = work_dir() + "/comp_" + std::to_string(pieces) + shape + ".nc";
    if (!bench_programs::write_comp_program(path, pieces, ramp, feed_every, places)) {
        state.SkipWithError("the program cannot be written");
        return;
    }
    const run_use use = time_jobsim_any_end(state, path);
    if (use.status != 0) state.SkipWithError("jobsim did not run the program to its end");
    const double peak_mib = use.peak_mib;
    state.counters["cpu_s"] = use.cpu_s;
    state.SetLabel(ramp         ? "compensated ramp"
                   : feed_every ? "compensated run, feed changes"
                   : places == 6 ? "compensated run, six decimals"
                                : "compensated run");
    state.counters["pieces_per_s"] =
        benchmark::Counter(static_cast<double>(pieces * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = peak_mib;
}

// A program of about 1 M lines of small compensated pockets (Args: 1) beside
// the same lines without G41 and G40 (0): blocks/s, peak memory, CPU time.
void BM_jobsim_comp_pockets(benchmark::State& state) {
    constexpr long LINES = 1000000;
    const bool compensated = state.range(0) == 1;
    const std::string path = work_dir() + (compensated ? "/comp_pockets.nc" : "/plain_pockets.nc");
    if (!bench_programs::write_comp_pockets_program(path, LINES, compensated)) {
        state.SkipWithError("the program cannot be written");
        return;
    }
    const run_use use = time_jobsim_any_end(state, path);
    if (use.status != 0) state.SkipWithError("jobsim did not run the program to its end");
    state.SetLabel(compensated ? "pockets, G41/G40" : "pockets, the same lines without G41/G40");
    state.counters["blocks_per_s"] =
        benchmark::Counter(static_cast<double>(LINES * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = use.peak_mib;
    state.counters["cpu_s"] = use.cpu_s;
}

// A compensated run that retraces itself at one height (Args: pieces):
// pieces/s, peak memory, CPU time and jobsim's exit status (0 cut, 4
// refused).
void BM_jobsim_comp_retraced(benchmark::State& state) {
    const long pieces = static_cast<long>(state.range(0));
    const std::string path = work_dir() + "/retraced_" + std::to_string(pieces) + ".nc";
    if (!bench_programs::write_retraced_program(path, pieces)) {
        state.SkipWithError("the program cannot be written");
        return;
    }
    const run_use use = time_jobsim_any_end(state, path);
    state.SetLabel(use.status == 0   ? "retraced run, cut"
                   : use.status == 4 ? "retraced run, refused"
                                     : "retraced run, failed");
    state.counters["pieces_per_s"] =
        benchmark::Counter(static_cast<double>(pieces * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = use.peak_mib;
    state.counters["cpu_s"] = use.cpu_s;
    state.counters["exit"] = use.status;
}

} // namespace

BENCHMARK(BM_jobsim_comp_run)
    ->ArgsProduct({{10000, 100000}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

BENCHMARK(BM_jobsim_comp_pockets)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK(BM_jobsim_comp_retraced)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

BENCHMARK(BM_jobsim)
    ->ArgsProduct({{bench_programs::STRAIGHT, bench_programs::ARC_MIX, bench_programs::NUMBERED},
                   {0, 1, 2},
                   {1000000, 5000000}})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
