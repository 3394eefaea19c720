// Engraving of a whole drawing: every entity strung into chains, ordered
// nearest first, turned into Rapid, Linear and Arc operations with the
// engraving parameters of one form, and posted as <drawing>.cnc.
#pragma once

#include <cstdint>
#include <string>

#include "zph10/dxf/dxf_entities.h"
#include "zph10/toolpath/gcode_lines.h" // dxf_pierce_time, dxf_abrasive, dxf_z_height
#include "zph10/vantorix/operation_lists.h"

extern double dxf_engrave_surface;
extern double dxf_engrave_clearance;
extern double dxf_engrave_plunge_rate;
extern double dxf_engrave_feedrate;
extern double dxf_engrave_depth;
extern int16_t dxf_engrave_coolant; // 7 mist, 8 flood, 9 off
extern int32_t dxf_engrave_spindle_speed;
extern uint8_t dxf_engrave_tool;

// 0 when the parameters are valid, else -1 after the message on its row.
int engraving_check_params();
void dxf_apply_engraving_params(vtx_operation* first, vtx_operation* last);
// The engraving form; true when accepted with valid parameters (the port
// record's stand-in answers instead when installed).
bool dxf_engrave_form();
// Strings every drawing entity of the drawing into a chain grown at both of
// its ends (selecting them), in drawing order; false when Esc cancelled the
// build (the set then holds the chains made so far).
bool dxf_engrave_chains(TEntityList* drawing, double gap, TEntityListSet* set);
// Strings the whole drawing into chains, orders them, converts them with
// the form's parameters; with post, writes <post directory><drawing>.cnc
// and makes it the current job. True when operations were made (and, with
// post, posted).
bool dxf_engrave_drawing(TEntityList* drawing, double gap, const std::string& drawing_path, bool post);
// The posted file's path of a drawing; empty when its name is too long to
// be taken whole (the post then fails).
std::string dxf_engrave_output_path(const std::string& drawing_path);
