// The least behaviour of entries whose units are not built yet; each is
// removed here when its owning unit lands.
#include "zph10/executive/pending_exec16.h"

#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"

// Until the spindle output is built: the speed is kept in the modal state.
void queue_spindle_speed(double speed, int* status) {
    *status = 0;
    ipm_store(master_ipmodal, master_ipmodal->spindle_speed, speed);
}
