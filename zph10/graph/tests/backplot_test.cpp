// The run-time backplot: its grey picture of the job, kept for the return
// from the G-code view and rebuilt for another job.
#include "zph10/graph/backplot.h"
#include "zph10/graph/tests/graph_fixture.h"

using graph_test::GraphFixture;

namespace {

struct Backplot : GraphFixture {
    int grey_in_area() {
        int n = 0;
        for (int y = region_graph.top; y <= region_graph.bottom; ++y)
            for (int x = region_graph.left; x <= region_graph.right; ++x)
                n += px(x, y) == 0x7F7F7F;
        return n;
    }
    // Left of the picture, where the readout stands.
    std::vector<TColor> strip() {
        std::vector<TColor> out;
        for (int y = region_graph.top; y <= region_graph.top + 120; ++y)
            for (int x = 0; x < region_graph.left; ++x)
                out.push_back(px(x, y));
        return out;
    }
    std::vector<TColor> area() {
        std::vector<TColor> out;
        for (int y = region_graph.top; y <= region_graph.bottom; ++y)
            for (int x = region_graph.left; x <= region_graph.right; ++x)
                out.push_back(px(x, y));
        return out;
    }
};

TEST_F(Backplot, PictureIsKeptForTheGCodeViewAndRebuiltForAnotherJob) {
    graph_test::set_job("bp1.cnc", "G20 G90\nG0 X0 Y0\nG1 X2 F20\nG1 Y1\nG1 X0\nG1 Y0\nM30\n");
    backplot_screen(0, 0, 0);
    EXPECT_EQ(backplot_active, 1);
    EXPECT_GT(grey_in_area(), 300) << "the job is drawn in grey";
    const std::vector<TColor> first = area();
    // The readout beside the picture: a label and a row per axis; Alt+D
    // switches machine and work coordinates, which changes the label.
    const std::vector<TColor> readout = strip();
    int ink = 0;
    for (TColor c : readout)
        ink += c == graph_colour(GC_RULER);
    EXPECT_GT(ink, 40);
    // The Z depth bar: the spindle reaches from the bar's top (200 above the
    // area's bottom) down to Z 0, the middle of a scale from -1 to +1 that runs
    // from 190 to 20 above the bottom: 94 rows inside its outline.
    int spindle_rows = 0;
    for (int y = region_graph.bottom - 200; y <= region_graph.bottom - 20; ++y)
        spindle_rows += px(15, y) == 0xFFFFFF;
    EXPECT_NEAR(spindle_rows, 94, 2);
    EXPECT_EQ(backplot_handle_key(288), -11);
    EXPECT_NE(strip(), readout);
    EXPECT_EQ(backplot_handle_key(288), -11);
    // F8 goes to the G-code view and keeps the picture.
    EXPECT_EQ(backplot_handle_key(322), -8);
    EXPECT_EQ(backplot_active, 0);
    EXPECT_EQ(backplot_handle_key('a'), 'a');
    graph_test::set_job("bp2.cnc", "G20 G90\nG0 X0 Y0\nG1 X1 Y3 F20\nM30\n");
    backplot_screen(1, 0, 0);
    EXPECT_EQ(area(), first) << "back from the G-code view: the same picture";
    // The end of the run: the next showing checks the job and redraws.
    backplot_exit(0);
    backplot_screen(0, 0, 0);
    EXPECT_GT(grey_in_area(), 100);
    EXPECT_NE(area(), first);
    // F9 switches the trail, F7 clears; both are used keys.
    EXPECT_EQ(backplot_handle_key(323), -9);
    EXPECT_EQ(backplot_handle_key(321), -7);
    backplot_exit(0);
    EXPECT_EQ(backplot_active, 0);
    backplot_free_picture();
}

} // namespace
