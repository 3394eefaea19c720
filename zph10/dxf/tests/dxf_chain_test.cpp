// Chains of drawing entities: building within the gap, branches, closure
// tests, nearest-first order, picking on the plot, snap points; and the
// plot's mapping and arrows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "platform/ui/ui.h"
#include "zph10/dxf/dxf_engrave.h"
#include "zph10/dxf/dxf_entities.h"

namespace {

TEntityNode* line_node(double x1, double y1, double x2, double y2) {
    dxf_line rec{x1, y1, 0, x2, y2, 0};
    dxf_entity h{};
    h.kind = DXF_LINE;
    h.data = &rec;
    return new TEntityNode(&h);
}

TEntityNode* arc_node(double cx, double cy, double r, double a1, double a2) {
    dxf_arc rec{cx, cy, 0, r, a1, a2};
    dxf_entity h{};
    h.kind = DXF_ARC;
    h.data = &rec;
    return new TEntityNode(&h);
}

TEntityNode* circle_node(double cx, double cy, double r) {
    dxf_circle rec{cx, cy, 0, r};
    dxf_entity h{};
    h.kind = DXF_CIRCLE;
    h.data = &rec;
    return new TEntityNode(&h);
}

// (x, y) turned by angle about the origin.
void turn(double a, double* x, double* y) {
    const double nx = *x * std::cos(a) - *y * std::sin(a);
    *y = *x * std::sin(a) + *y * std::cos(a);
    *x = nx;
}

// Chains from the first node of the drawing at both ends, as engraving does.
std::unique_ptr<TEntityPtrList> chain_from(TEntityList& drawing, TEntityNode* first, double gap,
                                           bool* branch = nullptr) {
    auto chain = std::make_unique<TEntityPtrList>();
    TEntityPtrList scratch;
    first->entity->Select();
    chain->Append(first);
    bool b = chain->BuildChain(&drawing, &scratch, 0xFFFF, gap);
    chain->Reverse();
    b = chain->BuildChain(&drawing, &scratch, 0xFFFF, gap) || b;
    if (branch) *branch = b;
    return chain;
}

TEST(DxfChain, ChainsWithinTheGapAtEveryOrientation) {
    for (double a : {0.0, 0.3, 1.0, M_PI / 2, 2.2, M_PI, 4.0, 5.9}) {
        for (double gap_used : {0.0009, 0.0011}) {
            SCOPED_TRACE(testing::Message() << "angle " << a << " gap " << gap_used);
            // An open zigzag of four lines, every second one stored backwards.
            double pts[5][2] = {{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}};
            for (auto& p : pts)
                turn(a, &p[0], &p[1]);
            TEntityList drawing;
            for (int i = 0; i < 4; ++i) {
                const double gx = i > 0 ? gap_used : 0;
                if (i % 2)
                    drawing.AppendNode(
                        line_node(pts[i + 1][0], pts[i + 1][1], pts[i][0] + gx, pts[i][1]), true);
                else
                    drawing.AppendNode(
                        line_node(pts[i][0] + gx, pts[i][1], pts[i + 1][0], pts[i + 1][1]), true);
            }
            // Start in the middle: the chain grows at both ends.
            auto chain = chain_from(drawing, drawing.Head()->next, 0.001);
            if (gap_used < 0.001) {
                ASSERT_EQ(chain->Count(), 4);
                for (TEntityNode* n = chain->Head(); n->next; n = n->next)
                    EXPECT_EQ(TEntityList::Connects(n, n->next, 0.001), 1);
                EXPECT_FALSE(chain->IsClosed(0.001));
            } else {
                EXPECT_EQ(chain->Count(), 1);
            }
        }
    }
}

// A path chains whole wherever it lies, at site coordinates and far out
// where a double's step is larger than the gap, and a line that starts a
// little more than the gap from its end stays out.
TEST(DxfChain, ChainsAtAnyDistanceFromTheOrigin) {
    for (double off : {0.0, 1e9, -1e13, 1e13, 3e15, 1e17}) {
        for (double a : {0.0, 1.0, 2.2, 4.0}) {
            SCOPED_TRACE(testing::Message() << "offset " << off << " angle " << a);
            const double step =
                std::max(1e-3, 64 * std::abs(std::nextafter(off, 2 * off + 1) - off));
            const double len = std::max(10.0, 1000 * step);
            double pts[6][2] = {{0, 0},         {len, 0},           {len, len},
                                {2 * len, len}, {2 * len, 2 * len}, {2 * len + 4 * step, 2 * len}};
            for (auto& p : pts) {
                turn(a, &p[0], &p[1]);
                p[0] += off;
                p[1] += off;
            }
            TEntityList drawing;
            for (int i = 0; i < 4; ++i)
                drawing.AppendNode(line_node(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]),
                                   true);
            drawing.AppendNode(line_node(pts[5][0], pts[5][1], pts[5][0] + len, pts[5][1]), true);
            auto chain = chain_from(drawing, drawing.Head()->next, 0.001);
            ASSERT_EQ(chain->Count(), 4);
            for (TEntityNode* n = chain->Head(); n->next; n = n->next)
                EXPECT_EQ(TEntityList::Connects(n, n->next, 0.001), 1);
            EXPECT_FALSE(drawing.Tail()->entity->IsSelected());
        }
    }
}

