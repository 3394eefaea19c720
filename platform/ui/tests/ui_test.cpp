/*
 * Drives the toolkit of ui.h and the script runner of scenario.h from outside and checks what
 * comes back. Drawing tests paint into a small TBitmap through its canvas and read single pixels
 * or the drawn area back. Input tests inject keys or clicks given in Qt's codes and record what
 * the handlers of a form and its controls receive. The scenario tests write a script to a
 * temporary file and pump the event loop until the script closes the form. The tests share one
 * application object, so a handler hung on it must be taken off again before the test ends.
 */
#include "platform/ui/ui.h"
#include "platform/ui/scenario.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// The application is built once for the suite and stays in place between tests. Forms and bitmaps,
// in contrast, are local to a test and are gone when it returns.
struct UiTest : ::testing::Test {
    static void SetUpTestSuite() {
        // This has to come before ui_app(), since Qt reads the variable when the application
        // object is built. The last argument 0 keeps a value already in the environment, so the
        // tests can still be run on a visible display.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui_app();
    }
};

// Qt's key code and modifier bits go in; the toolkit's code and shift state must come out. Backtab
// is the case where the shift state is not a plain copy of the modifiers: the key itself implies
// Shift, so SS_SHIFT is expected even with mods 0.
TEST_F(UiTest, QtKeysBecomeToolkitCodes) {
    struct Case {
        int qt, mods, code, shift;
    } cases[] = {
        {0x01000030, 0, UK_F1, 0},                   // F1
        {0x01000039, UI_QT_CTRL, UK_F10, SS_CTRL},   // Ctrl+F10
        {0x01000000, 0, UK_ESCAPE, 0},               // Escape
        {0x01000004, 0, UK_RETURN, 0},               // Return
        {0x01000005, 0, UK_ENTER, 0},                // keypad Enter
        {0x01000001, UI_QT_SHIFT, UK_TAB, SS_SHIFT}, // Shift+Tab
        {0x01000002, 0, UK_TAB, SS_SHIFT},           // Backtab without a modifier
        {0x01000002, UI_QT_SHIFT, UK_TAB, SS_SHIFT}, // Backtab with Shift
        {0x01000024, 0, UK_CAPSLOCK, 0},             // Caps Lock
        {0x01000016, 0, UK_PRIOR, 0},                // Page Up
        {'A', UI_QT_CTRL | UI_QT_ALT, 'A', SS_CTRL | SS_ALT},
        {'!', UI_QT_SHIFT, '!', SS_SHIFT},
        {0x01000100, 0, 0, 0}, // unknown special key
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a translation that leaves the shift state
        // unwritten fails, even for the unknown key, where both results must be 0.
        TShiftState sh = -1;
        EXPECT_EQ(ui_translate_qt_key(c.qt, c.mods, &sh), c.code) << std::hex << c.qt;
        EXPECT_EQ(sh, c.shift) << std::hex << c.qt;
    }
}

TEST_F(UiTest, ColourValuesAreBgrAndRoundTrip) {
    EXPECT_EQ(ui_color_to_rgb(0x0000FF), 0xFF0000u); // red in the low byte
    EXPECT_EQ(ui_color_to_rgb(0x800000), 0x000080u); // navy
    // The outer two bytes trade places and the middle one stays: red 0x12 moves from the top byte
    // to the low one, blue 0x56 the other way, and green 0x34 keeps its place.
    EXPECT_EQ(ui_rgb_to_color(0x123456), 0x563412);
    TBitmap b(4, 4);
    b.canvas()->set_pixel(1, 2, 0x00F7FF);
    EXPECT_EQ(b.canvas()->pixel(1, 2), 0x00F7FF);
    EXPECT_EQ(b.canvas()->pixel(10, 10), 0); // outside
}

