// The find home and set home screens of the machine configuration: one axis
// at a time, a homing move toward a home switch or an index pulse, or the
// present position declared the machine home.
#pragma once

void find_home_screen();
void set_home_screen();

// The homing M-function for a direction of the find home screen: 92 plus,
// 91 minus; the index pulse search always goes toward minus.
int find_home_code(int direction, bool home_switch);
