// Draws the pictures of the demo home (bmps/*.bmp): the conversational
// forms' operations, the probing cycles, part and tool setup, digitizing,
// homing and the axis moves, the tilt table and the readout's symbols.
// Simple line drawings of what each one measures or moves, with their
// dimension lines; the control writes the labels over them. Pictures drawn
// over the screen with their paper left out get a light ink that shows on
// the screen's dark background.
//   vtx_pictures DIRECTORY
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int W = 356, H = 405;
constexpr double PI = 3.14159265358979323846;

struct canvas {
    int w = W, h = H;
    std::vector<uint8_t> px = std::vector<uint8_t>(W * H, 0); // 0 paper, 1 ink, 2 light
    bool on_screen = false; // paper left out over the screen: light ink
    canvas() = default;
    canvas(int width, int height, bool screen)
        : w(width), h(height), px(size_t(width) * size_t(height), 0), on_screen(screen) {}
    void dot(int x, int y, uint8_t c = 1) {
        if (x >= 0 && x < w && y >= 0 && y < h) px[y * w + x] = c;
    }
    void line(double x1, double y1, double x2, double y2, uint8_t c = 1, int dash = 0) {
        const double len = std::hypot(x2 - x1, y2 - y1);
        const int n = std::max(1, static_cast<int>(len * 2));
        for (int i = 0; i <= n; ++i) {
            if (dash && (static_cast<int>(i / 2.0) / dash) % 2) continue;
            const double t = double(i) / n;
            dot(static_cast<int>(std::lround(x1 + (x2 - x1) * t)),
                static_cast<int>(std::lround(y1 + (y2 - y1) * t)), c);
        }
    }
    void arc(double cx, double cy, double r, double a1, double a2, uint8_t c = 1, int dash = 0) {
        const int n = std::max(8, static_cast<int>(std::fabs(a2 - a1) * r / 2));
        double px0 = cx + r * std::cos(a1 * PI / 180), py0 = cy - r * std::sin(a1 * PI / 180);
        for (int i = 1; i <= n; ++i) {
            const double a = (a1 + (a2 - a1) * i / n) * PI / 180;
            const double x = cx + r * std::cos(a), y = cy - r * std::sin(a);
            if (!dash || (i / dash) % 2 == 0) line(px0, py0, x, y, c);
            px0 = x, py0 = y;
        }
    }
    void circle(double cx, double cy, double r, uint8_t c = 1, int dash = 0) {
        arc(cx, cy, r, 0, 360, c, dash);
    }
    void rect(double x1, double y1, double x2, double y2, uint8_t c = 1, int dash = 0) {
        line(x1, y1, x2, y1, c, dash);
        line(x2, y1, x2, y2, c, dash);
        line(x2, y2, x1, y2, c, dash);
        line(x1, y2, x1, y1, c, dash);
    }
    void rounded(double x1, double y1, double x2, double y2, double r, uint8_t c = 1) {
        line(x1 + r, y1, x2 - r, y1, c);
        line(x1 + r, y2, x2 - r, y2, c);
        line(x1, y1 + r, x1, y2 - r, c);
        line(x2, y1 + r, x2, y2 - r, c);
        arc(x2 - r, y1 + r, r, 0, 90, c);
        arc(x1 + r, y1 + r, r, 90, 180, c);
        arc(x1 + r, y2 - r, r, 180, 270, c);
        arc(x2 - r, y2 - r, r, 270, 360, c);
    }
    void arrow_head(double x, double y, double dx, double dy) {
        const double l = std::hypot(dx, dy);
        if (l == 0) return;
        dx /= l, dy /= l;
        line(x, y, x - 7 * dx + 3 * dy, y - 7 * dy - 3 * dx);
        line(x, y, x - 7 * dx - 3 * dy, y - 7 * dy + 3 * dx);
    }
    // A dimension line with arrows at both ends.
    void dim(double x1, double y1, double x2, double y2) {
        line(x1, y1, x2, y2);
        arrow_head(x2, y2, x2 - x1, y2 - y1);
        arrow_head(x1, y1, x1 - x2, y1 - y2);
    }
};

