/*
 * Draws a stack of axis rows whose common font size is chosen from sample texts, so that a
 * changing value does not resize the layout. The samples are kept by row 0: Dro::ScaleToFit sizes
 * that row, asks it for the largest font that fits and hands this size to the visible rows from
 * top to bottom. Inside a row a new caption or font height ends in RealignAll, which places
 * pictures, signs and meter and then the characters. Widths are measured on one shared canvas,
 * apart from the widgets. Each owner deletes the child widgets it created.
 */
#include "zph10/screen/readout_widgets.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const char* const READOUT_FONT = "urw-helvetica";

std::u32string wide(const std::string& latin1) {
    std::u32string s;
    // The unsigned type keeps bytes from 0x80 up positive, so 0xB0 becomes U+00B0 and not a
    // sign-extended value.
    for (unsigned char c : latin1)
        s.push_back(char32_t(c));
    return s;
}

// A Latin-1 text as the UTF-8 the toolkit's labels take.
std::string utf8(const std::string& latin1) {
    std::string s;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            s.push_back(char(c));
        } else {
            // Two bytes carry a code from 0x80 to 0xFF: 0xB0 gives 0xC2 (top two bits) and 0xB0
            // (low six bits).
            s.push_back(char(0xC0 | (c >> 6)));
            s.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return s;
}

// Point size whose pixel height is nearest to px (the layer works at 75 dpi).
int points_for_pixels(int px) {
    // Adding 37, half of 75, rounds to the nearest point: 50 pixels give 3637 / 75 = 48. The lower
    // limit of 1 avoids a zero font size.
    return std::max(1, (px * 72 + 37) / 75);
}

// One small bitmap serves all measuring, so its font is whatever the last caller left; set the
// font before each measurement.
TCanvas& measuring_canvas() {
    static TBitmap bmp(4, 4);
    return *bmp.canvas();
}

TFontSpec readout_font(int px, TColor colour, int weight) {
    TFontSpec f;
    f.name = READOUT_FONT;
    f.size = points_for_pixels(px);
    f.color = colour;
    f.weight = weight;
    return f;
}

} // namespace

// ---- AngleSymbol / DiameterSymbol ------------------------------------------

AngleSymbol::AngleSymbol(TControl* parent) : TImage(parent) {}

void AngleSymbol::SetBounds(int left, int top, int width, int height) {
    set_bounds(left, top, width, height);
    Paint();
}

void AngleSymbol::SetColors(TColor pen, TColor brush) {
    pen_ = pen;
    brush_ = brush;
    Paint();
}

// Redraws the whole picture at the current size. Without an area nothing is drawn, so colours set
// before the bounds are only stored and take effect with the first SetBounds.
void AngleSymbol::Paint() {
    const int w = width(), h = height();
    if (w <= 0 || h <= 0) return;
    TBitmap* b = picture();
    b->set_size(w, h);
    TCanvas* c = b->canvas();
    c->brush_color = brush_;
    c->fill_rect(0, 0, w, h);
    c->pen_color = pen_;
    const int pen = 1;
    const int s = std::min(w - 2 * pen, h - 2 * pen);
    if (s <= 0) return;
    // d is s divided by the square root of 2, the run and rise of a 45 degree leg about as long as
    // the base. A 20 by 20 picture gives s = 18, d = 12 and the vertex at (1, 16), so the slanted
    // leg ends at (13, 4).
    const int d = s * 1000 / 1414;
    const int vx = (w - s) / 2, vy = (h - d) / 2 + d;
    // Just under 45 degrees of the circle of diameter s about the vertex.
    for (int i = 0; i <= 44; ++i) {
        const double a = i * 3.14159265358979 / 180.0;
        const int x = vx + int(s / 2.0 * std::cos(a)), y = vy - int(s / 2.0 * std::sin(a));
        c->set_pixel(x, y, pen_);
    }
    c->move_to(vx, vy);
    c->line_to(vx + s, vy);
    c->move_to(vx, vy);
    c->line_to(vx + d, vy - d);
    repaint();
}

DiameterSymbol::DiameterSymbol(TControl* parent) : TImage(parent) {}

void DiameterSymbol::SetBounds(int left, int top, int width, int height) {
    set_bounds(left, top, width, height);
    Paint();
}

