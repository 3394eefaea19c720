// Serial ports: termios binding for the spindle drive link. Port n is the
// device "<prefix><n>"; the prefix is a setting (ZPH10_SERIAL_PREFIX, default
// "/dev/ttyS") so that tests can put a pseudo-terminal behind a port.
#pragma once

#include <cstddef>
#include <string>

namespace hw {

// The device path of port n.
std::string serial_device_path(int port);
// Replaces the prefix (empty restores the setting's value).
void serial_set_device_prefix(const std::string& prefix);

// The terminal speed of a baud rate: 1200 to 115200 map to their own speed,
// any other rate to 19200.
unsigned serial_speed_code(int baud);

// Opens port n read-write, without a controlling terminal and non-blocking,
// at the rate's speed with 8 data bits, no parity, one stop bit, receiver on
// and modem lines ignored; other settings stay. The descriptor or -1.
int serial_open(int port, int baud);
// Writes every byte: partial writes go on with the rest, a full output buffer
// (EAGAIN) waits until the port takes data again, at most timeout_ms in all.
// 0, or -1 on an error or when the port stays full.
int serial_write_all(int fd, const void* data, size_t length, int timeout_ms);
void serial_close(int fd);

// The full line settings of a program transfer.
struct serial_line_options {
    int baud = 19200;       // 1200 .. 115200, see serial_speed_code
    int data_bits = 8;      // 5 .. 8
    char parity = 'N';      // 'N', 'O' or 'E'; with parity the input is checked and stripped
    int stop_bits = 1;      // 1 or 2
    int flow = 0;           // 0 none, 1 XON/XOFF (any character restarts), 2 RTS/CTS
    bool keep_cr = false;   // received carriage returns stay (else they are dropped)
    bool raw_output = false; // a newline goes out as it is (else as CR LF)
};
// Opens port n read-write, without a controlling terminal and non-blocking,
// leaving its settings as they are. The descriptor or -1.
int serial_open_raw(int port);
// Raw input (no signals, no canonical input, no echo), modem lines ignored,
// receiver on, and the options; applied at once. 0 or -1.
int serial_apply_line_options(int fd, const serial_line_options& options);

} // namespace hw