// 24-bit BMP, bottom-up rows, little-endian header fields.
bool write_bmp(const std::string& path, const canvas& c) {
    const int W = c.w, H = c.h;
    const int row = (W * 3 + 3) & ~3;
    const uint32_t size = 54 + row * H;
    std::vector<uint8_t> b(size, 0);
    auto u16 = [&](int at, uint32_t v) {
        b[at] = v & 0xFF;
        b[at + 1] = (v >> 8) & 0xFF;
    };
    auto u32 = [&](int at, uint32_t v) {
        u16(at, v & 0xFFFF);
        u16(at + 2, v >> 16);
    };
    b[0] = 'B', b[1] = 'M';
    u32(2, size);
    u32(10, 54);
    u32(14, 40);
    u32(18, W);
    u32(22, H);
    u16(26, 1);
    u16(28, 24);
    u32(34, row * H);
    u32(38, 2835);
    u32(42, 2835);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t p = c.px[y * W + x];
            static const uint8_t paper_rgb[3][3] = {{255, 255, 255}, {20, 20, 90}, {150, 150, 170}};
            static const uint8_t screen_rgb[3][3] = {
                {255, 255, 255}, {120, 235, 235}, {150, 170, 225}};
            const uint8_t(&rgb)[3][3] = c.on_screen ? screen_rgb : paper_rgb;
            uint8_t* o = &b[54 + (H - 1 - y) * row + x * 3];
            o[0] = rgb[p][2], o[1] = rgb[p][1], o[2] = rgb[p][0];
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// ---- the drawings ----------------------------------------------------------------

void side_view_hole(canvas& c, bool threads, bool pecks) {
    // Work piece in section with a hole, the Z levels as dashed lines.
    c.line(20, 150, 150, 150);
    c.line(200, 150, 340, 150);
    c.line(150, 150, 150, 330);
    c.line(200, 150, 200, 330);
    c.line(150, 330, 175, 350);
    c.line(200, 330, 175, 350);
    c.line(20, 150, 20, 390);
    c.line(340, 150, 340, 390);
    c.line(20, 390, 340, 390);
    c.line(10, 70, 345, 70, 2, 3);  // clearance
    c.line(10, 120, 345, 120, 2, 3); // rapid to depth
    c.dim(260, 150, 260, 345);       // depth
    c.dim(300, 70, 300, 150);        // clearance above the surface
    c.dim(100, 120, 100, 150);
    c.line(175, 20, 175, 360, 2, 2); // centre line
    if (threads)
        for (int y = 160; y < 320; y += 12) {
            c.line(150, y, 158, y + 6);
            c.line(200, y, 192, y + 6);
        }
    if (pecks)
        for (int y = 190; y < 330; y += 40)
            c.line(165, y, 185, y, 2);
}

void bolt_circle(canvas& c, int holes) {
    const double cx = 175, cy = 220, r = 95;
    c.circle(cx, cy, r, 2, 2);
    for (int i = 0; i < holes; ++i) {
        const double a = 30 + 360.0 * i / holes;
        c.circle(cx + r * std::cos(a * PI / 180), cy - r * std::sin(a * PI / 180), 12);
    }
    c.line(cx, cy, cx + r * std::cos(30 * PI / 180), cy - r * std::sin(30 * PI / 180));
    c.arc(cx, cy, 40, 0, 30);
    c.line(cx, cy, cx + 140, cy, 2, 2);
    c.dim(cx, cy + 8, cx + r, cy + 8);
    c.line(cx - 10, cy, cx + 10, cy);
    c.line(cx, cy - 10, cx, cy + 10);
    c.line(40, 20, 320, 20);
    c.line(40, 60, 320, 60, 2, 3);
}

void array_grid(canvas& c) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            c.circle(60 + i * 70, 300 - j * 70, 10);
    c.dim(60, 380, 130, 380);
    c.dim(110, 300, 110, 230);
    c.line(40, 20, 320, 20);
    c.line(40, 60, 320, 60, 2, 3);
}

void pocket_side(canvas& c) {
    c.line(20, 300, 100, 300);
    c.line(250, 300, 340, 300);
    c.line(100, 300, 100, 370);
    c.line(250, 300, 250, 370);
    c.line(100, 370, 250, 370);
    c.dim(280, 300, 280, 370);
    c.line(140, 300, 175, 350, 2, 2); // ramped
    c.line(210, 300, 210, 350, 2, 2); // straight
}

void draw(const std::string& name, canvas& c) {
    if (name == "m_line") {
        c.line(60, 300, 260, 110);
        c.circle(60, 300, 4);
        c.circle(260, 110, 4);
        c.line(60, 300, 300, 300, 2, 3);
        c.arc(60, 300, 120, 0, 43);
        c.dim(40, 280, 240, 90);
    } else if (name.rfind("m_arc", 0) == 0 || name.rfind("ma180", 0) == 0) {
        const bool cw = name.find("ccw") == std::string::npos;
        const bool big = name.rfind("ma180", 0) == 0;
        const double cx = 200, cy = 210, r = 110;
        const double a1 = big ? -60 : 20, a2 = big ? 200 : 160;
        c.arc(cx, cy, r, a1, a2);
        c.line(cx, cy, cx + r * std::cos(a1 * PI / 180), cy - r * std::sin(a1 * PI / 180), 2);
        c.line(cx, cy, cx + r * std::cos(a2 * PI / 180), cy - r * std::sin(a2 * PI / 180), 2);
        c.circle(cx, cy, 4);
        c.dim(cx, cy, cx + r * std::cos(100 * PI / 180), cy - r * std::sin(100 * PI / 180));
        const double ah = cw ? a1 : a2;
        c.arrow_head(cx + r * std::cos(ah * PI / 180), cy - r * std::sin(ah * PI / 180),
                     (cw ? 1 : -1) * std::sin(ah * PI / 180),
                     (cw ? 1 : -1) * std::cos(ah * PI / 180));
    } else if (name == "m_drls" || name == "m_drlpk" || name == "m_drldh") {
        side_view_hole(c, false, name != "m_drls");
    } else if (name == "m_taps" || name == "m_rtaps") {
        side_view_hole(c, true, name == "m_rtaps");
    } else if (name == "m_drlb" || name == "m_drlpkb" || name == "m_drldhb" || name == "m_tapbh" ||
               name == "m_rtapbh") {
        bolt_circle(c, 6);
    } else if (name == "m_drla" || name == "m_drlpka" || name == "m_drldha" || name == "m_tapa" ||
               name == "m_rtapa") {
        array_grid(c);
    } else if (name == "m_face") {
        c.rect(40, 40, 300, 250);
        for (int y = 60; y < 240; y += 30)
            c.line(40, y, 300, y, 2);
        c.dim(40, 30, 300, 30);
        c.dim(310, 40, 310, 250);
        c.line(20, 320, 330, 320);
        c.line(20, 340, 330, 340, 2, 3);
        c.dim(340, 320, 340, 340);
    } else if (name == "m_rpock") {
        c.rounded(60, 30, 300, 230, 30);
        c.rounded(90, 60, 270, 200, 15, 2);
        c.dim(60, 20, 300, 20);
        c.dim(310, 30, 310, 230);
        c.line(170, 120, 190, 140);
        c.line(170, 140, 190, 120);
        pocket_side(c);
    } else if (name == "m_cpock" || name == "m_cpockn") {
        c.circle(180, 130, 105);
        if (name == "m_cpock") {
            c.circle(180, 130, 70, 2);
            c.circle(180, 130, 35, 2);
        }
        c.dim(75, 130, 285, 130);
        pocket_side(c);
    } else if (name == "m_ir_frm" || name == "m_or_frm") {
        const bool outside = name == "m_or_frm";
        c.rounded(70, 40, 290, 220, 25);
        if (outside)
            c.rounded(55, 25, 305, 235, 35, 2);
        else
            c.rounded(85, 55, 275, 205, 12, 2);
        c.dim(70, 30, 290, 30);
        c.dim(300, 40, 300, 220);
        pocket_side(c);
    } else if (name == "m_ic_frm" || name == "m_oc_frm") {
        c.circle(180, 130, 95);
        c.circle(180, 130, name == "m_oc_frm" ? 110 : 80, 2);
        c.dim(85, 130, 275, 130);
        pocket_side(c);
    } else if (name == "m_trdi" || name == "m_trde") {
        side_view_hole(c, true, false);
        c.circle(175, 380, 18, 2);
    } else if (name == "m_repeat") {
        for (int i = 0; i < 3; ++i)
            c.rect(60 + i * 100, 50 + i * 45, 120 + i * 100, 90 + i * 45);
        c.dim(60, 200, 160, 200);
        c.dim(40, 50, 40, 95);
        c.line(10, 140, 40, 140);
        c.line(25, 125, 25, 155);
        c.line(20, 330, 340, 330, 2, 3);
    } else if (name == "m_mirror") {
        c.line(20, 170, 340, 170, 2, 3);
        c.rect(120, 60, 200, 130);
        c.rect(120, 210, 200, 280, 2);
        c.dim(230, 170, 230, 130);
        c.line(20, 340, 340, 340, 2, 3);
    } else if (name == "m_rotate") {
        const double cx = 180, cy = 170;
        for (int i = 0; i < 4; ++i) {
            const double a = (20 + 90 * i) * PI / 180;
            const double x = cx + 100 * std::cos(a), y = cy - 100 * std::sin(a);
            c.rect(x - 18, y - 12, x + 18, y + 12, i == 0 ? 1 : 2);
            c.line(cx, cy, x, y, 2, 2);
        }
        c.arc(cx, cy, 50, 20, 110);
        c.circle(cx, cy, 4);
        c.line(20, 330, 340, 330, 2, 3);
    }
}


