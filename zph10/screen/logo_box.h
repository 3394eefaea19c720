// The logo box: a contact or branding message and a 65 by 65 picture chosen
// by machine parameter 296, centred in the current viewport.
#pragma once

// top: viewport-relative y; root: the control's directory (picture prefix).
void show_ad_box(int top, const char* root);
