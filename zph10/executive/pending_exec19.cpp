// Least behaviour of services whose own units are not built yet; each goes
// when its owning unit lands.
#include "zph10/card/dual_port.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/job_run.h"

// Job run: the feed-hold key.
void feed_hold() {
    if (feed_hold_active()) return;
    int status = 0;
    send_card_function(4, &status);
}