TEST(DxfChain, BranchStopsTheChainAndLeavesBothCandidates) {
    TEntityList drawing;
    drawing.AppendNode(line_node(0, 0, 10, 0), true);
    drawing.AppendNode(line_node(10, 0, 10, 10), true);
    drawing.AppendNode(line_node(10, 0, 20, 0), true);
    auto chain = std::make_unique<TEntityPtrList>();
    TEntityPtrList scratch;
    drawing.Head()->entity->Select();
    chain->Append(drawing.Head());
    EXPECT_TRUE(chain->BuildChain(&drawing, &scratch, 0xFFFF, 0.001));
    EXPECT_EQ(chain->Count(), 1);
    EXPECT_FALSE(drawing.Head()->next->entity->IsSelected());
    EXPECT_FALSE(drawing.Tail()->entity->IsSelected());
}

// Chain building as a plain scan of the whole drawing: every free drawing
// entity of the mask that meets the chain's end is a candidate (turned when
// it meets by its end), one candidate joins, none or several end the chain.
bool build_chain_by_scan(TEntityList* chain, TEntityList* drawing, double gap) {
    for (;;) {
        TEntityNode* found = nullptr;
        int candidates = 0;
        for (TEntityNode* n = drawing->Head(); n; n = n->next) {
            if (!n->entity || n->entity->IsSelected() || !n->entity->IsDrawingEntity()) continue;
            const int c = TEntityList::Connects(chain->Tail(), n, gap);
            if (c == 0) continue;
            if (c == 2) n->entity->Reverse();
            ++candidates;
            found = n;
        }
        if (candidates != 1) return candidates > 1;
        found->entity->Select();
        chain->Append(found);
    }
}

// Every free entity of a drawing chained at both ends as engraving chains
// them, by the grid or by the plain scan: each chain's points in order, and
// each entity's final direction. The entities each chain holds, by their
// place in the drawing, go to `members` when given.
std::vector<double> chains_of(TEntityList& drawing, bool by_scan,
                              std::set<std::set<int>>* members = nullptr) {
    std::vector<double> out;
    TEntityPtrList scratch;
    const double gap = 0.001;
    for (TEntityNode* n = drawing.Head(); n; n = n->next) {
        if (n->entity->IsSelected()) continue;
        TEntityPtrList chain;
        n->entity->Select();
        chain.Append(n);
        for (int side = 0; side < 2; ++side) {
            if (side) chain.Reverse();
            const bool branch = by_scan ? build_chain_by_scan(&chain, &drawing, gap)
                                        : chain.BuildChain(&drawing, &scratch, 0xFFFF, gap);
            out.push_back(branch ? -1 : -2);
        }
        std::set<int> held;
        for (TEntityNode* c = chain.Head(); c; c = c->next) {
            const tg_pnt3d s = c->entity->GetStartPoint(), e = c->entity->GetEndPoint();
            out.insert(out.end(), {s.x, s.y, e.x, e.y});
            int place = 0;
            for (TEntityNode* d = drawing.Head(); d && d->entity != c->entity; d = d->next)
                ++place;
            held.insert(place);
        }
        if (members) members->insert(held);
    }
    for (TEntityNode* n = drawing.Head(); n; n = n->next) {
        const tg_pnt3d s = n->entity->GetStartPoint();
        out.insert(out.end(), {s.x, s.y});
    }
    return out;
}

std::vector<double> chained(const std::vector<std::array<double, 4>>& lines, bool by_scan) {
    TEntityList drawing;
    for (const auto& l : lines)
        drawing.AppendNode(line_node(l[0], l[1], l[2], l[3]), true);
    return chains_of(drawing, by_scan);
}

// The grid's chains against the plain scan: lines on a lattice (many
// branches and ends in common), stars of lines meeting in one point
// written both ways (so that branches turn candidates round), a star whose
// rays are paths of two lines, repeated lines, and open zigzags.
TEST(DxfChain, ChainsMatchThePlainScan) {
    std::mt19937 gen(80);
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_int_distribution<int> lattice(0, 5);
    for (int count : {3, 12, 90, 700}) {
        for (int kind = 0; kind < 5; ++kind) {
            SCOPED_TRACE(testing::Message() << count << " lines, kind " << kind);
            std::vector<std::array<double, 4>> lines;
            for (int i = 0; i < count; ++i) {
                const double a = 6.283185307179586 * i / count;
                const double x = 10 * std::cos(a), y = 10 * std::sin(a);
                switch (kind) {
                case 0:
                    lines.push_back({double(lattice(gen)), double(lattice(gen)),
                                     double(lattice(gen)), double(lattice(gen))});
                    break;
                case 1:
                    if (u(gen) < 0.5)
                        lines.push_back({3, 4, 3 + x, 4 + y});
                    else
                        lines.push_back({3 + x, 4 + y, 3, 4});
                    break;
                case 2:
                    lines.push_back({0, 0, x / 2, y / 2});
                    lines.push_back({x, y, x / 2, y / 2});
                    break;
                case 3: {
                    const double px = std::floor(4 * u(gen)), py = std::floor(4 * u(gen));
                    lines.push_back({px, py, px + 1, py});
                    break;
                }
                default:
                    lines.push_back({double(i), double(i % 2), double(i + 1), double((i + 1) % 2)});
                    break;
                }
            }
            std::shuffle(lines.begin(), lines.end(), gen);
            EXPECT_EQ(chained(lines, false), chained(lines, true));
            if (HasFailure()) return;
        }
    }
}

