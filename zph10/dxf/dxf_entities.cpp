#include "zph10/dxf/dxf_entities.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zph10/base/os_file.h"
#include "zph10/screen/step_cancel.h"
#include "zph10/executive/parser.h"
#include "zph10/geometry/tolerance_scope.h"

int dxf_contouring_mode = 0;

namespace {

[[noreturn]] void internal_error(const char* text) {
    std::fprintf(stderr, "Assertion failed: %s, dxf_entities\n", text);
    std::abort();
}

double dist2d(const tg_pnt3d& a, const tg_pnt3d& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Buckets of points on a square grid whose cells are at least the
// tolerance wide, so that every point within the tolerance of a probe lies
// in the probe's cell or one of its eight neighbours. A cell is numbered by
// the floor of a coordinate over the cell width, kept as a double, so that
// coordinates of any size keep their own cells; where that number is too
// large for a step of one, its neighbour is the next double.
struct point_grid {
    double cell;
    std::unordered_map<uint64_t, std::vector<size_t>> buckets;
    explicit point_grid(double tolerance) : cell(std::max(tolerance, 1e-9)) {}
    static double coord(double v, double cell) {
        const double q = std::floor(v / cell);
        if (std::isnan(q)) return -HUGE_VAL;
        return q == 0 ? 0.0 : q; // -0 and 0 are one cell
    }
    // The cell number one step from q (step -1 or +1).
    static double next_to(double q, int step) {
        const double n = q + step;
        return n != q ? n : std::nextafter(q, step * HUGE_VAL);
    }
    static uint64_t bits(double q) {
        uint64_t b;
        std::memcpy(&b, &q, sizeof b);
        return b;
    }
    static uint64_t key(double qx, double qy) {
        return bits(qx) * 0x9E3779B97F4A7C15ull ^ bits(qy);
    }
    void add(double x, double y, size_t id) {
        buckets[key(coord(x, cell), coord(y, cell))].push_back(id);
    }
    template <typename F> void near(double x, double y, F f) const {
        near_buckets(x, y, [&f](const std::vector<size_t>& bucket) {
            for (size_t id : bucket)
                f(id);
        });
    }
    template <typename F> void near_buckets(double x, double y, F f) const {
        const double qx = coord(x, cell), qy = coord(y, cell);
        const double xs[3] = {next_to(qx, -1), qx, next_to(qx, 1)};
        const double ys[3] = {next_to(qy, -1), qy, next_to(qy, 1)};
        for (int i = 0; i < 3; ++i) {
            // At an infinite end a step leads back to the same cell.
            if (i > 0 && xs[i] == xs[i - 1]) continue;
            for (int j = 0; j < 3; ++j) {
                if (j > 0 && ys[j] == ys[j - 1]) continue;
                auto it = buckets.find(key(xs[i], ys[j]));
                if (it != buckets.end()) f(it->second);
            }
        }
    }
};

// The cells of point_grid built once from all the points, in flat arrays: a
// table of the cells (open addressing) and the points' ids by cell, in the
// order they were given. A cell's ids may be taken out (its count shrinks);
// nothing is added later.
struct sealed_grid {
    // A cell's ids as the caller sees them.
    struct bucket_t {
        size_t* data = nullptr;
        uint32_t* count = nullptr;
        size_t size() const { return *count; }
        size_t& operator[](size_t i) { return data[i]; }
        size_t back() const { return data[*count - 1]; }
        void pop_back() { --*count; }
        size_t* begin() const { return data; }
        size_t* end() const { return data + *count; }
    };
    static constexpr uint32_t EMPTY = UINT32_MAX;
    struct slot_t {
        uint64_t key;
        uint32_t begin; // EMPTY for a slot no cell holds
        uint32_t count; // ids left
    };
    double cell;
    std::vector<slot_t> slots;
    std::vector<size_t> ids;
    int shift = 64;
    explicit sealed_grid(double tolerance) : cell(point_grid(tolerance).cell) {}

    size_t slot_of(uint64_t key) const {
        const size_t mask = slots.size() - 1;
        size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
        while (slots[i].begin != EMPTY && slots[i].key != key)
            i = (i + 1) & mask;
        return i;
    }
    uint64_t key_at(double x, double y) const {
        return point_grid::key(point_grid::coord(x, cell), point_grid::coord(y, cell));
    }
    // The points 0 to n - 1, point(i) each.
    template <typename P> void build(size_t n, P point) {
        size_t capacity = 16;
        while (capacity < 2 * n)
            capacity *= 2;
        shift = 64 - std::countr_zero(capacity);
        slots.assign(capacity, slot_t{0, EMPTY, 0});
        std::vector<uint64_t> keys(n);
        // Count the points of each cell, then hand each cell its stretch.
        for (size_t i = 0; i < n; ++i) {
            const tg_pnt3d p = point(i);
            keys[i] = key_at(p.x, p.y);
            slot_t& s = slots[slot_of(keys[i])];
            s.key = keys[i];
            s.begin = 0;
            ++s.count;
        }
        uint32_t at = 0;
        for (slot_t& s : slots) {
            if (s.begin == EMPTY) continue;
            s.begin = at;
            at += s.count;
            s.count = 0;
        }
        ids.resize(n);
        for (size_t i = 0; i < n; ++i) {
            slot_t& s = slots[slot_of(keys[i])];
            ids[s.begin + s.count++] = i;
        }
    }
    // The buckets of the cells near a point (at most nine); their number.
    int gather(double x, double y, bucket_t out[9]) {
        const double qx = point_grid::coord(x, cell), qy = point_grid::coord(y, cell);
        const double xs[3] = {point_grid::next_to(qx, -1), qx, point_grid::next_to(qx, 1)};
        const double ys[3] = {point_grid::next_to(qy, -1), qy, point_grid::next_to(qy, 1)};
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            // At an infinite end a step leads back to the same cell.
            if (i > 0 && xs[i] == xs[i - 1]) continue;
            for (int j = 0; j < 3; ++j) {
                if (j > 0 && ys[j] == ys[j - 1]) continue;
                slot_t& s = slots[slot_of(point_grid::key(xs[i], ys[j]))];
                if (s.begin != EMPTY && s.count > 0) out[n++] = {&ids[s.begin], &s.count};
            }
        }
        return n;
    }
    template <typename F> void near(double x, double y, F f) {
        bucket_t buckets[9];
        const int n = gather(x, y, buckets);
        for (int b = 0; b < n; ++b)
            for (size_t id : buckets[b])
                f(id);
    }
};

// Counts every change that may make a free entity a chain candidate again
// or turn one of them round: a deselection, a highlight, and a reversal of
// an entity not selected. Selecting and turning selected entities (a chain
// turned round) leave it alone.
unsigned long long g_free_entity_changes = 0;
// Counts the changes that make a selected entity free again.
unsigned long long g_entity_releases = 0;

uint64_t bits_of(double v) {
    uint64_t b;
    v = v == 0 ? 0.0 : v; // -0 and 0 are one place
    std::memcpy(&b, &v, sizeof b);
    return b;
}

} // namespace

// Both end points of every drawing node of a list, kept until the list
// changes, so that extending a chain looks only at the nodes near its end.
struct dxf_endpoint_index {
    // The candidates a branch left at one chain end: after its step they all
    // start within the gap of that end, and while no free entity changes (the
    // count of changes stays) they still do, so a later step from the same
    // end only drops the ones selected since and needs no more than two of
    // them. Many lines meeting in one point then cost one look at each, not
    // one per chain.
    struct crowd {
        unsigned long long changes;
        std::vector<size_t> live;
        // For a crowd held by its cell: the box of every free end in the
        // cells searched. An end in the same cell whose gap takes in the
        // whole box finds the same candidates, all starting within the gap,
        // so ends scattered closely about one point share one crowd.
        tg_pnt3d low{}, high{};
    };
    using probe_key = std::tuple<uint64_t, uint64_t, uint64_t, int>;
    struct probe_hash {
        size_t operator()(const probe_key& k) const {
            return std::get<0>(k) * 0x9E3779B97F4A7C15ull ^ std::get<1>(k) * 0xC2B2AE3D27D4EB4Full ^
                   std::get<2>(k) ^ static_cast<uint64_t>(std::get<3>(k));
        }
    };