// Single pixels write into the bitmap's pixels held between calls. Whatever
// reaches the image between two pixels (a copy taken, the image replaced or
// resized, a picture loaded) is seen by the next pixel: it lands in the
// bitmap as it is now, and never in a copy taken before.
TEST_F(UiTest, PixelsFollowTheImageWhateverReachesItBetweenThem) {
    // The picture is 9 by 7 so that loading it changes the size of the 4 by 4 bitmap used below.
    const std::string file = std::string(ZPH_BINARY_DIR) + "/ui_test_rows.png";
    {
        TBitmap big(9, 7);
        ASSERT_TRUE(big.save_to_file(file));
    }
    // What happens between the two pixels. The lambda receives the bitmap and a QImage in which it
    // may leave a copy taken before the change; the size tells where the second pixel has to go.
    struct Case {
        const char* what;
        std::function<void(TBitmap&, QImage&)> between;
        int width, height; // the bitmap's size after it
    };
    const Case cases[] = {
        {"a copy", [](TBitmap& b, QImage& copy) { copy = b.image(); }, 4, 4},
        {"a copy of the const image",
         [](TBitmap& b, QImage& copy) { copy = static_cast<const TBitmap&>(b).image(); }, 4, 4},
        {"the image replaced",
         [](TBitmap& b, QImage& copy) {
             // A QImage copy shares its pixels with the source until one of them is written. A
             // pixel pointer held from before the copy would bypass that separation and write into
             // both.
             copy = b.image();
             QImage n(8, 6, QImage::Format_RGB32);
             n.fill(Qt::white);
             b.image() = n;
         },
         8, 6},
        {"the bitmap grown",
         [](TBitmap& b, QImage& copy) {
             copy = b.image();
             b.set_size(6, 5);
         },
         6, 5},
        {"the bitmap emptied", [](TBitmap& b, QImage&) { b.set_size(0, 0); }, 0, 0},
        {"a picture loaded",
         [&](TBitmap& b, QImage& copy) {
             copy = b.image();
             // A failing ASSERT here leaves only the lambda, not the test; the checks in the loop
             // below still run.
             ASSERT_TRUE(b.load_from_file(file));
         },
         9, 7},
    };
    for (const Case& c : cases) {
        TBitmap b(4, 4);
        b.canvas()->set_pixel(1, 1, CL_BLACK); // takes the pixels
        QImage copy;
        c.between(b, copy);
        // The second pixel goes to the last corner of the new size: (3,3) for the plain copies,
        // (7,5) for the replaced image. For the emptied bitmap it is (-1,-1), a write with nowhere
        // to land that must be harmless.
        const int x = c.width - 1, y = c.height - 1;
        b.canvas()->set_pixel(x, y, 0x0000FF);
        EXPECT_EQ(b.width(), c.width) << c.what;
        if (c.width > 0) {
            EXPECT_EQ(b.canvas()->pixel(x, y), 0x0000FF) << c.what;
        }
        // The emptied case takes no copy, so its QImage is still null. In the others the copy is 4
        // by 4: (1,1) must hold the black pixel set before it was taken, and (3,3) the white of a
        // new bitmap. With a plain copy (3,3) is the very place the second pixel was written. The
        // mask drops the alpha byte.
        if (!copy.isNull()) {
            EXPECT_EQ(copy.pixel(1, 1) & 0xFFFFFFu, 0u) << c.what << ": the copy keeps the first";
            EXPECT_EQ(copy.pixel(3, 3) & 0xFFFFFFu, 0xFFFFFFu) << c.what << ": not the second";
        }
    }
    std::remove(file.c_str());
}

// The pen combines with the colour already there, bit by bit. PM_MASK is the AND: 0x00FFFF with
// 0xFF00FF leaves 0x0000FF. PM_NOT_MASK is the inverse of that, 0xFFFF00. PM_XOR with the screen's
// own colour gives 0.
TEST_F(UiTest, PenModesCombineWithTheScreen) {
    struct Case {
        TPenMode mode;
        TColor pen, screen, result;
    } cases[] = {
        {PM_COPY, 0x00FF00, 0x0000FF, 0x00FF00},     {PM_XOR, 0xFF00DD, 0x000000, 0xFF00DD},
        {PM_XOR, 0xFF00DD, 0xFF00DD, 0x000000},      {PM_MASK, 0x00FFFF, 0xFF00FF, 0x0000FF},
        {PM_NOT_MASK, 0x00FFFF, 0xFF00FF, 0xFFFF00},
    };
    for (const Case& c : cases) {
        TBitmap b(8, 8);
        TCanvas& cv = *b.canvas();
        cv.brush_color = c.screen;
        cv.fill_rect(0, 0, 8, 8);
        cv.pen_mode = c.mode;
        cv.pen_color = c.pen;
        cv.move_to(0, 3);
        cv.line_to(8, 3);
        // The line runs along row 3, so (4,3) shows the combined colour and (4,4), one row below,
        // must still show the screen.
        EXPECT_EQ(cv.pixel(4, 3), c.result) << c.mode;
        EXPECT_EQ(cv.pixel(4, 4), c.screen) << c.mode;
    }
}

// Works because a line leaves out its end point, which the next line then sets as its start. Were
// a corner set by both, XOR would turn it black again.
TEST_F(UiTest, XorRectangleOfLinesKeepsItsCornersAndUndoes) {
    TBitmap b(20, 20);
    TCanvas& cv = *b.canvas();
    cv.brush_color = CL_BLACK;
    cv.fill_rect(0, 0, 20, 20);
    cv.pen_mode = PM_XOR;
    cv.pen_color = CL_WHITE;
    // The first line sets (2,2) to (9,2) and the second begins at (10,2). The last one comes up
    // from (2,10) and stops at (2,3), leaving (2,2) as the first line set it.
    auto box = [&] {
        cv.move_to(2, 2);
        cv.line_to(10, 2);
        cv.line_to(10, 10);
        cv.line_to(2, 10);
        cv.line_to(2, 2);
    };
    box();
    for (auto [x, y] : {std::pair{2, 2}, {10, 2}, {10, 10}, {2, 10}, {6, 2}})
        EXPECT_EQ(cv.pixel(x, y), CL_WHITE) << x << "," << y;
    // The same box a second time must cancel the first, so the whole bitmap is checked for black,
    // not just the outline.
    box();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(cv.pixel(x, y), CL_BLACK) << x << "," << y;
}

