#pragma once

// The character device the KyronaSensor driver gives an attached device,
// served in-process over a USB device until the driver itself runs here.
// It keeps the driver's contract: exclusive open, binary 1,032-byte report
// records, writes that drop their last 8 bytes, the IOSS ioctls, control
// requests on endpoint 0 and the interface version handshake.

#include "os/devicenode.h"
#include "usb/usbhost.h"

#include <memory>
#include <mutex>
#include <string>

namespace CCoreSpace {

class VirtualSensorNode : public DeviceNode
{
public:
    // Holds `device` (opens it) for the node's life, as the driver does.
    // Null when the device cannot be held or has no interrupt IN pipe.
    static std::shared_ptr<VirtualSensorNode> Create(std::shared_ptr<UsbHost::Device> device);
    ~VirtualSensorNode() override;

    // The node name for instance `number` (0 … 255): "kyrona.%03d".
    static std::string NodeName(int number);

    int Open() override;
    void Close() override;
    ssize_t Read(void *buffer, size_t length, int timeoutMs) override;
    ssize_t Write(const void *buffer, size_t length) override;
    int Ioctl(unsigned long request, void *argument) override;
    void Interrupt() override;

    // State a test may look at.
    bool isOpen() const;
    bool binaryMode() const;
    int queueDepth() const;

private:
    explicit VirtualSensorNode(std::shared_ptr<UsbHost::Device> device);
    bool deviceGone() const;
    int controlRequest(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t *data,
                       uint32_t length, uint32_t *done);

    std::shared_ptr<UsbHost::Device> m_device;
    UsbHost::Interface *m_interface = nullptr;
    int m_inPipe = 0;
    int m_outPipe = 0;

    mutable std::mutex m_lock;
    bool m_open = false;
    int m_queueDepth = 0;
    bool m_binary = false;
    bool m_appendLineFeed = true;
    bool m_forceEndpointZero = false;
    size_t m_maxWrite = 256;
};

} // namespace CCoreSpace
