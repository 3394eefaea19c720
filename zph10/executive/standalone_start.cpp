#include "zph10/executive/standalone_start.h"

#include "zph10/card/card_ports.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"

int executive_standalone_start() {
    if (jp_env_alloc() != 0 || cncreg_init() != 0) return -1;
    // Job commands go to the card link through the executive's door
    // (stamped, through the look-ahead, graphed in the simulation).
    card_ports p = installed_card_ports();
    card_immediate_card_ports(p);
    install_card_ports(p);
    jp_set_environment(JP_ENV_ACTUAL);
    jpm_load_wcs_table();
    jpm_load_current_state();
    jp_init_current_state();
    return 0;
}
