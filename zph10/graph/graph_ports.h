// Graphing's one way up: the shell's windows, hot keys and run screen, the drawing's pace.
// One record, installed once at start-up by the shell's top (main_window.cpp).
#pragma once

struct graph_ports {
    // ---- the pace and the key polling; unset: the card, the key queue and
    // no background pass ----
    int (*override_percent)() = nullptr; // feed-rate override, 1..200
    bool (*pause_input)() = nullptr;     // the pause input holds the drawing
    int (*feed_knob)() = nullptr;        // the console's feed-override knob
    void (*set_override)(int percent) = nullptr; // writes the feed-rate override
    int (*get_key)() = nullptr;          // next key without waiting, 0 none
    void (*background_pass)() = nullptr;
    // The current job registered for a run as the job run registers it (a
    // job on the removable drive from its cached copy); its number, negative
    // when it cannot be registered. Unset: the job path itself.
    int (*register_job_program)() = nullptr;

    // ---- the shell's top; unset entries do nothing ----
    // Hiding the status and operator windows over the graph, giving them back.
    void (*hide_status_windows)() = nullptr;
    void (*restore_status_windows)() = nullptr;
    // The idle screens' hot keys (state 29): the key is cleared when used.
    void (*hot_keys)(int* key) = nullptr;
    // The running job's soft keys and its listing drawn again (the backplot
    // hands the screen back to the run, or takes the current line).
    void (*run_soft_keys)() = nullptr;
    void (*listing_redraw)() = nullptr;
    // The data plot's channel values under the crosshair, drawn after the
    // sample and value the graph writes itself.
    void (*dataplot_cursor_values)() = nullptr;
};

// Replaces the whole record.
void install_graph_ports(const graph_ports& ports);
const graph_ports& installed_graph_ports();

// Graphing's own entries of the executive's port record: the simulated card,
// the segment drawing, the graph events, messages, keys, range limits and
// hole markers of a simulated run.
struct executive_ports;
void graph_executive_ports(executive_ports& ports);
