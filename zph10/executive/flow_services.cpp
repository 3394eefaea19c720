/*
 * Defines the shared graph range; it starts zeroed, meaning no range.
 */
#include "zph10/executive/flow_services.h"

graph_range_rec graph_range;
