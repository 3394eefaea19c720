/*
 * Keeps a table of servo cards, numbered from 1, and reads each card's state through a local copy.
 * servo_detect_cards and servo_add_demo_card fill the table, servo_open readies a card's dual-port
 * window, and a refresh or poll copies the status and info blocks into shadow, for a real card
 * from the PLC driver if it answers and otherwise from the window under a lock. The Get methods
 * decode shadow alone, so their values are as old as the last read. The demo card uses shadow as
 * its own window. The servo_ functions at the end wrap this by card index and cope with empty
 * slots.
 */
#include "zph10/card/servo_card.h"
#include "zph10/setup/le_codec.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/hw/pci_bus.h"
#include "platform/hw/physmem.h"
#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dp_access.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_driver.h"

namespace {

// The sizes of the status and information blocks that the card publishes
// under their locks; the information block starts at its own lock byte.
constexpr int STATUS_SIZE = 66;
constexpr int INFO_BLOCK = DP_INFO_LOCK_OWN;
constexpr int INFO_SIZE = 24;

struct TPciRow {
    int type;
    uint16_t vendor, device, sub_vendor, sub_id;
};
constexpr TPciRow PCI_ROWS[3] = {
    {CARD_TYPE_PCI_9050_1, 0x10B5, 0x9050, 0x2950, 0x0001},
    {CARD_TYPE_PCI_9050_0, 0x10B5, 0x9050, 0x2950, 0x0000},
    {CARD_TYPE_PCI_5201, 0x10B5, 0x5201, 0x10B5, 0x9050},
};

struct TRegion {
    int id, offset, size;
};
// Regions may overlap: the one with id 12 covers bytes 1000 to 1023, and ids 13, 14, 8, 7, 3 and 4
// each name a single byte within it.
constexpr TRegion REGIONS[12] = {
    {5, 968, 30}, {3, 1011, 1}, {4, 1013, 1}, {6, 0, 896},    {7, 1005, 1},  {8, 1004, 1},
    {9, 900, 66}, {10, 896, 1}, {11, 897, 1}, {12, 1000, 24}, {13, 1000, 1}, {14, 1001, 1},
};

// Owns the cards. Slot 0 is unused, so an index is also the card number and 0 can mean none.
ServoCard* g_cards[SERVO_MAX_CARDS + 1];
bool g_cleared = false;
uint16_t g_last_plx_error = 0;

// Axes 0 to 4 have a full 12-byte row from offset 900. Axis 5 has only its position, at 960 to
// 963, directly before the tick counter at 964, so GetPosition accepts it and does its own range
// check.
bool per_axis(int axis) {
    return axis >= 0 && axis <= 4;
}

} // namespace

// --- ServoKRN4 ------------------------------------------------------------

int ServoKRN4::Open() {
    uint8_t* w = nullptr;
    int error_number = 0;
    int r = hw::physmem().map(base_address, DP_WINDOW_SIZE, &w, &error_number);
    if (r == hw::PHYSMEM_NO_DEVICE) {
        std::printf("ZPH10: Cannot open /dev/mem.\n");
        return -1;
    }
    if (r == hw::PHYSMEM_NO_RANGE) {
        std::printf("ZPH10: Cannot allocate DP mem");
        return -1;
    }
    if (r != hw::PHYSMEM_OK) {
        std::printf("ZPH10: mmap error\n");
        std::printf("Error: %s\n", std::strerror(error_number));
        return -1;
    }
    window = w;
    // The result is not checked: without the driver, ReadStatus and ReadInfo can still work
    // through the window.
    RegisterRegions();
    // Checks that memory answers at the address by writing and reading back each byte value. The
    // lock byte is left at 255, which would read as a held lock, so the stores below must clear it
    // before use.
    for (int v = 0; v < 256; ++v) {
        dp_store(window, DP_INFO_LOCK_OWN, uint8_t(v));
        if (dp_load(window, DP_INFO_LOCK_OWN) != v) return -1;
    }
    offline = 0;
    dp_store(window, DP_STATUS_LOCK_CARD, 0);
    dp_store(window, DP_INFO_LOCK_CARD, 0);
    dp_store(window, DP_STATUS_LOCK_OWN, 0);
    dp_store(window, DP_INFO_LOCK_OWN, 0);
    return 0;
}

