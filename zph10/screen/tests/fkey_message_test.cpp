/*
 * Drives the form's soft-key panels, the bitmap cache and the message window, and checks what they
 * call, show and draw. Key handlers given to the form write to the list g_calls, which a test
 * compares with the calls it expects, in order. Message tests replace the clock and put keys in
 * the queue themselves, so timed waits end without real delay. These handlers and clock sources
 * are lambdas without captures, which is why their state sits outside the tests. SetUp and
 * TearDown reset the call list, ports, key queue and clock source, since these outlive a test.
 */
#include "zph10/base/clock.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/tests/screen_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;

struct Forms : ScreenFixture {
    void SetUp() override {
        ScreenFixture::SetUp();
        g_calls.clear();
    }
};

TEST_F(Forms, BindingsFireOnlyWithTheirExactModifiers) {
    form->AddKeyFunction('A', nullptr, 0, [](int) { g_calls.push_back("plain"); });
    form->AddKeyFunction('A', nullptr, SS_CTRL, [](int) { g_calls.push_back("ctrl"); });
    // Shift+A has no binding of its own and must not fall back to the plain one, so three key
    // presses give two calls.
    for (int s : {0, int(SS_CTRL), int(SS_SHIFT)}) {
        int key = 'A';
        form->CncFormKeyDown(key, s);
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"plain", "ctrl"}));
    form->RemoveKey(-1);
    EXPECT_EQ(form->key_list.Head, nullptr);
    for (TPanel* p : form->Fkeys)
        EXPECT_FALSE(p->visible());
}

TEST_F(Forms, PanelClickUsesTheClicksOwnModifiers) {
    form->AddKeyFunction(UK_F1 + 2, "Plain", 0,
                         [](int k) { g_calls.push_back("plain " + std::to_string(k)); });
    form->AddKeyFunction(UK_F1 + 2, "Shift", SS_SHIFT, [](int) { g_calls.push_back("shift"); });
    int key = 'Q';
    // The form has now seen Shift held. A click without modifiers must still run the plain
    // binding, with key 4146 (UK_F1 + 2), instead of reusing the Shift of the last key press.
    form->CncFormKeyDown(key, SS_SHIFT); // an earlier Shift+Q
    ui_inject_click(form->Fkeys[2], 0);
    ui_inject_click(form->Fkeys[2], UI_QT_SHIFT);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"plain 4146", "shift"}));
}

TEST_F(Forms, SoftKeysShowOnlyTheirCellsAndCallTheMainHandler) {
    form->DefaultKeyHandler = [](TCncForm*, int& key, TShiftState) {
        g_calls.push_back("main " + std::to_string(key));
    };
    const char* captions[] = {"Go", "Stop"};
    const char* names[] = {"F10", "ESC"};
    // No binding exists for these keys, so a click goes to DefaultKeyHandler. ESC has no panel
    // among the ten, so panel 9 (F10) is the one that shows; cell numbers start at 1, which makes
    // it cell 10.
    softkey_set_by_name(captions, names, 2);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(form->Fkeys[i]->visible(), i == 9) << i;
    EXPECT_STREQ(softkey_caption(10), "Go");
    ui_inject_click(form->Fkeys[9], 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"main 4153"});
    softkey_set_cell(10, nullptr, 0, 0, 0);
    EXPECT_FALSE(form->Fkeys[9]->visible());
}

// Rows of a cell picture that hold caption pixels, grouped into text lines.
int text_lines(TBitmap* pic, TColor text, int from_row) {
    // Scans from top to bottom and counts a line where a row with text follows one without: rows
    // no, yes, yes, no, yes give 2. The outer two pixels at the sides and the bottom are left out
    // so that the cell's edge is not taken for text.
    int lines = 0;
    bool in = false;
    for (int y = from_row; y < pic->height() - 2; ++y) {
        bool any = false;
        for (int x = 2; x < pic->width() - 2; ++x)
            any |= pic->canvas()->pixel(x, y) == text;
        if (any && !in) ++lines;
        in = any;
    }
    return lines;
}

