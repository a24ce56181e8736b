/*
 * Plays the kernel's USB family on top of UsbHost devices: it matches them to the registered
 * driver, starts a driver object for each match and carries the transfers. Devices come from the
 * virtual bus through BusWatcher or from hidraw nodes through HidWatcher; both ways lead to
 * publishLocked, and removal leads to removeRecord. Opening an interface creates its pipes. Reads
 * with a completion are queued and served by the pipe's own thread, while other transfers run on
 * the caller's thread. The family's lock is held while driver objects start and terminate, so
 * their code must not call back into functions that take it.
 */
#include "iousb.h"

#include "usb/virtual/virtualusbdevice.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

using CCoreSpace::UsbHost::Device;
using CCoreSpace::UsbHost::Interface;
using CCoreSpace::UsbHost::PipeProperties;

// ---- memory descriptors --------------------------------------------------------

IOMemoryDescriptor *IOMemoryDescriptor::withAddress(void *address, IOByteCount length,
                                                    IODirection direction)
{
    // A null address is accepted only for an empty descriptor.
    if (!address && length)
        return nullptr;
    return new IOMemoryDescriptor(address, length, direction);
}

IOMemoryDescriptor::IOMemoryDescriptor(void *address, IOByteCount length, IODirection direction)
    : m_address(static_cast<UInt8 *>(address))
    , m_length(length)
    , m_direction(direction)
{}

IOReturn IOMemoryDescriptor::prepare()
{
    return kIOReturnSuccess;
}

IOReturn IOMemoryDescriptor::complete()
{
    return kIOReturnSuccess;
}

IOByteCount IOMemoryDescriptor::readBytes(IOByteCount offset, void *bytes, IOByteCount length) const
{
    // This test must come first, because the unsigned subtraction below would wrap for an offset
    // past the end. With 64 bytes, offset 60 and a length of 10, four bytes are copied.
    if (offset >= m_length)
        return 0;
    const IOByteCount n = std::min(length, m_length - offset);
    std::memcpy(bytes, m_address + offset, n);
    return n;
}

IOByteCount IOMemoryDescriptor::writeBytes(IOByteCount offset, const void *bytes,
                                           IOByteCount length)
{
    if (offset >= m_length)
        return 0;
    const IOByteCount n = std::min(length, m_length - offset);
    std::memcpy(m_address + offset, bytes, n);
    return n;
}

// ---- pipes -----------------------------------------------------------------------

namespace {
// Sizes the stack buffers of the transfers, so each request is checked against it before data is
// copied.
constexpr IOByteCount kLongestTransfer = 1024;
constexpr auto kIdleThreadEnd = std::chrono::milliseconds(250);
} // namespace

IOUSBPipe::IOUSBPipe(IOUSBDevice *device, Interface *interface, int number,
                     const PipeProperties &properties)
    : m_device(device)
    , m_interface(interface)
    , m_number(number)
    , m_properties(properties)
{}

IOUSBPipe::~IOUSBPipe()
{
    // The serving thread uses this object's members, so it has to be stopped before they are
    // destroyed.
    shutDown(kIOReturnAborted);
}

void IOUSBPipe::complete(const Request &request, IOReturn status, UInt32 residual)
{
    if (request.completion.action)
        request.completion.action(request.completion.target, request.completion.parameter, status,
                                  residual);
}

