// The drawing reader: generated drawings against what an independent reader
// found in them, hand-written ENTITIES sections for the cases that matter,
// polyline bulges at many orientations, refused files and memory exhaustion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>
#include <vector>

#include "zph10/dxf/dxf_entities.h"
#include "zph10/dxf/dxf_reader.h"

namespace {

struct Counts {
    int points = 0, lines = 0, arcs = 0;
};

Counts counts_of(const TEntityList& list) {
    Counts c;
    for (TEntityNode* n = list.Head(); n; n = n->next) {
        if (n->Kind() == DXF_KIND_POINT) ++c.points;
        if (n->Kind() == DXF_KIND_LINE) ++c.lines;
        if (n->Kind() == DXF_KIND_ARC) ++c.arcs;
    }
    return c;
}

std::string temp_file(const std::string& text, const char* name = "t.dxf") {
    // The test runner runs the tests as processes side by side: each writes
    // its own file.
    const std::string path =
        std::string(::testing::TempDir()) + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// An ENTITIES section around the given pairs, one pair "code\nvalue" per
// entry.
std::string section(const std::vector<std::string>& pairs) {
    std::string s = "0\nSECTION\n2\nENTITIES\n";
    for (const std::string& p : pairs)
        s += p + "\n";
    return s + "0\nENDSEC\n0\nEOF\n";
}

const std::string LINE_0_10 = "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n10\n21\n0\n31\n0";

TEST(DxfReader, GeneratedDrawingsMatchTheReference) {
    std::ifstream ref(std::string(TEST_DATA_DIR) + "/reference.txt");
    ASSERT_TRUE(ref.good());
    std::string line;
    int files = 0;
    while (std::getline(ref, line)) {
        std::istringstream in(line);
        std::string name;
        Counts want;
        double xmin, ymin, xmax, ymax;
        in >> name >> want.points >> want.lines >> want.arcs >> xmin >> ymin >> xmax >> ymax;
        SCOPED_TRACE(name);
        TEntityList list;
        ASSERT_EQ(list.Read((std::string(TEST_DATA_DIR) + "/generated/" + name).c_str()), 0);
        const Counts got = counts_of(list);
        EXPECT_EQ(got.points, want.points);
        EXPECT_EQ(got.lines, want.lines);
        EXPECT_EQ(got.arcs, want.arcs);
        tg_pnt3d mn, mx;
        list.GetExtents(&mn, &mx);
        EXPECT_NEAR(mn.x, xmin, 1e-6);
        EXPECT_NEAR(mn.y, ymin, 1e-6);
        EXPECT_NEAR(mx.x, xmax, 1e-6);
        EXPECT_NEAR(mx.y, ymax, 1e-6);
        ++files;
    }
    EXPECT_GE(files, 5);
}

TEST(DxfReader, TruncatedDrawingKeepsWhatWasComplete) {
    TEntityList full, cut;
    ASSERT_EQ(full.Read(TEST_DATA_DIR "/generated/drawing_r2018.dxf"), 0);
    const int r = cut.Read(TEST_DATA_DIR "/generated/truncated.dxf");
    EXPECT_TRUE(r == 0 || r == -2);
    EXPECT_GT(cut.Count(), 0);
    EXPECT_LT(cut.Count(), full.Count());
}

struct SectionCase {
    const char* name;
    std::vector<std::string> pairs;
    int result;
    int points, lines, arcs;
};

TEST(DxfReader, HandWrittenSections) {
    const std::vector<SectionCase> cases = {
        {"only kinds nothing keeps",
         {"0\nTEXT\n10\n1\n20\n1\n1\nhello", "0\nINSERT\n2\nBLK\n10\n0\n20\n0",
          "0\nDIMENSION\n2\n*D1\n10\n0\n20\n0"},
         -2, 0, 0, 0},
        {"names match only at group 0",
         {"0\nTEXT\n8\nLINES\n1\nEOF\n7\nENDSEC", LINE_0_10, "0\nMTEXT\n1\nLINE"},
         0, 0, 1, 0},
        {"entity names match whole", {"0\nLINES\n10\n1\n20\n1", "0\nPOINTCLOUD\n10\n1", LINE_0_10}, 0, 0, 1, 0},
        {"circle full, arc without sweep dropped",
         {"0\nCIRCLE\n10\n1\n20\n2\n40\n3", "0\nARC\n10\n0\n20\n0\n40\n1\n50\n30\n51\n30.00005",
          "0\nARC\n10\n0\n20\n0\n40\n1\n50\n30\n51\n60", "0\nPOINT\n10\n4\n20\n5"},
         0, 1, 0, 2},
        {"light polyline without its count keeps nothing",
         {"0\nLWPOLYLINE\n70\n1\n10\n0\n20\n0\n10\n1\n20\n0\n10\n1\n20\n1"}, -2, 0, 0, 0},
        {"closed light polyline: n segments",
         {"0\nLWPOLYLINE\n90\n4\n70\n1\n10\n0\n20\n0\n10\n1\n20\n0\n42\n1\n10\n1\n20\n1\n10\n0\n20\n1"},
         0, 0, 3, 1},
        {"open polyline with vertices: n - 1 segments",
         {"0\nPOLYLINE\n66\n1\n70\n0", "0\nVERTEX\n10\n0\n20\n0\n42\n-1", "0\nVERTEX\n10\n2\n20\n0",
          "0\nVERTEX\n10\n2\n20\n2", "0\nSEQEND\n8\n0", LINE_0_10},
         0, 0, 2, 1},
        {"closed polyline with vertices",
         {"0\nPOLYLINE\n70\n1", "0\nVERTEX\n10\n0\n20\n0", "0\nVERTEX\n10\n2\n20\n0",
          "0\nVERTEX\n10\n2\n20\n2\n42\n0.5", "0\nSEQEND"},
         0, 0, 2, 1},
        {"a bulge on a chord of no length makes nothing",
         {"0\nLWPOLYLINE\n90\n3\n10\n0\n20\n0\n42\n1\n10\n0\n20\n0\n10\n5\n20\n0"}, 0, 0, 1, 0},
        {"an entity placed by a number that is none is dropped, a later number stands",
         {"0\nLINE\n10\nnan\n20\n0\n11\ninf\n21\n-1e999\n11\n3\n21\n4",
          "0\nCIRCLE\n10\n0\n20\n0\n40\nNAN\n40\n2"},
         0, 0, 0, 1},
        {"a value longer than the reader's line refuses the drawing, never cut",
         {"0\nTEXT\n1\n" + std::string(300, 'x') + "\n10\n1", LINE_0_10}, -6, 0, 0, 0},
        {"a code line that is no number refuses the drawing",
         {LINE_0_10, "zz\nLINE", LINE_0_10}, -6, 0, 0, 0},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TEntityList list;
        EXPECT_EQ(list.Read(temp_file(section(c.pairs)).c_str()), c.result);
        const Counts got = counts_of(list);
        EXPECT_EQ(got.points, c.points);
        EXPECT_EQ(got.lines, c.lines);
        EXPECT_EQ(got.arcs, c.arcs);
    }
}

// A damaged pair ends the reading there and refuses the drawing, named by
// its line: nothing after it is read from the wrong line and made into an
// entity that would be cut.
TEST(DxfReader, ADamagedPairRefusesTheDrawingAtItsLine) {
    // Line 5 is the first line of the entity (after the section's four).
    const std::string line = "0\nLINE\n5\n1A\n8\n0\n10\n1\n20\n7\n11\n2\n21\n7.5";
    const struct {
        const char* what;
        std::string from, to;
        long line;
    } cases[] = {
        {"handle code read as S", "\n5\n1A", "\nS\n1A", 7},
        {"layer code zz", "\n8\n0", "\nzz\n0", 9},
        {"code beyond 16 bits", "\n8\n0", "\n70000\n0", 9},
        {"code with a fraction", "\n8\n0", "\n8.5\n0", 9},
        {"value longer than a line", "\n10\n1", "\n10\n1." + std::string(300, '0') + "e2", 12},
        {"NUL inside a value", "\n10\n1", std::string("\n10\n3\0" "5", 7), 12},
    };
    TEntityList whole;
    EXPECT_EQ(whole.Read(temp_file(section({line})).c_str()), 0);
    EXPECT_EQ(counts_of(whole).lines, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = line;
        damaged.replace(damaged.find(c.from), c.from.size(), c.to);
        TEntityList list;
        EXPECT_EQ(list.Read(temp_file(section({LINE_0_10, damaged, LINE_0_10})).c_str()), -6);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.damaged_line, c.line + 16);
    }
    // Before the section: refused the same way.
    TEntityList early;
    EXPECT_EQ(early.Read(temp_file("0\nSECTION\n2\nHEADER\nx\ny\n" + section({line})).c_str()), -6);
    EXPECT_EQ(early.damaged_line, 5);
}

// A bulge so large that its arc has no finite radius drops its segment and
// counts it; the polyline's other segments stay.
TEST(DxfReader, ABulgeOfNoFiniteRadiusIsCountedAsDropped) {
    TEntityList list;
    ASSERT_EQ(list.Read(temp_file(section({"0\nLWPOLYLINE\n90\n3\n10\n0\n20\n0\n42\n1e308\n10\n"
                                           "4\n20\n0\n10\n4\n20\n4"}))
                            .c_str()),
              0);
    EXPECT_EQ(counts_of(list).lines, 1);
    EXPECT_EQ(counts_of(list).arcs, 0);
    EXPECT_EQ(list.skipped.out_of_range, 1);
}

TEST(DxfReader, EndMarkersAndLaterSections) {
    // ENDSEC then EOF ends the read; a later section is read on until an
    // end marker, so an entity in it does not stop the read early.
    const std::string two_sections = "0\nSECTION\n2\nENTITIES\n" + LINE_0_10 +
                                     "\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nC\n0\nENDSEC\n0\nEOF\n";
    TEntityList list;
    EXPECT_EQ(list.Read(temp_file(two_sections).c_str()), 0);
    EXPECT_EQ(list.Count(), 1);
    std::string crlf;
    for (char ch : section({LINE_0_10, "0\nCIRCLE\n10\n0\n20\n0\n40\n1"}))
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(list.Read(temp_file(crlf).c_str()), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Read(temp_file("0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n").c_str()), -2);
    EXPECT_EQ(list.Read((std::string(::testing::TempDir()) + "missing.dxf").c_str()), -1);
}

TEST(DxfReader, BinaryDrawingIsRefused) {
    std::string bin = "Binary DXF\r\n\x1a";
    bin += '\0';
    bin += "\x00\x00SECTION";
    TEntityList list;
    EXPECT_EQ(list.Read(temp_file(bin).c_str()), -3);
    EXPECT_EQ(list.Count(), 0);
}

TEST(DxfReader, ExhaustedMemoryRefusesTheDrawing) {
    // Every few allocations of a drawing with vertex polylines and of one
    // with inline vertices: the read is refused, the list left empty, and
    // nothing is leaked.
    for (const char* name : {"drawing_r12.dxf", "drawing_r2000.dxf"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(TEST_DATA_DIR) + "/generated/" + name;
        int failures = 0;
        for (long k = 0;; k += 3) {
            dxf_fail_alloc_after = k;
            TEntityList list;
            const int r = list.Read(path.c_str());
            const bool hit = dxf_fail_alloc_after == -2;
            dxf_fail_alloc_after = -1;
            if (!hit) {
                EXPECT_EQ(r, 0);
                break;
            }
            ++failures;
            EXPECT_EQ(r, -4);
            EXPECT_EQ(list.Count(), 0);
        }
        EXPECT_GT(failures, 10);
    }
}

// A polyline of one segment with the given bulge, read back as an arc.
const TDxfArc* bulge_arc(TEntityList& list, double x1, double y1, double x2, double y2, double b) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "0\nLWPOLYLINE\n90\n2\n10\n%.12f\n20\n%.12f\n42\n%.12f\n10\n%.12f\n20\n%.12f", x1, y1,
                  b, x2, y2);
    if (list.Read(temp_file(section({text})).c_str()) != 0 || list.Count() != 1) return nullptr;
    if (list.Head()->Kind() != DXF_KIND_ARC) return nullptr;
    return static_cast<const TDxfArc*>(list.Head()->Entity());
}

