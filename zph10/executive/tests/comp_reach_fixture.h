// Compensated runs through the job's block loop on the small inch machine
// of flow_fixture.h, the moves the execution side carries out caught as they
// go (traced_flow_fixture.h), judged with the outside measure of comp_reach_judge.h.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "comp_reach_judge.h"
#include "comp_reach_outlines.h"
#include "traced_flow_fixture.h"

namespace comp_reach {

constexpr double MM_PER_INCH = 25.4;

// A move carried out, in the machine's units (inch), with its line.
struct carried_move {
    int kind; // 0 rapid, 1 line, 2 cw, 3 ccw
    pt a, b, c;
    int line;
    double z0, z1; // the tip's height at the move's start and end
};
inline std::vector<carried_move> carried;

inline void catch_segment(const op_node* node, const segment_record* s) {
    carried.push_back({s->seg_kind,
                       {s->seg_start[0], s->seg_start[1]},
                       {s->seg_end[0], s->seg_end[1]},
                       {s->seg_center[0], s->seg_center[1]},
                       node ? node->line_number : 0,
                       s->seg_start[2],
                       s->seg_end[2]});
}

// What came of a run.
struct run_result {
    int status = 0;
    std::vector<tool_move> moves; // the run's moves, lead-in to lead-out, in program units
    std::vector<std::string> messages;
    std::string program;

    bool finished() const { return status == 310 || status == 54; }
    std::string where() const {
        std::ostringstream out;
        out << "status " << status << ", " << moves.size() << " moves of the run\n";
        for (const std::string& m : messages)
            out << "message: " << m << "\n";
        if (program.size() < 4000) out << program;
        // COMP_REACH_MOVES=1 lists the moves of the run as well.
        if (std::getenv("COMP_REACH_MOVES"))
            for (const tool_move& m : moves)
                out << "move line " << m.path.line << " kind " << m.path.kind << " " << m.path.a.x << ","
                    << m.path.a.y << " -> " << m.path.b.x << "," << m.path.b.y << " c " << m.path.c.x << ","
                    << m.path.c.y << "\n";
        return out.str();
    }
    // Keeps a move of lines `first_line` to `last_line` (the lead-out) as a
    // move of the run; those before `walls_line` are the lead-in's.
    void keep(piece p, int first_line, int walls_line, int last_line) {
        if (p.line < first_line || p.line > last_line) return;
        // An arc collapsed to a point is the point.
        if (p.kind != LINE && (radius_of(p) < 1e-9 || norm(p.b - p.a) < 1e-9)) p.kind = LINE;
        moves.push_back({p, p.line < walls_line ? 1 : p.line == last_line ? 2 : 0});
    }
    // The line named by the last message, 0 when none.
    int named_line() const {
        if (messages.empty()) return 0;
        const size_t at = messages.back().rfind("line ");
        return at == std::string::npos ? 0 : std::atoi(messages.back().c_str() + at + 5);
    }
};

// What jobsim reported of a run (its output format, see its --help): the
// moves as "seg feed|rapid|cw|ccw ... line=N start=X,Y,Z end=X,Y,Z
// centre=X,Y,Z" in the machine's units, the messages, the status.
inline run_result read_jobsim_report(const std::string& text, int first_line, int walls_line, int last_line) {
    run_result out;
    out.status = 310;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("msg ", 0) == 0) out.messages.push_back(l.substr(4));
        if (l.rfind("status ", 0) == 0) out.status = std::atoi(l.c_str() + 7);
        if (l.rfind("seg ", 0) != 0) continue;
        const std::string kind = l.substr(4, l.find(' ', 4) - 4);
        piece p{kind == "cw" ? CW : kind == "ccw" ? CCW : LINE, {}, {}, {}, 0};
        double z = 0;
        const size_t line = l.find(" line="), start = l.find(" start="), end = l.find(" end="),
                     centre = l.find(" centre=");
        if (line == std::string::npos || start == std::string::npos || end == std::string::npos) continue;
        p.line = std::atoi(l.c_str() + line + 6);
        std::sscanf(l.c_str() + start + 7, "%lf,%lf,%lf", &p.a.x, &p.a.y, &z);
        std::sscanf(l.c_str() + end + 5, "%lf,%lf,%lf", &p.b.x, &p.b.y, &z);
        if (p.kind != LINE && centre != std::string::npos)
            std::sscanf(l.c_str() + centre + 8, "%lf,%lf,%lf", &p.c.x, &p.c.y, &z);
        out.keep(p, first_line, walls_line, last_line);
    }
    return out;
}

