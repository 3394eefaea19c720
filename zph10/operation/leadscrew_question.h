// The two questions asked before the leadscrew compensation of an axis is
// switched off: by a configuration change that invalidates the table, and by
// homing an axis whose position is not zero. The caller decides by the key.
#pragma once

// Shows the question and the continue/cancel line in the message window and
// returns the key that answered: the yes key, the no key or Esc.
int confirm_leadscrew_disable();
int confirm_leadscrew_home_disable(int axis);