// Each record holds little-endian words: address at 8, size at 16, the constant 8 at 20 and id at
// 24. A base of 0xE0000000 with offset 900 (0x384) gives 84 03 00 E0 from byte 8. The first
// refusal ends the loop and is returned.
int ServoKRN4::RegisterRegions() {
    for (const TRegion& row : REGIONS) {
        uint8_t rec[36] = {};
        // The record carries 32-bit physical addresses; card windows lie below 4 GiB.
        uint32_t phys = uint32_t(base_address + uintptr_t(row.offset));
        for (int i = 0; i < 4; ++i) {
            rec[8 + i] = uint8_t(phys >> (8 * i));
            rec[16 + i] = uint8_t(uint32_t(row.size) >> (8 * i));
            rec[20 + i] = uint8_t(8u >> (8 * i));
            rec[24 + i] = uint8_t(uint32_t(row.id) >> (8 * i));
        }
        int r = plcdev_register_region(rec);
        if (r != 0) return r;
    }
    return 0;
}

// Two-flag handshake: raise our flag only while the card's is down, then look again, since the
// card may have raised its own in between. If so, ours is dropped before waiting, so the two sides
// do not block each other. The timeout runs from the first attempt over all rounds. With the card
// offline or no window it reports success without touching the flags, so callers test window
// themselves.
int ServoKRN4::lock(int own, int card) {
    if (offline || !window) return 0;
    const uint32_t start = ms_clock();
    for (;;) {
        dp_store(window, own, 0);
        while (dp_load(window, card) != 0) {
            if (ms_since(start) > CARD_LOCK_TIMEOUT_MS) return STATUS_CARD_NO_ANSWER;
            card_wait_round();
        }
        dp_store(window, own, 1);
        if (dp_load(window, card) == 0) return 0;
    }
}

void ServoKRN4::unlock(int own) {
    if (window) dp_store(window, own, 0);
}

int ServoKRN4::LockStatus() {
    return lock(DP_STATUS_LOCK_OWN, DP_STATUS_LOCK_CARD);
}
int ServoKRN4::LockInfo() {
    return lock(DP_INFO_LOCK_OWN, DP_INFO_LOCK_CARD);
}
void ServoKRN4::UnlockStatus() {
    unlock(DP_STATUS_LOCK_OWN);
}
void ServoKRN4::UnlockInfo() {
    unlock(DP_INFO_LOCK_OWN);
}

// Leaves card state 254 and run state 0 in shadow for the Get methods to report; the other bytes
// keep their last values.
void ServoKRN4::mark_no_answer() {
    shadow[1012] = 0;
    shadow[1013] = 254;
}

// The driver is asked first, and only the first 66 of its 384 bytes are used. On a timeout the
// status block in shadow stays as it was and only the two state bytes change.
void ServoKRN4::ReadStatus() {
    uint8_t buffer[384];
    if (plcdev_read_status_block(buffer) == 0) {
        std::memcpy(shadow + DP_STATUS_BLOCK, buffer, STATUS_SIZE);
        return;
    }
    if (!window) return;
    if (LockStatus() != 0) {
        UnlockStatus();
        mark_no_answer();
        return;
    }
    for (int i = 0; i < STATUS_SIZE; ++i)
        shadow[DP_STATUS_BLOCK + i] = dp_load(window, DP_STATUS_BLOCK + i);
    UnlockStatus();
}

void ServoKRN4::ReadInfo() {
    uint8_t buffer[INFO_SIZE];
    if (plcdev_read_info_block(buffer) == 0) {
        std::memcpy(shadow + INFO_BLOCK, buffer, INFO_SIZE);
        return;
    }
    if (!window) return;
    if (LockInfo() != 0) {
        UnlockInfo();
        mark_no_answer();
        return;
    }
    for (int i = 0; i < INFO_SIZE; ++i)
        shadow[INFO_BLOCK + i] = dp_load(window, INFO_BLOCK + i);
    UnlockInfo();
}

void ServoKRN4::Refresh(uint8_t status, uint8_t info) {
    if (status) ReadStatus();
    if (info) ReadInfo();
}

void ServoKRN4::RefreshAll() {
    ReadStatus();
    ReadInfo();
}

