/*
 * Answers the PLC device's requests from memory inside the process. Requests go through ioctl,
 * which decodes little-endian 32-bit words from the caller's buffer and then changes or copies out
 * the driver's state; a refusal sets errno and returns -1, as a device call does. The status and
 * info blocks are not held here: they are read out of the card's memory, so their data region and
 * both lock regions must have been registered first. The handwheel table is shared with the card
 * through its port once one is set.
 */
#include "platform/sim/sim_plc_driver.h"

#include "platform/sim/sim_card.h"
#include "platform/sim/sim_doorbell.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace sim {
namespace {

int32_t get32(const uint8_t* b, int off) {
    return int32_t(uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
                   uint32_t(b[off + 3]) << 24);
}

void put32(uint8_t* b, int off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}

int fail(int error_number) {
    errno = error_number;
    return -1;
}

} // namespace

TSimPlcDriver::TSimPlcDriver(TResolver resolve) : resolve_(std::move(resolve)) {}

int TSimPlcDriver::open() {
    if (!installed_) return fail(ENOENT);
    // The returned descriptor is a fixed number that ioctl and close ignore; this count alone
    // tells how many opens are outstanding.
    ++open_count_;
    return 3;
}

void TSimPlcDriver::close(int) {
    --open_count_;
}

int32_t TSimPlcDriver::parameter(int group, int index) const {
    auto it = parameters_.find({group, index});
    return it == parameters_.end() ? 0 : it->second;
}

uint64_t TSimPlcDriver::region_address(int id) const {
    auto it = regions_.find(id);
    return it == regions_.end() ? 0 : it->second.phys;
}

void TSimPlcDriver::set_bit(int group, int index, bool on) {
    // The atomic read-modify-write keeps two callers that change different bits of one byte from
    // losing each other's change. Index 13 is bit 5 of byte 1, mask 0x20.
    std::atomic_ref<uint8_t> byte(bytes_[group][index / 8]);
    const uint8_t mask = uint8_t(1 << (index % 8));
    if (on)
        byte.fetch_or(mask);
    else
        byte.fetch_and(uint8_t(~mask));
}

// The block is treated as 64 pairs of stamp and state, and a zero stamp marks a free pair. The
// sample takes the first free one; with all 64 taken it is dropped.
void TSimPlcDriver::add_analyzer_sample(uint32_t stamp, uint32_t state) {
    for (int i = 0; i < 64; ++i)
        if (get32(analyzer_.data(), 8 * i) == 0) {
            put32(analyzer_.data(), 8 * i, stamp);
            put32(analyzer_.data(), 8 * i + 4, state);
            return;
        }
}

// Copies a registered block under the control's side of its lock pair, as the
// control itself would.
int TSimPlcDriver::read_block(int region, int own_lock, int card_lock, uint8_t* out, int size) {
    auto r = regions_.find(region);
    auto own = regions_.find(own_lock);
    auto card = regions_.find(card_lock);
    if (!resolve_ || r == regions_.end() || own == regions_.end() || card == regions_.end())
        return fail(ENXIO);
    uint8_t* block = resolve_(r->second.phys, r->second.size);
    uint8_t* own_flag = resolve_(own->second.phys, 1);
    uint8_t* card_flag = resolve_(card->second.phys, 1);
    if (!block || !own_flag || !card_flag || int(r->second.size) < size) return fail(ENXIO);
    std::atomic_ref<uint8_t> mine(*own_flag), theirs(*card_flag);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (;;) {
        // Our flag goes down before the wait, so the card is not held up by it and a timeout
        // leaves it down. It is raised before the second look at the card's flag: if the card
        // raised its own in between, the loop backs off and waits again.
        mine.store(0);
        while (theirs.load() != 0)
            if (std::chrono::steady_clock::now() > until) return fail(ETIMEDOUT);
        mine.store(1);
        if (theirs.load() == 0) break;
    }
    for (int i = 0; i < size; ++i)
        out[i] = std::atomic_ref<uint8_t>(block[i]).load();
    mine.store(0);
    return 0;
}

