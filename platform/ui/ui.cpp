/*
 * Puts a small toolkit of forms, controls, bitmaps and canvases on top of Qt widgets. Each control
 * class creates a Qt widget that points back at it, so events arrive in the widget and leave
 * through the control's callbacks. Drawing goes through TCanvas, either into a bitmap's 32-bit
 * pixels, where it also grows a dirty box, or through a painter bound for one paint event. A key
 * passes App::notify and the preview filter before the focused widget and its parents, while
 * file-level variables record which key event is under way. The application must exist before
 * widgets or font lookups, so those paths call ui_app, which creates it on first use.
 */
#include "platform/ui/ui.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/sim/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Null until ui_init has finished building the Qt application, which is why App::notify tests it
// before reporting an exception.
TApplication* g_app = nullptr;
// Screen size forced by ui_set_screen_size. A width of 0 or less means that the primary screen is
// asked instead.
int g_screen_w = 0, g_screen_h = 0;
const QKeyEvent* g_previewed = nullptr; // key event the form already saw
const QEvent* g_current_key = nullptr;  // key event being delivered
// Goes up once per key event, not once per widget the event reaches. ui_key_event_serial hands it
// out during a delivery.
unsigned g_key_serial = 0;
// Set while a Tab or Backtab press is delivered (outside the key handlers it
// calls): Qt's focus step on it is refused, so the key goes on to the key
// handlers like any other. Focus steps of other causes (a hidden focus
// control) stay.
bool g_tab_press = false;

// The type is tested before the cast, because other events are not QKeyEvent objects.
bool is_tab_press(const QEvent* e) {
    if (e->type() != QEvent::KeyPress) return false;
    const int k = static_cast<const QKeyEvent*>(e)->key();
    return k == Qt::Key_Tab || k == Qt::Key_Backtab;
}

// Key handlers run with the flag clear: what they do is not part of the press.
struct KeyHandlerScope {
    // The old value comes back when the handler returns or throws, so the rest of the Tab delivery
    // still refuses Qt's focus step.
    bool saved = g_tab_press;
    KeyHandlerScope() { g_tab_press = false; }
    ~KeyHandlerScope() { g_tab_press = saved; }
};

// Hands a Qt key to a control's key-down handler; true when the handler took
// it (cleared the key), and the widget's own handling is to be skipped.
bool key_taken(const TKeyHandler& on_key_down, QKeyEvent* e) {
    if (!on_key_down) return false;
    TShiftState sh = 0;
    // A key without a toolkit code gives 0 and is left to the widget. It must not reach the
    // handler, since 0 also means "taken" on the way back.
    int k = ui_translate_qt_key(e->key(), static_cast<int>(e->modifiers()), &sh);
    if (k == 0) return false;
    {
        KeyHandlerScope scope;
        on_key_down(k, sh);
    }
    // The handler gets k by reference. If it is still set, the widget goes on with its normal
    // handling of the key.
    if (k != 0) return false;
    e->accept();
    return true;
}

QColor qcolor(TColor c) {
    return QColor::fromRgb(ui_color_to_rgb(c));
}

// The size is set in pixels, worked out from points at a fixed ratio, so layouts do not depend on
// the screen's own resolution. Qt refuses a pixel size below 1, hence the lower bound. Weights
// collapse to two steps: 62 gives Normal, 63 gives Bold.
QFont make_qfont(const TFontSpec& f) {
    QFont q(QString::fromStdString(ui_resolve_font_family(f.name)));
    q.setPixelSize(std::max(1, ui_font_pixel_size(f.size)));
    q.setWeight(f.weight >= 63 ? QFont::Bold : QFont::Normal);
    // Pixel-exact text: no blended edges, so XOR and colour probes stay exact.
    q.setStyleStrategy(QFont::NoAntialias);
    return q;
}

QString qstr(const std::u32string& s) {
    // The length is passed on, so the text needs no terminator and characters beyond 16 bits
    // become surrogate pairs.
    return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size()));
}

