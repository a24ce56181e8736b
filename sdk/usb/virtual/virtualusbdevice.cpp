/*
 * Simulates a USB device and the bus it is plugged into. A paced ReadPipe() works out from the
 * start time and the report index whether a report is due, and otherwise asks the clock thread to
 * wake it. That thread starts with the first such wait, makes at most one report ahead and leaves
 * it in m_ready. Device state, including the calls into derived classes, is guarded by m_lock,
 * which is released while threads wait. The bus keeps a process-wide device list and tells one
 * watcher about claimable devices.
 */
#include "virtualusbdevice.h"

#include "os/osal.h"
#include "usb/sensornode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <pthread.h>

namespace CCoreSpace {

namespace {
double monotonicMs()
{
    return double(OSal::GetTickCount64());
}
} // namespace

VirtualUsbDevice::VirtualUsbDevice(uint16_t vendorId, uint16_t productId, int reportLength)
    : m_vendorId(vendorId)
    , m_productId(productId)
    , m_reportLength(reportLength)
    , m_now(&monotonicMs)
{
    UsbHost::PipeProperties in;
    in.direction = UsbHost::kDirectionIn;
    in.number = 1;
    in.transferType = UsbHost::kTransferInterrupt;
    in.maxPacketSize = uint16_t(reportLength);
    in.interval = 1;
    UsbHost::PipeProperties out = in;
    out.direction = UsbHost::kDirectionOut;
    out.number = 2;
    // Pipe numbers follow the position in this list, so IN is pipe 1 and OUT is pipe 2.
    m_pipes = {in, out};
}

VirtualUsbDevice::~VirtualUsbDevice()
{
    stopFrameClock();
}

void VirtualUsbDevice::stopFrameClock()
{
    {
        // Set under the lock, so the clock thread cannot miss it between testing the flag and
        // starting to wait. The flag stays set, which also keeps wakeReadersAt() from starting a
        // new thread.
        std::lock_guard<std::mutex> guard(m_lock);
        m_frameClockStop = true;
        m_frameClockChanged.notify_all();
    }
    // Joined with the lock released, because the thread needs it to leave its wait. A second call
    // finds nothing joinable and does nothing.
    if (m_frameClock.joinable())
        m_frameClock.join();
}

// Called with m_lock held, so a thread started here cannot look at the wake state until the reader
// waits and lets the lock go.
void VirtualUsbDevice::wakeReadersAt(double tick, double nowTick, double nextTick)
{
    if (m_frameClockStop)
        return;
    if (!m_frameClock.joinable()) {
        m_frameClock = std::thread(&VirtualUsbDevice::runFrameClock, this);
        // Told apart from the host's threads in top, debuggers and benchmarks.
        pthread_setname_np(m_frameClock.native_handle(), "VirtualUsbClock");
    }
    // Stored even when the tick itself is already being counted to, since runFrameClock() needs it
    // to go on to the report after without being asked.
    m_wakeNextTick = nextTick;
    // The clock already counts towards this tick: nothing to tell it.
    if (m_wakePending && tick == m_wakeTick)
        return;
    m_wakeTick = tick;
    // Turns a distance on the device's clock into a steady_clock time: tick 1008 seen at 1000 is
    // 8,000 µs from now.
    m_wakeAt = std::chrono::steady_clock::now() +
               std::chrono::microseconds(int64_t((tick - nowTick) * 1000.0));
    m_wakePending = true;
    m_frameClockChanged.notify_all();
}

// Has three states: idle until a wake is set, waiting for its time, and firing. After each wait
// the loop tests everything again, so a stop, a changed wake time or a spurious wakeup needs no
// handling of its own.
void VirtualUsbDevice::runFrameClock()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_frameClockStop) {
        if (!m_wakePending) {
            m_frameClockChanged.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_wakeAt) {
            m_frameClockChanged.wait_until(lock, m_wakeAt);
            continue;
        }
        // Counts on towards the report after, which a reader asks for next;
        // kept in whole ticks from this one, so it never falls early.
        if (m_wakeNextTick > m_wakeTick) {
            // With start 1000 and a period of 10.226 ms, reports 1 and 2 fall due at 1010.226 and
            // 1020.452, which are ticks 1011 and 1021, so 10,000 µs are added.
            m_wakeAt += std::chrono::microseconds(int64_t((m_wakeNextTick - m_wakeTick) * 1000.0));
            m_wakeTick = m_wakeNextTick;
            // Used up: unless a reader supplies a new one, the next firing ends in the idle state
            // instead of running on.
            m_wakeNextTick = 0;
        } else {
            m_wakePending = false;
        }
        // Made before the readers are told, so a woken reader finds the report in m_ready.
        produceDueReport();
        // Told while the lock is still held: the woken reader gets the lock
        // when this thread waits again, so the two do not take turns
        // preempting each other on one processor.
        m_changed.notify_all();
    }
}

