/*
 * Holds the control's numbered parameters in machine_info and keeps them in the binary zph10.prm
 * file. Loading clears the block, reads the values at fixed offsets, applies the version-dependent
 * migration steps, and falls back to defaults when the file can't be used. Saving builds the whole
 * image in memory and replaces the file in one call. Two tables built on first use describe the
 * parameters: one gives unit class, flags and axis, the other gives limits and defaults. Values
 * read from a file are not range-checked by loading; that takes a call to
 * validate_machine_parameters, which needs to be told whether the units are known.
 */
#include "zph10/setup/machine_params.h"

#include "zph10/base/job_status.h"
#include "zph10/geometry/cncxmath.h"

#include "zph10/base/os_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// Created by the first machine_info_alloc and reused by later calls, so pointers to the block stay
// good across reloads although its values are reset.
machine_info_t* machine_info = nullptr;
// Cleared after a parameter file has been opened and read, and after a successful save. A failed
// save leaves it as it was.
int parameters_changed = 0;

namespace {

// These parameters live in ext[] instead of p[]. Their order here is also the order of their
// records in a saved file.
constexpr int16_t EXT_NUMBERS[MACHINE_EXT_PARMS] = {295, 296};

// Parameter file layout.
constexpr size_t PRM_VALUES = SETUP_HEADER_SIZE;
// The extended records start right behind the full value array, so changing MAX_MACHINE_PARMS or
// the header size moves them and breaks the file format; the assertion below catches that.
constexpr size_t PRM_EXT = PRM_VALUES + MAX_MACHINE_PARMS * 8;
// A 2-byte number followed by an 8-byte double, packed without padding.
constexpr size_t PRM_EXT_RECORD = 10;
static_assert(PRM_EXT == 1640);

// ---- definition table -----------------------------------------------------

struct parm_def {
    // A row flagged PARM_FLAG_GROUP stands for four consecutive numbers: row 21 covers 21 to 24.
    // The number -1 ends the table.
    int number;
    int unit_class;
    int flags;
    // A fixed axis index, or -1 or -2 when the row has none. For group rows parm_axis_index
    // ignores this field and works the index out from the number.
    int axis;
};

// Both lookups scan these rows from the start and stop at the first match, so a number placed
// inside the range of an earlier group would never reach its own row.
const int DEF_ORDER[] = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  44,
    19,  20,  21,  25,  132, 136, 29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,
    42,  43,  45,  46,  47,  49,  50,  51,  52,  53,  59,  55,  60,  61,  62,  63,  64,  65,  66,
    67,  70,  71,  72,  73,  74,  75,  76,  77,  81,  83,  84,  85,  82,  86,  87,  152, 91,  95,
    166, 156, 99,  100, 101, 102, 103, 104, 105, 106, 114, 107, 108, 109, 111, 112, 120, 121, 122,
    123, 130, 131, 140, 141, 142, 144, 145, 146, 160, 161, 170, 116, 117, 118, 119, 151};
constexpr int DEF_ROWS = sizeof DEF_ORDER / sizeof DEF_ORDER[0];
static_assert(DEF_ROWS == 112);

bool listed(int n, std::initializer_list<int> list) {
    for (int x : list)
        if (x == n) return true;
    return false;
}

