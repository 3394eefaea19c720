// The settings a post of a conversational program reads, taken from the
// setup as loaded. The control (at start-up and on every entry to the
// feature), vtxtool and the tests all set them here, so that their posts of
// the same program in the same home cannot differ.
#pragma once

// The geometry library's units and tolerance from the configuration's
// units, and the axis mode from the axes.
void vtx_post_settings_from_setup();

// 3 when operations program Z, 2 when Z is moved by hand (not driven, a
// waterjet, or a Z lettered '@'); a Z lettered 'M' always counts as driven.
int vtx_axis_mode_from_setup();
