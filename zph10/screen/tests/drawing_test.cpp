/*
 * Checks the drawing calls by reading pixels back: px gives one point's colour, count the number
 * of pixels of a colour in an area without its right and bottom edges. Drawing runs at 640 by 480,
 * where a logical unit is one pixel, and WideDrawing at 800 by 600, where rounding shows.
 * Viewport, pen, brush and write mode hold for later calls, so the order of steps within a test
 * matters. The last test builds its own form for each screen size.
 */
#include "zph10/screen/tests/screen_fixture.h"

namespace {

using Drawing = ScreenFixture;

TEST_F(Drawing, ColourSchemeFollowsParameter7) {
    struct Case {
        double p7;
        int entry;
        TColor value;
        double p7_after;
    } cases[] = {
        {1, SC_BACKGROUND, 0xFFFFFF, 1},
        {2, SC_BACKGROUND, 0x800000, 2},
        {2, SC_XOR_CURSOR, 0xFFFFFF ^ 0xFF00AE, 2},
        {2.6, SC_MSG_TEXT, 0x800000, 2.6}, // rounds to scheme 3
        {2.6, SC_BACKGROUND, CL_SYS_BACKGROUND, 2.6},
        {0.4, SC_TEXT, 0x00F7FF, 0}, // default scheme, parameter reset
        {5, SC_XOR_CURSOR, 0xFF00DD, 0},
    };
    for (const Case& c : cases) {
        // Loading reads the scheme number from parm7 and rounds it: 2.6 gives scheme 3 and stays
        // as it is, while 0.4 and 5 name no scheme, give the default one and set parm7 to 0. Hence
        // it is set afresh in each round.
        parm7 = c.p7;
        scr_load_color_scheme();
        EXPECT_EQ(scr_colors[c.entry], c.value) << c.p7 << " entry " << c.entry;
        EXPECT_EQ(parm7, c.p7_after) << c.p7;
    }
    // Start-up clears the screen in entry 2 of the scheme.
    parm7 = 1;
    scr_graphics_init(2);
    EXPECT_EQ(px(0, 0), 0xFFFFFF);
    EXPECT_EQ(px(639, 479), 0xFFFFFF);
}

TEST_F(Drawing, RegionsFromTheLayout) {
    // Region edges are inclusive: 639 and 479 are the last column and row, and region_body_right
    // ends at row 434, just above the soft keys at 435.
    auto same = [](const scr_region_t& r, int l, int t, int rr, int b) {
        return r.left == l && r.top == t && r.right == rr && r.bottom == b;
    };
    EXPECT_TRUE(same(region_softkeys, 0, 435, 639, 479));
    EXPECT_TRUE(same(region_graph, 70, 20, 624, 404));
    EXPECT_TRUE(same(region_graph_side, 0, 254, 150, 404));
    EXPECT_TRUE(same(region_body_right, 111, 197, 639, 434));
    EXPECT_TRUE(same(region_digitize, 10, 216, 212, 418));
    EXPECT_TRUE(same(region_op_window, 346, 91, 635, 196));
    EXPECT_TRUE(same(region_vtx_drawing, 70, 40, 624, 399));
    EXPECT_EQ(body_text_height, 217);
    EXPECT_EQ(work_text_height, 414);
}

TEST_F(Drawing, ClipWindowIsBoundedToTheScreen) {
    SetClipWindow(-5, -5, 700, 500);
    int l, t, r, b;
    GetClipWindow(&l, &t, &r, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 639);
    EXPECT_EQ(b, 479);
}

TEST_F(Drawing, ClippedLinesStayInsideTheWindow) {
    SetDrawColor(CL_WHITE);
    const TColor bg = px(0, 0);
    // DrawClippedLine takes both x values first and then both y values, so (50, 50, -20, 600)
    // below is vertical at x 50.
    gr_set_viewport(0, 0, 100, 100);
    // Wholly left of the window.
    DrawClippedLine(-10, -1, 100, 200);
    // Passes outside near the corner: y = -x - 10 never meets 0..100.
    DrawClippedLine(-200, 100, 190, -110);
    EXPECT_EQ(count(bg, 0, 0, 640, 480), 640 * 480);
    // A vertical line through the window runs from its top to its bottom.
    DrawClippedLine(50, 50, -20, 600);
    EXPECT_EQ(px(50, 0), CL_WHITE);
    EXPECT_EQ(px(50, 99), CL_WHITE);
    EXPECT_EQ(px(50, 101), bg);
    // A steep diagonal cut at two sides keeps only points of the window.
    DrawClippedLine(-30, 150, -40, 200);
    EXPECT_EQ(count(CL_WHITE, 0, 101, 640, 480) + count(CL_WHITE, 101, 0, 640, 480), 0);
    // The vertical line covers at most 101 pixels here, one per row, so a higher count shows that
    // the diagonal was drawn too: it enters at (0, 0) and leaves near (75, 100).
    EXPECT_GT(count(CL_WHITE, 0, 0, 101, 101), 101);
}

TEST_F(Drawing, FillBoxOrdersYButNotX) {
    SetFillColor(0x00FF00);
    FillBox(10, 50, 20, 40); // rows 40 up to 50
    EXPECT_EQ(px(10, 40), 0x00FF00);
    EXPECT_EQ(px(19, 49), 0x00FF00);
    EXPECT_NE(px(20, 45), 0x00FF00);
    EXPECT_NE(px(15, 50), 0x00FF00);
    EXPECT_EQ(count(0x00FF00, 0, 0, 640, 480), 100);
    SetFillColor(0x0000FF);
    FillBox(20, 40, 10, 50); // x reversed: nothing
    EXPECT_EQ(count(0x0000FF, 0, 0, 640, 480), 0);
}

TEST_F(Drawing, CirclesAndArcs) {
    SetDrawColor(CL_WHITE);
    SetFillColor(0x0000FF);
    const TColor bg = scr_colors[SC_BACKGROUND];
    gr_set_viewport(100, 100, 400, 400);
    gr_circle(50, 50, 0, 0); // one point
    EXPECT_EQ(count(CL_WHITE, 0, 0, 640, 480), 1);
    EXPECT_EQ(px(150, 150), CL_WHITE);
    gr_circle(100, 100, 10, 0); // outline in the pen, inside in the brush
    EXPECT_EQ(px(200, 200), 0x0000FF);
    EXPECT_EQ(px(200, 190), CL_WHITE);
    EXPECT_EQ(px(200, 185), bg);

    SetFillColor(bg);
    gr_clear_viewport();
    // The arguments are centre, radius, start and end angle. A start of 350 with an end of 10
    // means the 20 degrees through 0, not the long way round. With radius 50 the ends lie about 50
    // * sin 10 = 8.7 rows above and below row 200.
    gr_arc_color(100, 100, 50, 350, 10, CL_WHITE);     // through 0 degrees
    EXPECT_EQ(px(250, 200), CL_WHITE);                 // (x + r, y)
    EXPECT_EQ(count(CL_WHITE, 240, 100, 260, 188), 0); // nothing near 90 degrees up
    EXPECT_GT(count(CL_WHITE, 240, 188, 260, 195), 0); // 10 degrees up
    EXPECT_GT(count(CL_WHITE, 240, 205, 260, 212), 0); // 350 degrees
    gr_clear_viewport();
    gr_arc_color(10, 10, 0, 0, 90, CL_WHITE);
    EXPECT_EQ(count(CL_WHITE, 0, 0, 640, 480), 1);
}

TEST_F(Drawing, XorModeDrawsAndUndoes) {
    const TColor bg = px(5, 5);
    SetDrawColor(scr_colors[SC_XOR_CURSOR]);
    gr_set_write_mode(4);
    gr_rect(10, 10, 60, 40, 0);
    EXPECT_EQ(px(10, 10), bg ^ scr_colors[SC_XOR_CURSOR]);
    EXPECT_EQ(px(60, 40), bg ^ scr_colors[SC_XOR_CURSOR]);
    // XOR with the same colour twice gives back the old value, so repeating the call erases the
    // outline without a saved copy of the background.
    gr_rect(10, 10, 60, 40, 0);
    EXPECT_EQ(count(bg, 0, 0, 100, 100), 100 * 100);
    gr_state_t saved;
    gr_save_state(&saved);
    gr_set_write_mode(0);
    gr_restore_state(&saved);
    EXPECT_EQ(GetCurrentCanvas()->pen_mode, PM_XOR);
    gr_set_write_mode(0);
}

TEST_F(Drawing, ImagesSaveAndRestoreAnArea) {
    SetFillColor(0x00FF00);
    FillBox(10, 10, 20, 20);
    gr_image_t img;
    gr_image_alloc(&img, 30, 30);
    gr_image_get(&img, 0, 0);
    // The source is blackened before the put, so the green at (115, 115) must come from the
    // image's own copy of (15, 15).
    SetFillColor(0);
    FillBox(0, 0, 30, 30);
    gr_image_put(&img, 100, 100);
    EXPECT_EQ(px(115, 115), 0x00FF00);
    EXPECT_EQ(px(15, 15), 0);
    gr_image_free(&img);
    EXPECT_EQ(img.bitmap, nullptr);
}

TEST_F(Drawing, ClearingAViewportThatReachesTheSoftKeysHidesThem) {
    softkey_set_cell(1, "One", 0, 0, 0);
    ASSERT_TRUE(form->Fkeys[0]->visible());
    scr_set_viewport(region_body);
    scr_clear_viewport();
    EXPECT_TRUE(form->Fkeys[0]->visible());
    scr_set_viewport(region_full);
    scr_clear_viewport();
    EXPECT_FALSE(form->Fkeys[0]->visible());
}

struct WideDrawing : ScreenFixture {
    void SetUp() override { start(800, 600); }
};

TEST_F(WideDrawing, ScaleRoundsAndTruncatesAsEachOperationSays) {
    EXPECT_DOUBLE_EQ(GetScreenScale(), 1.25);
    EXPECT_EQ(ScaleToDevice(3), 4);
    EXPECT_EQ(ScaleToLogical(4), 3);
    // 3 units are 3.75 device pixels. The drawing origin truncates to 3 but the clip edge rounds
    // to 4, so a pixel can be written where ReadPixel, outside the clip window, gives 0.
    gr_set_viewport(3, 3, 100, 100);
    SetDrawColor(CL_WHITE);
    gr_put_pixel_dev(0, 0, CL_WHITE); // viewport origin truncated: 3
    EXPECT_EQ(px(3, 3), CL_WHITE);
    EXPECT_EQ(ReadPixel(3, 3), 0); // clip window rounded: left 4
    EXPECT_EQ(ReadPixel(4, 4), px(4, 4));
    SetFillColor(0x00FF00);
    // FillBox rounds both edges, 12.5 to 13 and 13.75 to 14, and does not add the viewport's
    // origin.
    FillBox(10, 10, 11, 11); // one unit: device 13 up to 14
    EXPECT_EQ(count(0x00FF00, 0, 0, 800, 600), 1);
    EXPECT_EQ(px(13, 13), 0x00FF00);
}

TEST(WideScreen, FourByThreeSurfaceIsKeptWholeAndCentred) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui_app();
    struct Case {
        int w, h;
        double scale;
        int left, top, sw, sh;
    } cases[] = {
        {1920, 1080, 2.25, 240, 0, 1440, 1080},
        {800, 600, 1.25, 0, 0, 800, 600},
        {1024, 1200, 1.6, 0, 216, 1024, 768},
    };
    for (const Case& c : cases) {
        // The size must be set before the form is built, which takes the smaller of width / 640
        // and height / 480 as its scale. For 1024 by 1200 that is 1.6: the surface is 768 high and
        // (1200 - 768) / 2 = 216 rows stay free above it.
        ui_set_screen_size(c.w, c.h);
        TCncForm f;
        EXPECT_DOUBLE_EQ(f.Scale, c.scale) << c.w;
        EXPECT_EQ(f.surface_left, c.left) << c.w;
        EXPECT_EQ(f.surface_top, c.top) << c.w;
        EXPECT_EQ(f.surface_width, c.sw) << c.w;
        EXPECT_EQ(f.surface_height, c.sh) << c.w;
        // The soft-key row sits at the surface's bottom.
        EXPECT_EQ(f.Fkeys[9]->top() + f.Fkeys[9]->height(), c.top + c.sh) << c.w;
    }
}

} // namespace
