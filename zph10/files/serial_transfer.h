// Serial program transfer: a part program received from or sent to another
// computer over an RS-232 port, raw, with the port and line settings of
// machine parameters 180 to 185; a reception ends on silence.
#pragma once

#include <string>

// True for a plain file name of the current directory: no drive, no directory
// separator of either kind, not "." or "..".
bool serial_plain_name(const std::string& name);
// 0 when data were received and written, -1 otherwise (also for a name that
// is not plain). The file is replaced only by a whole reception; a cancel or
// a failure leaves it as it was.
int serial_receive_file(const std::string& path);
// 0 when the whole file was sent, -1 otherwise.
int serial_send_file(const std::string& path);

// Internal steps, offered for the tests: the port index (0..3) that
// parameter 180 names, and the description the settings give.
int serial_port_index();
// Applies parameters 181 to 185 to an open port; 0 or -1. description
// receives the speed, framing and flow-control text.
int serial_set_options(int fd, std::string* description);

