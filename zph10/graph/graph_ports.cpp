/*
 * Holds the callback record in a function static, so a lookup before installation finds the
 * defaults.
 */
#include "zph10/graph/graph_ports.h"

namespace {
graph_ports& ports_record() {
    static graph_ports ports;
    return ports;
}
} // namespace

void install_graph_ports(const graph_ports& ports) {
    ports_record() = ports;
}
const graph_ports& installed_graph_ports() {
    return ports_record();
}
