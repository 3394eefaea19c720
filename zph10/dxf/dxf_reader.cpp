#include "zph10/dxf/dxf_reader.h"

#include "zph10/base/os_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <new>

long dxf_fail_alloc_after = -1;

void* dxf_alloc(size_t size) {
    if (dxf_fail_alloc_after == 0) {
        dxf_fail_alloc_after = -2; // one refusal, then as usual
        throw std::bad_alloc();
    }
    if (dxf_fail_alloc_after > 0) --dxf_fail_alloc_after;
    void* p = std::calloc(1, size);
    if (!p) throw std::bad_alloc();
    return p;
}

namespace {

char* copy_text(const char* text) {
    const size_t n = std::strlen(text);
    char* p = static_cast<char*>(dxf_alloc(n + 1));
    std::memcpy(p, text, n + 1);
    return p;
}

void replace_text(char** field, const char* text) {
    char* p = copy_text(text);
    std::free(*field);
    *field = p;
}

// The value without leading and trailing blanks, in place of the pair's
// text for the comparisons of names.
bool value_is(const dxf_pair* pair, const char* name) {
    const char* v = pair->value;
    while (*v == ' ' || *v == '\t')
        ++v;
    const size_t n = std::strlen(name);
    if (std::strncmp(v, name, n) != 0) return false;
    for (v += n; *v; ++v)
        if (*v != ' ' && *v != '\t') return false;
    return true;
}

bool is_empty(const char* v) {
    for (; *v; ++v)
        if (*v != ' ' && *v != '\t') return false;
    return true;
}

// Marks the group read or unread in the header: a later value of the same
// group stands.
void note_group(dxf_entity* h, int code, bool read) {
    const uint32_t bit = dxf_group_bit(code);
    if (read) h->unread_groups &= ~bit;
    else h->unread_groups |= bit;
}
// A number sets the field; a value that is no number makes it NaN and marks
// its group unread, so that the entity is counted as beyond the range
// rather than kept with a default or a number read from the value's first
// characters.
void set_double(dxf_entity* h, const dxf_pair* pair, double* field) {
    double d;
    const dxf_read_t r = dxf_read_real(pair->value, &d);
    if (r == DXF_READ_BLANK) return;
    *field = r == DXF_READ_NUMBER ? d : NAN;
    note_group(h, pair->code, r == DXF_READ_NUMBER);
}
// A count or flags group: a whole number within the field's range sets it;
// anything else leaves the field and marks the group unread.
template <typename Int> void set_integer(dxf_entity* h, const dxf_pair* pair, Int* field) {
    long long v;
    const dxf_read_t r = dxf_read_whole(pair->value, &v);
    if (r == DXF_READ_BLANK) return;
    const bool read =
        r == DXF_READ_NUMBER && v >= std::numeric_limits<Int>::min() && v <= std::numeric_limits<Int>::max();
    if (read) *field = static_cast<Int>(v);
    note_group(h, pair->code, read);
}

// One line into buffer without its line end: 1, 0 at the end of the file
// (or a read error), -1 for a line that is damaged: longer than the buffer
// holds (never cut: a cut number reads as another) or holding a NUL (the
// text would end there). A damaged line is read to its end all the same.
int read_line(FILE* file, char* buffer) {
    size_t n = 0;
    int over = 0, last_over = 0;
    bool nul = false;
    int c = std::getc(file);
    if (c == EOF) return 0;
    while (c != EOF && c != '\n') {
        nul = nul || c == 0;
        if (n < DXF_VALUE_SIZE - 1) {
            buffer[n++] = static_cast<char>(c);
        } else {
            ++over;
            last_over = c;
        }
        c = std::getc(file);
    }
    // A full line may still end in the CR of a CRLF line end.
    if (over == 0 && n > 0 && buffer[n - 1] == '\r') --n;
    buffer[n] = 0;
    if (std::ferror(file)) return 0;
    return nul || over > 1 || (over == 1 && last_over != '\r') ? -1 : 1;
}

// A group code: a whole number of 16 bits, blanks about it allowed.
bool read_group_code(const char* s, int16_t* out) {
    while (*s == ' ' || *s == '\t')
        ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    if (*s < '0' || *s > '9') return false;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if ((v = v * 10 + (*s - '0')) > 32768) return false;
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s || (!negative && v > 32767)) return false;
    *out = static_cast<int16_t>(negative ? -v : v);
    return true;
}

