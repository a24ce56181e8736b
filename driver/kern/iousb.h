#pragma once

// The USB family of the kernel layer, over the SDK's user-space USB access
// (hidraw through hidapi, or a device on the virtual bus). A device becomes
// an IOUSBDevice provider; its one interface an IOUSBInterface; the
// interface's pipes IOUSBPipes. Interrupt IN reads are asynchronous: each
// pipe serves its reads in order on a thread of its own and calls their
// completions there, outside any gate, at most one per polling interval as
// a host controller does. A transfer carries at most 1,024 bytes.

#include "ioservice.h"
#include "usb/usbhost.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

enum IODirection : UInt32
{
    kIODirectionNone = 0,
    kIODirectionIn = 1,
    kIODirectionOut = 2
};

// A buffer a transfer reads into or writes from.
class IOMemoryDescriptor : public OSObject
{
public:
    static IOMemoryDescriptor *withAddress(void *address, IOByteCount length,
                                           IODirection direction);
    IOReturn prepare();
    IOReturn complete();
    IOByteCount getLength() const { return m_length; }
    IODirection getDirection() const { return m_direction; }
    IOByteCount readBytes(IOByteCount offset, void *bytes, IOByteCount length) const;
    IOByteCount writeBytes(IOByteCount offset, const void *bytes, IOByteCount length);

protected:
    IOMemoryDescriptor(void *address, IOByteCount length, IODirection direction);

private:
    UInt8 *m_address;
    IOByteCount m_length;
    IODirection m_direction;
};

using IOUSBCompletionAction = void (*)(void *target, void *parameter, IOReturn status,
                                       UInt32 bufferSizeRemaining);
struct IOUSBCompletion
{
    void *target = nullptr;
    IOUSBCompletionAction action = nullptr;
    void *parameter = nullptr;
};

enum
{
    kUSBControl = 0,
    kUSBIsoc = 1,
    kUSBBulk = 2,
    kUSBInterrupt = 3,
    kUSBAnyType = 0xFF
};
enum
{
    kUSBOut = 0,
    kUSBIn = 1,
    kUSBAnyDirn = 3
};
constexpr UInt16 kIOUSBFindInterfaceDontCare = 0xFFFF;
constexpr UInt8 kUSBHIDClass = 3;

struct IOUSBFindInterfaceRequest
{
    UInt16 bInterfaceClass = kIOUSBFindInterfaceDontCare;
    UInt16 bInterfaceSubClass = kIOUSBFindInterfaceDontCare;
    UInt16 bInterfaceProtocol = kIOUSBFindInterfaceDontCare;
    UInt16 bAlternateSetting = kIOUSBFindInterfaceDontCare;
};

struct IOUSBFindEndpointRequest
{
    UInt8 type = kUSBAnyType;
    UInt8 direction = kUSBAnyDirn;
    UInt16 maxPacketSize = 0; // out: the found pipe's
    UInt8 interval = 0;       // out: the found pipe's
};

struct IOUSBDevRequestDesc
{
    UInt8 bmRequestType = 0;
    UInt8 bRequest = 0;
    UInt16 wValue = 0;
    UInt16 wIndex = 0;
    UInt16 wLength = 0;
    IOMemoryDescriptor *pData = nullptr;
    UInt32 wLenDone = 0;
};

#pragma pack(push, 1)
struct IOUSBConfigurationDescriptor
{
    UInt8 bLength;
    UInt8 bDescriptorType;
    UInt16 wTotalLength;
    UInt8 bNumInterfaces;
    UInt8 bConfigurationValue;
    UInt8 iConfiguration;
    UInt8 bmAttributes;
    UInt8 MaxPower;
};
#pragma pack(pop)

class IOUSBDevice;
class IOUSBInterface;

class IOUSBPipe : public OSObject
{
public:
    // Asynchronous with a completion; without one the read waits for its data.
    IOReturn Read(IOMemoryDescriptor *buffer, UInt32 noDataTimeout, UInt32 completionTimeout,
                  IOByteCount reqCount, IOUSBCompletion *completion = nullptr,
                  IOByteCount *bytesRead = nullptr);
    // Synchronous only.
    IOReturn Write(IOMemoryDescriptor *buffer, UInt32 noDataTimeout = 0,
                   UInt32 completionTimeout = 0, IOUSBCompletion *completion = nullptr);
    // Ends every read not completed yet with kIOReturnAborted; returns at
    // once, the completions follow on the pipe's thread.
    IOReturn Abort();
    // Pipe zero only, synchronous.
    IOReturn ControlRequest(IOUSBDevRequestDesc *request, IOUSBCompletion *completion = nullptr);

    UInt8 GetType() const { return m_properties.transferType; }
    UInt8 GetDirection() const { return m_properties.direction; }
    UInt16 GetMaxPacketSize() const { return m_properties.maxPacketSize; }

    // The layer's side: the device is gone (`gone`) or the interface closed;
    // every read ends and the pipe's thread is joined.
    void shutDown(IOReturn status);

protected:
    ~IOUSBPipe() override;

private:
    friend class IOUSBInterface;
    friend class IOUSBDevice;
    IOUSBPipe(IOUSBDevice *device, CCoreSpace::UsbHost::Interface *interface, int number,
              const CCoreSpace::UsbHost::PipeProperties &properties);