IOReturn IOUSBPipe::Read(IOMemoryDescriptor *buffer, UInt32, UInt32, IOByteCount reqCount,
                         IOUSBCompletion *completion, IOByteCount *bytesRead)
{
    if (!buffer || !m_interface || m_properties.direction != kUSBIn ||
        reqCount > buffer->getLength() || reqCount > kLongestTransfer)
        return kIOReturnBadArgument;
    if (m_device->isGone() || !m_device->hostDevice()->IsAttached())
        return kIOReturnNoDevice;
    // Without a completion the caller itself waits for the data, with no place in the queue and no
    // pacing by the interval.
    if (!completion) {
        UInt8 data[kLongestTransfer];
        const int got = m_interface->ReadPipe(m_number, data, int(reqCount), -1);
        if (got < 0)
            return got == -ENODEV ? kIOReturnNoDevice : kIOReturnIOError;
        buffer->writeBytes(0, data, IOByteCount(got));
        if (bytesRead)
            *bytesRead = IOByteCount(got);
        return kIOReturnSuccess;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stop)
        return m_stopStatus;
    if (!m_serving) {
        // A thread that ended when the pipe fell idle has left the lock for good.
        if (m_thread.joinable())
            m_thread.join();
        m_serving = true;
        m_thread = std::thread(&IOUSBPipe::serve, this);
        // Told apart from the reading thread in top, debuggers and benchmarks.
        pthread_setname_np(m_thread.native_handle(), "IOUSBPipe");
    }
    m_requests.push_back({buffer, reqCount, *completion, false});
    m_changed.notify_all();
    return kIOReturnSuccess;
}

void IOUSBPipe::serve()
{
    UInt8 data[kLongestTransfer];
    const auto interval = std::chrono::milliseconds(m_properties.interval);
    // Set one interval back, so that the first request is due at once.
    auto lastDone = std::chrono::steady_clock::now() - interval;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // A pipe nobody reads from keeps no thread.
        if (!m_changed.wait_for(lock, kIdleThreadEnd,
                                [&] { return m_stop || !m_requests.empty(); }) ||
            m_requests.empty()) {
            // Reached when the pipe stayed idle for the whole wait, or was stopped with its queue
            // drained. The flag changes under the lock, so a later Read starts a new thread
            // instead of queueing for one that is leaving.
            m_serving = false;
            return;
        }
        if (m_stop || m_requests.front().aborted) {
            // No byte moved for this request, so its full count is reported as residual. The lock
            // is released around the completion because the driver may call Read from it, which
            // takes the same lock.
            const Request request = m_requests.front();
            m_requests.pop_front();
            const IOReturn status = m_stop ? m_stopStatus : kIOReturnAborted;
            lock.unlock();
            complete(request, status, UInt32(request.count));
            lock.lock();
            continue;
        }
        // An interrupt endpoint is polled once per interval.
        const auto due = lastDone + interval;
        if (std::chrono::steady_clock::now() < due) {
            // Only this thread removes requests, so the front one stays valid throughout the wait.
            // With an interval of 10 ms, a read that ended at 100 ms is followed by the next no
            // sooner than 110 ms, unless a stop or an abort ends the wait.
            m_changed.wait_until(lock, due, [&] { return m_stop || m_requests.front().aborted; });
            continue;
        }
        const Request request = m_requests.front();
        m_requests.pop_front();
        // The request has left the queue, so Abort can no longer mark it. This flag tells Abort
        // and shutDown to interrupt the host read instead, and m_abortRead records that they did.
        m_reading = true;
        m_abortRead = false;
        lock.unlock();
        const int got = m_interface->ReadPipe(m_number, data, int(request.count), -1);
        lock.lock();
        m_reading = false;
        const bool abortAsked = m_abortRead || m_stop;
        m_abortRead = false;
        // The request returns to the front to keep its order, and lastDone stays as it was, so the
        // retry does not wait another interval.
        if (got == -EINTR && !abortAsked) {
            // An abort meant for an earlier read reached this one.
            m_requests.push_front(request);
            continue;
        }
        IOReturn status = kIOReturnSuccess;
        UInt32 residual = UInt32(request.count);
        // The residual is what was not received: 8 bytes for a request of 64 leave 56. A failed
        // read keeps the whole count.
        if (got >= 0) {
            residual =
                UInt32(request.count - std::min<IOByteCount>(IOByteCount(got), request.count));
        } else if (got == -EINTR) {
            status = m_stop ? m_stopStatus : kIOReturnAborted;
        } else if (got == -ENODEV) {
            status = kIOReturnNoDevice;
        } else {
            status = kIOReturnIOError;
        }
        // The interval runs from the end of a read, since the read itself may block for long.
        lastDone = std::chrono::steady_clock::now();
        lock.unlock();
        if (got > 0)
            request.buffer->writeBytes(0, data, IOByteCount(got));
        complete(request, status, residual);
        lock.lock();
    }
}