TEST(DxfReader, BulgeBecomesACounterClockwiseArc) {
    TEntityList list;
    // Bulge 1: the half circle from (0, 0) to (2, 0) below the chord.
    const TDxfArc* a = bulge_arc(list, 0, 0, 2, 0, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->arc.cx, 1, 1e-9);
    EXPECT_NEAR(a->arc.cy, 0, 1e-9);
    EXPECT_NEAR(a->arc.r, 1, 1e-9);
    EXPECT_NEAR(a->GetStartPoint().x, 0, 1e-9);
    EXPECT_NEAR(a->GetEndPoint().x, 2, 1e-9);
    EXPECT_NEAR(a->PointAt((a->arc.start_angle + a->arc.end_angle + 2 * M_PI) / 2).y, -1, 1e-9);
    // Bulge -1: the same half circle with its ends exchanged.
    a = bulge_arc(list, 0, 0, 2, 0, -1);
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->GetStartPoint().x, 2, 1e-9);
    EXPECT_NEAR(a->GetEndPoint().x, 0, 1e-9);
    EXPECT_NEAR(a->PointAt(a->arc.start_angle + M_PI / 2).y, 1, 1e-9);

    // Many chords, sizes and bulges: the arc runs counter-clockwise from the
    // first point to the second (the second to the first for a negative
    // bulge) through an included angle of 4 atan |b|.
    std::mt19937 gen(44);
    std::uniform_real_distribution<double> u(-1, 1);
    const double bulges[] = {0.01, 0.3, -0.4, 0.999, 1.0, -1.0, 1.5, -2.5, 8.0};
    for (int i = 0; i < 200; ++i) {
        const double size = std::pow(10.0, 1 + 2 * u(gen));
        const double x1 = 100 * u(gen), y1 = 100 * u(gen);
        const double ang = M_PI * u(gen);
        const double x2 = x1 + size * std::cos(ang), y2 = y1 + size * std::sin(ang);
        const double b = bulges[i % 9];
        SCOPED_TRACE(testing::Message() << "chord " << size << " at " << ang << " bulge " << b);
        a = bulge_arc(list, x1, y1, x2, y2, b);
        ASSERT_NE(a, nullptr);
        const tg_pnt3d s = a->GetStartPoint(), e = a->GetEndPoint();
        const double fx = b < 0 ? x2 : x1, fy = b < 0 ? y2 : y1;
        const double tx = b < 0 ? x1 : x2, ty = b < 0 ? y1 : y2;
        const double tol = 1e-9 * std::max(1.0, a->arc.r);
        EXPECT_NEAR(s.x, fx, tol);
        EXPECT_NEAR(s.y, fy, tol);
        EXPECT_NEAR(e.x, tx, tol);
        EXPECT_NEAR(e.y, ty, tol);
        double sweep = a->arc.end_angle - a->arc.start_angle;
        if (sweep < 0) sweep += 2 * M_PI;
        EXPECT_NEAR(sweep, 4 * std::atan(std::fabs(b)), 1e-7);
    }
}