    struct Request
    {
        IOMemoryDescriptor *buffer;
        IOByteCount count;
        IOUSBCompletion completion;
        bool aborted;
    };
    void serve();
    static void complete(const Request &request, IOReturn status, UInt32 residual);

    IOUSBDevice *m_device; // not retained: the device outlives its pipes' use
    CCoreSpace::UsbHost::Interface *m_interface;
    int m_number;
    CCoreSpace::UsbHost::PipeProperties m_properties;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Request> m_requests;
    bool m_reading = false;   // a read of the device is under way
    bool m_abortRead = false; // the layer asked that read to end
    bool m_stop = false;
    bool m_serving = false; // the pipe's thread runs
    IOReturn m_stopStatus = kIOReturnAborted;
    std::thread m_thread;
};

class IOUSBInterface : public IOService
{
public:
    bool open(IOService *forClient, IOOptionBits options = 0, void *arg = nullptr) override;
    void close(IOService *forClient, IOOptionBits options = 0) override;
    UInt8 GetNumEndpoints() const;
    UInt8 GetInterfaceClass() const { return kUSBHIDClass; }
    UInt8 GetInterfaceSubClass() const { return 0; }
    UInt8 GetInterfaceProtocol() const { return 0; }
    UInt8 GetAlternateSetting() const { return 0; }
    // The first pipe after `current` (null: from the start) of the request's
    // type and direction; the request receives its packet size and interval.
    IOUSBPipe *FindNextPipe(IOUSBPipe *current, IOUSBFindEndpointRequest *request);
    IOUSBDevice *GetDevice() const { return m_device; }
    void shutDown(IOReturn status);

protected:
    ~IOUSBInterface() override;

private:
    friend class IOUSBDevice;
    IOUSBInterface(IOUSBDevice *device, CCoreSpace::UsbHost::Interface *interface);
    void releasePipes(IOReturn status);

    IOUSBDevice *m_device;
    CCoreSpace::UsbHost::Interface *m_interface;
    mutable std::mutex m_lock;
    bool m_open = false;
    std::vector<IOUSBPipe *> m_pipes;
};

class IOUSBDevice : public IOService
{
public:
    static IOUSBDevice *withDevice(std::shared_ptr<CCoreSpace::UsbHost::Device> device);

    bool open(IOService *forClient, IOOptionBits options = 0, void *arg = nullptr) override;
    void close(IOService *forClient, IOOptionBits options = 0) override;
    IOWorkLoop *getWorkLoop() const override { return m_workLoop; }
    const char *getName() const override { return "IOUSBDevice"; }

    UInt8 GetNumConfigurations() const;
    const IOUSBConfigurationDescriptor *GetFullConfigurationDescriptor(UInt8 index);
    IOReturn SetConfiguration(IOService *forClient, UInt8 configValue,
                              bool startMatchingInterfaces = true);
    IOReturn GetConfiguration(UInt8 *configNumber);
    IOUSBInterface *FindNextInterface(IOUSBInterface *current, IOUSBFindInterfaceRequest *request);
    UInt16 GetVendorID() const { return m_vendorId; }
    UInt16 GetProductID() const { return m_productId; }
    IOUSBPipe *GetPipeZero() { return m_pipeZero; }

    bool isGone() const { return m_gone.load(); }
    // The device left the bus: every transfer ends with kIOReturnNoDevice.
    void markGone();
    const std::shared_ptr<CCoreSpace::UsbHost::Device> &hostDevice() const { return m_host; }

protected:
    ~IOUSBDevice() override;

private:
    explicit IOUSBDevice(std::shared_ptr<CCoreSpace::UsbHost::Device> device);
    void dropInterfaces(IOReturn status);

    std::shared_ptr<CCoreSpace::UsbHost::Device> m_host;
    UInt16 m_vendorId;
    UInt16 m_productId;
    IOWorkLoop *m_workLoop;
    IOUSBPipe *m_pipeZero;
    std::atomic<bool> m_gone{false};
    std::mutex m_lock;
    UInt8 m_configuration = 0;
    IOUSBConfigurationDescriptor m_descriptor{};
    std::vector<IOUSBInterface *> m_interfaces;
};

// What a driver of the family registers: the ids it serves and how its
// objects are made.
struct IOUSBPersonality
{
    UInt16 vendorId;
    UInt16 productId;
};
using IOUSBDriverFactory = IOService *(*)();

namespace IOUSBFamily {
// Registers the one driver of the family and matches it against every device
// present: those on the virtual bus and the hidraw devices of its ids. From
// now on the bus reports its arrivals and removals, and hidraw devices are
// watched while the driver stays registered.
void registerDriver(const std::vector<IOUSBPersonality> &personalities, IOUSBDriverFactory factory);
// Stops matching and terminates every object of the driver.
void unregisterDriver();
// Objects of the driver started and not yet terminated.
int startedObjects();
} // namespace IOUSBFamily