// The write is finished when the call returns. The completion argument is not used, so the outcome
// is known from the result alone.
IOReturn IOUSBPipe::Write(IOMemoryDescriptor *buffer, UInt32, UInt32, IOUSBCompletion *)
{
    if (!buffer || !m_interface || m_properties.direction != kUSBOut ||
        buffer->getLength() > kLongestTransfer)
        return kIOReturnBadArgument;
    if (m_device->isGone())
        return kIOReturnNoDevice;
    UInt8 data[kLongestTransfer];
    const IOByteCount n = buffer->readBytes(0, data, buffer->getLength());
    // A failed write is put down to the device's removal only if the host no longer sees it
    // attached.
    if (!m_interface->WritePipe(m_number, data, int(n)))
        return m_device->hostDevice()->IsAttached() ? kIOReturnNotResponding : kIOReturnNoDevice;
    return kIOReturnSuccess;
}

IOReturn IOUSBPipe::Abort()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Requests are marked rather than removed, so their completions still run on the pipe's thread
    // and in queue order. Reads queued after this call are not affected.
    for (Request &request : m_requests)
        request.aborted = true;
    if (m_reading && m_interface) {
        m_abortRead = true;
        m_interface->AbortPipe(m_number);
    }
    m_changed.notify_all();
    return kIOReturnSuccess;
}

IOReturn IOUSBPipe::ControlRequest(IOUSBDevRequestDesc *request, IOUSBCompletion *)
{
    // Control requests go through pipe 0 only, and the length limit keeps them within the local
    // buffer.
    if (!request || m_number != 0 || request->wLength > kLongestTransfer)
        return kIOReturnBadArgument;
    if (m_device->isGone())
        return kIOReturnNoDevice;
    UInt8 data[kLongestTransfer] = {};
    // The top bit of the request type gives the direction: 0xA1 reads from the device, 0x21 writes
    // to it.
    const bool in = (request->bmRequestType & 0x80) != 0;
    if (!in && request->pData)
        request->pData->readBytes(0, data, request->wLength);
    int done = 0;
    const bool ok = m_device->hostDevice()->ControlRequest(
        request->bmRequestType, request->bRequest, request->wValue, request->wIndex, data,
        request->wLength, &done);
    // The host's count is held between 0 and wLength, so the copy back stays within the bytes that
    // were asked for.
    done = std::clamp(done, 0, int(request->wLength));
    if (in && request->pData && done > 0)
        request->pData->writeBytes(0, data, IOByteCount(done));
    request->wLenDone = UInt32(done);
    return ok ? kIOReturnSuccess : kIOReturnNotResponding;
}

void IOUSBPipe::shutDown(IOReturn status)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The first reason stands: a pipe stopped because the device went away keeps reporting
        // that after a later close.
        if (!m_stop) {
            m_stop = true;
            m_stopStatus = status;
        }
        if (m_reading && m_interface) {
            m_abortRead = true;
            m_interface->AbortPipe(m_number);
        }
        m_changed.notify_all();
    }
    // A completion can lead here on the pipe's own thread, which cannot join itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

// ---- interfaces ------------------------------------------------------------------

IOUSBInterface::IOUSBInterface(IOUSBDevice *device, Interface *interface)
    : m_device(device)
    , m_interface(interface)
{}

IOUSBInterface::~IOUSBInterface()
{
    releasePipes(kIOReturnAborted);
}

