// Least behaviour until the unit that executes queued ops lands.
#include "zph10/executive/op_queue.h"

// Graphing of a segment chain: nothing to draw without the graph.
void graph_segment_chain(op_node*) {}