// Lines and arcs of a drawing against what ezdxf places in drawing
// coordinates (plane_reference.txt): each reference record is matched by one
// entity of its own, lines by their ends, arcs by centre, radius, both ends
// and the point halfway along them.
struct Placed {
    std::string kind;
    std::vector<double> v;
};

bool near2(double x1, double y1, double x2, double y2) {
    return std::hypot(x1 - x2, y1 - y2) < 1e-6;
}

bool matches(const Placed& want, const TEntityNode* n) {
    if (want.kind == "LINE") {
        if (n->Kind() != DXF_KIND_LINE) return false;
        const tg_pnt3d s = n->Entity()->GetStartPoint(), e = n->Entity()->GetEndPoint();
        const auto& v = want.v;
        return (near2(s.x, s.y, v[0], v[1]) && near2(e.x, e.y, v[2], v[3])) ||
               (near2(s.x, s.y, v[2], v[3]) && near2(e.x, e.y, v[0], v[1]));
    }
    if (n->Kind() != DXF_KIND_ARC) return false;
    const TDxfArc* a = static_cast<const TDxfArc*>(n->Entity());
    const auto& v = want.v;
    if (!near2(a->arc.cx, a->arc.cy, v[0], v[1]) || std::fabs(a->arc.r - v[2]) > 1e-6) return false;
    if (want.kind == "CIRCLE") return a->direction == DXF_ARC_FULL;
    const tg_pnt3d s = a->GetStartPoint(), e = a->GetEndPoint();
    const bool ends = (near2(s.x, s.y, v[3], v[4]) && near2(e.x, e.y, v[5], v[6])) ||
                      (near2(s.x, s.y, v[5], v[6]) && near2(e.x, e.y, v[3], v[4]));
    double end = a->arc.end_angle;
    if (end < a->arc.start_angle) end += 2 * M_PI;
    const tg_pnt3d m = a->PointAt((a->arc.start_angle + end) / 2);
    return ends && near2(m.x, m.y, v[7], v[8]);
}

