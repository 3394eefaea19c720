/*
 * Keeps the one port record the executive calls upward through, and fills the executive's entries
 * into the card and setup layers' records.
 */
#include "zph10/executive/executive_ports.h"

#include "zph10/card/card_ports.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/paired_axes.h"
#include "zph10/executive/spindle_link.h"
#include "zph10/executive/units_counts.h"
#include "zph10/setup/setup_ports.h"

namespace {
// Built on first use, so it is ready even for a caller running during static initialization; its
// entries start null.
executive_ports& ports_record() {
    static executive_ports ports;
    return ports;
}
} // namespace

void install_executive_ports(const executive_ports& ports) {
    // Copied by value: references handed out earlier see the new entries.
    ports_record() = ports;
}
const executive_ports& installed_executive_ports() {
    return ports_record();
}

void executive_card_ports(card_ports& ports) {
    card_immediate_card_ports(ports);
    units_counts_card_ports(ports);
    spindle_link_card_ports(ports);
}

void executive_setup_ports(setup_ports& ports) {
    jpm_units_change_ports(ports);
    ports.axis_secondary = [](int axis) { return int(axis_pairing_record(axis).secondary); };
}

void exec_status_display(int action, int* stop_code) {
    // When the entry is unset, stop_code is not written.
    if (ports_record().status_display) ports_record().status_display(action, stop_code);
}
