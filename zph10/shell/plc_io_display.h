// PLC I/O diagnostic display: a lower display of the main menu and the run
// screen with the 80 inputs, outputs and memory bits (and the extended PLC's
// stages) as coloured dots, a cursor bit with its symbol name, the twelve
// extended-PLC words, and the I/O snapshot file plcstate.txt.
#pragma once

// 0 close, 1 open, 4 update.
void plc_io_display(int mode);
bool plc_io_display_on();
// The snapshot hot key: asks the display to write the I/O state below a
// dated header line; the header opens plcstate.txt (current directory) for
// appending when it is not open yet.
void plc_io_snapshot_request();
// Offset of the twelve 32-bit words in the extended PLC's state block.
constexpr int ZPLC_STATE_WORDS = 104;