TEST(DxfReader, DrawingsOnPlanesSeenFromBelowFittedAndMeshPolylinesMatchTheReference) {
    std::ifstream ref(std::string(TEST_DATA_DIR) + "/plane_reference.txt");
    ASSERT_TRUE(ref.good());
    std::vector<std::pair<std::string, std::vector<Placed>>> files;
    std::string line;
    while (std::getline(ref, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "FILE") {
            files.push_back({"", {}});
            in >> files.back().first;
            continue;
        }
        ASSERT_FALSE(files.empty());
        Placed p{kind, {}};
        for (double d; in >> d;)
            p.v.push_back(d);
        ASSERT_EQ(p.v.size(), kind == "LINE" ? 4u : kind == "CIRCLE" ? 3u : 9u) << line;
        files.back().second.push_back(p);
    }
    ASSERT_EQ(files.size(), 4u);
    for (const auto& [name, want] : files) {
        SCOPED_TRACE(name);
        TEntityList list;
        const int r = list.Read((std::string(TEST_DATA_DIR) + "/generated/" + name).c_str());
        ASSERT_EQ(r, want.empty() ? -2 : 0);
        std::vector<bool> used(list.Count(), false);
        for (const Placed& p : want) {
            int i = 0;
            bool found = false;
            for (TEntityNode* n = list.Head(); n && !found; n = n->next, ++i)
                if (!used[i] && matches(p, n)) used[i] = found = true;
            EXPECT_TRUE(found) << p.kind << " " << p.v[0] << " " << p.v[1] << " " << p.v[2];
        }
        EXPECT_EQ(list.Count(), static_cast<int>(want.size()));
    }
}

// The slots of lines and end arcs drawn on planes seen from below chain into
// closed outlines, as drawn.
TEST(DxfReader, OutlinesOfArcsSeenFromBelowClose) {
    TEntityList list;
    ASSERT_EQ(list.Read((std::string(TEST_DATA_DIR) + "/generated/mirrored.dxf").c_str()), 0);
    int closed = 0, chains = 0;
    TEntityPtrList scratch;
    for (TEntityNode* n = list.Head(); n; n = n->next) {
        if (!n->Entity()->IsDrawingEntity() || n->Entity()->IsSelected()) continue;
        TEntityPtrList chain;
        n->Entity()->Select();
        chain.Append(n);
        chain.BuildChain(&list, &scratch, 0xFFFF, 1e-4);
        chain.Reverse();
        chain.BuildChain(&list, &scratch, 0xFFFF, 1e-4);
        ++chains;
        closed += chain.IsClosed(1e-4);
    }
    // Two slots and the square with a round side; two holes and a lone arc.
    EXPECT_EQ(closed, 3);
    EXPECT_EQ(chains, 6);
}

// Arcs, circles and bulged light polylines with the extrusion (0, 0, -1) at
// many positions, sizes and angles: every point of the plane (x, y) lies at
// (-x, y) in the drawing, and the arcs keep their points.
TEST(DxfReader, PlaneSeenFromBelowMirrorsXAtAnyOrientation) {
    std::mt19937 gen(58);
    std::uniform_real_distribution<double> u(-1, 1);
    const std::string down = "210\n0\n220\n0\n230\n-1";
    {
        // A centre on the Y axis stays at X 0, not -0 (which a post would
        // write as "-0").
        TEntityList list;
        ASSERT_EQ(list.Read(temp_file(section({"0\nCIRCLE\n10\n0\n20\n2\n30\n0\n40\n1\n" + down})).c_str()), 0);
        const TDxfArc* c = static_cast<const TDxfArc*>(list.Head()->Entity());
        EXPECT_EQ(c->arc.cx, 0.0);
        EXPECT_FALSE(std::signbit(c->arc.cx));
        EXPECT_FALSE(std::signbit(c->z));
    }
    for (int i = 0; i < 120; ++i) {
        // Radii 0.1 to 100 and sweeps of 20 to 340 degrees: the bulged
        // segment's chord stays well above the reader's tolerance, below
        // which a bulge describes no arc.
        const double cx = 100 * u(gen), cy = 100 * u(gen), r = std::pow(10.0, 1.5 * u(gen) + 0.5);
        const double a = 180 * u(gen), b = a + 20 + 320 * (u(gen) + 1) / 2;
        SCOPED_TRACE(testing::Message() << "case " << i);
        char text[600];
        std::snprintf(text, sizeof text, "0\nARC\n10\n%.12f\n20\n%.12f\n30\n0\n40\n%.12f\n50\n%.12f\n51\n%.12f\n%s",
                      cx, cy, r, a, b, down.c_str());
        TEntityList list;
        ASSERT_EQ(list.Read(temp_file(section({text})).c_str()), 0);
        ASSERT_EQ(list.Count(), 1);
        const TDxfArc* arc = static_cast<const TDxfArc*>(list.Head()->Entity());
        EXPECT_NEAR(arc->arc.cx, -cx, 1e-9);
        EXPECT_NEAR(arc->arc.cy, cy, 1e-9);
        // The plane's start point is one end, its end point the other, and
        // the plane's middle stays the middle.
        const double tol = 1e-9 * std::max(1.0, r);
        auto plane_point = [&](double deg) {
            return std::pair<double, double>{-(cx + r * std::cos(deg * M_PI / 180)),
                                             cy + r * std::sin(deg * M_PI / 180)};
        };
        const auto [sx, sy] = plane_point(a);
        const auto [ex, ey] = plane_point(b);
        const auto [mx, my] = plane_point((a + b) / 2);
        const tg_pnt3d s = arc->GetStartPoint(), e = arc->GetEndPoint();
        EXPECT_NEAR(s.x, ex, tol);
        EXPECT_NEAR(s.y, ey, tol);
        EXPECT_NEAR(e.x, sx, tol);
        EXPECT_NEAR(e.y, sy, tol);
        double end = arc->arc.end_angle;
        if (end < arc->arc.start_angle) end += 2 * M_PI;
        const tg_pnt3d m = arc->PointAt((arc->arc.start_angle + end) / 2);
        EXPECT_NEAR(m.x, mx, tol);
        EXPECT_NEAR(m.y, my, tol);

        // A bulged segment of a light polyline on the same plane: its arc
        // passes through the mirror of the plane arc's middle.
        const double bulge = (i % 2 ? -1 : 1) * std::tan((b - a) * M_PI / 180 / 4);
        std::snprintf(text, sizeof text,
                      "0\nLWPOLYLINE\n90\n2\n%s\n10\n%.12f\n20\n%.12f\n42\n%.12f\n10\n%.12f\n20\n%.12f",
                      down.c_str(), -sx, sy, bulge, -ex, ey);
        ASSERT_EQ(list.Read(temp_file(section({text})).c_str()), 0) << text;
        ASSERT_EQ(list.Count(), 1);
        ASSERT_EQ(list.Head()->Kind(), DXF_KIND_ARC);
        const TDxfArc* seg = static_cast<const TDxfArc*>(list.Head()->Entity());
        double seg_end = seg->arc.end_angle;
        if (seg_end < seg->arc.start_angle) seg_end += 2 * M_PI;
        const tg_pnt3d sm = seg->PointAt((seg->arc.start_angle + seg_end) / 2);
        // Counter-clockwise on the plane (positive bulge) the segment is the
        // plane arc itself; clockwise it bulges to the other side of the chord.
        if (bulge > 0) {
            EXPECT_NEAR(sm.x, mx, tol);
            EXPECT_NEAR(sm.y, my, tol);
        } else {
            const double chord_x = (sx + ex) / 2, chord_y = (sy + ey) / 2;
            EXPECT_NEAR(sm.x, 2 * chord_x - mx, tol);
            EXPECT_NEAR(sm.y, 2 * chord_y - my, tol);
        }
    }
}