int32_t ServoKRN4::GetPosition(int axis) {
    if (axis < 0 || axis > 5) return 0;
    const uint8_t* s = shadow + 900 + 12 * axis;
    // Joined as unsigned bytes, so no shift runs into a sign bit: FE FF FF FF becomes 0xFFFFFFFE
    // and then -2.
    return int32_t(uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 |
                   uint32_t(s[3]) << 24);
}

int16_t ServoKRN4::GetError(int axis) {
    return per_axis(axis) ? le::get_i16(shadow, 904 + 12 * axis) : 0;
}
int16_t ServoKRN4::GetSum(int axis) {
    return per_axis(axis) ? le::get_i16(shadow, 906 + 12 * axis) : 0;
}
int16_t ServoKRN4::GetDelta(int axis) {
    return per_axis(axis) ? le::get_i16(shadow, 908 + 12 * axis) : 0;
}
int ServoKRN4::GetPidOut(int axis) {
    // The byte is biased by 128: 0 is -128, 128 is 0 and 255 is 127.
    return per_axis(axis) ? int(shadow[910 + 12 * axis]) - 128 : 0;
}
int ServoKRN4::GetAxisStatus(int axis) {
    return per_axis(axis) ? shadow[911 + 12 * axis] : 0;
}
uint16_t ServoKRN4::GetTickCounter() {
    return uint16_t(shadow[964] | shadow[965] << 8);
}
uint32_t ServoKRN4::GetSequence() {
    return uint32_t(shadow[1008]) | uint32_t(shadow[1009]) << 8 | uint32_t(shadow[1010]) << 16;
}
int ServoKRN4::GetRunState() {
    return shadow[1012];
}
int ServoKRN4::GetCardState() {
    return shadow[1013];
}
int ServoKRN4::GetStatus1014() {
    return shadow[1014];
}

void ServoKRN4::GetStatusBytes(int* run_state, int* card_state, int* third) {
    if (run_state) *run_state = shadow[1012];
    if (card_state) *card_state = shadow[1013];
    if (third) *third = shadow[1014];
}

// The Poll methods read the info block afresh before answering, so they can wait as long as the
// lock timeout; the Get methods do not touch the card.
int ServoKRN4::PollRunState() {
    ReadInfo();
    return GetRunState();
}
int ServoKRN4::PollCardState() {
    ReadInfo();
    return GetCardState();
}
int ServoKRN4::PollStatus1014() {
    ReadInfo();
    return GetStatus1014();
}
void ServoKRN4::PollStatusBytes(int* run_state, int* card_state, int* third) {
    ReadInfo();
    GetStatusBytes(run_state, card_state, third);
}
int16_t ServoKRN4::GetSyncOpId() {
    return le::get_i16(shadow, 1018);
}
int ServoKRN4::GetExecChannel() {
    return shadow[1020];
}

// The window stays mapped. Once offline is set, lock returns at once, so the flags cleared here
// are not raised again by later reads.
void ServoKRN4::Close() {
    offline = 1;
    if (!window) return;
    dp_store(window, DP_STATUS_LOCK_CARD, 0);
    dp_store(window, DP_INFO_LOCK_CARD, 0);
    dp_store(window, DP_STATUS_LOCK_OWN, 0);
    dp_store(window, DP_INFO_LOCK_OWN, 0);
}

// --- ServoKRN4Demo ----------------------------------------------------------

int ServoKRN4Demo::Open() {
    // The window is shadow itself, so the lock and the reads work on ordinary memory. The card's
    // lock bytes must start at 0, as no card is there to lower them.
    base_address = reinterpret_cast<uintptr_t>(shadow);
    window = shadow;
    shadow[DP_STATUS_LOCK_CARD] = 0;
    shadow[DP_INFO_LOCK_CARD] = 0;
    shadow[DP_STATUS_LOCK_OWN] = 0;
    shadow[DP_INFO_LOCK_OWN] = 0;
    return 0;
}

void ServoKRN4Demo::ReadStatus() {
    if (!window) return;
    // Source and destination are the same bytes after Open, hence memmove: memcpy does not allow
    // overlap.
    if (LockStatus() == 0)
        std::memmove(shadow + DP_STATUS_BLOCK, window + DP_STATUS_BLOCK, STATUS_SIZE);
    UnlockStatus();
}