// A picture name made of two parts, kept for the program's run.
const char* strdup_name(const char* a, const char* b) {
    static std::deque<std::string> names; // stays where it is as names are added
    names.push_back(std::string(a) + b);
    return names.back().c_str();
}

// ---- setup, probing and digitizing pictures --------------------------------------

// Mirrors and turns points of a picture drawn for one orientation: the
// drawing functions below take a transform so that one drawing serves the
// sides and corners of a cycle.
struct placed {
    canvas& c;
    int turn = 0;        // quarter turns, counter-clockwise on the screen
    bool mirror = false; // left-right before the turn
    double cx, cy;       // the centre the picture turns about
    void map(double& x, double& y) const {
        double dx = x - cx, dy = y - cy;
        if (mirror) dx = -dx;
        for (int i = 0; i < (turn & 3); ++i) {
            const double t = dx;
            dx = dy;
            dy = -t;
        }
        x = cx + dx, y = cy + dy;
    }
    void line(double x1, double y1, double x2, double y2, uint8_t col = 1, int dash = 0) const {
        map(x1, y1), map(x2, y2);
        c.line(x1, y1, x2, y2, col, dash);
    }
    void circle(double x, double y, double r, uint8_t col = 1) const {
        map(x, y);
        c.circle(x, y, r, col);
    }
    void rect(double x1, double y1, double x2, double y2, uint8_t col = 1) const {
        line(x1, y1, x2, y1, col), line(x2, y1, x2, y2, col);
        line(x2, y2, x1, y2, col), line(x1, y2, x1, y1, col);
    }
    void arrow(double x1, double y1, double x2, double y2) const {
        map(x1, y1), map(x2, y2);
        c.line(x1, y1, x2, y2);
        c.arrow_head(x2, y2, x2 - x1, y2 - y1);
    }
    void dim(double x1, double y1, double x2, double y2) const {
        map(x1, y1), map(x2, y2);
        c.dim(x1, y1, x2, y2);
    }
};

// The probe seen from above: its ball and the stylus's shadow.
void probe_tip(const placed& p, double x, double y) {
    p.circle(x, y, 6);
    p.circle(x, y, 2);
}

// Part setup along X from the left (mirrored: from the right): the edge
// finder touches the part's left edge; its diameter and the part position
// of the edge are dimensioned, the approach is the arrow at the top.
void part_setup_x_side(canvas& c, bool from_right) {
    const placed p{c, 0, from_right, 90, 90};
    p.rect(95, 55, 175, 170);
    p.circle(83, 100, 12);
    p.line(71, 82, 71, 96, 2), p.line(95, 82, 95, 96, 2);
    p.dim(71, 86, 95, 86);
    p.arrow(20, 30, 78, 30);
    p.line(95, 170, 95, 178, 2, 2);
    p.line(5, 55, 5, 178, 2, 2);
    p.dim(5, 165, 95, 165);
}

// Part setup centred between two faces along X (turned: along Y).
void part_setup_centre(canvas& c, bool along_y) {
    const placed p{c, along_y ? 1 : 0, false, 90, 90};
    p.rect(10, 50, 60, 130);
    p.rect(120, 50, 170, 130);
    p.circle(90, 90, 12);
    p.line(90, 20, 90, 160, 2, 2);
    p.arrow(90, 90, 70, 90);
    p.arrow(90, 90, 110, 90);
}

