/*
 * Hands a segment that never entered the op queues to the trace_segment port, wrapped in a
 * temporary segment_record.
 */
#include "zph10/executive/exec_trace.h"

#include <cstring>

#include "zph10/executive/executive_ports.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/op_queue.h"

void trace_segment_at_once(int seg_kind, const double start[5], const double center[8],
                           const double end[8], int plane) {
    if (!installed_executive_ports().trace_segment) return;
    segment_record s;
    // Fields not set below reach the hook as zero. The record lives on this stack frame, so a hook
    // must copy whatever it keeps.
    std::memset(&s, 0, sizeof s);
    s.seg_kind = seg_kind;
    for (int a = 0; a < 5; ++a)
        s.seg_start[a] = start[a];
    std::memcpy(s.seg_center, center, sizeof s.seg_center);
    std::memcpy(s.seg_end, end, sizeof s.seg_end);
    s.seg_plane = plane;
    s.comp_mode = 40;
    installed_executive_ports().trace_segment(nullptr, &s);
}
