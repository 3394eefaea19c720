// The least behaviour of entries whose units are not built yet; each is
// removed here when its owning unit lands.
#include "zph10/executive/pending_exec18.h"

// Until job resume is built: the continue op does nothing.
void job_continue(int, int* status) {
    *status = 0;
}
