// The imported drawing: entity objects (points, lines, arcs) drawn on a
// plot, the entity list read from a drawing file, chains of entities that
// meet end to start, and the set of chains a selection makes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui.h"
#include "zph10/dxf/dxf_reader.h"
#include "zph10/dxf/plot.h"
#include "zph10/geometry/geometry.h"

// Kind bits; callers pass masks of them.
enum : int { DXF_KIND_POINT = 1, DXF_KIND_LINE = 2, DXF_KIND_ARC = 4 };

constexpr TColor DXF_GREY = 0x7F7F7F;
constexpr TColor DXF_SELECTED = 0xD0;
constexpr TColor DXF_HIGHLIGHT = 0xFF;

// Set around an import for contouring: no direction arrows, no points.
extern int dxf_contouring_mode;

class TDxfEntity {
  public:
    TDxfEntity() = default;
    TDxfEntity(const TDxfEntity& o) : colour(o.colour), plot(o.plot) {}
    virtual ~TDxfEntity() = default;
    virtual void Draw() {}
    virtual tg_pnt3d GetStartPoint() const { return {0, 0, 0}; }
    virtual tg_pnt3d GetEndPoint() const { return {0, 0, 0}; }
    virtual void Reverse() {}
    virtual void GetExtents(tg_pnt3d*, tg_pnt3d*) const {}
    virtual int ScreenDistance(int, int) const { return 2147483647; }
    virtual bool InWindow(const tg_pnt&, const tg_pnt&) const { return false; }
    virtual void Translate(const tg_pnt3d&) {}
    virtual std::string Describe() const { return ""; }
    virtual bool IsDrawingEntity() const { return false; }
    virtual int Kind() const = 0;

    void Select();
    void Highlight();
    void Deselect();
    bool IsSelected() const { return colour == DXF_SELECTED; }

    bool show_direction = false;
    TColor colour = DXF_GREY;
    PlotWindow* plot = nullptr;
};

enum { DXF_ROLE_DRAWING = 1, DXF_ROLE_END = 2, DXF_ROLE_CENTRE = 3 };

class TDxfPoint : public TDxfEntity {
  public:
    void SetPoint(const tg_pnt3d& p) {
        point = p;
        role = DXF_ROLE_DRAWING;
        hidden = false;
    }
    void Draw() override;
    tg_pnt3d GetStartPoint() const override { return point; }
    tg_pnt3d GetEndPoint() const override { return point; }
    void GetExtents(tg_pnt3d* mn, tg_pnt3d* mx) const override { *mn = *mx = point; }
    int ScreenDistance(int x, int y) const override;
    bool InWindow(const tg_pnt& top_left, const tg_pnt& bottom_right) const override;
    void Translate(const tg_pnt3d& d) override;
    std::string Describe() const override;
    bool IsDrawingEntity() const override { return role == DXF_ROLE_DRAWING; }
    int Kind() const override { return DXF_KIND_POINT; }

    tg_pnt3d point{};
    int role = DXF_ROLE_DRAWING;
    bool hidden = false;
};

class TDxfLine : public TDxfEntity {
  public:
    void Draw() override;
    tg_pnt3d GetStartPoint() const override { return start; }
    tg_pnt3d GetEndPoint() const override { return end; }
    void Reverse() override;
    void GetExtents(tg_pnt3d* mn, tg_pnt3d* mx) const override;
    int ScreenDistance(int x, int y) const override;
    void Translate(const tg_pnt3d& d) override;
    std::string Describe() const override;
    bool IsDrawingEntity() const override { return true; }
    int Kind() const override { return DXF_KIND_LINE; }

    tg_pnt3d start{}, end{};
};

enum { DXF_ARC_CCW = 0, DXF_ARC_CW = 1, DXF_ARC_FULL = 2, DXF_ARC_CENTRE = 3 };

class TDxfArc : public TDxfEntity {
  public:
    tg_pnt3d PointAt(double angle) const;
    tg_pnt3d Centre() const { return {arc.cx, arc.cy, z}; }
    void Draw() override;
    tg_pnt3d GetStartPoint() const override;
    tg_pnt3d GetEndPoint() const override;
    void Reverse() override;
    void GetExtents(tg_pnt3d* mn, tg_pnt3d* mx) const override;
    int ScreenDistance(int x, int y) const override;
    void Translate(const tg_pnt3d& d) override;
    std::string Describe() const override;
    bool IsDrawingEntity() const override { return true; }
    int Kind() const override { return DXF_KIND_ARC; }

    tg_arc arc{0, 0, 0, TG_ARC_RADIANS, 0, 0};
    double z = 0;
    int direction = DXF_ARC_CCW;
};

// Pixel distance from a screen point to a segment given in world
// coordinates, and to an arc drawn as chords.
int dxf_screen_distance(const tg_pnt& p, const tg_pnt3d& start, const tg_pnt3d& end,
                        const PlotWindow* plot);
int dxf_arc_screen_distance(const tg_pnt& p, const TDxfArc& arc);
// Whether an arc record's start and end angles differ by more than 0.0001
// degrees.
bool dxf_arc_has_sweep(const dxf_arc* arc);

class TEntityNode {
  public:
    explicit TEntityNode(const dxf_entity* record);
    explicit TEntityNode(const tg_pnt3d& point);
    TEntityNode(const TEntityNode& o);
    TEntityNode& operator=(const TEntityNode&) = delete;
    virtual ~TEntityNode();
    int Kind() const { return kind; }
    TDxfEntity* Entity() const { return entity; }
    void GetPoints(tg_pnt3d* start, tg_pnt3d* end) const;