// The bottom left pixel (0,3) is green, which makes green the colour left out. Only the red pixel
// at (1,1) then reaches the target, at (4,4) for a draw at (3,3).
TEST_F(UiTest, TransparentBitmapSkipsItsBottomLeftColour) {
    TBitmap pic(4, 4);
    pic.canvas()->brush_color = 0x00FF00;
    pic.canvas()->fill_rect(0, 0, 4, 4);
    pic.canvas()->set_pixel(1, 1, 0x0000FF);
    TBitmap dst(10, 10);
    dst.canvas()->brush_color = 0x800000;
    dst.canvas()->fill_rect(0, 0, 10, 10);
    // The fill above counts as a change too; clearing the flag here makes the check below speak
    // for draw() alone.
    dst.modified = false;

    pic.transparent = true;
    dst.canvas()->draw(3, 3, pic);
    EXPECT_TRUE(dst.modified);
    EXPECT_EQ(dst.canvas()->pixel(4, 4), 0x0000FF);
    EXPECT_EQ(dst.canvas()->pixel(3, 3), 0x800000);

    // Without transparency the green is copied as well, so (3,3), skipped before, is now
    // overwritten.
    pic.transparent = false;
    dst.canvas()->draw(3, 3, pic);
    EXPECT_EQ(dst.canvas()->pixel(3, 3), 0x00FF00);

    dst.canvas()->stretch_draw(0, 0, 8, 8, pic); // 2x: pixel (1,1) covers 2..3
    EXPECT_EQ(dst.canvas()->pixel(3, 3), 0x0000FF);
    EXPECT_EQ(dst.canvas()->pixel(1, 1), 0x00FF00);
}

TEST_F(UiTest, PicturesLoadByContentAndFailCleanly) {
    TBitmap src(3, 2);
    src.canvas()->set_pixel(2, 1, 0x123456);
    const std::string dir = std::string(ZPH_BINARY_DIR) + "/";
    // Written as BMP, as PNG, and a PNG under a BMP name: the content decides.
    struct Case {
        const char *written, *loaded;
    };
    // In the third pair the file is saved under a PNG name and renamed afterwards, so its name and
    // its content disagree. A loader going by the extension would fail on it.
    const Case cases[] = {{"ui_test_pic.bmp", "ui_test_pic.bmp"},
                          {"ui_test_pic.png", "ui_test_pic.png"},
                          {"ui_test_pic2.png", "ui_test_png_named.bmp"}};
    for (const Case& c : cases) {
        const std::string written = dir + c.written, loaded = dir + c.loaded;
        ASSERT_TRUE(src.save_to_file(written)) << c.written;
        if (written != loaded) {
            ASSERT_EQ(std::rename(written.c_str(), loaded.c_str()), 0);
        }
        TBitmap b;
        ASSERT_TRUE(b.load_from_file(loaded)) << c.loaded;
        EXPECT_EQ(b.width(), 3) << c.loaded;
        EXPECT_EQ(b.height(), 2) << c.loaded;
        EXPECT_EQ(b.canvas()->pixel(2, 1), 0x123456) << c.loaded;
        EXPECT_EQ(b.canvas()->pixel(0, 0), CL_WHITE) << c.loaded;
        // A failed load returns false and must not touch the bitmap, so a caller can keep showing
        // the picture it had.
        EXPECT_FALSE(b.load_from_file(loaded + ".missing"));
        EXPECT_EQ(b.width(), 3); // the old picture stays
        std::remove(loaded.c_str());
    }
}

// Which face is found depends on the fonts installed, so no name is expected here: the result must
// merely be non-empty, and the same when the family is asked for again.
TEST_F(UiTest, MissingFontFamiliesResolveOnceToAnInstalledFace) {
    const std::string a = ui_resolve_font_family("Helvetica");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(ui_resolve_font_family("Helvetica"), a);
    EXPECT_FALSE(ui_resolve_font_family("Book Antiqua").empty());
    EXPECT_FALSE(ui_resolve_font_family("unifont").empty());
    // Measuring twice gives the same metrics, and a larger size measures wider.
    TBitmap b(100, 40);
    TCanvas& cv = *b.canvas();
    cv.font.size = 12;
    const int w12 = cv.text_width(U"WWW");
    EXPECT_GT(w12, 0);
    EXPECT_EQ(cv.text_width(U"WWW"), w12);
    cv.font.size = 24;
    EXPECT_GT(cv.text_width(U"WWW"), w12);
}