// Lines whose inner ends scatter within 1e-6 of one point, far closer than
// the gap, written both ways: every end there reaches all the others, so
// the grid chains them exactly as the plain scan does, also once more
// lines than a crowd's limit meet there.
TEST(DxfChain, EndsScatteredCloselyAboutOnePointChainAsThePlainScan) {
    std::mt19937 gen(81);
    std::uniform_real_distribution<double> u(-7e-7, 7e-7);
    for (int count : {40, 300}) {
        SCOPED_TRACE(count);
        std::vector<std::array<double, 4>> lines;
        for (int i = 0; i < count; ++i) {
            const double a = 6.283185307179586 * i / count;
            // About a cell's corner, so that the ends fall in four cells.
            const double cx = u(gen), cy = u(gen), x = 10 * std::cos(a), y = 10 * std::sin(a);
            if (i % 3)
                lines.push_back({x, y, cx, cy});
            else
                lines.push_back({cx, cy, x, y});
        }
        std::shuffle(lines.begin(), lines.end(), gen);
        EXPECT_EQ(chained(lines, false), chained(lines, true));
    }
}

// Short lines strewn over one cell of the gap's size, where every end meets
// many others: each line is chained once, the lines of a chain meet within
// the gap, and most lines end at branches on both sides.
TEST(DxfChain, ShortLinesCrowdingOneCellAreEachChainedOnce) {
    std::mt19937 gen(82);
    std::uniform_real_distribution<double> u(-0.00009, 0.00009);
    const double gap = 0.001;
    TEntityList drawing;
    const int count = 400;
    for (int i = 0; i < count; ++i) {
        const double a = 3.141592653589793 * i / count, x = 0.0005 + u(gen), y = 0.0005 + u(gen);
        drawing.AppendNode(line_node(x + 0.0004 * std::cos(a), y + 0.0004 * std::sin(a),
                                     x - 0.0004 * std::cos(a), y - 0.0004 * std::sin(a)),
                           true);
    }
    TEntityListSet set;
    ASSERT_TRUE(dxf_engrave_chains(&drawing, gap, &set));
    std::set<const TDxfEntity*> chained;
    int single = 0;
    for (TEntityListNode* c = set.Head(); c; c = c->next) {
        single += c->chain->Count() == 1;
        for (TEntityNode* n = c->chain->Head(); n; n = n->next) {
            EXPECT_TRUE(chained.insert(n->entity).second);
            if (n->next) {
                EXPECT_EQ(TEntityList::Connects(n, n->next, gap), 1);
            }
        }
    }
    EXPECT_EQ(chained.size(), size_t(count));
    EXPECT_GT(single, count * 9 / 10);
}

// Engraving's chains of a drawing: each chain's points in order.
std::vector<double> engraving_chains(TEntityList& drawing, double gap) {
    TEntityListSet set;
    EXPECT_TRUE(dxf_engrave_chains(&drawing, gap, &set));
    std::vector<double> out;
    for (TEntityListNode* c = set.Head(); c; c = c->next) {
        out.push_back(-1);
        for (TEntityNode* n = c->chain->Head(); n; n = n->next) {
            const tg_pnt3d s = n->entity->GetStartPoint(), e = n->entity->GetEndPoint();
            out.insert(out.end(), {s.x, s.y, e.x, e.y});
        }
    }
    return out;
}

// How a drawing's chains are let go before it is chained again: deselected
// as the form does (drawn or not), or highlighted as the form's pick does.
enum release_kind { DRAWN, UNDRAWN, HIGHLIGHTED };
const release_kind RELEASES[] = {DRAWN, UNDRAWN, HIGHLIGHTED};

const char* release_name(release_kind release) {
    return release == DRAWN     ? "deselected and drawn"
           : release == UNDRAWN ? "deselected undrawn"
                                : "highlighted";
}

void release_chains(TEntityList* drawing, release_kind release) {
    if (release == DRAWN) {
        drawing->DeselectAll();
    } else if (release == UNDRAWN) {
        drawing->DeselectAllUndrawn();
    } else {
        for (TEntityNode* n = drawing->Head(); n; n = n->next)
            n->entity->Highlight();
    }
}

