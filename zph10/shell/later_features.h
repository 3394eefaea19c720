// Services of other subsystems that the aux keys and the CAM menu call: the
// conversational feature and the drawing import (the power-feed screen is
// manual operation's power_feed_menu).
#pragma once

#include "zph10/dxf/dxf_form.h"
#include "zph10/vantorix/vantorix.h"