TEST_F(UiTest, TextDrawsInTheFontColourWithoutBackground) {
    TBitmap b(60, 30);
    TCanvas& cv = *b.canvas();
    cv.brush_color = CL_NAVY;
    cv.fill_rect(0, 0, 60, 30);
    cv.font.color = CL_YELLOW;
    cv.text_out(2, 2, U"WW");
    // Pixels are sorted into text colour, background and neither. The check on fg is needed beside
    // the one on other, which would also hold if no text had been drawn at all.
    int fg = 0, other = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const TColor c = cv.pixel(x, y);
            fg += c == CL_YELLOW;
            other += c != CL_YELLOW && c != CL_NAVY;
        }
    EXPECT_GT(fg, 10);
    EXPECT_EQ(other, 0); // no blended pixels and no background box
}

// With key_preview set the form's handler runs before that of the focused edit, and a handler
// consumes a key by setting it to 0. F1 is recorded before it is zeroed, which is why it still
// shows in seen.
TEST_F(UiTest, KeyPreviewLetsTheFormConsumeKeysBeforeTheEdit) {
    TForm form;
    form.set_bounds(0, 0, 200, 100);
    TEdit edit(&form);
    edit.set_bounds(10, 10, 100, 20);
    form.show();
    edit.set_focus();
    std::vector<int> seen;
    form.on_key_down = [&](int& key, TShiftState) {
        seen.push_back(key);
        if (key == UK_F1) key = 0;
    };
    int enters = 0;
    edit.on_enter = [&] { ++enters; };
    form.key_preview = true;
    ui_inject_key(&form, 0x01000030, 0); // F1: consumed by the form
    ui_inject_key(&form, 'A', 0);
    EXPECT_EQ(seen, (std::vector<int>{UK_F1, 'A'}));
    // The edit's own handler sees keys the form left alone.
    std::vector<int> edit_keys;
    // Set only now, so edit_keys holds just the keys from 'B' on. 'B' passes the form first,
    // making it the third key in seen.
    edit.on_key_down = [&](int& key, TShiftState) {
        edit_keys.push_back(key);
        key = 0;
    };
    ui_inject_key(&form, 'B', UI_QT_SHIFT);
    EXPECT_EQ(edit_keys, std::vector<int>{'B'});
    ASSERT_EQ(seen.size(), 3u);
    // A later key to the form itself (built where the previewed one was) is
    // not taken for one the form has already seen.
    form.set_focus();
    ui_inject_key(&form, 'C', 0);
    EXPECT_EQ(seen.back(), 'C');
    EXPECT_EQ(edit_keys.size(), 1u);
    edit.set_text("abc");
    edit.set_selection(1, 2);
    EXPECT_EQ(edit.sel_start(), 1);
    EXPECT_EQ(edit.sel_length(), 2);
    // Text and selection set by the program do not count as an edit.
    EXPECT_FALSE(edit.modified());
}

// The serial lets two handlers tell that they are looking at the same key press. It is nonzero and
// equal in the form and the edit during one event, differs for the next event, and reads 0 when no
// key is being delivered.
TEST_F(UiTest, AKeyEventKeepsOneSerialThroughThePreviewAndTheControl) {
    TForm form;
    form.set_bounds(0, 0, 200, 100);
    TEdit edit(&form);
    edit.set_bounds(10, 10, 100, 20);
    form.show();
    edit.set_focus();
    form.key_preview = true;
    std::vector<unsigned> form_serials, edit_serials;
    form.on_key_down = [&](int&, TShiftState) { form_serials.push_back(ui_key_event_serial()); };
    edit.on_key_down = [&](int&, TShiftState) { edit_serials.push_back(ui_key_event_serial()); };
    ui_inject_key(&form, '3', 0);
    ui_inject_key(&form, '7', 0);
    ASSERT_EQ(form_serials.size(), 2u);
    ASSERT_EQ(edit_serials.size(), 2u);
    EXPECT_NE(form_serials[0], 0u);
    EXPECT_EQ(form_serials, edit_serials);
    EXPECT_NE(form_serials[0], form_serials[1]);
    EXPECT_EQ(ui_key_event_serial(), 0u);
}