struct kind_name {
    const char* name;
    int16_t kind;
};
const kind_name KIND_NAMES[] = {
    {"POINT", DXF_POINT},         {"LINE", DXF_LINE},         {"CIRCLE", DXF_CIRCLE},
    {"ARC", DXF_ARC},             {"TRACE", DXF_TRACE},       {"SOLID", DXF_SOLID},
    {"TEXT", DXF_TEXT},           {"SHAPE", DXF_SHAPE},       {"ATTDEF", DXF_ATTDEF},
    {"ATTRIB", DXF_ATTRIB},       {"POLYLINE", DXF_POLYLINE}, {"LWPOLYLINE", DXF_POLYLINE},
    {"VERTEX", DXF_VERTEX},       {"3DLINE", DXF_3DLINE},     {"3DFACE", DXF_3DFACE},
    {"DIMENSION", DXF_DIMENSION}, {"INSERT", DXF_INSERT},
};

int16_t kind_of(const dxf_pair* pair) {
    if (pair->code != 0) return 0;
    for (const kind_name& k : KIND_NAMES)
        if (value_is(pair, k.name)) return k.kind;
    return 0;
}

void read_common_group(dxf_entity* h, const dxf_pair* pair) {
    if (is_empty(pair->value)) return;
    switch (pair->code) {
    case 5: replace_text(&h->handle, pair->value); break;
    case 6: replace_text(&h->linetype, pair->value); break;
    case 8: replace_text(&h->layer, pair->value); break;
    case 38: set_double(h, pair, &h->elevation); break;
    case 39: set_double(h, pair, &h->thickness); break;
    case 62: set_integer(h, pair, &h->colour); break;
    case 210: set_double(h, pair, &h->extrusion[0]); break;
    case 220: set_double(h, pair, &h->extrusion[1]); break;
    case 230: set_double(h, pair, &h->extrusion[2]); break;
    default: break;
    }
}
bool is_common_group(int code) {
    return code == 5 || code == 6 || code == 8 || code == 38 || code == 39 || code == 62 ||
           code == 210 || code == 220 || code == 230;
}

// The field of a kind's own group, or null.
double* point_field(dxf_pnt* r, int code) {
    switch (code) {
    case 10: return &r->x;
    case 20: return &r->y;
    case 30: return &r->z;
    case 50: return &r->angle;
    default: return nullptr;
    }
}
double* line_field(dxf_line* r, int code) {
    switch (code) {
    case 10: return &r->x1;
    case 20: return &r->y1;
    case 30: return &r->z1;
    case 11: return &r->x2;
    case 21: return &r->y2;
    case 31: return &r->z2;
    default: return nullptr;
    }
}
double* circle_field(dxf_circle* r, int code) {
    switch (code) {
    case 10: return &r->x;
    case 20: return &r->y;
    case 30: return &r->z;
    case 40: return &r->radius;
    default: return nullptr;
    }
}
double* arc_field(dxf_arc* r, int code) {
    switch (code) {
    case 10: return &r->x;
    case 20: return &r->y;
    case 30: return &r->z;
    case 40: return &r->radius;
    case 50: return &r->start_angle;
    case 51: return &r->end_angle;
    default: return nullptr;
    }
}
void set_vertex_group(dxf_entity* h, const dxf_pair* pair) {
    dxf_vertex* v = static_cast<dxf_vertex*>(h->data);
    switch (pair->code) {
    case 10: set_double(h, pair, &v->x); break;
    case 20: set_double(h, pair, &v->y); break;
    case 30: set_double(h, pair, &v->z); break;
    case 40: set_double(h, pair, &v->start_width); break;
    case 41: set_double(h, pair, &v->end_width); break;
    case 42: set_double(h, pair, &v->bulge); break;
    case 50: set_double(h, pair, &v->tangent); break;
    case 70: set_integer(h, pair, &v->flags); break;
    default: break;
    }
}

// Reads the groups of a simple kind up to the next group 0.
template <typename Rec, typename Field>
int read_simple(FILE* file, dxf_entity* h, dxf_pair* pair, int16_t kind, Field field) {
    if (!h) return -1;
    // The kind first: an entity that the file's end cuts short is known.
    h->kind = kind;
    if (dxf_read_pair(file, pair)) return -2;
    Rec* rec = static_cast<Rec*>(dxf_alloc(sizeof(Rec)));
    h->data = rec;
    while (pair->code != 0) {
        if (is_common_group(pair->code))
            read_common_group(h, pair);
        else if (double* f = field(rec, pair->code))
            set_double(h, pair, f);
        if (dxf_read_pair(file, pair)) return -2;
    }
    return 0;
}

