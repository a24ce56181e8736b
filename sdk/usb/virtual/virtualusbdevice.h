#pragma once

// A USB device that exists only in this process: the device side of the
// virtual sensor and handheld. It produces input reports on its interrupt IN
// pipe at a fixed rate and records what it receives, and it is attached to
// the virtual bus, where the direct path finds it like a plugged-in device.

#include "usb/usbhost.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace CCoreSpace {

class VirtualUsbDevice : public UsbHost::Device, public UsbHost::Interface
{
public:
    struct OutputReport
    {
        std::vector<uint8_t> bytes;
        bool viaControlRequest = false; // SET_REPORT on the default pipe
        uint16_t value = 0;             // its wValue
    };

    // Reports not taken when due wait for a reader; beyond this many the
    // newest are lost, as in a full device queue.
    static constexpr int kBacklog = 16;

    VirtualUsbDevice(uint16_t vendorId, uint16_t productId, int reportLength);
    ~VirtualUsbDevice() override;

    // The interface's pipes, pipe 1 first. By default an interrupt IN pipe
    // and an interrupt OUT pipe.
    void setPipes(std::vector<UsbHost::PipeProperties> pipes);
    // Paced reports come at the device's rate; unpaced ones as fast as they
    // are read (for tests that compare streams).
    void setPaced(bool paced);
    // The clock that paces reports (ms); the monotonic clock by default.
    void setClock(std::function<double()> nowMs);
    // A silent device sends no reports at all.
    void setSilent(bool silent);
    // Unplugs the device: every operation fails from now on.
    void vanish();

    std::vector<OutputReport> outputReports() const;
    int reportLength() const { return m_reportLength; }
    bool isHeld() const;

    // UsbHost::Device
    uint16_t VendorId() const override { return m_vendorId; }
    uint16_t ProductId() const override { return m_productId; }
    bool OpenDevice() override;
    void CloseDevice() override;
    bool IsAttached() const override;
    int ConfigurationCount() override { return 1; }
    bool SetConfiguration(int index) override { return index == 0; }
    int InterfaceCount() override { return 1; }
    UsbHost::Interface *GetInterface(int index) override { return index == 0 ? this : nullptr; }
    bool ControlRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                        uint8_t *data, uint16_t length, int *done) override;

    // UsbHost::Interface
    bool OpenInterface() override;
    void CloseInterface() override {}
    int EndpointCount() override;
    bool GetPipeProperties(int pipe, UsbHost::PipeProperties *properties) override;
    int ReadPipe(int pipe, uint8_t *buffer, int length, int timeoutMs) override;
    bool WritePipe(int pipe, const uint8_t *buffer, int length) override;
    void AbortPipe(int pipe) override;

protected:
    // Ends the device's clock thread. Classes that make reports call it
    // first thing in their destructor, so the clock never makes a report
    // from a half-destroyed device.
    void stopFrameClock();

    // Fills `report` (reportLength() bytes) with the next input report.
    virtual void produceReport(uint8_t *report) = 0;
    virtual double reportPeriodMs() const = 0;
    // Called for every output report received, under the device's lock.
    virtual void receivedOutputReport(const OutputReport &) {}
    // For unpaced devices, under the device's lock: 0 when a report is ready
    // now, else how many ms until one may be (negative: until something
    // changes, see reportsChanged()).
    virtual int pendingReportWaitMs(double /*nowMs*/) { return 0; }
    // A GET_REPORT (`get`) or SET_REPORT of feature report `reportId`, under
    // the device's lock; `done` receives the bytes moved. Devices without
    // feature reports refuse them.
    virtual bool featureRequest(bool /*get*/, uint8_t /*reportId*/, uint8_t * /*data*/,
                                uint16_t /*length*/, int * /*done*/)
    {
        return false;
    }
    // Wakes readers waiting for a report; call under the device's lock.
    void reportsChanged() { m_changed.notify_all(); }
    // The device's clock (ms).
    double nowMs() const { return m_now(); }
    // Runs `read` under the device's lock, for state that
    // receivedOutputReport() keeps.
    template <typename Read>
    auto outputLock(Read read) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return read();
    }

private:
    bool pipeIs(int pipe, uint8_t direction) const;
    void record(OutputReport report);
    // Wakes the readers when the clock reaches `tick` (now `nowTick`), as a
    // report landing from the bus would; `nextTick` is when the report after
    // it falls due.
    void wakeReadersAt(double tick, double nowTick, double nextTick);
    void runFrameClock();
    // On the clock's thread, under the device's lock: the report that has
    // fallen due is made there, as the hardware would, not on the reader's.
    void produceDueReport();

    const uint16_t m_vendorId;
    const uint16_t m_productId;
    const int m_reportLength;
    std::vector<UsbHost::PipeProperties> m_pipes;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_attached = true;
    bool m_aborted = false;
    bool m_paced = true;
    bool m_silent = false;
    std::function<double()> m_now;
    bool m_ownClock = true; // m_now is the monotonic clock, not a test's
    double m_start = -1.0;  // time of report 0
    uint64_t m_next = 0;    // index of the next report to produce
    // A report the clock produced when it fell due, waiting for its reader.
    std::vector<uint8_t> m_ready;
    bool m_hasReady = false;
    std::vector<OutputReport> m_received;

    // The device's own clock: a report falls due on this thread, so a reader
    // is woken by the device, not by a time-out of its own.
    std::thread m_frameClock;
    std::condition_variable m_frameClockChanged;
    std::chrono::steady_clock::time_point m_wakeAt{};
    double m_wakeTick = 0;
    double m_wakeNextTick = 0;
    bool m_wakePending = false;
    bool m_frameClockStop = false;
};

// The devices plugged into the process.
class VirtualUsbBus
{
public:
    // The kernel's side of the bus: told of each device a driver may claim,
    // synchronously on the thread that attaches or detaches it.
    class Watcher
    {
    public:
        virtual ~Watcher() = default;
        // True when a driver took the device.
        virtual bool deviceAttached(const std::shared_ptr<UsbHost::Device> &device) = 0;
        virtual void deviceDetached(const std::shared_ptr<UsbHost::Device> &device) = 0;
    };
    // A new watcher is told of the claimable devices already attached; null
    // removes the watcher once no call to it is under way.
    static void SetWatcher(Watcher *watcher);

    // Answers whether a driver took the device. An unclaimable device is
    // never offered to a driver: it stands for a machine without one.
    static bool Attach(std::shared_ptr<UsbHost::Device> device, bool claimable = true);
    static void Detach(const std::shared_ptr<UsbHost::Device> &device);
    static void DetachAll();
    static std::vector<std::shared_ptr<UsbHost::Device>> Matching(uint16_t vendorId,
                                                                  uint16_t productId);
};

} // namespace CCoreSpace