// Qt would by default use Tab and Backtab to step the focus. Here they must arrive as ordinary
// UK_TAB keys, with SS_SHIFT telling the backward one, whether or not the form previews keys.
TEST_F(UiTest, TabAndBacktabReachTheKeyHandlersAndLeaveTheFocus) {
    // Two boxes, so that a focus step would have somewhere to go.
    TForm form;
    form.set_bounds(0, 0, 200, 100);
    TEdit first(&form), second(&form);
    first.set_bounds(10, 10, 80, 20);
    second.set_bounds(10, 40, 80, 20);
    form.show();
    struct Case {
        int qt, mods;
        TShiftState shift;
    } cases[] = {
        {0x01000001, 0, 0},                  // Tab
        {0x01000001, UI_QT_SHIFT, SS_SHIFT}, // Shift+Tab
        {0x01000002, UI_QT_SHIFT, SS_SHIFT}, // Backtab as a keyboard sends it
        {0x01000002, 0, SS_SHIFT},           // Backtab without the modifier
    };
    std::vector<std::pair<int, TShiftState>> form_keys, edit_keys;
    form.on_key_down = [&](int& key, TShiftState sh) { form_keys.push_back({key, sh}); };
    first.on_key_down = [&](int& key, TShiftState sh) {
        edit_keys.push_back({key, sh});
        key = 0;
    };
    for (bool preview : {false, true}) {
        form.key_preview = preview;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "preview " << preview << " key " << std::hex << c.qt
                                            << " mods " << c.mods);
            // Focus and records are reset for each case, so a focus step in one case cannot make
            // the following ones fail as well.
            first.set_focus();
            ASSERT_TRUE(first.focused());
            form_keys.clear();
            edit_keys.clear();
            ui_inject_key(&form, c.qt, c.mods);
            const std::vector<std::pair<int, TShiftState>> expected{{UK_TAB, c.shift}};
            EXPECT_EQ(edit_keys, expected);
            // The edit's handler consumes the key, so without preview the form's list must stay
            // empty; with preview the form has seen the key first.
            EXPECT_EQ(form_keys, preview ? expected : decltype(form_keys){});
            EXPECT_TRUE(first.focused()) << "the focus moved";
            EXPECT_FALSE(second.focused());
        }
    }
    // A form holding the focus itself gets Tab rather than handing the focus
    // to its box.
    TForm bare;
    bare.set_bounds(0, 0, 200, 100);
    TEdit box(&bare);
    box.set_bounds(10, 10, 80, 20);
    bare.show();
    bare.set_focus();
    ASSERT_TRUE(bare.focused());
    std::vector<std::pair<int, TShiftState>> bare_keys;
    // This handler leaves the key unconsumed, so the focus staying on the form below does not
    // depend on a handler having set the key to 0.
    bare.on_key_down = [&](int& key, TShiftState sh) { bare_keys.push_back({key, sh}); };
    ui_inject_key(&bare, 0x01000001, 0);
    ui_inject_key(&bare, 0x01000002, UI_QT_SHIFT);
    EXPECT_EQ(bare_keys, (decltype(bare_keys){{UK_TAB, 0}, {UK_TAB, SS_SHIFT}}));
    EXPECT_TRUE(bare.focused());
}

TEST_F(UiTest, EditBoxAlignsItsTextAndReportsPasswordEcho) {
    TForm form;
    form.set_bounds(0, 0, 300, 60);
    TEdit edit(&form);
    edit.set_bounds(0, 10, 300, 30);
    // A border could bring dark pixels of its own, which ink() would take for text.
    edit.set_border(false);
    edit.set_color(CL_WHITE);
    edit.set_text("WW");
    form.show();
    // Leftmost and rightmost columns of dark pixels in the box.
    auto ink = [&] {
        TBitmap shot;
        EXPECT_TRUE(form.grab(shot));
        int lo = 1 << 20, hi = -1;
        for (int y = 10; y < 40; ++y)
            for (int x = 0; x < 300; ++x)
                if ((ui_color_to_rgb(shot.canvas()->pixel(x, y)) & 0x808080u) == 0) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
        return std::pair{lo, hi};
    };
    // The alignment is -1 for left, 0 for centred and 1 for right, with left as the default. In a
    // box 300 wide the ink must begin before column 20, have its middle within 10 of column 150,
    // or end beyond column 280.
    EXPECT_EQ(edit.alignment(), -1);
    const auto left = ink();
    ASSERT_GE(left.second, 0) << "no text drawn";
    EXPECT_LT(left.first, 20);
    edit.set_alignment(1);
    EXPECT_EQ(edit.alignment(), 1);
    EXPECT_GT(ink().second, 280);
    edit.set_alignment(0);
    EXPECT_EQ(edit.alignment(), 0);
    const auto mid = ink();
    EXPECT_NEAR((mid.first + mid.second) / 2, 150, 10);

    EXPECT_FALSE(edit.password());
    edit.set_password(true);
    EXPECT_TRUE(edit.password());
    EXPECT_EQ(edit.text(), "WW") << "the text itself stays";
    edit.set_password(false);
    EXPECT_FALSE(edit.password());
}

// The modifiers come with the click itself and are turned from Qt's bits into the toolkit's. No
// key is pressed for them, so a handler may rely on its argument alone.
TEST_F(UiTest, PanelClickCarriesItsOwnModifiers) {
    TForm form;
    form.set_bounds(0, 0, 200, 100);
    TPanel panel(&form);
    panel.set_bounds(0, 0, 50, 50);
    form.show();
    std::vector<TShiftState> clicks;
    panel.on_click = [&](TShiftState s) { clicks.push_back(s); };
    ui_inject_click(&panel, 0);
    ui_inject_click(&panel, UI_QT_SHIFT | UI_QT_CTRL);
    EXPECT_EQ(clicks, (std::vector<TShiftState>{0, SS_SHIFT | SS_CTRL}));
}