void DiameterSymbol::SetColors(TColor pen, TColor brush) {
    pen_ = pen;
    brush_ = brush;
    Paint();
}

void DiameterSymbol::SetRadius(bool radius) {
    if (radius == radius_) return;
    radius_ = radius;
    Paint();
}

// The circle is drawn in both modes; radius_ only moves the start of the line from the left edge
// to the centre. A 20 by 20 picture gives centre (10, 10) and radius 9, which leaves a margin of
// one pixel.
void DiameterSymbol::Paint() {
    const int wd = width(), ht = height();
    if (wd <= 0 || ht <= 0) return;
    TBitmap* b = picture();
    b->set_size(wd, ht);
    TCanvas* c = b->canvas();
    c->brush_color = brush_;
    c->fill_rect(0, 0, wd, ht);
    const int w = wd - 2, h = ht - 2;
    const int cx = w / 2 + (wd - w) / 2, cy = h / 2 + (ht - h) / 2;
    const int r = std::min(w, h) / 2;
    c->pen_color = pen_;
    c->ellipse(cx - r, cy - r, cx + r, cy + r);
    c->move_to(radius_ ? cx : cx - r, cy);
    c->line_to(cx + r, cy);
    repaint();
}

// ---- DroAxisMeter ------------------------------------------------------------

DroAxisMeter::DroAxisMeter(TControl* parent) : TPanel(parent) {
    set_bevel(0, 0);
    bar_ = new TPanel(this);
    bar_->set_bevel(0, 0);
    SetPercent(0);
}

DroAxisMeter::~DroAxisMeter() {
    delete bar_;
}

// The bar's width comes from the meter's width at this moment, so this must be called again after
// a resize, as RealignAll does. At 200 pixels, 75 percent gives a bar of 150.
void DroAxisMeter::SetPercent(int percent) {
    percent_ = std::clamp(percent, 0, 100);
    const int w = width() * percent_ / 100;
    if (bar_->width() != w || bar_->height() != height()) bar_->set_bounds(0, 0, w, height());
    TColor c = bar_->color();
    // The highest threshold is tested first, so the thresholds must rise with the index. With the
    // defaults 75 percent takes colour 1 and 90 takes colour 2; below threshold 0 the colour stays
    // and the bar is hidden.
    if (thresholds_[2] <= percent_)
        c = colors_[2];
    else if (thresholds_[1] <= percent_)
        c = colors_[1];
    else if (thresholds_[0] <= percent_)
        c = colors_[0];
    if (c != bar_->color()) bar_->set_color(c);
    bar_->set_visible(percent_ >= thresholds_[0]);
}

// The index must be 0 to 2. Setting the same percentage again applies the new colour to the bar at
// once.
void DroAxisMeter::SetColor(int index, TColor colour) {
    colors_[index] = colour;
    SetPercent(percent_);
}

void DroAxisMeter::SetThreshold(int index, int value) {
    thresholds_[index] = value;
    SetPercent(percent_);
}

// ---- DroAxis -------------------------------------------------------------------