// Expands DEF_ORDER into full rows by testing each number against lists. A number found in none of
// them keeps unit class 0, flags 0 and axis -2, so a new parameter has to be added to DEF_ORDER
// and to each list that applies.
struct def_table_t {
    parm_def rows[DEF_ROWS + 1];
    def_table_t() {
        for (int i = 0; i < DEF_ROWS; ++i) {
            int n = DEF_ORDER[i];
            parm_def& d = rows[i];
            d.number = n;
            d.unit_class = 0;
            if (listed(n, {13, 14, 15, 16, 38,  40,  52,  53,  59,  70,  71, 73,
                           76, 77, 83, 95, 101, 107, 120, 121, 122, 151, 156}))
                d.unit_class = PARM_UNITS_LENGTH;
            else if (listed(n, {20, 29, 30}))
                d.unit_class = PARM_UNITS_TEMPERATURE;
            else if (listed(n, {21, 132}))
                d.unit_class = PARM_UNITS_PER_DEGREE;
            else if (listed(n, {37, 61, 102}))
                d.unit_class = PARM_UNITS_UNCONVERTED;
            d.flags = 0;
            if (listed(n, {21, 25, 91, 95, 132, 136, 156, 166}))
                d.flags = PARM_FLAG_GROUP | PARM_FLAG_PROTECTED;
            else if (listed(n, {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,
                                14,  15,  16,  17,  18,  19,  20,  29,  30,  31,  32,  38,  39,
                                40,  41,  42,  44,  60,  61,  62,  63,  65,  66,  67,  70,  71,
                                75,  76,  77,  82,  87,  100, 101, 102, 103, 104, 105, 106, 107,
                                108, 109, 111, 112, 114, 120, 121, 122, 152, 160, 161}))
                d.flags = PARM_FLAG_PROTECTED;
            d.axis = -2;
            if (listed(n, {14, 15, 21, 25,  38,  40,  41,  59,  70,  71,  76, 77,
                           87, 91, 95, 103, 107, 132, 136, 151, 152, 156, 166}))
                d.axis = -1;
            else if (listed(n, {13, 16}))
                d.axis = 0;
            else if (listed(n, {52, 53}))
                d.axis = 1;
            else if (listed(n, {73, 83, 101, 120, 121, 122}))
                d.axis = 2;
        }
        // End marker for the loops that run while number >= 0; the array has one extra row for it.
        rows[DEF_ROWS] = {-1, 0, 0, 0};
    }
};

// Built on the first call rather than at program start, so static initialisers elsewhere can use
// it too.
const def_table_t& defs() {
    static const def_table_t table;
    return table;
}

bool is_group(const parm_def& d) {
    return (d.flags & PARM_FLAG_GROUP) != 0;
}

// The first row whose number is n or whose group holds n.
const parm_def* find_def(int n) {
    for (const parm_def* d = defs().rows; d->number >= 0; ++d)
        if (d->number == n || (is_group(*d) && d->number < n && n < d->number + 4)) return d;
    return nullptr;
}

// ---- limit table ----------------------------------------------------------

struct parm_limit {
    int number;
    double min[2], max[2], def[2]; // inch, millimetre
    // Needs whole-number min and max, which validate_parameter asserts; otherwise rounding could
    // carry a value past a limit.
    bool force_int;
    // Set for entries whose limits depend on inch or millimetre. They are skipped until the caller
    // says the units are known.
    bool units_known;
    // Read from p[] during validation, so the entry for that parameter has to come earlier in the
    // table to supply an already corrected value.
    int min_from; // parameter whose current value is the minimum, or -1
};

// Uses the same limits for both units and leaves units_known false, so these entries are checked
// on every validation pass.
parm_limit lim(int n, double mn, double mx, double df, bool integer) {
    return {n, {mn, mn}, {mx, mx}, {df, df}, integer, false, -1};
}

parm_limit lim_units(int n, double mn_in, double mn_mm, double mx_in, double mx_mm, double df_in,
                     double df_mm) {
    return {n, {mn_in, mn_mm}, {mx_in, mx_mm}, {df_in, df_mm}, false, true, -1};
}

