#include "zph10/toolpath/pocket_cleanout.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/executive/op_queue.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/cleanout_contour.h"
#include "zph10/toolpath/floor_coverage.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/path_fitting.h"
#include "zph10/toolpath/post_clearance.h"
#include "zph10/toolpath/post_loop.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/repeat_stack.h"

namespace {

cleanout_contour_list boundaries, islands;
cleanout_contour* current_island;
bool into_islands;
int segment_counter;
double previous_point[3];
vtx_operation* block_in_force;
// Its block number in the post, which refusals of its parameters name.
int cleanout_block;
// The End operation being computed: the finish tool's pre-fetch looks on
// from it.
vtx_operation* end_in_progress;

double tool_radius(int tool) {
    if (!tool_library || tool < 0 || tool >= TOOL_COUNT) return 0.0;
    const int d = tool_library->tools[tool].d_number;
    if (d < 0 || d >= TOOL_COUNT) return 0.0;
    return tool_library->diameter_offsets[d] / 2.0;
}

// Climb and conventional change places for a tool that turns
// counter-clockwise.
int direction_for_tool(int direction, int tool) {
    if (tool_library && tool >= 0 && tool < TOOL_COUNT && tool_library->tools[tool].spindle == 4)
        return direction == 1 ? 2 : direction == 2 ? 1 : direction;
    return direction;
}

struct cut_state {
    double cut_z;
    double retract_z;
    // The guard every move of the clean-out is handed to.
    vm_guard_state* guard;
};

// Straight up to the retract height from where the tool is. The writers
// hold the position as written, after a repeat's shift, mirror or turn;
// the move is given in the program's own coordinates, so the position is
// taken back through the repeat stack first (else a turned repetition
// would rapid sideways out of the cut). Only from below that height unless
// `always`.
int retract(const cut_state& st, bool always) {
    double x = vm_last_position[0], y = vm_last_position[1], z = vm_last_position[2];
    vm_unapply_repeat_stack(&x, &y, &z);
    if (!always && z >= st.retract_z - georoundoff) return 0;
    return vm_rapid(x, y, st.retract_z, st.guard);
}

// Moves to a contour's start: up to the retract height first, across at that
// height, then down at the plunge feed, so that no rapid passes through an
// island or a wall at cutting depth.
int reposition(const cleanout_contour* c, const cut_state& st) {
    const segment_record* s = c->first->u.segment;
    int status = retract(st, false);
    if (!status) status = vm_rapid(s->seg_start[0], s->seg_start[1], st.retract_z, st.guard);
    if (status) return status;
    vm_feed(c->plunge_feed);
    status = vm_feed_move(s->seg_start[0], s->seg_start[1], st.cut_z, st.guard);
    vm_feed(c->feed);
    cleanout_last_point[0] = s->seg_start[0];
    cleanout_last_point[1] = s->seg_start[1];
    return status;
}

int cut_contour(const cleanout_contour* c, bool repositioning, const cut_state& st) {
    if (!c->first) return -1;
    int status = 0;
    tg_tolerance_scope tolerance(vm_unit_roundoff());
    if (repositioning) {
        status = reposition(c, st);
        if (status) return status;
    }
    vm_feed(c->feed);
    // Straight on from where the tool is to the contour's start, so that its
    // first arc starts on its own circle.
    const segment_record* first = c->first->u.segment;
    if (!parmeq(first->seg_start[0], cleanout_last_point[0]) ||
        !parmeq(first->seg_start[1], cleanout_last_point[1])) {
        status = vm_feed_move(first->seg_start[0], first->seg_start[1], st.cut_z, st.guard);
        if (status) return status;
        cleanout_last_point[0] = first->seg_start[0];
        cleanout_last_point[1] = first->seg_start[1];
    }
    for (const op_node* n = c->first; n; n = n->next) {
        const segment_record* s = n->u.segment;
        if (parmeq(s->seg_end[0], cleanout_last_point[0]) &&
            parmeq(s->seg_end[1], cleanout_last_point[1]))
            continue;
        if (s->seg_kind == 2 || s->seg_kind == 3) {
            const double centre[3] = {s->seg_center[0], s->seg_center[1], st.cut_z};
            const double end[3] = {s->seg_end[0], s->seg_end[1], st.cut_z};
            status = vm_arc(centre, end, s->seg_kind, 17, st.guard);
        } else {
            status = vm_feed_move(s->seg_end[0], s->seg_end[1], st.cut_z, st.guard);
        }
        if (status) return status;
        cleanout_last_point[0] = s->seg_end[0];
        cleanout_last_point[1] = s->seg_end[1];
    }
    vtx_post_flush(&status);
    return status;
}

int cut_list(const cleanout_contour_list* list, bool outside_in, const cut_state& st) {
    if (!list) return 0;
    if (outside_in) {
        for (const cleanout_contour* c = list->first; c; c = c->next) {
            int status = cut_contour(c, c->prev ? true : c->link_flag != 0, st);
            if (status) return status;
            status = cut_list(c->children, true, st);
            if (status) return status;
        }
        return 0;
    }
    for (const cleanout_contour* c = list->last; c; c = c->prev) {
        int status = cut_list(c->children, false, st);
        if (status) return status;
        const bool has_children = c->children && c->children->first;
        const bool repositioning = !has_children || c->children->first->link_flag != 0;
        status = cut_contour(c, repositioning, st);
        if (status) return status;
    }
    return 0;
}

// Cuts a centre path of the rough tool at the level: in from the retract
// height at its start, along its lines and arcs.
int cut_reach_path(const std::vector<tg_path_piece>& path, double feed, double plunge_feed, const cut_state& st) {
    if (path.empty()) return 0;
    tg_tolerance_scope tolerance(vm_unit_roundoff());
    const tg_pnt start = path.front().start;
    int status = retract(st, false);
    if (!status) status = vm_rapid(start.x, start.y, st.retract_z, st.guard);
    if (status) return status;
    vm_feed(plunge_feed);
    status = vm_feed_move(start.x, start.y, st.cut_z, st.guard);
    vm_feed(feed);
    for (size_t k = 0; k < path.size() && !status; ++k) {
        const tg_path_piece& p = path[k];
        const double end[3] = {p.end.x, p.end.y, st.cut_z};
        if (p.is_arc) {
            const double centre[3] = {p.centre.x, p.centre.y, st.cut_z};
            status = vm_arc(centre, end, p.ccw ? 3 : 2, 17, st.guard);
        } else {
            status = vm_feed_move(end[0], end[1], st.cut_z, st.guard);
        }
    }
    cleanout_last_point[0] = path.back().end.x;
    cleanout_last_point[1] = path.back().end.y;
    if (!status) vtx_post_flush(&status);
    return status;
}

// A segment as a piece of a path.
tg_path_piece piece_of(const segment_record* g) {
    tg_path_piece piece{};
    piece.start = {g->seg_start[0], g->seg_start[1]};
    piece.end = {g->seg_end[0], g->seg_end[1]};
    piece.is_arc = g->seg_kind == 2 || g->seg_kind == 3;
    piece.centre = {g->seg_center[0], g->seg_center[1]};
    piece.ccw = g->seg_kind == 3;
    return piece;
}

// The captured outlines as the floor's: the boundaries, then the islands.
std::vector<floor_outline> floor_outlines_of(const cleanout_contour_list* bounds, const cleanout_contour_list* isles) {
    std::vector<floor_outline> out;
    for (const cleanout_contour_list* list : {bounds, isles})
        for (const cleanout_contour* c = list->first; c; c = c->next) {
            floor_outline o{{}, list == isles};
            for (const op_node* n = c->first; n; n = n->next) o.pieces.push_back(piece_of(n->u.segment));
            out.push_back(std::move(o));
        }
    return out;
}

void empty_lists() {
    cleanout_list_empty(&boundaries);
    cleanout_list_empty(&islands);
    current_island = nullptr;
    into_islands = false;
}

int capture_start(vtx_operation* op) {
    empty_lists();
    cleanout_list_init(&boundaries);
    cleanout_list_init(&islands);
    block_in_force = op;
    cleanout_block = vtx_post_block_number;
    vp_set_i32(op, clean_p::ROUGH_TOOL, vm_current_tool);
    vm_capture_moves = 1;
    segment_counter = 0;
    vtx_post_append("\n");
    return 0;
}

int fail(int status, const char* text) {
    empty_lists();
    return vtx_post_error(status, tr(text));
}

// A refusal of the clean-out's own parameters names its block, not the End
// where the pocket is generated.
int fail_parameter(const char* text) {
    vtx_post_error_block = cleanout_block;
    return fail(VTX_POST_PROGRAM_ERROR, text);
}

// A region the islands close off that the tool cannot enter, named with
// its block and the tool.
int refuse_closed_off(int tool) {
    char text[256];
    std::snprintf(text, sizeof text, tr("@REGION_CLOSED_OFF"), tool);
    vtx_post_error_block = cleanout_block;
    return vtx_post_error(VTX_POST_PROGRAM_ERROR, text);
}

// Whether a ring of the tree (or of its children) runs inside the contour:
// one of its segments ends there.
bool any_ring_within(const cleanout_contour* outline, const cleanout_contour_list* list) {
    if (!list) return false;
    for (const cleanout_contour* c = list->first; c; c = c->next) {
        for (const op_node* n = c->first; n; n = n->next)
            if (cleanout_point_in_polygon(n->u.segment->seg_end[0], n->u.segment->seg_end[1], outline)) return true;
        if (any_ring_within(outline, c->children)) return true;
    }
    return false;
}

// Whether a point lies inside closed polygons (outsides and holes alike,
// by the even-odd rule).
bool inside_polygons(double x, double y, const std::vector<std::vector<tg_pnt>>& polygons) {
    bool in = false;
    for (const std::vector<tg_pnt>& q : polygons)
        for (size_t i = 0, j = q.size() - 1; i < q.size(); j = i++)
            if ((q[i].y <= y) != (q[j].y <= y) &&
                q[i].x + (q[j].x - q[i].x) * (y - q[i].y) / (q[j].y - q[i].y) > x)
                in = !in;
    return in;
}

// Whether the rough tool's disc of `radius` fits anywhere in the region a
// closed-off contour goes round (kept off the walls as the floor it owes).
bool rough_fits_within(const cleanout_contour* outline, const std::vector<floor_outline>& floor, double radius) {
    const double tolerance = tg_build_tolerance(vtx_units_code());
    const std::vector<std::vector<tg_pnt>> fits = floor_fits(floor, radius - tolerance / 2 + tolerance / 8, tolerance);
    if (outline->first && inside_polygons(outline->first->u.segment->seg_start[0],
                                          outline->first->u.segment->seg_start[1], fits))
        return true;
    for (const std::vector<tg_pnt>& q : fits)
        for (const tg_pnt& at : q)
            if (cleanout_point_in_polygon(at.x, at.y, outline)) return true;
    return false;
}

// Starts the clearance guard on the captured outlines: the cuts below the
// surface keep the radius of their tool from each boundary and island, and
// those at the bottom clear the floor between them.
void guard_walls(vm_guard_state& guard, const cleanout_contour_list* bounds, const cleanout_contour_list* isles,
                 double surface, double radius) {
    vm_guard_start(guard, surface, radius);
    for (const cleanout_contour_list* list : {bounds, isles})
        for (const cleanout_contour* c = list->first; c; c = c->next) {
            vm_guard_floor_outline(guard, list == isles);
            for (const op_node* n = c->first; n; n = n->next) {
                const segment_record* s = n->u.segment;
                if (s->seg_kind == 2 || s->seg_kind == 3)
                    vm_guard_wall_arc(guard, s->seg_start[0], s->seg_start[1], s->seg_end[0], s->seg_end[1],
                                      s->seg_center[0], s->seg_center[1], s->seg_kind);
                else
                    vm_guard_wall_line(guard, s->seg_start[0], s->seg_start[1], s->seg_end[0], s->seg_end[1]);
            }
        }
}

// The lead arcs are chosen against the finish contours alone: where an
// island's contour runs close by the boundary's, a lead that crosses
// neither can still swing into the island. Such leads are dropped, and the
// finish pass enters the contour where the leads met it.
void keep_leads_off_walls(const vm_guard_state& guard, cleanout_contour* c, double radius) {
    op_node* in = c->first;
    op_node* out = c->last;
    if (!in || in == out || !in->next) return;
    auto clears = [&](const op_node* n) {
        const segment_record* s = n->u.segment;
        return vm_guard_clears(guard, s->seg_kind, s->seg_start, s->seg_end, s->seg_center, radius);
    };
    if (clears(in) && clears(out)) return;
    c->first = in->next;
    c->first->prev = nullptr;
    c->last = out->prev;
    c->last->next = nullptr;
    segment_node_free(in);
    segment_node_free(out);
}

// Whether a contour keeps a tool of `radius` off the guard's walls.
bool contour_clears(const vm_guard_state& guard, const cleanout_contour* c, double radius) {
    std::vector<tg_path_piece> path;
    for (const op_node* n = c->first; n; n = n->next) path.push_back(piece_of(n->u.segment));
    return vm_guard_path_clears(guard, path.data(), path.size(), radius);
}

int generate(vtx_operation* end_op) {
    end_in_progress = end_op;
    vm_capture_moves = 0;
    vtx_operation* p = block_in_force;
    if (!p) return fail(VTX_POST_PROGRAM_ERROR, "Could not connect pocket points");
    vm_cutter_comp(40);
    const double surface = vp_f64(p, clean_p::SURFACE);
    const double bottom = surface - vp_f64(p, clean_p::DEPTH);
    const double clearance = vp_f64(p, clean_p::CLEARANCE);
    // The levels are counted from the depth, the rings from the stepover:
    // values that give no count the pocket can run are refused.
    if (!vm_step_count_ok(surface - bottom, vp_f64(p, clean_p::DEPTH_PER_PASS)))
        return fail_parameter("Depth increment must be more than 0 and cannot exceed total depth");
    cut_state st{};
    st.retract_z = vp_i32(p, clean_p::CLEARANCE_INC) ? surface + clearance : clearance;

    for (cleanout_contour* c = boundaries.first; c; c = c->next)
        if (cleanout_close_contour(c) != 0)
            return fail(VTX_POST_PROGRAM_ERROR, "Could not connect pocket points");
    if (!boundaries.first) return fail(VTX_POST_PROGRAM_ERROR, "Could not connect pocket points");
    // The rings step in from the boundary to its middle: at most half its
    // box across, in steps of the stepover.
    {
        double low[2], high[2];
        cleanout_list_box(&boundaries, low, high);
        const double half = std::max(high[0] - low[0], high[1] - low[1]) / 2.0;
        if (!std::isfinite(half)) return fail(VTX_POST_PROGRAM_ERROR, "Invalid pocket path");
        if (!vm_step_count_ok(half, vp_f64(p, clean_p::STEPOVER)))
            return fail_parameter("Rough cut stepover must be greater than 0");
    }
    for (cleanout_contour* c = islands.first; c; c = c->next)
        if (cleanout_close_contour(c) != 0)
            return fail(VTX_POST_PROGRAM_ERROR, "Could not connect island points");

    // The outlines as captured stay for the floor, the guard and the finish
    // contours; the lists built on are replaced by the rough rings.
    cleanout_contour_list boundary_copy{}, island_copy{}, finish_outsides{}, finish_islands{}, finish_holes{};
    if (cleanout_list_copy(&boundary_copy, &boundaries) || cleanout_list_copy(&island_copy, &islands))
        return fail(VTX_POST_NO_MEMORY, "@OUT_OF_MEMORY");
    auto release = [&] {
        for (cleanout_contour_list* l : {&boundary_copy, &island_copy, &finish_outsides, &finish_islands, &finish_holes})
            cleanout_list_empty(l);
        empty_lists();
    };

    const int rough_tool = vp_i32(p, clean_p::ROUGH_TOOL);
    const int finish_dir = vp_i32(p, clean_p::FINISH_DIR);
    const double finish_amount = vp_f64(p, clean_p::FINISH_AMOUNT);
    const int d = direction_for_tool(vp_i32(p, clean_p::ROUGH_DIR), rough_tool);
    for (cleanout_contour* c = boundaries.first; c; c = c->next)
        if (cleanout_orient_contour(c, d, false) != 0) {
            release();
            return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid pocket path"));
        }
    for (cleanout_contour* c = islands.first; c; c = c->next)
        if (cleanout_orient_contour(c, d, true) != 0) {
            release();
            return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid island path"));
        }
    // The rough rings: the region the tool centre reaches with the finish
    // allowance, each part of it (a region the islands close off as well)
    // cleared by rings stepping in from its outside, and what stands in it
    // rounded once at that radius, so that its walls keep no more than the
    // allowance.
    const double r = tool_radius(rough_tool) + (finish_dir != 0 ? finish_amount : 0.0);
    int status = cleanout_build_tree(&boundaries, &islands, r, vp_f64(p, clean_p::STEPOVER));
    if (status > 0) {
        release();
        return vtx_post_error(status, tr(status == VTX_POST_NO_MEMORY ? "@OUT_OF_MEMORY"
                                                                        : "Invalid pocket path"));
    }
    status = 0;
    cleanout_contour_list& island_rings = islands;
    for (cleanout_contour_list* l : {&boundaries, &island_rings})
        cleanout_set_feeds(l, vp_f64(p, clean_p::ROUGH_FEED), vp_f64(p, clean_p::PLUNGE_RATE));
    // The rings are written as few lines and arcs as follow them: a wall
    // given as many short pieces leaves as many in each of its offsets.
    for (cleanout_contour_list* l : {&boundaries, &island_rings}) cleanout_join_tree(l);

    // The floor as captured, for the rough tool's reach paths: the finish
    // contours below are offset from the same copies.
    const bool finishing = finish_dir != 0 && !parmzero(finish_amount);
    const std::vector<floor_outline> floor = floor_outlines_of(&boundary_copy, &island_copy);

    // Every cut from here on is measured against the outlines as captured.
    vm_guard_state guard;
    st.guard = &guard;
    guard_walls(guard, &boundary_copy, &island_copy, surface, tool_radius(rough_tool));
    // A ring round islands that comes nearer a wall or island than the rough
    // tool's radius (a polygon ring joined back where the offsets do not
    // close) is not cut: the floor it would have cleared is still owed.
    for (cleanout_contour* c = island_rings.first; c;) {
        cleanout_contour* next = c->next;
        if (!contour_clears(guard, c, tool_radius(rough_tool))) cleanout_list_remove(&island_rings, c);
        c = next;
    }

    // The finish contours, built before the rough passes so that these know
    // whether each is cut: a contour the finish tool does not fit along
    // (it keeps its radius off the walls nowhere near all the way round) is
    // not written, and the floor it would have swept falls to the rough tool.
    const int finish_tool = vp_i32(p, clean_p::FINISH_TOOL);
    const double fr = tool_radius(finish_tool);
    const cleanout_contour_list none{};
    bool every_finish_cut = true;
    if (finishing) {
        const int fd = direction_for_tool(finish_dir, finish_tool);
        const int s = cleanout_region_rings(&boundary_copy, &island_copy, fr, fd, &finish_outsides, &finish_islands,
                                            &finish_holes);
        if (s > 0) status = s;
        // The walls of a closed-off region are finished where the rough
        // rings cleared its floor (as a region of their own, or running into
        // it where the finish tool does not get through). Elsewhere it is not
        // written, and the rough tool clears the floor it reaches there at
        // its own radius; a region that only the finish tool fits is refused
        // (the finish pass would plunge into uncut stock).
        for (cleanout_contour* h = finish_holes.first; h && !status;) {
            cleanout_contour* next = h->next;
            // A finish tool no smaller than the rings' radius fits only
            // where they run.
            const bool cleared =
                fr >= r - georoundoff || any_ring_within(h, &boundaries) || any_ring_within(h, &island_rings);
            if (!cleared && !rough_fits_within(h, floor, tool_radius(rough_tool))) {
                vm_guard_cancel(guard);
                release();
                return refuse_closed_off(rough_tool);
            }
            if (!cleared) {
                cleanout_list_remove(&finish_holes, h);
                every_finish_cut = false;
            }
            h = next;
        }
        if (!status) {
            for (cleanout_contour* c = finish_outsides.first; c; c = c->next)
                if (cleanout_add_leads(c, fr, &finish_islands, false, &finish_islands))
                    keep_leads_off_walls(guard, c, fr);
            for (cleanout_contour* c = finish_islands.first; c; c = c->next)
                if (cleanout_add_leads(c, fr, &finish_outsides, true, &finish_islands))
                    keep_leads_off_walls(guard, c, fr);
            for (cleanout_contour* c = finish_holes.first; c; c = c->next)
                if (cleanout_add_leads(c, fr, &none, false, &none)) keep_leads_off_walls(guard, c, fr);
            const double feed = vp_f64(p, clean_p::FINISH_FEED), plunge = vp_f64(p, clean_p::PLUNGE_RATE);
            // Joined once their leads are placed, so that the leads sit where
            // the offsets' own pieces put them in either units; within a
            // quarter of the rings' fitting, since they run at the tool's
            // radius itself.
            for (cleanout_contour_list* l : {&finish_outsides, &finish_islands, &finish_holes}) {
                cleanout_set_feeds(l, feed, plunge);
                cleanout_join_tree(l, cleanout_fit_tolerance() / 4.0);
                for (cleanout_contour* c = l->first; c; c = c->next) {
                    c->removal = contour_clears(guard, c, fr) ? 0 : 1;
                    if (c->removal) every_finish_cut = false;
                }
            }
        }
    }

    // The floor the rough tool reaches that neither its rings (at the finish
    // allowance) nor the finish contours will sweep: corners and narrow
    // places the finish tool does not follow into, or a pocket too small for
    // any ring. The rough tool clears it at its own radius; the paths are
    // built to one tolerance in either units, so that a layout is cut alike
    // in both. Where a finish contour is not cut, none is counted on.
    // Their points are joined into lines and arcs (a closed outline is cut
    // back to its start).
    std::vector<std::vector<tg_path_piece>> reach_paths;
    if (status == 0 && (finishing || !boundaries.first))
        for (const std::vector<tg_pnt>& points :
             floor_reach_paths(floor, tool_radius(rough_tool), boundaries.first ? r : 0.0,
                               finishing && every_finish_cut ? fr : 0.0, tg_build_tolerance(vtx_units_code()),
                               vtx_units_code() == 21 ? 25.4 : 1.0))
            reach_paths.push_back(fit_lines_and_arcs(points, false, cleanout_fit_tolerance()));

    // The depth levels: a pass per depth_per_pass, the last one at the bottom.
    const double per_pass = vp_f64(p, clean_p::DEPTH_PER_PASS);
    const bool outside_in = vp_i16(p, clean_p::CLEANOUT_TYPE) == 0;
    {
        tg_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
        double z = surface - per_pass;
        while (parmge(z, bottom) && status == 0) {
            // Esc ends the computation between its depth passes.
            if (vm_post_cancel_requested()) {
                status = VTX_POST_CANCELLED;
                break;
            }
            st.cut_z = z;
            cleanout_last_point[0] = cleanout_last_point[1] = 99999.0;
            status = cut_list(&boundaries, outside_in, st);
            for (const cleanout_contour* c = island_rings.first; c && !status; c = c->next)
                status = cut_contour(c, true, st);
            for (size_t k = 0; k < reach_paths.size() && !status; ++k)
                status = cut_reach_path(reach_paths[k], vp_f64(p, clean_p::ROUGH_FEED),
                                        vp_f64(p, clean_p::PLUNGE_RATE), st);
            z -= per_pass;
            if (parmlt(z, bottom) && parmgt(z, bottom - per_pass)) z = bottom;
        }
    }
    if (status == 0 && finishing) {
        if (finish_tool != rough_tool) {
            // Up with the rough tool before the change.
            status = retract(st, false);
            if (!status) status = cleanout_finish_tool_change(finish_tool);
            vm_guard_tool_changed(guard, fr);
        }
        const double rapid_depth = vp_f64(p, clean_p::RAPID_DEPTH);
        st.retract_z = vp_i32(p, clean_p::RAPID_DEPTH_INC) ? surface + rapid_depth : rapid_depth;
        st.cut_z = bottom;
        for (cleanout_contour_list* l : {&finish_outsides, &finish_islands, &finish_holes})
            for (const cleanout_contour* c = l->first; c && !status; c = c->next) {
                if (c->removal) continue;
                cleanout_last_point[0] = cleanout_last_point[1] = 99999.0;
                status = cut_contour(c, true, st);
            }
    }
    if (status == 0) status = retract(st, true);
    if (status != 0) {
        vm_guard_cancel(guard);
    } else if ((status = vm_guard_finish(guard)) != 0) {
        // A refusal of the pocket's own path names the clean-out's block.
        vtx_post_error_block = cleanout_block;
    }
    release();
    return status;
}

} // namespace