// Part setup along Y from the front (-) or the back (+), seen from above.
void part_setup_y_side(canvas& c, bool from_back) {
    if (!from_back) {
        c.rect(40, 10, 175, 95);
        c.circle(110, 107, 12);
        c.line(98, 100, 98, 122, 2), c.line(122, 100, 122, 122, 2);
        c.dim(98, 118, 122, 118);
        c.line(140, 175, 140, 125);
        c.arrow_head(140, 125, 0, -1);
        c.line(30, 95, 175, 95, 2, 2);
        c.dim(30, 40, 30, 95);
    } else {
        c.rect(40, 85, 175, 170);
        c.circle(110, 73, 12);
        c.line(98, 55, 98, 78, 2), c.line(122, 55, 122, 78, 2);
        c.dim(98, 60, 122, 60);
        c.line(150, 5, 150, 50);
        c.arrow_head(150, 50, 0, 1);
        c.line(30, 85, 175, 85, 2, 2);
        c.dim(30, 85, 30, 140);
    }
}

// Part setup in Z, seen from the side: the tool's tip on the part's top.
void part_setup_z(canvas& c) {
    c.rect(20, 110, 170, 170);
    c.rect(82, 20, 108, 80);
    c.line(85, 80, 85, 104), c.line(105, 80, 105, 104);
    c.line(85, 104, 95, 110), c.line(105, 104, 95, 110);
    c.line(5, 110, 175, 110, 2, 2);
    c.dim(60, 60, 60, 110);
}

// A rotary axis seen along its axis: the table, its zero mark and the way
// the approach turns it (-1 clockwise, +1 counter-clockwise, 0 the zero).
void part_setup_rotary(canvas& c, int side) {
    c.circle(90, 95, 60);
    c.circle(90, 95, 6);
    c.line(90, 95, 90, 30);
    c.line(90, 25, 90, 10, 2, 2);
    if (side != 0) {
        const double a1 = side > 0 ? 110 : 70, a2 = side > 0 ? 160 : 20;
        c.arc(90, 95, 72, a1, a2);
        const double a = a2 * PI / 180;
        c.arrow_head(90 + 72 * std::cos(a), 95 - 72 * std::sin(a), side > 0 ? -std::sin(a) : std::sin(a),
                     side > 0 ? -std::cos(a) : std::cos(a));
    } else {
        c.line(80, 20, 100, 20);
    }
}

// Probing cycles, 160 by 145, seen from above.
void probe_bore(canvas& c) {
    const placed p{c, 0, false, 80, 72};
    p.rect(5, 5, 155, 140, 2);
    p.circle(80, 72, 50);
    probe_tip(p, 80, 72);
    for (int i = 0; i < 4; ++i) {
        const placed q{c, i, false, 80, 72};
        q.arrow(88, 72, 126, 72);
    }
}

// A boss probed from four sides, the first touch from the side given
// (0 left, 1 front, 2 right, 3 back).
void probe_boss(canvas& c, int first) {
    const placed p{c, 0, false, 80, 72};
    p.circle(80, 72, 35);
    for (int i = 0; i < 4; ++i) {
        const placed q{c, i, false, 80, 72};
        q.arrow(140, 72, 120, 72);
    }
    const placed f{c, (first + 2) & 3, false, 80, 72};
    probe_tip(f, 147, 72);
}

// A slot along Y probed across X (turned: a slot along X probed across Y).
void probe_slot(canvas& c, bool across_y) {
    const placed p{c, across_y ? 1 : 0, false, 80, 72};
    p.line(40, 0, 40, 145), p.line(120, 0, 120, 145);
    p.line(80, 0, 80, 145, 2, 2);
    probe_tip(p, 80, 72);
    p.arrow(88, 72, 114, 72);
    p.arrow(72, 72, 46, 72);
}

void probe_pocket(canvas& c) {
    const placed p{c, 0, false, 80, 72};
    p.rect(25, 17, 135, 127);
    probe_tip(p, 80, 72);
    for (int i = 0; i < 4; ++i) {
        const placed q{c, i, false, 80, 72};
        q.arrow(88, 72, 125, 72);
    }
}

// A web along Y probed from both sides across X, first from the side given.
void probe_web(canvas& c, int first) {
    const bool along_x = first == 1 || first == 3;
    const placed p{c, along_x ? 1 : 0, first == 2 || first == 3, 80, 72};
    p.rect(65, 0, 95, 145);
    p.arrow(20, 72, 58, 72);
    p.arrow(140, 72, 102, 72);
    probe_tip(p, 14, 72);
}

// An inside corner (the walls at the right and the back, turned for the
// others) probed along both axes.
void probe_inside_corner(canvas& c, int corner) {
    const placed p{c, corner, false, 80, 72};
    p.line(30, 25, 140, 25), p.line(140, 25, 140, 135);
    probe_tip(p, 90, 75);
    p.arrow(97, 75, 133, 75);
    p.arrow(90, 68, 90, 32);
}

// An outside corner of a block probed along both axes; second_first: the
// touch along Y comes before the one along X.
void probe_outside_corner(canvas& c, int corner, bool second_first) {
    const placed p{c, corner, false, 80, 72};
    p.rect(70, 62, 160, 150);
    p.arrow(15, 100, 62, 100);
    p.arrow(110, 10, 110, 55);
    probe_tip(p, second_first ? 110 : 15, second_first ? 10 : 100);
}

