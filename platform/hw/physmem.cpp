#include "platform/hw/physmem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_doorbell.h"

namespace hw {
namespace {

class TDevMem : public TPhysMem {
  public:
    explicit TDevMem(std::string path) : path_(std::move(path)) {}

    int map(uint64_t phys, size_t size, uint8_t** window, int* error_number) override {
        *window = nullptr;
        *error_number = 0;
        if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDWR | O_SYNC);
        if (fd_ < 0) {
            *error_number = errno;
            return PHYSMEM_NO_DEVICE;
        }
        // A plain file that does not reach the window holds no card: mapping
        // it would fault on the first access past its end.
        struct stat st {};
        if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) < phys + size) {
            *error_number = ENXIO;
            return PHYSMEM_MAP_ERROR;
        }
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // The reserved range stays for the life of the program, so that the
        // fixed mapping below never lands on memory someone else owns.
        void* range = mmap(nullptr, 2 * page + size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (range == MAP_FAILED) {
            *error_number = errno;
            return PHYSMEM_NO_RANGE;
        }
        const size_t in_page = size_t(phys % page);
        uintptr_t start = (reinterpret_cast<uintptr_t>(range) + page - 1) / page * page;
        void* m = mmap(reinterpret_cast<void*>(start), in_page + size, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_FIXED, fd_, off_t(phys - in_page));
        if (m == MAP_FAILED) {
            *error_number = errno;
            return PHYSMEM_MAP_ERROR;
        }
        *window = static_cast<uint8_t*>(m) + in_page;
        return PHYSMEM_OK;
    }

  private:
    std::string path_;
    int fd_ = -1;
};

TPhysMem* g_installed = nullptr;

} // namespace

TPhysMem* devmem_physmem(const char* device_path) {
    // One provider per run: the descriptor and the ranges are kept for good.
    static TDevMem* provider = new TDevMem(device_path);
    return provider;
}

void physmem_written() {
    sim::doorbell_ring();
}

void set_physmem(TPhysMem* provider) {
    g_installed = provider;
}

TPhysMem& physmem() {
    if (g_installed) return *g_installed;
    const char* dev = std::getenv("ZPH10_PHYSMEM");
    if (dev && *dev) return *devmem_physmem(dev);
    return sim::machine_physmem();
}

} // namespace hw
