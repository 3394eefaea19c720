// Readout widgets: the position readout panel (Dro) of stacked axis rows
// (DroAxis), each with its letters, a value drawn one character per label,
// two pictures, an angle sign and a diameter sign, and a three-zone bar meter
// (DroAxisMeter). The value font is the largest that fits the widest sample
// text ("scenario") into a row, so the layout holds whatever value shows.
// Texts are Latin-1 (the degree sign is the byte 0xB0).
#pragma once

#include "platform/ui/ui.h"

#include <string>

// A small angle sign drawn in the font colour.
class AngleSymbol : public TImage {
  public:
    explicit AngleSymbol(TControl* parent);
    void SetBounds(int left, int top, int width, int height);
    void SetColors(TColor pen, TColor brush);

  private:
    void Paint();
    TColor pen_ = CL_BLACK, brush_ = CL_WHITE;
};

// A diameter sign (circle with a line across) or, with Radius set, a radius
// sign (a line from the centre to the right edge).
class DiameterSymbol : public TImage {
  public:
    explicit DiameterSymbol(TControl* parent);
    void SetBounds(int left, int top, int width, int height);
    void SetColors(TColor pen, TColor brush);
    bool GetRadius() const { return radius_; }
    void SetRadius(bool radius);

  private:
    void Paint();
    bool radius_ = false;
    TColor pen_ = CL_BLACK, brush_ = CL_WHITE;
};

// Bar meter of 0..100 percent in three coloured zones.
class DroAxisMeter : public TPanel {
  public:
    explicit DroAxisMeter(TControl* parent);
    ~DroAxisMeter() override;
    virtual int GetPercent() const { return percent_; }
    virtual void SetPercent(int percent);
    // Index 0 low, 1 medium, 2 high.
    virtual TColor GetColor(int index) const { return colors_[index]; }
    virtual void SetColor(int index, TColor colour);
    virtual int GetThreshold(int index) const { return thresholds_[index]; }
    virtual void SetThreshold(int index, int value);
    int MinHeight() const { return 6; }
    int MaxHeight() const { return 10; }
    // The bar as drawn: its width, colour and visibility.
    TPanel* Bar() { return bar_; }

  private:
    int percent_ = 0;
    TPanel* bar_;
    int thresholds_[3] = {0, 70, 90};
    TColor colors_[3] = {0x00FF00, 0x00F7FF, 0x0000FF};
};

// One axis row.
class DroAxis : public TPanel {
  public:
    static constexpr int LABELS = 20;
    static constexpr int SCENARIOS = 20;

    explicit DroAxis(TControl* parent);
    ~DroAxis() override;

    void SetLabel(const std::string& text);
    const std::string& GetLabel() const { return label_text_[0]; }
    void SetModeLabel(const std::string& text);
    const std::string& GetModeLabel() const { return label_text_[1]; }
    TImage* LabelImage() { return label_image_; }
    TImage* ModeImage() { return mode_image_; }
    void SetCaption(const std::string& text);
    const std::string& GetCaption() const { return caption_; }
    bool AutoSize = true;
    int GetLeadCompensationPercent() const { return lead_percent_; }
    void SetLeadCompensationPercent(int percent);
    DroAxisMeter* Meter() { return meter_; }
    bool GetAngleMode() const { return angle_mode_; }
    void SetAngleMode(bool on);
    DiameterSymbol* DiameterIndicator() { return diameter_; }
    AngleSymbol* Angle() { return angle_; }
    // The character label i (0 axis label, 1 mode label, 2.. the value).
    TLabel* CharLabel(int i) { return labels_[i]; }

    // The first character of the widest rendering at a large size.
    std::string WidestCharacter(const std::string& text);
    void AddScenario(const std::string& text);
    void ClearScenarios();
    int ScenarioCount() const { return scenario_count_; }
    const std::string& Scenario(int i) const { return scenarios_[i]; }
    const std::string& WidestScenario() const { return widest_; }
    int CompensatedFontHeight(int label) const;
    int GetMaxFontHeight(int height, int width, bool room_for_meter, bool auto_size);
    int GetMaxFontHeight();
    int GetMaxFontHeight(bool room_for_meter);
    // Returns true when the row does not fit.
    bool RealignHorizontally();
    bool RealignAll();
    void SetFontHeight(int pixels);
    int FontHeight() const { return font_px_; }
    void SetFontColor(TColor colour);
    TColor FontColor() const { return font().color; }
    // Height constraint of the row (0 none).
    int MaxHeight = 0;

  private:
    int text_width(const std::string& latin1, int pixels) const;
    int text_height(int pixels) const;

    TLabel* labels_[LABELS];
    std::string label_text_[2]; // Latin-1 texts of labels 0 and 1
    DroAxisMeter* meter_;
    std::string caption_;
    std::string widest_letter_, widest_digit_, widest_sign_;
    std::string scenarios_[SCENARIOS];
    std::string widest_;
    int widest_width_ = 0;
    int top_offset_ = 0;
    int lead_percent_ = 10;
    int lead_px_ = 0;
    int scenario_count_ = 0;
    int font_px_ = 12;
    bool angle_mode_ = false;
    TImage* label_image_;
    TImage* mode_image_;
    AngleSymbol* angle_;
    DiameterSymbol* diameter_;
};

// The readout panel: up to 32 stacked rows.
class Dro : public TPanel {
  public:
    static constexpr int MAX_AXES = 32;

    explicit Dro(TControl* parent);
    ~Dro() override;

    DroAxis* Axis(int i) { return i >= 0 && i < count_ ? axes_[i] : nullptr; }
    int GetAxisCount() const { return count_; }
    void SetAxisCount(int n);
    bool GetAxisVisible(int i) const;
    void SetAxisVisible(int i, bool visible);
    std::string GetAxisCaption(int i) const;
    void SetAxisCaption(int i, const std::string& text);
    int AxisSpacing = 2;
    TColor GetFontColor() const { return font_color_; }
    void SetFontColor(TColor colour);
    int GetVisibleAxes() const;
    void AddScenario(const std::string& text);
    void ClearScenarios();
    void ScaleToFit(bool with_meter);

  private:
    DroAxis* axes_[MAX_AXES] = {};
    int count_ = 0;
    TColor font_color_ = CL_BLACK;
};
