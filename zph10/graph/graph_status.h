// The graph's status strip above the graph area (view, part time, what the
// drawing pass is doing, the job) and its two rulers in work coordinates.
#pragma once

#include <cstddef>

// action 2 full layout, 4 update.
void draw_graph_status_line(int action);
// What the status line says once a pass has ended: the job that could not
// be opened, the run's refusal, "Graphing interrupted" or "Graphing done".
void graph_status_end_text(char* text, size_t size);
void graph_draw_rulers(int action);
// The values at the ends of the horizontal (k 0) or vertical (k 1) ruler:
// the work coordinates the graph area spans along the ruler's axis.
void graph_ruler_span(int k, double* low, double* high);
// A ruler label: "%.*f", a value that shows no non-zero digit loses its '-'.
void graph_format_number(double value, int decimal_places, char* buffer, size_t size);
// "T=hh:mm:ss" of whole seconds.
void graph_part_time_text(double seconds, char* buffer, size_t size);
// The file name the status line shows after the job label: the current
// job's, or the conversational program's while it is graphed; after the
// last backslash.
const char* graph_job_file_name();

// The tick step of a ruler covering [low, high] units at units_per_pixel
// units per logical pixel; text_width measures a label in logical pixels.
struct ruler_step_rec {
    double step;
    int decimals;
    bool half_labels;
};
ruler_step_rec graph_ruler_step(double low, double high, double units_per_pixel,
                                int (*text_width)(const char*));
