// The geometry of the pocket clean-out: captured outlines kept as closed
// chains of segment ops (contours), oriented, and the rings built from them
// as the walls' offsets (the region a tool centre keeps a radius off every
// boundary and island, zph10/geometry/region_offset.h): the tree of rough
// rings, and the finish contours with their lead arcs.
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

int cleanout_close_contour(cleanout_contour* contour);
int cleanout_contour_area(const cleanout_contour* contour);
int cleanout_orient_contour(cleanout_contour* contour, int direction, bool island);
void cleanout_reverse_contour(cleanout_contour* contour);
void cleanout_contour_box(const cleanout_contour* contour, double min[2], double max[2]);
void cleanout_segment_midpoint(const op_node* segment, double* x, double* y);
bool cleanout_point_in_polygon(double x, double y, const cleanout_contour* contour);
int cleanout_split_at_midpoint(cleanout_contour* contour, op_node* segment);
bool cleanout_add_leads(cleanout_contour* contour, double radius,
                        const cleanout_contour_list* first_list, bool island,
                        const cleanout_contour_list* second_list);

// The tree of rough rings for a tool centre kept `radius` off the
// boundaries and the islands: in `boundaries` the outsides of the region it
// reaches, each with the rings that step in from it by the stepover, level
// after level (each level the child list of the ring of the level before
// that holds it); in `islands` the rings round what stands in the region
// (an island, or islands whose rings meet), cut once each. The outlines
// given are replaced. 0, 210, or -1 with no boundary.
int cleanout_build_tree(cleanout_contour_list* boundaries, cleanout_contour_list* islands,
                        double radius, double stepover);
// The rings of the region a tool centre keeps `radius` off the boundaries
// and the islands, run for `direction` (1 or 2, as the contours are
// oriented): the outsides that run along a boundary in `outsides`, those
// that islands alone close off in `closed_off`, and the rings round what
// stands in the region in `around_islands`. 0, 210, or -1 with no boundary.
int cleanout_region_rings(const cleanout_contour_list* boundaries, const cleanout_contour_list* islands,
                          double radius, int direction, cleanout_contour_list* outsides,
                          cleanout_contour_list* around_islands, cleanout_contour_list* closed_off);
void cleanout_set_feeds(cleanout_contour_list* list, double feed, double plunge_feed);
// Joins each contour's runs of segments that one line or arc follows
// within `tolerance` (the fitting tolerance unless given) into that one
// segment, in the list and all child lists below it: the offsets of a
// finely divided wall are as finely divided. Starts, ends and the way round
// are kept.
void cleanout_join_tree(cleanout_contour_list* list, double tolerance = -1.0);
void cleanout_list_box(const cleanout_contour_list* list, double min[2], double max[2]);
