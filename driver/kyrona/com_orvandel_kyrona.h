#pragma once

// The driver object of KyronaSensor: one per attached pulse sensor or
// handheld. It configures the device, keeps 16 interrupt IN reads
// outstanding while its node is open, files the reports into a ring of
// fixed-size records, hands them to the node's reader, and sends output
// reports and control requests.

#include "kern/bsd.h"
#include "kern/iousb.h"
#include "usb/sensornode.h"

#include <atomic>

using tagHID_REPORT = CCoreSpace::tagHID_REPORT;

// The bytes of one output report, the report id first.
struct tagHID_FEATURE
{
    UInt8 bytes[1];
};

struct tagUSB_VIDPID
{
    UInt64 vendorId;
    UInt64 productId;
};
static_assert(sizeof(tagUSB_VIDPID) == 16, "record layout");

class com_orvandel_kyrona;

// One outstanding interrupt IN read. The completion writes status and
// residual before it sets the done flag, so the reading thread that sees the
// flag also sees them.
struct tagINTERRUPT_IN_CONTEXT
{
    com_orvandel_kyrona *pThis;
    IOMemoryDescriptor *md;
    tagHID_REPORT report;
    IOUSBCompletion completion;
    std::atomic<IOReturn> status;
    std::atomic<UInt32> residual;
    std::atomic<UInt32> done;
};

class com_orvandel_kyrona : public IOService
{
public:
    static constexpr int kReadContexts = 16;
    static constexpr UInt32 kOpenQueueDepth = 16;
    static constexpr UInt32 kDefaultMaxWrite = 256;
    static constexpr UInt32 kLongestMaxWrite = 4096;

    static const OSMetaClass gMetaClass;
    // What the USB family calls to make an object of this class.
    static IOService *factory();
    // The node numbers start again at 0 when the driver is loaded.
    static void resetInstanceCounter();

    const OSMetaClass *getMetaClass() const override;
    bool init(void *dictionary = nullptr) override;
    bool start(IOService *provider) override;
    void stop(IOService *provider) override;
    bool terminate(IOOptionBits options = 0) override;
    bool finalize(IOOptionBits options) override;

    virtual IOReturn HidD_SetQueueDepth(UInt32 wQueueDepth);
    virtual IOReturn HidD_ReadReport(tagHID_REPORT *report);
    virtual IOReturn HidD_SetReport(tagHID_FEATURE *bytes, UInt32 length);
    virtual IOReturn HidD_GetVidPid(tagUSB_VIDPID *ids, UInt32 *size);

    // The node's open and close. Open answers 0, EBUSY, or ENOMEM when the
    // queue or the reading thread cannot be had; close tells in `closed`
    // whether it ended an open.
    using IOService::close;
    using IOService::open;
    int open(kdev_t dev);
    int close(kdev_t dev, bool *closed);
    // The node's write, in the node's mode: the bytes consumed or an error.
    int handleWrite(struct uio *uio);
    bool getVidPid(UInt16 *vendor, UInt16 *product);
    IOReturn RawEP0_IO(UInt8 bmRequestType, UInt8 bRequest, UInt16 wValue, UInt16 wIndex,
                       UInt16 wLength, UInt32 *done, void *data);
    void dumpMyState();

    bool getBinaryMode() const { return binaryMode.load(); }
    void setBinaryMode(bool on) { binaryMode = on; }
    void setForceSetReportViaDefaultEP(bool on) { forceEP0 = on; }
    bool getAppendLFinAsciiMode() const { return appendLF.load(); }
    void setAppendLFinAsciiMode(bool on) { appendLF = on; }
    UInt32 getMaxWriteSize() const { return maxWr.load(); }
    void setMaxWriteSize(UInt32 size) { maxWr = size; }

    kdev_t getDev() const { return dev; }
    bool isAborted() const { return abort.load(); }
    bool showsPrintableAscii() const { return printableAscii; }
    // After the device went away while the node was open, the close that
    // ends that open gives back the node's creation reference.
    void releaseCreationReferenceIfGone();

