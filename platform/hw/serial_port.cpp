/*
 * Opens serial ports, sets their line options through termios and writes data within a time limit.
 * A port number becomes a path through a shared prefix. A caller either opens with the fixed 8N1
 * setup, or opens raw and then applies a full set of options. Both ways give a non-blocking
 * descriptor, which the write loop relies on to notice a full buffer and keep its limit.
 */
#include "platform/hw/serial_port.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace hw {

namespace {

std::string g_prefix;

std::string setting_prefix() {
    const char* p = std::getenv("ZPH10_SERIAL_PREFIX");
    return p && *p ? p : "/dev/ttyS";
}

} // namespace

std::string serial_device_path(int port) {
    // The environment is read on first use and the result kept; a later change to it counts only
    // after serial_set_device_prefix is called with an empty prefix.
    if (g_prefix.empty()) g_prefix = setting_prefix();
    return g_prefix + std::to_string(port);
}

void serial_set_device_prefix(const std::string& prefix) {
    g_prefix = prefix.empty() ? setting_prefix() : prefix;
}

unsigned serial_speed_code(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B19200;
    }
}

int serial_open(int port, int baud) {
    const std::string path = serial_device_path(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // Starting from the port's current settings keeps every flag not changed below.
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return -1;
    }
    const speed_t speed = serial_speed_code(baud);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int serial_write_all(int fd, const void* data, size_t length, int timeout_ms) {
    if (fd < 0 || (!data && length)) return -1;
    const auto* p = static_cast<const unsigned char*>(data);
    // One deadline covers the whole transfer, on a clock that changes of the system time do not
    // move.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n > 0) {
            p += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Only a full buffer, or a write that took nothing, goes on to the wait below.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        // The output buffer is full: wait until the port drains, within the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return -1;
        pollfd pfd{fd, POLLOUT, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) return -1;
        // A timeout or an interrupted poll falls through to another write; the remaining time is
        // then worked out again, so retries do not extend the limit.
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return -1;
    }
    return 0;
}

int serial_open_raw(int port) {
    const std::string path = serial_device_path(port);
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

int serial_apply_line_options(int fd, const serial_line_options& o) {
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) return -1;
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE);
    t.c_cflag |= CLOCAL | CREAD;
    const speed_t speed = serial_speed_code(o.baud);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // Cleared first, so that options from an earlier call do not survive: going from 7E2 to 8N1
    // must drop PARENB and CSTOPB.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // Any value other than 5, 6 or 7 gives 8 data bits.
    t.c_cflag |= o.data_bits == 5 ? CS5 : o.data_bits == 6 ? CS6 : o.data_bits == 7 ? CS7 : CS8;
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK | ISTRIP | IXON | IXOFF | IXANY | ICRNL | INLCR |
                                        IGNCR);
    // Any other letter leaves parity off, as cleared above.
    if (o.parity == 'O' || o.parity == 'E') {
        t.c_cflag |= PARENB | (o.parity == 'O' ? PARODD : 0);
        t.c_iflag |= INPCK | ISTRIP;
    }
    if (o.stop_bits == 2) t.c_cflag |= CSTOPB;
    if (o.flow == 1)
        t.c_iflag |= IXON | IXOFF | IXANY;
    else if (o.flow != 0)
        t.c_cflag |= CRTSCTS;
    // ICRNL is off by now, so a kept carriage return arrives unchanged and is not turned into a
    // newline.
    if (!o.keep_cr) t.c_iflag |= IGNCR;
    if (o.raw_output) {
        t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    } else {
        t.c_oflag |= OPOST | ONLCR;
    }
    return ::tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : -1;
}

void serial_close(int fd) {
    if (fd >= 0) ::close(fd);
}

} // namespace hw
