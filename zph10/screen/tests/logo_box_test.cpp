// Logo box: which message and picture parameter 296 selects, where the picture
// and the lines land in the viewport, and that nothing is drawn or cached for
// the "no box" values or a missing picture.
#include "zph10/screen/logo_box.h"

#include "zph10/screen/tests/english_texts.h"
#include "zph10/screen/tests/screen_fixture.h"
#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/setup/machine_params.h"
#include "zph10/screen/bitmap_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr const char* ROOT = "c:\\zph10\\";
constexpr TColor TEXT = 0xFFFFFF;
constexpr TColor TEXT_BACK = 0x00FF00; // marks the text boxes
constexpr TColor CORNER = 0x0000FF;    // bottom-left pixel of every picture
// Viewport with its left edge off 0, so a centre taken from the screen or
// from (left + right) / 2 shows.
constexpr scr_region_t VP = {100, 40, 540, 440};
constexpr int TOP = 20;

struct Picture {
    const char* file;
    TColor color;
};
const Picture PICTURES[] = {
    {"tlogo.bmp", 0x804020},
    {"c_draveklogo.bmp", 0x208040},
    {"gen_ad.bmp", 0x402080},
};

struct LogoBox : ScreenFixture {
    TempRoot root;
    machine_info_t* saved_info = nullptr;
    TColor saved_colors[SCR_COLOR_COUNT];