void VirtualUsbDevice::produceDueReport()
{
    // A clock given by a test is read on the test's thread only.
    if (!m_ownClock || !m_attached || m_silent || !m_paced || m_hasReady || m_start < 0.0)
        return;
    if (m_now() < m_start + double(m_next) * reportPeriodMs())
        return;
    m_ready.resize(static_cast<size_t>(m_reportLength));
    produceReport(m_ready.data());
    // From here m_next is one past the report in m_ready, which the backlog test in ReadPipe()
    // allows for.
    ++m_next;
    m_hasReady = true;
}

void VirtualUsbDevice::setPipes(std::vector<UsbHost::PipeProperties> pipes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pipes = std::move(pipes);
}

void VirtualUsbDevice::setPaced(bool paced)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_paced = paced;
}

void VirtualUsbDevice::setClock(std::function<double()> nowMs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The function is called with m_lock held, so it must not call back into methods of this
    // device that lock.
    m_now = std::move(nowMs);
    m_ownClock = false;
    // Times from the old clock mean nothing on the new one; the next paced read sets the start
    // again.
    m_start = -1.0;
    m_hasReady = false;
}

void VirtualUsbDevice::setSilent(bool silent)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Time runs on during silence. When a paced device speaks again, reports beyond the backlog
    // are dropped and at most 16 late ones are delivered.
    m_silent = silent;
    m_changed.notify_all();
}

void VirtualUsbDevice::vanish()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Nothing sets this back to true, so a vanished device stays gone. Waiting readers wake and
    // return -ENODEV.
    m_attached = false;
    m_changed.notify_all();
}

std::vector<VirtualUsbDevice::OutputReport> VirtualUsbDevice::outputReports() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

bool VirtualUsbDevice::isHeld() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_held;
}

bool VirtualUsbDevice::OpenDevice()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // One holder at a time: a second open fails until CloseDevice() is called.
    if (m_held || !m_attached)
        return false;
    m_held = true;
    // An abort left over from the previous holder would otherwise end the new holder's first read.
    m_aborted = false;
    // What the device made while nobody held it is lost, as any report is
    // that nobody reads.
    m_hasReady = false;
    return true;
}

void VirtualUsbDevice::CloseDevice()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_held = false;
}

bool VirtualUsbDevice::IsAttached() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_attached;
}

bool VirtualUsbDevice::OpenInterface()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_held && m_attached;
}

int VirtualUsbDevice::EndpointCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_pipes.size());
}

bool VirtualUsbDevice::GetPipeProperties(int pipe, UsbHost::PipeProperties *properties)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (pipe < 1 || pipe > int(m_pipes.size()) || !properties)
        return false;
    *properties = m_pipes[size_t(pipe - 1)];
    return true;
}

// Reads m_pipes without locking, so the caller must hold m_lock.
bool VirtualUsbDevice::pipeIs(int pipe, uint8_t direction) const
{
    return pipe >= 1 && pipe <= int(m_pipes.size()) &&
           m_pipes[size_t(pipe - 1)].direction == direction &&
           m_pipes[size_t(pipe - 1)].transferType == UsbHost::kTransferInterrupt;
}