// Entities reaching beyond what a number of a program holds (an inch
// program: 999999.9999), or placed by a number written as text that is none
// ("nan", "1.#QNAN"), are counted and said, never kept (nor read as 0 or 1);
// everything else of the drawing is. A zero-length line far out takes no
// other for its twin.
TEST(DxfReader, EntitiesBeyondAProgramsNumbersAreSkippedAndSaid) {
    struct Case {
        const char* name;
        std::string entity;
        int kept_lines, kept_arcs, skipped;
    };
    const auto line = [](const char* x1, const char* y1, const char* x2, const char* y2) {
        return std::string("0\nLINE\n10\n") + x1 + "\n20\n" + y1 + "\n11\n" + x2 + "\n21\n" + y2;
    };
    const Case cases[] = {
        {"line out to 1e16", line("0", "0", "1e16", "5"), 0, 0, 1},
        {"line at +-1e308", line("-1e308", "1e308", "1e308", "-1e308"), 0, 0, 1},
        {"line at the limit", line("-999999.9999", "0", "999999.9999", "3"), 1, 0, 0},
        {"line just past it", line("0", "0", "0", "-1000000.0001"), 0, 0, 1},
        {"zero-length line far out", line("1e16", "5", "1e16", "5"), 0, 0, 1},
        {"arc of radius 1e308", "0\nARC\n10\n0\n20\n0\n40\n1e308\n50\n0\n51\n90", 0, 0, 1},
        {"circle centred at 1e300", "0\nCIRCLE\n10\n1e300\n20\n0\n40\n1", 0, 0, 1},
        {"circle reaching past the limit", "0\nCIRCLE\n10\n0\n20\n999999\n40\n2", 0, 0, 1},
        {"circle within it", "0\nCIRCLE\n10\n-999990\n20\n999990\n40\n9", 0, 1, 0},
        {"arc with Z far out", "0\nARC\n10\n0\n20\n0\n30\n-1e17\n40\n1\n50\n0\n51\n90", 0, 0, 1},
        {"polyline with one vertex far out",
         "0\nLWPOLYLINE\n90\n4\n10\n0\n20\n0\n10\n1\n20\n0\n10\n1e20\n20\n1\n10\n0\n20\n1", 1, 0, 2},
        {"polyline bulge of a centre far out",
         "0\nLWPOLYLINE\n90\n2\n10\n0\n20\n0\n42\n0.01\n10\n100000\n20\n0", 0, 0, 1},
        // Numbers written as text that are none, in every field that places
        // an entity; a later number of the same group stands.
        {"line from nan", line("nan", "0", "3", "4"), 0, 0, 1},
        {"line to inf", line("0", "0", "3", "-inf"), 0, 0, 1},
        {"line to 1e999", line("0", "1e999", "3", "4"), 0, 0, 1},
        {"line from 1.#QNAN", line("1.#QNAN", "7", "3", "7"), 0, 0, 1},
        {"line to -1.#IND", line("0", "7", "-1.#IND", "7"), 0, 0, 1},
        {"nan then a number", "0\nLINE\n10\nnan\n10\n1\n20\n0\n11\n3\n21\n4", 1, 0, 0},
        {"number underflowing to 0", line("1e-999", "0", "3", "4"), 1, 0, 0},
        {"circle of radius inf", "0\nCIRCLE\n10\n1\n20\n1\n40\ninf", 0, 0, 1},
        {"circle of radius 1.#INF", "0\nCIRCLE\n10\n1\n20\n1\n40\n1.#INF", 0, 0, 1},
        {"arc from angle 1.#QNAN", "0\nARC\n10\n0\n20\n0\n40\n1\n50\n1.#QNAN\n51\n90", 0, 0, 1},
        {"arc on a plane of nan", "0\nARC\n10\n0\n20\n0\n40\n1\n50\n0\n51\n90\n230\nnan", 0, 0, 1},
        // Values that only begin like a number are no number either: never
        // read as 0, as their first digits, or as another notation.
        {"line from abc", line("abc", "0", "3", "4"), 0, 0, 1},
        {"line to 1,5", line("0", "0", "1,5", "4"), 0, 0, 1},
        {"line to 0x1p3", line("0", "0", "3", "0x1p3"), 0, 0, 1},
        {"line from 1e", line("1e", "0", "3", "4"), 0, 0, 1},
        {"line from 2 3", line("2 3", "0", "3", "4"), 0, 0, 1},
        {"abc then a number", "0\nLINE\n10\nabc\n10\n1\n20\n0\n11\n3\n21\n4", 1, 0, 0},
        {"numbers in blanks, signed, without digits before or after the point",
         line(" +1.5 ", "\t-.5", "3.", "4E+2"), 1, 0, 0},
        {"circle of radius 2mm", "0\nCIRCLE\n10\n1\n20\n1\n40\n2mm", 0, 0, 1},
        {"arc from angle 3O", "0\nARC\n10\n0\n20\n0\n40\n1\n50\n3O\n51\n90", 0, 0, 1},
        // A count or flags group holds a whole number: anything else leaves
        // the polyline's closure and kind unknown, and it is not imported;
        // so is an entity with any other value that is no number.
        {"closed polyline flags 1.#QNAN",
         "0\nLWPOLYLINE\n90\n3\n70\n1.#QNAN\n10\n0\n20\n0\n10\n1\n20\n0\n10\n1\n20\n1", 0, 0, 1},
        {"polyline flags 1.0", "0\nPOLYLINE\n70\n1.0\n0\nVERTEX\n10\n0\n20\n0\n0\nVERTEX\n10\n2\n20\n0\n0\nSEQEND",
         0, 0, 1},
        {"polyline flags abc then 1", "0\nLWPOLYLINE\n90\n3\n70\nabc\n70\n1\n10\n0\n20\n0\n10\n1\n20\n0\n10\n1\n20\n1",
         3, 0, 0},
        {"polyline flags + 1 in blanks", "0\nLWPOLYLINE\n90\n3\n70\n  +1 \n10\n0\n20\n0\n10\n1\n20\n0\n10\n1\n20\n1",
         3, 0, 0},
        {"polyline flags 99999", "0\nLWPOLYLINE\n90\n2\n70\n99999\n10\n0\n20\n0\n10\n1\n20\n0", 0, 0, 1},
        {"line of colour 1.5", line("0", "0", "3", "4") + "\n62\n1.5", 0, 0, 1},
        {"line of thickness 0,1", line("0", "0", "3", "4") + "\n39\n0,1", 0, 0, 1},
        {"line of thickness x then 0.1", line("0", "0", "3", "4") + "\n39\nx\n39\n0.1", 1, 0, 0},
        {"circle of colour 256", "0\nCIRCLE\n10\n1\n20\n1\n40\n1\n62\n256", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEntityList list;
        // A line of its own beside each, kept whatever else is skipped.
        ASSERT_EQ(list.Read(temp_file(section({c.entity, "0\nLINE\n10\n0\n20\n5\n11\n0\n21\n5"})).c_str()), 0);
        const Counts got = counts_of(list);
        EXPECT_EQ(got.lines, c.kept_lines + 1);
        EXPECT_EQ(got.arcs, c.kept_arcs);
        EXPECT_EQ(list.skipped.out_of_range, c.skipped);
        EXPECT_EQ(list.skipped.coincident, 0);
        for (TEntityNode* n = list.Head(); n; n = n->next)
            for (const tg_pnt3d& p : {n->entity->GetStartPoint(), n->entity->GetEndPoint()}) {
                EXPECT_LE(std::fabs(p.x), 999999.9999);
                EXPECT_LE(std::fabs(p.y), 999999.9999);
            }
        const std::string want =
            c.skipped == 0 ? ""
            : c.skipped == 1
                ? "1 entity beyond the range of a program's numbers not imported"
                : std::to_string(c.skipped) + " entities beyond the range of a program's numbers not imported";
        EXPECT_EQ(dxf_skipped_text(list.skipped), want);
    }
}

// A vertex with a value that is no number is left out alone and counted:
// the polyline runs on from the vertex before it (with that vertex's bulge)
// to the one after, every other segment as drawn.
TEST(DxfReader, ADamagedVertexIsLeftOutAlone) {
    struct Case {
        const char* name;
        std::string entity;
        std::vector<std::string> segments; // "L x1 y1 x2 y2" or "A x1 y1 x2 y2"
        int damaged;
    };
    const Case cases[] = {
        {"closed square, a corner at abc",
         "0\nLWPOLYLINE\n90\n4\n70\n1\n10\n0\n20\n0\n10\n4\n20\n0\n10\nabc\n20\n4\n10\n0\n20\n4",
         {"L 0 0 4 0", "L 4 0 0 4", "L 0 4 0 0"}, 1},
        {"vertex at -1.#IND", "0\nLWPOLYLINE\n90\n3\n10\n0\n20\n0\n10\n-1.#IND\n20\n0\n10\n1\n20\n1",
         {"L 0 0 1 1"}, 1},
        {"the bulge before it stays with its vertex",
         "0\nLWPOLYLINE\n90\n3\n10\n0\n20\n0\n42\n1\n10\n1\n20\n0\n42\n1.#INF\n10\n2\n20\n0",
         {"A 0 0 2 0"}, 1},
        {"bulge 0.5.5 of the first of two", "0\nLWPOLYLINE\n90\n2\n10\n0\n20\n0\n42\n0.5.5\n10\n1\n20\n0", {}, 1},
        {"vertex flags 16x",
         "0\nPOLYLINE\n70\n0\n0\nVERTEX\n10\n0\n20\n0\n0\nVERTEX\n10\n2\n20\n0\n70\n16x\n0\nVERTEX\n10\n2\n20\n2"
         "\n0\nVERTEX\n10\n0\n20\n2\n0\nSEQEND",
         {"L 0 0 2 2", "L 2 2 0 2"}, 1},
        {"a vertex's colour 1.5",
         "0\nPOLYLINE\n70\n1\n0\nVERTEX\n10\n0\n20\n0\n0\nVERTEX\n10\n3\n20\n0\n62\n1.5\n0\nVERTEX\n10\n0\n20\n3"
         "\n0\nSEQEND",
         {"L 0 0 0 3", "L 0 3 0 0"}, 1},
        {"two damaged, side by side",
         "0\nLWPOLYLINE\n90\n4\n10\n0\n20\n0\n10\n1\n20\nx\n10\ny\n20\n1\n10\n5\n20\n5",
         {"L 0 0 5 5"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEntityList list;
        const int r = list.Read(temp_file(section({c.entity})).c_str());
        EXPECT_EQ(r, c.segments.empty() ? -2 : 0);
        std::vector<std::string> got;
        for (TEntityNode* n = list.Head(); n; n = n->next) {
            const tg_pnt3d a = n->entity->GetStartPoint(), b = n->entity->GetEndPoint();
            char text[120];
            std::snprintf(text, sizeof text, "%c %g %g %g %g", n->Kind() == DXF_KIND_ARC ? 'A' : 'L',
                          std::round(a.x * 1e6) / 1e6 + 0.0, std::round(a.y * 1e6) / 1e6 + 0.0,
                          std::round(b.x * 1e6) / 1e6 + 0.0, std::round(b.y * 1e6) / 1e6 + 0.0);
            got.push_back(text);
        }
        EXPECT_EQ(got, c.segments);
        EXPECT_EQ(list.skipped.damaged_vertices, c.damaged);
        EXPECT_EQ(list.skipped.out_of_range, 0);
        EXPECT_NE(dxf_skipped_text(list.skipped).find(c.damaged == 1 ? "1 damaged polyline vertex not"
                                                                     : "2 damaged polyline vertices not"),
                  std::string::npos)
            << dxf_skipped_text(list.skipped);
    }
}

// A file that ends inside an entity (no group 0 after it): that entity is
// counted and said, never taken in part; what was whole before it stays.
TEST(DxfReader, AnEntityCutShortByTheFilesEndIsCounted) {
    const std::string head = "0\nSECTION\n2\nENTITIES\n" + LINE_0_10 + "\n";
    const struct {
        const char* what;
        std::string tail;
        int cut;
    } cases[] = {
        {"in a line's groups", "0\nLINE\n10\n1\n20\n2\n11\n", 1},
        {"right after a circle's name", "0\nCIRCLE\n", 1},
        {"a circle's name, the last line without its line end", "0\nCIRCLE", 1},
        {"a line's last value without its line end", "0\nLINE\n10\n1\n20\n2\n11\n3\n21\n4", 1},
        {"after a line's last group", "0\nLINE\n10\n1\n20\n2\n11\n3\n21\n4\n", 1},
        {"in a light polyline's vertices", "0\nLWPOLYLINE\n90\n3\n10\n0\n20\n5\n10\n5\n20\n5\n10\n5\n", 1},
        {"among a polyline's vertex entities",
         "0\nPOLYLINE\n70\n0\n0\nVERTEX\n10\n0\n20\n5\n0\nVERTEX\n10\n5\n20\n5\n0\nVERTEX\n10\n5\n", 1},
        {"inside a text", "0\nTEXT\n1\nhello\n", 1},
        {"after the section's end", "0\nENDSEC\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEntityList list;
        EXPECT_EQ(list.Read(temp_file(head + c.tail).c_str()), 0);
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(list.skipped.cut_short, c.cut);
        EXPECT_EQ(dxf_skipped_text(list.skipped),
                  c.cut ? "1 entity cut short by the file's end not imported" : "");
    }
}

// The readers of a value's text: the whole text (less the blanks about it)
// is one number of its kind, or it is none.
TEST(DxfReader, AValueIsReadAsANumberOnlyWhenItIsWhollyOne) {
    struct Case {
        const char* text;
        dxf_read_t real;
        double value;
        dxf_read_t whole;
        long long integer;
    };
    const dxf_read_t N = DXF_READ_NUMBER, B = DXF_READ_BLANK, X = DXF_READ_NONE;
    const Case cases[] = {
        {"1.5", N, 1.5, X, 0},
        {"  -2.25\t", N, -2.25, X, 0},
        {"+3", N, 3, N, 3},
        {"-7", N, -7, N, -7},
        {" 12 ", N, 12, N, 12},
        {".5", N, 0.5, X, 0},
        {"5.", N, 5, X, 0},
        {"1e3", N, 1000, X, 0},
        {"-4.5E-2", N, -0.045, X, 0},
        {"1e+2", N, 100, X, 0},
        {"000017", N, 17, N, 17},
        {"1e-999", N, 0, X, 0},
        {"-0.0000123e-400", N, 0, X, 0},
        {"123456789e-330", N, 1.23456789e-322, X, 0},
        {"", B, 0, B, 0},
        {" \t ", B, 0, B, 0},
        {"abc", X, 0, X, 0},
        {"1,5", X, 0, X, 0},
        {"0x1p3", X, 0, X, 0},
        {"0x10", X, 0, X, 0},
        {"1e", X, 0, X, 0},
        {"1e+", X, 0, X, 0},
        {"e5", X, 0, X, 0},
        {".", X, 0, X, 0},
        {"-", X, 0, X, 0},
        {"+", X, 0, X, 0},
        {"+-1", X, 0, X, 0},
        {"++1", X, 0, X, 0},
        {"--1", X, 0, X, 0},
        {"1 2", X, 0, X, 0},
        {"1.5.5", X, 0, X, 0},
        {"2mm", X, 0, X, 0},
        {"nan", X, 0, X, 0},
        {"inf", X, 0, X, 0},
        {"-infinity", X, 0, X, 0},
        {"1.#QNAN", X, 0, X, 0},
        {"-1.#IND", X, 0, X, 0},
        {"1e999", X, 0, X, 0},
        {"-1e309", X, 0, X, 0},
        {"1e99999999999999999999", X, 0, X, 0},
        {"1e-99999999999999999999", N, 0, X, 0},
        {"99999999999999999999", N, 1e20, X, 0},
        {"9223372036854775807", N, 9223372036854775807.0, N, 9223372036854775807LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        double d = -99;
        EXPECT_EQ(dxf_read_real(c.text, &d), c.real);
        EXPECT_EQ(d, c.real == N ? c.value : -99);
        long long v = -99;
        EXPECT_EQ(dxf_read_whole(c.text, &v), c.whole);
        EXPECT_EQ(v, c.whole == N ? c.integer : -99);
    }
}

// A polyline holds as many vertices as memory does: every segment is read
// and the vertex list counts them all (and frees them all).
TEST(DxfReader, PolylinesBeyondSixteenBitsOfVertices) {
    for (const int vertices : {32767, 32768, 100001}) {
        SCOPED_TRACE(vertices);
        std::string d = "0\nLWPOLYLINE\n90\n" + std::to_string(vertices);
        for (int v = 0; v < vertices; ++v)
            d += "\n10\n" + std::to_string(v) + "\n20\n" + (v % 2 ? "1" : "0");
        TEntityList list;
        ASSERT_EQ(list.Read(temp_file(section({d})).c_str()), 0);
        EXPECT_EQ(counts_of(list).lines, vertices - 1);
        ll_list* l = ll_create_list();
        for (int v = 0; v < vertices; ++v)
            ll_add_list_item(l, 1, dxf_create_entity(), DXF_VERTEX);
        EXPECT_EQ(ll_list_count(l), vertices);
        while (ll_list_count(l) > 0)
            dxf_free_entity(ll_remove_list_item(l, 0, 0));
        EXPECT_EQ(ll_list_count(l), 0);
        ll_free_list(l);
    }
}

TEST(DxfReader, WhatIsNotImportedIsCountedAndSaid) {
    TEntityList list;
    EXPECT_EQ(list.Read((std::string(TEST_DATA_DIR) + "/generated/skipped_only.dxf").c_str()), -2);
    EXPECT_EQ(list.skipped.splines, 12);
    EXPECT_EQ(list.skipped.ellipses, 2);
    EXPECT_EQ(list.skipped.inserts, 1);
    EXPECT_EQ(list.skipped.meshes, 0);
    EXPECT_EQ(list.skipped.off_plane, 1);
    EXPECT_EQ(dxf_skipped_text(list.skipped),
              "12 splines, 2 ellipses, 1 block reference, 1 entity off the XY plane not imported");
    ASSERT_EQ(list.Read((std::string(TEST_DATA_DIR) + "/generated/meshes.dxf").c_str()), 0);
    EXPECT_EQ(list.skipped.meshes, 2);
    EXPECT_EQ(list.skipped.splines, 0);
    EXPECT_EQ(dxf_skipped_text(list.skipped), "2 meshes not imported");
    // Slanted arcs and light polylines are skipped; slanted lines and 3D
    // polylines are given in drawing coordinates and kept.
    const std::string slant = "210\n0.6\n220\n0\n230\n0.8";
    ASSERT_EQ(list.Read(temp_file(section({"0\nARC\n10\n0\n20\n0\n40\n1\n50\n0\n51\n90\n" + slant,
                                          "0\nLWPOLYLINE\n90\n2\n" + slant + "\n10\n0\n20\n0\n10\n1\n20\n1",
                                          LINE_0_10 + "\n" + slant,
                                          "0\nPOLYLINE\n66\n1\n70\n8\n" + slant +
                                              "\n0\nVERTEX\n10\n0\n20\n0\n30\n1\n0\nVERTEX\n10\n1\n20\n0\n30\n2"
                                              "\n0\nSEQEND"}))
                            .c_str()),
              0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.skipped.off_plane, 2);
    EXPECT_EQ(dxf_skipped_text(list.skipped), "2 entities off the XY plane not imported");
    // An extrusion's length is taken at any size of its components: a
    // slanted one of huge components is skipped, not mirrored, and a huge
    // one straight down mirrors.
    for (const double big : {1e3, 1e160, 1e300}) {
        char vec[200], down_vec[200];
        std::snprintf(vec, sizeof vec, "210\n%.17g\n220\n%.17g\n230\n%.17g", 0.6 * big, 0.3 * big, 0.8 * big);
        std::snprintf(down_vec, sizeof down_vec, "210\n0\n220\n0\n230\n%.17g", -big);
        ASSERT_EQ(list.Read(temp_file(section({"0\nCIRCLE\n10\n1\n20\n2\n30\n0\n40\n1\n" + std::string(vec),
                                              "0\nCIRCLE\n10\n3\n20\n2\n30\n0\n40\n1\n" + std::string(down_vec)}))
                                .c_str()),
                  0);
        ASSERT_EQ(list.Count(), 1) << big;
        EXPECT_EQ(list.skipped.off_plane, 1) << big;
        EXPECT_EQ(static_cast<const TDxfArc*>(list.Head()->Entity())->arc.cx, -3.0) << big;
    }
    // A drawing with nothing left out says nothing.
    ASSERT_EQ(list.Read(temp_file(section({LINE_0_10})).c_str()), 0);
    EXPECT_EQ(dxf_skipped_text(list.skipped), "");
    dxf_skipped one;
    one.splines = 1;
    EXPECT_EQ(dxf_skipped_text(one), "1 spline not imported");
}

} // namespace
