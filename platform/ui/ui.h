// Toolkit layer: application, forms, controls, canvases and bitmaps.
// The system's units draw and take input only through these classes; Qt stays
// behind this header (only forward declarations of its types appear here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class QImage;
class QPainter;
class QTimer;

// Colours are BBGGRR values (red in the low byte); negative values are the
// toolkit's system colours.
using TColor = int32_t;
constexpr TColor CL_BLACK = 0x000000;
constexpr TColor CL_WHITE = 0xFFFFFF;
constexpr TColor CL_NAVY = 0x800000;
constexpr TColor CL_YELLOW = 0x00FFFF;
constexpr TColor CL_SYS_TEXT = -7;
constexpr TColor CL_SYS_BACKGROUND = -11;
constexpr TColor CL_HIGHLIGHT = -14;

// 0xRRGGBB of a colour (system colours resolved through the palette).
uint32_t ui_color_to_rgb(TColor c);
// TColor of a 0xRRGGBB value.
TColor ui_rgb_to_color(uint32_t rgb);

// Modifier set of key and mouse events.
enum : int { SS_SHIFT = 1, SS_CTRL = 2, SS_ALT = 4 };
using TShiftState = int;

// Toolkit key codes handed to key handlers: printable keys as their upper-case
// character code, special keys as 4096 + n.
enum : int {
    UK_ESCAPE = 4096,
    UK_TAB = 4097,
    UK_BACKSPACE = 4099,
    UK_RETURN = 4100,
    UK_ENTER = 4101,
    UK_INSERT = 4102,
    UK_DELETE = 4103,
    UK_HOME = 4112,
    UK_END = 4113,
    UK_LEFT = 4114,
    UK_UP = 4115,
    UK_RIGHT = 4116,
    UK_DOWN = 4117,
    UK_PRIOR = 4118,
    UK_NEXT = 4119,
    UK_SHIFT = 4128,
    UK_CONTROL = 4129,
    UK_ALT = 4131,
    UK_CAPSLOCK = 4132,
    UK_NUMLOCK = 4133,
    UK_SCROLLLOCK = 4134,
    UK_F1 = 4144,
    UK_F10 = 4153,
    UK_F11 = 4154,
    UK_F12 = 4155
};

// Translates a Qt key and its modifiers into a toolkit key code and shift state.
// Backtab becomes Tab with Shift held. Unknown keys give 0.
int ui_translate_qt_key(int qt_key, int qt_modifiers, TShiftState* shift);
// Shift state of Qt keyboard modifiers.
TShiftState ui_shift_state(int qt_modifiers);

// Fonts: a requested family is resolved once to the nearest installed one, so
// that every measurement and every drawing of that name use the same face.
struct TFontSpec {
    std::string name = "Helvetica";
    int size = 12;   // points
    int weight = 50; // 50 normal, 75 bold
    TColor color = CL_BLACK;
};
std::string ui_resolve_font_family(const std::string& requested);
// Pixel height of a font of the given point size (the layer works at 75 dpi).
int ui_font_pixel_size(int points);

class TBitmap;

// Pen modes of a canvas.
enum TPenMode { PM_COPY, PM_XOR, PM_MASK, PM_NOT_MASK };

// A drawing surface: a bitmap's image, or a widget while it paints.
class TCanvas {
  public:
    explicit TCanvas(TBitmap* owner);
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TColor pen_color = CL_BLACK;
    TColor brush_color = CL_WHITE;
    TPenMode pen_mode = PM_COPY;
    TFontSpec font;

    TBitmap* bitmap() const { return owner_; }
    int width() const;
    int height() const;

    void move_to(int x, int y);
    // Line from the pen position to (x, y), the end point itself left out.
    void line_to(int x, int y);
    // Outline with the pen and interior with the brush, right and bottom exclusive.
    void rectangle(int x1, int y1, int x2, int y2);
    void ellipse(int x1, int y1, int x2, int y2);
    // Brush fill of [x1, x2) x [y1, y2); nothing when the rectangle is empty.
    void fill_rect(int x1, int y1, int x2, int y2);
    // Colour of a pixel; 0 outside the surface.
    TColor pixel(int x, int y) const;
    // Sets a pixel through the pen mode; outside the surface nothing happens.
    void set_pixel(int x, int y, TColor c);