    int kind = 0;
    TEntityNode* next = nullptr;
    TEntityNode* previous = nullptr;
    TDxfEntity* entity = nullptr;

  protected:
    TEntityNode() = default;
};

class TEntityPtrNode : public TEntityNode {
  public:
    explicit TEntityPtrNode(const TEntityNode* node);
    ~TEntityPtrNode() override;
    void SetOperation(int type);
    int operation = 0;
};

struct dxf_endpoint_index;

// Entities of a drawing that the reader does not import, by kind: splines,
// ellipses, block references, polygon and polyface meshes, and flat
// entities whose plane is not parallel to the XY plane.
struct dxf_skipped {
    int splines = 0, ellipses = 0, inserts = 0, meshes = 0, off_plane = 0;
    // Zero-length lines lying on one already kept.
    int coincident = 0;
    // Entities (or polyline segments) reaching beyond what a number of a
    // program holds.
    int out_of_range = 0;
    // Polyline vertices with a value that is no number: each is left out,
    // the polyline running on from the vertex before it to the one after.
    int damaged_vertices = 0;
    // The entity that the file's end cut short (it has no group 0 after it).
    int cut_short = 0;
};
// The message shown with the drawing, e.g. "12 splines not imported"; empty
// when nothing was skipped.
std::string dxf_skipped_text(const dxf_skipped& skipped);

class TEntityList {
  public:
    TEntityList();
    TEntityList(const TEntityList&) = delete;
    TEntityList& operator=(const TEntityList&) = delete;
    virtual ~TEntityList();
    virtual void Append(const TEntityNode* node);

    // 0 when at least one entity was kept, -1 the file cannot be opened, -2
    // no ENTITIES section or nothing kept, -3 a binary file, -4 out of
    // memory, -5 cancelled with Esc, -6 a damaged pair (a group code that is
    // not a whole number, a line too long or holding a NUL) at damaged_line
    // (the list is then empty).
    int Read(const char* file_name);
    void Clear();
    void AddEntity(const dxf_entity* record);
    void AppendNode(TEntityNode* node, bool grow);
    void Unlink(TEntityNode* node);
    void Remove(TEntityNode* node);
    TEntityNode* Head() const { return head; }
    TEntityNode* Tail() const { return tail; }
    int Count() const { return count; }
    void GetExtents(tg_pnt3d* mn, tg_pnt3d* mx) const;
    void SetPlot(PlotWindow* p);
    void FitPlot();
    void Draw(int kind_mask);
    void DeselectAll();
    // The same without drawing: for a drawing drawn anew or no longer shown
    // (a large one takes seconds to draw twice).
    void DeselectAllUndrawn();
    void Translate(const tg_pnt3d& offset);
    TEntityNode* FindNearest(int x, int y, int kind_mask);
    void AddSnapPoints(double tolerance);
    void Reverse();
    tg_pnt3d StartPoint() const;
    tg_pnt3d EndPoint() const;
    static int Connects(const TEntityNode* a, const TEntityNode* b, double tolerance);
    bool IsClosed(double tolerance) const;
    bool IsCircle(double tolerance) const;
    bool IsRectangle(double tolerance) const;
    // Extends this chain at its tail from the source's unselected drawing
    // entities; true when it stopped at a branch. A given `stop` is asked
    // before each entity is added and ends the chain there when true.
    bool BuildChain(TEntityList* source, TEntityList* scratch, int kind_mask, double tolerance,
                    bool (*stop)() = nullptr);
    // Gathers the end points that BuildChain on this list as its source
    // looks at, ahead of it (BuildChain does it itself when they are not);
    // false when `stop` ended it.
    bool IndexEnds(double tolerance, bool (*stop)() = nullptr);

    TEntityNode* head = nullptr;
    TEntityNode* tail = nullptr;
    int count = 0;
    PlotWindow* plot = nullptr;
    dxf_skipped skipped; // of the last Read
    long damaged_line = 0; // of the last Read that found a damaged pair
    double ext_max[5];
    double ext_min[5];

  private:
    friend struct dxf_endpoint_index;
    void drop_index();
    dxf_endpoint_index* index_ = nullptr;
};

class TEntityPtrList : public TEntityList {
  public:
    void Append(const TEntityNode* node) override;
    void SetOperation(int type);
    int Operation() const { return operation; }
    int operation = 0;
};

struct TEntityListNode {
    TEntityListNode* previous = nullptr;
    TEntityListNode* next = nullptr;
    TEntityPtrList* chain = nullptr;
    ~TEntityListNode() { delete chain; }
};

class TEntityListSet {
  public:
    TEntityListSet() = default;
    TEntityListSet(const TEntityListSet&) = delete;
    TEntityListSet& operator=(const TEntityListSet&) = delete;
    ~TEntityListSet() { Clear(); }
    TEntityListNode* Add(TEntityPtrList* chain);
    void InsertAfter(TEntityListNode* node, TEntityListNode* new_node);
    void Unlink(TEntityListNode* node);
    void Clear();
    TEntityListNode* Head() const { return head; }
    TEntityListNode* Tail() const { return tail; }
    int Count() const { return count; }
    int Operation() const { return operation; }
    void SetOperation(int type);
    // False when a given `stop` answered true before the order was done
    // (the chains are then in a partial order). A given `built` is called
    // once the chains' ends are gathered, before the first chain moves.
    bool OrderNearestFirst(bool (*stop)() = nullptr, void (*built)() = nullptr);

    int operation = 0;
    int count = 0;
    TEntityListNode* head = nullptr;
    TEntityListNode* tail = nullptr;
};
