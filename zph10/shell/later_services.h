// The shell's top and the subsystems above the screen toolkit: the headers
// start-up and the main menu call, and the shell's entries of each layer's
// port record.
#pragma once

#include <cstdint>

// ---- job executive ----
#include "zph10/jobrun/mdi.h"
#include "zph10/jobrun/program_listing.h"
#include "zph10/jobrun/run_job.h"
#include "zph10/jobrun/run_menu.h"
// The shell's entries of the job run's port record.
struct jobrun_ports;
jobrun_ports shell_jobrun_ports();

// The shell's entries of the servo tuning screens' port record.
struct tuning_ports;
tuning_ports shell_tuning_ports();
// The status window and the message list hidden for a screen that takes the
// whole work area, and drawn again with the messages they held when the
// outermost such screen ends.
void hide_status_windows_nested();
void show_status_windows_again();

// ---- manual machine operation ----
#include "zph10/operation/handwheels.h"
#include "zph10/operation/homing.h"
#include "zph10/operation/jog.h"
#include "zph10/operation/readout.h"
// The shell's entries of manual operation's port record, and manual
// operation's entries of the executive's (the tool check's move, the home
// search of the M functions).
struct operation_ports;
struct executive_ports;
operation_ports shell_operation_ports();
void operation_executive_ports(executive_ports& ports);
#include "zph10/digitize/digitize_menu.h"

// ---- job files, loading and utilities ----
#include "zph10/graph/backplot.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/files/utility_menu.h"

// ---- shell screens of later work ----
#include "zph10/shell/aux_keys.h"
#include "zph10/shell/cam_menu.h"
#include "zph10/screen/cell_table.h"
#include "zph10/shell/pid_display.h"
#include "zph10/shell/plc_io_display.h"
#include "zph10/screen/servo_values.h"
// The conversational feature runs off-line (no status display then).
extern int running_vantorix_offline;

// ---- configuration screens and spindle ----
#include "zph10/card/spindle_output.h"
#include "zph10/config/idle_keys.h"
#include "zph10/config/setup_menu.h"
// The shell's displays that the setup screens and the idle hot keys call, as
// the setup screens' port record.
struct config_ports;
config_ports shell_config_ports();