TEST_F(Forms, CaptionsWithABackslashTakeTwoLines) {
    TBitmap pic(63, 45);
    SetCurrentBitmap(&pic);
    mlgt_set_font_size(10);
    // Measured with the picture as the current bitmap, after which the offscreen bitmap is made
    // current again. Counting starts below these rows, so the key's label at the top is not taken
    // for a caption line.
    const int label_rows = mlgt_text_height() + 1;
    SetCurrentBitmap(offscreen.get());
    // A backslash or a newline breaks the caption, a leading backslash opens no line of its own,
    // and a third part adds no third line.
    struct Case {
        const char* caption;
        int lines;
    } cases[] = {{"Run", 1}, {"Run\\Job", 2}, {"Run\nJob", 2}, {"Run\\Job\\x", 2},
                 {"\\Rapid\\On", 2}, {"\\Feed\\-1%", 2}};
    for (const Case& c : cases) {
        softkey_draw_cell(1, c.caption, CL_WHITE, CL_NAVY, CL_WHITE, &pic);
        EXPECT_EQ(text_lines(&pic, CL_WHITE, label_rows), c.lines) << c.caption;
    }
    EXPECT_EQ(pic.canvas()->pixel(30, 30) == CL_NAVY || pic.canvas()->pixel(30, 30) == CL_WHITE,
              true);
}

struct WideForms : ScreenFixture {
    void SetUp() override { start(800, 600); }
};

TEST_F(WideForms, PanelsFollowTheScale) {
    EXPECT_DOUBLE_EQ(form->Scale, 1.25);
    EXPECT_EQ(form->Fkeys[0]->width(), 79);
    EXPECT_EQ(form->Fkeys[1]->left() - form->Fkeys[0]->left(), 80);
    EXPECT_EQ(form->Fkeys[0]->height(), static_cast<int>(600 / 10.6));
}

TEST_F(Forms, BitmapCacheKeepsRecentPicturesWithinTheBudget) {
    // Pictures are the control's own files beneath a drive.
    TempRoot root;
    const std::string dir = root.path("c/bmp_cache_test/");
    std::system(("mkdir -p " + dir).c_str());
    auto make = [&](const std::string& name, int w, int h, TColor c) {
        TBitmap b(w, h);
        bmp_fill_color(&b, c);
        EXPECT_TRUE(b.save_to_file(dir + name));
        return dir + name;
    };
    auto cached = [] {
        int n = 0;
        for (bmp_cache_entry* e = bmp_cache_head; e; e = e->next)
            ++n;
        return n;
    };
    // The cache is shared by the whole process; emptying it first makes the counts below start at
    // zero.
    bmp_cache_trim(0);
    // Small pictures: 15 fit, the 16th drops the least recently used.
    std::vector<std::string> small;
    for (int i = 0; i < 16; ++i)
        small.push_back(make("s" + std::to_string(i) + ".bmp", 200, 100, 0x00FF00));
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(draw_bitmap_file(small[i].c_str(), 0, 0, 639, 479, 0, 0), 0);
    EXPECT_EQ(cached(), 15);
    // After the loop s0 is the oldest. Drawing it again moves it to the front, so s1 becomes the
    // oldest and is the one that s15 pushes out.
    draw_bitmap_file(small[0].c_str(), 0, 0, 639, 479, 0, 0); // s0 becomes the most recent
    draw_bitmap_file(small[15].c_str(), 0, 0, 639, 479, 0, 0);
    EXPECT_EQ(cached(), 15);
    EXPECT_EQ(bmp_cache_lookup(small[1].c_str()), nullptr);
    EXPECT_NE(bmp_cache_lookup(small[0].c_str()), nullptr);
    // Names compare without case.
    std::string upper = small[3];
    for (size_t i = upper.size() - 6; i < upper.size(); ++i)
        upper[i] = char(toupper(upper[i]));
    EXPECT_EQ(bmp_cache_get(upper.c_str()), bmp_cache_lookup(small[3].c_str()));
    EXPECT_EQ(bmp_cache_head, bmp_cache_lookup(small[3].c_str()));
    // Full-screen pictures: only the one just drawn stays.
    for (int i = 0; i < 3; ++i) {
        const std::string big = make("b" + std::to_string(i) + ".bmp", 640, 480, 0x0000FF);
        // 640 * 480 is 307,200 pixels, more than the 300,000 of the fifteen small pictures
        // together, so the first big one pushes out all that is cached.
        draw_bitmap_file(big.c_str(), 0, 0, 639, 479, 0, 0);
        EXPECT_EQ(cached(), 1);
        EXPECT_STREQ(bmp_cache_head->name, big.c_str());
    }
    // A missing file: -1, cache unchanged.
    EXPECT_EQ(draw_bitmap_file((dir + "none.bmp").c_str(), 0, 0, 10, 10, 0, 0), -1);
    EXPECT_EQ(cached(), 1);
    bmp_cache_trim(0);
}