    double tolerance;
    std::vector<TEntityNode*> nodes;
    // Node i's two end points are points 2i and 2i + 1; the grid holds points.
    std::vector<tg_pnt3d> points;
    sealed_grid grid;
    // The candidates of one chain step, kept between steps: many entities
    // meeting in one point would otherwise grow a new vector every step.
    std::vector<size_t> near;
    std::vector<size_t> live; // the candidates of one step, likewise
    // Which step last saw each node, so that a node with both ends near is
    // counted once.
    std::vector<unsigned> seen;
    unsigned step = 0;
    std::unordered_map<probe_key, crowd, probe_hash> crowds;      // by exact end
    std::unordered_map<probe_key, crowd, probe_hash> cell_crowds; // by the end's cell
    size_t crowded = 0; // candidates held in both
    // The box of all ends in the cells searched from a cell, for the cells
    // with more than LOOSE_CROWD ends.
    struct box_t {
        tg_pnt3d low, high;
    };
    std::unordered_map<probe_key, box_t, probe_hash> boxes;
    // Selected nodes are taken out of the grid's crowded cells; a node made
    // free again (a count of releases since) then needs the grid rebuilt.
    bool pruned = false;
    unsigned long long releases = g_entity_releases;
    static constexpr size_t LOOSE_CROWD = 64;

    // False when `stop` ended the building.
    bool build(const TEntityList& list, bool (*stop)()) {
        nodes.reserve(list.Count());
        points.reserve(2 * static_cast<size_t>(list.Count()));
        for (TEntityNode* n = list.head; n; n = n->next) {
            if (stop && stop()) return false;
            if (!n->entity || !n->entity->IsDrawingEntity()) continue;
            nodes.push_back(n);
            points.push_back(n->entity->GetStartPoint());
            points.push_back(n->entity->GetEndPoint());
        }
        seen.assign(nodes.size(), 0);
        grid.build(points.size(), [this](size_t i) { return points[i]; });
        return true;
    }
    explicit dxf_endpoint_index(double t) : tolerance(t), grid(t) {}

    static probe_key key_of(const tg_pnt3d& e, int mask) {
        return {bits_of(e.x), bits_of(e.y), bits_of(e.z), mask};
    }
    probe_key cell_key_of(const tg_pnt3d& e, int mask) const {
        return {bits_of(point_grid::coord(e.x, grid.cell)), bits_of(point_grid::coord(e.y, grid.cell)), 0,
                mask};
    }
    // Whether every point of the box lies within the gap of e, with a margin
    // for the rounding of the distance measured to a single point.
    bool box_within_gap(const tg_pnt3d& e, const tg_pnt3d& low, const tg_pnt3d& high) const {
        const double dx = std::max(std::fabs(e.x - low.x), std::fabs(e.x - high.x));
        const double dy = std::max(std::fabs(e.y - low.y), std::fabs(e.y - high.y));
        const double dz = std::max(std::fabs(e.z - low.z), std::fabs(e.z - high.z));
        return std::sqrt(dx * dx + dy * dy + dz * dz) <= tolerance * (1 - 1e-9);
    }
    // Whether the ends searched from e are more than LOOSE_CROWD and do not
    // all lie within the gap of e: ends crowding a cell of the gap's size
    // without meeting in one place.
    bool loose_crowd(const tg_pnt3d& e, size_t ends) {
        if (ends <= LOOSE_CROWD) return false;
        auto [it, fresh] = boxes.try_emplace(cell_key_of(e, 0));
        box_t& b = it->second;
        if (fresh) {
            b = {{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
            grid.near(e.x, e.y, [&](size_t point) {
                const tg_pnt3d& p = points[point];
                b.low = {std::min(b.low.x, p.x), std::min(b.low.y, p.y), std::min(b.low.z, p.z)};
                b.high = {std::max(b.high.x, p.x), std::max(b.high.y, p.y), std::max(b.high.z, p.z)};
            });
        }
        return !box_within_gap(e, b.low, b.high);
    }
    // The number of a crowd's candidates not selected since (counted up to
    // two) and the last one.
    void count_live(crowd& c, int* candidates, TEntityNode** found) {
        *candidates = 0;
        for (size_t i = 0; i < c.live.size() && *candidates < 2;) {
            TEntityNode* n = nodes[c.live[i]];
            if (n->entity->IsSelected()) {
                c.live[i] = c.live.back();
                c.live.pop_back();
                --crowded;
                continue;
            }
            ++*candidates;
            *found = n;
            ++i;
        }
    }
    // A step from an end whose branch is remembered and still holds.
    bool from_crowd(const tg_pnt3d& e, int mask, int* candidates, TEntityNode** found) {
        if (crowds.empty() && cell_crowds.empty()) return false;
        auto it = crowds.find(key_of(e, mask));
        auto& map = it != crowds.end() ? crowds : cell_crowds;
        if (it == crowds.end()) {
            it = cell_crowds.find(cell_key_of(e, mask));
            if (it == cell_crowds.end() || !box_within_gap(e, it->second.low, it->second.high))
                return false;
        }
        crowd& c = it->second;
        if (c.changes != g_free_entity_changes) {
            crowded -= c.live.size();
            map.erase(it);
            return false;
        }
        count_live(c, candidates, found);
        return true;
    }
    // Remembers the candidates of a branch at e, by its cell when the gap of
    // e takes in the box of every free end searched; what is held stays
    // within a few times the drawing, however many ends lie near one another.
    void remember(const tg_pnt3d& e, int mask, std::vector<size_t>&& live, const tg_pnt3d& low,
                  const tg_pnt3d& high) {
        if (crowded + live.size() > 4 * nodes.size() + 1024) {
            crowds.clear();
            cell_crowds.clear();
            crowded = 0;
        }
        crowded += live.size();
        crowd c{g_free_entity_changes, std::move(live), low, high};
        if (box_within_gap(e, low, high)) {
            auto [it, fresh] = cell_crowds.try_emplace(cell_key_of(e, mask));
            if (!fresh) crowded -= it->second.live.size();
            it->second = std::move(c);
        } else {
            auto [it, fresh] = crowds.try_emplace(key_of(e, mask));
            if (!fresh) crowded -= it->second.live.size();
            it->second = std::move(c);
        }
    }
};

// ---- entities -------------------------------------------------------------------

void TDxfEntity::Select() {
    if (colour != DXF_GREY) Draw();
    colour = DXF_SELECTED;
    show_direction = !dxf_contouring_mode;
    Draw();
}

void TDxfEntity::Highlight() {
    ++g_free_entity_changes;
    ++g_entity_releases;
    if (colour != DXF_GREY) Draw();
    colour = DXF_HIGHLIGHT;
    show_direction = !dxf_contouring_mode;
    Draw();
}

void TDxfEntity::Deselect() {
    ++g_free_entity_changes;
    ++g_entity_releases;
    Draw();
    colour = DXF_GREY;
    show_direction = false;
    Draw();
}

void TDxfPoint::Draw() {
    if (hidden || !plot || dxf_contouring_mode) return;
    plot->DrawPoint(point, 11, colour);
}

int TDxfPoint::ScreenDistance(int x, int y) const {
    if (!plot) return 2147483647;
    tg_pnt s;
    plot->WorldToScreen(&point, &s);
    return static_cast<int>(std::hypot(s.x - x, s.y - y));
}

bool TDxfPoint::InWindow(const tg_pnt& tl, const tg_pnt& br) const {
    if (!plot) return false;
    tg_pnt s;
    plot->WorldToScreen(&point, &s);
    return s.x >= std::min(tl.x, br.x) && s.x <= std::max(tl.x, br.x) &&
           s.y >= std::min(tl.y, br.y) && s.y <= std::max(tl.y, br.y);
}

void TDxfPoint::Translate(const tg_pnt3d& d) {
    point.x += d.x;
    point.y += d.y;
    point.z += d.z;
}

std::string TDxfPoint::Describe() const {
    char text[80];
    std::snprintf(text, sizeof text, "(%.4f, %.4f)", point.x, point.y);
    return text;
}

void TDxfLine::Draw() {
    if (plot) plot->DrawLine(start, end, colour, show_direction);
}

void TDxfLine::Reverse() {
    if (!IsSelected()) ++g_free_entity_changes;
    Draw();
    std::swap(start, end);
    Draw();
}

void TDxfLine::GetExtents(tg_pnt3d* mn, tg_pnt3d* mx) const {
    *mn = {std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z)};
    *mx = {std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z)};
}