bool IOUSBInterface::open(IOService *forClient, IOOptionBits options, void *arg)
{
    if (m_device->isGone() || !IOService::open(forClient, options, arg))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    // The base class lets the same client open again; the pipes already exist then and must not be
    // created twice.
    if (m_open)
        return true;
    if (!m_interface->OpenInterface()) {
        // Gives the claim back, so that a failed open does not keep other clients out.
        IOService::close(forClient, options);
        return false;
    }
    m_open = true;
    const int count = m_interface->EndpointCount();
    // Endpoint pipes are numbered from 1, because 0 is the device's control pipe.
    for (int number = 1; number <= count; ++number) {
        PipeProperties properties;
        if (m_interface->GetPipeProperties(number, &properties))
            m_pipes.push_back(new IOUSBPipe(m_device, m_interface, number, properties));
    }
    return true;
}

void IOUSBInterface::releasePipes(IOReturn status)
{
    std::vector<IOUSBPipe *> pipes;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The list is taken out under the lock but shut down outside it: shutDown waits for the
        // pipe's thread, whose completion may be in a call such as FindNextPipe that needs this
        // lock.
        pipes.swap(m_pipes);
    }
    for (IOUSBPipe *pipe : pipes) {
        pipe->shutDown(status);
        pipe->release();
    }
}

void IOUSBInterface::shutDown(IOReturn status)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The pipes are stopped but stay in the list, so the pointers a driver holds remain usable
    // until it closes the interface.
    for (IOUSBPipe *pipe : m_pipes)
        pipe->shutDown(status);
}

void IOUSBInterface::close(IOService *forClient, IOOptionBits options)
{
    if (openClient() != forClient)
        return;
    // The pipes go first, because their threads read through the interface that is closed next.
    releasePipes(kIOReturnNotOpen);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_open)
            m_interface->CloseInterface();
        m_open = false;
    }
    IOService::close(forClient, options);
}

UInt8 IOUSBInterface::GetNumEndpoints() const
{
    return UInt8(std::clamp(m_interface->EndpointCount(), 0, 255));
}

IOUSBPipe *IOUSBInterface::FindNextPipe(IOUSBPipe *current, IOUSBFindEndpointRequest *request)
{
    if (!request)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_pipes.begin();
    if (current) {
        // A pipe that is not in the list leaves the search at the end, so the answer is null and
        // not the first match.
        it = std::find(m_pipes.begin(), m_pipes.end(), current);
        if (it != m_pipes.end())
            ++it;
    }
    for (; it != m_pipes.end(); ++it) {
        IOUSBPipe *pipe = *it;
        if ((request->type == kUSBAnyType || request->type == pipe->GetType()) &&
            (request->direction == kUSBAnyDirn || request->direction == pipe->GetDirection())) {
            // The request also carries the answer: these fields are overwritten with the values of
            // the pipe found.
            request->maxPacketSize = pipe->GetMaxPacketSize();
            request->interval = pipe->m_properties.interval;
            return pipe;
        }
    }
    return nullptr;
}

// ---- devices ---------------------------------------------------------------------

IOUSBDevice *IOUSBDevice::withDevice(std::shared_ptr<Device> device)
{
    return device ? new IOUSBDevice(std::move(device)) : nullptr;
}

IOUSBDevice::IOUSBDevice(std::shared_ptr<Device> device)
    : m_host(std::move(device))
    , m_vendorId(m_host->VendorId())
    , m_productId(m_host->ProductId())
    , m_workLoop(IOWorkLoop::workLoop())
{
    // Pipe 0 has no host interface behind it, so Read and Write refuse it and only ControlRequest
    // works.
    PipeProperties control;
    control.transferType = kUSBControl;
    m_pipeZero = new IOUSBPipe(this, nullptr, 0, control);
}

IOUSBDevice::~IOUSBDevice()
{
    dropInterfaces(kIOReturnAborted);
    m_pipeZero->release();
    m_workLoop->release();
}