// Must agree with blend_pixel, which does the same sums for pixels written without a painter.
// NotSourceOrNotDestination equals ~(s & d), the value blend_pixel computes for PM_NOT_MASK. Modes
// not listed simply lay the pen colour over what is there.
QPainter::CompositionMode composition(TPenMode m) {
    switch (m) {
    case PM_XOR:
        return QPainter::RasterOp_SourceXorDestination;
    case PM_MASK:
        return QPainter::RasterOp_SourceAndDestination;
    case PM_NOT_MASK:
        return QPainter::RasterOp_NotSourceOrNotDestination;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

// A copy of the image in which the transparent colour has alpha 0.
QImage masked(const TBitmap& b) {
    QImage a = b.image().convertToFormat(QImage::Format_ARGB32);
    // Pixels are compared by their 24 colour bits, ignoring the alpha byte. A match is set to 0,
    // which is fully transparent in ARGB32. scanLine detaches shared image data, so the bitmap's
    // own pixels stay as they are.
    const uint32_t key = ui_color_to_rgb(b.effective_transparent_color());
    for (int y = 0; y < a.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(a.scanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if ((line[x] & 0xFFFFFFu) == key) line[x] = 0;
    }
    return a;
}

// Every event delivery passes through notify, which keeps the key state for nested deliveries and
// stops exceptions from handlers before they can unwind through Qt's event loop.
class App : public QApplication {
  public:
    App(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* o, QEvent* e) override {
        // The preview mark lives only as long as its event's delivery: a later
        // event may be built at the same address.
        // A key event gets a serial number of its own for the whole of its
        // delivery (its preview, the control, the parents it reaches).
        const bool is_key = e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease;
        // The restoring is done in a destructor so that it also happens when a handler throws. The
        // old values are saved here, before the lines below change them, because a handler may run
        // further events inside this delivery.
        struct Scope {
            QEvent* e;
            bool saved = g_tab_press;
            const QEvent* saved_key = g_current_key;
            ~Scope() {
                g_tab_press = saved;
                if (g_previewed == e) g_previewed = nullptr;
                g_current_key = saved_key;
            }
        } scope{e};
        // Sending the same event on while it is still being delivered keeps its number; a
        // different key event sent from inside a handler gets a new one.
        if (is_key && g_current_key != e) {
            g_current_key = e;
            ++g_key_serial;
        }
        // Set for each event, not just for keys: an event nested in a Tab press, such as the
        // hiding of a control, clears the flag while it is delivered, so a focus step it causes is
        // allowed.
        g_tab_press = is_tab_press(e);
        try {
            return QApplication::notify(o, e);
        } catch (const std::exception& ex) {
            if (g_app) g_app->handle_exception(&ex);
        } catch (...) {
            // Something other than a std::exception was thrown, so there is no text to pass on.
            if (g_app) g_app->handle_exception(nullptr);
        }
        // An event whose handler threw counts as handled.
        return true;
    }
};

// Key preview: the form's key handlers see a key before its focused control.
class PreviewFilter : public QObject {
  public:
    bool eventFilter(QObject* o, QEvent* e) override {
        // True from this filter ends the delivery, false lets the event go on to its receiver.
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
        auto* w = qobject_cast<QWidget*>(o);
        // The filter sits on the application and so meets a key again at each parent it climbs to.
        // Letting just the window's focus widget through means that the form previews the key
        // once.
        if (!w || w != w->window()->focusWidget()) return false;
        // FormWidget stores this property. Windows that are not forms have none, so the pointer is
        // null and they are left alone.
        auto* form = static_cast<TForm*>(w->window()->property("tform").value<void*>());
        // When the form's own widget has the focus, FormWidget::key delivers the key; a preview as
        // well would call the handlers twice.
        if (!form || form->widget() == w || !form->key_preview) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        // Marked before the handlers run, so that FormWidget::key skips the event if the focused
        // control ignores it and it climbs up to the form.
        g_previewed = ke;
        TShiftState sh = 0;
        int key = ui_translate_qt_key(ke->key(), static_cast<int>(ke->modifiers()), &sh);
        if (key == 0) return false;
        if (e->type() == QEvent::KeyPress)
            form->key_down(key, sh);
        else
            form->key_up(key, sh);
        // A form handler that cleared the key keeps it from the focused control.
        return key == 0;
    }
};

} // namespace

// A TColor has red in its low byte, while Qt's RGB value has it in the high one: 0x112233 becomes
// 0x332211. Negative values are system colours looked up in the current palette, and those not
// named here give the window background.
uint32_t ui_color_to_rgb(TColor c) {
    if (c < 0) {
        QPalette pal = QGuiApplication::palette();
        QPalette::ColorRole role = QPalette::Window;
        if (c == CL_SYS_TEXT) role = QPalette::WindowText;
        if (c == CL_HIGHLIGHT) role = QPalette::Highlight;
        return pal.color(role).rgb() & 0xFFFFFFu;
    }
    const uint32_t v = static_cast<uint32_t>(c);
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// The same swap of outer bytes the other way round. The top byte is dropped, so the result is not
// negative and cannot be mistaken for a system colour.
TColor ui_rgb_to_color(uint32_t rgb) {
    return static_cast<TColor>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

// Modifiers other than these three, such as the keypad flag, are dropped.
TShiftState ui_shift_state(int mods) {
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier) s |= SS_SHIFT;
    if (mods & Qt::ControlModifier) s |= SS_CTRL;
    if (mods & Qt::AltModifier) s |= SS_ALT;
    return s;
}

// Returns 0 for a key that has no toolkit code, which the callers treat as "not ours". The shift
// state is written in that case too.
int ui_translate_qt_key(int qt_key, int mods, TShiftState* shift) {
    // Special keys of Qt 6 and the toolkit codes the system's tables use.
    static const struct {
        int qt;
        int code;
    } table[] = {
        {Qt::Key_Escape, UK_ESCAPE},   {Qt::Key_Tab, UK_TAB},
        {Qt::Key_Backtab, UK_TAB},     {Qt::Key_Backspace, UK_BACKSPACE},
        {Qt::Key_Return, UK_RETURN},   {Qt::Key_Enter, UK_ENTER},
        {Qt::Key_Insert, UK_INSERT},   {Qt::Key_Delete, UK_DELETE},
        {Qt::Key_Home, UK_HOME},       {Qt::Key_End, UK_END},
        {Qt::Key_Left, UK_LEFT},       {Qt::Key_Up, UK_UP},
        {Qt::Key_Right, UK_RIGHT},     {Qt::Key_Down, UK_DOWN},
        {Qt::Key_PageUp, UK_PRIOR},    {Qt::Key_PageDown, UK_NEXT},
        {Qt::Key_Shift, UK_SHIFT},     {Qt::Key_Control, UK_CONTROL},
        {Qt::Key_Alt, UK_ALT},         {Qt::Key_CapsLock, UK_CAPSLOCK},
        {Qt::Key_NumLock, UK_NUMLOCK}, {Qt::Key_ScrollLock, UK_SCROLLLOCK},
        {Qt::Key_F1, UK_F1},           {Qt::Key_F2, UK_F1 + 1},
        {Qt::Key_F3, UK_F1 + 2},       {Qt::Key_F4, UK_F1 + 3},
        {Qt::Key_F5, UK_F1 + 4},       {Qt::Key_F6, UK_F1 + 5},
        {Qt::Key_F7, UK_F1 + 6},       {Qt::Key_F8, UK_F1 + 7},
        {Qt::Key_F9, UK_F1 + 8},       {Qt::Key_F10, UK_F10},
        {Qt::Key_F11, UK_F11},         {Qt::Key_F12, UK_F12},
    };
    TShiftState s = ui_shift_state(mods);
    int code = 0;
    // Qt's codes below 0x100 are the Latin-1 characters, with letters in upper case, and pass
    // unchanged. Both "a" and "A" therefore arrive as 0x41 and differ in the shift state alone.
    if (qt_key > 0 && qt_key < 0x100) {
        code = qt_key;
    } else {
        // F2 to F9 are written in the table as UK_F1 plus 1 to 8, so those toolkit codes must stay
        // consecutive.
        for (const auto& row : table)
            if (row.qt == qt_key) code = row.code;
        // Backtab is Shift+Tab, whether or not the modifier came with it.
        if (qt_key == Qt::Key_Backtab) s |= SS_SHIFT;
    }
    if (shift) *shift = s;
    return code;
}

// Tries the requested name itself, then a list of look-alikes in order of preference, then
// whatever Qt would substitute. The answer is remembered under the exact spelling asked for.
std::string ui_resolve_font_family(const std::string& requested) {
    // Kept for the life of the process, so a font installed later is not noticed for a name
    // already looked up. There is no lock, so calls must stay on one thread.
    static std::map<std::string, std::string> cache;
    auto it = cache.find(requested);
    if (it != cache.end()) return it->second;
    // The font database needs a running Qt application.
    ui_app();
    const QStringList families = QFontDatabase::families();
    auto installed = [&](const char* name) {
        return families.contains(QString::fromLatin1(name), Qt::CaseInsensitive);
    };
    std::string result;
    if (installed(requested.c_str())) {
        result = requested;
    } else {
        // Nearest installed face of the same kind.
        static const std::map<std::string, std::vector<const char*>> kinds = {
            {"helvetica",
             {"Nimbus Sans", "Nimbus Sans L", "Liberation Sans", "Arimo", "FreeSans",
              "DejaVu Sans"}},
            {"book antiqua",
             {"Palatino", "P052", "URW Palladio L", "TeX Gyre Pagella", "Liberation Serif",
              "DejaVu Serif"}},
            {"unifont",
             {"Unifont", "GNU Unifont", "DejaVu Sans Mono", "Liberation Mono", "DejaVu Sans"}},
            {"misc-fixed", {"Misc Fixed", "DejaVu Sans Mono", "Liberation Mono", "FreeMono"}},
        };
        // The table's keys are lower case. A request for "Helvetica" that is not installed finds
        // the "helvetica" row and takes its first installed face.
        std::string key = QString::fromStdString(requested).toLower().toStdString();
        auto k = kinds.find(key);
        if (k != kinds.end())
            for (const char* cand : k->second)
                if (result.empty() && installed(cand)) result = cand;
        // QFontInfo reports the family Qt really picks for the name, not the one asked for.
        if (result.empty()) {
            QFont f(QString::fromStdString(requested));
            f.setStyleHint(QFont::SansSerif);
            result = QFontInfo(f).family().toStdString();
        }
    }
    cache[requested] = result;
    return result;
}

// Multiplies by 75/72 and rounds to the nearest pixel by adding half the divisor: 12 points make
// (900 + 36) / 72 = 13, and 10 points make 786 / 72 = 10.
int ui_font_pixel_size(int points) {
    return (points * 75 + 36) / 72;
}

// ---- TCanvas ----

TCanvas::TCanvas(TBitmap* owner) : owner_(owner) {}

// A canvas with a bitmap follows that bitmap's size; otherwise the size given to bind_painter
// counts.
int TCanvas::width() const {
    return owner_ ? owner_->width() : ext_w_;
}
int TCanvas::height() const {
    return owner_ ? owner_->height() : ext_h_;
}

void TCanvas::changed(int x1, int y1, int x2, int y2) {
    // Drawing through a bound painter without a bitmap leaves nothing to record.
    if (!owner_) return;
    // Set even if the box lies wholly outside the image; mark_dirty then adds nothing to the dirty
    // box.
    owner_->modified = true;
    owner_->mark_dirty(x1, y1, x2, y2);
}

// A line or a pixel set straight into the image has its box clipped to
// the image already: the box needs no clamping against the bitmap's size.
void TCanvas::changed_inside(int x1, int y1, int x2, int y2) {
    // owner_ is used unchecked: line_to and set_pixel return earlier when there is no bitmap.
    owner_->modified = true;
    owner_->merge_dirty(x1, y1, x2, y2);
}

// The painter is borrowed. It must be unbound with a null pointer before it is destroyed, as
// FormWidget::paintEvent does. The box is the exposed area, with x2 and y2 just past its last
// pixel, and lets draw skip what would not show.
void TCanvas::bind_painter(QPainter* p, int w, int h, int x1, int y1, int x2, int y2) {
    ext_ = p;
    ext_w_ = w;
    ext_h_ = h;
    clip_x1_ = x1;
    clip_y1_ = y1;
    clip_x2_ = x2;
    clip_y2_ = y2;
}

namespace {
// ui_color_to_rgb without a call for the plain colours a drawing uses; only
// the system colours go to the palette.
inline uint32_t rgb_of(TColor c) {
    if (c < 0) return ui_color_to_rgb(c);
    const uint32_t v = static_cast<uint32_t>(c);
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// A pen colour `s` on a pixel `d` (both RGB) in the pen mode.
inline uint32_t blend_pixel(TPenMode mode, uint32_t s, uint32_t d) {
    // XOR undoes itself: white on 0x00FF00 gives 0xFF00FF, and white again brings 0x00FF00 back.
    // The complement in PM_NOT_MASK would set the unused top byte, so it is masked off.
    switch (mode) {
    case PM_XOR:
        return s ^ d;
    case PM_MASK:
        return s & d;
    case PM_NOT_MASK:
        return ~(s & d) & 0xFFFFFFu;
    default:
        return s;
    }
}

// A bound painter wins over the bitmap, and its state is saved around the drawing so one call's
// pen or mode does not leak into the next. With neither a painter nor a bitmap that has pixels, f
// is not called at all.
template <class F> void with_painter(TBitmap* owner, QPainter* ext, F f) {
    if (ext) {
        ext->save();
        f(*ext);
        ext->restore();
    } else if (owner && !owner->image().isNull()) {
        QPainter p(&owner->image());
        f(p);
    }
}
} // namespace

void TCanvas::move_to(int x, int y) {
    pen_x_ = x;
    pen_y_ = y;
}

void TCanvas::line_to(int x2, int y2) {
    // Bresenham, leaving out the end point so joined lines meet without overlap
    // (in XOR mode a doubled corner would vanish).
    int x = pen_x_, y = pen_y_;
    const int dx = std::abs(x2 - x), sx = x < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y), sy = y < y2 ? 1 : -1;
    // dy is kept negative, so err balances both axes. From (0,0) to (3,1), dx is 3, dy is -1 and
    // err starts at 2. The pixels set are (0,0), (1,0) and (2,1), and the loop ends on reaching
    // (3,1) without drawing it.
    int err = dx + dy;
    // The pen moves before any of the returns below, so the next line_to starts at this end point
    // whichever path draws the line.
    pen_x_ = x2;
    pen_y_ = y2;
    // A line of one step sets its first pixel alone (the end is left out):
    // the pixel's own path does that without the loop's set-up. Most lines
    // of a path drawn at a small scale are such steps.
    if (dx <= 1 && dy >= -1) {
        // A line of no length draws nothing.
        if (x != x2 || y != y2) set_pixel(x, y, pen_color);
        return;
    }
    // A painter offers no pixel rows to write to, so each point goes through set_pixel.
    if (ext_ || !owner_) {
        while (x != x2 || y != y2) {
            set_pixel(x, y, pen_color);
            // Taken once per step, so both tests below judge the same error even after the first
            // has changed err.
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
        return;
    }
    // Straight into the bitmap's pixels: the image is looked up once, and the
    // pixels set mark one changed box, the union their own boxes would make.
    QImage& image = owner_->image();
    const int w = image.width(), h = image.height();
    const uint32_t s = rgb_of(pen_color);
    // The box starts inside out, so the first visible pixel sets all four sides. bx2 stays at -1
    // if no pixel falls inside the image.
    int bx1 = w, by1 = h, bx2 = -1, by2 = -1;
    while (x != x2 || y != y2) {
        // Points are clipped one by one instead of shortening the line beforehand, so a line that
        // starts outside shows the same pixels as its full course would.
        if (x >= 0 && y >= 0 && x < w && y < h) {
            auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
            // The top byte of a 32-bit RGB pixel is kept at 0xFF, as the image format expects; the
            // blending works on the 24 colour bits alone.
            line[x] = 0xFF000000u | blend_pixel(pen_mode, s, line[x] & 0xFFFFFFu);
            bx1 = std::min(bx1, x);
            by1 = std::min(by1, y);
            bx2 = std::max(bx2, x);
            by2 = std::max(by2, y);
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    // The box's far sides are exclusive, hence the added 1.
    if (bx2 >= 0) changed_inside(bx1, by1, bx2 + 1, by2 + 1);
}

void TCanvas::rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    with_painter(owner_, ext_, [&](QPainter& p) {
        p.setCompositionMode(composition(pen_mode));
        p.setPen(qcolor(pen_color));
        p.setBrush(qcolor(brush_color));
        // Qt's outline reaches one pixel past the rectangle's width and height. With x1 = 0 and x2
        // = 10 the width passed is 9 and columns 0 to 9 are covered, so x2 and y2 stay outside.
        // The pen mode applies to the fill as well as the outline.
        p.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    });
    changed(x1, y1, x2, y2);
}

void TCanvas::ellipse(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    with_painter(owner_, ext_, [&](QPainter& p) {
        p.setCompositionMode(composition(pen_mode));
        p.setPen(qcolor(pen_color));
        p.setBrush(qcolor(brush_color));
        // Reduced by one for the same reason as in rectangle: the outline adds a pixel on the far
        // sides.
        p.drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    });
    changed(x1, y1, x2, y2);
}

void TCanvas::fill_rect(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    with_painter(owner_, ext_, [&](QPainter& p) {
        // There is no outline here, so the full width and height are used. The pen mode plays no
        // part.
        p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), qcolor(brush_color));
    });
    changed(x1, y1, x2, y2);
}

TColor TCanvas::pixel(int x, int y) const {
    // Outside the bitmap, and on a canvas that has only a painter, the answer is 0, which is also
    // the value of black.
    if (!owner_ || x < 0 || y < 0 || x >= owner_->width() || y >= owner_->height()) return 0;
    return ui_rgb_to_color(owner_->image().pixel(x, y) & 0xFFFFFFu);
}

namespace {
// A pixel through a bound painter, apart from set_pixel: the painter's calls
// would make every pixel into the image set up their frame too.
[[gnu::noinline]] void paint_pixel(QPainter* p, TPenMode mode, int x, int y, uint32_t rgb) {
    p->save();
    p->setCompositionMode(composition(mode));
    p->setPen(QColor::fromRgb(rgb));
    p->drawPoint(x, y);
    p->restore();
}
} // namespace

void TCanvas::set_pixel(int x, int y, TColor c) {
    const uint32_t s = rgb_of(c);
    if (ext_) {
        paint_pixel(ext_, pen_mode, x, y, s);
        return;
    }
    if (!owner_) return;
    const TBitmap::held_rows& rows = owner_->rows();
    // take_rows records a size of 0 for a null image, so each point is refused here before the row
    // pointer is used.
    if (x < 0 || y < 0 || x >= rows.width || y >= rows.height) return;
    auto* line = reinterpret_cast<uint32_t*>(rows.bits + y * rows.bytes_per_line);
    line[x] = 0xFF000000u | blend_pixel(pen_mode, s, line[x] & 0xFFFFFFu);
    changed_inside(x, y, x + 1, y + 1);
}

void TCanvas::text_out(int x, int y, const std::u32string& text) {
    const QFont f = make_qfont(font);
    const QFontMetrics fm(f);
    with_painter(owner_, ext_, [&](QPainter& p) {
        p.setFont(f);
        p.setPen(qcolor(font.color));
        // Callers give the top of the line, while Qt draws from the baseline, so the font's ascent
        // is added.
        p.drawText(x, y + fm.ascent(), qstr(text));
    });
    // Glyphs may reach past the advance and the line height (bearings, accents).
    const QRect ink = fm.boundingRect(qstr(text)).translated(x, y + fm.ascent());
    const QRect box = ink.united(QRect(x, y, fm.horizontalAdvance(qstr(text)), fm.height()));
    // A QRect's right() is its last column, so adding 2 leaves one spare pixel in the exclusive
    // far side. A box from 10 to 14 is marked as 9 to 16, which covers columns 9 to 15.
    changed(box.left() - 1, box.top() - 1, box.right() + 2, box.bottom() + 2);
}

int TCanvas::text_width(const std::u32string& text) const {
    return QFontMetrics(make_qfont(font)).horizontalAdvance(qstr(text));
}

// The height is that of one line in the current font, whatever the text. text_block_height
// measures text with line breaks.
int TCanvas::text_height(const std::u32string&) const {
    return QFontMetrics(make_qfont(font)).height();
}

int TCanvas::text_block_height(const std::u32string& text) const {
    const QFontMetrics fm(make_qfont(font));
    // The layout area is made very large so that lines break at newlines in the text and not at
    // the edge.
    return fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, qstr(text))
        .height();
}

void TCanvas::draw(int x, int y, const TBitmap& src) {
    if (src.image().isNull()) return;
    // On a widget only the exposed part is drawn: a paint event for a small
    // area must not cost a copy of a whole screen.
    QRect part(0, 0, src.width(), src.height());
    // The exposed box is moved into the source's coordinates. With the exposed columns 100 to 150
    // and the bitmap placed at x = 80, the part starts at source column 20 and is at most 50 wide.
    if (ext_ && clip_x2_ >= clip_x1_)
        part &= QRect(clip_x1_ - x, clip_y1_ - y, clip_x2_ - clip_x1_, clip_y2_ - clip_y1_);
    if (part.isEmpty()) return;
    with_painter(owner_, ext_, [&](QPainter& p) {
        if (src.transparent)
            p.drawImage(x + part.x(), y + part.y(), masked(src), part.x(), part.y(), part.width(),
                        part.height());
        else {
            // Source mode copies the pixels outright instead of blending them.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(x + part.x(), y + part.y(), src.image(), part.x(), part.y(), part.width(),
                        part.height());
        }
    });
    // Just the part really drawn is marked, not the whole source area.
    changed(x + part.x(), y + part.y(), x + part.x() + part.width(), y + part.y() + part.height());
}

void TCanvas::stretch_draw(int x1, int y1, int x2, int y2, const TBitmap& src) {
    if (src.image().isNull() || x2 <= x1 || y2 <= y1) return;
    const QRect r(x1, y1, x2 - x1, y2 - y1);
    // The mask is made at the source's own size, before scaling, so the transparent colour is
    // compared with original pixels.
    with_painter(owner_, ext_, [&](QPainter& p) {
        if (src.transparent)
            p.drawImage(r, masked(src));
        else {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(r, src.image());
        }
    });
    changed(x1, y1, x2, y2);
}

void TCanvas::copy_rect(int dx1, int dy1, int dx2, int dy2, const TCanvas& src, int sx1, int sy1,
                        int sx2, int sy2) {
    // Only a canvas that belongs to a bitmap can be read from; one bound to a painter has no
    // pixels to give.
    if (!src.owner_ || src.owner_->image().isNull()) return;
    if (dx2 <= dx1 || dy2 <= dy1 || sx2 <= sx1 || sy2 <= sy1) return;
    // Copy the source area first: source and destination may be the same image.
    const QImage part = src.owner_->image().copy(sx1, sy1, sx2 - sx1, sy2 - sy1);
    // A copy of another size than the destination is scaled to fit. Where the source area reaches
    // past the image, QImage::copy supplies pixels of value 0, which come out black.
    with_painter(owner_, ext_, [&](QPainter& p) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRect(dx1, dy1, dx2 - dx1, dy2 - dy1), part);
    });
    changed(dx1, dy1, dx2, dy2);
}