int TDxfLine::ScreenDistance(int x, int y) const {
    if (!plot) return 2147483647;
    return dxf_screen_distance({double(x), double(y)}, start, end, plot);
}

void TDxfLine::Translate(const tg_pnt3d& d) {
    start = {start.x + d.x, start.y + d.y, start.z + d.z};
    end = {end.x + d.x, end.y + d.y, end.z + d.z};
}

std::string TDxfLine::Describe() const {
    return "";
}

tg_pnt3d TDxfArc::PointAt(double angle) const {
    if (direction == DXF_ARC_CENTRE) return Centre();
    return {arc.cx + arc.r * std::cos(angle), arc.cy + arc.r * std::sin(angle), z};
}

tg_pnt3d TDxfArc::GetStartPoint() const {
    return direction == DXF_ARC_CCW ? PointAt(arc.start_angle) : PointAt(arc.end_angle);
}

tg_pnt3d TDxfArc::GetEndPoint() const {
    return direction == DXF_ARC_CCW ? PointAt(arc.end_angle) : PointAt(arc.start_angle);
}

void TDxfArc::Reverse() {
    if (direction == DXF_ARC_FULL) return;
    if (!IsSelected()) ++g_free_entity_changes;
    Draw();
    direction = direction == DXF_ARC_CCW ? DXF_ARC_CW : DXF_ARC_CCW;
    Draw();
}

void TDxfArc::Draw() {
    if (plot) plot->DrawArc(arc, z, colour, direction == DXF_ARC_CCW, show_direction);
}

void TDxfArc::GetExtents(tg_pnt3d* mn, tg_pnt3d* mx) const {
    const tg_circle c{arc.cx, arc.cy, arc.r};
    const tg_pnt s{arc.cx + arc.r * std::cos(arc.start_angle), arc.cy + arc.r * std::sin(arc.start_angle)};
    const tg_pnt e{arc.cx + arc.r * std::cos(arc.end_angle), arc.cy + arc.r * std::sin(arc.end_angle)};
    tg_box box;
    if (direction == DXF_ARC_FULL)
        box = {arc.cx - arc.r, arc.cy - arc.r, arc.cx + arc.r, arc.cy + arc.r};
    else {
        // Exact quadrant tests: a tolerance wider than a small arc would
        // misplace its ends.
        tg_tolerance_scope exact(0.0);
        arcextents(&c, &s, &e, &box);
    }
    *mn = {box.xmin, box.ymin, z};
    *mx = {box.xmax, box.ymax, z};
}

int TDxfArc::ScreenDistance(int x, int y) const {
    if (!plot) return 2147483647;
    return dxf_arc_screen_distance({double(x), double(y)}, *this);
}

void TDxfArc::Translate(const tg_pnt3d& d) {
    arc.cx += d.x;
    arc.cy += d.y;
    z += d.z;
}

std::string TDxfArc::Describe() const {
    return "";
}

int dxf_screen_distance(const tg_pnt& p, const tg_pnt3d& start, const tg_pnt3d& end,
                        const PlotWindow* plot) {
    tg_pnt a, b;
    plot->WorldToScreen(&start, &a);
    plot->WorldToScreen(&end, &b);
    const tg_ls seg{a, b};
    double m = 0;
    const int err = slope(&seg, &m);
    if (err == TG_ERR_SLOPE_POINT || (a.x == b.x && a.y == b.y))
        return static_cast<int>(std::hypot(p.x - a.x, p.y - a.y));
    tg_ls probe;
    if (err == TG_ERR_SLOPE_VERTICAL) {
        probe = {{p.x - 15, p.y}, {p.x + 15, p.y}};
    } else if (std::fabs(m) <= georoundoff) {
        probe = {{p.x, p.y - 15}, {p.x, p.y + 15}};
    } else {
        const double mp = -1.0 / m;
        const double e = std::sqrt(225.0 / (mp * mp + 1));
        probe = {{p.x - e, p.y - e * mp}, {p.x + e, p.y + e * mp}};
    }
    tg_pnt cross;
    if (intsegments(&probe, &seg, &cross)) return static_cast<int>(std::hypot(p.x - cross.x, p.y - cross.y));
    return static_cast<int>(std::min(std::hypot(p.x - a.x, p.y - a.y), std::hypot(p.x - b.x, p.y - b.y)));
}

int dxf_arc_screen_distance(const tg_pnt& p, const TDxfArc& arc) {
    double s = arc.arc.start_angle, e = arc.arc.end_angle;
    if (e < s) e += 2 * M_PI;
    if (arc.direction == DXF_ARC_FULL && e == s) e = s + 2 * M_PI;
    const double sweep = e - s;
    const int n = std::max(1, static_cast<int>(sweep * 6 / M_PI));
    const double step = sweep / n;
    int best = 999;
    double a = s;
    for (int i = 0; i < n && a < e; ++i, a += step) {
        const tg_pnt3d p1{arc.arc.cx + arc.arc.r * std::cos(a), arc.arc.cy + arc.arc.r * std::sin(a), arc.z};
        const tg_pnt3d p2{arc.arc.cx + arc.arc.r * std::cos(a + step),
                          arc.arc.cy + arc.arc.r * std::sin(a + step), arc.z};
        best = std::min(best, dxf_screen_distance(p, p1, p2, arc.plot));
    }
    return best;
}

bool dxf_arc_has_sweep(const dxf_arc* arc) {
    tg_tolerance_scope t(0.0001);
    return parmne(arc->start_angle, arc->end_angle);
}

// ---- nodes ----------------------------------------------------------------------

TEntityNode::TEntityNode(const dxf_entity* record) {
    switch (record->kind) {
    case DXF_POINT: {
        const dxf_pnt* r = static_cast<const dxf_pnt*>(record->data);
        TDxfPoint* p = new TDxfPoint;
        p->SetPoint({r->x, r->y, r->z});
        entity = p;
        kind = DXF_KIND_POINT;
        break;
    }
    case DXF_LINE: {
        const dxf_line* r = static_cast<const dxf_line*>(record->data);
        TDxfLine* l = new TDxfLine;
        l->start = {r->x1, r->y1, r->z1};
        l->end = {r->x2, r->y2, r->z2};
        entity = l;
        kind = DXF_KIND_LINE;
        break;
    }
    case DXF_CIRCLE: {
        const dxf_circle* r = static_cast<const dxf_circle*>(record->data);
        TDxfArc* a = new TDxfArc;
        a->arc = {r->x, r->y, r->radius, TG_ARC_RADIANS, 0.0, 2 * M_PI};
        a->z = r->z;
        a->direction = DXF_ARC_FULL;
        entity = a;
        kind = DXF_KIND_ARC;
        break;
    }
    case DXF_ARC: {
        const dxf_arc* r = static_cast<const dxf_arc*>(record->data);
        if (!dxf_arc_has_sweep(r)) break;
        TDxfArc* a = new TDxfArc;
        a->arc = {r->x, r->y, r->radius, TG_ARC_RADIANS, deg2rad(r->start_angle), deg2rad(r->end_angle)};
        a->z = r->z;
        entity = a;
        kind = DXF_KIND_ARC;
        break;
    }
    default: break;
    }
}

TEntityNode::TEntityNode(const tg_pnt3d& point) {
    TDxfPoint* p = new TDxfPoint;
    p->SetPoint(point);
    entity = p;
    kind = DXF_KIND_POINT;
}

TEntityNode::TEntityNode(const TEntityNode& o) : kind(o.kind) {
    if (!o.entity) return;
    switch (o.kind) {
    case DXF_KIND_POINT: entity = new TDxfPoint(*static_cast<TDxfPoint*>(o.entity)); break;
    case DXF_KIND_LINE: entity = new TDxfLine(*static_cast<TDxfLine*>(o.entity)); break;
    case DXF_KIND_ARC: entity = new TDxfArc(*static_cast<TDxfArc*>(o.entity)); break;
    default: internal_error("false");
    }
}