void IOUSBDevice::dropInterfaces(IOReturn status)
{
    std::vector<IOUSBInterface *> interfaces;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        interfaces.swap(m_interfaces);
    }
    for (IOUSBInterface *interface : interfaces) {
        // Shut down explicitly, since the release need not be the last one and would then leave
        // the pipes running.
        interface->shutDown(status);
        interface->release();
    }
}

void IOUSBDevice::markGone()
{
    // Set before the interfaces are shut down, so that new calls are already refused while the
    // running reads are being ended.
    m_gone = true;
    std::lock_guard<std::mutex> guard(m_lock);
    for (IOUSBInterface *interface : m_interfaces)
        interface->shutDown(kIOReturnNoDevice);
}

bool IOUSBDevice::open(IOService *forClient, IOOptionBits options, void *arg)
{
    if (m_gone || !IOService::open(forClient, options, arg))
        return false;
    if (!m_host->OpenDevice()) {
        IOService::close(forClient, options);
        return false;
    }
    return true;
}

void IOUSBDevice::close(IOService *forClient, IOOptionBits options)
{
    if (openClient() != forClient)
        return;
    m_host->CloseDevice();
    IOService::close(forClient, options);
}

UInt8 IOUSBDevice::GetNumConfigurations() const
{
    return UInt8(std::clamp(m_host->ConfigurationCount(), 0, 255));
}

const IOUSBConfigurationDescriptor *IOUSBDevice::GetFullConfigurationDescriptor(UInt8 index)
{
    if (m_gone || index >= GetNumConfigurations())
        return nullptr;
    // The descriptor is a member filled in anew by each call, so a second call overwrites what an
    // earlier pointer shows. It is the 9-byte header alone, with no interface or endpoint
    // descriptors after it.
    std::lock_guard<std::mutex> guard(m_lock);
    m_descriptor.bLength = 9;
    m_descriptor.bDescriptorType = 2;
    m_descriptor.wTotalLength = 9;
    m_descriptor.bNumInterfaces = UInt8(std::clamp(m_host->InterfaceCount(), 0, 255));
    m_descriptor.bConfigurationValue = UInt8(index + 1);
    m_descriptor.bmAttributes = 0x80;
    m_descriptor.MaxPower = 50;
    return &m_descriptor;
}

IOReturn IOUSBDevice::SetConfiguration(IOService *forClient, UInt8 configValue, bool)
{
    if (m_gone)
        return kIOReturnNoDevice;
    if (openClient() != forClient)
        return kIOReturnNotOpen;
    // Configuration values count from 1 and the host's from 0, so value 1 selects the host's 0.
    // Value 0 is only recorded, without a call to the host.
    if (configValue != 0 && !m_host->SetConfiguration(configValue - 1))
        return kIOReturnNotResponding;
    std::lock_guard<std::mutex> guard(m_lock);
    m_configuration = configValue;
    return kIOReturnSuccess;
}

IOReturn IOUSBDevice::GetConfiguration(UInt8 *configNumber)
{
    if (m_gone)
        return kIOReturnNoDevice;
    if (!configNumber)
        return kIOReturnBadArgument;
    std::lock_guard<std::mutex> guard(m_lock);
    *configNumber = m_configuration;
    return kIOReturnSuccess;
}