// Kinds nothing reads: their groups are passed over.
int pass_over(FILE* file, dxf_entity* h, dxf_pair* pair, int16_t kind) {
    if (!h) return -1;
    h->kind = kind;
    do {
        if (dxf_read_pair(file, pair)) return -2;
        if (is_common_group(pair->code)) read_common_group(h, pair);
    } while (pair->code != 0);
    return 0;
}

dxf_entity* new_vertex() {
    dxf_entity* v = dxf_create_entity();
    try {
        v->data = dxf_alloc(sizeof(dxf_vertex));
    } catch (...) {
        dxf_free_entity(v);
        throw;
    }
    v->kind = DXF_VERTEX;
    return v;
}
void add_vertex(ll_list* list, dxf_entity* v) {
    try {
        ll_add_list_item(list, 1, v, DXF_VERTEX);
    } catch (...) {
        dxf_free_entity(v);
        throw;
    }
}

// The vertex being read, freed unless it reached the vertex list (a read
// error or exhausted memory leaves it behind).
struct vertex_holder {
    dxf_entity* v = nullptr;
    ~vertex_holder() { dxf_free_entity(v); }
    void to_list(ll_list* list) {
        dxf_entity* e = v;
        v = nullptr;
        add_vertex(list, e); // frees it itself when the list cannot take it
    }
};

// Inline vertices of a light polyline (the current pair is the first group
// 10), or VERTEX entities (the current pair names the first VERTEX). The
// groups of a light polyline that follow its vertices are the polyline's
// own: its extrusion direction is written there.
int read_vertices(FILE* file, dxf_polyline* poly, dxf_pair* pair, bool lw, dxf_entity* owner) {
    vertex_holder h;
    h.v = new_vertex();
    if (lw) set_vertex_group(h.v, pair);
    for (;;) {
        if (dxf_read_pair(file, pair)) return -2;
        if (pair->code == 0) {
            h.to_list(poly->vertices);
            if (lw || !value_is(pair, "VERTEX")) return 0;
            h.v = new_vertex();
            continue;
        }
        if (lw && pair->code == 10) {
            h.to_list(poly->vertices);
            h.v = new_vertex();
        }
        if (lw && (pair->code == 210 || pair->code == 220 || pair->code == 230))
            read_common_group(owner, pair);
        else if (is_common_group(pair->code))
            read_common_group(h.v, pair);
        else
            set_vertex_group(h.v, pair);
    }
}

int read_polyline(FILE* file, dxf_entity* h, dxf_pair* pair) {
    if (!h) return -1;
    const bool lw = value_is(pair, "LWPOLYLINE");
    h->kind = DXF_POLYLINE;
    if (dxf_read_pair(file, pair)) return -2;
    dxf_polyline* poly = static_cast<dxf_polyline*>(dxf_alloc(sizeof(dxf_polyline)));
    h->data = poly;
    bool count_seen = false;
    for (;;) {
        if (pair->code == 0) {
            if (lw || !value_is(pair, "VERTEX")) return 0;
            if (!poly->vertices) poly->vertices = ll_create_list();
            if (read_vertices(file, poly, pair, false, h)) return -2;
            if (!value_is(pair, "SEQEND")) return 0;
            // The SEQEND's own groups belong to the polyline.
            do {
                if (dxf_read_pair(file, pair)) return -2;
                if (pair->code != 0) read_common_group(h, pair);
            } while (pair->code != 0);
            return 0;
        }
        if (lw && pair->code == 10 && count_seen) {
            poly->vertices = ll_create_list();
            return read_vertices(file, poly, pair, true, h);
        }
        switch (pair->code) {
        case 66: set_integer(h, pair, &poly->vertices_follow); break;
        case 70: set_integer(h, pair, &poly->flags); break;
        case 40: set_double(h, pair, &poly->start_width); break;
        case 41: set_double(h, pair, &poly->end_width); break;
        case 71: set_integer(h, pair, &poly->mesh_m); break;
        case 72: set_integer(h, pair, &poly->mesh_n); break;
        case 73: set_integer(h, pair, &poly->smooth_m); break;
        case 74: set_integer(h, pair, &poly->smooth_n); break;
        case 75: set_integer(h, pair, &poly->curve_type); break;
        case 90:
            if (lw && !is_empty(pair->value)) count_seen = true;
            break;
        default:
            if (is_common_group(pair->code)) read_common_group(h, pair);
            break;
        }
        if (dxf_read_pair(file, pair)) return -2;
    }
}

} // namespace

