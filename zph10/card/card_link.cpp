#include "zph10/card/card_link.h"

#include <cstdio>

#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/dual_port.h"

namespace {

void send_direct(uint8_t* command, int* status) {
    send_card_record(command, status);
}

double default_setup_position(int, int) {
    return 0.0;
}

uint32_t g_enable_mask = 7;
uint32_t default_enable_mask() {
    return g_enable_mask;
}
void default_set_enable_mask(uint32_t mask) {
    g_enable_mask = mask;
}
bool default_false() {
    return false;
}
void default_restore() {
    queue_enable_mask(7, 1, nullptr);
}

// The executive's entries fall back to the card layer's own when unset.
void default_status(int* status) {
    *status = 0;
}
void default_nothing() {}
void default_settings(char, int, int) {}

constexpr void install_defaults(card_ports& p) {
    if (!p.capture_begin) p.capture_begin = default_status;
    if (!p.capture_end) p.capture_end = default_nothing;
    if (!p.clear_job_state) p.clear_job_state = default_nothing;
    if (!p.decel_flush) p.decel_flush = default_status;
    if (!p.show_capture_settings) p.show_capture_settings = default_settings;
    if (!p.queue_card_command) p.queue_card_command = send_direct;
    if (!p.send_card_command) p.send_card_command = send_direct;
    if (!p.axis_setup_position) p.axis_setup_position = default_setup_position;
    if (!p.enable_mask) p.enable_mask = default_enable_mask;
    if (!p.set_enable_mask) p.set_enable_mask = default_set_enable_mask;
    if (!p.exec_mode_flag) p.exec_mode_flag = default_false;
    if (!p.restore_enable_mask) p.restore_enable_mask = default_restore;
    if (!p.laser_run_active) p.laser_run_active = default_false;
}

constexpr card_ports default_ports() {
    card_ports p;
    install_defaults(p);
    return p;
}

// The record in use: what the top installed, the defaults in its gaps. It
// holds the defaults from the program's start (a constant, so no other
// unit's start-up can find it unset), and reading it needs no guard: the
// job loop reads it once a block.
constinit card_ports ports_in_use = default_ports();

card_ports& ports_record() {
    return ports_in_use;
}

} // namespace

void install_card_ports(const card_ports& ports) {
    ports_record() = ports;
    install_defaults(ports_record());
}
const card_ports& installed_card_ports() {
    return ports_record();
}

void card_wait_round() {
    if (ports_record().wait_round) ports_record().wait_round();
}

bool card_cancel_requested() {
    if (ports_record().cancel_requested) return ports_record().cancel_requested();
    return dual_port_ready() && (dual_read_console_flags() & 2) != 0;
}

int card_background_pass() {
    return ports_record().background_pass ? ports_record().background_pass() : 0;
}
bool card_in_background_pass() {
    return ports_record().in_background_pass && ports_record().in_background_pass();
}

void card_show_message(const char* text, int ms) {
    // The job loop calls this once a block (to take down a message shown
    // until the next block): the record is looked up once.
    const card_ports& ports = ports_record();
    const char* shown = text[0] == '@' ? tr(text) : text;
    if (ports.show_message)
        ports.show_message(shown, ms);
    else if (ms >= 0)
        std::printf("%s\n", shown);
}
