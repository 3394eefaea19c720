// The contour digitizing set-up screen behind the digitize menu's F3: the
// settings as a table of labels and values, F1 sets the centre where the
// probe stands, F10 saves, cycle start saves and runs.
#pragma once

void cam_digitize_menu();