// The order matters where min_from is used: 20 comes before 29, and 29 before 30. Each number
// indexes p[] directly, so extended parameters cannot be listed here. Parameters without an entry
// are left untouched by validation.
std::vector<parm_limit> build_limits() {
    std::vector<parm_limit> t;
    auto add = [&](int n, double mn, double mx, double df, bool integer) {
        t.push_back(lim(n, mn, mx, df, integer));
    };
    auto add_u = [&](int n, double mn_in, double mn_mm, double mx_in, double mx_mm, double df_in,
                     double df_mm) {
        t.push_back(lim_units(n, mn_in, mn_mm, mx_in, mx_mm, df_in, df_mm));
    };
    // The numbers are equal in both units, yet the entry still counts as unit-dependent and waits
    // until the units are known.
    auto add_same_u = [&](int n, double mn, double mx, double df) {
        add_u(n, mn, mn, mx, mx, df, df);
    };

    add(0, 0, 240, 0, true);
    add(1, 0, 7, 0, true);
    add(2, 0, 31, 0, true);
    add(3, 0, 3, 0, true);
    add(4, 0, 6, 0, true);
    add(5, 0, 7, 0, true);
    add(7, 0, 3, 0, true);
    add(9, 0, 19, 0, true);
    add(6, 0, 1, 0, true);
    add(8, 1, 3, 2, true);
    add(10, 0, 32, 0, true);
    add(18, -40, 40, 0, true);
    add(11, -240, 240, 15, true);
    add(12, 0, 200, 0, true);
    add(17, 0, 4, 0, true);
    add_u(13, 0.0001, 0.003, 9.9999, 253.99, 0.05, 1.27);
    add_u(14, 0.0001, 0.003, 39370.0787, 999999.999, 10, 254);
    add_u(15, 0.0001, 0.003, 39370.0787, 999999.999, 1, 25.4);
    add_u(16, 0.0001, 0.003, 9999.9999, 253999.997, 10, 254);
    add(19, 0, 7, 0, true);
    add_u(20, 1, 1, 150, 65.5, 72, 22);
    add_u(29, 0, 0, 240, 115, 150, 65.5);
    // Applies to the entry just added, so it must stay directly behind its add_u. With p[20] at
    // 100, a stored 80 in parameter 29 is raised to 100.
    t.back().min_from = 20;
    add_u(30, 0, 0, 240, 115, 180, 82);
    t.back().min_from = 29;
    // Four consecutive numbers and a detached fifth share one set of limits. The same split
    // appears in parm_axis_index, where 21 to 24 give 0 to 3 and 132 gives 4.
    for (int n : {21, 22, 23, 24, 132})
        add_same_u(n, 0, 10000, 0);
    for (int n : {25, 26, 27, 28, 136})
        add_same_u(n, 0, 10000, 0);
    add(31, -1, 2, 0, true);
    add(32, 1200, 115200, 19200, true);
    add(33, 0.01, 100, 1, false);
    add(34, -99999, 99999, 8000, true);
    add(35, 0, 31, 4, true);
    add(187, 0, 32000, 0, true);
    add(45, -240, 240, 0, true);
    add(46, 0.01, 1000, 0, false);
    add(47, 1, 32767, 0, true);
    add(36, 0, 7, 0, true);
    add(37, 0.0001, 100, 10, false);
    add_u(38, 0, 0, 39370.0787, 999999.999, 0, 0);
    add(39, 100, 200, 120, true);
    add_u(40, 0.0001, 0.001, 0.001, 0.02, 0.0001, 0.001);
    add_same_u(41, 0, 100, 20);
    add(57, 0, 179.95, 0, false);
    add(58, 0, 179.95, 0, false);
    add(42, 0, 9999, 0, false);
    add(43, 0, 3, 0, true);
    add(44, -240, 240, 0, true);
    add(61, 0, 8, 0.5, false);
    add(62, 0, 127, 115, true);
    add(63, 0.5, 128, 1.5, false);
    add(64, 0, 256, 0, true);
    add(60, -32768, 32767, 0, true);
    for (int n : {65, 66, 67})
        add(n, 0.01, 1, 1, false);
    add(68, 0, 99999, 0, false);
    add(69, 0, 100, 1, false);
    add(72, 0, 7, 0, true);
    add_u(70, 0.0001, 0.0025, 0.1, 2.54, 0.001, 0.02);
    add_same_u(82, -10000, 10000, 0);
    add_u(71, -9999.9999, -253999.997, 9999.9999, 253999.997, 0, 0);
    add_u(73, 0, 0, 9999.9999, 253999.997, 0.05, 0.05);
    add_u(83, 0, 0, 9999.9999, 253999.997, 0.05, 0.05);
    add(74, 0, 90, 4, true);
    add(81, -1, 90, -1, true);
    add(84, 0, 90, 3, true);
    add(85, 0, 15, 0, true);
    add(86, 0, 50000, 0, true);
    for (int n : {91, 92, 93, 94, 166})
        add(n, 0, 65535, 0, true);
    for (int n : {95, 96, 97, 98, 156})
        add_u(n, 0.0001, 0.003, 9999.9999, 253999.997, 2, 50.8);
    for (int n : {87, 88, 89, 90, 152})
        add(n, 1, 64, 48, false);
    add(99, 1, 100, 1, true);
    add(100, 0, 1, 0, true);
    add(102, 0, 6, 3, false);
    for (int n : {104, 105, 106, 108, 109})
        add(n, 0, 1, 0, true);
    add(103, 1, 100, 50, false);
    add(123, 0, 2, 0, true);
    add_u(122, 0, 0, 1, 25.4, 0.0002, 0.00508);
    add_u(121, 0, 0, 2, 50.8, 0.002, 0.0508);
    add_u(120, 0, 0, 0.5, 12.7, 0.1, 2.54);
    add_u(101, 0, 0, 9999.9999, 253999.997, 0.1, 0.1);
    add(130, 0, 593, 0, true);
    add(131, 0, 93, 0, true);
    add(140, -1, 2147483647, 1, true);
    add(141, 100, 200000, 100, true);
    add(142, 100, 100000, 100, true);
    add(75, 0, 99999, 0, true);
    add(76, -99999.9999, 99999.9999, 0, false);
    add(77, -99999.9999, 99999.9999, 0, false);
    add(143, 0, 63, 0, true);
    add(144, 0, 9, 0, true);
    add(145, 0, 99999, 0, true);
    add(147, 4, 25, 10, true);
    add(148, 0, 1, 0, true);
    add(149, 0.5, 1, 1, false);
    add(79, 1, 240, 70, true);
    add(80, 0, 1000, 0, true);
    add(160, 0, 2, 0, true);
    add(161, 0, 254, 0, true);
    add(162, 0, 99, 0, true);
    add(164, 0, 65535, 0, true);
    for (int n = 170; n <= 179; ++n)
        add(n, 0, 65535, 0, true);
    add(180, 0, 4, 0, true);
    add(181, 1.2, 115.2, 19.2, false);
    add(182, 501, 822, 801, true);
    add(183, 0, 2, 0, true);
    add(184, 1, 600, 10, true);
    for (int n = 188; n <= 199; ++n)
        add(n, 0, 99999, 0, true);
    add(146, 0, 25, 0, true);
    return t;
}