FILE* dxf_open_file(const char* path, int mode) {
    static const char* const MODES[] = {"rt", "wt", "at", "r+t", "w+t", "a+t"};
    // The C library knows no "t"; the text mode is the default.
    static const char* const C_MODES[] = {"r", "w", "a", "r+", "w+", "a+"};
    FILE* f = nullptr;
    if (mode == 0)
        f = osi_fopen_read_native(path);
    else if (mode > 0 && mode < 6 && MODES[mode][0])
        f = std::fopen(path, C_MODES[mode]);
    else errno = EINVAL;
    if (!f) {
        char text[600];
        std::snprintf(text, sizeof text, "Cannot Open %s for Processing", path);
        std::fprintf(stderr, "%s: %s\n", text, std::strerror(errno));
    }
    return f;
}

int dxf_rewind(FILE* file) {
    if (!file) return 1;
    return std::fseek(file, 0, SEEK_SET) == 0 ? 0 : 1;
}

void dxf_close(FILE* file) {
    if (file) std::fclose(file);
}

bool dxf_is_binary(FILE* file) {
    unsigned char head[32];
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::fseek(file, 0, SEEK_SET);
    for (size_t i = 0; i < n; ++i)
        if (head[i] == 0 || head[i] == 0x1A) return true;
    return false;
}

int dxf_read_pair(FILE* file, dxf_pair* pair) {
    char code_line[DXF_VALUE_SIZE];
    const int got = read_line(file, code_line);
    if (got == 0) return 1;
    // A code line that is not a whole number (or a damaged line) leaves the
    // pairs out of step: nothing after it can be read as meant.
    int16_t code = 0;
    if (got < 0 || !read_group_code(code_line, &code)) {
        pair->code = DXF_DAMAGED_PAIR;
        return 2;
    }
    const int value = read_line(file, pair->value);
    if (value == 0) return 1;
    if (value < 0) {
        pair->code = DXF_DAMAGED_PAIR;
        return 2;
    }
    pair->code = code;
    return 0;
}

long dxf_line_number(FILE* file) {
    const long at = std::ftell(file);
    if (at < 0 || std::fseek(file, 0, SEEK_SET) != 0) return 0;
    long lines = 0;
    int c = 0, last = '\n';
    for (long i = 0; i < at && (c = std::getc(file)) != EOF; ++i) {
        if (c == '\n') ++lines;
        last = c;
    }
    std::fseek(file, at, SEEK_SET);
    return last == '\n' ? lines : lines + 1;
}

int dxf_find_entities(FILE* file, int no_rewind) {
    if (!file) return 1;
    if (!no_rewind && dxf_rewind(file)) return 1;
    dxf_pair pair;
    int r;
    while ((r = dxf_read_pair(file, &pair)) == 0)
        if (pair.code == 2 && value_is(&pair, "ENTITIES")) return 0;
    return r == 2 ? 3 : 2;
}

int dxf_read_entity(FILE* file, dxf_entity* header, dxf_pair* pair) {
    if (!file) return -1;
    if (pair->code < 0 && dxf_read_pair(file, pair)) return -2;
    const int16_t kind = kind_of(pair);
    int r = 0;
    switch (kind) {
    case 0: return dxf_read_pair(file, pair) ? -3 : 0;
    case DXF_POINT: r = read_simple<dxf_pnt>(file, header, pair, kind, point_field); break;
    case DXF_LINE:
    case DXF_3DLINE: r = read_simple<dxf_line>(file, header, pair, kind, line_field); break;
    case DXF_CIRCLE: r = read_simple<dxf_circle>(file, header, pair, kind, circle_field); break;
    case DXF_ARC: r = read_simple<dxf_arc>(file, header, pair, kind, arc_field); break;
    case DXF_POLYLINE: r = read_polyline(file, header, pair); break;
    default: r = pass_over(file, header, pair, kind); break;
    }
    return r ? -3 : kind;
}

