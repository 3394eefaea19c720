// The live servo values window of the PID configuration screen: one row per
// axis with the following error, integral sum, delta, PID output and position
// read from the card, kept live by the status display while it is open.
#pragma once

// 1 open (lay out the table and its titles), 4 refresh while open, 0 close.
void servo_values_window(int action);
bool servo_values_window_open();
// 4 lays out the table and draws its titles, 9 refreshes the values.
void servo_values_table(int action);
