// An executive service that manual operation calls by its own name but whose
// unit is not built yet: leadscrew_question.cpp gives the least behaviour until
// its owner replaces it.
#pragma once

// Asks whether homing may switch off the leadscrew compensation of an axis
// whose position is not zero; returns the key pressed.
int confirm_leadscrew_home_disable(int axis);