// One axis touched: 0 X-, 1 X+, 2 Y-, 3 Y+ from above, 4 Z- from the side.
void probe_axis(canvas& c, int which) {
    if (which == 4) {
        c.rect(20, 90, 140, 140);
        c.line(80, 10, 80, 70);
        c.circle(80, 76, 6);
        c.arrow_head(80, 84, 0, 1);
        c.line(5, 90, 155, 90, 2, 2);
        return;
    }
    static const int turns[4] = {2, 0, 1, 3};
    const placed p{c, turns[which], false, 80, 72};
    p.rect(100, 20, 150, 125);
    probe_tip(p, 40, 72);
    p.arrow(48, 72, 94, 72);
}

// The rotation of a part: two touches along one edge of a turned block,
// the edge given by the side (0 left, 1 front, 2 right, 3 back).
void probe_rotation(canvas& c, int side) {
    const placed p{c, side, false, 80, 72};
    const double a = 10 * PI / 180;
    const double x0 = 100, y0 = 20, len = 110;
    const double x1 = x0 - len * std::sin(a), y1 = y0 + len * std::cos(a);
    p.line(x0, y0, x1, y1);
    p.line(x0, y0, 155, y0 + 55 * std::tan(a));
    p.line(x1, y1, 155, y1 + 55 * std::tan(a));
    p.line(x0, y0, x0, 140, 2, 2);
    for (double t : {0.25, 0.75}) {
        const double x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
        p.arrow(x - 45, y, x - 8, y);
    }
}

// Tool setup: the tool above the height reference (with_ref: the reference
// height is set at a block, else at the fixed home), and the tool's
// diameter.
void tool_height(canvas& c, bool fixed_home) {
    const double tip = 125;
    c.rect(60, 20, 90, 80);
    c.line(64, 80, 64, tip - 8), c.line(86, 80, 86, tip - 8);
    c.line(64, tip - 8, 75, tip), c.line(86, tip - 8, 75, tip);
    c.rect(15, 150, c.w - 10, 175);
    if (!fixed_home) c.rect(100, 40, 140, 150, 2);
    c.line(5, tip, c.w - 5, tip, 2, 2);
    c.dim(30, tip, 30, 150);
    c.dim(100, 30, 100, tip);
}

void tool_diameter(canvas& c) {
    c.rect(25, 20, 55, 70);
    c.line(29, 70, 29, 110), c.line(51, 70, 51, 110);
    c.line(29, 110, 40, 120), c.line(51, 110, 40, 120);
    c.line(29, 80, 29, 100, 2), c.line(51, 80, 51, 100, 2);
    c.dim(29, 98, 51, 98);
}

// Digitizing: a surface probed on a grid, a part traced round its centre,
// an outline followed by the probe, a single touch.
void digitize_grid(canvas& c) {
    const int w = c.w, h = c.h;
    for (int i = 0; i <= 6; ++i) {
        const double t = i / 6.0;
        c.line(20 + t * (w - 60), h - 20, 40 + t * (w - 60), 30, 2);
    }
    for (int j = 0; j <= 5; ++j) {
        const double t = j / 5.0;
        const double y = h - 20 - t * (h - 50);
        const double bump = 18 * std::sin(t * PI);
        c.line(20 + 20 * t, y - bump * 0.2, w - 40 + 20 * t, y - bump);
    }
    c.circle(w / 2.0, h / 2.0 - 10, 6);
    c.line(w / 2.0, h / 2.0 - 16, w / 2.0, 5);
}

void digitize_radial(canvas& c) {
    const double cx = c.w / 2.0, cy = c.h / 2.0;
    for (double r : {15.0, 30.0, 45.0})
        c.circle(cx, cy, std::min(r, c.w / 2.0 - 5), r < 40 ? 2 : 1);
    c.circle(cx, cy, 3);
    c.line(cx, cy, cx + 40, cy - 25, 1, 2);
    c.arrow_head(cx + 40, cy - 25, 1, -0.6);
}

void digitize_contour(canvas& c) {
    const double w = c.w, h = c.h;
    c.rounded(30, 25, w - 30, h - 25, 25);
    c.rounded(18, 13, w - 18, h - 13, 37, 2);
    c.circle(18, h / 2.0, 6);
    c.arrow_head(18, h / 2.0 - 20, 0, -1);
}

void digitize_touch(canvas& c) {
    const double w = c.w, h = c.h;
    c.rect(10, h - 40, w - 10, h - 10);
    c.line(w / 2, 10, w / 2, h - 60);
    c.circle(w / 2, h - 54, 6);
    c.arrow_head(w / 2, h - 44, 0, 1);
}

// Homing and the axis moves: the machine's axes with the way they move.
void axis_move(canvas& c, int axis) {
    const double cx = c.w / 2.0, cy = c.h / 2.0;
    if (axis == 0) {
        c.dim(10, cy, c.w - 10, cy);
        c.rect(cx - 20, cy - 25, cx + 20, cy + 25);
    } else if (axis == 1) {
        c.dim(cx - 30, c.h - 15, cx + 30, 15);
        c.rect(cx - 20, cy - 15, cx + 20, cy + 15);
    } else if (axis == 2) {
        c.dim(cx, 10, cx, c.h - 10);
        c.rect(cx - 15, cy - 30, cx + 15, cy + 10);
    } else {
        c.circle(cx, cy, 30);
        c.circle(cx, cy, 4);
        c.arc(cx, cy, 40, 30, 150);
        c.arrow_head(cx - 40 * std::cos(30 * PI / 180), cy - 40 * std::sin(30 * PI / 180), 0.5, 1);
    }
}

void home_set(canvas& c, bool rotary) {
    if (rotary) {
        axis_move(c, 3);
        return;
    }
    const double w = c.w, h = c.h;
    c.rect(10, h - 40, w - 10, h - 15);
    c.rect(w / 2 - 30, 15, w / 2 + 30, 60);
    c.line(w / 2, 60, w / 2, h - 60);
    c.dim(20, 30, 20, h - 45);
    c.dim(w / 2 + 40, h - 55, w - 20, h - 55);
}

