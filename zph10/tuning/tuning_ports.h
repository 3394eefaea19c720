// What the tuning screens need of the control's top, installed once at
// start-up: the stall-detection flag of the control and the laser
// compensation screen above this layer. And the executive's
// side of a data capture, which the top puts into the card's port record.
#pragma once

struct card_ports;

struct tuning_ports {
    // The control's stall-detection flag (1 on) and its change.
    int (*stall_detection)() = nullptr;
    void (*set_stall_detection)(int on) = nullptr;
    // The laser compensation screen (F7); unset: "not available".
    void (*laser_screen)() = nullptr;
    // The status window and the message list: hidden while a tuning screen
    // takes the work area, drawn again with their messages when it ends.
    void (*hide_status_windows)() = nullptr;
    void (*show_status_windows)() = nullptr;
};
void install_tuning_ports(const tuning_ports& ports);
// Fills the capture entries of the card's port record.
void tuning_fill_card_ports(card_ports& ports);
const tuning_ports& installed_tuning_ports();