DroAxis::DroAxis(TControl* parent) : TPanel(parent) {
    set_bevel(0, 0);
    SetLeadCompensationPercent(10);
    for (int i = 0; i < LABELS; ++i) {
        labels_[i] = new TLabel(this);
        labels_[i]->set_transparent(true);
        labels_[i]->set_visible(i < 2);
    }
    // The symbols stand on the row's own background: their paper is left out.
    label_image_ = new TImage(this);
    label_image_->stretch = true;
    label_image_->picture()->transparent = true;
    mode_image_ = new TImage(this);
    mode_image_->stretch = true;
    mode_image_->picture()->transparent = true;
    angle_ = new AngleSymbol(this);
    angle_->set_visible(false);
    diameter_ = new DiameterSymbol(this);
    diameter_->set_visible(false);
    meter_ = new DroAxisMeter(this);
    // The font must be set before the widest characters are looked up, because measuring takes its
    // weight from the row's font.
    TFontSpec f = readout_font(font_px_, CL_BLACK, 50);
    set_font(f);
    for (TLabel* l : labels_)
        l->set_font(f);
    widest_letter_ = WidestCharacter("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    widest_digit_ = WidestCharacter("0123456789");
    widest_sign_ = WidestCharacter("+-");
    // This runs RealignAll, so the labels, pictures, signs and meter must all exist by now.
    SetCaption("");
    ClearScenarios();
}

DroAxis::~DroAxis() {
    for (TLabel* l : labels_)
        delete l;
    delete label_image_;
    delete mode_image_;
    delete angle_;
    delete diameter_;
    delete meter_;
}

int DroAxis::text_width(const std::string& latin1, int pixels) const {
    TCanvas& c = measuring_canvas();
    c.font = readout_font(pixels, CL_BLACK, font().weight);
    return c.text_width(wide(latin1));
}

int DroAxis::text_height(int pixels) const {
    TCanvas& c = measuring_canvas();
    c.font = readout_font(pixels, CL_BLACK, font().weight);
    return c.text_height(U"0");
}

// Ties go to the earlier character, and an empty text gives an empty result.
std::string DroAxis::WidestCharacter(const std::string& text) {
    std::string best;
    int best_w = -1;
    for (char ch : text) {
        const int w = text_width(std::string(1, ch), 50);
        if (w > best_w) {
            best_w = w;
            best = std::string(1, ch);
        }
    }
    return best;
}

// Digits and signs are replaced by the widest of their kind, so one sample covers each value of
// the same shape. If these are 0 and +, "-12.5" is stored as "+00.0". At most 19 samples are kept
// and further ones are ignored.
void DroAxis::AddScenario(const std::string& text) {
    if (scenario_count_ >= SCENARIOS - 1) return;
    std::string n = text;
    for (char& ch : n) {
        if ((ch == '+' || ch == '-') && !widest_sign_.empty())
            ch = widest_sign_[0];
        else if (ch >= '0' && ch <= '9' && !widest_digit_.empty())
            ch = widest_digit_[0];
    }
    scenarios_[scenario_count_++] = n;
    const int w = text_width(n, 50);
    // Samples are compared at 50 pixels only; the winner is measured again at the real sizes in
    // GetMaxFontHeight.
    if (w > widest_width_) {
        widest_width_ = w;
        widest_ = n;
    }
}

void DroAxis::ClearScenarios() {
    for (auto& s : scenarios_)
        s.clear();
    widest_.clear();
    scenario_count_ = 0;
    widest_width_ = 0;
}

void DroAxis::SetLeadCompensationPercent(int percent) {
    lead_percent_ = percent;
    lead_px_ = font_px_ * lead_percent_ / 100;
}

// The height that counts for layout is the font height less the lead share: 50 pixels at 10
// percent give 45. The argument has no effect.
int DroAxis::CompensatedFontHeight(int) const {
    return font_px_ - font_px_ * lead_percent_ / 100;
}

// Finds a font height at which the widest sample fits the width and the compensated height fits
// what the meter leaves. With auto_size a set MaxHeight replaces the height given. The result is
// at least 1, even when nothing fits.
int DroAxis::GetMaxFontHeight(int height, int width, bool room_for_meter, bool auto_size) {
    int c = height;
    if (auto_size && MaxHeight >= 1) c = MaxHeight;
    if (room_for_meter) c -= meter_->MinHeight();
    if (c < 1) return 1;
    const std::string sample = widest_.empty() ? std::string("0") : widest_;
    auto too_big = [&](int px) {
        const int compensated = px - px * lead_percent_ / 100;
        return text_width(sample, px) > width || compensated > c;
    };
    // The search may rise above c because the lead share is taken off again. For c = 40, 10
    // percent and a wide enough row it goes 40, 60, 50, 45, 43, 44, and 44 - 4 = 40 just fits.
    int f = c;
    for (int step = c / 2; step >= 1; step /= 2)
        f += too_big(f) ? -step : step;
    // The halving can end on a size that is still too big, so step down until it fits.
    while (f > 1 && too_big(f))
        --f;
    return std::max(f, 1);
}

int DroAxis::GetMaxFontHeight() {
    return GetMaxFontHeight(height(), width(), meter_->visible(), AutoSize);
}

int DroAxis::GetMaxFontHeight(bool room_for_meter) {
    return GetMaxFontHeight(height(), width(), room_for_meter, AutoSize);
}

void DroAxis::SetFontHeight(int pixels) {
    // The row first gets its full allowed height, since RealignAll takes the meter's height from
    // what the text leaves over.
    if (AutoSize && MaxHeight > 0 && MaxHeight != height())
        set_bounds(left(), top(), width(), MaxHeight);
    font_px_ = std::max(1, pixels);
    lead_px_ = font_px_ * lead_percent_ / 100;
    TFontSpec f = font();
    f.name = READOUT_FONT;
    f.size = points_for_pixels(font_px_);
    set_font(f);
    for (TLabel* l : labels_)
        l->set_font(f);
    RealignAll();
    if (AutoSize) {
        // Shrinks the row to its contents. A font of 44 with 10 percent lead takes 40, and a
        // visible meter of 6 makes the row 46 high.
        const int h = CompensatedFontHeight(0) + (meter_->visible() ? meter_->height() : 0);
        if (h != height()) set_bounds(left(), top(), width(), h);
    }
}

void DroAxis::SetFontColor(TColor colour) {
    if (font().color == colour) return;
    TFontSpec f = font();
    f.color = colour;
    set_font(f);
    for (TLabel* l : labels_)
        l->set_font(f);
    angle_->SetColors(colour, color());
    diameter_->SetColors(colour, color());
}

void DroAxis::SetLabel(const std::string& text) {
    // The Latin-1 text is kept beside the label's UTF-8 because widths are measured from single
    // bytes.
    label_text_[0] = text;
    labels_[0]->set_caption(utf8(text));
    RealignHorizontally();
}

void DroAxis::SetModeLabel(const std::string& text) {
    label_text_[1] = text;
    labels_[1]->set_caption(utf8(text));
    RealignHorizontally();
}

void DroAxis::SetAngleMode(bool on) {
    angle_mode_ = on;
    angle_->set_visible(on);
}

// Character i goes to label i + 2, as labels 0 and 1 hold the axis and mode letters. Text beyond
// 18 characters is cut off.
void DroAxis::SetCaption(const std::string& text) {
    const int n = std::min<int>(int(text.size()), LABELS - 2);
    if (n != int(caption_.size()))
        for (int i = n + 2; i < LABELS; ++i) {
            labels_[i]->set_caption("");
            labels_[i]->set_visible(false);
        }
    for (int i = 0; i < n; ++i) {
        TLabel* l = labels_[2 + i];
        l->set_visible(true);
        const std::string ch = utf8(text.substr(i, 1));
        if (l->caption() != ch) l->set_caption(ch);
    }
    // Must be stored before the realignment, which measures the characters from caption_ and not
    // from the labels.
    caption_ = text.substr(0, n);
    RealignAll();
}

bool DroAxis::RealignAll() {
    const int text_h = text_height(font_px_);
    // The font's extra height above its nominal size; the labels are moved up by this much, so c
    // comes out as font height less lead.
    top_offset_ = text_h - font_px_;
    lead_px_ = font_px_ * lead_percent_ / 100;
    const int c = text_h - (top_offset_ + lead_px_);
    const int letter_w = text_width(widest_letter_, font_px_);
    auto place = [](TControl* t, int l, int tp, int w, int h) {
        if (t->left() != l || t->top() != tp || t->width() != w || t->height() != h)
            t->set_bounds(l, tp, w, h);
    };
    place(label_image_, 0, 0, letter_w, c);
    place(mode_image_, letter_w, 0, letter_w, c);
    if (angle_->left() != letter_w || angle_->width() != letter_w || angle_->height() != c - 4)
        angle_->SetBounds(letter_w, 2, letter_w, std::max(0, c - 4));
    if (diameter_->left() != letter_w || diameter_->width() != letter_w ||
        diameter_->height() != c - 4)
        diameter_->SetBounds(letter_w, 2, letter_w, std::max(0, c - 4));
    int mh = std::min(height() - c, meter_->MaxHeight());
    mh = std::max(mh, meter_->MinHeight());
    place(meter_, 0, c, width(), mh);
    // The meter may have a new width, and only setting the percentage again fits the bar to it.
    meter_->SetPercent(meter_->GetPercent());
    const bool narrow = RealignHorizontally();
    const int room = height() - (meter_->visible() ? meter_->MinHeight() : 0);
    return narrow || room < c;
}

// Letters are centred in equal columns from the left, while the value is set from the right edge
// backwards, so its last character stays at the edge. A hidden label takes no room. The result is
// true when columns and characters together are wider than the row.
bool DroAxis::RealignHorizontally() {
    const int text_h = text_height(font_px_);
    const int letter_w = text_width(widest_letter_, font_px_);
    int column = 0, used = 0;
    for (int i = 0; i < 2; ++i) {
        if (!labels_[i]->visible()) continue;
        const int w = text_width(label_text_[i], font_px_);
        labels_[i]->set_bounds(column + (letter_w - w) / 2, -top_offset_, w, text_h);
        column += letter_w;
    }
    used = column;
    int right = width();
    for (int i = LABELS - 1; i >= 2; --i) {
        if (!labels_[i]->visible()) continue;
        const int w = text_width(caption_.substr(i - 2, 1), font_px_);
        right -= w;
        labels_[i]->set_bounds(right, -top_offset_, w, text_h);
        used += w;
    }
    return width() < used;
}

// ---- Dro -------------------------------------------------------------------------

Dro::Dro(TControl* parent) : TPanel(parent) {
    set_bevel(0, 0);
    set_font(readout_font(12, CL_BLACK, 50));
}

Dro::~Dro() {
    SetAxisCount(0);
}

// Rows are added and removed at the end, so the remaining ones keep their index and contents. The
// count is held within 0 to MAX_AXES, and new rows take the panel's present colours.
void Dro::SetAxisCount(int n) {
    n = std::clamp(n, 0, MAX_AXES);
    while (count_ < n) {
        DroAxis* a = new DroAxis(this);
        a->set_color(color());
        a->set_bounds(0, 0, width(), a->height());
        a->SetFontColor(font_color_);
        a->set_visible(true);
        axes_[count_++] = a;
    }
    while (count_ > n) {
        delete axes_[--count_];
        axes_[count_] = nullptr;
    }
}

bool Dro::GetAxisVisible(int i) const {
    return i >= 0 && i < count_ && axes_[i]->visible();
}

void Dro::SetAxisVisible(int i, bool visible) {
    if (i >= 0 && i < count_) axes_[i]->set_visible(visible);
}

std::string Dro::GetAxisCaption(int i) const {
    return i >= 0 && i < count_ ? axes_[i]->GetCaption() : std::string();
}

void Dro::SetAxisCaption(int i, const std::string& text) {
    if (i >= 0 && i < count_) axes_[i]->SetCaption(text);
}

void Dro::SetFontColor(TColor colour) {
    if (font_color_ == colour) return;
    font_color_ = colour;
    TFontSpec f = font();
    f.color = colour;
    set_font(f);
    for (int i = 0; i < count_; ++i)
        if (axes_[i]->FontColor() != colour) axes_[i]->SetFontColor(colour);
}

int Dro::GetVisibleAxes() const {
    int n = 0;
    for (int i = 0; i < count_; ++i)
        if (axes_[i]->visible()) ++n;
    return n;
}

// Row 0 alone holds the samples, because ScaleToFit asks only that row for the common font.
// Without rows the text is dropped, so set the axis count first.
void Dro::AddScenario(const std::string& text) {
    if (count_ > 0) axes_[0]->AddScenario(text);
}

void Dro::ClearScenarios() {
    if (count_ > 0) axes_[0]->ClearScenarios();
}

void Dro::ScaleToFit(bool with_meter) {
    const int n = GetVisibleAxes();
    if (n == 0) return;
    // The gaps are taken off before dividing: four visible rows in 206 pixels with spacing 2 get
    // (206 - 6) / 4 = 50 each.
    const int h = n > 1 ? (height() - AxisSpacing * (n - 1)) / n : height();
    DroAxis* first = axes_[0];
    // Row 0 is sized even when hidden, since the font search reads its width and MaxHeight.
    first->set_bounds(first->left(), first->top(), width(), h);
    first->MaxHeight = h;
    const int f = first->GetMaxFontHeight(with_meter);
    int y = 0;
    for (int i = 0; i < count_; ++i) {
        DroAxis* a = axes_[i];
        if (!a->visible()) continue;
        a->set_bounds(0, y, width(), h);
        a->MaxHeight = h;
        // This must come before SetFontHeight, which adds a visible meter to the row's height.
        // With with_meter set, the meter's visibility is left as it is.
        if (!with_meter) a->Meter()->set_visible(false);
        a->SetFontHeight(f);
        // Uses the height after SetFontHeight, which may have shrunk the row, so the rows close up
        // towards the top.
        y += a->height() + AxisSpacing;
    }
}
