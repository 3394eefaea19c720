/*
 * Holds math help's numbers in arrays indexed by row id and turns them into a text file and back.
 * A row is unknown while it holds MH_UNKNOWN; its given flag is kept apart from the value, so one
 * can be set without the other. Saving copies the solution indexes into their rows, builds the
 * whole text in memory and then replaces the file in one call. Loading looks each name up in
 * MH_NAMES and overwrites just the rows it finds. Both clear mh_modified on success, and
 * vtx_mh_save writes nothing while that flag is clear.
 */
#include "zph10/vantorix/mathhelp_data.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/screen/message_window.h"
#include "zph10/vantorix/operation_lists.h"

double mh_value[MH_ROWS];
int32_t mh_given[MH_ROWS];
int mh_solution_count[MH_PAGES];
int mh_solution_index[MH_PAGES];
std::string mh_page_message[MH_PAGES];
int mh_modified = 0;
std::string mh_last_message;

namespace {
// The array starts as zeros, and zero counts as a known value, so every row is set to MH_UNKNOWN
// during program start.
const bool values_unknown = [] {
    for (double& v : mh_value)
        v = MH_UNKNOWN;
    return true;
}();
} // namespace

const mh_name MH_NAMES[] = {
    {"RIGHT_A_X", 200}, {"RIGHT_A_Y", 201}, {"RIGHT_A_A", 202}, {"RIGHT_B_X", 203},
    {"RIGHT_B_Y", 204}, {"RIGHT_B_A", 205}, {"RIGHT_C_X", 206}, {"RIGHT_C_Y", 207},
    {"RIGHT_C_A", 208}, {"RIGHT_LAB", 209}, {"RIGHT_LBC", 210}, {"RIGHT_LCA", 211},
    {"OTHER_A_X", 300}, {"OTHER_A_Y", 301}, {"OTHER_A_A", 302}, {"OTHER_B_X", 303},
    {"OTHER_B_Y", 304}, {"OTHER_B_A", 305}, {"OTHER_C_X", 306}, {"OTHER_C_Y", 307},
    {"OTHER_C_A", 308}, {"OTHER_LAB", 309}, {"OTHER_LBC", 310}, {"OTHER_LCA", 311},
    {"TLA_C1_X", 400}, {"TLA_C1_Y", 401}, {"TLA_C1_RADIUS", 402}, {"TLA_P1_X", 403},
    {"TLA_P1_Y", 404}, {"TLA_T1_X", 405}, {"TLA_T1_Y", 406}, {"TLA_SOLUTION", 410},
    {"TAA_C1_X", 500}, {"TAA_C1_Y", 501}, {"TAA_C1_RADIUS", 502}, {"TAA_C2_X", 503},
    // Circle 2's Y of this page is stored under this name in existing files.
    {"TAA_C2", 504}, {"TAA_C2_RADIUS", 505}, {"TAA_T1_X", 506}, {"TAA_T1_Y", 507},
    {"TAA_SOLUTION", 511}, {"TLAA_C1_X", 600}, {"TLAA_C1_Y", 601}, {"TLAA_C1_RADIUS", 602},
    {"TLAA_C2_X", 603}, {"TLAA_C2_Y", 604}, {"TLAA_C2_RADIUS", 605}, {"TLAA_T1_X", 606},
    {"TLAA_T1_Y", 607}, {"TLAA_T2_X", 608}, {"TLAA_T2_Y", 609}, {"TLAA_SOLUTION", 613},
    {"TAAA_C1_X", 700}, {"TAAA_C1_Y", 701}, {"TAAA_C1_RADIUS", 702}, {"TAAA_C2_X", 703},
    {"TAAA_C2_Y", 704}, {"TAAA_C2_RADIUS", 705}, {"TAAA_C3_RADIUS", 706}, {"TAAA_T1_X", 707},
    {"TAAA_T1_Y", 708}, {"TAAA_T2_X", 709}, {"TAAA_T2_Y", 710}, {"TAAA_C3_X", 711},
    {"TAAA_C3_Y", 712}, {"TAAA_SOLUTION", 717}, {"ILL_L1_X1", 800}, {"ILL_L1_Y1", 801},
    {"ILL_L1_X2", 802}, {"ILL_L1_Y2", 803}, {"ILL_L1_A", 804}, {"ILL_L2_X1", 805},
    {"ILL_L2_Y1", 806}, {"ILL_L2_X2", 807}, {"ILL_L2_Y2", 808}, {"ILL_L2_A", 809},
    {"ILL_I1_X", 810}, {"ILL_I1_Y", 811}, {"ILL_SOLUTION", 815}, {"ILA_L1_X1", 903},
    {"ILA_L1_Y1", 904}, {"ILA_L1_X2", 905}, {"ILA_L1_Y2", 906}, {"ILA_L1_A", 907},
    {"ILA_C1_X", 900}, {"ILA_C1_Y", 901}, {"ILA_C1_RADIUS", 902}, {"ILA_I1_X", 908},
    {"ILA_I1_Y", 909}, {"ILA_I2_X", 910}, {"ILA_I2_Y", 911}, {"ILA_SOLUTION", 915},
    {"IAA_C1_X", 1000}, {"IAA_C1_Y", 1001}, {"IAA_C1_RADIUS", 1002}, {"IAA_C2_X", 1003},
    {"IAA_C2_Y", 1004}, {"IAA_C2_RADIUS", 1005}, {"IAA_I1_X", 1006}, {"IAA_I1_Y", 1007},
    {"IAA_I2_X", 1008}, {"IAA_I2_Y", 1009}, {"IAA_SOLUTION", 1013},
};
const int MH_NAME_COUNT = sizeof MH_NAMES / sizeof MH_NAMES[0];
// Adding or removing a name must change this number too, or the build stops.
static_assert(sizeof MH_NAMES / sizeof MH_NAMES[0] == 103);