    void SetUp() override {
        ScreenFixture::SetUp();
        load_language();
        saved_info = machine_info;
        machine_info = nullptr;
        ASSERT_EQ(machine_info_alloc(), 0);
        std::copy(scr_colors, scr_colors + SCR_COLOR_COUNT, saved_colors);
        scr_colors[SC_TEXT] = TEXT;
        scr_colors[SC_BACKGROUND] = TEXT_BACK;
        bmp_cache_trim(0);
        scr_set_viewport(VP);
    }
    void TearDown() override {
        bmp_cache_trim(0);
        std::copy(saved_colors, saved_colors + SCR_COLOR_COUNT, scr_colors);
        delete machine_info;
        machine_info = saved_info;
        tmsg_group_free(&main_tmsgs);
        ScreenFixture::TearDown();
    }
    // The box leaves its text colours set: clear in a colour of our own.
    void clear() {
        SetFillColor(0x101010);
        scr_clear_viewport();
    }
    void set_296(double value) {
        int status = -1;
        parm_set(machine_info, 296, value, &status);
        ASSERT_EQ(status, 0);
    }
    void load_language() { load_english_texts(root); }
    // A picture of one colour with a marked bottom-left pixel (the colour a
    // transparent draw would leave out).
    void write_picture(const Picture& p, int size = 65) {
        std::filesystem::create_directories(root.path("c/zph10/bmps"));
        TBitmap b(size, size);
        bmp_fill_color(&b, p.color);
        b.canvas()->set_pixel(0, size - 1, CORNER);
        ASSERT_TRUE(b.save_to_file(root.path(std::string("c/zph10/bmps/") + p.file)));
    }
    void write_all_pictures() {
        for (const Picture& p : PICTURES)
            write_picture(p);
    }
    // Every device pixel of the screen as drawn now.
    std::vector<TColor> screen() {
        std::vector<TColor> out;
        for (int y = 0; y < offscreen->height(); ++y)
            for (int x = 0; x < offscreen->width(); ++x)
                out.push_back(px(x, y));
        return out;
    }
    std::vector<const bmp_cache_entry*> cache() {
        std::vector<const bmp_cache_entry*> out;
        for (const bmp_cache_entry* e = bmp_cache_head; e; e = e->next)
            out.push_back(e);
        return out;
    }
    // Extent [first, last] of a colour on one screen row, -1 when absent.
    std::pair<int, int> span(TColor c, int y) {
        int first = -1, last = -1;
        for (int x = 0; x < offscreen->width(); ++x)
            if (px(x, y) == c) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
    static std::vector<std::string> lines(const char* text) {
        std::vector<std::string> out;
        std::stringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
};

// The box's layout for a message, measured in the box's font.
struct Layout {
    int w, h, pic_left, text_x, text_y;
};
Layout layout_of(const char* message) {
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    Layout l{};
    l.w = mlgt_text_block_width(message);
    l.h = mlgt_text_height();
    const int c = (VP.right - VP.left) / 2;
    const int g = (l.w + 65 + 10) / 2;
    l.pic_left = c - g;
    l.text_x = c + g - l.w / 2;
    l.text_y = TOP + 65 / 2 - l.h - 4 / 2;
    return l;
}

} // namespace

TEST_F(LogoBox, ParameterSelectsMessageAndPicture) {
    write_all_pictures();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        const char* key; // null: no box
        int picture;     // index into PICTURES
    } cases[] = {
        {0, "@TALVORO_AD_MSG", 0}, {-0.5, "@TALVORO_AD_MSG", 0}, // truncated, not floored
        {2, "@DRAVEK_AD_MSG", 1},  {2.9, "@DRAVEK_AD_MSG", 1},
        {3, "@GENERIC_AD_MSG", 2}, {4, "@GENERIC_AD_MSG", 2},
        {1, nullptr, -1},          {5, nullptr, -1},
        {-1, nullptr, -1},         {1e12, nullptr, -1},
        {nan, nullptr, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        clear();
        const std::vector<TColor> before = screen();
        bmp_cache_trim(0);
        set_296(k.value);
        show_ad_box(TOP, ROOT);
        if (!k.key) {
            EXPECT_EQ(screen(), before);
            EXPECT_EQ(bmp_cache_head, nullptr);
            continue;
        }
        // Only the chosen picture, whole: 65 x 65 less the marked pixel.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(count(PICTURES[i].color, 0, 0, 640, 480), i == k.picture ? 65 * 65 - 1 : 0)
                << PICTURES[i].file;
        ASSERT_NE(bmp_cache_head, nullptr);
        EXPECT_EQ(std::string(bmp_cache_head->name),
                  std::string(ROOT) + "bmps/" + PICTURES[k.picture].file);
        // The message's first line, as translated, where the box puts it.
        const char* message = tr(k.key);
        ASSERT_NE(message[0], '@') << "no English text for " << k.key;
        const Layout l = layout_of(message);
        const int lw = mlgt_text_width(lines(message)[0].c_str());
        const auto [first, last] = span(TEXT_BACK, VP.top + l.text_y);
        EXPECT_EQ(first, VP.left + l.text_x - lw / 2);
        EXPECT_EQ(last - first + 1, lw);
        EXPECT_GT(count(TEXT, first, VP.top + l.text_y, last + 1, VP.top + l.text_y + l.h), 0);
    }
}

TEST_F(LogoBox, PictureAndLinesFormOneCentredBlock) {
    write_all_pictures();
    set_296(2);
    show_ad_box(TOP, ROOT);
    const char* message = tr("@DRAVEK_AD_MSG");
    const std::vector<std::string> text = lines(message);
    ASSERT_EQ(text.size(), 2u);
    const Layout l = layout_of(message);
    const int x0 = VP.left, y0 = VP.top; // screen scale is 1

    // Picture at (c - g, top), its own size, opaque.
    const TColor pic = PICTURES[1].color;
    EXPECT_EQ(span(pic, y0 + TOP).first, x0 + l.pic_left);
    EXPECT_EQ(span(pic, y0 + TOP).second, x0 + l.pic_left + 64);
    EXPECT_EQ(span(pic, y0 + TOP - 1).first, -1);
    EXPECT_EQ(span(pic, y0 + TOP + 63).first, x0 + l.pic_left);
    EXPECT_EQ(span(pic, y0 + TOP + 65).first, -1);
    EXPECT_EQ(px(x0 + l.pic_left, y0 + TOP + 64), CORNER);

    // Each line's box centred on c + g - w / 2, the second one line and a
    // gap of 4 lower; the widest line ends where the block ends.
    int y = l.text_y;
    for (const std::string& line : text) {
        SCOPED_TRACE(line);
        const int lw = mlgt_text_width(line.c_str());
        const auto [first, last] = span(TEXT_BACK, y0 + y);
        EXPECT_EQ(first, x0 + l.text_x - lw / 2);
        EXPECT_EQ(last, x0 + l.text_x - lw / 2 + lw - 1);
        EXPECT_EQ(span(TEXT_BACK, y0 + y + l.h - 1).first, first);
        EXPECT_GT(count(TEXT, first, y0 + y, last + 1, y0 + y + l.h), 0);
        y += l.h + 4;
    }
    EXPECT_EQ(span(TEXT_BACK, y0 + l.text_y - 1).first, -1);
    EXPECT_EQ(span(TEXT_BACK, y0 + l.text_y + l.h).first, -1); // the gap
    // Block symmetric about the viewport's middle: picture's left edge and
    // the text's right edge the same distance from it (within rounding).
    const int middle = x0 + (VP.right - VP.left) / 2;
    int right = -1;
    for (int r = l.text_y; r < l.text_y + 2 * l.h + 4; ++r)
        right = std::max(right, span(TEXT_BACK, y0 + r).second);
    EXPECT_LE(std::abs((right + 1 - middle) - (middle - (x0 + l.pic_left))), 1);
    EXPECT_GE(x0 + l.text_x - l.w / 2 - 1 - (x0 + l.pic_left + 64), 9); // the gap
}

TEST_F(LogoBox, SmallerPictureIsCentredNotStretched) {
    write_picture(PICTURES[0], 33);
    set_296(0);
    show_ad_box(TOP, ROOT);
    const Layout l = layout_of(tr("@TALVORO_AD_MSG"));
    const int left = VP.left + l.pic_left + (64 - 33) / 2, top = VP.top + TOP + (64 - 33) / 2;
    EXPECT_EQ(count(PICTURES[0].color, 0, 0, 640, 480), 33 * 33 - 1);
    EXPECT_EQ(span(PICTURES[0].color, top).first, left);
    EXPECT_EQ(span(PICTURES[0].color, top - 1).first, -1);
}

TEST_F(LogoBox, NoBoxLeavesScreenAndPictureCacheAlone) {
    write_all_pictures();
    // The cache already holds pictures, one of them a logo.
    set_296(0);
    show_ad_box(TOP, ROOT);
    set_296(3);
    show_ad_box(TOP, ROOT);
    const std::vector<const bmp_cache_entry*> cached = cache();
    ASSERT_EQ(cached.size(), 2u);
    clear();
    const std::vector<TColor> before = screen();
    mlgt_set_text_justify(1, 1);
    set_296(1);
    show_ad_box(TOP, ROOT);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(cache(), cached); // same entries, same order
    int h = 0, v = 0;
    mlgt_get_text_justify(&h, &v);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(v, 1);
}

TEST_F(LogoBox, MissingPictureStillDrawsTheText) {
    write_picture(PICTURES[0]);
    write_picture(PICTURES[1]); // gen_ad.bmp is not there
    set_296(0);
    show_ad_box(TOP, ROOT); // a cached picture that must stay first
    const std::vector<const bmp_cache_entry*> cached = cache();
    clear();
    mlgt_set_text_justify(-1, 1);
    set_296(4);
    show_ad_box(TOP, ROOT);
    for (const Picture& p : PICTURES)
        EXPECT_EQ(count(p.color, 0, 0, 640, 480), 0) << p.file;
    EXPECT_EQ(count(CORNER, 0, 0, 640, 480), 0);
    EXPECT_EQ(cache(), cached);
    const char* message = tr("@GENERIC_AD_MSG");
    const Layout l = layout_of(message);
    const int lw = mlgt_text_width(lines(message)[0].c_str());
    EXPECT_EQ(span(TEXT_BACK, VP.top + l.text_y).first, VP.left + l.text_x - lw / 2);
    EXPECT_GT(count(TEXT, 0, 0, 640, 480), 0);
    int h = 0, v = 0;
    mlgt_get_text_justify(&h, &v);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(v, 1);
}