// Returns the number of bytes copied or a negative errno. Each pass checks for a lost device
// first, then an abort, then a due report and only then the timeout, so a report that is ready is
// delivered even when the time is up. A timeout of 0 looks once; a negative one waits without
// limit.
int VirtualUsbDevice::ReadPipe(int pipe, uint8_t *buffer, int length, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!pipeIs(pipe, UsbHost::kDirectionIn))
        return -EINVAL;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (!m_attached)
            return -ENODEV;
        if (m_aborted) {
            // One abort ends one read: the reader that sees the flag clears it.
            m_aborted = false;
            return -EINTR;
        }
        // Only an upper bound for a wait that nothing else limits; when it runs out, the loop
        // simply checks again.
        std::chrono::steady_clock::duration wait = std::chrono::hours(1);
        bool clocked = false;
        if (!m_silent) {
            const double period = reportPeriodMs();
            bool due = true;
            if (m_paced) {
                const double now = m_now();
                // The first paced read sets the time of report 0, so that report is due at once.
                if (m_start < 0.0)
                    m_start = now;
                if (m_hasReady) {
                    // The report the clock made is the oldest not yet taken:
                    // lost like the others once more than the backlog fell due.
                    m_hasReady = false;
                    // The number of reports due so far, with report 0 due at the start itself: 25
                    // ms in at a period of 10 gives 2 + 1 = 3.
                    const uint64_t produced = uint64_t((now - m_start) / period) + 1;
                    // The waiting report has index m_next - 1. With report 1 waiting and m_next at
                    // 2, it is kept while at most 17 reports are due, as it is then the oldest of
                    // 16.
                    if (produced + 1 <= m_next + kBacklog) {
                        // A shorter buffer gets the start of the report, and the rest is lost.
                        const int n = std::min(length, m_reportLength);
                        std::memcpy(buffer, m_ready.data(), size_t(n));
                        return n;
                    }
                }
                // Multiplied out from the start instead of added up report by report, so rounding
                // errors do not build up.
                const double dueAt = m_start + double(m_next) * period;
                due = now >= dueAt;
                if (due) {
                    // Reports nobody took beyond the backlog are lost; the
                    // wave goes on as if they had been sent.
                    const uint64_t produced = uint64_t((now - m_start) / period) + 1;
                    std::vector<uint8_t> discard(static_cast<size_t>(m_reportLength));
                    // The oldest go first: with 30 due and m_next at 10, reports 10 to 13 are made
                    // and thrown away, leaving 14 to 29. Making them also moves the derived
                    // class's state forward.
                    while (produced > m_next + kBacklog) {
                        produceReport(discard.data());
                        ++m_next;
                    }
                } else {
                    // The tick count has whole milliseconds: wake when the
                    // tick that makes the report due has begun.
                    wakeReadersAt(std::ceil(dueAt), now,
                                  std::ceil(m_start + double(m_next + 1) * period));
                    clocked = true;
                }
            } else {
                // 0 means ready now, a positive value bounds the wait, and a negative one waits
                // for reportsChanged().
                const int pending = pendingReportWaitMs(m_now());
                if (pending != 0) {
                    due = false;
                    if (pending > 0)
                        wait = std::chrono::milliseconds(pending);
                }
            }
            if (due) {
                // Filled aside, because produceReport() writes the full report length, which may
                // be more than the caller's buffer holds.
                std::vector<uint8_t> report(static_cast<size_t>(m_reportLength));
                produceReport(report.data());
                ++m_next;
                const int n = std::min(length, m_reportLength);
                std::memcpy(buffer, report.data(), size_t(n));
                return n;
            }
        }
        if (timeoutMs >= 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return -ETIMEDOUT;
            wait = std::min<std::chrono::steady_clock::duration>(wait, deadline - now);
        }
        // With a wake set on the clock thread and no time limit, the reader needs no timeout of
        // its own.
        if (clocked && timeoutMs < 0)
            m_changed.wait(lock);
        else
            m_changed.wait_for(lock, wait);
    }
}

void VirtualUsbDevice::record(OutputReport report)
{
    // Called before the move below, which empties the report. Both callers hold m_lock.
    receivedOutputReport(report);
    m_received.push_back(std::move(report));
}

bool VirtualUsbDevice::WritePipe(int pipe, const uint8_t *buffer, int length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_attached || !pipeIs(pipe, UsbHost::kDirectionOut) || length < 0)
        return false;
    record({std::vector<uint8_t>(buffer, buffer + length), false, 0});
    return true;
}

bool VirtualUsbDevice::ControlRequest(uint8_t requestType, uint8_t request, uint16_t value,
                                      uint16_t index, uint8_t *data, uint16_t length, int *done)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Cleared first, so that refused requests report 0 bytes as well.
    if (done)
        *done = 0;
    if (!m_attached)
        return false;
    // Output reports may come as SET_REPORT; feature reports go to the device.
    if (requestType == kRequestTypeClassOut && request == kSetReport &&
        (value & 0xFF00) == kOutputReport && index == 0) {
        // Takes the same path as WritePipe(), but keeps the value so that the two can be told
        // apart later.
        record({std::vector<uint8_t>(data, data + length), true, value});
        if (done)
            *done = length;
        return true;
    }
    if ((value & 0xFF00) == kFeatureReport && index == 0) {
        // The low byte of the value is the report id, and the direction of the request decides
        // between get and set.
        if (requestType == kRequestTypeClassIn && request == kGetReport)
            return featureRequest(true, uint8_t(value & 0xFF), data, length, done);
        if (requestType == kRequestTypeClassOut && request == kSetReport)
            return featureRequest(false, uint8_t(value & 0xFF), data, length, done);
    }
    return false;
}

