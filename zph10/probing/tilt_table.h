// Tilt table: the three side lengths of the tilt triangle, and the centre of
// rotation of a rotary axis found by probing a reference ball at three
// angles and fitting the circle through its centres.
#pragma once

// The tilt table menu (machine configuration, F6).
void tilt_table_menu();
void tilt_table_parameters_menu();
void tilt_center_menu();

// The circle through three points of a plane: false for coincident or
// collinear points, which have no circle.
bool tilt_circle_centre(const double j[3], const double z[3], double* centre_j,
                        double* centre_z);
// Stores a found centre of axis 3 or 4 into P116/P117 or P118/P119; false
// (nothing stored) when the three points give no circle.
bool tilt_center_store(int axis, const double points[3][3]);
