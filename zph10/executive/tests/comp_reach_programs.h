// The walls of a compensated run read from a program of the plain form the
// example programs use (absolute G0/G1/G2/G3 with X, Y, I and J; G41 or G42
// with a D word on the lead-in line, G40 on the lead-out line; G20 or G21;
// comments after ";" or in parentheses; moves of the lead-in after its line
// marked "; lead-in"). The measure reads the program on
// its own, not through the control's parser.
#pragma once

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>

#include "comp_reach_judge.h"

namespace comp_reach {

struct program_run {
    run_walls run;
    pt from, to;     // where the lead-in starts, where the lead-out ends
    int first_line = 0, last_line = 0; // the lead-in's and the lead-out's
    int walls_line = 0; // the first wall's (after the lead-in's arcs)
    int tool = 0;    // the D word
    bool mm = false;
    int hold = 5;    // parameter 99 from a "; jobsim: --param 99=N" first line
    char want = 0;   // from a "; expect: cut" or "; expect: refused" line; 'w' from
                     // "; expect: cut whole" (whatever the measure's own path)
    int named = 0;   // from "; expect: refused line N": the line the refusal names
};

inline program_run read_program_run(const std::string& text) {
    program_run out;
    std::istringstream in(text);
    std::string line_text;
    int line = 0, motion = 0;
    bool on = false;
    pt at{0, 0};
    while (std::getline(in, line_text)) {
        ++line;
        if (line_text.rfind("; jobsim:", 0) == 0) {
            const size_t p = line_text.find("99=");
            if (p != std::string::npos) out.hold = std::atoi(line_text.c_str() + p + 3);
        }
        if (line_text.rfind("; expect: cut", 0) == 0) out.want = 'c';
        if (line_text.rfind("; expect: cut whole", 0) == 0) out.want = 'w';
        if (line_text.rfind("; expect: refused", 0) == 0) {
            out.want = 'r';
            const size_t at = line_text.find(" line ");
            if (at != std::string::npos) out.named = std::atoi(line_text.c_str() + at + 6);
        }
        std::string words;
        int depth = 0;
        for (char ch : line_text) {
            if (ch == ';') break;
            if (ch == '(') ++depth;
            if (depth == 0) words += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (ch == ')') --depth;
        }
        bool has_xy = false, start = false, stop = false;
        pt to = at, ij{0, 0};
        for (size_t i = 0; i < words.size();) {
            const char letter = words[i];
            if (!std::isalpha(static_cast<unsigned char>(letter))) {
                ++i;
                continue;
            }
            char* end = nullptr;
            const double v = std::strtod(words.c_str() + i + 1, &end);
            i = static_cast<size_t>(end - words.c_str());
            switch (letter) {
            case 'G':
                if (v >= 0 && v <= 3) motion = static_cast<int>(v);
                if (v == 20 || v == 21) out.mm = v == 21;
                if (v == 41 || v == 42) start = true, out.run.side = v == 41 ? 1 : -1;
                if (v == 40) stop = on;
                break;
            case 'X': to.x = v, has_xy = true; break;
            case 'Y': to.y = v, has_xy = true; break;
            case 'I': ij.x = v; break;
            case 'J': ij.y = v; break;
            case 'D': out.tool = static_cast<int>(v); break;
            default: break;
            }
        }
        if (start) {
            on = true;
            out.from = at;
            out.first_line = line;
        } else if (stop) {
            on = false;
            out.to = to;
            out.last_line = line;
        } else if (on && has_xy) {
            piece w{LINE, at, to, {}, line};
            if (motion == 2 || motion == 3) w = {motion, at, to, at + ij, line};
            // A move marked "; lead-in" before the first wall is the lead's.
            const bool lead = out.run.walls.empty() && line_text.find("; lead-in") != std::string::npos;
            (lead ? out.run.lead_in : out.run.walls).push_back(w);
            if (!lead && out.run.walls.size() == 1) out.walls_line = line;
        }
        if (has_xy) at = to;
    }
    out.run = classified(out.run, out.mm ? TOL_MM : TOL_INCH);
    out.walls_line = out.run.walls.empty() ? 0 : out.run.walls.front().line;
    return out;
}

// A comb pocket (mm, for a tool of radius 4.056) entered at the corner of
// a slot narrower than the tool and led out back over that slot: from
// where the lead-in came, the lead-out would cut the slot's corner.
inline const char* const COMB_LED_OUT_OVER_ITS_SLOT_MM =
    "G90 G17 G40 G21\n"
    "G0 X17.716 Y10.622 Z0\n"
    "G41 D61 G1 X11.177 Y0.000 F20\n"
    "G1 X19.561 Y0.000\n"
    "G1 X19.561 Y-2.584\n"
    "G1 X25.149 Y-2.584\n"
    "G1 X25.149 Y0.000\n"
    "G1 X40.000 Y0.000\n"
    "G1 X40.000 Y27.984\n"
    "G1 X0.000 Y27.984\n"
    "G1 X0.000 Y0.000\n"
    "G1 X5.589 Y0.000\n"
    "G1 X5.589 Y-2.584\n"
    "G1 X11.177 Y-2.584\n"
    "G1 X11.177 Y0.000\n"
    "G40 G1 X9.520 Y3.893\n"
    "M2\n";

} // namespace comp_reach
