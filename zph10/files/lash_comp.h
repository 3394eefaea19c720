// Backlash compensation screen of user maintenance: the backlash amount of
// every axis in a table, accepted into the axis records, the configuration
// file and the card's machine setup.
#pragma once

void lash_comp_menu();
// An amount the screen takes: 0 .. 9.9999 inch, 0 .. 253.99 mm.
bool lash_amount_ok(double value, bool metric);
