/*
 * Serves open, read, write and ioctl calls on top of a USB device's interrupt IN pipe and, where
 * there is one, its interrupt OUT pipe. Create() holds the device and finds the pipes once. Open()
 * resets the session settings, Ioctl() changes them, and Read() and Write() copy what they need
 * under m_lock before they start a transfer. The lock is free during transfers, so a blocked read
 * does not hold up the other calls.
 */
#include "virtualsensornode.h"

#include "usb/sensornode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace CCoreSpace {

std::shared_ptr<VirtualSensorNode>
VirtualSensorNode::Create(std::shared_ptr<UsbHost::Device> device)
{
    // A device that cannot be opened is left alone: no node exists yet whose destructor would
    // close it.
    if (!device || !device->OpenDevice())
        return nullptr;
    std::shared_ptr<VirtualSensorNode> node(new VirtualSensorNode(device));
    // Dropping the only reference runs the destructor, which closes the device opened above.
    if (!node->m_inPipe)
        return nullptr;
    return node;
}

VirtualSensorNode::VirtualSensorNode(std::shared_ptr<UsbHost::Device> device)
    : m_device(std::move(device))
{
    // A constructor cannot return a failure, so each early return leaves m_inPipe at 0, which
    // Create() takes as the sign to give up.
    if (!m_device->SetConfiguration(0) || m_device->InterfaceCount() < 1)
        return;
    m_interface = m_device->GetInterface(0);
    if (!m_interface || !m_interface->OpenInterface())
        return;
    // Pipes count from 1, which leaves 0 free to mean none. The first interrupt pipe in each
    // direction wins; a missing OUT pipe is allowed, as Write() then goes through endpoint 0.
    for (int pipe = 1; pipe <= m_interface->EndpointCount(); ++pipe) {
        UsbHost::PipeProperties p;
        if (!m_interface->GetPipeProperties(pipe, &p) ||
            p.transferType != UsbHost::kTransferInterrupt)
            continue;
        if (p.direction == UsbHost::kDirectionIn && !m_inPipe)
            m_inPipe = pipe;
        if (p.direction == UsbHost::kDirectionOut && !m_outPipe)
            m_outPipe = pipe;
    }
}

VirtualSensorNode::~VirtualSensorNode()
{
    if (m_interface)
        m_interface->CloseInterface();
    m_device->CloseDevice();
}

std::string VirtualSensorNode::NodeName(int number)
{
    char name[16];
    // The clamp keeps the number at three digits: 7 gives .007, and 300 gives .255.
    std::snprintf(name, sizeof name, "%s.%03d", kSensorNodePrefix, std::clamp(number, 0, 255));
    return name;
}

bool VirtualSensorNode::deviceGone() const
{
    return !m_device->IsAttached();
}

bool VirtualSensorNode::isOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open;
}

bool VirtualSensorNode::binaryMode() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_binary;
}

int VirtualSensorNode::queueDepth() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queueDepth;
}

// Gives 0 or a positive errno, unlike Read() and Write(), whose errors are negative. Each
// successful open restores the defaults, so settings made through ioctls in an earlier session do
// not carry over.
int VirtualSensorNode::Open()
{
    if (deviceGone())
        return ENODEV;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open)
        return EBUSY;
    m_open = true;
    m_queueDepth = 16;
    m_binary = false;
    m_appendLineFeed = true;
    m_forceEndpointZero = false;
    m_maxWrite = 256;
    return 0;
}

void VirtualSensorNode::Close()
{
    // Only the state changes here. A Read() already waiting on the pipe is not ended by it;
    // Interrupt() does that.
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = false;
    m_queueDepth = 0;
}

ssize_t VirtualSensorNode::Read(void *buffer, size_t length, int timeoutMs)
{
    if (deviceGone())
        return -ENODEV;
    bool binary;
    bool lineFeed;
    {
        // The settings are copied so that the lock is free while ReadPipe() blocks. A mode changed
        // meanwhile takes effect with the next read.
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_open)
            return -ENODEV;
        binary = m_binary;
        lineFeed = m_appendLineFeed;
    }
    // An 8-byte report needs 6 + 8 × 3 + 1 = 31 characters as text, which fits in 50. A 64-byte
    // one needs 199 and is cut to the caller's length below.
    if (!binary && length < 50)
        return -ENOBUFS;

    const int packet = m_device->ProductId() == kHandheldProductId ? 64 : 8;
    uint8_t report[64];
    const int got = m_interface->ReadPipe(m_inPipe, report, packet, timeoutMs);
    // Callers can tell a lost device, a timeout and an interrupted read apart; other failures all
    // become -EIO.
    if (got < 0)
        return got == -ENODEV ? -ENODEV : (got == -ETIMEDOUT || got == -EINTR ? got : -EIO);

    if (binary) {
        tagHID_REPORT record;
        std::memset(&record, 0, sizeof record);
        record.length = uint64_t(got);
        std::memcpy(record.data, report, size_t(got));
        // Counts the 8 bytes of the length field plus the bytes received, not the whole record: an
        // 8-byte report returns 16, or less if the caller's buffer is smaller.
        const size_t n = std::min(size_t(got) + 8, length);
        std::memcpy(buffer, &record, n);
        return ssize_t(n);
    }
    // Text mode: the length, then the bytes in hex.
    std::string text;
    char part[16];
    std::snprintf(part, sizeof part, "0x%.2x: ", got);
    text += part;
    for (int i = 0; i < got; ++i) {
        std::snprintf(part, sizeof part, "%.2x ", report[i]);
        text += part;
    }
    if (lineFeed)
        text += '\n';
    const size_t n = std::min(text.size(), length);
    std::memcpy(buffer, text.data(), n);
    return ssize_t(n);
}