    // Text in the font's colour, drawn over what is there, (x, y) the top left.
    void text_out(int x, int y, const std::u32string& text);
    int text_width(const std::u32string& text) const;
    int text_height(const std::u32string& text) const;
    // Height of a text of lines split at '\n' as a label lays them out (with
    // the font's leading between them).
    int text_block_height(const std::u32string& text) const;

    // Copies a bitmap at (x, y); a transparent bitmap leaves its transparent colour out.
    void draw(int x, int y, const TBitmap& src);
    void stretch_draw(int x1, int y1, int x2, int y2, const TBitmap& src);
    // Copies [sx1, sx2) x [sy1, sy2) of another canvas to [dx1, dx2) x [dy1, dy2).
    void copy_rect(int dx1, int dy1, int dx2, int dy2, const TCanvas& src, int sx1, int sy1,
                   int sx2, int sy2);

    // Bound to a widget's painter for the length of a paint event; drawing
    // outside the exposed rectangle [x1, x2) x [y1, y2) is skipped.
    void bind_painter(QPainter* p, int w, int h, int x1 = 0, int y1 = 0, int x2 = -1, int y2 = -1);

  private:
    friend class TBitmap;
    // Marks [x1, x2) x [y1, y2) of the owner bitmap as drawn.
    void changed(int x1, int y1, int x2, int y2);
    // The same for a box known to be non-empty and inside the bitmap.
    void changed_inside(int x1, int y1, int x2, int y2);
    TBitmap* owner_;
    QPainter* ext_ = nullptr;
    int ext_w_ = 0, ext_h_ = 0;
    int clip_x1_ = 0, clip_y1_ = 0, clip_x2_ = -1, clip_y2_ = -1;
    int pen_x_ = 0, pen_y_ = 0;
};

class TBitmap {
  public:
    TBitmap();
    TBitmap(int w, int h);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int width() const;
    int height() const;
    // Resizes, keeping the overlapping part; new pixels are white.
    void set_size(int w, int h);
    // Loads a picture file (BMP, PNG, ...), its format told by the content when
    // the name says otherwise; false on failure, the old picture kept.
    bool load_from_file(const std::string& path);
    bool save_to_file(const std::string& path) const;
    TCanvas* canvas() { return &canvas_; }
    const TCanvas* canvas() const { return &canvas_; }

    // Set by every drawing operation on the bitmap's canvas.
    bool modified = false;
    // The area drawn since the last take_dirty_rect, clipped to the bitmap:
    // false when nothing was drawn, else [x1, x2) x [y1, y2), and the area is
    // forgotten.
    bool take_dirty_rect(int* x1, int* y1, int* x2, int* y2);
    void mark_dirty(int x1, int y1, int x2, int y2);
    // When set, pixels of the transparent colour are not drawn; the colour is the
    // bottom-left pixel unless one is given.
    bool transparent = false;
    TColor transparent_color = -1;
    TColor effective_transparent_color() const;

    // Reaching the image from outside drops the pixels the canvas holds:
    // the caller may share, replace or resize it.
    QImage& image() {
        drop_rows();
        return *img_;
    }
    const QImage& image() const {
        drop_rows();
        return *img_;
    }

  private:
    friend class TCanvas;
    // The image's writable pixels, held for single pixels set one after the
    // other (a scanline lookup each would detach-check the image every time).
    // Held only while nothing else has reached the image: the image is
    // unshared when they are taken, and every way it can become shared,
    // replaced or resized goes through image(), set_size or load_from_file,
    // which drop them.
    struct held_rows {
        unsigned char* bits = nullptr;
        std::ptrdiff_t bytes_per_line = 0;
        int width = 0, height = 0;
    };
    void drop_rows() const { rows_.bits = nullptr; }
    const held_rows& rows() {
        if (!rows_.bits) take_rows();
        return rows_;
    }
    void take_rows();
    mutable held_rows rows_;
    // Widens the drawn area by a non-empty box that lies inside the bitmap.
    void merge_dirty(int x1, int y1, int x2, int y2) {
        // Already inside (most pixels of a drawing): then the area is not
        // empty either, since the box is not.
        if (x1 >= dirty_x1_ && x2 <= dirty_x2_ && y1 >= dirty_y1_ && y2 <= dirty_y2_) return;
        if (dirty_x2_ <= dirty_x1_ || dirty_y2_ <= dirty_y1_) {
            dirty_x1_ = x1;
            dirty_y1_ = y1;
            dirty_x2_ = x2;
            dirty_y2_ = y2;
            return;
        }
        dirty_x1_ = x1 < dirty_x1_ ? x1 : dirty_x1_;
        dirty_y1_ = y1 < dirty_y1_ ? y1 : dirty_y1_;
        dirty_x2_ = x2 > dirty_x2_ ? x2 : dirty_x2_;
        dirty_y2_ = y2 > dirty_y2_ ? y2 : dirty_y2_;
    }
    std::unique_ptr<QImage> img_;
    TCanvas canvas_;
    int dirty_x1_ = 0, dirty_y1_ = 0, dirty_x2_ = 0, dirty_y2_ = 0;
};