const std::vector<parm_limit>& limits() {
    static const std::vector<parm_limit> table = build_limits();
    return table;
}

// Locates a parameter by number: the array slot or the extended entry.
double* parm_slot(machine_info_t* mi, int number) {
    // Array slots are tried first; ext[] is searched only for numbers outside the array. The
    // result points into the block itself, so writing through it changes the parameter.
    if (number >= 0 && number < MAX_MACHINE_PARMS) return &mi->p[number];
    for (int i = 0; i < mi->ext_count; ++i)
        if (mi->ext[i].number == number) return &mi->ext[i].value;
    return nullptr;
}

// Rounds halves upward: 2.5 gives 3 and -2.5 gives -2. parm_int then keeps the result within int
// range.
int round_nearest(double v) {
    return parm_int(std::floor(v + 0.5));
}

} // namespace

// Resets all values to zero even when the block already exists, so a reload starts clean and
// values absent from a short older file read as zero.
int machine_info_alloc() {
    if (!machine_info) {
        machine_info = new (std::nothrow) machine_info_t;
        if (!machine_info) return STATUS_NO_MEMORY;
    }
    std::memset(machine_info->p, 0, sizeof machine_info->p);
    for (int i = 0; i < MACHINE_EXT_PARMS; ++i)
        machine_info->ext[i] = {EXT_NUMBERS[i], 0.0};
    machine_info->ext_count = MACHINE_EXT_PARMS;
    return 0;
}

// An unknown number sets the status and leaves *value unchanged, so callers should preset it. The
// cast only serves to share parm_slot; nothing is written through it.
void parm_get(const machine_info_t* mi, int number, double* value, int* status) {
    assert(status != nullptr);
    const double* slot = parm_slot(const_cast<machine_info_t*>(mi), number);
    if (!slot) {
        *status = STATUS_PARM_UNKNOWN;
        return;
    }
    *status = 0;
    *value = *slot;
}