// ---- TBitmap ----

TBitmap::TBitmap() : img_(std::make_unique<QImage>()), canvas_(this) {}

TBitmap::TBitmap(int w, int h) : TBitmap() {
    set_size(w, h);
}

TBitmap::~TBitmap() = default;

int TBitmap::width() const {
    return img_->isNull() ? 0 : img_->width();
}
int TBitmap::height() const {
    return img_->isNull() ? 0 : img_->height();
}

// Remembers where the pixel rows lie so that set_pixel need not ask the image each time. set_size
// and load_from_file drop these values before replacing the image, because set_pixel writes
// through the pointer.
void TBitmap::take_rows() {
    rows_.width = img_->width();
    rows_.height = img_->height();
    rows_.bytes_per_line = img_->bytesPerLine();
    rows_.bits = img_->bits(); // detaches a shared image; null for a null image
}

// Keeps the old picture at the top left, cut off or extended with white. The same size again
// changes nothing, and a width or height of 0 or less empties the bitmap.
void TBitmap::set_size(int w, int h) {
    if (w == width() && h == height()) return;
    drop_rows();
    if (w <= 0 || h <= 0) {
        *img_ = QImage();
        return;
    }
    QImage n(w, h, QImage::Format_RGB32);
    n.fill(Qt::white);
    if (!img_->isNull()) {
        QPainter p(&n);
        p.drawImage(0, 0, *img_);
    }
    *img_ = std::move(n);
    // The whole area counts as changed, since the pixels now live in a new image.
    mark_dirty(0, 0, w, h);
}

