/*
 * Moves a file over a serial line in either direction, with the port, line settings and first
 * waiting time taken from machine parameters 180 to 185. Both directions open the file first, then
 * open and set up the port, and then loop over blocks while checking for a cancel request. The
 * receiver looks for no end mark in the data: the transfer ends when the line falls silent.
 * Sending ends with the file, and partial writes are continued where they stopped.
 */
#include "zph10/files/serial_transfer.h"
#include "zph10/files/files_ports.h"
#include "zph10/files/load_flow.h"

#include "platform/hw/serial_port.h"
#include "zph10/base/clock.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/machine_params.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// This size is also a limit: a single read that fills the whole block makes the receiver reject
// the transfer.
constexpr int RX_BLOCK = 4096;
constexpr int TX_BLOCK = 16384;
constexpr uint32_t PROGRESS_MS = 3000;
constexpr uint32_t SILENCE_AFTER_DATA_MS = 3000;

// An installed callback decides alone; the job's own cancel request is asked only when there is
// none.
bool cancelled() {
    const auto cancel = installed_files_ports().transfer_cancelled;
    return cancel ? cancel() : job_cancel_requested();
}

// Turns NaN, infinities and values of 1e9 or more in size into 0, so the conversion to long cannot
// overflow.
long rounded(double v) {
    return std::isfinite(v) && std::fabs(v) < 1e9 ? std::lround(v) : 0;
}

// Opens the port of parameter 180; a port that cannot be opened is named
// with the cause, logged and shown.
int open_port(std::string* description) {
    const int index = serial_port_index();
    const int fd = hw::serial_open_raw(index);
    if (fd < 0) {
        // Saved at once, because the calls that build the message may change errno.
        const int cause = errno;
        char text[300];
        std::snprintf(text, sizeof text, tr("Serial port COM%d (%s) cannot be opened: %s"),
                      index + 1, hw::serial_device_path(index).c_str(), std::strerror(cause));
        log_message(text, 1, load_home_directory());
        show_message(text, 3000);
        return -1;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "COM%d ", index + 1);
    *description = buf;
    return fd;
}

// Opens and sets up the port; -1 with the message when the options fail.
int open_and_set(std::string* description) {
    const int fd = open_port(description);
    if (fd < 0) return -1;
    if (serial_set_options(fd, description) != 0) {
        // Closing here means that a result of -1 leaves no open port behind; on success the caller
        // has to close it.
        hw::serial_close(fd);
        show_message(tr("Error setting options."), 2000);
        return -1;
    }
    return fd;
}

void show_count(const char* key, long total, int ms) {
    char buf[200];
    std::snprintf(buf, sizeof buf, tr(key), total);
    show_message(buf, ms);
}

} // namespace

// Refuses path separators, the colon and the two directory names, so "part.h" passes while
// "../part.h" and "c:part.h" do not.
bool serial_plain_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\:") == std::string::npos;
}

int serial_port_index() {
    const long p = rounded(machine_param(180));
    // Maps 1 to 4 onto the zero-based indexes 0 to 3 and clamps the rest: 0 gives 0 and 9 gives 3.
    return p >= 4 ? 3 : p >= 3 ? 2 : p >= 2 ? 1 : 0;
}

int serial_set_options(int fd, std::string* description) {
    hw::serial_line_options o;
    // The parameter is in thousands, so 19.2 means 19200. The steps run downwards and the first
    // one not above the rate is taken: 100 gives 100000 and so 57600. A rate below 1200 keeps the
    // preset 19200.
    const long rate = rounded(machine_param(181) * 1000);
    static const int steps[] = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200};
    o.baud = 19200;
    for (int s : steps)
        if (rate >= s) {
            o.baud = s;
            break;
        }
    // The three decimal digits are data bits, parity and stop bits: 812 means 8 data bits, odd
    // parity and 2 stop bits, and 721 means 7, even and 1. Data bits outside 5 to 8 become 8, and
    // an unknown parity digit means none.
    const long framing = rounded(machine_param(182));
    const long d = framing / 100 % 10, p = framing / 10 % 10, s = framing % 10;
    o.data_bits = d >= 8 || d < 5 ? 8 : static_cast<int>(d);
    o.parity = p == 1 ? 'O' : p == 2 ? 'E' : 'N';
    o.stop_bits = s == 2 ? 2 : 1;
    const long flow = rounded(machine_param(183));
    o.flow = flow == 0 ? 0 : flow == 1 ? 1 : 2;
    // Two independent bits: 1 sets keep_cr, 2 sets raw_output, and 3 sets both.
    const long ends = rounded(machine_param(185));
    o.keep_cr = (ends & 1) != 0;
    o.raw_output = (ends & 2) != 0;
    if (hw::serial_apply_line_options(fd, o) != 0) return -1;
    char buf[120];
    std::snprintf(buf, sizeof buf, "%d %d%c%d%s", o.baud, o.data_bits, o.parity, o.stop_bits,
                  o.flow == 0   ? " no flow control"
                  : o.flow == 1 ? " software (XON/XOFF) flow control"
                                : " hardware (CTS/RTS) flow control");
    if (description) *description += buf;
    return 0;
}

