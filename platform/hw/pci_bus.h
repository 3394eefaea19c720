// PCI bridge access in the form the card detection calls it: find the n-th
// bridge device, read a configuration register, read a base address register.
// Devices are read from /sys/bus/pci/devices (the root can be moved for tests).
#pragma once

#include <cstdint>
#include <string>

namespace hw {

constexpr uint16_t PLX_SUCCESS = 0x200;
constexpr uint16_t PLX_FAILED = 0x201;
constexpr uint16_t PLX_NOT_FOUND = 0x205;
constexpr uint16_t PLX_NO_DRIVER = 0x228;
constexpr uint16_t PLX_VENDOR_ID = 0x10B5;

struct TPciLocation {
    uint8_t bus = 255;
    uint8_t slot = 255;
    uint16_t device_id = 0xFFFF;
    uint16_t vendor_id = 0xFFFF;
    std::string serial; // empty: any
};

void pci_set_root(const std::string& dir);
const std::string& pci_root();

// Fills the location of the n-th bridge device (counted from 0) that matches
// the wildcards of loc. PLX_NOT_FOUND past the last one.
uint16_t plx_device_find(TPciLocation& loc, int n);
// A handle > 0 for the device at bus and slot.
uint16_t plx_device_open(const TPciLocation& loc, int* handle);
uint32_t plx_pci_register_read(uint8_t bus, uint8_t slot, int offset, uint16_t* status);
uint64_t plx_base_address(int handle, int bar, uint16_t* status);
void plx_device_close(int handle);

} // namespace hw
