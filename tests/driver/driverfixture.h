/*
 * Scripts a USB device, loads the driver around one test, captures the kernel log and tallies what
 * the kernel layer holds. A test sets the device's public fields, loads the driver, attaches the
 * device to the virtual bus and then pushes reports, which ReadPipe hands out in order while
 * WritePipe and ControlRequest record what arrives. The queue, the records and the flags are
 * shared between threads under one mutex; the public fields are read without it, so they have to
 * be set before attaching. A KernelHoldings taken before a load and one taken after the unload are
 * equal when nothing stayed behind.
 */
#pragma once

// What the driver's tests share: a scripted USB device whose answers and
// reports a test gives, the driver loaded for one test, the kernel log
// captured, and the count of what the kernel layer holds. Plain C++.

#include "kern/iolib.h"
#include "kern/kthread.h"
#include "kern/osobject.h"
#include "kyrona/com_orvandel_kyrona.h"
#include "kyrona/kyronadriverglobals.h"
#include "kyronasensor.h"
#include "os/devicenode.h"
#include "usb/virtual/virtualusbdevice.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace KyTest {

// A USB device on the virtual bus whose every answer a test sets before it
// plugs the device in, and whose input reports the test pushes one by one.
class ScriptedUsbDevice : public CCoreSpace::UsbHost::Device, public CCoreSpace::UsbHost::Interface
{
public:
    // One control request as it arrived. For a device-to-host request the bytes are those the
    // device answered; in the other direction they are the whole payload, even when controlBytes
    // reports fewer as moved.
    struct Control
    {
        uint8_t requestType;
        uint8_t request;
        uint16_t value;
        uint16_t index;
        std::vector<uint8_t> bytes;
    };

    ScriptedUsbDevice(uint16_t vendorId, uint16_t productId, uint16_t packetSize = 8)
        : m_vendorId(vendorId)
        , m_productId(productId)
    {
        // The IN endpoint becomes pipe 1 and the OUT endpoint pipe 2. The second is a copy of the
        // first, so transfer type, packet size and interval agree.
        CCoreSpace::UsbHost::PipeProperties in;
        in.direction = CCoreSpace::UsbHost::kDirectionIn;
        in.number = 1;
        in.transferType = CCoreSpace::UsbHost::kTransferInterrupt;
        in.maxPacketSize = packetSize;
        in.interval = 1;
        CCoreSpace::UsbHost::PipeProperties out = in;
        out.direction = CCoreSpace::UsbHost::kDirectionOut;
        out.number = 2;
        pipes = {in, out};
    }

    // Set before the device is plugged in.
    int configurations = 1;
    bool configurationAccepted = true;
    int interfaces = 1;
    std::vector<CCoreSpace::UsbHost::PipeProperties> pipes;
    // Bytes a control request moves; -1: all it asks for.
    int controlBytes = -1;

    void push(std::vector<uint8_t> report)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_reports.push_back(std::move(report));
        m_changed.notify_all();
    }
    // Fills the i-th report with first + i, so the order shows in the content: push(3, 5) queues
    // eight fives, eight sixes and eight sevens. The value wraps to 0 after 255.
    void push(int count, uint8_t first)
    {
        for (int i = 0; i < count; ++i)
            push(std::vector<uint8_t>(8, uint8_t(first + i)));
    }
    size_t unread() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reports.size();
    }
    // Returns a copy, so a test can look at it while another thread goes on writing.
    std::vector<std::vector<uint8_t>> writes() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_writes;
    }
    std::vector<Control> controls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_controls;
    }
    bool isHeld() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_held;
    }

    uint16_t VendorId() const override { return m_vendorId; }
    uint16_t ProductId() const override { return m_productId; }
    bool OpenDevice() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // One holder at a time: a second open fails until CloseDevice clears the flag.
        if (m_held)
            return false;
        m_held = true;
        return true;
    }
    void CloseDevice() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_held = false;
    }
    bool IsAttached() const override { return true; }
    int ConfigurationCount() override { return configurations; }
    bool SetConfiguration(int) override { return configurationAccepted; }
    int InterfaceCount() override { return interfaces; }
    CCoreSpace::UsbHost::Interface *GetInterface(int index) override
    {
        // The device is its own interface, so every valid index yields the same object, which
        // lives as long as the device does.
        return index < interfaces ? this : nullptr;
    }
    bool ControlRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                        uint8_t *data, uint16_t length, int *done) override
    {
        // controlBytes is clipped to the length asked for. With controlBytes 2 and length 8, a
        // device-to-host request writes just 0xA0 and 0xA1 into data and reports 2 as done, and
        // the call still returns true: a short transfer shows in the count alone.
        const int moved = controlBytes < 0 ? length : std::min<int>(controlBytes, length);
        if (requestType & 0x80) {
            for (int i = 0; i < moved; ++i)
                data[i] = uint8_t(0xA0 + i);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_controls.push_back(
            {requestType, request, value, index,
             std::vector<uint8_t>(data, data + (requestType & 0x80 ? moved : length))});
        if (done)
            *done = moved;
        return true;
    }

    bool OpenInterface() override { return true; }
    void CloseInterface() override {}
    int EndpointCount() override { return int(pipes.size()); }
    bool GetPipeProperties(int pipe, CCoreSpace::UsbHost::PipeProperties *properties) override
    {
        // Pipe numbers start at 1, so pipe 1 is pipes[0]. Pipe 0 must be refused here, as it would
        // turn into index -1.
        if (pipe < 1 || pipe > int(pipes.size()))
            return false;
        *properties = pipes[size_t(pipe - 1)];
        return true;
    }
    int ReadPipe(int, uint8_t *buffer, int length, int) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Blocks without a time limit until a push or an abort. The condition is tested before
        // sleeping, so a report or an abort that came earlier is not missed.
        m_changed.wait(lock, [&] { return m_aborted || !m_reports.empty(); });
        // An abort wins over queued reports and is used up by one read: the next read carries on
        // with the queue. If no read is waiting, the abort stays pending and ends the next one.
        if (m_aborted) {
            m_aborted = false;
            return -EINTR;
        }
        const std::vector<uint8_t> report = m_reports.front();
        m_reports.pop_front();
        // A short buffer gets the start of the report; the rest is lost, because the report has
        // already left the queue.
        const int n = std::min(length, int(report.size()));
        std::memcpy(buffer, report.data(), size_t(n));
        return n;
    }
    bool WritePipe(int, const uint8_t *buffer, int length) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_writes.emplace_back(buffer, buffer + length);
        return true;
    }
    void AbortPipe(int) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_aborted = true;
        m_changed.notify_all();
    }