// An exception must not travel up through Qt's event delivery. The toolkit catches it on the way
// and hands its text to on_exception.
TEST_F(UiTest, ExceptionsFromHandlersReachTheHook) {
    std::string got;
    ui_app()->on_exception = [&](const std::string& what) { got = what; };
    TForm form;
    form.set_bounds(0, 0, 50, 50);
    form.on_key_down = [](int&, TShiftState) { throw std::runtime_error("boom"); };
    form.show();
    ui_inject_key(&form, 'X', 0);
    EXPECT_EQ(got, "boom");
    // The hook refers to the local string got, while the application outlives this test, so it
    // must not stay in place.
    ui_app()->on_exception = nullptr;
}

// One call of process_messages() runs the idle handler once. The handler pumps again on its first
// run only, which gives a second, inner idle run and ends the recursion there: idle is 2 and
// nested is 1.
TEST_F(UiTest, ProcessMessagesRunsPostedWorkAndIdleReentrantly) {
    TApplication* app = ui_app();
    int idle = 0, nested = 0;
    app->on_idle = [&](bool& done) {
        EXPECT_TRUE(done);
        if (++idle == 1) {
            app->process_messages(); // nested pumping from inside the idle handler
            ++nested;
        }
    };
    app->process_messages();
    EXPECT_EQ(idle, 2);
    EXPECT_EQ(nested, 1);
    // The handler refers to locals of this test and would otherwise be called by the next test
    // that pumps messages.
    app->on_idle = nullptr;
}

} // namespace

namespace {

// The window copies only what was drawn since its last copy: the drawn area
// is the union of every operation's extent, clipped to the bitmap, and is
// forgotten once taken.
TEST_F(UiTest, DrawnAreaIsTheUnionOfTheOperations) {
    // The rectangle is half open: x2 and y2 lie one past the last pixel drawn. Taking it also
    // clears it, which is why a second call straight after returns false.
    TBitmap b(100, 80);
    int x1, y1, x2, y2;
    b.take_dirty_rect(&x1, &y1, &x2, &y2); // the new size counts as drawn
    EXPECT_FALSE(b.take_dirty_rect(&x1, &y1, &x2, &y2));
    TCanvas* c = b.canvas();
    c->fill_rect(10, 20, 30, 40);
    c->set_pixel(50, 5, CL_WHITE);
    c->set_pixel(200, 5, CL_WHITE); // outside: nothing drawn
    ASSERT_TRUE(b.take_dirty_rect(&x1, &y1, &x2, &y2));
    // The fill covers (10,20) to (30,40) and the pixel at (50,5) covers (50,5) to (51,6), so the
    // union is 10, 5, 51, 40. The pixel at x = 200 would have pushed x2 to 201 had it counted.
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{10, 5, 51, 40}));
    EXPECT_FALSE(b.take_dirty_rect(&x1, &y1, &x2, &y2));
    // Pixels inside the area drawn leave it as it is, one just outside widens it.
    c->set_pixel(0, 0, CL_WHITE);
    ASSERT_TRUE(b.take_dirty_rect(&x1, &y1, &x2, &y2));
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{0, 0, 1, 1}));
    c->fill_rect(10, 10, 20, 20);
    c->set_pixel(10, 10, CL_WHITE);
    c->set_pixel(19, 19, CL_WHITE);
    c->set_pixel(20, 12, CL_WHITE);
    c->set_pixel(12, 9, CL_WHITE);
    ASSERT_TRUE(b.take_dirty_rect(&x1, &y1, &x2, &y2));
    // The pixels at (10,10) and (19,19) are the fill's own corners and change nothing. The one at
    // x = 20 moves x2 to 21, and the one at y = 9 moves y1 to 9.
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{10, 9, 21, 20}));
    // Clipped to the bitmap; text counts with its whole box.
    c->fill_rect(-10, 70, 120, 95);
    ASSERT_TRUE(b.take_dirty_rect(&x1, &y1, &x2, &y2));
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{0, 70, 100, 80}));
    c->text_out(40, 30, U"Wide text");
    ASSERT_TRUE(b.take_dirty_rect(&x1, &y1, &x2, &y2));
    // Only bounds are checked for text: the area may be larger than the measured box, but must not
    // be smaller, or a part of the text would be missing from the window.
    EXPECT_LE(x1, 40);
    EXPECT_GE(x2, 40 + c->text_width(U"Wide text"));
    EXPECT_LE(y1, 30);
    EXPECT_GE(y2, 30 + c->text_height(U"Wide text"));
}

// A line of one step, in any of the eight directions, sets its first pixel
// and leaves its end out; a line of no length sets nothing. Drawn in XOR
// mode, so that a pixel set twice would vanish.
TEST_F(UiTest, ALineOfOneStepSetsItsFirstPixelAlone) {
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            TBitmap b(20, 20);
            b.canvas()->brush_color = CL_BLACK;
            b.canvas()->fill_rect(0, 0, 20, 20);
            int x1, y1, x2, y2;
            // Takes away the area left by the fill, so that the check after the line sees the line
            // alone.
            b.take_dirty_rect(&x1, &y1, &x2, &y2);
            b.canvas()->pen_mode = PM_XOR;
            b.canvas()->pen_color = CL_WHITE;
            b.canvas()->move_to(10, 10);
            b.canvas()->line_to(10 + dx, 10 + dy);
            const bool moves = dx != 0 || dy != 0;
            for (int y = 0; y < 20; ++y) {
                for (int x = 0; x < 20; ++x) {
                    ASSERT_EQ(b.canvas()->pixel(x, y),
                              moves && x == 10 && y == 10 ? CL_WHITE : CL_BLACK)
                        << "step " << dx << "," << dy << " at " << x << "," << y;
                }
            }
            // The step of 0,0 must not report any area, matching the pixel check above.
            EXPECT_EQ(b.take_dirty_rect(&x1, &y1, &x2, &y2), moves);
            if (moves) {
                EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{10, 10, 11, 11}));
            }
        }
    }
}