namespace {

// The value without the blanks about it.
void trim_blanks(const char** begin, const char** end) {
    const char* b = *begin;
    const char* e = b + std::strlen(b);
    while (b < e && (*b == ' ' || *b == '\t'))
        ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
    *begin = b;
    *end = e;
}
// Past a leading '+', which the conversions do not take; false when a sign
// follows it or nothing does.
bool past_plus(const char** p, const char* end) {
    if (**p != '+') return true;
    ++*p;
    return *p < end && **p != '+' && **p != '-';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a number of decimal form that a double cannot hold is too small
// for one rather than too large: the power of ten of its first significant
// digit, with the exponent, is then below zero.
bool underflows(const char* p, const char* end) {
    if (*p == '-') ++p;
    const char* exp = p;
    while (exp < end && *exp != 'e' && *exp != 'E')
        ++exp;
    const char* point = std::find(p, exp, '.');
    const char* first = p;
    while (first < exp && (*first == '0' || *first == '.'))
        ++first;
    if (first == exp) return true; // all zeros
    long long power = first < point ? point - first - 1 : -(first - point);
    if (exp < end) {
        const char* e = exp + 1;
        if (*e == '+') ++e;
        long long shift = 0;
        if (std::from_chars(e, end, shift).ec != std::errc()) return *e == '-';
        power += shift;
    }
    return power < 0;
}

} // namespace

dxf_read_t dxf_read_real(const char* text, double* out) {
    const char *b = text, *e = nullptr;
    trim_blanks(&b, &e);
    if (b == e) return DXF_READ_BLANK;
    const char* p = b;
    if (!past_plus(&p, e)) return DXF_READ_NONE;
    // The decimal form only: "inf", "nan" and hexadecimal are refused here.
    const char* first = *p == '-' ? p + 1 : p;
    if (first == e || !(is_digit(*first) || *first == '.')) return DXF_READ_NONE;
    double d = 0;
    const auto r = std::from_chars(p, e, d, std::chars_format::general);
    if (r.ptr != e) return DXF_READ_NONE;
    if (r.ec == std::errc::result_out_of_range) {
        if (!underflows(p, e)) return DXF_READ_NONE;
        d = *p == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || !std::isfinite(d)) {
        return DXF_READ_NONE;
    }
    *out = d;
    return DXF_READ_NUMBER;
}

dxf_read_t dxf_read_whole(const char* text, long long* out) {
    const char *b = text, *e = nullptr;
    trim_blanks(&b, &e);
    if (b == e) return DXF_READ_BLANK;
    const char* p = b;
    if (!past_plus(&p, e)) return DXF_READ_NONE;
    long long v = 0;
    const auto r = std::from_chars(p, e, v);
    if (r.ec != std::errc() || r.ptr != e) return DXF_READ_NONE;
    *out = v;
    return DXF_READ_NUMBER;
}

uint32_t dxf_group_bit(int code) {
    static const int GROUPS[] = {10, 20, 30, 11, 21, 31, 38, 39, 40, 41, 42, 50,
                                 51, 62, 66, 70, 71, 72, 73, 74, 75, 210, 220, 230};
    for (size_t i = 0; i < std::size(GROUPS); ++i)
        if (GROUPS[i] == code) return 1u << i;
    return 0;
}

bool dxf_in_range(double v, double limit) {
    return std::fabs(v) <= limit;
}

bool dxf_record_in_range(const dxf_entity* h, double limit) {
    if (!h || !h->data) return false;
    const auto all_in = [limit](std::initializer_list<double> values) {
        for (double v : values)
            if (!dxf_in_range(v, limit)) return false;
        return true;
    };
    // A centre and a radius: the reach in X and Y, and the centre's Z.
    const auto round_in = [&](double x, double y, double z, double r) {
        return all_in({x, y, z, r}) && dxf_in_range(std::fabs(x) + std::fabs(r), limit) &&
               dxf_in_range(std::fabs(y) + std::fabs(r), limit);
    };
    switch (h->kind) {
    case DXF_POINT: {
        const dxf_pnt* p = static_cast<const dxf_pnt*>(h->data);
        return all_in({p->x, p->y, p->z});
    }
    case DXF_LINE:
    case DXF_3DLINE: {
        const dxf_line* l = static_cast<const dxf_line*>(h->data);
        return all_in({l->x1, l->y1, l->z1, l->x2, l->y2, l->z2});
    }
    case DXF_CIRCLE: {
        const dxf_circle* c = static_cast<const dxf_circle*>(h->data);
        return round_in(c->x, c->y, c->z, c->radius);
    }
    case DXF_ARC: {
        const dxf_arc* a = static_cast<const dxf_arc*>(h->data);
        return round_in(a->x, a->y, a->z, a->radius) && std::isfinite(a->start_angle) &&
               std::isfinite(a->end_angle);
    }
    default: return true;
    }
}

dxf_entity* dxf_create_entity() {
    return static_cast<dxf_entity*>(dxf_alloc(sizeof(dxf_entity)));
}

void* dxf_entity_data(dxf_entity* header) {
    return header ? header->data : nullptr;
}

void dxf_free_entity(dxf_entity* header) {
    if (!header) return;
    if (header->kind == DXF_POLYLINE && header->data) {
        dxf_polyline* poly = static_cast<dxf_polyline*>(header->data);
        if (ll_list* list = poly->vertices) {
            while (list->count > 0)
                dxf_free_entity(ll_remove_list_item(list, 0, 0));
            ll_free_list(list);
        }
    }
    std::free(header->data);
    std::free(header->handle);
    std::free(header->layer);
    std::free(header->linetype);
    std::free(header);
}

ll_list* ll_create_list() {
    return static_cast<ll_list*>(dxf_alloc(sizeof(ll_list)));
}

void ll_add_list_item(ll_list* list, int where, dxf_entity* entity, int16_t kind) {
    ll_node* n = static_cast<ll_node*>(dxf_alloc(sizeof(ll_node)));
    n->entity = entity;
    n->kind = kind;
    if (!list->head) {
        list->head = list->tail = n;
    } else if (where == 0 || (where == 3 && list->cursor == list->head)) {
        n->after = list->head;
        list->head->before = n;
        list->head = n;
    } else if (where == 2 && list->cursor != list->tail) {
        n->before = list->cursor;
        n->after = list->cursor->after;
        list->cursor->after->before = n;
        list->cursor->after = n;
    } else if (where == 3) {
        n->after = list->cursor;
        n->before = list->cursor->before;
        list->cursor->before->after = n;
        list->cursor->before = n;
    } else {
        n->before = list->tail;
        list->tail->after = n;
        list->tail = n;
    }
    list->cursor = n;
    ++list->count;
}

dxf_entity* ll_remove_list_item(ll_list* list, int which, int cursor_rule) {
    ll_node* n = nullptr;
    switch (which) {
    case 0: n = list->head; break;
    case 1: n = list->tail; break;
    case 2: n = list->cursor ? list->cursor->after : nullptr; break;
    case 3: n = list->cursor ? list->cursor->before : nullptr; break;
    default: n = list->cursor; break;
    }
    if (!n) return nullptr;
    if (n->before) n->before->after = n->after;
    else list->head = n->after;
    if (n->after) n->after->before = n->before;
    else list->tail = n->before;
    dxf_entity* e = n->entity;
    ll_node* after = n->after;
    ll_node* before = n->before;
    if (list->cursor == n) list->cursor = nullptr;
    std::free(n);
    --list->count;
    switch (cursor_rule) {
    case 0: list->cursor = list->head; break;
    case 1: list->cursor = list->tail; break;
    case 2: list->cursor = list->cursor ? list->cursor->after : after; if (!list->cursor) list->cursor = list->head; break;
    case 3: list->cursor = list->cursor ? list->cursor->before : before; if (!list->cursor) list->cursor = list->tail; break;
    default: break;
    }
    return e;
}

int32_t ll_list_count(const ll_list* list) {
    return list ? list->count : 0;
}

dxf_entity* ll_current_item(const ll_list* list) {
    return list && list->cursor ? list->cursor->entity : nullptr;
}

void ll_move_cursor(ll_list* list, int how) {
    if (!list || !list->head) return;
    switch (how) {
    case 0: list->cursor = list->head; break;
    case 1: list->cursor = list->tail; break;
    case 2: list->cursor = list->cursor && list->cursor->after ? list->cursor->after : list->head; break;
    case 3: list->cursor = list->cursor && list->cursor->before ? list->cursor->before : list->tail; break;
    default: break;
    }
}

void ll_free_list(ll_list* list) {
    if (list && list->count == 0) std::free(list);
}