TEntityNode::~TEntityNode() {
    delete entity;
}

void TEntityNode::GetPoints(tg_pnt3d* start, tg_pnt3d* end) const {
    if (!entity) return;
    *start = entity->GetStartPoint();
    *end = entity->GetEndPoint();
}

TEntityPtrNode::TEntityPtrNode(const TEntityNode* node) {
    entity = node->entity;
    kind = node->kind;
}

TEntityPtrNode::~TEntityPtrNode() {
    entity = nullptr; // shared with the drawing
}

void TEntityPtrNode::SetOperation(int type) {
    if (!entity) return;
    if (type == 38 || type == 39 || type == 47 || type == 48 || type == 49)
        operation = entity->Kind() == DXF_KIND_ARC ? 3 : 2;
    else
        operation = type;
}

// ---- lists --------------------------------------------------------------------------

TEntityList::TEntityList() {
    Clear();
}

TEntityList::~TEntityList() {
    Clear();
}

void TEntityList::drop_index() {
    delete index_;
    index_ = nullptr;
}

void TEntityList::Clear() {
    drop_index();
    skipped = {};
    while (head) {
        TEntityNode* n = head;
        head = n->next;
        delete n;
    }
    tail = nullptr;
    count = 0;
    for (int i = 0; i < 5; ++i) {
        ext_max[i] = i < 3 ? -DBL_MAX : 0;
        ext_min[i] = i < 3 ? DBL_MAX : 0;
    }
}

void TEntityList::AppendNode(TEntityNode* node, bool grow) {
    drop_index();
    node->next = nullptr;
    node->previous = tail;
    if (tail) tail->next = node;
    else head = node;
    tail = node;
    ++count;
    if (grow && node->entity) {
        tg_pnt3d mn, mx;
        node->entity->GetExtents(&mn, &mx);
        const double lo[3] = {mn.x, mn.y, mn.z}, hi[3] = {mx.x, mx.y, mx.z};
        for (int i = 0; i < 3; ++i) {
            ext_max[i] = std::max(hi[i], ext_max[i]);
            ext_min[i] = std::min(lo[i], ext_min[i]);
        }
    }
}

void TEntityList::Append(const TEntityNode* node) {
    AppendNode(new TEntityNode(*node), true);
}

void TEntityList::AddEntity(const dxf_entity* record) {
    TEntityNode* n = new TEntityNode(record);
    if (!n->entity) {
        delete n;
        return;
    }
    n->entity->plot = plot;
    AppendNode(n, true);
}

void TEntityList::Unlink(TEntityNode* node) {
    drop_index();
    if (node->previous) node->previous->next = node->next;
    else head = node->next;
    if (node->next) node->next->previous = node->previous;
    else tail = node->previous;
    node->next = node->previous = nullptr;
    --count;
}

void TEntityList::Remove(TEntityNode* node) {
    Unlink(node);
    delete node;
}

void TEntityList::GetExtents(tg_pnt3d* mn, tg_pnt3d* mx) const {
    *mn = {ext_min[0], ext_min[1], ext_min[2]};
    *mx = {ext_max[0], ext_max[1], ext_max[2]};
}

void TEntityList::SetPlot(PlotWindow* p) {
    plot = p;
    for (TEntityNode* n = head; n; n = n->next)
        if (n->entity) n->entity->plot = p;
    FitPlot();
}

void TEntityList::FitPlot() {
    if (!plot || count == 0 || ext_min[0] > ext_max[0]) return;
    tg_pnt3d mn, mx;
    GetExtents(&mn, &mx);
    plot->SetWorldBounds(mn, mx, 0.05);
}

void TEntityList::Draw(int kind_mask) {
    for (TEntityNode* n = head; n; n = n->next)
        if ((n->kind & kind_mask) && n->entity) n->entity->Draw();
}

void TEntityList::DeselectAll() {
    for (TEntityNode* n = head; n; n = n->next)
        if (n->entity && n->entity->colour != DXF_GREY) n->entity->Deselect();
}

void TEntityList::DeselectAllUndrawn() {
    ++g_free_entity_changes;
    ++g_entity_releases;
    for (TEntityNode* n = head; n; n = n->next)
        if (n->entity) {
            n->entity->colour = DXF_GREY;
            n->entity->show_direction = false;
        }
}

void TEntityList::Translate(const tg_pnt3d& offset) {
    drop_index();
    for (TEntityNode* n = head; n; n = n->next)
        if (n->entity) n->entity->Translate(offset);
    for (int i = 0; i < 3 && ext_min[0] <= ext_max[0]; ++i) {
        const double d = i == 0 ? offset.x : i == 1 ? offset.y : offset.z;
        ext_min[i] += d;
        ext_max[i] += d;
    }
    FitPlot();
}

TEntityNode* TEntityList::FindNearest(int x, int y, int kind_mask) {
    TEntityNode* best = nullptr;
    int best_d = 15;
    for (TEntityNode* n = head; n; n = n->next) {
        if (!n->entity || !(n->kind & kind_mask) || n->entity->IsSelected()) continue;
        const int d = n->entity->ScreenDistance(x, y);
        if (d < best_d) {
            best_d = d;
            best = n;
        }
    }
    if (best && plot) {
        const tg_pnt3d s3 = best->entity->GetStartPoint(), e3 = best->entity->GetEndPoint();
        tg_pnt s, e;
        plot->WorldToScreen(&s3, &s);
        plot->WorldToScreen(&e3, &e);
        if (std::hypot(e.x - x, e.y - y) < std::hypot(s.x - x, s.y - y)) best->entity->Reverse();
    }
    return best;
}

void TEntityList::AddSnapPoints(double tolerance) {
    point_grid grid(tolerance);
    std::vector<tg_pnt3d> points;
    for (TEntityNode* n = head; n; n = n->next)
        if (n->kind == DXF_KIND_POINT && n->entity) {
            const tg_pnt3d p = static_cast<TDxfPoint*>(n->entity)->point;
            grid.add(p.x, p.y, points.size());
            points.push_back(p);
        }
    auto add = [&](const tg_pnt3d& p, int role) {
        bool near = false;
        grid.near(p.x, p.y, [&](size_t id) {
            if (distpnt3d(&p, &points[id]) <= tolerance) near = true;
        });
        if (near) return;
        TEntityNode* node = new TEntityNode(p);
        TDxfPoint* pt = static_cast<TDxfPoint*>(node->entity);
        pt->role = role;
        pt->plot = plot;
        AppendNode(node, false);
        grid.add(p.x, p.y, points.size());
        points.push_back(p);
    };
    TEntityNode* last = tail;
    for (TEntityNode* n = head; n; n = n->next) {
        if (n->entity && (n->kind == DXF_KIND_LINE || n->kind == DXF_KIND_ARC)) {
            add(n->entity->GetStartPoint(), DXF_ROLE_END);
            add(n->entity->GetEndPoint(), DXF_ROLE_END);
            if (n->kind == DXF_KIND_ARC) add(static_cast<TDxfArc*>(n->entity)->Centre(), DXF_ROLE_CENTRE);
        }
        if (n == last) break;
    }
}

void TEntityList::Reverse() {
    for (TEntityNode* n = head; n;) {
        TEntityNode* next = n->next;
        std::swap(n->next, n->previous);
        if (n->entity) n->entity->Reverse();
        n = next;
    }
    std::swap(head, tail);
}

tg_pnt3d TEntityList::StartPoint() const {
    return head && head->entity ? head->entity->GetStartPoint() : tg_pnt3d{0, 0, 0};
}

tg_pnt3d TEntityList::EndPoint() const {
    return tail && tail->entity ? tail->entity->GetEndPoint() : tg_pnt3d{0, 0, 0};
}

