// Reader of the ENTITIES section of a text drawing file: group/value pairs,
// the entity header and the records of the kinds the import keeps (points,
// lines, circles, arcs, polylines with their vertices), and the small item
// list that holds a polyline's vertices. Every other kind is passed over
// group by group.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int DXF_VALUE_SIZE = 256;

// The pair last read: a group code and its value line (at most 255
// characters; a longer line is a damaged pair, never cut).
struct dxf_pair {
    int16_t code = -1;
    char value[DXF_VALUE_SIZE] = {};
};

// Entity kinds.
enum : int16_t {
    DXF_POINT = 1,
    DXF_LINE = 2,
    DXF_CIRCLE = 3,
    DXF_ARC = 4,
    DXF_TRACE = 5,
    DXF_SOLID = 6,
    DXF_TEXT = 7,
    DXF_SHAPE = 8,
    DXF_ATTDEF = 11,
    DXF_ATTRIB = 12,
    DXF_POLYLINE = 13,
    DXF_VERTEX = 14,
    DXF_3DLINE = 16,
    DXF_3DFACE = 17,
    DXF_DIMENSION = 18,
    DXF_INSERT = 23,
};

struct dxf_pnt {
    double x, y, z, angle;
};
struct dxf_line {
    double x1, y1, z1, x2, y2, z2;
};
struct dxf_circle {
    double x, y, z, radius;
};
struct dxf_arc {
    double x, y, z, radius, start_angle, end_angle; // degrees, counter-clockwise
};
struct ll_list;
struct dxf_polyline {
    int16_t vertices_follow;
    int16_t flags; // bit 1: closed
    double start_width, end_width;
    int16_t mesh_m, mesh_n, smooth_m, smooth_n, curve_type;
    ll_list* vertices; // null until vertices were read
};
struct dxf_vertex {
    double x, y, z, start_width, end_width, bulge;
    int16_t flags;
    double tangent;
};

struct dxf_entity {
    int16_t kind;
    char* handle;
    char* layer;
    char* linetype;
    double elevation;
    double thickness;
    int32_t colour;
    double extrusion[3];
    // A bit for each group read as a number (dxf_group_bit) whose last value
    // was none of the group's kind: the entity is then not imported.
    uint32_t unread_groups;
    void* data; // the kind record, null until the entity was read completely
};

struct ll_node {
    dxf_entity* entity;
    int16_t kind;
    ll_node* before; // toward the head
    ll_node* after;  // toward the tail
};
struct ll_list {
    ll_node* head;
    ll_node* tail;
    ll_node* cursor;
    // A polyline may hold far more vertices than 16 bits count.
    int32_t count;
};

FILE* dxf_open_file(const char* path, int mode);
int dxf_rewind(FILE* file);
void dxf_close(FILE* file);
// The code of a damaged pair: a code line that is not a whole number of 16
// bits, or a line longer than the reader's or holding a NUL.
constexpr int16_t DXF_DAMAGED_PAIR = -2;
// 0; 1 when either line is missing or unreadable; 2 for a damaged pair (its
// code then DXF_DAMAGED_PAIR), after which nothing can be read as meant.
int dxf_read_pair(FILE* file, dxf_pair* pair);
// The number of the line last read (from 1), counted from the file's start.
long dxf_line_number(FILE* file);
// 0 found, 1 no file or the rewind failed, 2 end of file without the
// section, 3 a damaged pair before it.
int dxf_find_entities(FILE* file, int no_rewind);
// Reads one entity into the header; the kind, 0 for a skipped pair, -1 no
// file, -2 the first pair unreadable, -3 reading failed inside the entity.
int dxf_read_entity(FILE* file, dxf_entity* header, dxf_pair* pair);
// True for a binary drawing file (refused by the reader).
bool dxf_is_binary(FILE* file);

dxf_entity* dxf_create_entity();
void dxf_free_entity(dxf_entity* header);
void* dxf_entity_data(dxf_entity* header);

ll_list* ll_create_list();
void ll_add_list_item(ll_list* list, int where, dxf_entity* entity, int16_t kind);
dxf_entity* ll_remove_list_item(ll_list* list, int which, int cursor_rule);
int32_t ll_list_count(const ll_list* list);
dxf_entity* ll_current_item(const ll_list* list);
void ll_move_cursor(ll_list* list, int how);
void ll_free_list(ll_list* list);

// How a value's text reads: wholly one number of the kind asked for
// (blanks about it allowed), blanks only, or anything else: a number that
// is none ("nan", "1.#QNAN"), one beyond a double, one followed by more
// text ("1,5", "0x1p3", "1e"), or no number at all.
enum dxf_read_t { DXF_READ_NUMBER, DXF_READ_BLANK, DXF_READ_NONE };
// A finite decimal number in the C form, whatever the locale: an optional
// sign, digits with an optional point, an optional exponent. One too small
// for a double reads as 0.
dxf_read_t dxf_read_real(const char* text, double* out);
// A whole number: an optional sign and digits.
dxf_read_t dxf_read_whole(const char* text, long long* out);
// The bit of dxf_entity::unread_groups for a group code, 0 for a group not
// read as a number.
uint32_t dxf_group_bit(int code);

// True when a number lies within +-limit (NaN and infinities do not).
bool dxf_in_range(double v, double limit);
// True when every point of a read point, line, circle or arc (an arc's or
// circle's whole reach about its centre) lies within +-limit; a polyline's
// vertices are judged one by one with dxf_in_range.
bool dxf_record_in_range(const dxf_entity* header, double limit);

// Every allocation of the reader goes through this: it throws
// std::bad_alloc when memory runs out, so that the drawing is refused and
// the control keeps running. Tests make the allocation after the next n
// fail (negative: never); the refused one leaves -2 behind.
void* dxf_alloc(size_t size);
extern long dxf_fail_alloc_after;