void ServoKRN4Demo::ReadInfo() {
    if (!window) return;
    if (LockInfo() == 0) std::memmove(shadow + INFO_BLOCK, window + INFO_BLOCK, INFO_SIZE);
    UnlockInfo();
}

void ServoKRN4Demo::Refresh(uint8_t status, uint8_t info) {
    if (status) ReadStatus();
    if (info) ReadInfo();
}

void ServoKRN4Demo::RefreshAll() {
    ReadStatus();
    ReadInfo();
}

// --- card table and API -------------------------------------------------------

ServoCard* servo_create_card(uint8_t type) {
    ServoCard* card = type == CARD_TYPE_DEMO
                          ? static_cast<ServoCard*>(new (std::nothrow) ServoKRN4Demo)
                          : static_cast<ServoCard*>(new (std::nothrow) ServoKRN4);
    if (card) card->type = type;
    return card;
}

ServoCard* servo_card(int index) {
    return index >= 1 && index <= SERVO_MAX_CARDS ? g_cards[index] : nullptr;
}

uint16_t servo_last_plx_error() {
    return g_last_plx_error;
}

int servo_find_base_address(ServoCard* card) {
    card->base_address = 0;
    if (card->type == CARD_TYPE_ISA) {
        card->base_address = ISA_CARD_ADDRESS;
        return 0;
    }
    hw::TPciLocation loc;
    loc.bus = uint8_t(card->bus);
    loc.slot = uint8_t(card->slot);
    int handle = 0;
    uint16_t status = hw::plx_device_open(loc, &handle);
    if (status == hw::PLX_SUCCESS) {
        uint64_t bar = hw::plx_base_address(handle, 2, &status);
        if (status == hw::PLX_SUCCESS) card->base_address = uintptr_t(bar);
        hw::plx_device_close(handle);
    }
    if (status != hw::PLX_SUCCESS) {
        g_last_plx_error = status;
        return -4;
    }
    return 0;
}

// Rebuilds the table from nothing, deleting the old cards, demo cards included, so pointers from
// servo_card must not be kept across a call.
int servo_detect_cards() {
    if (!g_cleared) {
        for (int i = 1; i <= SERVO_MAX_CARDS; ++i)
            g_cards[i] = nullptr;
        g_cleared = true;
    }
    for (int i = 1; i <= SERVO_MAX_CARDS; ++i) {
        delete g_cards[i];
        g_cards[i] = nullptr;
    }
    int next = 1;
    int device_number = 0;
    uint16_t status;
    for (;;) {
        hw::TPciLocation loc;
        status = hw::plx_device_find(loc, device_number);
        if (status != hw::PLX_SUCCESS || next == 16) break;
        // Advanced before the tests, or a device skipped by continue would be looked up again
        // without end.
        ++device_number;
        uint16_t reg_status;
        uint32_t reg = hw::plx_pci_register_read(loc.bus, loc.slot, 0x2C, &reg_status);
        if (reg_status != hw::PLX_SUCCESS) continue;
        // Register 0x2C holds the subsystem vendor in its low half: 0x00012950 splits into 0x2950
        // and 0x0001, the first row of PCI_ROWS.
        uint16_t sub_vendor = uint16_t(reg & 0xFFFF), sub_id = uint16_t(reg >> 16);
        const TPciRow* row = nullptr;
        for (const TPciRow& r : PCI_ROWS)
            if (r.vendor == loc.vendor_id && r.device == loc.device_id &&
                r.sub_vendor == sub_vendor && r.sub_id == sub_id) {
                row = &r;
                break;
            }
        if (!row) continue;
        ServoCard* card = servo_create_card(uint8_t(row->type));
        if (!card) return -1;
        card->bus = loc.bus;
        card->slot = loc.slot;
        card->index = next;
        card->subsystem_vendor_id = sub_vendor;
        card->subsystem_id = sub_id;
        g_cards[next++] = card;
        // A failed lookup does not drop the card; it stays in the table with address 0.
        servo_find_base_address(card);
    }
    // The ISA card is entered without a probe, after the last PCI card: two PCI cards make it
    // index 3. Whether it answers shows only in Open.
    if (next < 15) {
        ServoCard* card = servo_create_card(CARD_TYPE_ISA);
        if (!card) return -1;
        card->index = next;
        card->bus = -1;
        card->slot = ISA_CARD_SLOT;
        g_cards[next] = card;
        servo_find_base_address(card);
    }
    return status == hw::PLX_NO_DRIVER ? -5 : 0;
}

