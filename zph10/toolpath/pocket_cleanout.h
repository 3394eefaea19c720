// The pocket clean-out: the Pocket Cleanout operation switches the line
// writers to capturing, so that the boundary and island moves that follow
// are collected as contours; the End Pocket Cleanout computes the rough
// rings at every depth level and the finish pass, and writes them.
#pragma once

#include "zph10/vantorix/operation_lists.h"

// The generator of types 38 and 39.
int cleanout_generate(vtx_operation* op);
// Called by the line writers while moves are captured.
void cleanout_rapid_notify();
void cleanout_collect_segment(double centre_x, double centre_y, double end_x, double end_y,
                              double end_z, int kind);
int cleanout_finish_tool_change(int tool);
// Drops whatever a failed post left captured.
void cleanout_reset();
