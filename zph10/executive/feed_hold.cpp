// The feed-hold key of a job run: the card holds the feed unless it already
// does.
#include "zph10/card/dual_port.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/job_run.h"

void feed_hold() {
    if (feed_hold_active()) return;
    int status = 0;
    send_card_function(4, &status);
}
