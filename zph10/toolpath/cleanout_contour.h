// The geometry of the pocket clean-out: captured outlines kept as closed
// chains of segment ops (contours), oriented, offset by the executive's
// cutter compensation, the islands merged where offsets cross them, and the
// tree of rough offsets and the finish contours with their lead arcs built
// from them.
#pragma once

#include <cstdint>

#include "zph10/executive/op_queue.h"

struct cleanout_contour_list;

struct cleanout_contour {
    op_node* first;
    op_node* last;
    uint8_t link_flag; // 1: retract and rapid to the start before cutting
    double feed;
    double plunge_feed;
    cleanout_contour* next;
    cleanout_contour* prev;
    cleanout_contour* parent;
    cleanout_contour_list* children;
    uint8_t removal;
};

struct cleanout_contour_list {
    int32_t count;
    cleanout_contour* first;
    cleanout_contour* last;
    cleanout_contour_list* parent;
};

// The cutting loop's last written point, reset to 99999 by every list
// initialisation.
extern double cleanout_last_point[2];

// How far a ring or path joined into lines and arcs from a polygon's points
// may stray from them: a quarter of the tolerance paths are built to, so
// that a ring kept off the walls by half the round-off still keeps the
// radius less that tolerance, and a layout's paths in either units come
// within the round-off of each other.
double cleanout_fit_tolerance();

void cleanout_list_init(cleanout_contour_list* list);
cleanout_contour* cleanout_list_add(cleanout_contour_list* list, op_node* chain);
void cleanout_list_remove(cleanout_contour_list* list, cleanout_contour* contour);
void cleanout_list_empty(cleanout_contour_list* list);
int cleanout_list_copy(cleanout_contour_list* destination, const cleanout_contour_list* source);
// Empties the two island snapshots.
void cleanout_free_snapshots();

int cleanout_close_contour(cleanout_contour* contour);
int cleanout_contour_area(const cleanout_contour* contour);
int cleanout_orient_contour(cleanout_contour* contour, int direction, bool island);
void cleanout_reverse_contour(cleanout_contour* contour);
int cleanout_offset_contour(cleanout_contour* contour, double distance);
void cleanout_take_offset_path(cleanout_contour* contour);
void cleanout_drop_null_segments(cleanout_contour* contour);
void cleanout_contour_box(const cleanout_contour* contour, double min[2], double max[2]);
bool cleanout_box_exceeds(const cleanout_contour* contour, const double min[2],
                          const double max[2]);
void cleanout_segment_midpoint(const op_node* segment, double* x, double* y);
bool cleanout_point_on_segment(double x, double y, const op_node* segment);
bool cleanout_point_in_polygon(double x, double y, const cleanout_contour* contour,
                               bool compensated = false);
int cleanout_split_at_midpoint(cleanout_contour* contour, op_node* segment);
void cleanout_link_flag(cleanout_contour* contour, const cleanout_contour_list* islands);
bool cleanout_add_leads(cleanout_contour* contour, double radius,
                        const cleanout_contour_list* first_list, bool island,
                        const cleanout_contour_list* second_list);

// Cuts the loops of each contour's offset path off as contours of their
// own, then drops those nested in another (`nesting`) or those that gouge;
// the widest gouging loop dropped (across its offset path's box) is kept in
// `widest_gouging` when it is wider than what that holds.
int cleanout_split_loops(cleanout_contour_list* list, bool nesting, double* widest_gouging = nullptr);
void cleanout_remove_gouging(cleanout_contour_list* list, double* widest_gouging = nullptr);
void cleanout_remove_nested(cleanout_contour_list* list, bool uncompensated);
int cleanout_merge_islands(cleanout_contour* contour, cleanout_contour_list* islands);
int cleanout_merge_crossed_islands(cleanout_contour_list* list, cleanout_contour_list* islands,
                                   double* widest_gouging = nullptr);
// Merges the islands' offsets where they cross; loops of the merge nested in
// another are dropped. The holes of the merge (regions the tool centre
// reaches but that the merged offsets close off) are moved to `enclosed`
// when it is given.
int cleanout_merge_island_list(cleanout_contour_list* islands,
                               cleanout_contour_list* enclosed = nullptr);
// Offsets the contours by `distance`, merging the islands their offsets
// cross; the widest gouging loop dropped goes to `widest_gouging` as with
// the loops' split.
int cleanout_offset_list(cleanout_contour_list* list, cleanout_contour_list* islands, double distance,
                         double* widest_gouging = nullptr);
// The rings that step in from the contour by the stepover, level after
// level, each level the child list of the ring it was offset from; null
// with 210 in `status` when memory runs out, else `status` is 0 or the
// first failure of the offsets.
cleanout_contour_list* cleanout_build_children(cleanout_contour* contour, cleanout_contour_list* islands,
                                               double stepover, int* status);
// Whether a segment of `a` crosses one of `b` at a point other than its own
// ends.
bool cleanout_contours_cross(const cleanout_contour* a, const cleanout_contour* b);
int cleanout_build_tree(cleanout_contour_list* boundaries, cleanout_contour_list* islands,
                        double radius, double stepover);
void cleanout_set_feeds(cleanout_contour_list* list, double feed, double plunge_feed);
// Joins each contour's runs of segments that one line or arc follows
// within the fitting tolerance into that one segment, in the list and all
// child lists below it: the offsets of a finely divided wall are as finely
// divided. Starts, ends and the way round are kept.
void cleanout_join_tree(cleanout_contour_list* list);
void cleanout_list_box(const cleanout_contour_list* list, double min[2], double max[2]);
