// Readout widgets: the bar meter's zones, the value drawn one character per
// label, the scenarios that size the font, and the rows of the panel.
#include "zph10/screen/readout_widgets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Test bodies build their widgets as locals on this form, so the widgets are destroyed before the
// fixture releases it.
struct ReadoutWidgetsTest : ::testing::Test {
    std::unique_ptr<TForm> form;
    void SetUp() override {
        // The final 0 keeps a platform already set in the environment. It has to be set before
        // ui_app() starts the toolkit.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui_app();
        form = std::make_unique<TForm>();
        form->set_bounds(0, 0, 640, 480);
    }
};

TEST_F(ReadoutWidgetsTest, MeterClampsAndColoursByThreshold) {
    DroAxisMeter m(form.get());
    m.set_bounds(0, 0, 200, 8);
    m.SetPercent(150);
    EXPECT_EQ(m.GetPercent(), 100);
    EXPECT_EQ(m.Bar()->width(), 200);
    m.SetPercent(-5);
    EXPECT_EQ(m.GetPercent(), 0);
    // The percentages sit on both sides of each colour change, 69/70 and 89/90, so a limit that
    // moved by one percent would fail here.
    const struct {
        int percent;
        TColor colour;
    } zones[] = {{69, 0x00FF00}, {70, 0x00F7FF}, {89, 0x00F7FF}, {90, 0x0000FF}};
    for (const auto& z : zones) {
        m.SetPercent(z.percent);
        EXPECT_EQ(m.Bar()->color(), z.colour) << z.percent;
        EXPECT_EQ(m.Bar()->width(), 200 * z.percent / 100);
        EXPECT_TRUE(m.Bar()->visible());
    }
    // With threshold 0 at 10, a value of 5 lies below it and the bar is hidden altogether, not
    // just drawn narrow.
    m.SetThreshold(0, 10);
    m.SetPercent(5);
    EXPECT_FALSE(m.Bar()->visible());
}

TEST_F(ReadoutWidgetsTest, CaptionFillsOneLabelPerCharacterAndHidesTheRest) {
    DroAxis a(form.get());
    a.set_bounds(0, 0, 400, 60);
    a.SetCaption("+999999.9999");
    for (int i = 2; i < 14; ++i)
        EXPECT_TRUE(a.CharLabel(i)->visible()) << i;
    EXPECT_EQ(a.CharLabel(2)->caption(), "+");
    EXPECT_EQ(a.CharLabel(13)->caption(), "9");
    // These ten characters, blanks included, fill labels 2 to 11. The degree byte has index 8 and
    // so lands on label 10.
    a.SetCaption("  +1.234\xB0 ");
    for (int i = 12; i < DroAxis::LABELS; ++i)
        EXPECT_FALSE(a.CharLabel(i)->visible()) << i;
    EXPECT_EQ(a.CharLabel(10)->caption(), "\xC2\xB0"); // the degree sign, as UTF-8
    EXPECT_EQ(a.GetCaption(), "  +1.234\xB0 ");
}

TEST_F(ReadoutWidgetsTest, ScenariosUseTheWidestDigitAndSignAndStopAtNineteen) {
    DroAxis a(form.get());
    // Which digit and sign are widest depends on the font, so the expected scenario is built from
    // the axis's own answer.
    const std::string digit = a.WidestCharacter("0123456789");
    const std::string sign = a.WidestCharacter("+-");
    a.AddScenario("+999999.9999");
    ASSERT_EQ(a.ScenarioCount(), 1);
    EXPECT_EQ(a.Scenario(0), sign + std::string(6, digit[0]) + "." + std::string(4, digit[0]));
    for (int i = 0; i < 25; ++i)
        a.AddScenario("1");
    EXPECT_EQ(a.ScenarioCount(), DroAxis::SCENARIOS - 1);
    a.ClearScenarios();
    EXPECT_EQ(a.ScenarioCount(), 0);
    EXPECT_TRUE(a.WidestScenario().empty());
}

TEST_F(ReadoutWidgetsTest, AxisCountIsCappedAndRowsShareTheHeight) {
    Dro d(form.get());
    d.set_bounds(0, 0, 300, 200);
    d.SetAxisCount(40);
    EXPECT_EQ(d.GetAxisCount(), 32);
    d.SetAxisCount(0);
    EXPECT_EQ(d.GetAxisCount(), 0);
    EXPECT_EQ(d.Axis(0), nullptr);

    d.SetAxisCount(3);
    d.AddScenario("+999999.9999");
    for (int i = 0; i < 3; ++i)
        d.Axis(i)->AutoSize = false;
    // Three rows share 200 pixels with gaps of 2: (200 - 4) / 3 gives a height of 65 and a step of
    // 67. With two rows visible, (200 - 2) / 2 gives 99.
    d.ScaleToFit(false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.Axis(i)->height(), 65) << i;
        EXPECT_EQ(d.Axis(i)->top(), i * 67) << i;
    }
    // The font is the largest whose sample fits the row.
    const int f = d.Axis(0)->FontHeight();
    EXPECT_GT(f, 10);
    // A font height of 72 still passes, as 72 - 7 = 65, while 73 - 7 = 66 would not.
    EXPECT_LE(f - f / 10, 65);
    d.SetAxisVisible(1, false);
    EXPECT_EQ(d.GetVisibleAxes(), 2);
    d.ScaleToFit(false);
    EXPECT_EQ(d.Axis(2)->height(), 99);
}

TEST_F(ReadoutWidgetsTest, FontColourReachesEveryRow) {
    Dro d(form.get());
    d.SetAxisCount(2);
    d.SetFontColor(0x00FFFF);
    EXPECT_EQ(d.GetFontColor(), 0x00FFFF);
    EXPECT_EQ(d.Axis(1)->FontColor(), 0x00FFFF);
}

TEST_F(ReadoutWidgetsTest, RadiusSignIsALineFromTheCentre) {
    DiameterSymbol s(form.get());
    s.SetColors(CL_BLACK, CL_WHITE);
    s.SetBounds(0, 0, 21, 21);
    const TCanvas* c = s.picture()->canvas();
    EXPECT_EQ(c->pixel(3, 10), CL_BLACK); // the diameter line crosses the circle
    // The centre is (10, 10), so after the switch the left half of the middle row is clear and the
    // right half still carries the line.
    s.SetRadius(true);
    EXPECT_TRUE(s.GetRadius());
    EXPECT_EQ(c->pixel(3, 10), CL_WHITE);
    EXPECT_EQ(c->pixel(15, 10), CL_BLACK);
}

} // namespace
