// Services of other subsystems that the aux keys and the CAM menu call (the power-feed
// screen is manual operation's power_feed_menu).
#pragma once

// The conversational programming feature on the current job path.
#include "zph10/vantorix/vantorix.h"
// The DXF import for engraving, or for contouring while dxf_contouring is set.
void dxf_import_from_cam();