int TSimPlcDriver::ioctl(int, unsigned long request, void* arg) {
    using namespace hw;
    auto* b = static_cast<uint8_t*>(arg);
    switch (request) {
    case PLC_REQ_IDENTIFY:
        std::memset(b, 0, PLC_NAME_SIZE);
        std::strcpy(reinterpret_cast<char*>(b), "plc");
        return 0;
    case PLC_REQ_3:
        ++requests_3_;
        return 0;
    case PLC_REQ_LOAD_PROGRAM: {
        // The halves are made unsigned before they are widened, since a negative low word would
        // otherwise be sign-extended over the high half. The address is one of this process, so it
        // is read directly.
        uint64_t addr = uint32_t(get32(b, PLC_PROG_ADDR_LOW)) |
                        uint64_t(uint32_t(get32(b, PLC_PROG_ADDR_HIGH))) << 32;
        int32_t count = get32(b, PLC_PROG_BYTES);
        // The count is in bytes and must cover at least two whole words: 12 loads three words,
        // while 4 and 10 are refused.
        if (count < 8 || count % 4 != 0) return fail(EILSEQ);
        if (addr == 0) return fail(EFAULT);
        const auto* words = reinterpret_cast<const uint8_t*>(uintptr_t(addr));
        program_.resize(size_t(count / 4));
        for (size_t i = 0; i < program_.size(); ++i)
            program_[i] = uint32_t(get32(words, int(4 * i)));
        running_ = false;
        return 0;
    }
    case PLC_REQ_STOP:
        running_ = false;
        return 0;
    case PLC_REQ_RUN:
        if (program_.empty()) return fail(EILSEQ);
        running_ = true;
        return 0;
    case PLC_REQ_REGISTER_REGION: {
        int id = get32(b, 24);
        if (get32(b, 20) != 8 || id < 3 || id > 14) return fail(EINVAL);
        // Registering an id again replaces its address and size.
        regions_[id] = {uint32_t(get32(b, 8)), uint32_t(get32(b, 16))};
        return 0;
    }
    case PLC_REQ_START_VALUES:
        for (int i = 0; i < 4; ++i)
            start_values_[i] = get32(b, 4 * i);
        return 0;
    case PLC_REQ_SET_PARAMETER:
        parameters_[{get32(b, 0), get32(b, 4)}] = get32(b, 8);
        return 0;
    case PLC_REQ_READ_STATE:
        // Word 0: running; then the groups' bytes; then the message code.
        std::memset(b, 0, PLC_STATE_SIZE);
        put32(b, 0, running_ ? 1 : 0);
        for (int g = 0; g < SIM_PLC_GROUPS; ++g)
            std::memcpy(b + 4 + g * SIM_PLC_GROUP_BYTES, bytes_[g], SIM_PLC_GROUP_BYTES);
        // With 6 groups of 16 bytes the message code lands at offset 4 + 96 = 100.
        put32(b, 4 + SIM_PLC_GROUPS * SIM_PLC_GROUP_BYTES, uint32_t(message_code_));
        return 0;
    case PLC_REQ_SET_BIT:
    case PLC_REQ_GET_BIT: {
        int kind = get32(b, 4), index = get32(b, 8);
        // Only the first four groups can be addressed by bit, whereas the byte request below
        // reaches all six.
        if (kind < 0 || kind > 3 || index < 0 || index >= 8 * SIM_PLC_GROUP_BYTES)
            return fail(EINVAL);
        uint8_t& byte = bytes_[kind][index / 8];
        uint8_t mask = uint8_t(1 << (index % 8));
        if (request == PLC_REQ_SET_BIT)
            byte = get32(b, 12) ? byte | mask : byte & uint8_t(~mask);
        else
            put32(b, 12, byte & mask ? 1 : 0);
        return 0;
    }
    case PLC_REQ_GET_BYTE: {
        int group = get32(b, 4), byte = get32(b, 8);
        if (group < 0 || group >= SIM_PLC_GROUPS || byte < 0 || byte >= SIM_PLC_GROUP_BYTES)
            return fail(EINVAL);
        put32(b, 12, bytes_[group][byte]);
        return 0;
    }
    case PLC_REQ_MESSAGE_CODE:
        *static_cast<int32_t*>(arg) = message_code_;
        return 0;
    case PLC_REQ_READ_ANALYZER:
        std::memcpy(b, analyzer_.data(), PLC_ANALYZER_SIZE);
        return 0;
    case PLC_REQ_WRITE_ANALYZER:
        std::memcpy(analyzer_.data(), b, PLC_ANALYZER_SIZE);
        return 0;
    case PLC_REQ_WRITE_HANDWHEELS:
        std::memcpy(handwheels_.data(), b, PLC_HANDWHEEL_SIZE);
        if (handwheel_port_) {
            std::lock_guard<std::mutex> g(handwheel_port_->lock);
            std::memcpy(handwheel_port_->table, b, PLC_HANDWHEEL_SIZE);
        }
        doorbell_ring(); // an idle card takes the new table at once
        return 0;
    case PLC_REQ_READ_HANDWHEELS:
        // The card counts limit stops in the port's table, so the driver's copy is refreshed from
        // there before it is returned.
        if (handwheel_port_) {
            std::lock_guard<std::mutex> g(handwheel_port_->lock);
            std::memcpy(handwheels_.data(), handwheel_port_->table, PLC_HANDWHEEL_SIZE);
        }
        std::memcpy(b, handwheels_.data(), PLC_HANDWHEEL_SIZE);
        return 0;
    case PLC_REQ_READ_STATUS_BLOCK:
        std::memset(b, 0, PLC_STATUS_BLOCK_SIZE);
        // Only 66 bytes come from the card; whatever the block holds beyond them stays zero.
        return read_block(9, 10, 11, b, 66);
    case PLC_REQ_READ_INFO_BLOCK:
        return read_block(12, 13, 14, b, PLC_INFO_BLOCK_SIZE);
    default:
        return fail(ENOTTY);
    }
}

} // namespace sim
