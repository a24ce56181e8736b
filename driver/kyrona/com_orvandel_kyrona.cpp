/*
 * Drives a USB HID device through a character node: start configures the device and makes the
 * node, and open builds a report queue and a thread that fills it. That thread keeps several
 * interrupt reads pending and files good reports in the queue, from which HidD_ReadReport takes
 * them in order. The command gate guards the queue and the thread's state, and its sleeps let
 * others in; m_usbLock guards usbDevice and outPipe, which writers take from outside the gate.
 * Setting abort ends the read path, and FreeQueue waits for the thread, and so for its last read,
 * before it frees the queue.
 */
#include "com_orvandel_kyrona.h"

#include "kyronadriverglobals.h"

#include <algorithm>
#include <cstring>

namespace {

std::atomic<int> gInstanceCounter{0};

// Without driver globals the level counts as 0, so a KYLOG of level 1 or more stays silent instead
// of following a null pointer.
int debugLevel()
{
    return gDriverGlobals ? int(gDriverGlobals->debugLevel) : 0;
}

// Reads the plain SInt32 counters that OSAddAtomic changes from other threads; the atomic load
// makes a loop that waits for outstandingOps see each new value.
SInt32 atomicRead(const volatile SInt32 *value)
{
    return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

// A queue slot is a whole tagHID_REPORT, length included, so one copy carries the data and its
// size together.
constexpr UInt32 kRecordBytes = sizeof(tagHID_REPORT);
constexpr UInt16 kHandheldProduct = 8;

} // namespace

// The do/while shell makes the macro one statement, so it can stand unbraced before an else, as it
// does in ConfigureDevice. The arguments are evaluated only when the level is high enough, so they
// must have no side effects that the driver needs.
#define KYLOG(level, ...)                                                                          \
    do {                                                                                           \
        if (debugLevel() >= (level))                                                               \
            IOLog(__VA_ARGS__);                                                                    \
    } while (0)
// Reads the member instrument, so it works only inside non-static methods of the class. The boot
// argument read in init switches it on, apart from the debug level.
#define KYENTRY(...)                                                                               \
    do {                                                                                           \
        if (instrument)                                                                            \
            IOLog(__VA_ARGS__);                                                                    \
    } while (0)

const OSMetaClass com_orvandel_kyrona::gMetaClass("com_orvandel_kyrona", nullptr);

IOService *com_orvandel_kyrona::factory()
{
    return new com_orvandel_kyrona;
}

void com_orvandel_kyrona::resetInstanceCounter()
{
    gInstanceCounter = 0;
}

com_orvandel_kyrona::com_orvandel_kyrona()
{
    gMetaClass.instanceConstructed();
}

com_orvandel_kyrona::~com_orvandel_kyrona()
{
    if (m_usbLock)
        IOLockFree(m_usbLock);
    gMetaClass.instanceDestructed();
}

const OSMetaClass *com_orvandel_kyrona::getMetaClass() const
{
    return &gMetaClass;
}

// Puts the fields in the state of a device that is not configured. It fails when the base class
// fails, when the driver globals are missing or when they hold no positive major number, since
// createDevNode builds its node numbers from that major.
bool com_orvandel_kyrona::init(void *dictionary)
{
    const bool ok = IOService::init(dictionary);
    SInt32 entryPoints = 0;
    // Tracing needs the boot argument to be both present and non-zero; kyrona_entry_points=0
    // leaves it off.
    instrument = PE_parse_boot_argn("kyrona_entry_points", &entryPoints, sizeof entryPoints) &&
                 entryPoints != 0;
    shortOK = 0;
    binaryMode = false;
    forceEP0 = false;
    appendLF = true;
    maxWr = kDefaultMaxWrite;
    openCount = 0;
    outstandingOps = 0;
    // -1 means that no node was made; releaseCreationReference tests for it before it unregisters.
    dev = -1;
    devNode = nullptr;
    readThread = nullptr;
    abort = false;
    readThreadValid = 0;
    devConfigured = 0;
    printableAscii = 0;
    readThreadStarted = 0;
    readThreadStopped = 0;
    packetSize = 8;
    for (tagINTERRUPT_IN_CONTEXT &context : contexts) {
        context.pThis = nullptr;
        context.md = nullptr;
        std::memset(&context.report, 0, sizeof context.report);
        context.completion = IOUSBCompletion();
        context.status = kIOReturnSuccess;
        context.residual = 0;
        context.done = 0;
    }
    // Allocated once: a second init keeps the lock that the first one made.
    if (!m_usbLock)
        m_usbLock = IOLockAlloc();
    return ok && gDriverGlobals && gDriverGlobals->fMajor > 0;
}

// ---- life cycle ------------------------------------------------------------------

bool com_orvandel_kyrona::start(IOService *provider)
{
    // Takes its resources in order: device reference, work loop, gate, USB configuration, read
    // buffers, node. The first two checks return before anything is held; a failure after them
    // leaves ok false and falls through to the common undo at the end.
    KYENTRY("%s[%p]::%s(%p)\n", getName(), static_cast<void *>(this), "start",
            static_cast<void *>(provider));
    if (!IOService::start(provider))
        return false;
    IOUSBDevice *device = OSDynamicCast<IOUSBDevice>(provider);
    if (!device) {
        KYLOG(1, "%s(%p)::start - Provider isn't a USB device!!!\n", getName(),
              static_cast<void *>(this));
        return false;
    }
    // This reference outlives start, and releaseDevice or the undo below gives it back. The
    // pointer is set under m_usbLock because takeDevice reads and retains it under that lock.
    device->retain();
    IOLockLock(m_usbLock);
    usbDevice = device;
    IOLockUnlock(m_usbLock);

    bool ok = false;
    workLoop = provider->getWorkLoop();
    if (!workLoop) {
        KYLOG(1, "%s[%p]::%s - failed to get workLoop\n", getName(), static_cast<void *>(this),
              "start");
    } else {
        workLoop->retain();
        gate = IOCommandGate::commandGate(this);
        if (!gate) {
            KYLOG(1, "%s[%p]::%s - failed to get command gate\n", getName(),
                  static_cast<void *>(this), "start");
        } else {
            workLoop->addEventSource(gate);
            // Read before ConfigureDevice, which picks the packet size by productId.
            vendorId = device->GetVendorID();
            productId = device->GetProductID();
            ok = ConfigureDevice();
        }
    }
    if (ok) {
        // The handheld product may send short reports; for the others implUSBReadComplete drops a
        // report that leaves part of its packet unfilled.
        shortOK = productId == kHandheldProduct;
        printableAscii = productId == kHandheldProduct;
        devConfigured = 1;
        // Must follow ConfigureDevice, as each descriptor covers packetSize bytes: 64 for the
        // handheld product, 8 for the others. The completion carries the context itself as its
        // parameter, and pThis leads sUSBReadComplete back to the object, so the target can stay
        // null.
        for (tagINTERRUPT_IN_CONTEXT &context : contexts) {
            context.pThis = this;
            context.md =
                IOMemoryDescriptor::withAddress(context.report.data, packetSize, kIODirectionIn);
            context.completion.target = nullptr;
            context.completion.action = &sUSBReadComplete;
            context.completion.parameter = &context;
        }
        // Comes last because the node lets callers in, and open needs the gate, the pipes and the
        // read contexts in place.
        ok = createDevNode(dev, devNode, "kyrona.%03d");
    }
    if (ok)
        return true;

    // A failed start gives back everything it took.
    if (devConfigured) {
        UnconfigureDevice();
        devConfigured = 0;
    }
    for (tagINTERRUPT_IN_CONTEXT &context : contexts)
        OSSafeReleaseNULL(context.md);
    // cleanupWorkloop takes the gate off the loop but keeps the object, so the gate's release has
    // to follow it. The other way round the cleared pointer would make cleanupWorkloop skip the
    // removal.
    cleanupWorkloop();
    OSSafeReleaseNULL(gate);
    IOLockLock(m_usbLock);
    OSSafeReleaseNULL(usbDevice);
    IOLockUnlock(m_usbLock);
    return false;
}

// Opens the device, selects its first configuration, opens the HID interface and finds its
// interrupt pipes. An IN pipe is required; without an OUT pipe, writes go over endpoint zero. Each
// failure after the open breaks out of the do block, so the one close below it covers them all.
bool com_orvandel_kyrona::ConfigureDevice()
{
    IOUSBDevice *device = usbDevice;
    bool ok = false;
    if (!device->open(this)) {
        KYLOG(1, "%s[%p]::%s - Failed to open device!\n", getName(), static_cast<void *>(this),
              "ConfigureDevice");
        KYLOG(1, "%s[%p]::%s - configuration %s! (%p)\n", getName(), static_cast<void *>(this),
              "ConfigureDevice", "Failed", static_cast<void *>(device));
        return false;
    }
    do {
        if (device->GetNumConfigurations() < 1) {
            KYLOG(1, "%s[%p]::%s - No configurations reported!\n", getName(),
                  static_cast<void *>(this), "ConfigureDevice");
            break;
        }
        const IOUSBConfigurationDescriptor *descriptor = device->GetFullConfigurationDescriptor(0);
        if (!descriptor) {
            KYLOG(1, "%s[%p]::%s - Unable to retrieve first config descriptor!\n", getName(),
                  static_cast<void *>(this), "ConfigureDevice");
            break;
        }
        // Byte 5 of a USB configuration descriptor is bConfigurationValue, the number
        // SetConfiguration expects. It need not equal the index 0 by which the descriptor was
        // fetched.
        const UInt8 value = reinterpret_cast<const UInt8 *>(descriptor)[5];
        const IOReturn set = device->SetConfiguration(this, value, false);
        if (set != kIOReturnSuccess) {
            KYLOG(1, "%s[%p]::%s - Unable to set configuration (%d), err = 0x%x!\n", getName(),
                  static_cast<void *>(this), "ConfigureDevice", int(value), unsigned(set));
            UInt8 current = 0;
            const IOReturn get = device->GetConfiguration(&current);
            if (get == kIOReturnSuccess)
                KYLOG(2, "%s[%p]::%s - Current configuration is %d!\n", getName(),
                      static_cast<void *>(this), "ConfigureDevice", int(current));
            else
                KYLOG(2, "%s[%p]::%s - Unable to get current configuration, err = 0x%x!\n",
                      getName(), static_cast<void *>(this), "ConfigureDevice", unsigned(get));
            break;
        }
        IOUSBFindInterfaceRequest request;
        request.bInterfaceClass = kUSBHIDClass;
        request.bInterfaceSubClass = 0;
        request.bInterfaceProtocol = 0;
        request.bAlternateSetting = 0;
        IOUSBInterface *interface = device->FindNextInterface(nullptr, &request);
        if (!interface || !interface->open(this)) {
            KYLOG(1, "%s[%p]::%s - Unable to get interface!\n", getName(),
                  static_cast<void *>(this), "ConfigureDevice");
            break;
        }
        // Retained only once the open has succeeded, so the failure exits below close the
        // interface and drop this reference as a pair.
        interface->retain();
        usbInterface = interface;
        nEndpoints = interface->GetNumEndpoints();
        if (nEndpoints == 0) {
            KYLOG(1, "%s[%p]::%s - No endpoints found!\n", getName(), static_cast<void *>(this),
                  "ConfigureDevice");
            interface->close(this);
            OSSafeReleaseNULL(usbInterface);
            break;
        }
        IOUSBFindEndpointRequest in;
        in.type = kUSBInterrupt;
        in.direction = kUSBIn;
        inPipe = interface->FindNextPipe(nullptr, &in);
        if (!inPipe) {
            KYLOG(1, "%s[%p]::%s - Unable to locate interrupt IN endpoint!\n", getName(),
                  static_cast<void *>(this), "ConfigureDevice");
            interface->close(this);
            OSSafeReleaseNULL(usbInterface);
            break;
        }
        // Each pipe kept in the object gets a reference of its own, which UnconfigureDevice gives
        // back after it has taken the pipe out.
        inPipe->retain();
        IOUSBFindEndpointRequest out;
        out.type = kUSBInterrupt;
        out.direction = kUSBOut;
        IOUSBPipe *pipe = interface->FindNextPipe(nullptr, &out);
        if (pipe) {
            pipe->retain();
        } else {
            KYLOG(1,
                  "%s[%p]::%s - Unable to locate interrupt OUT endpoint - will use EP0 for set "
                  "operations\n",
                  getName(), static_cast<void *>(this), "ConfigureDevice");
        }
        // Writers fetch outPipe through takeDevice outside the gate, so it is set under the lock
        // they use; inPipe is not handed out that way.
        IOLockLock(m_usbLock);
        outPipe = pipe;
        IOLockUnlock(m_usbLock);
        // The size asked for in each IN read, so it also decides what counts as short: 8 bytes
        // from the handheld product leave a residual of 56.
        packetSize = productId == kHandheldProduct ? 64 : 8;
        ok = true;
    } while (false);
    // The device has to be closed here, since start calls UnconfigureDevice only for a
    // configuration that succeeded.
    if (!ok)
        device->close(this);
    KYLOG(1, "%s[%p]::%s - configuration %s! (%p)\n", getName(), static_cast<void *>(this),
          "ConfigureDevice", ok ? "Successful" : "Failed", static_cast<void *>(device));
    return ok;
}

// Takes the next minor from a counter shared by the driver's instances and moves on when that
// number is in use or devfs makes no node for it. On success it fills device and node and
// registers the object under its number; on failure it leaves both as they were and returns false.
bool com_orvandel_kyrona::createDevNode(int &device, void *&node, const char *format)
{
    // Every number is tried once; when all 256 are taken the node cannot be made.
    for (int tries = 0; tries < kyronaDriverGlobals::kSlots; ++tries) {
        int minor = gInstanceCounter.fetch_add(1);
        while (minor > 255) {
            gInstanceCounter.store(1);
            minor = gInstanceCounter.fetch_add(1);
        }
        const kdev_t number = kmakedev(gDriverGlobals->fMajor, minor);
        char name[64];
        // With the format that start passes, minor 7 gives kyrona.007.
        std::snprintf(name, sizeof name, format, minor);
        if (gDriverGlobals->holdsObject(number))
            continue;
        void *made = devfs_make_node(number, DEVFS_CHAR, 0, 0, 0666, "%s", name);
        if (!made)
            continue;
        device = number;
        node = made;
        gDriverGlobals->registerThisObj(number, this);
        m_creationReferenceHeld = true;
        return true;
    }
    return false;
}

// Ends the reads, releases the pipes and the interface and unconfigures the device, but keeps
// usbDevice, whose reference releaseDevice or a failed start drops afterwards. Callers use
// devConfigured to run it only after a successful ConfigureDevice.
bool com_orvandel_kyrona::UnconfigureDevice()
{
    // Nothing may use the device from now on but the version query.
    abort = true;
    IOUSBPipe *in = nullptr;
    // In the gate: a close that frees the queue meanwhile sees the IN pipe
    // either still there or gone, never half released.
    if (!gate || gate->runAction(&gatedStopReading, &in) != kIOReturnSuccess) {
        // The gate is missing or refused the action, so the IN pipe is taken directly, with no
        // wait for the read thread.
        readThreadValid = 0;
        in = inPipe;
        inPipe = nullptr;
    }
    IOUSBDevice *device;
    // Taking outPipe out under the lock means that takeDevice hands a writer either the pipe with
    // its own reference or null. The releases come after the unlock, so no pipe is torn down while
    // the lock is held.
    IOLockLock(m_usbLock);
    IOUSBPipe *out = outPipe;
    outPipe = nullptr;
    device = usbDevice;
    IOLockUnlock(m_usbLock);
    OSSafeReleaseNULL(in);
    OSSafeReleaseNULL(out);
    if (usbInterface) {
        usbInterface->close(this);
        OSSafeReleaseNULL(usbInterface);
    }
    if (device) {
        // Configuration 0 is USB's unconfigured state; it is requested while this driver still
        // holds the device open.
        device->SetConfiguration(this, 0, false);
        device->close(this);
    }
    nEndpoints = 0;
    packetSize = 8;
    return true;
}

void com_orvandel_kyrona::cleanupWorkloop()
{
    // The gate object stays until the object is freed, so that a late call
    // finds it off the loop (and refused) rather than gone.
    if (gate && workLoop)
        workLoop->removeEventSource(gate);
    // Clearing workLoop makes a second call skip the removal.
    OSSafeReleaseNULL(workLoop);
}

// stop, finalize and a late close can all get here; the exchange lets just the first one through,
// so the registration is undone once.
void com_orvandel_kyrona::releaseCreationReference(const char *caller)
{
    if (dev != -1 && m_creationReferenceHeld.exchange(false))
        gDriverGlobals->unregisterThisObj(dev, this, caller);
}

// For a close that comes after the device has gone: stop and finalize leave the registration in
// place while the node is open, so the last close has to undo it.
void com_orvandel_kyrona::releaseCreationReferenceIfGone()
{
    if (isInactive() && atomicRead(&openCount) == 0)
        releaseCreationReference("close");
}

// terminate and stop both call this; the second call finds devConfigured 0 and usbDevice null and
// does nothing. The pointer is cleared under m_usbLock, so takeDevice has either retained the
// device by then or finds none.
void com_orvandel_kyrona::releaseDevice(const char *caller)
{
    if (devConfigured) {
        if (!UnconfigureDevice())
            KYLOG(1, "%s[%p]::%s - failed to unconfigure device\n", getName(),
                  static_cast<void *>(this), caller);
        devConfigured = 0;
    }
    IOLockLock(m_usbLock);
    IOUSBDevice *device = usbDevice;
    usbDevice = nullptr;
    IOLockUnlock(m_usbLock);
    if (device) {
        device->close(this);
        device->release();
    }
}

bool com_orvandel_kyrona::terminate(IOOptionBits options)
{
    KYENTRY("%s[%p]::%s()\n", getName(), static_cast<void *>(this), "terminate");
    // Comes first, so that the reads are stopped and takeDevice finds no device before the base
    // class carries the termination on.
    releaseDevice("terminate");
    return IOService::terminate(options);
}

void com_orvandel_kyrona::stop(IOService *provider)
{
    KYENTRY("%s[%p]::%s(%p)\n", getName(), static_cast<void *>(this), "stop",
            static_cast<void *>(provider));
    if (atomicRead(&openCount) == 0)
        releaseCreationReference("stop");
    // A read still pending would later write into this object's contexts, so the count has to be 0
    // here. The read thread waits for that before it reports itself stopped.
    if (atomicRead(&outstandingOps) != 0)
        panic("We still have %d oustanding operations! @%s:%d", int(atomicRead(&outstandingOps)),
              __FILE__, __LINE__);
    releaseDevice("stop");
    // A reader that waits in the gate sees the abort before the gate goes.
    wakeReaders();
    cleanupWorkloop();
    IOService::stop(provider);
}

bool com_orvandel_kyrona::finalize(IOOptionBits options)
{
    KYENTRY("%s[%p]::%s(%ld)\n", getName(), static_cast<void *>(this), "finalize", long(options));
    if (atomicRead(&openCount) == 0)
        releaseCreationReference("finalize");
    if (atomicRead(&outstandingOps) != 0)
        panic("We still have %d oustanding operations! @%s:%d", int(atomicRead(&outstandingOps)),
              __FILE__, __LINE__);
    // Clearing devNode keeps a second finalize from removing the node twice.
    if (devNode) {
        devfs_remove(devNode);
        devNode = nullptr;
    }
    return IOService::finalize(options);
}

// Runs on the last release. An open holds a reference until its close, so the node is closed by
// now and the queue can be freed without the gate.
void com_orvandel_kyrona::free()
{
    KYENTRY("%s[%p]::%s()\n", getName(), static_cast<void *>(this), "free");
    for (tagINTERRUPT_IN_CONTEXT &context : contexts)
        OSSafeReleaseNULL(context.md);
    if (reportQueue.ptr) {
        // IOFree must be given the size that IOMalloc was asked for, so siz has to keep the depth
        // the queue was made with.
        IOFree(reportQueue.ptr, reportQueue.siz * kRecordBytes);
        reportQueue.ptr = nullptr;
    }
    OSSafeReleaseNULL(gate);
    IOService::free();
}

// ---- reading ---------------------------------------------------------------------

void com_orvandel_kyrona::sUSBInputThread(void *parameter, int)
{
    auto *self = static_cast<com_orvandel_kyrona *>(parameter);
    // The whole read loop is one gated action; others get the gate while the loop sleeps.
    self->gate->runAction(&gatedUSBInputThread);
    thread_t me = current_thread();
    // Gives back the creator's reference, which kernel_thread_start passed out in readThread. The
    // thread's own reference keeps the record alive for thread_terminate; after that readThread is
    // only a value for the logs and must not be followed.
    thread_deallocate(me);
    thread_terminate(me);
}

IOReturn com_orvandel_kyrona::gatedUSBInputThread(OSObject *owner, void *, void *, void *, void *)
{
    static_cast<com_orvandel_kyrona *>(owner)->USBInputThread();
    return kIOReturnSuccess;
}

// Waits for the oldest pending read first, so reports are filed in the order their reads were
// submitted, whatever order the completions are noticed in. A handled context goes back to the
// tail. The loop ends when no read is left in the ring, through an abort or because none could be
// submitted again.
void com_orvandel_kyrona::USBInputThread()
{
    KYLOG(1, "USBInputThread\n");
    readThreadStarted = 1;
    // implHidD_SetQueueDepth sleeps on this flag's address. It goes on only when this thread first
    // gives up the gate.
    gate->commandWakeup(const_cast<std::atomic<SInt32> *>(&readThreadStarted));

    // The pending reads, oldest first.
    tagINTERRUPT_IN_CONTEXT *ring[kReadContexts];
    int head = 0;
    int count = 0;
    const auto push = [&](tagINTERRUPT_IN_CONTEXT *context) {
        // With 4 slots, head 3 and count 2, the next context goes to (3 + 2) % 4 = 1. A context is
        // pushed at the start or after it was taken off, so it is in the ring once at most.
        ring[(head + count) % kReadContexts] = context;
        ++count;
    };
    for (tagINTERRUPT_IN_CONTEXT &context : contexts) {
        if (submitRead(&context))
            push(&context);
    }
    while (count > 0) {
        tagINTERRUPT_IN_CONTEXT *context = ring[head];
        head = (head + 1) % kReadContexts;
        --count;
        bool dropped = false;
        // Tested again after each sleep, because a wakeup alone does not say that the read is
        // done. The acquire load pairs with the release store in sUSBReadComplete, so status and
        // residual are valid once done is 1.
        while (!context->done.load(std::memory_order_acquire)) {
            if (abort) {
                dropped = true;
                break;
            }
            const IOReturn slept = gate->commandSleep(&context->done, THREAD_ABORTSAFE);
            if (!context->done.load(std::memory_order_acquire))
                KYLOG(2, "command Sleep returned 0x%x against obj %p\n", unsigned(slept),
                      static_cast<void *>(this));
        }
        // After an abort nothing is filed or submitted again, and the ring empties context by
        // context until count is 0.
        if (dropped || abort)
            continue;
        const IOReturn status = context->status.load(std::memory_order_relaxed);
        const UInt32 residual = context->residual.load(std::memory_order_relaxed);
        if (status == kIOReturnSuccess) {
            // Short reports of a device that sends none are counted as dropped
            // where reports are filed.
            gate->runAction(&gatedUSBReadComplete, context,
                            reinterpret_cast<void *>(intptr_t(status)),
                            reinterpret_cast<void *>(uintptr_t(residual)));
        } else {
            KYLOG(1, "%s[%p]::%s - Dropping rx'd data due to status of 0x%x or len: %d\n",
                  getName(), static_cast<void *>(this), "USBInputThread", unsigned(status),
                  int(residual));
        }
        // A failed read costs its report but not its context, which is submitted again either way.
        // A context whose submission fails stays out of the ring.
        if (submitRead(context))
            push(context);
    }
    // A dropped context may still belong to a read in flight, whose completion will write to it.
    // The stop is announced only at 0, because FreeQueue goes on after that and the next open uses
    // the same contexts again.
    while (atomicRead(&outstandingOps) != 0)
        gate->commandSleep(const_cast<SInt32 *>(&outstandingOps), THREAD_ABORTSAFE);
    readThreadStopped = 1;
    KYLOG(1, "~USBInputThread\n");
    gate->commandWakeup(const_cast<std::atomic<SInt32> *>(&readThreadStopped));
}

// Starts one IN read on a context. True means that a completion will follow and the context
// belongs in the ring; false means that nothing is outstanding for it.
bool com_orvandel_kyrona::submitRead(tagINTERRUPT_IN_CONTEXT *context)
{
    if (abort) {
        KYLOG(1, "%s[%p]::%s - Refusing to re-submit due _fAbort!\n", getName(),
              static_cast<void *>(this), "submitRead");
        return false;
    }
    // Cleared before the read starts: a quick completion could otherwise set done first and have
    // it wiped, and the thread would wait for a wakeup that has already been.
    context->done.store(0, std::memory_order_relaxed);
    // Counted before the read can complete, so the count never drops below 0.
    OSAddAtomic(1, &outstandingOps);
    const IOReturn result = inPipe->Read(context->md, 0, 0, packetSize, &context->completion);
    KYLOG(3, "%s[%p]::%s -- read submit = 0x%x, siz=%d(%d)\n", getName(), static_cast<void *>(this),
          "submitRead", unsigned(result), int(packetSize), int(kRecordBytes));
    if (result == kIOReturnSuccess) {
        KYLOG(3, "%s[%p]::%s - submit %p, count = %d\n", getName(), static_cast<void *>(this),
              "submitRead", static_cast<void *>(context), int(atomicRead(&outstandingOps)));
        return true;
    }
    // A refused read has no completion to take the count back, so it is done here.
    OSAddAtomic(-1, &outstandingOps);
    KYLOG(1, "%s[%p]::%s - error %d (0x%x) submitting read!\n", getName(),
          static_cast<void *>(this), "submitRead", int(result), unsigned(result));
    return false;
}

// Only records the result and wakes the read thread, which files the report later in its turn.
// There are two wakeups because the thread may be waiting for this context or, at its end, for the
// count of outstanding reads.
void com_orvandel_kyrona::sUSBReadComplete(void *, void *parameter, IOReturn status,
                                           UInt32 bufferSizeRemaining)
{
    auto *context = static_cast<tagINTERRUPT_IN_CONTEXT *>(parameter);
    com_orvandel_kyrona *self = context->pThis;
    // The release store to done publishes these relaxed stores, so done must be written after
    // them. A read that ends during an abort counts as aborted, whatever status came with it.
    context->status.store(self->abort ? kIOReturnAborted : status, std::memory_order_relaxed);
    context->residual.store(bufferSizeRemaining, std::memory_order_relaxed);
    OSAddAtomic(-1, &self->outstandingOps);
    context->done.store(1, std::memory_order_release);
    self->gate->commandWakeup(&context->done);
    self->gate->commandWakeup(const_cast<SInt32 *>(&self->outstandingOps));
}

// runAction carries its arguments as pointers, so status and residual travel as pointer-sized
// integers and are turned back here; intptr_t keeps the sign of a negative status.
IOReturn com_orvandel_kyrona::gatedUSBReadComplete(OSObject *owner, void *context, void *status,
                                                   void *residual, void *)
{
    static_cast<com_orvandel_kyrona *>(owner)->implUSBReadComplete(
        static_cast<tagINTERRUPT_IN_CONTEXT *>(context), IOReturn(intptr_t(status)),
        UInt32(uintptr_t(residual)));
    return kIOReturnSuccess;
}

// Files one finished report in the queue and must run in the gate. received counts the reports
// that got as far as an existing queue, including those then dropped as short or for want of room.
void com_orvandel_kyrona::implUSBReadComplete(tagINTERRUPT_IN_CONTEXT *context, IOReturn status,
                                              UInt32 residual)
{
    if (status != kIOReturnSuccess) {
        KYLOG(1, "%s[%p]::%s - Refusing to re-submit due to status!\n", getName(),
              static_cast<void *>(this), "implUSBReadComplete");
        return;
    }
    if (!reportQueue.ptr)
        return;
    // The residual is the part left unfilled: 64 asked for and 54 left over gives 10 received. The
    // min keeps a residual larger than the packet from wrapping the unsigned subtraction to a huge
    // length.
    const UInt32 received = packetSize - std::min(residual, packetSize);
    context->report.length = std::min<UInt32>(received, CCoreSpace::kMaxReportBytes);
    ++reportQueue.received;
    if (!shortOK && residual != 0) {
        ++reportQueue.dropped;
        KYLOG(1, "Dropped, shortOK: %d, len: %d\n", 0, int(residual));
        return;
    }
    // A full queue keeps its older reports and drops the new one.
    if (reportQueue.cnt == reportQueue.siz) {
        ++reportQueue.dropped;
        return;
    }
    std::memcpy(&reportQueue.ptr[reportQueue.wr], &context->report, kRecordBytes);
    // With siz 16, slot 15 is followed by slot 0. wr equals rd in a full queue as well as in an
    // empty one, so cnt is what tells the two apart.
    reportQueue.wr = (reportQueue.wr + 1) % reportQueue.siz;
    ++reportQueue.cnt;
    // The address of cnt is the event on which implHidD_ReadReport sleeps.
    gate->commandWakeup(&reportQueue.cnt);
    if (debugLevel() >= 2) {
        for (UInt32 i = 0; i < context->report.length; ++i)
            IOLog("%.2x ", context->report.data[i]);
        IOLog("\n");
    }
}

IOReturn com_orvandel_kyrona::HidD_ReadReport(tagHID_REPORT *report)
{
    if (debugLevel() == 3)
        IOLog("%s[%p]::%s(pReport = %p)\n", getName(), static_cast<void *>(this), "HidD_ReadReport",
              static_cast<void *>(report));
    // An early refusal made without the gate. The state can change before the action runs, so
    // implHidD_ReadReport tests the queue and abort again.
    if (!readThreadValid || !readThreadStarted || readThreadStopped || abort)
        return kIOReturnIOError;
    return gate->runAction(&gatedHidD_ReadReport, report);
}

IOReturn com_orvandel_kyrona::gatedHidD_ReadReport(OSObject *owner, void *report, void *, void *,
                                                   void *)
{
    return static_cast<com_orvandel_kyrona *>(owner)->implHidD_ReadReport(
        static_cast<tagHID_REPORT *>(report));
}

// The caller must be in the gate and have seen cnt above 0, as nothing here tests for an empty
// queue.
void com_orvandel_kyrona::takeRecord(tagHID_REPORT *report)
{
    std::memcpy(report, &reportQueue.ptr[reportQueue.rd], kRecordBytes);
    reportQueue.rd = (reportQueue.rd + 1) % reportQueue.siz;
    --reportQueue.cnt;
}

// Waits until there is a record and copies it out. Success means that report was filled; the other
// results leave it untouched.
IOReturn com_orvandel_kyrona::implHidD_ReadReport(tagHID_REPORT *report)
{
    if (!reportQueue.ptr) {
        KYLOG(1, "%s[%p]::%s no queue in read path!\n", getName(), static_cast<void *>(this),
              "implHidD_ReadReport");
        return kIOReturnError;
    }
    for (;;) {
        // commandSleep gives up the gate, so a close may have freed the queue meanwhile; ptr has
        // to be tested anew before a slot is touched.
        if (!reportQueue.ptr)
            return kIOReturnIOError;
        // Tested before abort, so a reader already in here still gets the records that were
        // queued.
        if (reportQueue.cnt > 0) {
            takeRecord(report);
            return kIOReturnSuccess;
        }
        if (abort)
            return kIOReturnIOError;
        if (gate->commandSleep(&reportQueue.cnt, THREAD_ABORTSAFE) == THREAD_INTERRUPTED) {
            // A signal ends the whole read path until the node is opened again.
            abort = true;
            // The signal may arrive just as a record is filed; the reader then gets that record
            // instead of an error.
            if (reportQueue.ptr && reportQueue.cnt > 0) {
                takeRecord(report);
                return kIOReturnSuccess;
            }
            return kIOReturnIOError;
        }
    }
}

// Woken readers run their tests again, so abort has to be set before this call; otherwise they
// would find an empty queue and go back to sleep.
void com_orvandel_kyrona::wakeReaders()
{
    if (gate)
        gate->commandWakeup(&reportQueue.cnt);
}

// A depth above 0 starts the read path with a queue of that many records, and 0 ends it. result
// starts as kIOReturnNoDevice, which is what the caller gets when the gate does not run a request
// for a depth above 0.
IOReturn com_orvandel_kyrona::HidD_SetQueueDepth(UInt32 wQueueDepth)
{
    KYENTRY("%s[%p]::%s(wQueueDepth = %d\n", getName(), static_cast<void *>(this),
            "HidD_SetQueueDepth", int(wQueueDepth));
    IOReturn result = kIOReturnNoDevice;
    const IOReturn ran =
        gate ? gate->runAction(&gatedSetQueueDepth,
                               reinterpret_cast<void *>(uintptr_t(wQueueDepth)), &result)
             : kIOReturnNotPermitted;
    // Off its work loop (the device is gone) the object has no thread to
    // wait for: the queue is only freed.
    if (ran != kIOReturnSuccess && wQueueDepth == 0)
        result = implHidD_SetQueueDepth(0);
    KYENTRY("~%s[%p]::%s(wQueueDepth = %d\n", getName(), static_cast<void *>(this),
            "HidD_SetQueueDepth", int(wQueueDepth));
    return result;
}

IOReturn com_orvandel_kyrona::gatedSetQueueDepth(OSObject *owner, void *depth, void *result, void *,
                                                 void *)
{
    *static_cast<IOReturn *>(result) =
        static_cast<com_orvandel_kyrona *>(owner)->implHidD_SetQueueDepth(UInt32(uintptr_t(depth)));
    return kIOReturnSuccess;
}

// Above 0 it drops an earlier queue, allocates the new one and starts the thread that fills it; if
// the memory or the thread cannot be had, no queue is left behind. At 0 it stops the thread and
// frees the queue.
IOReturn com_orvandel_kyrona::implHidD_SetQueueDepth(UInt32 wQueueDepth)
{
    if (wQueueDepth > 0) {
        FreeQueue();
        reportQueue.siz = wQueueDepth;
        reportQueue.wr = 0;
        reportQueue.rd = 0;
        reportQueue.cnt = 0;
        reportQueue.received = 0;
        reportQueue.dropped = 0;
        reportQueue.ptr = static_cast<tagHID_REPORT *>(IOMalloc(wQueueDepth * kRecordBytes));
        if (!reportQueue.ptr) {
            reportQueue.siz = 0;
            return kIOReturnError;
        }
        // A signal or the last close leaves abort set. It must be cleared before the thread
        // starts, or submitRead would refuse each read and the thread would stop at once.
        abort = false;
        readThreadStopped = 0;
        readThreadValid = kernel_thread_start(&sUSBInputThread, this, &readThread) == KERN_SUCCESS;
        if (!readThreadValid) {
            // Without its thread the queue would never fill: the open fails.
            readThread = nullptr;
            FreeQueue();
            return kIOReturnNoResources;
        }
        // The sleep gives up the gate, which the new thread needs before it can set the flag; a
        // plain wait here would block both.
        while (!readThreadStarted)
            gate->commandSleep(const_cast<std::atomic<SInt32> *>(&readThreadStarted),
                               THREAD_ABORTSAFE);
        KYLOG(1, "%s[%p]::%s thread created/started, threadid %p\n", getName(),
              static_cast<void *>(this), "HidD_SetQueueDepth", static_cast<void *>(readThread));
        return kIOReturnSuccess;
    }
    if (readThreadValid && readThreadStarted && !readThreadStopped)
        abort = true;
    FreeQueue();
    // FreeQueue leaves received and dropped alone, so the totals can still be logged; the next
    // open resets them.
    KYLOG(1, "Total Packets Rx'd: %d, dropped: %d\n", int(reportQueue.received.load()),
          int(reportQueue.dropped.load()));
    return kIOReturnSuccess;
}

// UnconfigureDevice has set abort, so the thread submits no more reads, and the sleep gives it the
// gate to finish. inPipe is taken out only after that, since submitRead uses it until the thread
// stops; its reference passes to the caller through in.
IOReturn com_orvandel_kyrona::gatedStopReading(OSObject *owner, void *in, void *, void *, void *)
{
    auto *self = static_cast<com_orvandel_kyrona *>(owner);
    self->wakeReaders();
    if (self->readThreadValid) {
        while (!self->readThreadStopped)
            self->gate->commandSleep(const_cast<std::atomic<SInt32> *>(&self->readThreadStopped),
                                     THREAD_ABORTSAFE);
        self->readThreadValid = 0;
    }
    *static_cast<IOUSBPipe **>(in) = self->inPipe;
    self->inPipe = nullptr;
    return kIOReturnSuccess;
}

// Ends the read thread, if one is valid, and then frees the queue. With readThreadValid set it
// sleeps and so must run in the gate; with it clear only the memory is left to free, which is what
// the call from outside the gate relies on.
void com_orvandel_kyrona::FreeQueue()
{
    KYLOG(2, "FreeQueue, valid: %d, stopped: %d, aborted: %d, outstanding: %d, this = %p\n",
          int(readThreadValid), int(readThreadStopped), int(abort.load()),
          int(atomicRead(&outstandingOps)), static_cast<void *>(this));
    if (readThreadValid) {
        abort = true;
        // A reader waiting for a record learns of the abort now.
        wakeReaders();
        // Aborting the pipe makes the pending reads complete, which wakes the thread to see abort.
        // The sleep gives up the gate that the thread needs to finish, and the flag is tested
        // again after each wakeup.
        while (!readThreadStopped) {
            // That device's pipe is left alone: the thread ends with its reports.
            if (!(vendorId == 0x0E30 && productId == 0x0002) && inPipe)
                inPipe->Abort();
            KYLOG(2, "Waiting for thread to stop ... %d\n", int(atomicRead(&outstandingOps)));
            gate->commandSleep(const_cast<std::atomic<SInt32> *>(&readThreadStopped),
                               THREAD_ABORTSAFE);
            KYLOG(2, "woke while waiting for thread to stop ... %d\n",
                  int(atomicRead(&outstandingOps)));
        }
        readThreadValid = 0;
        // The next open waits for its own thread to set this flag; a leftover 1 would let it go on
        // too early.
        readThreadStarted = 0;
    }
    if (reportQueue.ptr) {
        IOFree(reportQueue.ptr, reportQueue.siz * kRecordBytes);
        reportQueue.ptr = nullptr;
        reportQueue.siz = 0;
        reportQueue.cnt = 0;
    }
    KYLOG(2, "~FreeQueue, valid: %d, stopped: %d, aborted: %d, outstanding: %d, this = %p\n",
          int(readThreadValid), int(readThreadStopped), int(abort.load()),
          int(atomicRead(&outstandingOps)), static_cast<void *>(this));
}

// ---- the node's open and close -----------------------------------------------------

int com_orvandel_kyrona::open(kdev_t device)
{
    // One open at a time: OSAddAtomic returns the value before the addition, so only the caller
    // that saw 0 goes on, while others take their 1 back and get EBUSY. When the queue or its
    // thread cannot be made the count is taken back too, so a later open can try again.
    KYENTRY("%s[%p]::%s, count = %d\n", getName(), static_cast<void *>(this), "open",
            int(atomicRead(&openCount)));
    int answer = 0;
    if (device != dev) {
        answer = EBUSY;
    } else if (OSAddAtomic(1, &openCount) != 0) {
        OSAddAtomic(-1, &openCount);
        answer = EBUSY;
    } else {
        KYLOG(1, "%s[%p]::%s - setting queue depth to 16\n", getName(), static_cast<void *>(this),
              "open");
        if (HidD_SetQueueDepth(kOpenQueueDepth) != kIOReturnSuccess) {
            OSAddAtomic(-1, &openCount);
            answer = ENOMEM;
        } else {
            // Lasts until close, so the object stays while the node is open even if the device
            // goes.
            retain();
            // The write settings do not carry over from an earlier open.
            binaryMode = false;
            forceEP0 = false;
            appendLF = true;
            maxWr = kDefaultMaxWrite;
        }
    }
    dumpMyState();
    return answer;
}

int com_orvandel_kyrona::close(kdev_t device, bool *closed)
{
    *closed = false;
    // A close for another node, or one with no open to match, changes nothing and still answers 0,
    // with closed left false.
    if (device == dev && atomicRead(&openCount) > 0) {
        KYLOG(1, "%s[%p]::%s, count = %d\n", getName(), static_cast<void *>(this), "close",
              int(atomicRead(&openCount)));
        KYLOG(1, "%s[%p]::%s - setting queue Depth to zero\n", getName(), static_cast<void *>(this),
              "close");
        // The queue goes before the count drops: at 0 another open could build a new queue, which
        // this close would then free.
        HidD_SetQueueDepth(0);
        OSAddAtomic(-1, &openCount);
        dumpMyState();
        *closed = true;
        // This may be the last reference, so nothing after it touches the object.
        release();
        return 0;
    }
    dumpMyState();
    return 0;
}

// ---- writes and control requests ---------------------------------------------------

IOUSBDevice *com_orvandel_kyrona::takeDevice(IOUSBPipe **out)
{
    // Hands out the device and, if asked, the OUT pipe, each with a reference that the caller must
    // release. A transfer already begun thus keeps both alive while a teardown clears the
    // pointers. Without a device the pipe comes back null too.
    IOLockLock(m_usbLock);
    IOUSBDevice *device = usbDevice;
    if (device)
        device->retain();
    if (out) {
        *out = device ? outPipe : nullptr;
        if (*out)
            (*out)->retain();
    }
    IOLockUnlock(m_usbLock);
    return device;
}

// Sends a report over the interrupt OUT pipe, or over endpoint zero when there is no such pipe or
// forceEP0 is set. length counts 8 bytes more than are sent: 24 sends 16, and less than 8 is
// refused before the subtraction could wrap.
IOReturn com_orvandel_kyrona::HidD_SetReport(tagHID_FEATURE *bytes, UInt32 length)
{
    IOUSBPipe *pipe = nullptr;
    IOUSBDevice *device = takeDevice(&pipe);
    KYENTRY("%s[%p]::%s, usbDev = %p, outPipe = %p\n", getName(), static_cast<void *>(this),
            "HidD_SetReport", static_cast<void *>(device), static_cast<void *>(pipe));
    IOReturn answer;
    if (length < 8 || !bytes) {
        answer = kIOReturnBadArgument;
    } else if (!device) {
        answer = kIOReturnNoDevice;
    } else {
        const UInt32 n = length - 8;
        if (!pipe || forceEP0) {
            // This is HID's Set_Report request. The high byte of wValue, 2, means an output report
            // and the low byte is the report number, taken from the first data byte: 0x05 gives
            // 0x0205.
            answer = RawEP0_IO(0x21, 0x09, UInt16(0x0200 + bytes->bytes[0]), 0, UInt16(n), nullptr,
                               bytes->bytes);
        } else if (IOMemoryDescriptor *md =
                       IOMemoryDescriptor::withAddress(bytes->bytes, n, kIODirectionOut)) {
            const IOReturn prepared = md->prepare();
            if (prepared != kIOReturnSuccess) {
                KYLOG(1, "%s[%p]::%s Failed prepare call -- result 0x%x\n", getName(),
                      static_cast<void *>(this), "HidD_SetReport", unsigned(prepared));
                answer = kIOReturnNoDevice;
            } else {
                answer = pipe->Write(md, 0, 0);
                KYLOG(2, "%s[%p]::%s writePipe = 0x%x\n", getName(), static_cast<void *>(this),
                      "HidD_SetReport", unsigned(answer));
                // Pairs with the prepare that succeeded, whatever Write answered; a failed prepare
                // gets no complete.
                md->complete();
            }
            md->release();
        } else {
            KYLOG(1, "%s[%p]::%s Unable to allocate memory desc\n", getName(),
                  static_cast<void *>(this), "HidD_SetReport");
            answer = kIOReturnNoDevice;
        }
    }
    OSSafeReleaseNULL(pipe);
    OSSafeReleaseNULL(device);
    return answer;
}

// Makes one control request on endpoint zero, holding a device reference of its own for as long as
// it runs. Once a request is sent, the byte count decides between success and error; the code from
// ControlRequest is only logged.
IOReturn com_orvandel_kyrona::RawEP0_IO(UInt8 bmRequestType, UInt8 bRequest, UInt16 wValue,
                                        UInt16 wIndex, UInt16 wLength, UInt32 *done, void *data)
{
    IOUSBDevice *device = takeDevice(nullptr);
    IOUSBPipe *zero = device ? device->GetPipeZero() : nullptr;
    if (!zero) {
        KYLOG(1, "%s[%p]::%sUnable to get pipe zero!\n", getName(), static_cast<void *>(this),
              "RawEP0_IO");
        OSSafeReleaseNULL(device);
        return kIOReturnNoDevice;
    }
    IOReturn answer = kIOReturnNoDevice;
    if (wLength != 0) {
        // Bit 7 of bmRequestType is USB's direction bit: 0xA1 reads from the device, 0x21 writes
        // to it.
        IOMemoryDescriptor *md = IOMemoryDescriptor::withAddress(
            data, wLength, (bmRequestType & 0x80) ? kIODirectionIn : kIODirectionOut);
        if (md) {
            answer = md->prepare();
            if (answer == kIOReturnSuccess) {
                IOUSBDevRequestDesc request;
                request.bmRequestType = bmRequestType;
                request.bRequest = bRequest;
                request.wValue = wValue;
                request.wIndex = wIndex;
                request.wLength = wLength;
                request.pData = md;
                // No 16-bit wLength can equal this value, so a request that ends without setting
                // wLenDone fails the comparison below.
                request.wLenDone = 0xFFFFFFFFu;
                const IOReturn result = zero->ControlRequest(&request);
                KYLOG(2, "%s[%p]::%s ControlReq = 0x%x, wLenDone: %d\n", getName(),
                      static_cast<void *>(this), "RawEP0_IO", unsigned(result),
                      int(request.wLenDone));
                answer = request.wLenDone == wLength ? kIOReturnSuccess : kIOReturnError;
                if (done)
                    *done = request.wLenDone;
                md->complete();
            }
            md->release();
        }
    }
    OSSafeReleaseNULL(device);
    return answer;
}

IOReturn com_orvandel_kyrona::HidD_GetVidPid(tagUSB_VIDPID *ids, UInt32 *size)
{
    KYENTRY("%s[%p]::%s\n", getName(), static_cast<void *>(this), "HidD_GetVidPid");
    UInt16 vendor = 0;
    UInt16 product = 0;
    if (!ids || !size || !getVidPid(&vendor, &product))
        return kIOReturnError;
    ids->vendorId = vendor;
    ids->productId = product;
    *size = sizeof(tagUSB_VIDPID);
    return kIOReturnSuccess;
}

// The device is taken only to learn whether it is still there; the numbers are the copies that
// start made. Either pointer may be null, and the result tells whether at least one was given, not
// whether the ids are non-zero.
bool com_orvandel_kyrona::getVidPid(UInt16 *vendor, UInt16 *product)
{
    IOUSBDevice *device = takeDevice(nullptr);
    if (!device)
        return false;
    if (vendor)
        *vendor = vendorId;
    if (product)
        *product = productId;
    device->release();
    return vendor || product;
}

// Sends one write as a report, taking at most maxWr bytes of it. In binary mode the bytes go as
// they are; otherwise text with spaces in it is split there into numbers of one byte each. The
// answer is 0 or an errno value.
int com_orvandel_kyrona::handleWrite(struct uio *uio)
{
    const ssize_t offered = uio_resid(uio);
    const size_t n = std::min<size_t>(size_t(offered), maxWr.load());
    KYLOG(1, "write -- resid = %d\n", int(offered));
    if (n == 0) {
        IOLog("No data supplied in write function\n");
        return ENODEV;
    }
    // The text and the bytes parsed from it: one more byte for the end of
    // the text, and never more bytes than the text has characters.
    const size_t size = 2 * n + 1;
    auto *buffer = static_cast<char *>(IOMalloc(size));
    if (!buffer)
        return ENOMEM;
    char *text = buffer;
    // For n = 5 the buffer has 11 bytes: the text and its terminator use 0 to 5, and parsed starts
    // at 6 with room for 5 values.
    auto *parsed = reinterpret_cast<UInt8 *>(buffer + n + 1);
    int answer = uiomove(text, int(n), uio);
    if (answer != 0) {
        IOLog("Unable to copy data from userspace in write function\n");
    } else if (binaryMode) {
        answer =
            HidD_SetReport(reinterpret_cast<tagHID_FEATURE *>(text), UInt32(n)) == kIOReturnSuccess
                ? 0
                : EIO;
    } else {
        text[n] = '\0';
        // A zero byte in the data ends the text early. length is at most n, so the terminator
        // written at text[length] stays inside the text's part of the buffer.
        const size_t length = strnlen(text, n);
        if (std::memchr(text, ' ', length)) {
            UInt32 count = 0;
            // A text that starts with a space yields no bytes. The test also bounds the parse:
            // after a first character that is no space there are at most length - 1 spaces, hence
            // at most length tokens, while a text of spaces alone would make length + 1.
            if (text[0] != ' ') {
                char *token = text;
                for (size_t i = 0; i <= length; ++i) {
                    if (i == length || text[i] == ' ') {
                        text[i] = '\0';
                        // Base 0 follows C's prefixes: "0x10 010 10" gives 16, 8 and 10. Only the
                        // low byte is kept, so 0x1FF becomes 0xFF. Two spaces in a row make an
                        // empty token, which counts as 0.
                        parsed[count++] = UInt8(std::strtoul(token, nullptr, 0) & 0xFF);
                        token = text + i + 1;
                    }
                }
            }
            IOLog("Scanned: ");
            for (UInt32 i = 0; i < count; ++i)
                IOLog("%s%.2x", i ? " " : "", parsed[i]);
            IOLog("\n");
            answer = HidD_SetReport(reinterpret_cast<tagHID_FEATURE *>(parsed), count) ==
                             kIOReturnSuccess
                         ? 0
                         : EIO;
        }
    }
    IOFree(buffer, size);
    return answer;
}

// ---- state dump ------------------------------------------------------------------

void com_orvandel_kyrona::dumpMyState()
{
    // The fields are read without the gate or m_usbLock, so the values may not fit together while
    // the state changes; the object's own pointers are printed but not followed.
    if (debugLevel() < 1)
        return;
    IOLog("dumpMyState\n");
    IOLog("kyDriver-{");
    IOLog("binaryMode=%d,openCount=%d,outstandingOps=%d,dev=%d,readThread=%p, forceEP0=%d, "
          "maxWr=%d, appendLF=%d\n",
          int(binaryMode.load()), int(atomicRead(&openCount)), int(atomicRead(&outstandingOps)),
          dev, static_cast<void *>(readThread), int(forceEP0.load()), int(maxWr.load()),
          int(appendLF.load()));
    IOLog("usbDevice=%p,usbInteface=%p,nEndpoints=%d,inPipe=%p,outPipe=%p\n",
          static_cast<void *>(usbDevice), static_cast<void *>(usbInterface), int(nEndpoints),
          static_cast<void *>(inPipe), static_cast<void *>(outPipe));
    IOLog("workLoop=%p,gate=%p,instrument=%d,abort=%d,readThreadValid=%d,devConfigured=%d\n",
          static_cast<void *>(workLoop), static_cast<void *>(gate), int(instrument),
          int(abort.load()), int(readThreadValid.load()), int(devConfigured));
    IOLog("readThreadStarted=%d,readThreadStopped=%d,reportQueue.ptr=%p,reportQueue.cnt=%d,"
          "reportQueue.siz=%d\n",
          int(readThreadStarted.load()), int(readThreadStopped.load()),
          static_cast<void *>(reportQueue.ptr), int(reportQueue.cnt.load()), int(reportQueue.siz));
    IOLog("}\n");
    if (gDriverGlobals)
        gDriverGlobals->dumpMyState();
}