void VirtualUsbDevice::AbortPipe(int)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The flag stays set if nobody is reading, and then ends the next read, unless OpenDevice()
    // clears it first. The pipe number is not looked at.
    m_aborted = true;
    m_changed.notify_all();
}

namespace {
// Where both locks are held, watcherLock is taken first and lock second; the reverse order could
// deadlock. Watcher calls run under watcherLock alone, so a watcher may call Matching() but must
// not attach, detach or set a watcher from inside a call.
struct Bus
{
    std::mutex lock;
    std::vector<std::pair<std::shared_ptr<UsbHost::Device>, bool>> devices; // and claimable
    // Held while the watcher is called, so that it is never replaced mid-call.
    std::mutex watcherLock;
    VirtualUsbBus::Watcher *watcher = nullptr;
};
Bus &bus()
{
    // Built on first use, so it is ready even for static objects that attach devices early.
    static Bus b;
    return b;
}
} // namespace

void VirtualUsbBus::SetWatcher(Watcher *watcher)
{
    // Waits for a watcher call under way, so once this returns the old watcher is no longer used
    // and may be destroyed.
    std::lock_guard<std::mutex> calls(bus().watcherLock);
    bus().watcher = watcher;
    if (!watcher)
        return;
    // Copied so that the list lock is free while the watcher is called.
    std::vector<std::shared_ptr<UsbHost::Device>> present;
    {
        std::lock_guard<std::mutex> guard(bus().lock);
        for (const auto &entry : bus().devices) {
            if (entry.second)
                present.push_back(entry.first);
        }
    }
    for (const auto &device : present)
        watcher->deviceAttached(device);
}

bool VirtualUsbBus::Attach(std::shared_ptr<UsbHost::Device> device, bool claimable)
{
    if (!device)
        return false;
    {
        std::lock_guard<std::mutex> guard(bus().lock);
        // Listed before the watcher hears of it, so Matching() already finds the device during
        // that call.
        bus().devices.emplace_back(device, claimable);
    }
    std::lock_guard<std::mutex> calls(bus().watcherLock);
    // False also when the device is not claimable or no watcher is set; the device stays on the
    // bus all the same.
    return claimable && bus().watcher && bus().watcher->deviceAttached(device);
}

void VirtualUsbBus::Detach(const std::shared_ptr<UsbHost::Device> &device)
{
    bool claimable = false;
    {
        std::lock_guard<std::mutex> guard(bus().lock);
        auto &devices = bus().devices;
        // Removes every entry for the device, should it have been attached more than once. The
        // watcher is then told once, if any of them was claimable.
        for (auto it = devices.begin(); it != devices.end();) {
            if (it->first == device) {
                claimable = claimable || it->second;
                it = devices.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::lock_guard<std::mutex> calls(bus().watcherLock);
    if (claimable && bus().watcher)
        bus().watcher->deviceDetached(device);
}

void VirtualUsbBus::DetachAll()
{
    std::vector<std::pair<std::shared_ptr<UsbHost::Device>, bool>> devices;
    {
        std::lock_guard<std::mutex> guard(bus().lock);
        // Empties the list in one step. The local copy keeps the devices alive until the watcher
        // has been told of each claimable one.
        devices.swap(bus().devices);
    }
    std::lock_guard<std::mutex> calls(bus().watcherLock);
    for (const auto &entry : devices) {
        if (entry.second && bus().watcher)
            bus().watcher->deviceDetached(entry.first);
    }
}

std::vector<std::shared_ptr<UsbHost::Device>> VirtualUsbBus::Matching(uint16_t vendorId,
                                                                      uint16_t productId)
{
    // Finds unclaimable devices too, in the order they were attached. The shared pointers keep
    // them alive after a detach.
    std::lock_guard<std::mutex> guard(bus().lock);
    std::vector<std::shared_ptr<UsbHost::Device>> matching;
    for (const auto &entry : bus().devices) {
        if (entry.first->VendorId() == vendorId && entry.first->ProductId() == productId)
            matching.push_back(entry.first);
    }
    return matching;
}

} // namespace CCoreSpace
