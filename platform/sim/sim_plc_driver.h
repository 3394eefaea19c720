// The simulated PLC driver: answers every request of the PLC device in
// process, holding the extended PLC's program, bits and bytes, message code,
// logic-analyser block and keyboard-handwheel table, and reading the card's
// status and information blocks through the dual-port regions registered with it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/hw/plc_device.h"
#include "platform/hw/plc_requests.h"

namespace sim {

struct THandwheelPort;

constexpr int SIM_PLC_GROUPS = 6;
constexpr int SIM_PLC_GROUP_BYTES = 16;

class TSimPlcDriver : public hw::TPlcDevice {
  public:
    // Turns a registered physical address into memory (the simulated card's).
    using TResolver = std::function<uint8_t*(uint64_t phys, size_t size)>;
    explicit TSimPlcDriver(TResolver resolve = {});

    int open() override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void close(int fd) override;

    // A driver that is not installed: open fails with ENOENT.
    void set_installed(bool installed) { installed_ = installed; }

    // What the control has given it.
    bool running() const { return running_; }
    const std::vector<uint32_t>& program() const { return program_; }
    const int32_t* start_values() const { return start_values_; }
    int32_t parameter(int group, int index) const;
    int requests_3() const { return requests_3_; }
    int open_descriptors() const { return open_count_; }
    uint64_t region_address(int id) const;
    const uint8_t* analyzer() const { return analyzer_.data(); }
    const uint8_t* handwheels() const { return handwheels_.data(); }

    // The PLC's side (tests, tools).
    void set_byte(int group, int byte, uint8_t value) { bytes_[group][byte] = value; }
    uint8_t get_byte(int group, int byte) const { return bytes_[group][byte]; }
    // Bit `index` of a group, set from another thread than the control's.
    void set_bit(int group, int index, bool on);
    void set_message_code(int32_t code) { message_code_ = code; }
    void add_analyzer_sample(uint32_t stamp, uint32_t state);
    // The card that follows the handwheel table: writes and reads go to its
    // port (under its lock) instead of the driver's own copy.
    void set_handwheel_port(THandwheelPort* port) { handwheel_port_ = port; }

  private:
    struct TRegion {
        uint64_t phys;
        uint32_t size;
    };
    int read_block(int region, int own_lock, int card_lock, uint8_t* out, int size);

    TResolver resolve_;
    bool installed_ = true;
    int open_count_ = 0;
    bool running_ = false;
    std::vector<uint32_t> program_;
    int32_t start_values_[4] = {};
    std::map<std::pair<int, int>, int32_t> parameters_;
    std::map<int, TRegion> regions_;
    uint8_t bytes_[SIM_PLC_GROUPS][SIM_PLC_GROUP_BYTES] = {};
    int32_t message_code_ = 0;
    int requests_3_ = 0;
    std::array<uint8_t, hw::PLC_ANALYZER_SIZE> analyzer_{};
    std::array<uint8_t, hw::PLC_HANDWHEEL_SIZE> handwheels_{};
    THandwheelPort* handwheel_port_ = nullptr;
};

} // namespace sim