class CompReachTest : public TracedFlowTest {
  protected:
    CompReachTest() : TracedFlowTest(catch_segment) {}

    // Runs the program of `c` (tool D61) and keeps the moves of lines
    // G41_LINE to the G40 line.
    run_result run_contour(const contour_run& c) {
        tool_library->diameter_offsets[61] = static_cast<float>(2 * c.r / (c.mm ? MM_PER_INCH : 1.0));
        return run_text(program_text(c), c.mm, c.hold, G41_LINE, first_wall_line(c), g40_line(c));
    }

    // Runs `text` at hold-back `hold`, keeping the moves of lines
    // `first_line` to `last_line` (the lead-out), in program units; those
    // before `walls_line` are the lead-in's.
    run_result run_text(const std::string& text, bool mm, int hold, int first_line, int walls_line,
                        int last_line) {
        carried.clear();
        run_result out;
        out.status = run_new_job(text, hold);
        out.messages = messages;
        out.program = text;
        const double k = mm ? MM_PER_INCH : 1.0;
        for (const carried_move& m : carried)
            out.keep({m.kind == 0 ? LINE : m.kind, m.a * k, m.b * k, m.c * k, m.line}, first_line, walls_line,
                     last_line);
        return out;
    }

    // Holds a run to the rule: cut whole by the measure, or refused with
    // status 30 before any of its moves and naming a line of the run; and
    // cut, never refused, when the reference path passes the measure.
    // `want` adds an expectation of its own: 'c' cut, 'r' refused, 0 none.
    // Returns whether the run kept the rule.
    bool holds_rule(const run_walls& run, pt from, pt to, double r, double tol, int first_line, int last_line,
                    const run_result& got, char want = 0) {
        const std::vector<tool_move> reference = reference_path(run, from, to, r, tol);
        const verdict of_reference = reference.empty() ? verdict{} : judge(run, reference, r, tol);
        const bool clean_exists = !reference.empty() && of_reference.clean();
        // COMP_REACH_TRACE=1 says how each run came out.
        if (std::getenv("COMP_REACH_TRACE") && !reference.empty())
            std::printf("reference: %s\n", of_reference.text().c_str());
        if (std::getenv("COMP_REACH_TRACE"))
            std::printf("run of %zu walls: status %d, %zu moves, a clean path %s\n", run.walls.size(), got.status,
                        got.moves.size(), clean_exists ? "exists" : "is not known");
        if (want == 'c') {
            EXPECT_TRUE(clean_exists) << "the measure finds no clean path for a run that should be cut";
        }
        if (want == 'r') {
            EXPECT_FALSE(clean_exists) << "the measure finds a clean path for a run that should be refused";
        }
        if (want == 'w') {
            EXPECT_TRUE(got.finished()) << "refused\n" << got.where();
        }
        if (got.finished()) {
            const verdict v = judge(run, got.moves, r, tol);
            EXPECT_TRUE(v.clean()) << v.text() << "\n" << got.where();
            EXPECT_NE(want, 'r') << "not refused\n" << got.where();
            return v.clean() && want != 'r';
        }
        EXPECT_EQ(got.status, 30) << got.where();
        EXPECT_TRUE(got.moves.empty()) << got.moves.size() << " moves of the run went out before the refusal\n"
                                       << got.where();
        EXPECT_FALSE(clean_exists) << "refused though a clean path exists\n" << got.where();
        const int line = got.named_line();
        EXPECT_TRUE(line >= first_line && line <= last_line) << "names line " << line << "\n" << got.where();
        return got.status == 30 && got.moves.empty() && !clean_exists && want != 'c' && want != 'w';
    }
};

// The run's tool radius as the control holds it (a single-precision
// diameter), in program units.
inline double held_radius(double r, bool mm) {
    const double k = mm ? MM_PER_INCH : 1.0;
    return static_cast<float>(2 * r / k) / 2.0 * k;
}

inline double tolerance(bool mm) {
    return mm ? TOL_MM : TOL_INCH;
}

} // namespace comp_reach