// Chaining a crowd of short lines takes the chained ones out of its cells;
// once the drawing is deselected (as the form does, or as an engraving
// ends), or its lines highlighted (as the form's pick does), chaining it
// again gives the chains of the same lines read afresh.
TEST(DxfChain, ACrowdChainedAgainAfterADeselectionChainsAsAfresh) {
    const double gap = 0.001;
    for (const release_kind release : RELEASES) {
        SCOPED_TRACE(release_name(release));
        std::mt19937 gen(83);
        std::uniform_real_distribution<double> u(-0.00009, 0.00009);
        TEntityList drawing;
        for (int i = 0; i < 300; ++i) {
            const double a = 3.141592653589793 * i / 300, x = 0.0005 + u(gen), y = 0.0005 + u(gen);
            drawing.AppendNode(line_node(x + 0.0004 * std::cos(a), y + 0.0004 * std::sin(a),
                                         x - 0.0004 * std::cos(a), y - 0.0004 * std::sin(a)),
                               true);
        }
        engraving_chains(drawing, gap);
        release_chains(&drawing, release);
        // The lines as the first chaining left them (branches turn some).
        TEntityList fresh;
        for (TEntityNode* n = drawing.Head(); n; n = n->next) {
            const tg_pnt3d s = n->entity->GetStartPoint(), e = n->entity->GetEndPoint();
            fresh.AppendNode(line_node(s.x, s.y, e.x, e.y), true);
        }
        const std::vector<double> again = engraving_chains(drawing, gap);
        EXPECT_EQ(again, engraving_chains(fresh, gap));
    }
}

// Stars of lines and arcs about a row of points, each point joined to the
// next by an arc written from the one to the other, shuffled: every end at
// a point meets a few others there, so that a step from it branches and its
// candidates are remembered, and an arc reached by its end (turned round)
// belongs to the candidates of both its points. With `outward_only` every ray
// starts at its point: no step turns a candidate round.
std::vector<TEntityNode*> stars_and_arcs(unsigned seed, bool outward_only) {
    std::mt19937 gen(seed);
    std::vector<TEntityNode*> nodes;
    const double deg = 3.141592653589793 / 180;
    for (int k = 0; k < 5; ++k) {
        const double px = 10 * k, py = 0;
        if (k < 4 && !outward_only) nodes.push_back(arc_node(px + 5, py, 5, 180, 360));
        for (int ray = 0; ray < 6; ++ray) {
            const double a = 60.0 * ray + 20 + 7 * k;
            const bool outward = outward_only || gen() % 2;
            if (ray % 2) {
                const double x = px + 3 * std::cos(a * deg), y = py + 3 * std::sin(a * deg);
                nodes.push_back(outward ? line_node(px, py, x, y) : line_node(x, y, px, py));
            } else {
                // An arc of radius 2 whose start (counterclockwise) or end
                // lies on the point.
                const double cx = px + 2 * std::cos(a * deg), cy = py + 2 * std::sin(a * deg);
                nodes.push_back(outward ? arc_node(cx, cy, 2, a + 180, a + 240)
                                        : arc_node(cx, cy, 2, a + 120, a + 180));
            }
        }
    }
    std::shuffle(nodes.begin(), nodes.end(), gen);
    return nodes;
}

// A copy of each entity of a drawing as it now stands (direction, colour).
void copy_drawing(const TEntityList& from, TEntityList* to) {
    for (const TEntityNode* n = from.Head(); n; n = n->next)
        to->AppendNode(new TEntityNode(*n), true);
}

// The grid's remembered candidates hold only while no free entity changes:
// an arc turned round at one point of a star while it stays free leaves
// the other point's candidates (the grid then turns it back as the plain
// scan does); a drawing deselected (drawn or not) or highlighted after its
// chains were built chains again as the same entities read afresh, at every
// step the plain scan's chains, arcs reached by their end turned round.
TEST(DxfChain, StarsJoinedByArcsChainAsThePlainScanAgainAfterARelease) {
    for (unsigned seed = 1; seed <= 24; ++seed) {
        const bool outward = seed % 2;
        for (const release_kind release : RELEASES) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (outward ? ", outward" : "")
                                            << ", " << release_name(release));
            TEntityList drawing, by_scan;
            for (TEntityNode* n : stars_and_arcs(seed, outward))
                drawing.AppendNode(n, true);
            copy_drawing(drawing, &by_scan);
            // The grid's chains first: the plain scan turns entities of its
            // own copy round, which counts as a change of free entities.
            std::set<std::set<int>> first, again;
            const std::vector<double> grid_first = chains_of(drawing, false, &first);
            ASSERT_EQ(grid_first, chains_of(by_scan, true));
            release_chains(&drawing, release);
            TEntityList fresh;
            copy_drawing(drawing, &fresh);
            const std::vector<double> grid_again = chains_of(drawing, false, &again);
            EXPECT_EQ(grid_again, chains_of(fresh, true));
            // The same chains as the first time (each may run the other way).
            EXPECT_EQ(again, first);
            if (HasFailure()) return;
        }
    }
}