bool TBitmap::load_from_file(const std::string& path) {
    // Read here rather than by the image loader: a FIFO at a bitmap's name
    // must not hold the screen waiting for a writer.
    std::string bytes;
    if (!platform_files::read_regular_file(path, &bytes)) {
        // EINVAL is reported as "not a plain file"; other read failures return false without a
        // message.
        if (errno == EINVAL) std::fprintf(stderr, "Not read: %s is not a plain file\n", path.c_str());
        return false;
    }
    // Decoded into a temporary, so a file that is not a picture leaves the bitmap as it was.
    QImage tmp = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    if (tmp.isNull()) return false;
    // Must come before the assignment, while the held row pointer still belongs to the old image.
    // The conversion that follows gives the 32-bit layout that line_to and set_pixel write.
    drop_rows();
    *img_ = tmp.convertToFormat(QImage::Format_RGB32);
    modified = true;
    mark_dirty(0, 0, width(), height());
    return true;
}

// Cuts the box to the bitmap and ignores it if nothing is left. On a 20 by 20 bitmap, (-5,-5) to
// (10,10) is recorded as (0,0) to (10,10).
void TBitmap::mark_dirty(int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width());
    y2 = std::min(y2, height());
    if (x2 <= x1 || y2 <= y1) return;
    merge_dirty(x1, y1, x2, y2);
}