void cleanout_reset() {
    empty_lists();
    vm_capture_moves = 0;
    block_in_force = nullptr;
}

void cleanout_rapid_notify() {
    current_island = cleanout_list_add(&islands, nullptr);
    // An empty contour: made by hand since the list refuses null chains.
    if (!current_island) {
        current_island = new cleanout_contour{};
        current_island->link_flag = 1;
        current_island->prev = islands.last;
        if (islands.last)
            islands.last->next = current_island;
        else
            islands.first = current_island;
        islands.last = current_island;
        ++islands.count;
    }
    into_islands = true;
    segment_counter = 0;
}

void cleanout_collect_segment(double centre_x, double centre_y, double end_x, double end_y,
                              double end_z, int kind) {
    if (segment_counter == 0) {
        previous_point[0] = end_x, previous_point[1] = end_y, previous_point[2] = end_z;
        segment_counter = 1;
        return;
    }
    op_node* n = segment_node_create(OP_SEGMENT, segment_counter, 0, segment_counter, -1, 0);
    if (!n) return;
    segment_record* s = n->u.segment;
    s->seg_kind = kind;
    s->seg_start[0] = previous_point[0], s->seg_start[1] = previous_point[1];
    s->seg_end[0] = end_x, s->seg_end[1] = end_y;
    s->seg_center[0] = centre_x, s->seg_center[1] = centre_y;
    s->seg_plane = 17;
    s->comp_mode = 40;
    s->check_flag = 1;
    s->seg_flag_b = 1;
    if (kind == 2 || kind == 3)
        s->seg_radius = std::hypot(previous_point[0] - centre_x, previous_point[1] - centre_y);
    ++segment_counter;
    cleanout_contour* target = into_islands ? current_island : boundaries.first;
    if (!target) target = cleanout_list_add(&boundaries, n);
    else if (!target->first) target->first = target->last = n;
    else {
        segchain_insert_after(n, target->last);
        target->last = n;
    }
    previous_point[0] = end_x, previous_point[1] = end_y, previous_point[2] = end_z;
}

int cleanout_finish_tool_change(int tool) {
    const int status = vm_call_tool(tool);
    if (status == 0 && machine_param(160) == 2.0) vm_prefetch_next_tool(end_in_progress);
    return status;
}

int cleanout_generate(vtx_operation* op) {
    if (!op) return -1;
    if (op->operation_type == VTX_CLEANOUT) return capture_start(op);
    return generate(op);
}
