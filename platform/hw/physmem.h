// Physical-memory windows: what the motion card's dual-port memory is mapped
// from. The default provider is the simulated machine (its card answers at the
// ISA address); ZPH10_PHYSMEM names a device such as /dev/mem for real cards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hw {

constexpr int PHYSMEM_OK = 0;
constexpr int PHYSMEM_NO_DEVICE = -1; // the memory device cannot be opened
constexpr int PHYSMEM_NO_RANGE = -2;  // no address range could be reserved
constexpr int PHYSMEM_MAP_ERROR = -3; // the mapping failed (error number kept)

class TPhysMem {
  public:
    virtual ~TPhysMem() = default;
    // Maps size bytes at physical address phys shared and read-write; *window
    // receives the address of the byte at phys. The mapping stays for the run.
    virtual int map(uint64_t phys, size_t size, uint8_t** window, int* error_number) = 0;
};

// The installed provider, else the one ZPH10_PHYSMEM selects.
TPhysMem& physmem();
// Installs a provider (tests); nullptr returns to the default.
void set_physmem(TPhysMem* provider);
// The provider over a memory device node (/dev/mem).
TPhysMem* devmem_physmem(const char* device_path);
// The control has written into a card window: the simulated card, asleep
// while its machine is idle, wakes to answer. Nothing for a real card.
void physmem_written();

} // namespace hw