    // State a test may look at.
    UInt32 queuedReports() const { return reportQueue.cnt; }
    UInt32 packetsReceived() const { return reportQueue.received; }
    UInt32 packetsDropped() const { return reportQueue.dropped; }

protected:
    com_orvandel_kyrona();
    ~com_orvandel_kyrona() override;
    void free() override;

private:
    bool ConfigureDevice();
    bool UnconfigureDevice();
    bool createDevNode(int &device, void *&node, const char *format);
    void cleanupWorkloop();
    bool submitRead(tagINTERRUPT_IN_CONTEXT *context);
    void USBInputThread();
    void FreeQueue();
    void implUSBReadComplete(tagINTERRUPT_IN_CONTEXT *context, IOReturn status, UInt32 residual);
    IOReturn implHidD_ReadReport(tagHID_REPORT *report);
    IOReturn implHidD_SetQueueDepth(UInt32 wQueueDepth);
    void releaseCreationReference(const char *caller);
    // Unconfigures the device when start configured it, then closes and
    // releases it.
    void releaseDevice(const char *caller);
    void takeRecord(tagHID_REPORT *report);
    void wakeReaders();
    // The device and the OUT pipe, retained for one call outside the gate.
    IOUSBDevice *takeDevice(IOUSBPipe **outPipe);

    static void sUSBReadComplete(void *target, void *parameter, IOReturn status,
                                 UInt32 bufferSizeRemaining);
    static void sUSBInputThread(void *parameter, int waitResult);
    static IOReturn gatedUSBReadComplete(OSObject *owner, void *context, void *status,
                                         void *residual, void *);
    static IOReturn gatedUSBInputThread(OSObject *owner, void *, void *, void *, void *);
    static IOReturn gatedHidD_ReadReport(OSObject *owner, void *report, void *, void *, void *);
    static IOReturn gatedSetQueueDepth(OSObject *owner, void *depth, void *result, void *, void *);
    // Waits for the reading thread to end and takes the IN pipe away.
    static IOReturn gatedStopReading(OSObject *owner, void *in, void *, void *, void *);

    std::atomic<UInt8> shortOK{0};
    std::atomic<bool> binaryMode{false};
    std::atomic<bool> forceEP0{false};
    std::atomic<bool> appendLF{true};
    std::atomic<UInt32> maxWr{kDefaultMaxWrite};
    volatile SInt32 openCount = 0;
    volatile SInt32 outstandingOps = 0;
    int dev = -1;
    void *devNode = nullptr;
    thread_t readThread = nullptr;
    IOUSBDevice *usbDevice = nullptr;
    IOUSBInterface *usbInterface = nullptr;
    UInt32 nEndpoints = 0;
    IOUSBPipe *inPipe = nullptr;
    IOUSBPipe *outPipe = nullptr;
    IOWorkLoop *workLoop = nullptr;
    IOCommandGate *gate = nullptr;
    UInt8 instrument = 0;
    std::atomic<bool> abort{false};
    UInt16 productId = 0;
    UInt16 vendorId = 0;
    std::atomic<UInt8> readThreadValid{0};
    UInt8 devConfigured = 0;
    UInt8 printableAscii = 0;
    std::atomic<SInt32> readThreadStarted{0};
    std::atomic<SInt32> readThreadStopped{0};
    struct
    {
        UInt32 wr = 0;
        UInt32 rd = 0;
        std::atomic<UInt32> cnt{0};
        UInt32 siz = 0;
        std::atomic<UInt32> received{0};
        std::atomic<UInt32> dropped{0};
        tagHID_REPORT *ptr = nullptr;
    } reportQueue;
    tagINTERRUPT_IN_CONTEXT contexts[kReadContexts];
    UInt32 packetSize = 8;

    // Guards usbDevice and outPipe against their release while a write or an
    // ioctl uses them.
    IOLock *m_usbLock = nullptr;
    std::atomic<bool> m_creationReferenceHeld{false};
};
