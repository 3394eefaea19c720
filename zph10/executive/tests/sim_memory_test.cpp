// A long program in the simulation environment runs in constant memory: the
// ops the simulated card passes go back to their pool, so what is in use
// after the first thousand blocks never grows past what they needed.
#include <algorithm>
#include <cstdio>
#include <string>

#include "flow_fixture.h"
#include "zph10/executive/op_queue.h"

namespace {

// Rapids, feed moves, arcs both ways, block numbers and comments, repeating
// with positions that do not repeat in step.
std::string long_program(int lines) {
    std::string text = "G90 G17\n";
    char line[96];
    double x = 0.0, y = 0.0;
    for (int i = 1; i < lines; ++i) {
        switch (i % 5) {
        case 0:
            x = (i % 389) * 0.031;
            y = (i % 251) * 0.027;
            std::snprintf(line, sizeof line, "G0 X%.4f Y%.4f Z0.1\n", x, y);
            break;
        case 1:
            std::snprintf(line, sizeof line, "N%d G1 Z-0.05 F%d (plunge %d)\n", i, 20 + i % 40, i);
            break;
        case 2:
            std::snprintf(line, sizeof line, "G2 X%.4f Y%.4f I0.25 J0 F40\n", x + 0.5, y);
            break;
        case 3:
            std::snprintf(line, sizeof line, "G3 X%.4f Y%.4f I-0.25 J0\n", x, y);
            break;
        default:
            std::snprintf(line, sizeof line, "G1 X%.4f Y%.4f Z%.4f\n", x + 0.1, y + 0.1,
                          -(i % 7) * 0.01);
            break;
        }
        text += line;
    }
    return text;
}

TEST_F(FlowTest, OpsInUseStopGrowingAfterTheFirstThousandBlocks) {
    constexpr int LINES = 12000;
    // Axes in counts, so that every move reaches the simulated card.
    const axis_info_t saved[3] = {axis_info[0], axis_info[1], axis_info[2]};
    for (int a = 0; a < 3; ++a) {
        axis_info[a].counts_per_unit = 10000.0;
        axis_info[a].max_rate = 100.0;
    }
    long first_thousand = 0, later = 0;
    int last_line = 0;
    const int status = run(long_program(LINES), [&](int line) {
        const long in_use = op_nodes_in_use();
        long& most = line <= 1000 ? first_thousand : later;
        most = std::max(most, in_use);
        last_line = line;
    });
    EXPECT_EQ(status, 310); // the end of the file
    EXPECT_EQ(last_line, LINES);
    for (int a = 0; a < 3; ++a)
        axis_info[a] = saved[a];
    EXPECT_LE(later, first_thousand);
}

} // namespace