ssize_t VirtualSensorNode::Write(const void *buffer, size_t length)
{
    if (deviceGone())
        return -ENODEV;
    size_t take;
    bool endpointZero;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_open)
            return -ENODEV;
        // A longer write is cut, not refused: with the default limit, 300 bytes are taken as 256,
        // and the return value tells the caller so.
        take = std::min(length, m_maxWrite);
        endpointZero = m_forceEndpointZero || !m_outPipe;
    }
    // A zero length or a write limit of 0 ends here, while 1 to 7 bytes are too few to hold the
    // padding and give -EIO.
    if (take == 0)
        return -ENODEV;
    if (take < 8)
        return -EIO;
    // The last 8 bytes are the caller's padding, not part of the report.
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    // A 16-byte write sends 8 bytes and still returns 16. Exactly 8 bytes send an empty report.
    const int reportLength = int(take - 8);
    bool sent;
    if (endpointZero) {
        // ControlRequest() takes a non-const pointer, so the caller's data is copied. The limit of
        // 256 less the padding leaves at most 248 bytes, which fit.
        uint8_t copy[256];
        std::memcpy(copy, bytes, size_t(reportLength));
        int done = 0;
        // The low byte of the value is the report's first byte, or 0 for an empty report.
        sent = m_device->ControlRequest(kRequestTypeClassOut, kSetReport,
                                        uint16_t(kOutputReport | (reportLength ? copy[0] : 0)), 0,
                                        copy, uint16_t(reportLength), &done);
    } else {
        sent = m_interface->WritePipe(m_outPipe, bytes, reportLength);
    }
    return sent ? ssize_t(take) : -EIO;
}

int VirtualSensorNode::controlRequest(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                                      uint8_t *data, uint32_t length, uint32_t *done)
{
    // On refusal *done is left as the caller set it. A short transfer is an error too, but its
    // byte count is still handed back.
    int moved = 0;
    if (!m_device->ControlRequest(type, request, value, index, data, uint16_t(length), &moved))
        return kIOReturnUnsupported;
    *done = uint32_t(moved);
    return uint32_t(moved) < length ? kIOReturnError : kIOReturnSuccess;
}

int VirtualSensorNode::Ioctl(unsigned long request, void *argument)
{
    if (request == IOSS_GET_DRIVER_VERSION) {
        // Answered even for a device that is gone, so a caller can tell a
        // stale node from a foreign driver.
        if (!argument)
            return kIOReturnBadArgument;
        std::memcpy(argument, DRIVER_VERSION, sizeof DRIVER_VERSION);
        return kIOReturnSuccess;
    }
    if (deviceGone())
        return kIOReturnNoDevice;
    // A unique_lock, because the endpoint 0 request below has to release it before it talks to the
    // device.
    std::unique_lock<std::mutex> lock(m_lock);
    switch (request) {
    case IOSS_BINARY_ON:
        m_binary = true;
        return kIOReturnSuccess;
    case IOSS_BINARY_OFF:
        m_binary = false;
        return kIOReturnSuccess;
    case IOSS_FORCE_EP0_ON:
        m_forceEndpointZero = true;
        return kIOReturnSuccess;
    case IOSS_FORCE_EP0_OFF:
        m_forceEndpointZero = false;
        return kIOReturnSuccess;
    case IOSS_GET_VIDPID: {
        if (!argument)
            return kIOReturnBadArgument;
        // Vendor id in the upper half, product id in the lower: 0x10C4 and 1 give 0x10C40001.
        const uint32_t ids = uint32_t(m_device->VendorId()) << 16 | m_device->ProductId();
        std::memcpy(argument, &ids, sizeof ids);
        return kIOReturnSuccess;
    }
    case IOSS_SET_MAX_WRITE:
    case IOSS_SET_APPEND_LF: {
        if (!argument)
            return kIOReturnBadArgument;
        uint32_t v;
        // Copied bytewise, so the argument needs no particular alignment.
        std::memcpy(&v, argument, sizeof v);
        if (request == IOSS_SET_MAX_WRITE)
            m_maxWrite = std::min<size_t>(v, 256);
        else
            m_appendLineFeed = v != 0;
        return kIOReturnSuccess;
    }
    case IOSS_SET_REPORT:
        return kIOReturnUnsupported;
    case IOSS_EP0_REQUEST: {
        if (!argument)
            return kIOReturnBadArgument;
        // A control request may take a while, and reads, writes and mode changes should not wait
        // for it. Only the caller's structure is used from here on, no session state.
        lock.unlock();
        auto *ep0 = static_cast<tagEP0_REQUEST *>(argument);
        // Checked before the transfer, so that length stays within the report limit when
        // controlRequest() narrows it to 16 bits.
        if (ep0->length > uint32_t(kMaxReportBytes))
            return kIOReturnBadArgument;
        ep0->bytesDone = 0;
        return controlRequest(ep0->bmRequestType, ep0->bRequest, ep0->wValue, ep0->wIndex,
                              ep0->data, ep0->length, &ep0->bytesDone);
    }
    default:
        return kIOReturnBadArgument;
    }
}

void VirtualSensorNode::Interrupt()
{
    // No lock is needed, as both members are fixed once the constructor is done.
    if (m_interface && m_inPipe)
        m_interface->AbortPipe(m_inPipe);
}

} // namespace CCoreSpace
