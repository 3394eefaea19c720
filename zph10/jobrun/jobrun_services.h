// Services of the shell's top that the job run calls; the shell installs
// them at start-up. Unset entries do nothing.
#pragma once

struct jobrun_services_t {
    // The status display: 2 full draw, 4 update; the card's stop code out.
    void (*status_display)(int action, int* stop_code) = nullptr;
    // The status window's run clock starts.
    void (*run_clock_start)() = nullptr;
    // The main screen laid out again (after MDI).
    void (*lay_out_screen)() = nullptr;
    // The servo diagnostic display closed when it is shown (the running
    // listing takes the body).
    void (*close_servo_display)() = nullptr;
};

void jobrun_set_services(const jobrun_services_t& services);
const jobrun_services_t& jobrun_services();