int TEntityList::Connects(const TEntityNode* a, const TEntityNode* b, double tolerance) {
    if (!a || !b || !a->entity || !b->entity) return 0;
    const tg_pnt3d e = a->entity->GetEndPoint();
    const tg_pnt3d bs = b->entity->GetStartPoint(), be = b->entity->GetEndPoint();
    if (distpnt3d(&e, &bs) <= tolerance) return 1;
    if (distpnt3d(&e, &be) <= tolerance) return 2;
    return 0;
}

bool TEntityList::IsClosed(double tolerance) const {
    if (count < 3 || !Connects(tail, head, tolerance)) return false;
    for (const TEntityNode* n = head; n && n->next; n = n->next)
        if (!Connects(n, n->next, tolerance)) return false;
    return true;
}

bool TEntityList::IsCircle(double tolerance) const {
    if (!head || head->kind != DXF_KIND_ARC) return false;
    const TDxfArc* h = static_cast<const TDxfArc*>(head->entity);
    for (const TEntityNode* n = head; n; n = n->next) {
        if (n->kind != DXF_KIND_ARC) return false;
        const TDxfArc* a = static_cast<const TDxfArc*>(n->entity);
        if (std::hypot(a->arc.cx - h->arc.cx, a->arc.cy - h->arc.cy) > tolerance) return false;
        if (std::fabs(a->arc.r - h->arc.r) > tolerance) return false;
    }
    return true;
}

bool TEntityList::IsRectangle(double tolerance) const {
    if (count != 4) return false;
    int previous = -1;
    for (const TEntityNode* n = head; n; n = n->next) {
        if (n->kind != DXF_KIND_LINE) return false;
        const TDxfLine* l = static_cast<const TDxfLine*>(n->entity);
        const double dx = std::fabs(l->end.x - l->start.x), dy = std::fabs(l->end.y - l->start.y);
        int orient;
        if (dy <= tolerance && dx > tolerance) orient = 0;
        else if (dx <= tolerance && dy > tolerance) orient = 1;
        else return false;
        if (orient == previous) return false;
        previous = orient;
    }
    return Connects(tail, head, tolerance) != 0;
}

bool TEntityList::IndexEnds(double tolerance, bool (*stop)()) {
    if (index_ && index_->tolerance == tolerance &&
        !(index_->pruned && index_->releases != g_entity_releases))
        return true;
    drop_index();
    auto* built = new dxf_endpoint_index(tolerance);
    if (!built->build(*this, stop)) {
        delete built;
        return false;
    }
    index_ = built;
    return true;
}

bool TEntityList::BuildChain(TEntityList* source, TEntityList* scratch, int kind_mask, double tolerance,
                             bool (*stop)()) {
    if (!source->IndexEnds(tolerance, stop)) return false;
    dxf_endpoint_index& index = *source->index_;
    std::vector<size_t>& near = index.near;
    for (;;) {
        if (scratch) scratch->Clear();
        if (!tail || !tail->entity) return false;
        const tg_pnt3d e = tail->entity->GetEndPoint();
        TEntityNode* found = nullptr;
        int candidates = 0;
        const bool remembered = index.from_crowd(e, kind_mask, &candidates, &found);
        // The buckets of the cells searched, looked up once for the step.
        sealed_grid::bucket_t buckets[9];
        int bucket_count = 0;
        size_t ends = 0;
        if (!remembered) {
            bucket_count = index.grid.gather(e.x, e.y, buckets);
            for (int b = 0; b < bucket_count; ++b)
                ends += buckets[b].size();
        }
        if (!remembered && index.loose_crowd(e, ends)) {
            // Ends crowding a cell without meeting in one place: whether the
            // step branches needs only two candidates, and the chained nodes
            // leave the cells as they are met, so that a crowd is looked
            // through about once in all.
            const unsigned step = ++index.step;
            for (int b = 0; b < bucket_count; ++b) {
                sealed_grid::bucket_t& bucket = buckets[b];
                for (size_t i = 0; i < bucket.size() && candidates < 2;) {
                    const size_t id = bucket[i] / 2;
                    TEntityNode* n = index.nodes[id];
                    if (n->entity->IsSelected()) {
                        bucket[i] = bucket.back();
                        bucket.pop_back();
                        index.pruned = true;
                        continue;
                    }
                    ++i;
                    if (!(n->kind & kind_mask) || index.seen[id] == step) continue;
                    index.seen[id] = step;
                    const int c = Connects(tail, n, tolerance);
                    if (c == 0) continue;
                    if (c == 2) n->entity->Reverse();
                    ++candidates;
                    found = n;
                }
            }
            if (stop && stop()) return false;
        } else if (!remembered) {
            near.clear();
            const unsigned step = ++index.step;
            // Entities already chained or of other kinds are never
            // candidates; a node with both ends near is one candidate. A few
            // are told apart among themselves, more by the step that saw them.
            constexpr size_t FEW = 8;
            const auto free_of_kind = [&](const TEntityNode* n) {
                return (n->kind & kind_mask) && !n->entity->IsSelected();
            };
            for (int b = 0; b < bucket_count; ++b)
                for (size_t point : buckets[b]) {
                    const size_t id = point / 2;
                    if (!free_of_kind(index.nodes[id])) continue;
                    if (near.size() < FEW) {
                        if (std::find(near.begin(), near.end(), id) != near.end()) continue;
                        near.push_back(id);
                        if (near.size() == FEW)
                            for (size_t seen : near)
                                index.seen[seen] = step;
                    } else if (index.seen[id] != step) {
                        index.seen[id] = step;
                        near.push_back(id);
                    }
                }
            std::vector<size_t>& live = index.live;
            live.clear();
            for (size_t id : near) {
                if (stop && stop()) return false;
                TEntityNode* n = index.nodes[id];
                const int c = Connects(tail, n, tolerance);
                if (c == 0) continue;
                if (c == 2) n->entity->Reverse();
                ++candidates;
                found = n;
                live.push_back(id);
            }
            if (candidates > 1) {
                // The box of every free end searched, for the crowd kept.
                tg_pnt3d low{HUGE_VAL, HUGE_VAL, HUGE_VAL}, high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
                for (int b = 0; b < bucket_count; ++b)
                    for (size_t point : buckets[b]) {
                        if (!free_of_kind(index.nodes[point / 2])) continue;
                        const tg_pnt3d& p = index.points[point];
                        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
                    }
                index.remember(e, kind_mask, std::vector<size_t>(live), low, high);
            }
        }
        if (candidates != 1) return candidates > 1;
        if (stop && stop()) return false;
        found->entity->Select();
        Append(found);
    }
}

void TEntityPtrList::Append(const TEntityNode* node) {
    TEntityPtrNode* n = new TEntityPtrNode(node);
    n->SetOperation(operation);
    AppendNode(n, true);
}

void TEntityPtrList::SetOperation(int type) {
    operation = type;
    for (TEntityNode* n = head; n; n = n->next)
        static_cast<TEntityPtrNode*>(n)->SetOperation(type);
}

// ---- chain sets -----------------------------------------------------------------

TEntityListNode* TEntityListSet::Add(TEntityPtrList* chain) {
    TEntityListNode* n = new TEntityListNode;
    n->chain = chain;
    InsertAfter(tail, n);
    return n;
}

void TEntityListSet::InsertAfter(TEntityListNode* node, TEntityListNode* n) {
    if (!node) {
        n->previous = nullptr;
        n->next = head;
        if (head) head->previous = n;
        head = n;
        if (!tail) tail = n;
    } else {
        n->previous = node;
        n->next = node->next;
        if (node->next) node->next->previous = n;
        else tail = n;
        node->next = n;
    }
    ++count;
}

void TEntityListSet::Unlink(TEntityListNode* node) {
    if (node->previous) node->previous->next = node->next;
    else head = node->next;
    if (node->next) node->next->previous = node->previous;
    else tail = node->previous;
    node->next = node->previous = nullptr;
    --count;
}

void TEntityListSet::Clear() {
    while (tail) {
        TEntityListNode* n = tail;
        tail = n->previous;
        delete n;
    }
    head = nullptr;
    count = 0;
    operation = 0;
}

void TEntityListSet::SetOperation(int type) {
    operation = type;
    for (TEntityListNode* n = head; n; n = n->next)
        if (n->chain) n->chain->SetOperation(type);
}

