// The PLC driver device: every request of the control to the extended PLC goes
// through this interface. The default is the simulated driver of the simulated
// machine; ZPH10_PLCDEV names a real node (/dev/plc) instead.
#pragma once

namespace hw {

class TPlcDevice {
  public:
    virtual ~TPlcDevice() = default;
    // A descriptor >= 0, or -1 with errno set.
    virtual int open() = 0;
    // The driver's result (0 success), or -1 with errno set.
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void close(int fd) = 0;
};

TPlcDevice& plc_device();
// Installs a device (tests); nullptr returns to the default.
void set_plc_device(TPlcDevice* device);
// The binding to a real device node.
TPlcDevice* node_plc_device(const char* path);

} // namespace hw