// ---- readout symbols and the tilt table ----------------------------------------

// A line two pixels wide: the readout stretches its symbols, which must not
// lose their strokes on the way.
void thick_line(canvas& c, double x1, double y1, double x2, double y2) {
    for (double d : {-0.5, 0.5}) {
        const double l = std::hypot(x2 - x1, y2 - y1);
        const double nx = l > 0 ? -(y2 - y1) / l * d : d, ny = l > 0 ? (x2 - x1) / l * d : 0;
        c.line(x1 + nx, y1 + ny, x2 + nx, y2 + ny);
    }
}

void thick_circle(canvas& c, double cx, double cy, double r) {
    c.circle(cx, cy, r);
    c.circle(cx, cy, r - 1);
}

// A handwheel seen face on: rim, hub, three spokes and the crank's knob.
void handwheel(canvas& c, double cx, double cy, double r) {
    thick_circle(c, cx, cy, r);
    thick_circle(c, cx, cy, r * 0.22);
    for (int i = 0; i < 3; ++i) {
        const double a = (90 + 120 * i) * PI / 180;
        thick_line(c, cx + r * 0.22 * std::cos(a), cy - r * 0.22 * std::sin(a),
                   cx + r * std::cos(a), cy - r * std::sin(a));
    }
    const double a = 30 * PI / 180;
    const double kx = cx + r * 0.75 * std::cos(a), ky = cy - r * 0.75 * std::sin(a);
    for (double k = 1; k <= r * 0.18; k += 1)
        c.circle(kx, ky, k);
}

// The readout's symbol of an axis moved by hand (a handwheel or a scale):
// the handwheel.
void manual_axis_symbol(canvas& c) {
    handwheel(c, c.w / 2.0, c.h / 2.0, std::min(c.w, c.h) / 2.0 - 3);
}

// The readout's symbol of a Z moved by hand (no drive of its own): a smaller
// handwheel with the up and down arrow of the quill beside it.
void manual_z_symbol(canvas& c) {
    const double r = c.h / 2.0 - 3;
    handwheel(c, r + 4, c.h / 2.0, r);
    const double x = c.w - 8;
    thick_line(c, x, 4, x, c.h - 4);
    for (double y : {4.0, double(c.h - 4)}) {
        const double dy = y < c.h / 2.0 ? 1 : -1;
        thick_line(c, x, y, x - 5, y + 7 * dy);
        thick_line(c, x, y, x + 5, y + 7 * dy);
    }
}

// Small letters a, b and c of height h at (x, y), the top left, in strokes.
void letter(canvas& c, char l, double x, double y, double h) {
    const double r = h * 0.3, cy = y + h - r;
    switch (l) {
    case 'a':
        c.circle(x + r, cy, r);
        c.line(x + 2 * r, cy - r, x + 2 * r, y + h);
        break;
    case 'b':
        c.circle(x + r, cy, r);
        c.line(x, y, x, y + h);
        break;
    default:
        c.arc(x + r, cy, r, 45, 315);
        break;
    }
}

// Geometry of the tilt table seen from the side: the pivot, the platter's
// arm to the strut, and the strut's anchor on the base.
struct tilt_geometry {
    double px = 60, py = 120;  // pivot
    double qx = 250, qy = 165; // the strut's anchor on the base
    double angle = 18;         // the platter's tilt, degrees
    double arm = 170;          // pivot to the strut's joint under the platter
    double rx() const { return px + arm * std::cos(angle * PI / 180); }
    double ry() const { return py - arm * std::sin(angle * PI / 180); }
};

// The tilt table: base, pivot, the tilted platter with the rotary axis on
// it, the strut that tilts it, and the tilt's arc.
void tilt_table(canvas& c) {
    const tilt_geometry g;
    const double a = g.angle * PI / 180, ca = std::cos(a), sa = std::sin(a);
    c.rect(20, 165, 300, 190);                      // base
    c.rect(g.px - 18, g.py, g.px + 18, 165);        // pivot's stand
    c.circle(g.px, g.py, 8);                        // pivot
    // The platter: a slab along the arm, above it.
    const double len = 240, th = 18;
    auto pt = [&](double u, double v, double* x, double* y) {
        *x = g.px + u * ca - v * sa;
        *y = g.py - u * sa - v * ca;
    };
    double x1, y1, x2, y2, x3, y3, x4, y4;
    pt(-20, 8, &x1, &y1), pt(len, 8, &x2, &y2), pt(len, 8 + th, &x3, &y3), pt(-20, 8 + th, &x4, &y4);
    c.line(x1, y1, x2, y2), c.line(x2, y2, x3, y3), c.line(x3, y3, x4, y4), c.line(x4, y4, x1, y1);
    // The rotary axis on the platter: its housing and the face plate.
    double hx, hy;
    pt(120, 8 + th + 25, &hx, &hy);
    c.circle(hx, hy, 22);
    c.circle(hx, hy, 5);
    double ax1, ay1, ax2, ay2;
    pt(60, 8 + th + 25, &ax1, &ay1), pt(200, 8 + th + 25, &ax2, &ay2);
    c.line(ax1, ay1, ax2, ay2, 2, 3); // the rotary's axis line
    // The strut from the base to the joint under the platter.
    c.circle(g.qx, g.qy - 4, 5);
    c.circle(g.rx(), g.ry(), 5);
    thick_line(c, g.qx, g.qy - 4, g.rx(), g.ry());
    double jx, jy;
    pt(g.arm, 8, &jx, &jy);
    c.line(g.rx() - 5 * sa, g.ry() - 5 * ca, jx, jy); // the joint's bracket
    // The tilt: an arc about the pivot with its arrow.
    c.arc(g.px, g.py, 95, 0, g.angle + 8, 2);
    const double e = (g.angle + 8) * PI / 180;
    c.arrow_head(g.px + 95 * std::cos(e), g.py - 95 * std::sin(e), -std::sin(e), -std::cos(e));
    c.line(g.px, g.py, g.px + 110, g.py, 2, 2); // the level
}