// Hands over the union of the changes since the last call and starts afresh. The outputs are
// written even when the result is false, and then describe an empty box.
bool TBitmap::take_dirty_rect(int* x1, int* y1, int* x2, int* y2) {
    const bool any = dirty_x2_ > dirty_x1_ && dirty_y2_ > dirty_y1_;
    *x1 = dirty_x1_;
    *y1 = dirty_y1_;
    *x2 = dirty_x2_;
    *y2 = dirty_y2_;
    dirty_x1_ = dirty_y1_ = dirty_x2_ = dirty_y2_ = 0;
    return any;
}

bool TBitmap::save_to_file(const std::string& path) const {
    // Qt picks the file format from the name's extension. An empty bitmap is not written.
    return !img_->isNull() && img_->save(QString::fromStdString(path));
}

TColor TBitmap::effective_transparent_color() const {
    // A negative setting means that the colour of the bottom left pixel is the transparent one. An
    // empty bitmap has no such pixel and returns the setting itself.
    if (transparent_color >= 0 || img_->isNull()) return transparent_color;
    return ui_rgb_to_color(img_->pixel(0, img_->height() - 1) & 0xFFFFFFu);
}

// ---- widgets ----

class FormWidget : public QWidget {
  public:
    explicit FormWidget(TForm* f) : form_(f), canvas_(nullptr) {
        // The form takes the keyboard focus itself, so a form without a focusable control still
        // receives keys.
        setFocusPolicy(Qt::StrongFocus);
        // Lets PreviewFilter get from a window back to its form. The pointer is stored as TForm*
        // turned into void*, and must be read back as the same type.
        setProperty("tform", QVariant::fromValue(static_cast<void*>(f)));
    }
    TForm* form_;
    TCanvas canvas_;

  protected:
    // Gets keys when the form itself has the focus, and those that the focused control and its
    // parents ignored.
    void key(QKeyEvent* e, bool down) {
        if (e == g_previewed) { // already handled by the key preview
            e->accept();
            return;
        }
        TShiftState sh = 0;
        int k = ui_translate_qt_key(e->key(), static_cast<int>(e->modifiers()), &sh);
        if (k == 0) return;
        if (down)
            form_->key_down(k, sh);
        else
            form_->key_up(k, sh);
        e->accept();
    }
    void keyPressEvent(QKeyEvent* e) override { key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e, false); }
    void mousePressEvent(QMouseEvent* e) override {
        if (!form_->on_mouse_down) return;
        // Left is 0, right is 1 and middle is 2. Further mouse buttons are reported as 0 too.
        int b = e->button() == Qt::RightButton ? 1 : e->button() == Qt::MiddleButton ? 2 : 0;
        const QPoint pos = e->position().toPoint();
        form_->on_mouse_down(b, ui_shift_state(static_cast<int>(e->modifiers())), pos.x(), pos.y());
    }
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        const QRect r = e->rect();
        // The form is marked as painting all of its area, so Qt does not clear it first and the
        // background must be filled here.
        p.fillRect(r, qcolor(form_->color()));
        if (form_->on_paint) {
            // right() and bottom() name the last pixel, so 1 is added for the exclusive sides the
            // canvas expects.
            canvas_.bind_painter(&p, width(), height(), r.left(), r.top(), r.right() + 1,
                                 r.bottom() + 1);
            form_->on_paint(canvas_);
            // canvas_ outlives this call but the painter does not, so the binding is taken back.
            canvas_.bind_painter(nullptr, 0, 0);
        }
    }
    // Every control's focus step ends here (its parents pass it up).
    bool focusNextPrevChild(bool next) override {
        // On false, Qt's handling of the Tab press goes on to keyPressEvent instead of moving the
        // focus.
        return g_tab_press ? false : QWidget::focusNextPrevChild(next);
    }
    void closeEvent(QCloseEvent* e) override {
        if (form_->on_close) form_->on_close();
        // on_close is told about the closing but cannot refuse it.
        e->accept();
    }
    void hideEvent(QHideEvent*) override {
        if (form_->on_hide) form_->on_hide();
    }
};

class PanelWidget : public QWidget {
  public:
    PanelWidget(TPanel* p, QWidget* parent) : QWidget(parent), panel_(p) {}
    TPanel* panel_;

  protected:
    // Paints from back to front: the colour, then the picture or, if there is none, the caption,
    // and the bevel over both.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), qcolor(panel_->color()));
        TBitmap& pic = *panel_->picture();
        if (pic.width() > 0 && pic.height() > 0) {
            p.drawImage(0, 0, pic.image());
        } else if (!panel_->caption_.empty()) {
            p.setFont(make_qfont(panel_->font()));
            p.setPen(qcolor(panel_->font().color));
            p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(panel_->caption_));
        }
        auto bevel = [&](int kind, int inset) {
            if (kind == 0) return;
            const QColor light(Qt::white), dark(Qt::darkGray);
            const QRect r = rect().adjusted(inset, inset, -inset - 1, -inset - 1);
            // Kind 1 has light top and left sides and looks raised; another value except 0 swaps
            // the shades and looks sunken.
            p.setPen(kind == 1 ? light : dark);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(kind == 1 ? dark : light);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        };
        bevel(panel_->outer_, 0);
        // The inner bevel moves in by one pixel if an outer one is drawn, and otherwise takes the
        // edge itself.
        bevel(panel_->inner_, panel_->outer_ ? 1 : 0);
    }
    // The click counts on release, and moving off the panel before letting go cancels it.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            panel_->click(ui_shift_state(static_cast<int>(e->modifiers())));
    }
};

class EditWidget : public QLineEdit {
  public:
    EditWidget(TEdit* e, QWidget* parent) : QLineEdit(parent), edit_(e) {}
    TEdit* edit_;

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!key_taken(edit_->on_key_down, e)) QLineEdit::keyPressEvent(e);
    }
    // A box without a form around it keeps Tab too.
    bool focusNextPrevChild(bool next) override {
        return g_tab_press ? false : QLineEdit::focusNextPrevChild(next);
    }
    void focusInEvent(QFocusEvent* e) override {
        // Qt's own focus handling comes first, so a selection or cursor position set in on_enter
        // is not overwritten by it.
        QLineEdit::focusInEvent(e);
        if (edit_->on_enter) edit_->on_enter();
    }
};

class ImageWidget : public QWidget {
  public:
    ImageWidget(TImage* i, QWidget* parent) : QWidget(parent), image_(i) {}
    TImage* image_;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        TBitmap& pic = *image_->picture();
        // Without a picture nothing is painted, and what lies under the control shows.
        if (pic.width() == 0) return;
        const QImage img = pic.transparent ? masked(pic) : pic.image();
        if (image_->stretch)
            p.drawImage(rect(), img);
        else
            p.drawImage(0, 0, img);
    }
};

// ---- TControl ----

