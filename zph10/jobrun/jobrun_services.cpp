/*
 * Keeps the services by copy; setting them again replaces all entries, unset ones with null.
 */
#include "zph10/jobrun/jobrun_services.h"

namespace {
jobrun_services_t g_services;
}

void jobrun_set_services(const jobrun_services_t& services) {
    g_services = services;
}
const jobrun_services_t& jobrun_services() {
    return g_services;
}
