// Esc during the long steps of a drawing's import and engraving: reading,
// chaining, ordering, making the operations and posting them. Each step
// asks on every item; the keys are looked at only when some tens of
// milliseconds have passed, so that asking costs nothing and Esc still
// answers within a fraction of a second.
#pragma once

// A new long task: forgets an earlier Esc; the next question looks at the
// keys at once.
void dxf_cancel_start();
// True once Esc came since the start (other keys are dropped: the task
// owns the keyboard). Without a keyboard nothing cancels.
bool dxf_cancel_requested();
// Whether the task was cancelled, without looking at the keys.
bool dxf_cancelled();