TEST_F(Forms, BitmapsAreCentredOrStretchedAndMayBeTransparent) {
    TempRoot root;
    const std::string path = root.path("c/bmp_place_test.bmp");
    TBitmap b(100, 50);
    bmp_fill_color(&b, 0x00FF00);
    b.canvas()->brush_color = 0x0000FF;
    b.canvas()->fill_rect(0, 49, 1, 50); // bottom-left: the transparent colour
    ASSERT_TRUE(b.save_to_file(path));
    const TColor bg = px(0, 0);
    // The last two arguments choose transparency and stretching. Centred, the 100 by 50 picture
    // starts at ((300 - 100) / 2, (200 - 50) / 2) = (100, 75), so its bottom-left pixel lands on
    // (100, 124).
    draw_bitmap_file(path.c_str(), 0, 0, 300, 200, 0, 0);
    EXPECT_EQ(px(100, 75), 0x00FF00);
    EXPECT_EQ(px(99, 75), bg);
    EXPECT_EQ(px(100, 124), 0x0000FF);
    // Without this clear, the bottom-left pixel of the first drawing would still stand where the
    // transparent one must show the background.
    scr_clear_viewport();
    draw_bitmap_file(path.c_str(), 0, 0, 300, 200, 1, 0);
    EXPECT_EQ(px(100, 124), bg);
    EXPECT_EQ(px(101, 124), 0x00FF00);
    draw_bitmap_file(path.c_str(), 0, 0, 300, 200, 0, 1);
    EXPECT_EQ(px(1, 1), 0x00FF00);
    EXPECT_EQ(px(299, 150), 0x00FF00);
    bmp_cache_trim(0);
    std::remove(path.c_str());
}

uint64_t g_now = 0;

struct Messages : ScreenFixture {
    void SetUp() override {
        ScreenFixture::SetUp();
        install_screen_ports({});
        screen_blank(2);
        key_queue_init();
    }
    void TearDown() override {
        // A clock source left in place would stand still or jump in later tests, so it is taken
        // out here.
        set_ms_clock_source(nullptr, 0);
        message_form()->hide();
        ScreenFixture::TearDown();
    }
    int visible_lines() {
        int n = 0;
        for (TLabel* l : message_form()->labels)
            n += l->visible();
        return n;
    }
};

TEST_F(Messages, HeldTimedAndRemoved) {
    show_message("Held", 0);
    EXPECT_TRUE(message_form()->visible());
    EXPECT_EQ(message_form()->labels[0]->caption(), "Held");
    // A time of 0 holds the message until -1 takes it down; above 0 it is the time in
    // milliseconds.
    show_message("", -1);
    EXPECT_FALSE(message_form()->visible());

    // A timed message returns after its time with the window hidden.
    set_ms_clock_source([] { return g_now += 50; }, 0);
    const uint32_t start = ms_clock();
    show_message("Timed", 2000);
    EXPECT_GE(ms_since(start), 2000u);
    EXPECT_FALSE(message_form()->visible());

    // A key ends it at once and keeps its meaning: the keys stay queued.
    set_ms_clock_source([] { return g_now; }, 0);
    key_queue_unget(27);
    key_queue_unget('a');
    show_message("Escape", 2000);
    EXPECT_FALSE(message_form()->visible());
    EXPECT_EQ(key_queue_get(), 'a');
    EXPECT_EQ(key_queue_get(), 27);
    EXPECT_EQ(key_queue_get(), 0);
}

