// Scenario harness: a script of keys, waits and screen shots run against a
// form while the program runs (end-to-end tests, demos). The script file is
// named by the environment variable ZPH10_SCENARIO; one command a line:
//   sleep MS               wait MS milliseconds
//   wait_file PATH TEXT MS wait until the file contains TEXT (at most MS ms)
//   key NAME               press and release a key: F1..F12, Esc, Enter
//                          (or Return), Tab, Space, Up, Down, Left, Right,
//                          PgUp, PgDn, Home, End, Insert, Delete, Backspace,
//                          a character, with optional prefixes ctrl+, alt+,
//                          shift+
//   press NAME             press a key and hold it (auto-repeat left out)
//   release NAME           let a held key go
//   click X Y              left mouse click at X, Y of the form's 640 by 480
//                          surface (kept at 4:3 and centred in the window)
//   shot PATH              save what the form shows, with the program's
//                          other windows over it (messages), as a PNG file
//   close                  close the form
//   wait_note TEXT MS      wait until the program noted TEXT (at most MS
//                          ms; the notes before it are then dropped); the
//                          steps after it run at the note, before the
//                          program goes on
//   idle MS [SETTLE]       wait until the program has waited for a key, with
//                          the keys pressed before taken and the machine at
//                          rest, for SETTLE ms (200 when left out) without a
//                          break; at most MS ms. A script waits so for a
//                          screen, a move or a cycle to be done rather than
//                          for a time long enough on a slow machine.
// Blank lines and lines starting with # are skipped.
#pragma once

class TForm;

// Starts the script of ZPH10_SCENARIO against the form; nothing when unset.
void ui_scenario_start_from_env(TForm* form);
void ui_scenario_start(TForm* form, const char* script_path);

// A note of the program to the scenario running it: what its script may
// wait for (a long step begun, or ended by the operator's key). Without a
// scenario nothing is kept. When the script is waiting for this note, its
// steps up to the next wait run before the call returns (the keys they press
// are then queued): true.
bool ui_scenario_note(const char* text);

// The program's key wait, each round: `at_rest` when it waits for a key with
// none queued and the machine does not move; false when it goes on (a key
// taken) or something runs. What the script's idle step waits for. Without a
// scenario nothing is kept.
void ui_scenario_key_wait(bool at_rest);
