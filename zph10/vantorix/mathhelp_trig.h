// Math help's triangle calculators (right triangle, rows 200..211; other
// triangle, rows 300..311): a triangle solved from the three angles and
// sides the operator entered last, placed through its known vertices.
#pragma once

// Field indexes (row - base): A X, A Y, A angle, B X, B Y, B angle, C X,
// C Y, C angle, side AB, side BC, side CA.
enum { MH_AX, MH_AY, MH_AA, MH_BX, MH_BY, MH_BA, MH_CX, MH_CY, MH_CA, MH_AB, MH_BC, MH_LCA };

// Entry modes of the priority list.
enum { MH_CONSTANT = 0, MH_ENTERED = 1, MH_SOLVED = 2, MH_NOT_SET = 3 };

void mh_trig_clear(int base);
void mh_trig_edit(int base, int index);

// The priority list of the selected triangle (for tests and the file).
void mh_trig_select(int base);
void mh_prty_set(int field, int mode);
int mh_prty_entry_of(int priority); // field index or -1
int mh_prty_mode_of(int priority);
// The next triple to try, sorted by field index; false when none is left.
bool mh_prty_first_triple(int out[3]);
bool mh_prty_next_triple(int out[3]);

int sss_oblique_new(double a, double b, double c, double* opposite_c, double* opposite_b,
                    double* opposite_a);