namespace {
// Solution-index rows of pages 4..10.
const int SOLUTION_ROWS[] = {410, 511, 613, 717, 815, 915, 1013};
} // namespace

// The hundreds of the row id are the page: 711 gives 7 and 1013 gives 10.
int mh_page_of(int row) {
    return row >= 1000 ? 10 : row / 100;
}

void mh_message(const char* key, int ms) {
    mh_last_message = tr(key);
    show_message(mh_last_message, ms);
}

void vtx_mh_set_message(int page, const char* text) {
    mh_page_message[page] = tr(text);
}

// The end row itself is left alone: 400 and 411 clear rows 400 to 410. Solution counts, solution
// indexes and mh_modified are not touched.
void mh_clear_rows(int first, int end) {
    for (int r = first; r < end; ++r) {
        mh_value[r] = MH_UNKNOWN;
        mh_given[r] = 0;
    }
}

double mh_half_unit_tolerance() {
    return vtx_by_units(0.0001, 0.00254) / 2;
}

namespace {
std::string home_file() {
    return osi_native_path_str(std::string(cncreg_home_directory()) + "mathhelp.dat");
}

// Replaces the file only when every byte reached the disk.
int replace_file(const char* path, const std::string& text) {
    return safe_write_file(path, text.data(), text.size()) == 0 ? 0 : -1;
}
} // namespace

int vtx_mh_save_to(const char* path) {
    // The indexes live outside mh_value, so they are copied into their rows first; the loop below
    // then writes them like other values, an index of 0 included.
    for (int page = 4; page <= 10; ++page)
        mh_value[SOLUTION_ROWS[page - 4]] = mh_solution_index[page];
    std::string text;
    char line[120];
    for (int i = 0; i < MH_NAME_COUNT; ++i) {
        const int row = MH_NAMES[i].row;
        // An unknown row gets no value line, so MH_UNKNOWN never reaches the file. The given flag
        // is tested separately and can be written without a value.
        if (mh_known(row)) {
            std::snprintf(line, sizeof line, "%s = %20.10f\n", MH_NAMES[i].name, mh_value[row]);
            text += line;
        }
        if (mh_given[row] == 1) {
            std::snprintf(line, sizeof line, "%s_GIVEN = TRUE\n", MH_NAMES[i].name);
            text += line;
        }
    }
    // On failure mh_modified keeps its state, so a later vtx_mh_save tries again if changes were
    // pending.
    if (replace_file(path, text) != 0) {
        mh_message("Error saving math help data", 2000);
        return -1;
    }
    mh_modified = 0;
    return 0;
}

int vtx_mh_save() {
    if (!mh_modified) return 0;
    return vtx_mh_save_to(home_file().c_str());
}

bool vtx_mh_load_from(const char* path) {
    // Resolved beneath its drive like every other name: no link on its way.
    FILE* f = osi_fopen(path, "r");
    // Without a file the values, flags and mh_modified stay as they were.
    if (!f) return false;
    char line[200];
    while (std::fgets(line, sizeof line, f)) {
        char name[200], value_text[200];
        // The widths leave one byte of each 200-byte array for the terminator. Lines that do not
        // yield both a name and a value text are skipped.
        if (std::sscanf(line, "%199s = %199s", name, value_text) != 2) continue;
        double value = 0;
        // A value that is no number is left out (it would repeat the
        // previous line's value).
        const bool numeric = std::sscanf(value_text, "%lf", &value) == 1;
        for (int i = 0; i < MH_NAME_COUNT; ++i) {
            const char* n = MH_NAMES[i].name;
            const size_t len = std::strlen(n);
            if (strcasecmp(name, n) == 0) {
                if (numeric) mh_value[MH_NAMES[i].row] = value;
                break;
            }
            // The rest after the name must be exactly _GIVEN. TAA_C2 is also the start of
            // TAA_C2_RADIUS, but there the rest is _RADIUS, so the search goes on to the right
            // entry.
            if (strncasecmp(name, n, len) == 0 && strcasecmp(name + len, "_GIVEN") == 0) {
                // The flag is set whatever the value text says. A flag that is off has no line in
                // the file, so loading does not clear one already set.
                mh_given[MH_NAMES[i].row] = 1;
                break;
            }
        }
    }
    std::fclose(f);
    mh_modified = 0;
    return true;
}

bool vtx_mh_load() {
    return vtx_mh_load_from(home_file().c_str());
}
