// The job run's one way up: the shell's run clock, main-screen layout and servo display.
// One record, installed once at start-up by the shell's top (main_window.cpp).
#pragma once

struct jobrun_ports {
    // The status window's run clock starts.
    void (*run_clock_start)() = nullptr;
    // The main screen laid out again (after MDI).
    void (*lay_out_screen)() = nullptr;
    // The servo diagnostic display closed when it is shown (the running
    // listing takes the body).
    void (*close_servo_display)() = nullptr;
};

void install_jobrun_ports(const jobrun_ports& ports);
const jobrun_ports& installed_jobrun_ports();

// The job run's own entries of the executive's port record: the wait at a
// program stop and the screens at the continue of a search.
struct executive_ports;
void jobrun_executive_ports(executive_ports& ports);

// The job run's own entry of graphing's port record: a preview registers the
// job as the run does (a job on the removable drive from its cached copy).
struct graph_ports;
void jobrun_graph_ports(graph_ports& ports);