// A line crossing the bitmap's edges sets the pixels of its inside part, the
// same ones the line sets in a bitmap that holds it whole, and marks their
// box as drawn; a line wholly outside draws nothing.
TEST_F(UiTest, LinesThroughTheEdgesDrawTheirInsideAndMarkItsBox) {
    // The padding is wider than any end below lies outside the small bitmap. The farthest, x = 90,
    // becomes 190 in a bitmap 240 wide, so the reference line is never clipped.
    constexpr int W = 40, H = 30, PAD = 100;
    // Slanted and straight lines across the edges, one of no length, two wholly outside, and
    // single steps over an edge. The steps test the rule of the omitted end: from (-1,5) to (0,5)
    // nothing is visible, while from (0,5) to (-1,5) the pixel (0,5) is set.
    const int ends[][4] = {{-20, 5, 60, 25},  {10, -15, 25, 50},  {45, 10, -8, 12},
                           {5, 35, 38, -4},   {-3, -3, 44, 34},   {39, 0, 0, 29},
                           {20, 15, 20, 15},  {50, 10, 70, 20},   {-10, -10, -1, 40},
                           {0, 29, 39, 29},   {12, 3, 13, 28},    {-30, 14, 90, 16},
                           {-1, 5, 0, 5},     {0, 5, -1, 5},      {39, 29, 40, 30},
                           {40, 29, 39, 28},  {20, -1, 21, 0},    {21, 0, 20, -1}};
    for (const auto& e : ends) {
        TBitmap part(W, H), whole(W + 2 * PAD, H + 2 * PAD);
        for (TBitmap* b : {&part, &whole}) {
            b->canvas()->brush_color = CL_BLACK;
            b->canvas()->fill_rect(0, 0, b->width(), b->height());
            int x1, y1, x2, y2;
            b->take_dirty_rect(&x1, &y1, &x2, &y2);
            b->canvas()->pen_mode = PM_XOR;
            b->canvas()->pen_color = CL_WHITE;
        }
        part.canvas()->move_to(e[0], e[1]);
        part.canvas()->line_to(e[2], e[3]);
        whole.canvas()->move_to(e[0] + PAD, e[1] + PAD);
        whole.canvas()->line_to(e[2] + PAD, e[3] + PAD);
        // Collects the box of the white pixels in the same half-open form as take_dirty_rect(). It
        // starts inside out, so bx2 still being 0 means that no pixel was set.
        int bx1 = W, by1 = H, bx2 = 0, by2 = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const TColor got = part.canvas()->pixel(x, y);
                // Equality pixel by pixel means that clipping may not restart the line at the
                // edge: the inside part has to keep the steps the full line would take there.
                ASSERT_EQ(got, whole.canvas()->pixel(x + PAD, y + PAD))
                    << e[0] << "," << e[1] << " to " << e[2] << "," << e[3] << " at " << x << ","
                    << y;
                if (got == CL_WHITE) {
                    bx1 = std::min(bx1, x), by1 = std::min(by1, y);
                    bx2 = std::max(bx2, x + 1), by2 = std::max(by2, y + 1);
                }
            }
        }
        int x1, y1, x2, y2;
        const bool drawn = part.take_dirty_rect(&x1, &y1, &x2, &y2);
        EXPECT_EQ(drawn, bx2 > 0) << e[0] << "," << e[1] << " to " << e[2] << "," << e[3];
        if (drawn && bx2 > 0) {
            EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{bx1, by1, bx2, by2}))
                << e[0] << "," << e[1] << " to " << e[2] << "," << e[3];
        }
    }
}

