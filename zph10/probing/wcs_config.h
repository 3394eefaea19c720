// Work coordinate configuration: the return points of G28 and G30, the
// origins and rotations of the 18 work coordinate systems, and the work
// envelope, all kept in the work coordinate file.
#pragma once

// The screen (part setup and the probing rotation screens, F9).
void wcs_config_menu();
// mode 2 builds the table, any other mode runs it.
void return_points_table(int mode);
void origin_table(int mode);
void work_envelope_menu();

// The origin table's working copy: 18 x 5 origins and 18 angles in degrees,
// taken when the table is built; one changed flag for the whole copy, so an
// edit on one page is kept when F10 is pressed on another.
struct origin_copy_t {
    double origins[18][5];
    double degrees[18];
    int page;
    bool changed;
};
extern origin_copy_t origin_copy;
// Takes the working copy from the modal record and the rotations.
void origin_copy_take();
// Checks and takes a typed cell of the shown page (row 1..5 an axis, 6 the
// angle; column 2..7 the system); false when refused.
bool origin_copy_enter(int row, int column, double value);
// Writes the copy into the modal record, the rotations and the file when it
// changed, and cancels the local offsets.
void origin_copy_save();
