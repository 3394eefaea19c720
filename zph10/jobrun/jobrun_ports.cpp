/*
 * Holds one copied port record, all null until an install replaces every entry.
 */
#include "zph10/jobrun/jobrun_ports.h"

namespace {
jobrun_ports g_services;
}

void install_jobrun_ports(const jobrun_ports& ports) {
    g_services = ports;
}
const jobrun_ports& installed_jobrun_ports() {
    return g_services;
}
