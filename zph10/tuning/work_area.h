// The tuning screens take the whole work area: the readout and the status
// windows make way while one shows, and come back when the screen that hid
// them ends. A screen opened from another tuning screen finds them hidden
// already and leaves them so for the screen below it.
#pragma once

struct tuning_work_area_t {
    bool give_back = false; // this screen hid the readout
};

tuning_work_area_t take_work_area();
// Clears the work area and shows the readout and status windows again when
// this screen hid them; the caller redraws its own screen after.
void give_back_work_area(const tuning_work_area_t& area);