private:
    const uint16_t m_vendorId;
    const uint16_t m_productId;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_reports;
    std::vector<std::vector<uint8_t>> m_writes;
    std::vector<Control> m_controls;
    bool m_held = false;
    bool m_aborted = false;
};

// Everything of the kernel layer a driver could leave behind.
struct KernelHoldings
{
    long blocks;
    long bytes;
    long objects;
    int driverObjects;
    int threads;
    size_t nodes;

    static KernelHoldings now()
    {
        const IOMallocCounters memory = IOMallocInUse();
        // Counts only names that begin with the seven characters "kyrona.", so other entries in
        // the directory do not matter.
        const auto nodes = CCoreSpace::DeviceNodes::List(
            "/dev", [](const char *name) { return std::strncmp(name, "kyrona.", 7) == 0; });
        return {memory.blocks,           memory.bytes,
                OSObject::liveObjects(), com_orvandel_kyrona::gMetaClass.getInstanceCount(),
                kernThreadsRunning(),    nodes.size()};
    }
    bool operator==(const KernelHoldings &o) const
    {
        return blocks == o.blocks && bytes == o.bytes && objects == o.objects &&
               driverObjects == o.driverObjects && threads == o.threads && nodes == o.nodes;
    }
    std::string text() const
    {
        return std::to_string(blocks) + " blocks, " + std::to_string(bytes) + " bytes, " +
               std::to_string(objects) + " objects, " + std::to_string(driverObjects) +
               " driver objects, " + std::to_string(threads) + " threads, " +
               std::to_string(nodes) + " nodes";
    }
};

// The kernel log of one test.
class KernelLog
{
public:
    KernelLog()
    {
        // The sink captures this object and keeps the text to itself, without passing it on. The
        // sink it replaces is put back by the destructor, so nested logs have to end in reverse
        // order.
        m_previous = IOLogSetSink([this](const std::string &text) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_text += text;
        });
    }
    ~KernelLog() { IOLogSetSink(std::move(m_previous)); }
    std::string text() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_text;
    }
    bool contains(const std::string &part) const { return text().find(part) != std::string::npos; }

private:
    mutable std::mutex m_lock;
    std::string m_text;
    IOLogSink m_previous;
};

// The driver, loaded for one test.
struct LoadedDriver
{
    LoadedDriver() { KyronaSensor::load(); }
    ~LoadedDriver()
    {
        // Devices go while the driver is still loaded, so a test may leave its own plugged in;
        // unloading comes last.
        CCoreSpace::VirtualUsbBus::DetachAll();
        KyronaSensor::unload();
    }
    LoadedDriver(const LoadedDriver &) = delete;
    LoadedDriver &operator=(const LoadedDriver &) = delete;
};

inline std::string nodeName(int minor)
{
    char name[16];
    std::snprintf(name, sizeof name, "kyrona.%03d", minor);
    return name;
}

// The driver object behind a node, or null.
inline com_orvandel_kyrona *objectOf(int minor)
{
    // The pointer is borrowed, with no reference taken, and minor is not checked: it must be a
    // valid index of the table.
    return gDriverGlobals ? gDriverGlobals->table[minor].pThis : nullptr;
}

} // namespace KyTest