namespace {

// The nearest remaining chain to a point by the rule of the plain scan: the
// least distance to its start or end (its end only when strictly nearer),
// and of equal distances the chain first in the list. The chains after the
// current one keep their first order, so "first in the list" is the least
// first index. The chains' ends are gathered by place: every place holds the
// chains with an end there in that order, and of those only the first one
// left can be the answer (any other is as near by that end and later), so
// many ends in one place cost no more than one. The places sit in a k-d
// tree of their own cells, split at the median of the wider side, so that a
// search costs about log n whatever the spread: a stray place far away or
// clusters far apart leave every cell with its share. A place whose chains
// are all taken leaves the counts of the cells on its way down, and a cell
// with nothing left is passed over. The end of the chain placed last is
// often the start of another one (a drawing of lines meeting in points): a
// place there answers at once, as nothing is nearer.
struct nearest_tree {
    // A place of the tree, kept in the tree's own array: its point and the
    // range of `ends` that holds the chains with an end there, ascending.
    struct place_t {
        double x, y;
        int begin, end; // the chains not yet passed over start at begin
    };
    struct box_t {
        double x1, y1, x2, y2;
        bool split_x;
    };
    // An end of a chain while the places are gathered: its point's bits, the
    // chain and which end (2 chain + end).
    struct end_t {
        uint64_t kx, ky;
        double x, y;
        int chain_end;
    };
    std::vector<TEntityListNode*> nodes; // in first order
    // Each chain's start and end as they stood when gathered: a chain is
    // turned round only when it is taken, so those not taken still have
    // them.
    std::vector<tg_pnt3d> chain_ends;
    // Tree position k is the median place of the cell [lo, hi) whose middle
    // is k: its box, its split and how many of its places are left.
    std::vector<place_t> places;
    std::vector<int> ends; // 2 chain + end, by place
    std::vector<box_t> boxes;
    std::vector<int> left;
    std::vector<char> taken;
    std::vector<int> chain_places; // the tree position of each chain's start and end, -1 none
    bool (*stop)() = nullptr;
    tg_pnt3d probe{};
    double best_d = DBL_MAX;
    int best = -1;
    bool best_end = false;

    bool build(int lo, int hi) {
        if (lo >= hi) return true;
        if (stop && stop()) return false;
        box_t b{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, true};
        for (int k = lo; k < hi; ++k) {
            const place_t& p = places[k];
            b.x1 = std::min(b.x1, p.x), b.x2 = std::max(b.x2, p.x);
            b.y1 = std::min(b.y1, p.y), b.y2 = std::max(b.y2, p.y);
        }
        // The spread compared in halves stays finite at the ends of the range.
        b.split_x = b.x2 / 2 - b.x1 / 2 >= b.y2 / 2 - b.y1 / 2;
        const int mid = lo + (hi - lo) / 2;
        std::nth_element(places.begin() + lo, places.begin() + mid, places.begin() + hi,
                         [&](const place_t& p, const place_t& q) { return b.split_x ? p.x < q.x : p.y < q.y; });
        boxes[mid] = b;
        left[mid] = hi - lo;
        return build(lo, mid) && build(mid + 1, hi);
    }
    // False when no end point is finite (the plain scan then runs) or when
    // `stop` ended the building (*stopped is then set). `count` chains are
    // expected: the arrays are sized once, not grown through copies of a
    // large drawing's ends.
    bool build(TEntityListNode* head, int count, bool* stopped) {
        std::vector<end_t> found;
        const size_t expected = count > 0 ? static_cast<size_t>(count) : 0;
        nodes.reserve(expected);
        chain_ends.reserve(2 * expected);
        found.reserve(2 * expected);
        for (TEntityListNode* n = head; n; n = n->next) {
            if (stop && stop()) return !(*stopped = true);
            const int i = static_cast<int>(nodes.size());
            nodes.push_back(n);
            const tg_pnt3d s = n->chain->StartPoint(), e = n->chain->EndPoint();
            chain_ends.push_back(s);
            chain_ends.push_back(e);
            if (std::isfinite(s.x) && std::isfinite(s.y)) found.push_back({bits_of(s.x), bits_of(s.y), s.x, s.y, 2 * i});
            if (std::isfinite(e.x) && std::isfinite(e.y))
                found.push_back({bits_of(e.x), bits_of(e.y), e.x, e.y, 2 * i + 1});
        }
        if (found.empty()) return false;
        // Ends at one place together, each place's chains in first order.
        std::sort(found.begin(), found.end(), [](const end_t& a, const end_t& b) {
            return a.kx != b.kx ? a.kx < b.kx : a.ky != b.ky ? a.ky < b.ky : a.chain_end < b.chain_end;
        });
        ends.resize(found.size());
        places.reserve(found.size());
        for (size_t k = 0; k < found.size(); ++k) {
            ends[k] = found[k].chain_end;
            if (k == 0 || found[k].kx != found[k - 1].kx || found[k].ky != found[k - 1].ky)
                places.push_back({found[k].x, found[k].y, static_cast<int>(k), static_cast<int>(k)});
            ++places.back().end;
        }
        std::vector<end_t>().swap(found);
        const int n = static_cast<int>(places.size());
        boxes.resize(n);
        left.resize(n);
        taken.assign(nodes.size(), 0);
        if (!build(0, n)) return !(*stopped = true);
        chain_places.assign(2 * nodes.size(), -1);
        for (int k = 0; k < n; ++k)
            for (int j = places[k].begin; j < places[k].end; ++j)
                chain_places[ends[j]] = k;
        return true;
    }
    // The first chain at tree position k not taken, or -1.
    int first_at(int k) {
        place_t& p = places[k];
        while (p.begin < p.end && taken[ends[p.begin] / 2])
            ++p.begin;
        return p.begin < p.end ? ends[p.begin] / 2 : -1;
    }
    // Takes the place at tree position k out of the counts on its way down.
    void remove(int k) {
        int lo = 0, hi = static_cast<int>(places.size());
        for (;;) {
            const int mid = lo + (hi - lo) / 2;
            --left[mid];
            if (mid == k) return;
            if (k < mid)
                hi = mid;
            else
                lo = mid + 1;
        }
    }
    void take(int chain) {
        taken[chain] = 1;
        for (int end = 0; end < 2; ++end) {
            const int k = chain_places[2 * chain + end];
            if (k < 0) continue;
            const bool was_left = places[k].begin < places[k].end;
            if (was_left && first_at(k) < 0) remove(k);
        }
    }
    // The chain measured by the scan's rule, from both its ends.
    void consider(int chain) {
        const double ds = dist2d(probe, chain_ends[2 * chain]);
        const double de = dist2d(probe, chain_ends[2 * chain + 1]);
        const bool end = de < ds;
        const double d = end ? de : ds;
        if (d < best_d || (d == best_d && best >= 0 && chain < best)) best_d = d, best = chain, best_end = end;
    }
    void search(int lo, int hi) {
        if (lo >= hi) return;
        const int mid = lo + (hi - lo) / 2;
        if (left[mid] == 0) return;
        const box_t& b = boxes[mid];
        // The box's nearest point, measured as the points are: nothing inside
        // is nearer, so a box further than the best holds nothing better.
        const tg_pnt3d at{std::clamp(probe.x, b.x1, b.x2), std::clamp(probe.y, b.y1, b.y2), 0};
        if (dist2d(probe, at) > best_d) return;
        const place_t& p = places[mid];
        const int chain = first_at(mid);
        if (chain >= 0) consider(chain);
        // The side of the probe first.
        const bool low_first = b.split_x ? probe.x <= p.x : probe.y <= p.y;
        if (low_first) {
            search(lo, mid);
            search(mid + 1, hi);
        } else {
            search(mid + 1, hi);
            search(lo, mid);
        }
    }
    // Index of the nearest chain not taken to e, the end of the chain placed
    // last (`here`: the tree position of its place, or -1), or -1; by_end
    // as the scan sets it.
    int nearest(const tg_pnt3d& e, int here, bool* by_end) {
        probe = e;
        best_d = DBL_MAX;
        best = -1;
        best_end = false;
        const bool at_here = here >= 0 && places[here].x == e.x && places[here].y == e.y;
        const int at = at_here ? first_at(here) : -1;
        if (at >= 0) consider(at);
        if (best_d != 0) search(0, static_cast<int>(places.size()));
        *by_end = best_end;
        return best;
    }
};

} // namespace

