/*
 * Connects edits of Math help values to the solvers and keeps the shown solution in step. An
 * edited value goes through mh_check_value first; once it is accepted, mh_recompute solves the
 * page and shows a solution again. Pages 2 and 3 go to the trig functions, pages 4 to 10 to
 * mh_solve_page. Solution counts and indexes live in arrays shared with the solvers, and
 * mh_load_once fills everything once before normal use.
 */
#include "zph10/vantorix/mathhelp_pages.h"

#include <cmath>
#include <cstdio>

#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/vantorix/mathhelp_data.h"
#include "zph10/vantorix/mathhelp_tangent.h"
#include "zph10/vantorix/mathhelp_trig.h"
#include "zph10/vantorix/operation_lists.h"

namespace {
const int PAGE_ENDS[11] = {0, 109, 213, 313, 409, 510, 612, 716, 814, 914, 1012};
// Each stored solution index sits one row past the page's exclusive end, outside its value rows:
// page 4 ends at 409 and its index is in row 410.
const int SOLUTION_ROWS[11] = {0, 0, 0, 0, 410, 511, 613, 717, 815, 915, 1013};
bool load_pending = true;

bool is_length_row(int row) {
    static const int ROWS[] = {209, 210, 211, 309, 310, 311, 402, 502, 505, 602, 605, 702, 705, 706, 902, 1002, 1005};
    for (int r : ROWS)
        if (r == row) return true;
    return false;
}
} // namespace

int mh_page_end(int page) {
    return page >= 1 && page <= 10 ? PAGE_ENDS[page] : 0;
}

int mh_check_value(int row, double* value) {
    tg_tolerance_scope tol(mh_half_unit_tolerance());
    if (row == 202 || row == 205 || row == 208 || row == 302 || row == 305 || row == 308) {
        const double limit = row < 300 ? 90 : 180;
        if (parmle(*value, 0)) {
            mh_message("Angle must be greater than zero", 2000);
            return -1;
        }
        if (parmge(*value, limit)) {
            mh_message(row < 300 ? "Angle must be less than 90" : "Angle must be less than 180", 2000);
            return -1;
        }
    }
    if (is_length_row(row)) {
        // The sign is dropped before the zero test, so -5 is accepted as 5 and written back to the
        // caller.
        if (parmlt(*value, 0)) *value = std::fabs(*value);
        if (parmeq(*value, 0)) {
            mh_message("@ERR_GT_ZERO", 2000);
            return -1;
        }
    }
    return 0;
}

void mh_recompute(int row) {
    mh_modified = 1;
    const int page = mh_page_of(row);
    // Cleared before solving, because the solver may set a new message that has to survive.
    mh_page_message[page].clear();
    {
        tg_tolerance_scope tol(5e-9);
        if (page == 2 || page == 3) {
            mh_trig_edit(page * 100, row - page * 100);
        } else {
            // The page 8 solver reads given fields only, so an edited row must be marked before
            // the solve. On page 9 this holds for the line rows 903 to 907, not for the circle.
            if (page == 8) vtx_mh_set_given(row);
            if (page == 9 && row >= 903 && row <= 907) vtx_mh_set_given(row);
            mh_solve_page(page);
        }
        vtx_mh_show_solution(page, mh_solution_index[page]);
    }
}

void vtx_mh_show_solution(int page, int index) {
    const int n = mh_solution_count[page];
    // With three solutions, -1 becomes 2 and 3 becomes 0. With none the index is 0, which
    // mh_select_solution treats as out of range.
    if (index < 0) index = n > 0 ? n - 1 : 0;
    if (index >= n) index = 0;
    mh_solution_index[page] = index;
    if (page >= 4) mh_select_solution(page, index);
}

std::string mh_solution_line(int page) {
    if (mh_solution_index[page] >= mh_solution_count[page]) return "";
    char text[80];
    std::snprintf(text, sizeof text, "- Solution %d of %d -", mh_solution_index[page] + 1, mh_solution_count[page]);
    return text;
}

void mh_clear_all(int page) {
    if (page == 2 || page == 3) mh_trig_clear(page * 100);
    else mh_clear_page(page);
    mh_page_message[page].clear();
    vtx_mh_show_solution(page, 0);
    mh_modified = 1;
}

void mh_load_once() {
    if (!load_pending) return;
    tg_tolerance_scope tol(5e-9);
    for (int page = 2; page <= 10; ++page) {
        if (page <= 3) mh_trig_clear(page * 100);
        else mh_clear_page(page);
    }
    vtx_mh_load();
    for (int page = 4; page <= 10; ++page) {
        // Solving resets the page's index to 0, so the stored one is applied afterwards.
        const double stored = mh_value[SOLUTION_ROWS[page]];
        mh_solve_page(page);
        vtx_mh_show_solution(page, mh_known(SOLUTION_ROWS[page]) ? round_to_int(stored) : 0);
    }
    load_pending = false;
}

void mh_toggle_given(int row) {
    // Only the flag changes here; nothing is solved again.
    if (row == 202 || !mh_known(row)) return;
    mh_given[row] = mh_given[row] ? 0 : 1;
}