void parm_set(machine_info_t* mi, int number, double value, int* status) {
    assert(status != nullptr);
    double* slot = parm_slot(mi, number);
    if (!slot) {
        *status = STATUS_PARM_UNKNOWN;
        return;
    }
    *status = 0;
    *slot = value;
}

// Returns 0 both for a missing block and for a number outside p[], so the caller can't tell these
// from a stored zero. Extended parameters need parm_get.
double machine_param(int n) {
    if (!machine_info || n < 0 || n >= MAX_MACHINE_PARMS) return 0.0;
    return machine_info->p[n];
}

int machine_param_int(int n) {
    return round_to_int(machine_param(n));
}

// Truncates toward zero and saturates at the int limits. The tests come first because casting a
// NaN or an out-of-range double to int is undefined in C++.
int parm_int(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(value);
}

// Bit parameters are stored as doubles, so the value is rounded before masking: 5.0 with mask 4
// gives 4. An unknown number gives 0. machine_info must already be allocated.
int parm_masked_bits(int number, int mask) {
    double value = 0.0;
    int status = 0;
    parm_get(machine_info, number, &value, &status);
    return status == 0 ? (round_nearest(value) & mask) : 0;
}

// True only when all bits of the mask are set: value 1 with mask 3 gives false.
bool parm_bits_set(int number, int mask) {
    return parm_masked_bits(number, mask) == mask;
}

bool parm_has_bits(int number, int mask) {
    return parm_bits_set(number, mask);
}

int parm_unit_class(int number) {
    const parm_def* d = find_def(number);
    return d ? d->unit_class : 0;
}

int parm_flags(int number) {
    const parm_def* d = find_def(number);
    return d ? d->flags : 0;
}

// Within a group the index is the offset from its first number, so 23 gives 2. Returns -2 for
// numbers without a row.
int parm_axis_index(int number) {
    for (const parm_def* d = defs().rows; d->number >= 0; ++d) {
        if (is_group(*d) && d->number <= number && number < d->number + 4) {
            int index = number - d->number;
            // The fifth axis has its own number outside the group of four, so its offset 0 is
            // shifted to index 4.
            if (listed(number, {132, 136, 152, 156, 166})) index += 4;
            return index;
        }
        if (d->number == number) return d->axis;
    }
    return -2;
}

// Zero counts as unset and becomes the default before clamping. A parameter with a nonzero default
// therefore cannot keep a zero: 81 allows -1 to 90, but a stored 0 turns into -1.
void validate_parameter(double* value, double min_value, double max_value, double default_value,
                        bool force_int) {
    assert(max_value >= min_value);
    assert(!force_int ||
           (min_value == std::floor(min_value) && max_value == std::floor(max_value)));
    // A non-finite value is as invalid as an unset one.
    if (*value == 0.0 || !std::isfinite(*value)) *value = default_value;
    if (*value < min_value) *value = min_value;
    if (*value > max_value) *value = max_value;
    if (force_int) *value = std::floor(*value + 0.5);
}

// Validating an all-zero array fills in the table defaults. Units are passed as unknown, so
// unit-dependent parameters stay zero until a later validation with known units.
void machine_parameter_defaults(machine_info_t* mi) {
    std::memset(mi->p, 0, sizeof mi->p);
    validate_machine_parameters(mi, 0);
    // These four values repeat the defaults of the limit table, so a changed default has to be
    // changed in both places.
    mi->p[8] = 2;
    mi->p[74] = 4;
    mi->p[81] = -1;
    mi->p[84] = 3;
}

