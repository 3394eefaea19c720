// The verdict of every compensated program of the examples (data/jobsim's
// comp_*.nc), of a fixed slice of the random runs the property tests hold to
// the rule (at one depth, left along an exit arc, and at several depths),
// and of the run
// families of comp_run_families.h, at parameter 99
// of 1, 5 and 50: cut, or refused and the line the refusal names. The table
// data/comp_verdicts.txt holds them; a run whose verdict differs from it
// fails, named, so a change that turns a cut into a refusal or back is seen
// and the table is changed with it (ZPH_UPDATE_GOLDEN=1 rewrites the table
// from the runs; the commit says why each verdict changed).
//
// Besides the table, whatever it says: a refusal lets no move of the refused
// run reach the card. A cut of a program the outside measure reads (one run
// of the plain form, one tool) is judged by it layer by layer, a lap passing
// over the walls below it (comp_reach_judge.h), and the table says when it
// is not whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "comp_reach_fixture.h"
#include "comp_reach_programs.h"
#include "comp_reach_random_runs.h"
#include "comp_run_families.h"

namespace {

using namespace comp_reach;
namespace fs = std::filesystem;

const fs::path TABLE = fs::path(TEST_DATA_DIR) / "comp_verdicts.txt";
const fs::path EXAMPLE_DIR = fs::path(TEST_DATA_DIR) / "jobsim";
constexpr int HOLDS[] = {1, 5, 50};
constexpr uint64_t RANDOM_SEED = 78;
constexpr int RANDOM_CASES = 40;
constexpr uint64_t EXIT_SEED = 79;
constexpr int EXIT_CASES = 40;
constexpr uint64_t LAYERED_SEED = 17;
constexpr int LAYERED_CASES = 60;

// A program of the table with the diameters (inch) of the D words it uses.
struct table_program {
    std::string name;
    std::string text;
    std::map<int, double> diameters;
    // The run as the measure reads it, for a program it judges (one run of
    // the plain form), and the tool's radius in program units.
    bool judged = false;
    program_run reading;
    double r = 0;
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words of a line in capitals, without its comments.
std::string words_of(const std::string& line) {
    std::string out;
    int depth = 0;
    for (char ch : line) {
        if (ch == ';') break;
        if (ch == '(') ++depth;
        if (depth == 0) out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (ch == ')') --depth;
    }
    return out;
}

// The values of a letter's words on a line (G41 G1: {41, 1}).
std::vector<double> values_of(const std::string& words, char letter) {
    std::vector<double> out;
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] == letter &&
            (i == 0 || !std::isalpha(static_cast<unsigned char>(words[i - 1]))))
            out.push_back(std::strtod(words.c_str() + i + 1, nullptr));
    return out;
}

// The compensated runs of a program as line ranges: from the line that turns
// compensation on to the G40 line that ends it (or the program's end).
std::vector<std::pair<int, int>> run_lines(const std::string& text) {
    std::vector<std::pair<int, int>> out;
    std::istringstream in(text);
    int line = 0, start = 0;
    for (std::string l; std::getline(in, l);) {
        ++line;
        for (double g : values_of(words_of(l), 'G')) {
            if ((g == 41 || g == 42) && start == 0) start = line;
            if (g == 40 && start != 0) out.push_back({start, line}), start = 0;
        }
    }
    if (start != 0) out.push_back({start, line});
    return out;
}

// How many of the moves carried belong to the refused run: the run holding
// the line the refusal names, or any run when it names none of theirs.
int moves_of_refused_run(const std::string& text, int named,
                         const std::vector<carried_move>& moves) {
    std::vector<std::pair<int, int>> runs = run_lines(text);
    for (const auto& range : runs)
        if (named >= range.first && named <= range.second) runs = {range};
    int sent = 0;
    for (const carried_move& m : moves)
        for (const auto& [first, last] : runs)
            sent += m.line >= first && m.line <= last;
    return sent;
}