// Three rays from one point, lines or arcs (an arc of radius 2 starting or
// ending there), in list order: the first ends at a branch, the second
// takes the third. The step of the second took the first's candidates that
// were remembered at the point, less itself; once the drawing is deselected
// (drawn or not) or highlighted, the candidates remembered are stale: the
// first ray chained again still ends at the branch, and the chains are the
// first chains again, arcs reached by their end turned round.
TEST(DxfChain, ThreeRaysFromOnePointChainAsAtFirstAfterARelease) {
    enum { LINES, ARCS_FROM, ARCS_INTO };
    const double deg = 3.141592653589793 / 180;
    for (const int kind : {LINES, ARCS_FROM, ARCS_INTO}) {
        for (const release_kind release : RELEASES) {
            SCOPED_TRACE(testing::Message() << (kind == LINES       ? "lines"
                                                : kind == ARCS_FROM ? "arcs from"
                                                                    : "arcs into")
                                            << ", " << release_name(release));
            TEntityList drawing;
            for (const double a : {90.0, 210.0, 330.0}) {
                const double cx = 2 * std::cos(a * deg), cy = 2 * std::sin(a * deg);
                if (kind == LINES)
                    drawing.AppendNode(line_node(0.25, 0.5, 0.25 + 1.5 * cx, 0.5 + 1.5 * cy), true);
                else if (kind == ARCS_FROM)
                    drawing.AppendNode(arc_node(cx, cy, 2, a + 180, a + 240), true);
                else
                    drawing.AppendNode(arc_node(cx, cy, 2, a + 120, a + 180), true);
            }
            TEntityList by_scan;
            copy_drawing(drawing, &by_scan);
            // The grid's chains first: the plain scan turns entities of its
            // own copy round, which counts as a change of free entities.
            std::set<std::set<int>> first, again;
            const std::vector<double> grid_first = chains_of(drawing, false, &first);
            ASSERT_EQ(grid_first, chains_of(by_scan, true));
            ASSERT_EQ(first, (std::set<std::set<int>>{{0}, {1, 2}}));
            release_chains(&drawing, release);
            TEntityList fresh;
            copy_drawing(drawing, &fresh);
            const std::vector<double> grid_again = chains_of(drawing, false, &again);
            EXPECT_EQ(grid_again, chains_of(fresh, true));
            EXPECT_EQ(again, first);
        }
    }
}

// A path of two pieces, the second (a line or an arc) written into the
// joint, passing by more ends than a crowd's limit, none of them within the
// gap of the joint: the step at the joint looks through the crowd, takes
// the second piece as the one candidate and turns it round, as the plain
// scan does.
TEST(DxfChain, APathPastACrowdOfEndsTurnsItsNextPieceRound) {
    std::mt19937 gen(84);
    std::uniform_real_distribution<double> u(-0.0001, 0.0001);
    for (const bool arc : {false, true}) {
        SCOPED_TRACE(arc ? "arc" : "line");
        TEntityList drawing;
        // The joint, in the cell next to the crowd's.
        const double qx = 0.0017, qy = 0.0005;
        drawing.AppendNode(line_node(qx, qy + 5, qx, qy), true);
        if (arc)
            drawing.AppendNode(arc_node(qx + 2, qy, 2, 90, 180), true);
        else
            drawing.AppendNode(line_node(qx + 5, qy - 5, qx, qy), true);
        // Rays from about the middle of a cell of the gap's size.
        for (int i = 0; i < 80; ++i) {
            const double a = 6.283185307179586 * i / 80, x = 0.0005 + u(gen), y = 0.0005 + u(gen);
            drawing.AppendNode(line_node(x, y, x + std::cos(a), y + std::sin(a)), true);
        }
        TEntityList by_scan;
        copy_drawing(drawing, &by_scan);
        std::set<std::set<int>> chains;
        const std::vector<double> grid = chains_of(drawing, false, &chains);
        EXPECT_EQ(grid, chains_of(by_scan, true));
        EXPECT_EQ(chains.count({0, 1}), 1u);
    }
}

TEST(DxfChain, ClosureCircleAndRectangleTests) {
    struct Case {
        const char* name;
        std::vector<TEntityNode*> nodes;
        bool closed, circle, rectangle;
    };
    std::vector<Case> cases;
    cases.push_back({"axis rectangle",
                     {line_node(0, 0, 4, 0), line_node(4, 0, 4, 2), line_node(4, 2, 0, 2),
                      line_node(0, 2, 0, 0)},
                     true,
                     false,
                     true});
    cases.push_back({"turned square is closed, not a rectangle",
                     {line_node(0, 0, 3, 1), line_node(3, 1, 2, 4), line_node(2, 4, -1, 3),
                      line_node(-1, 3, 0, 0)},
                     true,
                     false,
                     false});
    cases.push_back({"two arcs of one circle",
                     {arc_node(1, 1, 2, 0, 180), arc_node(1, 1, 2, 180, 360)},
                     false,
                     true,
                     false});
    cases.push_back(
        {"three arcs closed",
         {arc_node(0, 0, 1, 0, 120), arc_node(0, 0, 1, 120, 240), arc_node(0, 0, 1, 240, 360)},
         true,
         true,
         false});
    cases.push_back({"arcs of two radii",
                     {arc_node(0, 0, 1, 0, 180), arc_node(0, 0, 1.01, 180, 360)},
                     false,
                     false,
                     false});
    cases.push_back({"open triangle",
                     {line_node(0, 0, 4, 0), line_node(4, 0, 4, 3), line_node(4, 3, 0, 1)},
                     false,
                     false,
                     false});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEntityList chain;
        for (TEntityNode* n : c.nodes)
            chain.AppendNode(n, true);
        EXPECT_EQ(chain.IsClosed(0.001), c.closed);
        EXPECT_EQ(chain.IsCircle(0.001), c.circle);
        EXPECT_EQ(chain.IsRectangle(0.001), c.rectangle);
    }
}

