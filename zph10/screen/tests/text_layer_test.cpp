/*
 * Draws texts on the fixture's off-screen bitmap and reads the pixels back to find where the text
 * box and the glyphs landed, then checks measuring, wrapping and font choice through return
 * values. Expected positions come from the layer's own width and height functions, so they hold
 * for whatever font is installed. The colours, justification and language parameter are shared
 * state that each test sets before it draws.
 */
#include "zph10/screen/tests/screen_fixture.h"

#include <cstring>
#include <string>

namespace {

using TextLayer = ScreenFixture;

// Extent [first, last] of the fill colour on one row.
std::pair<int, int> span(TextLayer& t, TColor c, int y) {
    // Both ends stay -1 when the colour is missing from the row. Gaps between the ends go
    // unnoticed, so glyph pixels inside the box do no harm.
    int first = -1, last = -1;
    for (int x = 0; x < t.offscreen->width(); ++x)
        if (t.px(x, y) == c) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

TEST_F(TextLayer, CentredAndBottomAlignedBoxes) {
    mlgt_set_colors(CL_WHITE, 0x00FF00);
    const char* text = "Centred text";
    const int w = mlgt_text_width(text), h = mlgt_text_height();
    mlgt_set_text_justify(0, 0);
    mlgt_draw_text(text, 200, 100, 0);
    const auto [a, b] = span(*this, 0x00FF00, 100);
    // With a width of 75, for example, the box would run from 200 - 37 = 163 to 237.
    EXPECT_EQ(a, 200 - w / 2);
    EXPECT_EQ(b, 200 - w / 2 + w - 1);
    EXPECT_GT(count(CL_WHITE, a, 100, b + 1, 100 + h), 0);

    // The first box is wiped so that the spans below can only find the second one.
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    SetFillColor(0x00FF00);
    mlgt_set_text_justify(1, 1); // right and bottom
    mlgt_draw_text(text, 300, 200, 0);
    // Right and bottom are exclusive: the box ends at column 299 and row 199, and row 200 stays
    // free of it.
    EXPECT_EQ(span(*this, 0x00FF00, 200 - h).second, 299);
    EXPECT_EQ(span(*this, 0x00FF00, 199).first, 300 - w);
    EXPECT_EQ(span(*this, 0x00FF00, 200).first, -1);
    mlgt_set_text_justify(-1, 0);
}

TEST_F(TextLayer, TransparentTextLeavesTheBackground) {
    mlgt_set_colors(CL_WHITE, 0x00FF00);
    mlgt_draw_text("Over", 10, 10, 1);
    EXPECT_EQ(count(0x00FF00, 0, 0, 640, 480), 0);
    // Without this check, a call that drew nothing would pass as well.
    EXPECT_GT(count(CL_WHITE, 0, 0, 640, 480), 10);
}

TEST_F(TextLayer, LinesKeepTheCallersTextAndStepByHeightAndGap) {
    mlgt_set_colors(CL_WHITE, 0x00FF00);
    char text[] = "one\ntwo";
    // sizeof takes in the terminating null, so the comparison covers that byte too.
    const std::string before(text, sizeof text);
    mlgt_draw_lines(text, 10, 50, 0, 4);
    EXPECT_EQ(std::string(text, sizeof text), before);
    const int h = mlgt_text_height();
    // Boxes: first at 50, second at 50 + h + 4; the gap keeps the background.
    EXPECT_EQ(px(10, 50), 0x00FF00);
    EXPECT_EQ(px(10, 50 + h + 4), 0x00FF00);
    EXPECT_NE(px(10, 50 + h + 1), 0x00FF00);
    EXPECT_EQ(mlgt_text_block_height("a\nb"), 2 * h);
    // A newline at the very end does not open another line.
    EXPECT_EQ(mlgt_text_block_height("a\n"), h);
    EXPECT_EQ(mlgt_text_block_height(""), 0);
    EXPECT_EQ(mlgt_text_block_width("i\nWWW\nii"), mlgt_text_width("WWW"));
}

TEST_F(TextLayer, WrapAtWordBoundaries) {
    const int two = mlgt_text_width("alpha beta");
    // The cases cover an exact fit, room for one more blank, a first word wider than the limit
    // (kept whole), mixed blanks, a double newline swallowed at the split, and text that fits
    // entirely.
    struct Case {
        const char* text;
        int max;
        const char *first, *rest;
    } cases[] = {
        {"alpha beta gamma", two, "alpha beta", "gamma"},
        {"alpha beta gamma", two + mlgt_char_width(' '), "alpha beta", "gamma"},
        {"alpha beta gamma", 3, "alpha", "beta gamma"},
        {"alpha  \t beta", mlgt_text_width("alpha"), "alpha", "beta"},
        {"alpha\n\nbeta gamma", 1000, "alpha", "beta gamma"},
        {"short", 1000, "short", ""},
    };
    for (const Case& c : cases) {
        char first[64], rest[64];
        mlgt_wrap_text(c.text, c.max, first, rest);
        EXPECT_STREQ(first, c.first) << c.text << " / " << c.max;
        EXPECT_STREQ(rest, c.rest) << c.text << " / " << c.max;
    }
    char first[64], rest[64];
    mlgt_split_text_half("one two three four", first, rest);
    EXPECT_STREQ(first, "one two");
    EXPECT_STREQ(rest, "three four");
}

TEST_F(TextLayer, UnicodeFontForLanguagesThreeAndFour) {
    for (double lang : {3.0, 4.7}) {
        // The layer holds a pointer to this member, so a new value counts from the next call. 4.7
        // has to read as 4.
        parm9 = lang;
        EXPECT_TRUE(mlgt_uses_unifont());
        mlgt_set_font("Helvetica");
        EXPECT_EQ(GetCurrentCanvas()->font.name, "unifont");
        mlgt_set_font_size(10);
        EXPECT_EQ(mlgt_get_font_size(), 15);
        // Three two-byte characters measure as three characters.
        EXPECT_EQ(mlgt_to_wide("\xC3\xA4\xC3\xB6\xC3\xBC"), std::u32string(U"\u00E4\u00F6\u00FC"));
        EXPECT_EQ(mlgt_text_width("\xC3\xA4\xC3\xB6\xC3\xBC"),
                  GetCurrentCanvas()->text_width(U"\u00E4\u00F6\u00FC"));
    }
    parm9 = 1;
    EXPECT_FALSE(mlgt_uses_unifont());
    mlgt_set_font("Helvetica");
    EXPECT_EQ(GetCurrentCanvas()->font.name, "Helvetica");
    EXPECT_EQ(mlgt_to_wide("\xC3\xA4").size(), 2u); // 8-bit characters
}

struct ScaledText : ScreenFixture {
    // 800 by 600 gives a scale of 1.25 against the 640 by 480 of the other tests.
    void SetUp() override { start(800, 600); }
};

TEST_F(ScaledText, BoxAndFontScaleWithTheWindow) {
    mlgt_set_colors(CL_WHITE, 0x00FF00);
    gr_set_viewport(3, 3, 300, 300);
    const int w = mlgt_text_width("Scaled");
    mlgt_draw_text("Scaled", 5, 5, 0);
    // Box at round((5 + 3) * 1.25) = 10, as wide as the text in the scaled font.
    const auto [a, b] = span(*this, 0x00FF00, 10);
    EXPECT_EQ(a, 10);
    EXPECT_GT(b - a + 1, w);
    // Drawing used 12 * 1.25 = 15 for a moment.
    EXPECT_EQ(mlgt_get_font_size(), 12); // restored after drawing
}

} // namespace