std::vector<table_program> example_programs() {
    std::vector<table_program> out;
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(EXAMPLE_DIR))
        if (e.path().extension() == ".nc" && e.path().stem().string().rfind("comp_", 0) == 0)
            paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        table_program p;
        p.name = path.stem().string();
        p.text = read_text(path);
        if (run_lines(p.text).empty()) continue;
        // jobsim's tool table: diameter D / 100 in.
        std::istringstream in(p.text);
        int sides = 0;
        bool relative = false, lead_in_in_plane = false;
        for (std::string l; std::getline(in, l);) {
            const std::string w = words_of(l);
            for (double d : values_of(w, 'D'))
                if (d >= 1 && d < 100) p.diameters[static_cast<int>(d)] = d / 100.0;
            for (double g : values_of(w, 'G')) {
                relative = relative || g == 91;
                if (g == 41 || g == 42) {
                    ++sides;
                    lead_in_in_plane =
                        w.find('X') != std::string::npos || w.find('Y') != std::string::npos;
                }
            }
        }
        // One run of the plain form with one tool, led in in the plane: the
        // measure reads it and judges a cut (the comp_reach_ examples are
        // judged by their own test as well).
        if (run_lines(p.text).size() == 1 && sides == 1 && p.diameters.size() == 1 && !relative &&
            lead_in_in_plane) {
            p.reading = read_program_run(p.text);
            p.judged = !p.reading.run.walls.empty();
            p.r = held_radius(p.reading.tool / 200.0 * (p.reading.mm ? MM_PER_INCH : 1.0),
                              p.reading.mm);
        }
        out.push_back(std::move(p));
    }
    return out;
}

// A random run at one depth as the table's program, judged by the measure.
table_program judged_random_program(const std::string& name, const contour_run& c) {
    table_program p;
    p.name = name + " (" + c.name + ")";
    p.text = program_text(c);
    p.diameters[61] = 2 * c.r / (c.mm ? MM_PER_INCH : 1.0);
    p.reading = read_program_run(p.text);
    p.judged = true;
    p.r = held_radius(c.r, c.mm);
    return p;
}

// The first RANDOM_CASES runs of the property test's seed, as it makes them.
std::vector<table_program> random_programs() {
    std::vector<table_program> out;
    outline_maker m(RANDOM_SEED);
    for (int k = 0; k < RANDOM_CASES; ++k) {
        contour_run c = random_small_run(m);
        finish_random_run(c, m);
        out.push_back(judged_random_program(
            "random seed " + std::to_string(RANDOM_SEED) + " case " + std::to_string(k), c));
    }
    return out;
}

// The closed runs among the first EXIT_CASES of the exit-arc test's seed,
// left along a tangent arc from where they close, as it makes them.
std::vector<table_program> exit_random_programs() {
    std::vector<table_program> out;
    outline_maker m(EXIT_SEED);
    for (int k = 0; k < EXIT_CASES; ++k) {
        contour_run c = random_small_run(m);
        const bool closes = run_closes(c);
        if (closes) leave_along_arc(c, m);
        finish_random_run(c, m);
        if (!closes) continue;
        out.push_back(
            judged_random_program("exit seed " + std::to_string(EXIT_SEED) + " case " + std::to_string(k), c));
    }
    return out;
}