TEST(DxfChain, NearestFirstOrderReversesAChainReachedByItsEnd) {
    // A ends at (10, 0); C's end (11, 0) is nearer than B's start (30, 0).
    TEntityList drawing;
    drawing.AppendNode(line_node(0, 0, 10, 0), true);  // A
    drawing.AppendNode(line_node(30, 0, 40, 0), true); // B
    drawing.AppendNode(line_node(20, 5, 11, 0), true); // C
    TEntityListSet set;
    for (TEntityNode* n = drawing.Head(); n; n = n->next) {
        auto* chain = new TEntityPtrList;
        chain->Append(n);
        set.Add(chain);
    }
    set.OrderNearestFirst();
    ASSERT_EQ(set.Count(), 3);
    const TEntityListNode* n = set.Head();
    EXPECT_EQ(n->chain->StartPoint().x, 0);
    n = n->next;
    EXPECT_EQ(n->chain->StartPoint().x, 11);
    EXPECT_EQ(n->chain->EndPoint().x, 20);
    n = n->next;
    EXPECT_EQ(n->chain->StartPoint().x, 30);
    EXPECT_EQ(set.Tail(), n);
}

// The nearest-first order as a plain scan: each next chain the one whose
// start or end (the end only when strictly nearer) lies nearest the end of
// the one before, the first in the list of equally near ones.
void order_by_scan(TEntityListSet& set) {
    for (TEntityListNode* cur = set.Head(); cur && cur->next; cur = cur->next) {
        const tg_pnt3d e = cur->chain->EndPoint();
        TEntityListNode* best = nullptr;
        bool best_by_end = false;
        double best_d = 1e308;
        for (TEntityListNode* n = cur->next; n; n = n->next) {
            const tg_pnt3d s = n->chain->StartPoint(), t = n->chain->EndPoint();
            const double ds = std::hypot(e.x - s.x, e.y - s.y),
                         de = std::hypot(e.x - t.x, e.y - t.y);
            const double d = de < ds ? de : ds;
            if (d < best_d) {
                best_d = d;
                best = n;
                best_by_end = de < ds;
            }
        }
        if (!best) break;
        if (best_by_end) best->chain->Reverse();
        if (best != cur->next) {
            set.Unlink(best);
            set.InsertAfter(cur, best);
        }
    }
}

// Orders chains of lines in one of two copies of a drawing and returns the
// chains' start and end points in their new order.
std::vector<double> ordered(const std::vector<std::array<double, 4>>& lines, bool by_scan) {
    TEntityList drawing;
    for (const auto& l : lines)
        drawing.AppendNode(line_node(l[0], l[1], l[2], l[3]), true);
    TEntityListSet set;
    for (TEntityNode* n = drawing.Head(); n; n = n->next) {
        auto* chain = new TEntityPtrList;
        chain->Append(n);
        // Every fifth chain holds the next line too, wherever it lies.
        if (n->next && set.Count() % 5 == 4) chain->Append(n = n->next);
        set.Add(chain);
    }
    if (by_scan)
        order_by_scan(set);
    else
        set.OrderNearestFirst();
    std::vector<double> out;
    for (TEntityListNode* n = set.Head(); n; n = n->next) {
        const tg_pnt3d s = n->chain->StartPoint(), e = n->chain->EndPoint();
        out.insert(out.end(), {s.x, s.y, e.x, e.y});
    }
    set.Clear();
    return out;
}

