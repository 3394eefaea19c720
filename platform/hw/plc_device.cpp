/*
 * Chooses which PLC driver device the control talks to and binds one to a device node by passing
 * calls straight to the system. An installed device comes first, then the node named in the
 * environment, then the simulated machine; the choice is made anew on each call.
 */
#include "platform/hw/plc_device.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/sim/sim_machine.h"

namespace hw {
namespace {

class TNodePlcDevice : public TPlcDevice {
  public:
    explicit TNodePlcDevice(std::string path) : path_(std::move(path)) {}
    int open() override { return ::open(path_.c_str(), O_RDONLY); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        return ::ioctl(fd, request, arg);
    }
    void close(int fd) override { ::close(fd); }

  private:
    std::string path_;
};

TPlcDevice* g_installed = nullptr;

} // namespace

TPlcDevice* node_plc_device(const char* path) {
    // Created once and never freed, so the path of the first call holds for the run.
    static TNodePlcDevice* device = new TNodePlcDevice(path);
    return device;
}

void set_plc_device(TPlcDevice* device) {
    g_installed = device;
}

TPlcDevice& plc_device() {
    if (g_installed) return *g_installed;
    const char* node = std::getenv("ZPH10_PLCDEV");
    if (node && *node) return *node_plc_device(node);
    return sim::machine_plc_device();
}

} // namespace hw