TControl::~TControl() {
    // attach clears this pointer when Qt has already deleted the widget along with its parent, and
    // deleting null does nothing.
    delete w_;
}

// Each control's constructor has to call this, because the other methods use w_ without a test.
void TControl::attach(QWidget* w, TForm* form) {
    w_ = w;
    form_ = form;
    // A parent widget deletes its children: the control must not delete it again.
    QObject::connect(w, &QObject::destroyed, [this] { w_ = nullptr; });
}

void TControl::set_bounds(int l, int t, int w, int h) {
    w_->setGeometry(l, t, std::max(0, w), std::max(0, h));
}
int TControl::left() const {
    return w_->x();
}
int TControl::top() const {
    return w_->y();
}
int TControl::width() const {
    return w_->width();
}
int TControl::height() const {
    return w_->height();
}
void TControl::set_visible(bool v) {
    w_->setVisible(v);
}
bool TControl::visible() const {
    // isHidden tells the control's own setting. isVisible would say false for a control on a form
    // that has not been shown yet.
    return !w_->isHidden();
}
void TControl::set_enabled(bool e) {
    w_->setEnabled(e);
}
bool TControl::enabled() const {
    return w_->isEnabled();
}
void TControl::set_focus() {
    w_->setFocus(Qt::OtherFocusReason);
}
bool TControl::focused() const {
    // Compares with the window's remembered focus widget, so the answer holds even while the
    // window is not the active one.
    return w_->window()->focusWidget() == w_;
}
static bool can_raise();
void TControl::bring_to_front() {
    // can_raise matters for windows alone; a control inside a form is raised among its siblings on
    // every platform.
    if (w_->isWindow() && !can_raise()) return;
    w_->raise();
    if (w_->isWindow()) w_->activateWindow();
}
void TControl::repaint() {
    w_->repaint();
}
void TControl::repaint_rect(int x, int y, int w, int h) {
    // Qt reads a negative width or height as "up to the edge", so such a box is dropped here
    // instead of repainting too much.
    if (w > 0 && h > 0) w_->repaint(x, y, w, h);
}

void TControl::set_color(TColor c) {
    // Stored before the early return below, since the paint code reads color_ and not the palette.
    color_ = c;
    QPalette pal = w_->palette();
    // Restyling repaints the control and what lies under it: only on a change.
    if (pal.color(QPalette::Window) == qcolor(c) && pal.color(QPalette::Base) == qcolor(c)) return;
    // Window is the background of plain widgets and labels, Base that of edit boxes and lists.
    // Setting both serves each kind of control.
    pal.setColor(QPalette::Window, qcolor(c));
    pal.setColor(QPalette::Base, qcolor(c));
    w_->setPalette(pal);
    w_->update();
}

void TControl::set_font(const TFontSpec& f) {
    font_ = f;
    const QFont q = make_qfont(f);
    QPalette pal = w_->palette();
    // All three parts must match to skip the change: set_text_color can alter the text colour in
    // the palette while the font stays the same.
    if (w_->font() == q && pal.color(QPalette::WindowText) == qcolor(f.color) &&
        pal.color(QPalette::Text) == qcolor(f.color))
        return;
    w_->setFont(q);
    pal.setColor(QPalette::WindowText, qcolor(f.color));
    pal.setColor(QPalette::Text, qcolor(f.color));
    w_->setPalette(pal);
    w_->update();
}

static QWidget* parent_widget(TControl* parent) {
    return parent ? parent->widget() : nullptr;
}
static TForm* parent_form(TControl* parent) {
    if (!parent) return nullptr;
    // A control takes over the form of its parent, so nested panels still lead to the form at the
    // top.
    if (parent->form()) return parent->form();
    return dynamic_cast<TForm*>(parent);
}

// ---- TForm ----

TForm::TForm() {
    // Qt allows no widget before the application exists, so a form can be the first thing a
    // program creates.
    ui_app();
    attach(new FormWidget(this), this);
    // paintEvent fills the exposed area itself, so Qt can leave out its own clearing.
    w_->setAttribute(Qt::WA_OpaquePaintEvent);
}

TForm::~TForm() = default;

void TForm::set_borderless(bool b) {
    // Changing this flag makes Qt hide a window that is already shown, so show has to be called
    // afterwards.
    w_->setWindowFlag(Qt::FramelessWindowHint, b);
}
void TForm::set_caption(const std::string& c) {
    w_->setWindowTitle(QString::fromStdString(c));
}

void TForm::centre_on(const TForm* owner) {
    QRect area;
    if (owner)
        area = owner->widget()->geometry();
    else {
        int sw, sh;
        ui_screen_size(&sw, &sh);
        area = QRect(0, 0, sw, sh);
    }
    // A 200 by 100 form on a 640 by 480 screen goes to (220, 190). A form larger than the area
    // gets a position left of or above it.
    w_->move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

// Reached from the preview filter and from FormWidget::key. The key is a reference so that the
// handler can clear it to claim the key.
void TForm::key_down(int& key, TShiftState shift) {
    KeyHandlerScope scope;
    if (on_key_down) on_key_down(key, shift);
}
void TForm::key_up(int& key, TShiftState shift) {
    KeyHandlerScope scope;
    if (on_key_up) on_key_up(key, shift);
}
static bool can_raise() {
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

void TForm::show() {
    w_->show();
    if (can_raise()) w_->raise();
}
void TForm::hide() {
    w_->hide();
}
void TForm::close() {
    w_->close();
}

bool TForm::grab(TBitmap& out) {
    // Converted to the 32-bit format that the canvas code expects when it writes to a bitmap's
    // pixels.
    QImage im = w_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    out.image() = im;
    return !im.isNull();
}

bool TForm::grab_to_file(const std::string& path) {
    // What an operator sees: the form with every other shown window of the
    // program (the message window, dialogs) drawn over it where it stands.
    QImage im = w_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (im.isNull()) return false;
    // On a scaled display the grabbed image has more pixels than the widget has units. The painter
    // works in units, while the source area of a pixmap is given in pixels, hence the factor
    // further down.
    const qreal ratio = im.devicePixelRatio();
    QPainter p(&im);
    const QPoint origin = w_->geometry().topLeft();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == w_ || !top->isVisible() || top->windowType() == Qt::Desktop) continue;
        // Screen positions are made relative to this form: with the form at (100, 50), a dialog at
        // (160, 90) is drawn at (60, 40).
        const QRect r(top->geometry().topLeft() - origin, top->size());
        if (!r.intersects(QRect(QPoint(0, 0), w_->size()))) continue;
        p.drawPixmap(QRectF(r.x(), r.y(), r.width(), r.height()), top->grab(),
                     QRectF(0, 0, r.width() * ratio, r.height() * ratio));
    }
    // The painter lets go of the image before it is saved.
    p.end();
    return im.save(QString::fromStdString(path));
}

void TForm::set_cursor_hidden(bool hidden) {
    w_->setCursor(hidden ? Qt::BlankCursor : Qt::ArrowCursor);
}

// ---- TPanel, TLabel, TEdit, TListBox, TGroupBox, TImage ----

TPanel::TPanel(TControl* parent) {
    // The widget is created as a child of the parent's widget, so Qt deletes it with the parent.
    // The controls below follow the same pattern.
    attach(new PanelWidget(this, parent_widget(parent)), parent_form(parent));
}
void TPanel::set_caption(const std::string& c) {
    // The same caption again causes no repaint, so callers may set it as often as they like.
    if (c == caption_) return;
    caption_ = c;
    w_->update();
}
void TPanel::set_bevel(int outer, int inner) {
    if (outer == outer_ && inner == inner_) return;
    outer_ = outer;
    inner_ = inner;
    w_->update();
}
// Called for a mouse click on the panel, and can be called by the program to the same effect.
void TPanel::click(TShiftState shift) {
    if (on_click) on_click(shift);
}