TEST_F(Messages, LongLinesSplitAndLinesAlign) {
    const std::string text(
        "This message is much wider than three quarters of the screen and goes on two lines");
    ASSERT_GT(mlgt_text_width(text.c_str()), 480);
    show_message(text, 0);
    const std::string shown = message_form()->labels[0]->caption();
    const size_t nl = shown.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(shown.substr(0, nl) + " " + shown.substr(nl + 1), text);
    EXPECT_LT(std::abs(int(nl) - int(text.size()) / 2), 12); // near the middle
    const int one_line = message_form()->labels[0]->height() / 2;
    EXPECT_GE(one_line, mlgt_text_height());
    const std::string two =
        "Two\nlines already, each of them quite long and never split again by the window";
    show_message(two, 0);
    EXPECT_EQ(message_form()->labels[0]->caption(), two);
    const char* lines[] = {"Choose:", "", "  1) First"};
    MessageFormShow(message_form(), lines, 3, nullptr, nullptr);
    EXPECT_EQ(visible_lines(), 2); // the empty line leaves a gap
    EXPECT_GT(message_form()->labels[2]->top(),
              message_form()->labels[0]->top() + 2 * message_form()->labels[0]->height());
    struct Case {
        const char* line;
        bool choice;
    } cases[] = {
        {"1) One", true}, {" \tb) Two", true}, {"10) Ten", false}, {"Plain", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(message_line_is_choice(c.line), c.choice) << c.line;
}

// A block of lines is shown whole: each line of the same text takes as many
// rows of ink as the first, also the last one at the window's bottom, for
// blocks of two to six lines on screens of three sizes.
TEST_F(Messages, EveryLineOfABlockIsShownWhole) {
    // Letters that reach below the base line (j g y q) make a cut-off bottom show as fewer rows of
    // ink, and tall ones keep the dots of i and j from splitting a band.
    const std::string line = "Tool #1 j g y q should be placed (Y/N)";
    const int sizes[3][2] = {{640, 480}, {800, 600}, {1024, 768}};
    for (const auto& size : sizes) {
        detach();
        attach(size[0], size[1]);
        const TColor back = scr_colors[SC_MSG_BACK];
        for (int count = 2; count <= 6; ++count) {
            SCOPED_TRACE(std::to_string(size[0]) + " wide, " + std::to_string(count) + " lines");
            std::string text = line;
            for (int i = 1; i < count; ++i)
                text += "\n" + line;
            show_message(text, 0);
            TBitmap shot;
            ASSERT_TRUE(message_form()->grab(shot));
            // Bands of rows that hold ink, from the top, inside the frame.
            std::vector<int> bands;
            bool inside = false;
            for (int y = 2; y < shot.height() - 2; ++y) {
                bool ink = false;
                for (int x = 2; x < shot.width() - 2 && !ink; ++x)
                    ink = shot.canvas()->pixel(x, y) != back;
                // A new band opens at zero where ink follows an empty row; the next statement then
                // counts this row.
                if (ink && !inside) bands.push_back(0);
                if (ink) ++bands.back();
                inside = ink;
            }
            ASSERT_EQ(int(bands.size()), count);
            for (int i = 1; i < count; ++i)
                EXPECT_EQ(bands[i], bands[0]) << "line " << i + 1;
        }
    }
}

TEST_F(Messages, BeforeDrawingTextsGoToStandardOutput) {
    scr_graphics_close();
    testing::internal::CaptureStdout();
    show_message("Early", 0);
    show_message("Gone", -1);
    show_message("", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Early\r\n");
    EXPECT_FALSE(message_form()->visible());
}

TEST_F(Messages, CentredTextsSitAtTheMiddleOfTheViewport) {
    // The viewport 0..639 is 640 units wide: its middle is 320.
    auto snapshot = [&] {
        std::vector<TColor> pixels;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 640; ++x)
                pixels.push_back(px(x, y));
        return pixels;
    };
    scr_set_viewport(region_full);
    mlgt_set_colors(0xFFFFFF, 0x000000);
    const char* texts[] = {"I", "I\nI"};
    scr_clear_rect(0, 0, 640, 60);
    draw_centered_texts(texts, 2, 5);
    const std::vector<TColor> centred = snapshot();
    int hj, vj;
    mlgt_get_text_justify(&hj, &vj);
    EXPECT_EQ(hj, -1) << "the justification comes back";

    // The expected picture is drawn by hand: the text with a newline counts as two rows, so three
    // rows stand one text height + 2 apart, centred on 320.
    scr_clear_rect(0, 0, 640, 60);
    mlgt_set_text_justify(0, 0);
    const int step = mlgt_text_height() + 2;
    mlgt_draw_text("I", 320, 5, 1);
    mlgt_draw_text("I", 320, 5 + step, 1);
    mlgt_draw_text("I", 320, 5 + 2 * step, 1);
    mlgt_set_text_justify(-1, 0);
    EXPECT_TRUE(snapshot() == centred);
}

int g_nested = -1;

TEST_F(Messages, NestedWaitForAKeyReturnsEscape) {
    screen_ports src = installed_screen_ports();
    src.background_pass = [](int, int*) {
        // g_nested stays -1 until the inner call has returned, so an inner wait that ran this pass
        // again would start yet another. It has to return 27 by itself; the K then ends the outer
        // wait.
        if (g_nested == -1) {
            g_nested = show_message_wait_key("Inner");
            kbd_translate_key('K', 0, 0); // ends the outer wait
        }
    };
    install_screen_ports(src);
    EXPECT_EQ(show_message_wait_key("Outer"), 'k');
    EXPECT_EQ(g_nested, 27);
    EXPECT_FALSE(message_form()->visible());
    install_screen_ports({});
}

} // namespace
