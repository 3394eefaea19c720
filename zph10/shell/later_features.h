// Services of other subsystems that the aux keys and the CAM menu call; the drawing import is zph10/dxf/dxf_form.h's (the power-feed
// screen is manual operation's power_feed_menu).
#pragma once

// The conversational programming feature on the current job path.
void vantorix_main();
