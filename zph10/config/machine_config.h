// The machine configuration screen: the hub of the per-axis machine settings
// (jog and motor tables, find and set home, manual compensation, tilt
// table). It edits nothing itself.
#pragma once

struct cell_table;

void machine_config_menu();

// The laid-out jog and motor tables between their build and run steps; they
// exist only while the machine configuration screen is open.
extern cell_table* jog_menu;
extern cell_table* motor_menu;

// Machine parameter 94 or 166, truncated, has bit value 256: a tilt table.
bool tilt_table_present();