bool TEntityListSet::OrderNearestFirst(bool (*stop)(), void (*built)()) {
    // Drawing order from the first chain, each next chain the nearest to the
    // end of the one before, found through a tree of the chains' end points
    // so that a drawing of many chains orders in about n log n time. An end
    // that is not finite leaves its step to the plain scan.
    nearest_tree grid;
    grid.stop = stop;
    bool stopped = false;
    const bool gridded = grid.build(head, Count(), &stopped);
    if (stopped) return false;
    if (built) built();
    if (gridded) grid.take(0);
    // The chain placed last and whether it was turned round: its end's place
    // is known without looking it up.
    int cur_index = 0;
    bool cur_turned = false;
    for (TEntityListNode* cur = head; cur && cur->next; cur = cur->next) {
        if (stop && stop()) return false;
        const tg_pnt3d e = cur->chain->EndPoint();
        TEntityListNode* best = nullptr;
        int best_index = -1;
        bool best_by_end = false;
        if (gridded && std::isfinite(e.x) && std::isfinite(e.y)) {
            const int here = grid.chain_places[2 * cur_index + (cur_turned ? 0 : 1)];
            best_index = grid.nearest(e, here, &best_by_end);
            if (best_index >= 0) best = grid.nodes[best_index];
        } else {
            double best_d = DBL_MAX;
            for (TEntityListNode* n = cur->next; n; n = n->next) {
                const double ds = dist2d(e, n->chain->StartPoint());
                const double de = dist2d(e, n->chain->EndPoint());
                const bool by_end = de < ds;
                const double d = by_end ? de : ds;
                if (d < best_d) {
                    best_d = d;
                    best = n;
                    best_by_end = by_end;
                }
            }
            if (best && gridded)
                best_index = static_cast<int>(std::find(grid.nodes.begin(), grid.nodes.end(), best) - grid.nodes.begin());
        }
        if (!best) break;
        if (best_by_end) best->chain->Reverse();
        if (best != cur->next) {
            Unlink(best);
            InsertAfter(cur, best);
        }
        // The chain placed next is no longer a candidate.
        if (gridded) grid.take(best_index);
        cur_index = best_index;
        cur_turned = best_by_end;
    }
    return true;
}

// ---- reading a drawing -------------------------------------------------------------

