// The least behaviour of operations that program flow calls in units not
// built yet; each goes when its owning unit lands.
#include "zph10/executive/flow_services.h"

// Until job resume is built: a search never meets its target.
bool search_target_reached() {
    return false;
}
