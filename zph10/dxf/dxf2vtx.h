// Chains of a drawing to conversational operations: each chain becomes a
// run of Rapid Traverse, Linear and Arc operations (or a pocket, frame or
// hole operations) inserted into the program list in front of an operation.
#pragma once

#include "zph10/dxf/dxf_entities.h"
#include "zph10/vantorix/operation_lists.h"

// Where new operations go: in front of this operation of the program list
// (its sentinel appends).
extern vtx_operation* dxf_insert_before;
// The first and last operation the last conversion inserted (null: none).
extern vtx_operation* dxf_first_new_op;
extern vtx_operation* dxf_last_new_op;
// Set while the import runs for a CAM menu entry (engraving posts at once).
extern bool dxf_cam_entry;

// Converts every chain of the set in order; false when nothing was made or
// memory ran out (everything inserted is deleted again). Except for an
// engraving set (its own form follows), the first new operation is then
// edited on the entry screen and what the operator set there is carried
// to the others; false, and every new operation deleted, on Esc.
bool dxf_set_to_ops(TEntityListSet* set);
// The entry screen for the working copy vtx_edited_op of the first new
// operation beside the list; false when left with Esc.
bool dxf_edit_first_op(int type);
// Carries the edited operation's modal values and depth to the new
// operations first..last: each takes the current values in force after
// the edited one, the walk's first Linear or Arc its end Z as an absolute
// Z and every later one Z 0 incremental. Drawing coordinates keep their
// absolute positions.
void dxf_apply_first_op(vtx_operation* edited, vtx_operation* first, vtx_operation* last);
bool dxf_chain_to_ops(TEntityPtrList* chain);
void dxf_fill_op_from_node(vtx_operation* op, int type, const TEntityNode* node);
void dxf_fill_op_from_chain(vtx_operation* op, int type, const TEntityPtrList* chain);
void dxf_chain_box(const TEntityPtrList* chain, double* length, double* width, double* depth,
                   tg_pnt* centre);
vtx_operation* dxf_move_to_chain_start(const TEntityNode* node, bool force, bool linear);
vtx_operation* dxf_op_from_node(const TEntityNode* node);
// Deletes the operations from first to last inclusive.
void dxf_delete_ops(vtx_operation* first, vtx_operation* last);
// A new operation of the type in front of dxf_insert_before, with the
// defaults of its place, made within dxf_set_to_ops's run; null when memory
// ran out or a Repeat behind it could not refer past block
// VTX_BLOCK_REF_MAX (the conversion is then taken back with a message).
vtx_operation* dxf_insert_op(int type);