class TForm;

// Base of the visible controls.
class TControl {
  public:
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    void set_bounds(int left, int top, int width, int height);
    int left() const;
    int top() const;
    int width() const;
    int height() const;
    void set_visible(bool v);
    bool visible() const;
    void set_enabled(bool e);
    bool enabled() const;
    void set_color(TColor c);
    TColor color() const { return color_; }
    virtual void set_font(const TFontSpec& f);
    const TFontSpec& font() const { return font_; }
    void set_focus();
    // The control that its window's keys go to, whether or not the window is
    // the active one.
    bool focused() const;
    void bring_to_front();
    void repaint();
    // Repaints [x, x + w) x [y, y + h) of the control at once.
    void repaint_rect(int x, int y, int w, int h);
    QWidget* widget() const { return w_; }
    TForm* form() const { return form_; }

  protected:
    TControl() = default;
    void attach(QWidget* w, TForm* form);
    QWidget* w_ = nullptr;
    TForm* form_ = nullptr;
    TColor color_ = CL_SYS_BACKGROUND;
    TFontSpec font_;
};

// Handlers of a form. A key handler may set the key to 0 to consume it.
// Tab and Shift-Tab are keys like any other: no control moves the focus on
// them by itself.
using TKeyHandler = std::function<void(int& key, TShiftState shift)>;
using TMouseHandler = std::function<void(int button, TShiftState shift, int x, int y)>;
using TPaintHandler = std::function<void(TCanvas& canvas)>;
using TNotify = std::function<void()>;

class TForm : public TControl {
  public:
    TForm();
    ~TForm() override;

    // Borderless full-screen window (size set separately).
    void set_borderless(bool b);
    void set_caption(const std::string& c);
    // When set, the form sees key events before the control that has the focus.
    bool key_preview = false;
    TKeyHandler on_key_down;
    TKeyHandler on_key_up;
    TMouseHandler on_mouse_down;
    TPaintHandler on_paint;
    TNotify on_close;
    TNotify on_hide;
    // Centres the form on another form (or the screen when null).
    void centre_on(const TForm* owner);
    // Calls the key handlers as a key event would (tests and scripted input).
    void key_down(int& key, TShiftState shift);
    void key_up(int& key, TShiftState shift);
    void show();
    void hide();
    void close();
    // Saves what the form shows into a PNG file (tests and the screen-shot tool).
    bool grab_to_file(const std::string& path);
    bool grab(TBitmap& out);
    // Hides the mouse pointer over the form, or shows the default one.
    void set_cursor_hidden(bool hidden);
};

class TPanel : public TControl {
  public:
    explicit TPanel(TControl* parent);
    void set_caption(const std::string& c);
    const std::string& caption() const { return caption_; }
    // 0 none, 1 raised, 2 lowered.
    void set_bevel(int outer, int inner);
    // The panel shows its picture (when it has a size) instead of its caption.
    TBitmap* picture() { return &picture_; }
    // A click carries the modifiers held at the click itself.
    std::function<void(TShiftState shift)> on_click;
    void click(TShiftState shift);

  private:
    friend class PanelWidget;
    std::string caption_;
    int outer_ = 1, inner_ = 0;
    TBitmap picture_;
};

class TLabel : public TControl {
  public:
    explicit TLabel(TControl* parent);
    void set_caption(const std::string& c);
    std::string caption() const;
    // -1 left, 0 centred, 1 right.
    void set_alignment(int a);
    void set_font(const TFontSpec& f) override;
    void set_transparent(bool t);
};

