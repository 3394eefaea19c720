// Probing cycles: bore, boss, slot, web, inside and outside corner, single
// surface and wall rotation, each a sequence of probe-guarded touches whose
// contacts give the geometry in the X/Y plane, corrected by the tip radius.
#pragma once

#include <cstdint>

#include "zph10/base/job_status.h"
#include "zph10/geometry/geometry.h"

constexpr int PROBE_UNABLE_TO_CLEAR = STATUS_UNABLE_TO_CLEAR;
constexpr int PROBE_CORNER_NOT_FOUND = STATUS_CORNER_NOT_FOUND;
// The probe tool (P12) names no entry of the tool table.
constexpr int PROBE_BAD_TOOL = STATUS_REFUSED;
// The program's own text of "@PROBE_TOOL_NUMBER_FMT" (the probe's tool number
// P12 outside the tool table); a translation must keep its one %d.
constexpr const char* PROBE_TOOL_NUMBER_TEXT =
    "The probe tool T%d is not a tool of the table (parameter 12)";

struct probing_information_t {
    int32_t valid_axes = 0; // 1 X, 2 Y, 3 both, 4 Z
    double position[5] = {};
    double dimension1 = 0;
    double dimension2 = 0;
};
extern probing_information_t probing_information;

int probe_bore_cycle();
int probe_boss_cycle(int axis, int dir, double diameter, double clearance);
int probe_slot_cycle(int valid_axes);
int probe_web_cycle(int axis, int dir, double width, double clearance);
int probe_inside_corner_cycle(int dir_x, int dir_y, double clearance);
int probe_outside_corner_cycle(int axis, int dir, int side_dir, double corner_distance,
                               double clearance);
int probe_axis_cycle(int axis, int dir);
int probe_rotation_cycle(int axis, int dir, double spacing, double clearance, int manual);

// One touch with the repeat check from where the machine stands (tool
// measurement, part setup); application 2 or 4. The probe stays at the contact.
int probe_to_contact(int axis, int dir, int application);

// Building blocks (called inside a cycle's job bracket).
void probe_inside_width(int axis, double* width, int* status);
void probe_outside_width(int axis, int dir, double width, int hop_axis, double hop_height,
                         double* measured, int* status);
void probe_over_obstacle(int axis, int hop_axis, double hop_up, double hop_down, double start,
                         double step, double limit, int* status);
void probe_wall_line(int axis, int dir, int side_axis, int side_dir, double spacing, double p1[5],
                     double p2[5], double* distance, int* status);

void set_probing_information(int valid_axes, double dimension1, double dimension2, double x,
                             double y, double z);
void probing_status_message(int status);
int probe_input_check();
void offset_line_left(const tg_pnt* p1, const tg_pnt* p2, tg_pnt* q1, tg_pnt* q2,
                      double distance);

// The probe tool's tip diameter and length offset from the tool table;
// false (with a message) when P12 names no tool 0..200.
bool probe_tool_offsets(double* diameter, double* length);
// An angle brought into -pi/4..pi/4 by quarter turns.
double normalise_rotation(double radians);