// The triangle of the tilt: a from the pivot to the strut's joint, b from
// the pivot to the strut's anchor, c the strut; each side named beside it.
void tilt_sides(canvas& c) {
    const tilt_geometry g;
    // The ground under the pivot and under the strut's anchor.
    for (double x : {g.px, g.qx}) {
        const double y = x == g.px ? g.py + 10 : g.qy + 5;
        c.line(x - 15, y, x + 15, y);
        for (double h = x - 12; h <= x + 12; h += 6)
            c.line(h, y, h - 5, y + 6);
    }
    c.circle(g.px, g.py, 6);
    c.circle(g.qx, g.qy - 4, 5);
    c.circle(g.rx(), g.ry(), 5);
    thick_line(c, g.px, g.py, g.rx(), g.ry());
    c.line(g.px, g.py, g.qx, g.qy - 4, 1, 0);
    thick_line(c, g.qx, g.qy - 4, g.rx(), g.ry());
    const double sides[3][4] = {{g.px, g.py, g.rx(), g.ry()},
                                {g.px, g.py, g.qx, g.qy - 4},
                                {g.qx, g.qy - 4, g.rx(), g.ry()}};
    // Dimension lines beside the sides, on the side away from the triangle.
    const double mx = (g.px + g.qx + g.rx()) / 3, my = (g.py + g.qy + g.ry()) / 3;
    for (int i = 0; i < 3; ++i) {
        const double x1 = sides[i][0], y1 = sides[i][1], x2 = sides[i][2], y2 = sides[i][3];
        const double l = std::hypot(x2 - x1, y2 - y1);
        double nx = -(y2 - y1) / l, ny = (x2 - x1) / l;
        const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
        if ((mx - cx) * nx + (my - cy) * ny > 0) nx = -nx, ny = -ny;
        const double off = 16;
        c.dim(x1 + nx * off, y1 + ny * off, x2 + nx * off, y2 + ny * off);
        letter(c, "abc"[i], cx + nx * (off + 14) - 6, cy + ny * (off + 14) - 8, 16);
    }
}

// Finding the centre of rotation: the rotary axis seen along its axis, a
// plate on it turned by `turn` degrees with the reference ball, and the
// probe coming down on the ball. The fifth axis is seen from the other side.
void tilt_centre(canvas& c, double turn, bool fifth) {
    const placed p{c, 0, fifth, 140, 90};
    const double cx = 140, cy = 135, r = 34;
    p.circle(cx, cy, r);
    p.circle(cx, cy, 4);
    const double a = turn * PI / 180;
    const double ux = std::cos(a), uy = -std::sin(a); // along the plate
    const double vx = std::sin(a), vy = std::cos(a);  // the plate's normal, up at 0
    auto at = [&](double u, double v, double* x, double* y) {
        *x = cx + u * ux - v * vx;
        *y = cy + u * uy - v * vy;
    };
    double x1, y1, x2, y2, x3, y3, x4, y4;
    at(-60, r, &x1, &y1), at(60, r, &x2, &y2), at(60, r + 10, &x3, &y3), at(-60, r + 10, &x4, &y4);
    p.line(x1, y1, x2, y2), p.line(x2, y2, x3, y3), p.line(x3, y3, x4, y4), p.line(x4, y4, x1, y1);
    // The ball on its stem, standing out of the plate.
    double sx, sy, bx, by;
    at(20, r + 10, &sx, &sy), at(20, r + 30, &bx, &by);
    p.line(sx, sy, bx, by);
    p.circle(bx, by, 10);
    // The probe straight above the ball, its touch downwards.
    p.line(bx, 4, bx, by - 26);
    p.circle(bx, by - 21, 5);
    p.arrow(bx + 22, by - 40, bx + 22, by - 14);
    // The turn of the axis from level: an arc from the top of the axis.
    if (turn != 0) {
        double ax = cx, ay = cy;
        p.map(ax, ay);
        const double t = fifth ? -turn : turn;
        c.arc(ax, ay, 24, 90 + std::min(0.0, t), 90 + std::max(0.0, t), 2);
    }
}

struct setup_picture {
    const char* name;
    int w, h;
    bool on_screen;
    std::function<void(canvas&)> draw;
};