// The closed runs among the first LAYERED_CASES of the several-depths
// test's seed, as it writes them: their verdicts only (the test judges
// them against one lap's walls; the layered measure here reads every lap's
// walls apart).
std::vector<table_program> layered_random_programs() {
    std::vector<table_program> out;
    outline_maker m(LAYERED_SEED);
    for (int k = 0; k < LAYERED_CASES; ++k) {
        contour_run c = random_small_run(m);
        finish_random_run(c, m);
        const layering l = random_layering(m);
        if (!run_closes(c)) continue;
        table_program p;
        p.name = "layered seed " + std::to_string(LAYERED_SEED) + " case " + std::to_string(k) + " (" +
                 c.name + ", " + layering_name(l) + ")";
        p.text = layered_program_text(c, l);
        p.diameters[61] = 2 * c.r / (c.mm ? MM_PER_INCH : 1.0);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<table_program> family_table_programs() {
    std::vector<table_program> out;
    for (const family_program& f : family_programs()) {
        table_program p;
        p.name = f.name;
        p.text = f.text;
        p.diameters[61] = 2 * f.r;
        if (f.r2 > 0) p.diameters[62] = 2 * f.r2;
        // The measure judges one tool, layer by layer.
        if (f.r2 == 0) {
            p.reading = read_program_run(p.text);
            p.judged = true;
            p.r = held_radius(f.r, false);
        }
        out.push_back(std::move(p));
    }
    return out;
}

// "name @hold" -> verdict, from the table's text.
std::map<std::string, std::string> read_table(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#') continue;
        const size_t colon = l.rfind(": ");
        if (colon != std::string::npos) out[l.substr(0, colon)] = l.substr(colon + 2);
    }
    return out;
}

std::string key_of(const table_program& p, int hold) {
    return p.name + " @" + std::to_string(hold);
}

class CompVerdictTable : public CompReachTest {
  protected:
    struct outcome {
        std::string key, verdict;
    };

    // Runs the program at the hold-back, checks that a refusal let no move
    // of the refused run out (and, with `expect_whole`, that a judged cut is
    // whole), and returns its verdict.
    std::string verdict_of(const table_program& p, int hold, bool expect_whole) {
        for (const auto& [d, diameter] : p.diameters)
            tool_library->diameter_offsets[d] = static_cast<float>(diameter);
        carried.clear();
        const int status = run_new_job(p.text, hold);
        run_result got;
        got.status = status;
        got.messages = messages;
        const int named = got.named_line();
        if (got.finished()) {
            if (!p.judged) return "cut";
            const program_run& c = p.reading;
            const double k = c.mm ? MM_PER_INCH : 1.0;
            std::vector<move_heights> z;
            for (const carried_move& m : carried) {
                const size_t before = got.moves.size();
                got.keep({m.kind == 0 ? LINE : m.kind, m.a * k, m.b * k, m.c * k, m.line},
                         c.first_line, c.walls_line, c.last_line);
                if (got.moves.size() > before) z.push_back({m.z0 * k, m.z1 * k});
            }
            // Judged layer by layer: a lap passes over the walls below it.
            const verdict v =
                judge_in_layers(c.run, heights_by_line(p.text), got.moves, z, p.r, tolerance(c.mm));
            if (expect_whole) {
                EXPECT_TRUE(v.clean())
                    << p.name << " at P99 " << hold << " is cut but not whole: " << v.text() << "\n"
                    << p.text;
            }
            return v.clean()             ? "cut"
                   : v.gouging_moves > 0 ? "cut, gouging"
                                         : "cut, leaving wall uncut";
        }
        const int sent = moves_of_refused_run(p.text, named, carried);
        EXPECT_EQ(sent, 0) << p.name << " at P99 " << hold << ": refused (status " << status
                           << ") after " << sent << " moves of the run went out\n"
                           << (messages.empty() ? "" : messages.back()) << "\n"
                           << p.text;
        return (status == 30 ? "refused" : "status " + std::to_string(status)) +
               (named > 0 ? " line " + std::to_string(named) : "");
    }

    std::vector<outcome> run_programs(const std::vector<table_program>& programs, bool expect_whole) {
        std::vector<outcome> out;
        for (const table_program& p : programs)
            for (int hold : HOLDS)
                out.push_back({key_of(p, hold), verdict_of(p, hold, expect_whole)});
        return out;
    }
};

// Every program of the table, in its order: the examples, the random runs
// (at one depth, left along an exit arc, at several depths) and the run
// families.
std::vector<table_program> table_programs() {
    std::vector<table_program> all;
    for (auto make :
         {example_programs, random_programs, exit_random_programs, layered_random_programs, family_table_programs})
        for (table_program& p : make())
            all.push_back(std::move(p));
    return all;
}

// The table is run in shards, each of every SHARDS-th run (a program at a
// hold-back), so that no one test runs it all: the programs vary much in
// cost, and taking every SHARDS-th run spreads them, and each program's
// hold-backs, over the shards.
constexpr int SHARDS = 12;

class CompVerdictShard : public CompVerdictTable, public ::testing::WithParamInterface<int> {
  protected:
    std::vector<outcome> run_shard(bool expect_whole) {
        std::vector<outcome> out;
        size_t run = 0;
        for (const table_program& p : table_programs())
            for (int hold : HOLDS)
                if (int(run++ % SHARDS) == GetParam())
                    out.push_back({key_of(p, hold), verdict_of(p, hold, expect_whole)});
        return out;
    }
};

// Every judged cut is whole. The table records the cuts that are not
// ("cut, gouging"), so none is added unseen.
TEST_P(CompVerdictShard, EveryJudgedCutIsWhole) {
    EXPECT_GT(run_shard(true).size(), 0u);
}

TEST_P(CompVerdictShard, EveryVerdictIsTheTables) {
    if (std::getenv("ZPH_UPDATE_GOLDEN")) GTEST_SKIP() << "CompVerdictTable.TheTableHoldsEveryRun writes it";
    ASSERT_TRUE(fs::exists(TABLE)) << TABLE << " missing (ZPH_UPDATE_GOLDEN=1 writes it)";
    const std::map<std::string, std::string> table = read_table(read_text(TABLE));
    const std::vector<outcome> got = run_shard(false);
    ASSERT_GT(got.size(), 0u);
    for (const outcome& o : got) {
        const auto found = table.find(o.key);
        if (found == table.end()) {
            ADD_FAILURE() << o.key << ": not in the table (now " << o.verdict << ")";
            continue;
        }
        EXPECT_EQ(found->second, o.verdict) << o.key << ": the table says \"" << found->second
                                            << "\", the run \"" << o.verdict << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, CompVerdictShard, ::testing::Range(0, SHARDS));

// The table holds the runs of every program and nothing else (the shards
// compare the verdicts). ZPH_UPDATE_GOLDEN=1 runs them all and
// rewrites it.
TEST_F(CompVerdictTable, TheTableHoldsEveryRun) {
    if (std::getenv("ZPH_UPDATE_GOLDEN")) {
        const std::vector<outcome> all = run_programs(table_programs(), false);
        ASSERT_GT(all.size(), 3u * (RANDOM_CASES + 20));
        std::ofstream out(TABLE, std::ios::binary | std::ios::trunc);
        out << "# Verdicts of compensated runs: \"<program> @<parameter 99>: <verdict>\", the "
               "verdict\n"
               "# \"cut\" or \"refused line N\" (the line the refusal names); a judged run that is "
               "cut\n"
               "# but not whole says so. Written by comp_verdict_table_test with "
               "ZPH_UPDATE_GOLDEN=1;\n"
               "# a change of a verdict goes with the commit that changes it, and its reason.\n";
        for (const outcome& o : all)
            out << o.key << ": " << o.verdict << "\n";
        out.close();
        ASSERT_TRUE(out.good()) << "the table could not be written: " << TABLE;
        return;
    }
    ASSERT_TRUE(fs::exists(TABLE)) << TABLE << " missing (ZPH_UPDATE_GOLDEN=1 writes it)";
    std::map<std::string, std::string> table = read_table(read_text(TABLE));
    size_t keys = 0;
    for (const table_program& p : table_programs())
        for (int hold : HOLDS) {
            ++keys;
            if (table.erase(key_of(p, hold)) == 0) ADD_FAILURE() << key_of(p, hold) << ": run but not in the table";
        }
    EXPECT_GT(keys, 3u * (RANDOM_CASES + 20));
    for (const auto& [key, verdict] : table)
        ADD_FAILURE() << key << ": in the table (" << verdict << ") but no longer run";
}

// The table's reader and the run ranges its refusal check uses.
TEST(CompVerdictTableText, ReadsItsLinesAndFindsTheRuns) {
    const std::map<std::string, std::string> t = read_table(
        "# comment: not an entry\nsquare @1: cut\nentry line outside, G42 @50: refused line 9\n\n");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.at("square @1"), "cut");
    EXPECT_EQ(t.at("entry line outside, G42 @50"), "refused line 9");

    const std::vector<std::pair<int, int>> runs = run_lines("G0 X0 Y0 (G41 in a comment)\n"
                                                            "G41 D50 G1 X1\n"
                                                            "X2 ; G40 in a comment\n"
                                                            "G42 X3\n"
                                                            "G40 G1 X4\n"
                                                            "g42 d50 x5\n"
                                                            "X6\n");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(2, 5));
    EXPECT_EQ(runs[1], std::make_pair(6, 7));

    // The moves a refusal must not have let out: the named run's only.
    const std::string two_runs = "G0 X0 Y0\nG41 D50 G1 X1\nX2\nG40 X3\nG42 D50 X4\nX5\nG40 X6\n";
    auto at = [](int line) { return carried_move{1, {}, {}, {}, line, 0.0, 0.0}; };
    const std::vector<carried_move> moves = {at(1), at(2), at(3), at(4), at(5), at(7)};
    const struct { int named, sent; } cases[] = {{3, 3}, {6, 2}, {0, 5}, {9, 5}};
    for (const auto& k : cases) {
        EXPECT_EQ(moves_of_refused_run(two_runs, k.named, moves), k.sent)
            << "named line " << k.named;
    }
}

} // namespace