void validate_machine_parameters(machine_info_t* mi, int units_known) {
    // Millimetre limits apply only when the units are known and units_index() returns 1; otherwise
    // index 0, inch, is used. An unset parameter 20 becomes 72 in inch or 22 in millimetre.
    int u = units_known == 1 && units_index() == 1 ? 1 : 0;
    for (const parm_limit& l : limits()) {
        if (l.units_known && units_known != 1) continue;
        // Takes the other parameter's current value, already corrected earlier in this loop, and
        // falls back to the table minimum if that value is not finite.
        double mn = l.min_from >= 0 ? mi->p[l.min_from] : l.min[u];
        if (!std::isfinite(mn)) mn = l.min[u];
        double mx = l.max[u];
        if (mx < mn) mn = mx; // a minimum taken from another parameter never passes the maximum
        validate_parameter(&mi->p[l.number], mn, mx, l.def[u], l.force_int);
    }
}

namespace {

void report_prm(int kind, const char* text) {
    setup_report(kind, text);
}

void use_defaults(machine_info_t* mi) {
    machine_parameter_defaults(mi);
}

// Reads the file after its header; false on a read failure.
bool read_parameter_values(FILE* f, machine_info_t* mi, double v) {
    // Files before 5.255 hold 100 values, or 800 bytes. Reading the full count from them would run
    // into whatever follows or fail as too short.
    int count = version_below(v, 5.255) ? 100 : MAX_MACHINE_PARMS;
    std::vector<uint8_t> buf(size_t(count) * 8);
    if (std::fread(buf.data(), 1, buf.size(), f) != buf.size()) return false;
    // A stored NaN or infinity counts as unset: validation gives the default.
    for (int i = 0; i < count; ++i) {
        mi->p[i] = le::get_f64(buf.data(), size_t(i) * 8);
        if (!std::isfinite(mi->p[i])) mi->p[i] = 0.0;
    }
    uint8_t rec[PRM_EXT_RECORD];
    // Reads records until the data ends. Numbers not in ext[] are ignored, a repeated number keeps
    // its last value, and an incomplete final record is dropped.
    while (std::fread(rec, 1, PRM_EXT_RECORD, f) == PRM_EXT_RECORD) {
        int16_t number = le::get_i16(rec, 0);
        const double value = le::get_f64(rec, 2);
        for (int i = 0; i < mi->ext_count; ++i)
            if (mi->ext[i].number == number) mi->ext[i].value = std::isfinite(value) ? value : 0.0;
    }
    // The loop also stops on a read error, which must not pass for a normal end of file.
    return !std::ferror(f);
}

// Steps run from oldest to newest and add up: a 5.1 file goes through all of them, a 7.5 file only
// through the last two. Keep new steps at the end, since a later one may depend on values set by
// an earlier one.
void migrate_parameters(machine_info_t* mi, double v) {
    double* p = mi->p;
    if (version_below(v, 5.155)) {
        p[31] = p[51];
        p[32] = p[52];
        p[33] = p[53];
        p[55] = p[50];
        // Cleared only after the four values have been copied to 31, 32, 33 and 55.
        p[50] = p[51] = p[52] = p[53] = 0.0;
    }
    if (version_below(v, 5.255)) {
        // Such files end before parameter 100, so these start as zero. Validation alone would not
        // give 100 and 106 the value 1, because their table default is 0.
        p[100] = 1;
        p[101] = 0.1;
        p[102] = 3;
        p[103] = 50;
        p[104] = 0;
        p[105] = 0;
        p[106] = 1;
    }
    if (version_below(v, 5.265)) p[39] = 200;
    if (version_below(v, 6.015)) p[35] = 4;
    if (version_below(v, 8.1) && p[143] == 2) p[143] = 3;
    if (version_below(v, 8.2)) {
        int status = 0;
        // The status needs no check: machine_info_alloc has already entered 296 in ext[].
        parm_set(mi, 296, p[199], &status);
    }
}

} // namespace