IOUSBInterface *IOUSBDevice::FindNextInterface(IOUSBInterface *current,
                                               IOUSBFindInterfaceRequest *request)
{
    if (m_gone || !request)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    const int count = m_host->InterfaceCount();
    // The interfaces are created on the first search and kept, so repeated searches answer with
    // the same objects.
    if (m_interfaces.empty()) {
        for (int i = 0; i < count; ++i) {
            if (Interface *interface = m_host->GetInterface(i))
                m_interfaces.push_back(new IOUSBInterface(this, interface));
        }
    }
    const auto wanted = [](UInt16 want, UInt8 have) {
        return want == kIOUSBFindInterfaceDontCare || want == have;
    };
    // Without a current interface the search starts at the first one; otherwise everything up to
    // and including the current one is skipped. An interface that is not in the list gives null.
    bool after = current == nullptr;
    for (IOUSBInterface *interface : m_interfaces) {
        if (!after) {
            after = interface == current;
            continue;
        }
        if (wanted(request->bInterfaceClass, interface->GetInterfaceClass()) &&
            wanted(request->bInterfaceSubClass, interface->GetInterfaceSubClass()) &&
            wanted(request->bInterfaceProtocol, interface->GetInterfaceProtocol()) &&
            wanted(request->bAlternateSetting, interface->GetAlternateSetting()))
            return interface;
    }
    return nullptr;
}

// ---- the family: matching, arrival and removal ------------------------------------