std::vector<setup_picture> setup_pictures() {
    std::vector<setup_picture> v = {
        {"mstxlft", 180, 180, true, [](canvas& c) { part_setup_x_side(c, false); }},
        {"mstxrgt", 180, 180, true, [](canvas& c) { part_setup_x_side(c, true); }},
        {"mstxctr", 180, 180, true, [](canvas& c) { part_setup_centre(c, false); }},
        {"mstyfnt", 180, 180, true, [](canvas& c) { part_setup_y_side(c, false); }},
        {"mstybck", 180, 180, true, [](canvas& c) { part_setup_y_side(c, true); }},
        {"mstyctr", 180, 180, true, [](canvas& c) { part_setup_centre(c, true); }},
        {"mstzpos", 180, 180, true, part_setup_z},
        {"mstrtneg", 180, 180, true, [](canvas& c) { part_setup_rotary(c, -1); }},
        {"mstrtzro", 180, 180, true, [](canvas& c) { part_setup_rotary(c, 0); }},
        {"mstrtpos", 180, 180, true, [](canvas& c) { part_setup_rotary(c, 1); }},
        {"m_bore", 160, 145, false, probe_bore},
        {"m_xslot", 160, 145, false, [](canvas& c) { probe_slot(c, false); }},
        {"m_yslot", 160, 145, false, [](canvas& c) { probe_slot(c, true); }},
        {"m_prbsqr", 160, 145, false, probe_pocket},
        {"m_toolh1", 155, 180, true, [](canvas& c) { tool_height(c, false); }},
        {"m_toolh2", 146, 180, true, [](canvas& c) { tool_height(c, true); }},
        {"m_toold1", 80, 140, true, tool_diameter},
        {"m_digm1", 185, 135, false, digitize_grid},
        {"m_digm3", 120, 135, false, digitize_radial},
        {"m_digm2", 185, 135, false, digitize_contour},
        {"m_digm4", 100, 135, false, digitize_touch},
        {"m_xmove", 95, 140, true, [](canvas& c) { axis_move(c, 0); }},
        {"m_ymove", 95, 140, true, [](canvas& c) { axis_move(c, 1); }},
        {"m_zmove", 95, 140, true, [](canvas& c) { axis_move(c, 2); }},
        {"m_rtable", 95, 140, true, [](canvas& c) { axis_move(c, 3); }},
        {"m_mhset", 209, 159, false, [](canvas& c) { home_set(c, false); }},
        {"m_rhset", 209, 159, false, [](canvas& c) { home_set(c, true); }},
        // The readout's symbols, drawn over the readout with their paper left out.
        {"mmansym", 48, 36, true, manual_axis_symbol},
        {"mmanzsym", 48, 36, true, manual_z_symbol},
        // The tilt table's screens, at the sizes they are drawn in.
        {"mtilttable6", 323, 200, false, tilt_table},
        {"mtiltABC", 300, 206, false, tilt_sides},
        // Centre finding: the three points of the fourth axis (point 1 to 3:
        // pictures 2, 1, 3) and of the fifth (5, 6, 4).
        {"mtiltcenter2", 280, 180, false, [](canvas& c) { tilt_centre(c, 35, false); }},
        {"mtiltcenter1", 280, 180, false, [](canvas& c) { tilt_centre(c, 0, false); }},
        {"mtiltcenter3", 280, 180, false, [](canvas& c) { tilt_centre(c, -35, false); }},
        {"mtiltcenter5", 280, 180, false, [](canvas& c) { tilt_centre(c, 35, true); }},
        {"mtiltcenter6", 280, 180, false, [](canvas& c) { tilt_centre(c, 0, true); }},
        {"mtiltcenter4", 280, 180, false, [](canvas& c) { tilt_centre(c, -35, true); }},
    };
    // The grid and radial set-up pictures, one for each language.
    for (const char* lang : {"eng", "spa", "frc"}) {
        v.push_back({strdup_name("m_grd", lang), 160, 115, false, digitize_grid});
        v.push_back({strdup_name("m_rad", lang), 160, 115, false, digitize_radial});
    }
    static const char sides[4] = {'l', 'f', 'r', 'b'};
    for (int i = 0; i < 4; ++i) {
        v.push_back({strdup_name("m_boss", std::string(1, sides[i]).c_str()), 160, 145, false,
                     [i](canvas& c) { probe_boss(c, i); }});
        v.push_back({strdup_name("m_web", std::string(1, sides[i]).c_str()), 160, 145, false,
                     [i](canvas& c) { probe_web(c, i); }});
        v.push_back({strdup_name("m_csr_", std::string(1, sides[i]).c_str()), 160, 145, false,
                     [i](canvas& c) { probe_rotation(c, i); }});
        v.push_back({strdup_name("m_incor", std::to_string(i + 1).c_str()), 160, 145, false,
                     [i](canvas& c) { probe_inside_corner(c, i); }});
    }
    for (int i = 0; i < 8; ++i)
        v.push_back({strdup_name("moutcor", std::to_string(i + 1).c_str()), 160, 145, false,
                     [i](canvas& c) { probe_outside_corner(c, i / 2, i % 2 == 1); }});
    for (int i = 0; i < 5; ++i)
        v.push_back({strdup_name("m_axis", std::to_string(i + 1).c_str()), 160, 145, false,
                     [i](canvas& c) { probe_axis(c, i); }});
    return v;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vtx_pictures DIRECTORY\n");
        return 2;
    }
    static const char* const names[] = {
        "m_line",  "m_arccw",  "m_arcccw", "ma180cw",  "ma180ccw", "m_drls",   "m_drlpk",
        "m_drldh", "m_drlb",   "m_drlpkb", "m_drldhb", "m_drla",   "m_drlpka", "m_drldha",
        "m_taps",  "m_rtaps",  "m_tapbh",  "m_rtapbh", "m_tapa",   "m_rtapa",  "m_face",
        "m_rpock", "m_cpock",  "m_cpockn", "m_ir_frm", "m_or_frm", "m_ic_frm", "m_oc_frm",
        "m_trdi",  "m_trde",   "m_repeat", "m_mirror", "m_rotate"};
    for (const char* n : names) {
        canvas c;
        draw(n, c);
        const std::string path = std::string(argv[1]) + "/" + n + ".bmp";
        if (!write_bmp(path, c)) {
            std::fprintf(stderr, "vtx_pictures: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    for (const setup_picture& p : setup_pictures()) {
        canvas c(p.w, p.h, p.on_screen);
        p.draw(c);
        const std::string path = std::string(argv[1]) + "/" + p.name + ".bmp";
        if (!write_bmp(path, c)) {
            std::fprintf(stderr, "vtx_pictures: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
