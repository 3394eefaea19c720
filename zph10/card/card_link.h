// The card link's calls into the layers above it, each through the card's
// port record (card_ports.h) with a default that keeps the link usable on its
// own (tools, tests).
#pragma once

// One round of a busy wait of the card link (mailbox, locks, ring, loader).
void card_wait_round();
// Operator cancel while the control waits.
bool card_cancel_requested();
// One background pass in mode 0 and whether one is running.
int card_background_pass();
bool card_in_background_pass();
// Operator message for ms milliseconds (0 keeps it, negative removes it); the
// text is translated first.
void card_show_message(const char* text, int ms);