namespace {

// One started driver object and its device. The record holds the creation references of both,
// which removeRecord gives up; hidPath is empty for a device of the virtual bus.
struct Record
{
    std::shared_ptr<Device> host;
    std::string hidPath;
    IOUSBDevice *nub;
    IOService *client;
};

struct Family
{
    std::mutex lock;
    std::vector<IOUSBPersonality> personalities;
    IOUSBDriverFactory factory = nullptr;
    std::vector<Record> records;
};

Family &family()
{
    static Family f;
    return f;
}

bool matches(const Family &f, const Device &host)
{
    return std::any_of(f.personalities.begin(), f.personalities.end(), [&](const auto &p) {
        return p.vendorId == host.VendorId() && p.productId == host.ProductId();
    });
}

// Under the family's lock.
bool publishLocked(Family &f, const std::shared_ptr<Device> &host, const std::string &hidPath)
{
    if (!f.factory || !host || !matches(f, *host))
        return false;
    // A device announced again counts as accepted, without a second driver object.
    for (const Record &record : f.records) {
        if (record.host == host)
            return true;
    }
    IOUSBDevice *nub = IOUSBDevice::withDevice(host);
    IOService *client = f.factory();
    if (!client) {
        nub->release();
        return false;
    }
    if (!client->init(nullptr) || !client->attach(nub) || !client->start(nub)) {
        // One clean-up serves all three failures: if the attach was not reached, there is no link
        // and detach does nothing.
        client->detach(nub);
        client->release();
        nub->release();
        return false;
    }
    f.records.push_back({host, hidPath, nub, client});
    return true;
}

void removeRecord(Record record)
{
    // Marking the device gone comes first, so that waiting reads end before the driver is stopped.
    // The device is released last because the driver may still use it while terminating.
    record.nub->markGone();
    record.client->terminate(0);
    record.nub->release();
}

void removeWhere(Family &f, const std::function<bool(const Record &)> &which)
{
    // The records are taken out of the list before the first driver is terminated, so no terminate
    // runs in the middle of the walk.
    std::vector<Record> gone;
    for (auto it = f.records.begin(); it != f.records.end();) {
        if (which(*it)) {
            gone.push_back(*it);
            it = f.records.erase(it);
        } else {
            ++it;
        }
    }
    for (Record &record : gone)
        removeRecord(record);
}

class BusWatcher : public CCoreSpace::VirtualUsbBus::Watcher
{
public:
    bool deviceAttached(const std::shared_ptr<Device> &device) override
    {
        Family &f = family();
        std::lock_guard<std::mutex> guard(f.lock);
        return publishLocked(f, device, std::string());
    }
    void deviceDetached(const std::shared_ptr<Device> &device) override
    {
        Family &f = family();
        std::lock_guard<std::mutex> guard(f.lock);
        removeWhere(f, [&](const Record &r) { return r.host == device; });
    }
};

BusWatcher gBusWatcher;

// Matches the hidraw devices of the driver's ids against the records.
void rescanHid()
{
    Family &f = family();
    std::lock_guard<std::mutex> guard(f.lock);
    std::set<std::string> present;
    for (const IOUSBPersonality &p : f.personalities) {
        std::vector<std::string> paths;
        if (!CCoreSpace::UsbHost::EnumerateHid(p.vendorId, p.productId, &paths))
            continue;
        for (const std::string &path : paths) {
            present.insert(path);
            const bool known = std::any_of(f.records.begin(), f.records.end(),
                                           [&](const Record &r) { return r.hidPath == path; });
            // A path whose opening or driver start failed has no record, so the next rescan tries
            // it again. This is how a node gets its driver after a change of access rights.
            if (!known)
                publishLocked(f, CCoreSpace::UsbHost::OpenHidPath(path, p.vendorId, p.productId),
                              path);
        }
    }
    // Records without a path belong to the virtual bus, and a scan of hidraw nodes must not remove
    // them.
    removeWhere(f, [&](const Record &r) {
        return !r.hidPath.empty() && present.find(r.hidPath) == present.end();
    });
}

// Watches /dev for hidraw nodes that come, go or change their access.
class HidWatcher
{
public:
    void start()
    {
        // This descriptor exists to wake the thread from a poll that has no time limit.
        m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_notifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_notifyFd >= 0)
            inotify_add_watch(m_notifyFd, "/dev", IN_CREATE | IN_DELETE | IN_ATTRIB);
        if (m_stopFd >= 0 && m_notifyFd >= 0)
            m_thread = std::thread(&HidWatcher::run, this);
    }
    void stop()
    {
        // The thread is woken and joined before the descriptors are closed, because it polls them
        // until it ends. Resetting them to -1 makes a second stop harmless.
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
            m_thread.join();
        }
        for (int *fd : {&m_stopFd, &m_notifyFd}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

private:
    void run()
    {
        alignas(inotify_event) char events[4096];
        for (;;) {
            pollfd fds[2] = {{m_notifyFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            // An interrupted poll leaves both revents at 0, so the loop simply polls again.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            bool hidraw = false;
            const ssize_t got = ::read(m_notifyFd, events, sizeof events);
            // Events vary in length: a 16-byte header followed by len bytes of padded name, so a
            // name field of 16 moves on by 32. A failed read gives -1 and the loop does not run.
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                if (event->len && std::strncmp(event->name, "hidraw", 6) == 0)
                    hidraw = true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
            // One rescan covers the whole batch, since it compares the full set of nodes and not
            // single events.
            if (hidraw)
                rescanHid();
        }
    }

    int m_stopFd = -1;
    int m_notifyFd = -1;
    std::thread m_thread;
};

HidWatcher gHidWatcher;

} // namespace

namespace IOUSBFamily {

void registerDriver(const std::vector<IOUSBPersonality> &personalities, IOUSBDriverFactory factory)
{
    Family &f = family();
    {
        // The driver is stored before the watchers start, because publishLocked refuses devices
        // while there is no factory. The lock ends with this block, as rescanHid takes it again.
        std::lock_guard<std::mutex> guard(f.lock);
        f.personalities = personalities;
        f.factory = factory;
    }
    CCoreSpace::VirtualUsbBus::SetWatcher(&gBusWatcher);
    rescanHid();
    gHidWatcher.start();
}

void unregisterDriver()
{
    // Both watchers are shut off before the lock is taken: the hidraw thread may be waiting for it
    // in rescanHid, and joining that thread with the lock held would not return.
    CCoreSpace::VirtualUsbBus::SetWatcher(nullptr);
    gHidWatcher.stop();
    Family &f = family();
    std::lock_guard<std::mutex> guard(f.lock);
    f.factory = nullptr;
    f.personalities.clear();
    // With the sources quiet and the factory gone, no new record can appear behind this removal.
    removeWhere(f, [](const Record &) { return true; });
}

int startedObjects()
{
    Family &f = family();
    std::lock_guard<std::mutex> guard(f.lock);
    return int(f.records.size());
}

} // namespace IOUSBFamily