// Either sign names the same card: -3 and 3 both give 3, or 0 if that slot is empty.
int servo_find_card(int negated_index) {
    if (negated_index == 0 || negated_index < -SERVO_MAX_CARDS || negated_index > SERVO_MAX_CARDS)
        return -2;
    int index = negated_index < 0 ? -negated_index : negated_index;
    return g_cards[index] ? index : 0;
}

int servo_get_base_address(int index, uintptr_t* address) {
    ServoCard* card = servo_card(index);
    *address = card ? card->base_address : 0;
    return card ? 0 : -3;
}

int servo_get_dual_port(int index, uint8_t** window) {
    ServoCard* card = servo_card(index);
    *window = card ? card->window : nullptr;
    return card ? 0 : -3;
}

void servo_refresh(int index) {
    if (ServoCard* c = servo_card(index)) c->RefreshAll();
}

void servo_refresh_info(int index) {
    if (ServoCard* c = servo_card(index)) c->ReadInfo();
}

// Here and in the getters below, a missing card gives 0, which looks the same as a true 0;
// servo_card tells them apart.
int32_t servo_axis_position(int index, int axis) {
    ServoCard* c = servo_card(index);
    return c ? c->GetPosition(axis) : 0;
}
int16_t servo_axis_error(int index, int axis) {
    ServoCard* c = servo_card(index);
    return c ? c->GetError(axis) : 0;
}
int16_t servo_axis_sum(int index, int axis) {
    ServoCard* c = servo_card(index);
    return c ? c->GetSum(axis) : 0;
}
int16_t servo_axis_delta(int index, int axis) {
    ServoCard* c = servo_card(index);
    return c ? c->GetDelta(axis) : 0;
}
int servo_axis_pid_out(int index, int axis) {
    ServoCard* c = servo_card(index);
    return c ? c->GetPidOut(axis) : 0;
}
int servo_axis_status(int index, int axis) {
    ServoCard* c = servo_card(index);
    return c ? c->GetAxisStatus(axis) : 0;
}
uint16_t servo_tick_counter(int index) {
    ServoCard* c = servo_card(index);
    return c ? c->GetTickCounter() : 0;
}
uint32_t servo_sequence(int index) {
    ServoCard* c = servo_card(index);
    return c ? c->GetSequence() : 0;
}
int servo_card_state(int index) {
    ServoCard* c = servo_card(index);
    return c ? c->GetCardState() : 0;
}
int servo_poll_card_state(int index) {
    ServoCard* c = servo_card(index);
    return c ? c->PollCardState() : 0;
}
int16_t servo_sync_op_id(int index) {
    ServoCard* c = servo_card(index);
    return c ? c->GetSyncOpId() : 0;
}
int servo_exec_channel(int index) {
    ServoCard* c = servo_card(index);
    return c ? c->GetExecChannel() : 0;
}
int servo_card_type(int index) {
    ServoCard* c = servo_card(index);
    return c ? c->type : 0;
}

int servo_status_bytes(int index, int* run_state, int* card_state, int* third) {
    ServoCard* c = servo_card(index);
    if (!c) return -3;
    c->GetStatusBytes(run_state, card_state, third);
    return 0;
}

int servo_open(int index) {
    ServoCard* c = servo_card(index);
    return c ? c->Open() : 0;
}

// Takes the lowest empty slot. Call it after servo_detect_cards, which would delete the demo card.
int servo_add_demo_card() {
    int index = 1;
    while (index <= SERVO_MAX_CARDS && g_cards[index])
        ++index;
    if (index < 15) {
        ServoCard* card = servo_create_card(CARD_TYPE_DEMO);
        if (!card) return -1;
        card->index = index;
        card->bus = -1;
        card->slot = -1;
        card->base_address = uintptr_t(-1);
        g_cards[index] = card;
    }
    return index;
}

void servo_mark_offline(int index) {
    if (ServoCard* c = servo_card(index)) c->Close();
}