// Returns nonzero only when memory runs out. An unreadable file still gives 0, with defaults in
// place, or with zeros when as_stored is set.
int load_parameter_file(const char* dir) {
    if (machine_info_alloc() != 0) return STATUS_NO_MEMORY;
    machine_info_t* mi = machine_info;

    bool legacy = false;
    const std::string path = setup_load_path(dir, "prm", setup_file_name("prm"), &legacy);
    FILE* f = osi_fopen(path.c_str(), "rb");
    bool loaded = false;
    if (!f) {
        report_prm(SETUP_REPORT_SHOW_AND_STATUS, "Could not open zph10.prm");
        if (!setup_load_options.as_stored)
            setup_report_file_fault(path, setup_file_problem_of(path, 0, false));
    } else {
        // The extra zero byte terminates the header text for parse_header_version. The version
        // stays -1 after a short read, which leads to the failure branch.
        char header[SETUP_HEADER_SIZE + 1] = {};
        double v = -1.0;
        if (std::fread(header, 1, SETUP_HEADER_SIZE, f) == SETUP_HEADER_SIZE)
            v = parse_header_version(header);
        if (v >= 0 && read_parameter_values(f, mi, v)) {
            // Migration does not set parameters_changed, so a file under its current name is not
            // rewritten for it. The same steps run again at each load until a save puts the
            // current version in the header.
            if (!setup_load_options.as_stored) migrate_parameters(mi, v);
            loaded = true;
        } else {
            report_prm(SETUP_REPORT_SHOW_AND_STATUS, "Could not read zph10.prm");
            if (!setup_load_options.as_stored)
                setup_report_file_fault(
                    path,
                    setup_file_problem_of(path, PRM_EXT + size_t(mi->ext_count) * PRM_EXT_RECORD));
        }
        parameters_changed = 0;
        // Closed before the write-back below, which may replace this same file.
        osi_fclose(f);
    }
    if (!loaded && setup_load_options.as_stored) {
        // as_stored asks for the file's contents, so a failed read leaves zeros rather than
        // defaults that were never in it.
        std::memset(mi->p, 0, sizeof mi->p);
    } else if (!loaded) {
        report_prm(SETUP_REPORT_STATUS, "Using defaults");
        use_defaults(mi);
    }
    // A missing or damaged file is replaced at once; a legacy one goes only
    // once its successor is on disk.
    if ((parameters_changed || legacy || !loaded) && setup_load_options.write_back) {
        if (save_parameter_file(dir) && legacy) setup_remove_legacy(dir, "prm");
    }
    return 0;
}

// Requires an allocated machine_info. Returns true only after a complete write.
bool save_parameter_file(const char* dir) {
    const machine_info_t* mi = machine_info;
    assert(mi != nullptr);
    // With two extended records the image is 1640 + 2 * 10 = 1660 bytes.
    std::vector<uint8_t> image(PRM_EXT + size_t(mi->ext_count) * PRM_EXT_RECORD, 0);
    // The version in this text decides which migration steps a later load applies. The three
    // characters are carriage return, line feed and Ctrl-Z.
    setup_print_header(image.data(), SETUP_HEADER_SIZE, "ZPH10 v. %s parameters file%c%c%c",
                       ZPH_VERSION_TEXT, 13, 10, 26);
    for (int i = 0; i < MAX_MACHINE_PARMS; ++i)
        le::put_f64(image.data(), PRM_VALUES + size_t(i) * 8, mi->p[i]);
    for (int i = 0; i < mi->ext_count; ++i) {
        size_t off = PRM_EXT + size_t(i) * PRM_EXT_RECORD;
        le::put_i16(image.data(), off, mi->ext[i].number);
        le::put_f64(image.data(), off + 2, mi->ext[i].value);
    }
    const std::string name = setup_file_name("prm");
    const std::string change_failed = "Could not change attributes of " + name;
    const std::string restore_failed = "Could not restore attributes of " + name;
    int status = setup_replace_with_attributes(dir, name, image.data(), image.size(),
                                               change_failed.c_str(), restore_failed.c_str());
    if (status == SETUP_WRITE_OPEN_ERROR)
        report_prm(SETUP_REPORT_SHOW_AND_STATUS, ("Could not open " + name).c_str());
    else if (status == SETUP_WRITE_ERROR)
        report_prm(SETUP_REPORT_SHOW_AND_STATUS, ("Could not write to " + name).c_str());
    if (status != SETUP_WRITE_OK) return false;
    // Reached only after a successful write, so changes that failed to reach the disk stay marked
    // as unsaved.
    parameters_changed = 0;
    return true;
}