TLabel::TLabel(TControl* parent) {
    auto* l = new QLabel(parent_widget(parent));
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    attach(l, parent_form(parent));
}
void TLabel::set_caption(const std::string& c) {
    const QString text = QString::fromStdString(c);
    if (static_cast<QLabel*>(w_)->text() != text) static_cast<QLabel*>(w_)->setText(text);
}
std::string TLabel::caption() const {
    return static_cast<QLabel*>(w_)->text().toStdString();
}
void TLabel::set_alignment(int a) {
    // Negative is left, 0 is centred and positive is right, here and in TEdit. The text stays at
    // the top of the label.
    Qt::Alignment h = a < 0 ? Qt::AlignLeft : a == 0 ? Qt::AlignHCenter : Qt::AlignRight;
    static_cast<QLabel*>(w_)->setAlignment(h | Qt::AlignTop);
}
void TLabel::set_font(const TFontSpec& f) {
    TControl::set_font(f);
}
void TLabel::set_transparent(bool t) {
    // A transparent label leaves its background unpainted, so its parent shows through.
    w_->setAutoFillBackground(!t);
}

TEdit::TEdit(TControl* parent) {
    attach(new EditWidget(this, parent_widget(parent)), parent_form(parent));
}
static QLineEdit* le(QWidget* w) {
    return static_cast<QLineEdit*>(w);
}
void TEdit::set_text(const std::string& t) {
    le(w_)->setText(QString::fromStdString(t));
}
std::string TEdit::text() const {
    return le(w_)->text().toStdString();
}
void TEdit::set_font(const TFontSpec& f) {
    TControl::set_font(f);
}
void TEdit::set_border(bool single) {
    le(w_)->setFrame(single);
}
void TEdit::set_text_color(TColor c) {
    QPalette pal = w_->palette();
    // Changes the palette but not the stored font, so a later set_font puts the font's own colour
    // back.
    pal.setColor(QPalette::Text, qcolor(c));
    w_->setPalette(pal);
}
int TEdit::sel_start() const {
    // Qt gives -1 as the start when nothing is selected; the cursor position is returned instead.
    return le(w_)->hasSelectedText() ? le(w_)->selectionStart() : le(w_)->cursorPosition();
}
int TEdit::sel_length() const {
    return static_cast<int>(le(w_)->selectedText().size());
}
void TEdit::set_selection(int start, int length) {
    le(w_)->setSelection(start, length);
}
int TEdit::cursor_pos() const {
    return le(w_)->cursorPosition();
}
void TEdit::set_cursor_pos(int p) {
    le(w_)->setCursorPosition(p);
}
bool TEdit::modified() const {
    return le(w_)->isModified();
}
void TEdit::set_modified(bool m) {
    le(w_)->setModified(m);
}
void TEdit::set_password(bool on) {
    le(w_)->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}
bool TEdit::password() const {
    return le(w_)->echoMode() == QLineEdit::Password;
}
void TEdit::set_alignment(int a) {
    const Qt::Alignment h = a < 0 ? Qt::AlignLeft : a == 0 ? Qt::AlignHCenter : Qt::AlignRight;
    le(w_)->setAlignment(h | Qt::AlignVCenter);
}
int TEdit::alignment() const {
    const Qt::Alignment a = le(w_)->alignment();
    // The reverse of set_alignment: 1 for right, 0 for centred and -1 for the rest.
    return (a & Qt::AlignRight) ? 1 : (a & Qt::AlignHCenter) ? 0 : -1;
}
void TEdit::set_max_length(int n) {
    // 0 or less means no limit of the caller's own, which is QLineEdit's default of 32767.
    le(w_)->setMaxLength(n > 0 ? n : 32767);
}
void TEdit::select_all() {
    le(w_)->selectAll();
}

namespace {
// A list that offers each key to the control's handler before Qt moves the selection with it.
class ListWidget : public QListWidget {
  public:
    ListWidget(TListBox* l, QWidget* parent) : QListWidget(parent), list_(l) {}
    TListBox* list_;

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!key_taken(list_->on_key_down, e)) QListWidget::keyPressEvent(e);
    }
};
} // namespace

TListBox::TListBox(TControl* parent) {
    attach(new ListWidget(this, parent_widget(parent)), parent_form(parent));
}
static QListWidget* lw(QWidget* w) {
    return static_cast<QListWidget*>(w);
}
void TListBox::add_item(const std::string& s) {
    lw(w_)->addItem(QString::fromStdString(s));
}
void TListBox::set_item(int i, const std::string& s) {
    const QString text = QString::fromStdString(s);
    // An index outside the list gives a null item and is ignored. Equal text is left alone to
    // spare a repaint.
    if (auto* it = lw(w_)->item(i); it && it->text() != text) it->setText(text);
}
std::string TListBox::item(int i) const {
    auto* it = lw(w_)->item(i);
    // An index outside the list gives an empty string.
    return it ? it->text().toStdString() : std::string();
}
void TListBox::clear() {
    lw(w_)->clear();
}
int TListBox::count() const {
    return lw(w_)->count();
}
int TListBox::item_index() const {
    // The result is -1 when no row is current.
    return lw(w_)->currentRow();
}
void TListBox::set_item_index(int i) {
    lw(w_)->setCurrentRow(i);
}
void TListBox::set_font(const TFontSpec& f) {
    TControl::set_font(f);
}

TGroupBox::TGroupBox(TControl* parent) {
    attach(new QGroupBox(parent_widget(parent)), parent_form(parent));
}
void TGroupBox::set_caption(const std::string& c) {
    static_cast<QGroupBox*>(w_)->setTitle(QString::fromStdString(c));
}

TImage::TImage(TControl* parent) {
    attach(new ImageWidget(this, parent_widget(parent)), parent_form(parent));
}

// ---- TApplication ----

namespace {
void (*g_fatal_handler)(const char*) = nullptr;
QtMessageHandler g_previous_handler = nullptr;

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    // The program's handler runs first, since Qt ends the process after a fatal message has been
    // handled.
    if (type == QtFatalMsg && g_fatal_handler) g_fatal_handler(msg.toLocal8Bit().constData());
    if (g_previous_handler)
        g_previous_handler(type, context, msg);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, msg)));
}

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return v && *v;
}
} // namespace

// Looks at the environment alone and opens no display, so it can be asked before ui_init.
bool ui_display_available() {
    return env_set("QT_QPA_PLATFORM") || env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
}

void ui_set_fatal_handler(void (*handler)(const char*)) {
    g_fatal_handler = handler;
}