// Restyling a control with the values it has already repaints nothing: the
// form under a list box is not painted again.
TEST_F(UiTest, SettersRepaintOnlyOnAChange) {
    TForm form;
    form.set_bounds(0, 0, 200, 150);
    int paints = 0;
    form.on_paint = [&](TCanvas&) { ++paints; };
    TListBox list(&form);
    list.set_bounds(10, 10, 100, 60);
    form.show();
    // Lets the paints caused by show() finish; one still pending would be counted later as if a
    // setter had caused it.
    for (int i = 0; i < 20; ++i)
        ui_app()->process_messages();
    TFontSpec f = list.font();
    f.color = CL_YELLOW;
    list.set_color(CL_NAVY);
    list.set_font(f);
    for (int i = 0; i < 20; ++i)
        ui_app()->process_messages();
    // Counted after the first change has been painted. The ten rounds below set the same colour
    // and font again and must leave the number as it is.
    const int before = paints;
    for (int i = 0; i < 10; ++i) {
        list.set_color(CL_NAVY);
        list.set_font(f);
        ui_app()->process_messages();
    }
    EXPECT_EQ(paints, before);
    // A real change must still get through: a setter that skipped too much would pass the check
    // above but fail here.
    f.color = CL_WHITE;
    list.set_font(f);
    list.set_color(CL_BLACK);
    for (int i = 0; i < 20; ++i)
        ui_app()->process_messages();
    EXPECT_EQ(list.font().color, CL_WHITE);
    EXPECT_EQ(list.color(), CL_BLACK);
}

// The script's keys travel through the scenario's timer, so nothing happens until messages are
// processed below.
TEST_F(UiTest, ScenarioKnowsTheEditingKeysAndShotsShowTheOtherWindows) {
    TForm form;
    form.set_bounds(0, 0, 200, 100);
    form.set_color(CL_NAVY);
    std::vector<int> seen;
    form.on_key_down = [&](int& key, TShiftState) { seen.push_back(key); };
    form.show();
    // A second window over the form, as the message window stands.
    TForm note;
    // The form stands at 0,0, so this window covers columns 50 to 89 and rows 30 to 49 of the
    // shot. Of the points checked at the end, (70,40) lies within it and (20,20) outside.
    note.set_borderless(true);
    note.set_bounds(50, 30, 40, 20);
    TPanel panel(&note);
    panel.set_bounds(0, 0, 40, 20);
    panel.set_color(CL_YELLOW);
    note.show();
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    // The process number keeps test runs going on at the same time from writing each other's
    // files.
    const std::string script = (dir / ("ui_scenario_" + std::to_string(getpid()))).string();
    const std::string png = script + ".png";
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // on disk before it is read. The close step stands last: with no step left the scenario's
    // timer is not started again and does not reach for the form after the test.
    std::ofstream(script) << "key PgUp\nkey PgDn\nkey Home\nkey End\nkey Insert\n"
                             "key Delete\nkey Backspace\nkey Return\nshot "
                          << png << "\nclose\n";
    ui_scenario_start(&form, script.c_str());
    // Ends when the script closes the form; the limit of 500 rounds stops the test from hanging if
    // it does not.
    for (int i = 0; i < 500 && form.visible(); ++i)
        ui_app()->process_messages(5);
    EXPECT_EQ(seen, (std::vector<int>{UK_PRIOR, UK_NEXT, UK_HOME, UK_END, UK_INSERT, UK_DELETE,
                                      UK_BACKSPACE, UK_RETURN}));
    TBitmap shot;
    ASSERT_TRUE(shot.load_from_file(png));
    EXPECT_EQ(shot.canvas()->pixel(70, 40), CL_YELLOW);
    EXPECT_EQ(shot.canvas()->pixel(20, 20), CL_NAVY);
    std::remove(script.c_str());
    std::remove(png.c_str());
}

// The idle step waits for the program to rest in its key wait: not while it
// works, not before it has taken the key pressed before, and not before it
// has rested for the settle time.
TEST_F(UiTest, ScenarioIdleWaitsUntilTheProgramRestsAfterItsKeys) {
    TForm form;
    form.set_bounds(0, 0, 200, 100);
    // The key handler stores the round in which the key arrived, and the loop works out from it
    // when the program is busy. At -1 no key has come yet.
    int round = 0, key_round = -1;
    form.on_key_down = [&](int&, TShiftState) { key_round = round; };
    form.show();
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string script = (dir / ("ui_idle_" + std::to_string(getpid()))).string();
    // The limit of 600000 ms is far beyond what the test should need, so a step that goes on does
    // so because of the 30 ms of rest and not because its time ran out.
    std::ofstream(script) << "idle 600000 30\nkey a\nidle 600000 30\nclose\n";
    ui_scenario_start(&form, script.c_str());
    // The program works for its first 100 rounds and for 50 after the key;
    // otherwise it waits for a key at rest.
    for (; round < 100000 && form.visible(); ++round) {
        // If the key arrives in round 130, the program is at rest in that round, works until round
        // 179 and rests again from round 180. The second idle step can then let the form close
        // only after that.
        const bool works = round < 100 || (key_round >= 0 && round < key_round + 50);
        // This call may itself run the script's next steps, so the key handler and the closing of
        // the form can happen inside it.
        ui_scenario_key_wait(!works);
        ui_app()->process_messages(1);
    }
    // The rest state is global to the scenario code; clearing it keeps a later scenario from
    // starting as if its program were at rest.
    ui_scenario_key_wait(false);
    // Also fails if the key never came, since key_round is then still -1.
    EXPECT_GE(key_round, 100);
    EXPECT_GE(round, key_round + 50);
    EXPECT_FALSE(form.visible());
    std::remove(script.c_str());
}

} // namespace
