// Draws the conversational forms' operation pictures (bmps/m_*.bmp) for the
// demo home: simple line drawings of each operation with its dimension
// lines; the control writes the dimension labels over them.
//   vtx_pictures DIRECTORY
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int W = 356, H = 405;
constexpr double PI = 3.14159265358979323846;

struct canvas {
    std::vector<uint8_t> px = std::vector<uint8_t>(W * H, 0); // 0 paper, 1 ink, 2 light
    void dot(int x, int y, uint8_t c = 1) {
        if (x >= 0 && x < W && y >= 0 && y < H) px[y * W + x] = c;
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
            const uint8_t rgb[3][3] = {{255, 255, 255}, {20, 20, 90}, {150, 150, 170}};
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
    return 0;
}
