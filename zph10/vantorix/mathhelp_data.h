// Math help's values: one double and one given flag per value row (row ids
// 100..1013), the unknown value, the page messages and solution counts, and
// the file mathhelp.dat that keeps them between runs of the control.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>

constexpr double MH_UNKNOWN = DBL_MAX;
constexpr int MH_ROWS = 1100;
constexpr int MH_PAGES = 11; // pages 1..10

extern double mh_value[MH_ROWS];
extern int32_t mh_given[MH_ROWS];
// Per page: solution count, current solution index, message.
extern int mh_solution_count[MH_PAGES];
extern int mh_solution_index[MH_PAGES];
extern std::string mh_page_message[MH_PAGES];
// Values changed since the file was last written.
extern int mh_modified;
// The last operator message of the solvers (shown in the message window).
extern std::string mh_last_message;

inline bool mh_known(int row) {
    return mh_value[row] != MH_UNKNOWN;
}
inline bool vtx_mh_is_known(int row) {
    return mh_known(row);
}
inline bool vtx_mh_is_given(int row) {
    return mh_given[row] == 1;
}
inline void vtx_mh_set_given(int row) {
    mh_given[row] = 1;
}
inline void vtx_mh_clear_given(int row) {
    mh_given[row] = 0;
}
// The page of a row id (1..10).
int mh_page_of(int row);
// Message of a solver, translated, shown for ms milliseconds.
void mh_message(const char* key, int ms);
void vtx_mh_set_message(int page, const char* text);
// Rows first .. end - 1 unknown, not given.
void mh_clear_rows(int first, int end);

// Half the unit tolerance (0.0001 inch, 0.00254 mm) of the consistency
// checks.
double mh_half_unit_tolerance();

// The file: the path is the home directory's mathhelp.dat. Save writes only
// when modified; 0 or -1 (with "Error saving math help data" shown).
int vtx_mh_save();
int vtx_mh_save_to(const char* path);
// Reads the values and given flags; false when the file is missing.
bool vtx_mh_load();
bool vtx_mh_load_from(const char* path);

// The 103 names of the file with their rows.
struct mh_name {
    const char* name;
    int row;
};
extern const mh_name MH_NAMES[];
extern const int MH_NAME_COUNT;