// The tree-backed order against the plain scan on drawings of many sizes:
// scattered lines, lines on a lattice (many equal distances, so the
// first-in-list rule decides), repeated lines, two islands far apart, lines
// all ending in one point, a drawing of one point, scattered lines with one
// stray far away, at a site's coordinates with a stray at the origin, far
// out, a lattice turned off the axes, and two stars whose rays are written
// either way.
TEST(DxfChain, NearestFirstOrderMatchesThePlainScan) {
    std::mt19937 gen(58);
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_int_distribution<int> lattice(0, 6);
    for (int count : {2, 3, 7, 40, 300, 2500}) {
        for (int kind = 0; kind < 11; ++kind) {
            SCOPED_TRACE(testing::Message() << count << " lines, kind " << kind);
            std::vector<std::array<double, 4>> lines;
            for (int i = 0; i < count; ++i) {
                switch (kind) {
                case 0:
                    lines.push_back({500 * u(gen), 300 * u(gen), 500 * u(gen), 300 * u(gen)});
                    break;
                case 1:
                    lines.push_back({double(lattice(gen)), double(lattice(gen)),
                                     double(lattice(gen)), double(lattice(gen))});
                    break;
                case 2: {
                    const double x = std::floor(10 * u(gen)), y = std::floor(10 * u(gen));
                    lines.push_back({x, y, x + 1, y});
                    break;
                }
                case 3: {
                    const double dx = i % 2 ? 1e5 : 0;
                    lines.push_back({dx + u(gen), u(gen), dx + u(gen), u(gen)});
                    break;
                }
                case 4: {
                    const double a = 6.283185307179586 * i / count;
                    lines.push_back({std::cos(a), std::sin(a), 0, 0});
                    break;
                }
                case 5:
                    lines.push_back({3, 4, 3, 4});
                    break;
                case 6:
                case 7:
                case 8: {
                    const double o = kind == 7 ? 5e5 : kind == 8 ? 1e13 : 0;
                    lines.push_back(
                        {o + 50 * u(gen), o + 30 * u(gen), o + 50 * u(gen), o + 30 * u(gen)});
                    break;
                }
                case 10: {
                    // Two stars, their rays written either way.
                    const double a = 6.283185307179586 * i / count, c = i % 3 ? 0 : 25;
                    if (u(gen) < 0.5)
                        lines.push_back({c, 0, c + 4 * std::cos(a), 4 * std::sin(a)});
                    else
                        lines.push_back({c + 4 * std::cos(a), 4 * std::sin(a), c, 0});
                    break;
                }
                default: {
                    double x1 = lattice(gen), y1 = lattice(gen), x2 = lattice(gen),
                           y2 = lattice(gen);
                    turn(0.7, &x1, &y1);
                    turn(0.7, &x2, &y2);
                    lines.push_back({x1, y1, x2, y2});
                    break;
                }
                }
            }
            if (kind == 6) lines.push_back({1e6, 1e6, 1e6 + 1, 1e6});
            if (kind == 7) lines.push_back({0, 0, 1, 0});
            EXPECT_EQ(ordered(lines, false), ordered(lines, true));
            if (HasFailure()) return;
        }
    }
}

TEST(DxfChain, PointerNodesTakeTheirOperationByKind) {
    TEntityList drawing;
    drawing.AppendNode(line_node(0, 0, 1, 0), true);
    drawing.AppendNode(arc_node(0, 0, 1, 0, 90), true);
    TEntityPtrList chain;
    chain.Append(drawing.Head());
    chain.Append(drawing.Tail());
    for (int type : {38, 39, 47, 48, 49}) {
        chain.SetOperation(type);
        EXPECT_EQ(static_cast<TEntityPtrNode*>(chain.Head())->operation, 2);
        EXPECT_EQ(static_cast<TEntityPtrNode*>(chain.Tail())->operation, 3);
    }
    chain.SetOperation(6);
    EXPECT_EQ(static_cast<TEntityPtrNode*>(chain.Tail())->operation, 6);
    chain.Clear(); // the drawing keeps its entities
    EXPECT_EQ(drawing.Head()->entity->Kind(), DXF_KIND_LINE);
}

struct PlotFixture : ::testing::Test {
    std::unique_ptr<TBitmap> bitmap;
    PlotWindow plot;
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui_app();
        bitmap = std::make_unique<TBitmap>(560, 350);
        plot.SetScreenArea(0, 0, 560, 350, bitmap->canvas());
        plot.Clear();
    }
    void bounds(double x1, double y1, double x2, double y2) {
        plot.SetWorldBounds({x1, y1, 0}, {x2, y2, 0}, 0.0);
    }
    int count(TColor c) {
        int n = 0;
        for (int y = 0; y < 350; ++y)
            for (int x = 0; x < 560; ++x)
                n += bitmap->canvas()->pixel(x, y) == c;
        return n;
    }
};

TEST_F(PlotFixture, Mapping) {
    bounds(0, 0, 100, 50);
    EXPECT_DOUBLE_EQ(plot.scale, 5.6);
    EXPECT_EQ(plot.offset_x, 0);
    EXPECT_EQ(plot.offset_y, 35);
    tg_pnt3d w{100, 0, 0};
    tg_pnt s;
    plot.WorldToScreen(&w, &s);
    EXPECT_DOUBLE_EQ(s.x, 560);
    EXPECT_DOUBLE_EQ(s.y, 315);
    plot.Zoom(2);
    EXPECT_DOUBLE_EQ(plot.world_min.x, 25);
    EXPECT_DOUBLE_EQ(plot.world_max.x, 75);
    EXPECT_DOUBLE_EQ(plot.world_centre.x, 50);
    EXPECT_DOUBLE_EQ(plot.scale, 11.2);
    bounds(3, 3, 3, 3); // a single point
    EXPECT_DOUBLE_EQ(plot.scale, 1.0);
}

