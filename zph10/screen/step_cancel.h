// Esc during a long step the operator may cancel (reading, chaining and
// ordering a drawing, making and posting operations, drawing a large
// program, computing a clean-out, a digitized file's conversion). The step
// asks on every item; asking costs nothing: the clock is read once in many
// questions, and the window's events are pumped and the keys looked at only
// when some tens of milliseconds of the step have passed, so that the key
// the operator presses arrives while the step runs.
#pragma once

// A new long step: forgets an earlier Esc; the next question looks at once.
// A named step is noted to a scenario running the control, as is its end
// by Esc ("<step> cancelled"), so that its script can press keys while the
// step runs.
void step_cancel_start(const char* step = nullptr);
// A later stretch of the step under a name of its own: noted to a scenario
// as a step's name is, and an Esc taken after it is noted "<stage>
// cancelled". An Esc already taken stays.
void step_cancel_stage(const char* stage);
// The stretch under way: the step's name or its latest stage's ("" for an
// unnamed step).
const char* step_cancel_stretch();
// True once Esc came since the start; "Cancelling..." is then shown until
// the next screen waits for a key (step_cancel_notice_done). Keys typed
// ahead that are not Esc stay queued, in their order, for the screen that
// follows. Without a keyboard nothing cancels.
bool step_cancel_requested();
// Whether the step was cancelled, without looking at the keys.
bool step_cancelled();
// For a wait that reads the key queue itself (a probe's move): pumps the
// window's events, at most once in the poll's period, so that the keys the
// operator presses reach the queue; takes no key.
void step_pump_events();
// Takes "Cancelling..." down; the key wait of every screen does.
void step_cancel_notice_done();