int serial_receive_file(const std::string& path) {
    // A name from the operator: a plain name in the current directory only.
    if (!serial_plain_name(path)) return -1;
    // The reception goes to a file of its own beside the target and replaces
    // the target only when it is whole.
    safe_write_struct w;
    FILE* file = safe_write_open(&w, path.c_str());
    if (!file) return -1;
    auto drop_file = [&] { safe_write_finish(&w, false); };
    std::string description;
    const int fd = open_and_set(&description);
    if (fd < 0) {
        drop_file();
        return -1;
    }
    show_message(description, 2000);
    show_message(tr("Waiting for data..."), 10);
    // Parameter 184 is in seconds, so 2.5 gives 2500 ms. It is capped at 86400, one day, whose
    // milliseconds still fit 32 bits. Zero, negative and non-finite values give no waiting time.
    const uint32_t first_wait_ms =
        machine_param(184) > 0 && std::isfinite(machine_param(184))
            ? static_cast<uint32_t>(std::fmin(machine_param(184), 86400) * 1000)
            : 0;
    long total = 0;
    bool overrun = false, write_failed = false;
    uint32_t last_data = ms_clock(), last_report = ms_clock();
    char buf[RX_BLOCK];
    for (;;) {
        if (cancelled()) {
            hw::serial_close(fd);
            drop_file();
            show_message(tr("Download cancelled."), 3000);
            return -1;
        }
        pollfd pfd{fd, POLLIN, 0};
        // Waits at most one millisecond, so cancelling and the silence limits are checked often.
        // The result is not needed: a read that brings nothing just leaves the counters as they
        // are.
        poll(&pfd, 1, 1);
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            if (std::fwrite(buf, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
                write_failed = true;
                break;
            }
            total += n;
            last_data = ms_clock();
            // A full block suggests that data arrived faster than this loop fetched it. The
            // reception still runs to its end and is refused afterwards.
            if (n == RX_BLOCK) overrun = true;
        }
        if (ms_since(last_report) > PROGRESS_MS && total > 0) {
            show_count("%ld bytes received", total, 100);
            last_report = ms_clock();
        }
        // Two limits apply: the set waiting time before the first byte, and SILENCE_AFTER_DATA_MS
        // after that. If the last data came at 10000 ms, the loop ends once the clock has passed
        // 13000.
        const uint32_t quiet = ms_since(last_data);
        if ((total == 0 && quiet > first_wait_ms) || (total > 0 && quiet > SILENCE_AFTER_DATA_MS))
            break;
    }
    hw::serial_close(fd);
    if (total == 0 || write_failed) {
        drop_file();
        return -1;
    }
    if (overrun) {
        drop_file();
        show_message(tr("There were local buffer overruns.\nPossible data corruption."), 5000);
        return -1;
    }
    // Success is reported only after the received file has taken the target's place, since that
    // step can fail too.
    if (safe_write_finish(&w, true) != 0) return -1;
    show_count("Download complete.\n%ld bytes received", total, 3500);
    return 0;
}

int serial_send_file(const std::string& path) {
    FILE* file = osi_fopen(path.c_str(), "rb");
    if (!file) return -1;
    std::string description;
    const int fd = open_and_set(&description);
    if (fd < 0) {
        std::fclose(file);
        return -1;
    }
    show_message(description, 2000);
    long total = 0;
    uint32_t last_report = ms_clock();
    bool failed = false;
    char buf[TX_BLOCK];
    size_t n;
    while (!failed && (n = std::fread(buf, 1, sizeof buf, file)) > 0) {
        size_t done = 0;
        while (done < n) {
            if (cancelled()) {
                std::fclose(file);
                hw::serial_close(fd);
                show_message(tr("Upload cancelled."), 5000);
                return -1;
            }
            // The port may take only part of a block: if 4000 of 16384 bytes are accepted, the
            // next write starts at offset 4000. A full port or an interrupted call leads to a
            // short wait and another try; other errors end the sending.
            const ssize_t w = write(fd, buf + done, n - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                failed = true;
                break;
            } else {
                // The port takes nothing now: wait a moment for it to drain.
                pollfd pfd{fd, POLLOUT, 0};
                poll(&pfd, 1, 1);
            }
        }
        // Counts bytes handed to the port, which may not have left on the line yet.
        total += static_cast<long>(done);
        if (ms_since(last_report) > PROGRESS_MS) {
            show_count("%ld bytes sent", total, 100);
            last_report = ms_clock();
        }
    }
    // A read of zero bytes means either the end of the file or an error, so the error flag is
    // taken before closing the file discards it.
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    hw::serial_close(fd);
    if (failed || read_error) return -1;
    show_count("Upload complete.\nSent %ld bytes.", total, 3000);
    return 0;
}
