/*
 * Looks up PCI devices in a sysfs-style directory tree and reads their ids, registers and resource
 * addresses from plain files. Finding, opening and register reads each scan the tree afresh into a
 * sorted list, so no device data is cached between calls. Opening stores just the device's
 * directory in a process-wide table; the handle it returns is what the base address read and the
 * close take. That table and the root path are shared without locking.
 */
#include "platform/hw/pci_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace hw {
namespace {

namespace fs = std::filesystem;

std::string g_root = "/sys/bus/pci/devices";

struct TDevice {
    std::string dir;
    uint8_t bus;
    uint8_t slot;
    uint16_t vendor;
    uint16_t device;
};

struct TOpen {
    std::string dir;
};
std::vector<TOpen> g_open; // handle = index + 1

bool read_hex_file(const fs::path& path, uint32_t* value) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text)) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    // No hex digit was consumed. Base 16 accepts an optional 0x, so "0x1234" and "1234" both give
    // 0x1234.
    if (end == text.c_str()) return false;
    *value = uint32_t(v);
    return true;
}

// Entries are named domain:bus:slot.function.
bool parse_name(const std::string& name, uint8_t* bus, uint8_t* slot) {
    unsigned dom, b, s, f;
    if (std::sscanf(name.c_str(), "%x:%x:%x.%x", &dom, &b, &s, &f) != 4) return false;
    *bus = uint8_t(b);
    *slot = uint8_t(s);
    return true;
}

std::vector<TDevice> list_devices() {
    std::vector<TDevice> out;
    std::error_code ec;
    if (!fs::is_directory(g_root, ec)) return out;
    for (const auto& entry : fs::directory_iterator(g_root, ec)) {
        TDevice d;
        d.dir = entry.path().string();
        uint32_t vendor, device;
        if (!parse_name(entry.path().filename().string(), &d.bus, &d.slot)) continue;
        if (!read_hex_file(entry.path() / "vendor", &vendor) ||
            !read_hex_file(entry.path() / "device", &device))
            continue;
        d.vendor = uint16_t(vendor);
        d.device = uint16_t(device);
        out.push_back(d);
    }
    // Directory iteration has no defined order; sorting by path keeps the n-th match the same from
    // scan to scan.
    std::sort(out.begin(), out.end(),
              [](const TDevice& a, const TDevice& b) { return a.dir < b.dir; });
    return out;
}

// Functions of one slot share bus and slot, so the first in path order is returned. The pointer
// refers into the caller's list and lives no longer than it.
const TDevice* find_at(const std::vector<TDevice>& all, uint8_t bus, uint8_t slot) {
    for (const auto& d : all)
        if (d.bus == bus && d.slot == slot) return &d;
    return nullptr;
}

} // namespace

void pci_set_root(const std::string& dir) {
    g_root = dir;
}
const std::string& pci_root() {
    return g_root;
}

uint16_t plx_device_find(TPciLocation& loc, int n) {
    int seen = 0;
    for (const auto& d : list_devices()) {
        if (d.vendor != PLX_VENDOR_ID) continue;
        if (loc.bus != 255 && loc.bus != d.bus) continue;
        if (loc.slot != 255 && loc.slot != d.slot) continue;
        if (loc.device_id != 0xFFFF && loc.device_id != d.device) continue;
        if (loc.vendor_id != 0xFFFF && loc.vendor_id != d.vendor) continue;
        // With n = 1 the first match compares 0 and is passed over, the second compares 1 and
        // fills loc. The fill replaces the wildcards, so a search for the next n needs them set
        // again.
        if (seen++ == n) {
            loc.bus = d.bus;
            loc.slot = d.slot;
            loc.device_id = d.device;
            loc.vendor_id = d.vendor;
            return PLX_SUCCESS;
        }
    }
    return PLX_NOT_FOUND;
}

uint16_t plx_device_open(const TPciLocation& loc, int* handle) {
    auto all = list_devices();
    const TDevice* d = find_at(all, loc.bus, loc.slot);
    if (!d) {
        *handle = 0;
        return PLX_NOT_FOUND;
    }
    g_open.push_back({d->dir});
    *handle = int(g_open.size());
    return PLX_SUCCESS;
}

uint32_t plx_pci_register_read(uint8_t bus, uint8_t slot, int offset, uint16_t* status) {
    auto all = list_devices();
    const TDevice* d = find_at(all, bus, slot);
    *status = PLX_FAILED;
    // Only whole, aligned 32-bit registers are read; offset 6, for example, returns 0 with
    // PLX_FAILED.
    if (!d || offset < 0 || offset % 4 != 0) return 0;
    std::ifstream in(fs::path(d->dir) / "config", std::ios::binary);
    uint8_t b[4];
    if (in && in.seekg(offset) && in.read(reinterpret_cast<char*>(b), 4)) {
        *status = PLX_SUCCESS;
        // Configuration space is little-endian: bytes 34 12 78 56 give 0x56781234 on any host.
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    // Without a readable configuration space the subsystem register is
    // composed from the separate id files.
    uint32_t sv, sd;
    if (offset == 0x2C && read_hex_file(fs::path(d->dir) / "subsystem_vendor", &sv) &&
        read_hex_file(fs::path(d->dir) / "subsystem_device", &sd)) {
        *status = PLX_SUCCESS;
        return (sv & 0xFFFF) | (sd & 0xFFFF) << 16;
    }
    return 0;
}

uint64_t plx_base_address(int handle, int bar, uint16_t* status) {
    *status = PLX_FAILED;
    if (handle < 1 || handle > int(g_open.size()) || g_open[handle - 1].dir.empty() || bar < 0 ||
        bar > 5)
        return 0;
    std::ifstream in(fs::path(g_open[handle - 1].dir) / "resource");
    std::string line;
    // The file has one line per region, so bar 2 reads three lines and keeps the third.
    for (int i = 0; i <= bar; ++i)
        if (!std::getline(in, line)) return 0;
    // Parsing stops at the first space, which leaves the start address, the line's first column.
    unsigned long long start = std::strtoull(line.c_str(), nullptr, 16);
    *status = PLX_SUCCESS;
    return start;
}

void plx_device_close(int handle) {
    // The entry is emptied, not erased, because erasing would shift the index behind every later
    // handle. An empty dir marks the handle closed.
    if (handle >= 1 && handle <= int(g_open.size())) g_open[handle - 1].dir.clear();
}

} // namespace hw