namespace {
int g_terminate_pipe[2] = {-1, -1};
void (*g_terminate_handler)() = nullptr;

// Async-signal-safe: one byte into the pipe the event loop watches.
void terminate_signal(int) {
    // write may change errno, and the code that the signal interrupted may be about to read it.
    const int saved = errno;
    const char byte = 1;
    // The pipe does not block, so a full one just loses the byte. That does no harm, because one
    // waiting byte is enough to wake the reader.
    [[maybe_unused]] const ssize_t n = write(g_terminate_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

// Returns 0 when no key event is being delivered. Two calls with the same number belong to the
// same key event.
unsigned ui_key_event_serial() {
    return g_current_key ? g_key_serial : 0;
}

void ui_set_terminate_handler(void (*handler)()) {
    g_terminate_handler = handler;
    // Later calls only exchange the handler; the pipe and the signals are set up once.
    if (g_terminate_pipe[0] >= 0) return;
    // Comes before the signals are taken over, because the signal handler writes into this pipe.
    // If it cannot be made, the signals keep their earlier behaviour. Being non-blocking lets the
    // reading loop below end once the pipe is empty.
    if (pipe2(g_terminate_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_terminate_pipe[0], QSocketNotifier::Read); // lives as long as the process
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[16];
        // Empties the pipe, so several signals in quick succession lead to a single call of the
        // handler. That call runs in the event loop, where ordinary code is allowed, unlike in the
        // signal handler.
        while (read(g_terminate_pipe[0], buf, sizeof buf) > 0) {
        }
        if (g_terminate_handler) g_terminate_handler();
    });
    struct sigaction sa = {};
    sa.sa_handler = terminate_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &sa, nullptr);
}

TApplication* ui_init(int argc, char** argv) {
    // A second call returns the same application and ignores its arguments.
    if (g_app) return g_app;
    // Installed before the Qt application is built, so a fatal message during its start already
    // reaches the handler.
    g_previous_handler = qInstallMessageHandler(message_handler);
    // Qt keeps references to argc and argv for the life of the application.
    static int s_argc = 0;
    static std::vector<std::string> s_args;
    static std::vector<char*> s_argv;
    for (int i = 0; i < argc; ++i)
        s_args.emplace_back(argv[i]);
    if (s_args.empty()) s_args.emplace_back("zph10");
    // The pointers are taken after the last string is in place: while s_args grows, its strings
    // can move and earlier pointers would go stale.
    for (auto& a : s_args)
        s_argv.push_back(a.data());
    // Ends the array in the usual way for argv. It is not part of s_argc, which is counted from
    // the strings.
    s_argv.push_back(nullptr);
    s_argc = static_cast<int>(s_args.size());
    // The plain event dispatcher: each wait of the event pump costs less than
    // with the GLib one, and the pump waits a thousand times a second.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    // Built after QT_NO_GLIB is set, because Qt reads it when it creates the event dispatcher. Qt
    // keeps the object reachable as qApp.
    new App(s_argc, s_argv.data());
    static PreviewFilter filter;
    qApp->installEventFilter(&filter);
    g_app = new TApplication();
    g_app->wake_ = new QTimer();
    // Single-shot and precise, because process_messages starts it anew for each wait and the waits
    // may be just a few milliseconds long.
    g_app->wake_->setSingleShot(true);
    g_app->wake_->setTimerType(Qt::PreciseTimer);
    return g_app;
}

TApplication* ui_app() {
    if (!g_app) {
        char name[] = "zph10";
        // This array may live on the stack: ui_init copies the strings before Qt sees them.
        char* argv[] = {name, nullptr};
        ui_init(1, argv);
    }
    return g_app;
}

TApplication::~TApplication() {
    delete wake_;
}

void TApplication::call_idle() {
    if (!on_idle) return;
    // Idle work runs outside App::notify, so it needs its own catching of exceptions.
    ui_guard([this] {
        bool done = true;
        on_idle(done);
    });
}

void TApplication::process_messages(int max_wait_ms) {
    // The timer bounds the wait: processEvents returns after handling what is
    // pending, or after waiting for the next event (at worst the timer's).
    wake_->start(std::max(0, max_wait_ms));
    // A wait of 0 still starts the timer, which then fires at once, so the call does not sleep.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Runs after each round, with or without events, so a quiet program still gets its idle call
    // about every max_wait_ms.
    call_idle();
}

int TApplication::run() {
    // Cleared at the start, so the loop can be run again after it has ended; terminate takes
    // effect when called while it runs.
    quit_ = false;
    while (!quit_)
        process_messages();
    return code_;
}

void TApplication::terminate(int code) {
    // The round under way is finished first, including its idle call. run then returns the code.
    quit_ = true;
    code_ = code;
}

void TApplication::handle_exception(const std::exception* e) {
    // A null pointer stands for a thrown object that is not a std::exception, and is reported with
    // an empty text.
    const std::string what = e ? e->what() : "";
    if (on_exception)
        on_exception(what);
    else
        std::fprintf(stderr, "%s\n", what.c_str());
}

// Sends exceptions to the same place as App::notify, for code that is not called through Qt's
// event delivery.
void ui_guard(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        ui_app()->handle_exception(&e);
    } catch (...) {
        ui_app()->handle_exception(nullptr);
    }
}

void ui_screen_size(int* w, int* h) {
    // A forced size is returned without starting the application. Otherwise the primary screen is
    // asked, with 640 by 480 if there is none.
    if (g_screen_w > 0) {
        *w = g_screen_w;
        *h = g_screen_h;
        return;
    }
    ui_app();
    const QScreen* s = QGuiApplication::primaryScreen();
    const QRect r = s ? s->geometry() : QRect(0, 0, 640, 480);
    *w = r.width();
    *h = r.height();
}

// A width of 0 or less takes the forced size back.
void ui_set_screen_size(int w, int h) {
    g_screen_w = w;
    g_screen_h = h;
}

namespace {

// The control of the form that takes a key, and the key event as Qt builds it.
QWidget* key_target(TForm* form) {
    // With no focused control inside this form, the key goes to the form's own widget.
    QWidget* target = form->widget()->focusWidget();
    if (!target || target->window() != form->widget()) target = form->widget();
    return target;
}

QKeyEvent* new_key_event(int qt_key, int qt_modifiers, bool release) {
    QString text;
    // Edit boxes insert an event's text and not its key code, so printable ASCII keys need one.
    // Key 0x41 gives "a", with Shift "A", and with Ctrl or Alt no text, as such a key is a
    // command.
    if (qt_key >= 0x20 && qt_key < 0x7F && !(qt_modifiers & (UI_QT_CTRL | UI_QT_ALT))) {
        text = QChar(qt_key);
        if (!(qt_modifiers & UI_QT_SHIFT)) text = text.toLower();
    }
    return new QKeyEvent(release ? QEvent::KeyRelease : QEvent::KeyPress, qt_key,
                         Qt::KeyboardModifiers(qt_modifiers), text);
}

} // namespace

// Delivers the key before returning, by the same way as a real one, so the preview, the serial
// number and the handlers all take part.
void ui_inject_key(TForm* form, int qt_key, int qt_modifiers, bool release) {
    std::unique_ptr<QKeyEvent> e(new_key_event(qt_key, qt_modifiers, release));
    QApplication::sendEvent(key_target(form), e.get());
}

// Returns at once; the key is delivered in a later round of the event loop. The receiver is chosen
// now, by the focus at the time of this call.
void ui_post_key(TForm* form, int qt_key, int qt_modifiers, bool release) {
    // The event loop owns a posted event.
    QApplication::postEvent(key_target(form), new_key_event(qt_key, qt_modifiers, release));
}

void ui_inject_click(TControl* control, int qt_modifiers) {
    QWidget* w = control->widget();
    // The click is placed in the middle, so the release passes PanelWidget's test that it lies
    // inside the panel.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::KeyboardModifiers(qt_modifiers));
    QApplication::sendEvent(w, &press);
    // No button is held any more once the left one is released, hence NoButton as the state. A
    // panel reacts to this event, not to the press.
    QMouseEvent rel(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                    Qt::KeyboardModifiers(qt_modifiers));
    QApplication::sendEvent(w, &rel);
}
