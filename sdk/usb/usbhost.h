#pragma once

// User-space access to USB devices, shaped like the host interfaces the
// SDK's direct path was written for: a device with configurations and
// interfaces, each interface with numbered pipes (1 …), pipe reads and writes,
// and control requests on the default pipe. Two kinds of device stand behind
// it: HID devices reached through hidapi over hidraw, and the virtual devices
// attached to the in-process virtual bus.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace CCoreSpace {
namespace UsbHost {

enum Direction : uint8_t
{
    kDirectionOut = 0,
    kDirectionIn = 1
};
enum TransferType : uint8_t
{
    kTransferControl = 0,
    kTransferIsochronous = 1,
    kTransferBulk = 2,
    kTransferInterrupt = 3
};

struct PipeProperties
{
    uint8_t direction = kDirectionOut;
    uint8_t number = 0;
    uint8_t transferType = kTransferControl;
    uint16_t maxPacketSize = 0;
    uint8_t interval = 0;
};

class Interface
{
public:
    virtual ~Interface() = default;
    virtual bool OpenInterface() = 0;
    virtual void CloseInterface() = 0;
    virtual int EndpointCount() = 0;
    virtual bool GetPipeProperties(int pipe, PipeProperties *properties) = 0;
    // Bytes read (at most `length`; longer reports are cut), or a negative
    // errno: -ETIMEDOUT, -EINTR when AbortPipe ended the wait, -ENODEV when
    // the device is gone. `timeoutMs` -1 waits without limit.
    virtual int ReadPipe(int pipe, uint8_t *buffer, int length, int timeoutMs) = 0;
    virtual bool WritePipe(int pipe, const uint8_t *buffer, int length) = 0;
    // Ends a ReadPipe that is waiting, now or the next one to start.
    virtual void AbortPipe(int pipe) = 0;
};

class Device
{
public:
    virtual ~Device() = default;
    virtual uint16_t VendorId() const = 0;
    virtual uint16_t ProductId() const = 0;
    // False when another client holds the device (or it is gone).
    virtual bool OpenDevice() = 0;
    virtual void CloseDevice() = 0;
    virtual bool IsAttached() const = 0;
    virtual int ConfigurationCount() = 0;
    // The configuration value of configuration `index` is applied; false
    // when it has no interface.
    virtual bool SetConfiguration(int index) = 0;
    virtual int InterfaceCount() = 0;
    virtual Interface *GetInterface(int index) = 0;
    // A request on the default pipe; `done` receives the bytes moved.
    virtual bool ControlRequest(uint8_t requestType, uint8_t request, uint16_t value,
                                uint16_t index, uint8_t *data, uint16_t length, int *done) = 0;
};

// Devices with these ids: virtual devices first, then HID devices.
std::vector<std::shared_ptr<Device>> MatchDevices(uint16_t vendorId, uint16_t productId);

// hidapi's device paths for these ids. False only when hidapi cannot start.
bool EnumerateHid(uint16_t vendorId, uint16_t productId, std::vector<std::string> *paths);

// The HID device at a path EnumerateHid gave. Its control requests carry
// the HID class requests only: GET_REPORT and SET_REPORT of input, output and
// feature reports on interface 0.
std::shared_ptr<Device> OpenHidPath(const std::string &path, uint16_t vendorId, uint16_t productId);

} // namespace UsbHost
} // namespace CCoreSpace