class TEdit : public TControl {
  public:
    explicit TEdit(TControl* parent);
    void set_text(const std::string& t);
    std::string text() const;
    void set_font(const TFontSpec& f) override;
    void set_border(bool single);
    void set_text_color(TColor c);
    int sel_start() const;
    int sel_length() const;
    void set_selection(int start, int length);
    int cursor_pos() const;
    void set_cursor_pos(int p);
    bool modified() const;
    void set_modified(bool m);
    void set_password(bool on);
    // True while the text is echoed as placeholder characters.
    bool password() const;
    // -1 left, 0 centred, 1 right.
    void set_alignment(int a);
    int alignment() const;
    void set_max_length(int n);
    void select_all();
    // Keys pressed in the edit go here first; a handler that sets the key to 0
    // consumes it.
    TKeyHandler on_key_down;
    // The edit box got the focus.
    TNotify on_enter;
};

class TListBox : public TControl {
  public:
    explicit TListBox(TControl* parent);
    void add_item(const std::string& s);
    void set_item(int i, const std::string& s);
    std::string item(int i) const;
    void clear();
    int count() const;
    int item_index() const;
    void set_item_index(int i);
    void set_font(const TFontSpec& f) override;
    // Keys pressed in the list go here first; a handler that sets the key to 0
    // consumes it.
    TKeyHandler on_key_down;
};

class TGroupBox : public TControl {
  public:
    explicit TGroupBox(TControl* parent);
    void set_caption(const std::string& c);
};

class TImage : public TControl {
  public:
    explicit TImage(TControl* parent);
    TBitmap* picture() { return &picture_; }
    bool stretch = false;

  private:
    TBitmap picture_;
};

// Application object.
using TExceptionHandler = std::function<void(const std::string& what)>;

class TApplication {
  public:
    // Handles pending events; when there are none it waits for one, at most
    // about max_wait_ms (1 ms unless a caller knows that nothing needs it
    // sooner). Re-entrant: event handlers may call it again. The idle handler
    // runs after the events.
    void process_messages(int max_wait_ms = 1);
    // Runs the event loop until terminate(): events, then the idle handler.
    int run();
    void terminate(int code = 0);
    // done is preset to true; the handler may clear it.
    std::function<void(bool& done)> on_idle;
    // Exceptions escaping from event handlers go here; without a handler the
    // text goes to standard error.
    TExceptionHandler on_exception;
    void handle_exception(const std::exception* e);
    ~TApplication();

  private:
    friend TApplication* ui_init(int, char**);
    TApplication() = default;
    void call_idle();
    QTimer* wake_ = nullptr;
    bool quit_ = false;
    int code_ = 0;
};

// Whether the toolkit can open a screen, judged from the environment alone
// (the toolkit is not started): a platform named in QT_QPA_PLATFORM, or an X
// or Wayland display.
bool ui_display_available();
// Called with the toolkit's text when it cannot go on (a display that cannot
// be opened) instead of its abort; the handler ends the process. Set it before
// ui_init.
void ui_set_fatal_handler(void (*handler)(const char* text));

// Runs handler from the event loop when the process is told to end
// (SIGTERM, SIGHUP, SIGINT), so that it can end the way its own exit does;
// the signal handler itself only wakes the loop. Call after ui_init.
void ui_set_terminate_handler(void (*handler)());

// The serial number of the key event being delivered, the same for every
// handler it reaches (the form's preview, the focused control, its
// parents); 0 outside a key event's delivery.
unsigned ui_key_event_serial();

// Creates the application object once (later calls return it).
TApplication* ui_init(int argc, char** argv);
// The application object, created with default arguments when needed.
TApplication* ui_app();
// Size of the screen forms fill; tests and tools may fix it.
void ui_screen_size(int* w, int* h);
void ui_set_screen_size(int w, int h);
// Runs a callable, sending any exception to the application's handler.
void ui_guard(const std::function<void()>& fn);

// Scripted input for tests and harnesses: a Qt key event (key and modifier
// values as Qt numbers them) sent to the focused control of the form, or to
// the form itself; a mouse click on a control with the given modifiers.
constexpr int UI_QT_SHIFT = 0x02000000;
constexpr int UI_QT_CTRL = 0x04000000;
constexpr int UI_QT_ALT = 0x08000000;
void ui_inject_key(TForm* form, int qt_key, int qt_modifiers, bool release = false);
// The same key queued as the window system delivers a key the operator
// presses: it reaches the form only when the program pumps its events.
void ui_post_key(TForm* form, int qt_key, int qt_modifiers, bool release = false);
void ui_inject_click(TControl* control, int qt_modifiers);