namespace {

bool at_end_marker(const dxf_pair& pair) {
    if (pair.code != 0) return false;
    const char* v = pair.value;
    while (*v == ' ')
        ++v;
    return std::strncmp(v, "ENDSEC", 6) == 0 || std::strncmp(v, "ENDEOF", 6) == 0 ||
           std::strncmp(v, "EOF", 3) == 0;
}

void add_line(TEntityList* list, const dxf_vertex* a, const dxf_vertex* b) {
    dxf_line rec{a->x, a->y, a->z, b->x, b->y, b->z};
    dxf_entity h{};
    h.kind = DXF_LINE;
    h.data = &rec;
    list->AddEntity(&h);
}

// One polyline segment from vertex a to b with a's bulge; false for one
// reaching beyond +-limit (not added).
bool add_segment(TEntityList* list, const dxf_vertex* a, const dxf_vertex* b, double limit) {
    double bulge = a->bulge;
    if (!std::isfinite(bulge) || !dxf_in_range(a->x, limit) || !dxf_in_range(a->y, limit) || !dxf_in_range(a->z, limit) ||
        !dxf_in_range(b->x, limit) || !dxf_in_range(b->y, limit) || !dxf_in_range(b->z, limit))
        return false;
    if (parmzero(bulge)) {
        add_line(list, a, b);
        return true;
    }
    tg_pnt p1{a->x, a->y}, p2{b->x, b->y};
    if (parmlt(bulge, 0)) {
        bulge = -bulge;
        std::swap(p1, p2);
    }
    const double h = std::hypot(p2.x - p1.x, p2.y - p1.y) / 2;
    // A bulge on a chord of no length describes no arc.
    if (h <= georoundoff) return true;
    const double theta = 4 * std::atan(bulge);
    const double r = h / std::tan(theta / 2) + h * bulge;
    // An arc of no finite radius reaches beyond every number: dropped and
    // counted, never said to be placed.
    if (!std::isfinite(r)) return false;
    // The centre lies left of the chord p1 -> p2 for an arc below a half
    // circle and right of it for a major arc.
    const tg_pnt mid{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
    const double ux = (p2.x - p1.x) / (2 * h), uy = (p2.y - p1.y) / (2 * h);
    double off = std::sqrt(std::max(0.0, r * r - h * h));
    if (theta > M_PI) off = -off;
    const tg_pnt c{mid.x - uy * off, mid.y + ux * off};
    dxf_arc rec{c.x, c.y, a->z, r, rad2deg(std::atan2(p1.y - c.y, p1.x - c.x)),
                rad2deg(std::atan2(p2.y - c.y, p2.x - c.x))};
    dxf_entity hd{};
    hd.kind = DXF_ARC;
    hd.data = &rec;
    // A bulge near zero makes a centre far beyond the chord.
    if (!dxf_record_in_range(&hd, limit)) return false;
    list->AddEntity(&hd);
    return true;
}

// How a flat entity's own coordinates lie in the drawing. Circles, arcs and
// 2D polylines are given in the coordinates of their plane, whose normal is
// the extrusion direction (absent: +Z). Seen from +Z, a plane whose normal
// points the other way has its X axis reversed (x -> -x, z -> -z); a plane
// at a slant cannot be drawn flat.
enum plane_kind { PLANE_XY, PLANE_MIRRORED, PLANE_OBLIQUE };

plane_kind plane_of(const dxf_entity* h) {
    if (h->extrusion[0] == 0 && h->extrusion[1] == 0 && h->extrusion[2] == 0) return PLANE_XY;
    // Scaled to its largest component first, so that the squares of huge or
    // tiny components neither overflow nor vanish.
    const double scale = std::max({std::fabs(h->extrusion[0]), std::fabs(h->extrusion[1]),
                                   std::fabs(h->extrusion[2])});
    const double x = h->extrusion[0] / scale, y = h->extrusion[1] / scale,
                 z = h->extrusion[2] / scale;
    const double len = std::sqrt(x * x + y * y + z * z);
    if (!(std::hypot(x, y) <= 1e-9 * len)) return PLANE_OBLIQUE;
    return z > 0 ? PLANE_XY : PLANE_MIRRORED;
}

// A circle or an arc of a mirrored plane in drawing coordinates: the
// centre's X turns over, and the counter-clockwise run from a to b becomes
// the one from 180 - b to 180 - a.
// Turned over as 0 - v, so that a zero stays +0 and never prints as "-0".
double turned(double v) {
    return 0.0 - v;
}
void mirror_circle(dxf_circle* c) {
    c->x = turned(c->x);
    c->z = turned(c->z);
}
void mirror_arc(dxf_arc* a) {
    a->x = turned(a->x);
    a->z = turned(a->z);
    const double start = a->start_angle;
    a->start_angle = 180.0 - a->end_angle;
    a->end_angle = 180.0 - start;
}

bool is_frame_vertex(const ll_node* n) {
    // A spline's or curve fit's control point: the fitted vertices carry
    // the path, the frame around them is not drawn.
    return static_cast<const dxf_vertex*>(n->entity->data)->flags & 16;
}

void add_polyline(TEntityList* list, const dxf_polyline* poly, bool mirrored) {
    if (!poly->vertices || !poly->vertices->head) return;
    std::vector<dxf_vertex> v;
    for (const ll_node* n = poly->vertices->head; n; n = n->after) {
        // A vertex with a value that is no number is left out alone, as if
        // the file did not hold it: the rest of the polyline stays whole.
        if (n->entity->unread_groups) {
            ++list->skipped.damaged_vertices;
            continue;
        }
        if (is_frame_vertex(n)) continue;
        dxf_vertex p = *static_cast<const dxf_vertex*>(n->entity->data);
        if (mirrored) {
            // Mirrored, the arcs turn the other way.
            p.x = turned(p.x);
            p.z = turned(p.z);
            p.bulge = turned(p.bulge);
        }
        v.push_back(p);
    }
    const double limit = parse_linear_limit();
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (!add_segment(list, &v[i], &v[i + 1], limit)) ++list->skipped.out_of_range;
    if ((poly->flags & 1) && v.size() > 1 && !add_segment(list, &v.back(), &v.front(), limit))
        ++list->skipped.out_of_range;
}

bool name_is(const dxf_pair& pair, const char* name) {
    const char* v = pair.value;
    while (*v == ' ' || *v == '\t')
        ++v;
    const size_t n = std::strlen(name);
    if (std::strncmp(v, name, n) != 0) return false;
    for (v += n; *v; ++v)
        if (*v != ' ' && *v != '\t' && *v != '\r') return false;
    return true;
}

// Counts an entity that the reader passes over, by the name that starts it.
void count_skipped(const dxf_pair& pair, dxf_skipped* skipped) {
    if (pair.code != 0) return;
    if (name_is(pair, "SPLINE")) ++skipped->splines;
    else if (name_is(pair, "ELLIPSE")) ++skipped->ellipses;
    else if (name_is(pair, "INSERT")) ++skipped->inserts;
}

// Points where a zero-length line was kept, on the tolerance's grid.
using point_key = std::tuple<long long, long long, long long>;

// A zero-length line on top of another one draws nothing more: the first
// stays (it may mark a point to engrave), the others are counted.
bool coincident_zero_line(const dxf_line& l, std::set<point_key>* zero_points, double tolerance) {
    if (std::fabs(l.x1 - l.x2) > tolerance || std::fabs(l.y1 - l.y2) > tolerance ||
        std::fabs(l.z1 - l.z2) > tolerance)
        return false;
    const double cell = tolerance > 0 ? tolerance : 1e-9;
    // A point too far out for the grid is never taken for another one.
    const double limit = cell * 9e18;
    if (!dxf_in_range(l.x1, limit) || !dxf_in_range(l.y1, limit) || !dxf_in_range(l.z1, limit)) return false;
    auto grid = [cell](double v) { return static_cast<long long>(std::round(v / cell)); };
    return !zero_points->insert({grid(l.x1), grid(l.y1), grid(l.z1)}).second;
}

// Hands a read entity to the list in drawing coordinates; meshes and flat
// entities at a slant are counted instead.
void keep_entity(TEntityList* list, dxf_entity* h, int kind, std::set<point_key>* zero_points) {
    // A point, line, circle or arc no program line could state is never
    // posted; nor is an entity with a value that is no number (its plane,
    // or its counts or flags: a polyline's closure and kind are then
    // unknown).
    const bool plane_known = std::isfinite(h->extrusion[0]) && std::isfinite(h->extrusion[1]) &&
                             std::isfinite(h->extrusion[2]);
    if (!plane_known || h->unread_groups || (kind != DXF_POLYLINE && !dxf_record_in_range(h, parse_linear_limit()))) {
        ++list->skipped.out_of_range;
        return;
    }
    const plane_kind plane = plane_of(h);
    if (kind == DXF_CIRCLE || kind == DXF_ARC) {
        if (plane == PLANE_OBLIQUE) {
            ++list->skipped.off_plane;
            return;
        }
        if (plane == PLANE_MIRRORED) {
            if (kind == DXF_CIRCLE) mirror_circle(static_cast<dxf_circle*>(h->data));
            else mirror_arc(static_cast<dxf_arc*>(h->data));
        }
        list->AddEntity(h);
    } else if (kind == DXF_POINT || kind == DXF_LINE) {
        // Points and lines are given in drawing coordinates whatever their
        // extrusion.
        if (kind == DXF_LINE &&
            coincident_zero_line(*static_cast<const dxf_line*>(h->data), zero_points, georoundoff)) {
            ++list->skipped.coincident;
            return;
        }
        list->AddEntity(h);
    } else if (kind == DXF_POLYLINE) {
        const dxf_polyline* poly = static_cast<dxf_polyline*>(h->data);
        // Polygon (16) and polyface (64) meshes: their vertices are a net
        // or face records, no path.
        if (poly->flags & (16 | 64)) {
            ++list->skipped.meshes;
            return;
        }
        // A 3D polyline (8) lies in drawing coordinates.
        const bool flat = !(poly->flags & 8);
        if (flat && plane == PLANE_OBLIQUE) {
            ++list->skipped.off_plane;
            return;
        }
        add_polyline(list, poly, flat && plane == PLANE_MIRRORED);
    }
}

void add_count(std::string* text, int n, const char* one, const char* many) {
    if (n <= 0) return;
    if (!text->empty()) *text += ", ";
    *text += std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string dxf_skipped_text(const dxf_skipped& s) {
    std::string text;
    add_count(&text, s.splines, "spline", "splines");
    add_count(&text, s.ellipses, "ellipse", "ellipses");
    add_count(&text, s.inserts, "block reference", "block references");
    add_count(&text, s.meshes, "mesh", "meshes");
    add_count(&text, s.off_plane, "entity off the XY plane", "entities off the XY plane");
    add_count(&text, s.coincident, "coincident zero-length line", "coincident zero-length lines");
    add_count(&text, s.out_of_range, "entity beyond the range of a program's numbers",
              "entities beyond the range of a program's numbers");
    add_count(&text, s.damaged_vertices, "damaged polyline vertex", "damaged polyline vertices");
    add_count(&text, s.cut_short, "entity cut short by the file's end",
              "entities cut short by the file's end");
    return text.empty() ? text : text + " not imported";
}

int TEntityList::Read(const char* file_name) {
    Clear();
    damaged_line = 0;
    const std::string path = osi_native_path_str(file_name);
    FILE* f = dxf_open_file(path.c_str(), 0);
    if (!f) return -1;
    if (dxf_is_binary(f)) {
        dxf_close(f);
        return -3;
    }
    int result = 0;
    tg_tolerance_scope tol(georoundoff > 0 ? georoundoff : tg_standard_tolerance());
    std::set<point_key> zero_points;
    step_cancel_start("read");
    try {
        const int found = dxf_find_entities(f, 0);
        if (found) {
            if (found == 3) damaged_line = dxf_line_number(f);
            dxf_close(f);
            return found == 3 ? -6 : -2;
        }
        dxf_pair pair;
        pair.code = -1;
        bool done = false;
        // A pair read before the file's end is read on even at the end: the
        // entity it names was cut short there.
        while (!done && !std::ferror(f) && (pair.code >= 0 || !std::feof(f))) {
            if (step_cancel_requested()) {
                result = -5;
                break;
            }
            dxf_entity* h = dxf_create_entity();
            int r;
            try {
                for (;;) {
                    // The name of the entity about to be read, for the count
                    // of what is not imported.
                    if (pair.code < 0 && dxf_read_pair(f, &pair)) {
                        r = -2;
                        break;
                    }
                    count_skipped(pair, &skipped);
                    r = dxf_read_entity(f, h, &pair);
                    if (r != 0) break;
                    if (at_end_marker(pair)) done = true;
                    if (done || std::feof(f)) break;
                }
                // A damaged pair ends the reading there: the drawing is refused,
                // for nothing after it reads as meant.
                if (pair.code == DXF_DAMAGED_PAIR) {
                    damaged_line = dxf_line_number(f);
                    result = -6;
                    done = true;
                } else if (r < 0) {
                    // The file ends inside an entity: it is not taken in part.
                    if (h->kind != 0) ++skipped.cut_short;
                    done = true;
                } else if (((r >= DXF_POINT && r <= DXF_ARC) || r == DXF_POLYLINE) && h->data) {
                    keep_entity(this, h, r, &zero_points);
                }
            } catch (...) {
                dxf_free_entity(h);
                throw;
            }
            dxf_free_entity(h);
        }
    } catch (const std::bad_alloc&) {
        Clear();
        result = -4;
    }
    dxf_close(f);
    if (result == -5 || result == -6) Clear();
    if (result) return result;
    return count > 0 ? 0 : -2;
}