TEST_F(PlotFixture, ArrowOfAnUpwardLineSitsBelowItsEnd) {
    bounds(0, 0, 100, 50);
    plot.DrawLine({50, 10, 0}, {50, 40, 0}, 0xFFFFFF, true);
    tg_pnt3d e{50, 40, 0};
    tg_pnt s;
    plot.WorldToScreen(&e, &s);
    const int ex = round_to_int(s.x), ey = round_to_int(s.y);
    // Barbs from (x -+ 10, y + 10) toward the end point.
    EXPECT_EQ(bitmap->canvas()->pixel(ex - 10, ey + 10), TColor(0xFFFFFF));
    EXPECT_EQ(bitmap->canvas()->pixel(ex + 10, ey + 10), TColor(0xFFFFFF));
    EXPECT_NE(bitmap->canvas()->pixel(ex - 10, ey - 10), TColor(0xFFFFFF));
}

TEST_F(PlotFixture, ArcAcrossZeroIsDrawnTheShortWay) {
    bounds(-10, -10, 10, 10);
    tg_arc arc{0, 0, 8, TG_ARC_DEGREES, 350, 10};
    plot.DrawArc(arc, 0, 0xFFFFFF, true, false);
    const int lit = count(0xFFFFFF);
    EXPECT_GT(lit, 10);
    // Nothing left of the centre: the long way round would pass there.
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 270; ++x)
            ASSERT_NE(bitmap->canvas()->pixel(x, y), TColor(0xFFFFFF)) << x << "," << y;
}

TEST_F(PlotFixture, PickingWithinFifteenPixelsTurnsTheEntityToTheNearerEnd) {
    TEntityList drawing;
    // At many orientations: a line through the middle of the plot.
    for (double a : {0.0, 0.4, M_PI / 2, 2.5, 3.9}) {
        SCOPED_TRACE(a);
        drawing.Clear();
        double x1 = -40, y1 = 0, x2 = 40, y2 = 0;
        turn(a, &x1, &y1);
        turn(a, &x2, &y2);
        drawing.AppendNode(line_node(x1, y1, x2, y2), true);
        drawing.SetPlot(&plot);
        bounds(-50, -50, 50, 50);
        // A point 14 and 15 pixels off the line, near its end.
        const double off_x = -std::sin(a), off_y = std::cos(a);
        tg_pnt3d near_end{x2 * 0.8, y2 * 0.8, 0};
        tg_pnt s;
        plot.WorldToScreen(&near_end, &s);
        // Screen y grows downward.
        const double px14 = s.x + 14.2 * off_x, py14 = s.y - 14.2 * off_y;
        const double px16 = s.x + 16 * off_x, py16 = s.y - 16 * off_y;
        EXPECT_EQ(drawing.FindNearest(round_to_int(px16), round_to_int(py16), 6), nullptr);
        TEntityNode* n = drawing.FindNearest(round_to_int(px14), round_to_int(py14), 6);
        ASSERT_NE(n, nullptr);
        EXPECT_NEAR(n->entity->GetStartPoint().x, x2, 1e-9);
        EXPECT_NEAR(n->entity->GetStartPoint().y, y2, 1e-9);
        EXPECT_EQ(drawing.FindNearest(round_to_int(px14), round_to_int(py14), 1), nullptr);
    }
}

TEST(DxfChain, SnapPointsAreAddedOncePerPlace) {
    TEntityList drawing;
    drawing.AppendNode(line_node(0, 0, 10, 0), true);
    drawing.AppendNode(line_node(10, 0.0005, 10, 10), true);
    drawing.AppendNode(arc_node(0, 10, 10, 0, 90), true);
    tg_pnt3d mn0, mx0;
    drawing.GetExtents(&mn0, &mx0);
    drawing.AddSnapPoints(0.001);
    int ends = 0, centres = 0;
    for (TEntityNode* n = drawing.Head(); n; n = n->next) {
        if (n->Kind() != DXF_KIND_POINT) continue;
        const TDxfPoint* p = static_cast<TDxfPoint*>(n->entity);
        EXPECT_FALSE(p->IsDrawingEntity());
        ends += p->role == DXF_ROLE_END;
        centres += p->role == DXF_ROLE_CENTRE;
    }
    // (0,0), (10,0), (10,10), (0,20); the arc's centre (0, 10).
    EXPECT_EQ(ends, 4);
    EXPECT_EQ(centres, 1);
    tg_pnt3d mn, mx;
    drawing.GetExtents(&mn, &mx);
    EXPECT_EQ(mn.x, mn0.x);
    EXPECT_EQ(mx.y, mx0.y);
}

TEST(DxfChain, CircleStartsAndEndsAtAngleZero) {
    TEntityList drawing;
    drawing.AppendNode(circle_node(3, 4, 2), true);
    TDxfArc* a = static_cast<TDxfArc*>(drawing.Head()->entity);
    EXPECT_EQ(a->direction, DXF_ARC_FULL);
    EXPECT_NEAR(a->GetStartPoint().x, 5, 1e-12);
    EXPECT_NEAR(a->GetEndPoint().x, 5, 1e-12);
    a->Reverse();
    EXPECT_EQ(a->direction, DXF_ARC_FULL);
    tg_pnt3d mn, mx;
    drawing.GetExtents(&mn, &mx);
    EXPECT_EQ(mn.x, 1);
    EXPECT_EQ(mx.y, 6);
}

} // namespace
