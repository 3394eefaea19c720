// The drive configuration screen of a card that drives the motor amplifiers
// itself: per axis the motor poles, drive current, commutation offset angle,
// current-loop gains and feed-forward terms, saved, logged (444) and sent to
// the card; and the move-sync panel that zeroes an axis and starts the card's
// commutation synchronisation move while it shows the encoder reading and
// the commutation state.
#pragma once

#include <cstdint>

// The screen (F8 of the PID screen); returns when the operator leaves it.
void drive_config_screen();
// One 444 line in the message log per drive value that the table changes.
void log_drive_changes();
// Whether a drive table cell (1..8) accepts a value; other cells accept all.
bool drive_value_ok(int cell, double value);
// The tighten-encoder condition: a synced axis whose reading lies within 5
// counts of a revolution's start or end.
bool drive_tighten_encoder(bool synced, int32_t reading, uint16_t encoder_counts);
