/*
 * Puts a reference-counted handle layer over two interchangeable device back ends. The handle a
 * caller holds is a pointer to a USBFUNC_DeviceInfo, which carries an
 * AbstractIndirectDeviceHandle; virtual calls on that object pick the back end, so code that reads
 * or writes need not know which one is in use. USBFUNC_OpenKey holds the four values that tell one
 * open request from another. The table and its mutex belong to a USBFunc object, while the read,
 * write and feature calls are static and have only the handle to work from.
 */
#pragma once

// The table of open USB HID devices of one device session. Drivers open,
// read, write and close their device only through it; each entry reaches its
// device through the sensor driver's character device or, when that is not
// usable, directly through user-space USB access.

#include "os/osal.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CCoreSpace {

namespace USBFuncImpl {
struct USB_DEV_INFO_IMPL;
}
namespace noKext {
struct USB_DEV_INFO_IMPL;
}

// Code above this level holds only this base pointer, so the destructor is virtual: a delete
// through the base must reach the back end's own destructor.
class AbstractIndirectDeviceHandle
{
public:
    virtual ~AbstractIndirectDeviceHandle() = default;
    virtual bool Close() = 0;
    virtual bool WriteSync(unsigned char *buffer, int length, int *transferred) = 0;
    virtual bool ReadSync(unsigned char *buffer, int length, int *transferred) = 0;
    virtual bool GetVidPid(unsigned short *vendor, unsigned short *product) = 0;
    virtual bool GetFeature(unsigned char *buffer, int length) = 0;
    virtual bool SetFeature(unsigned char *buffer, int length) = 0;
};

// The device reached through the driver's character device.
class deviceIOWithKext : public AbstractIndirectDeviceHandle
{
public:
    explicit deviceIOWithKext(USBFuncImpl::USB_DEV_INFO_IMPL *impl)
        : m_impl(impl)
    {}
    ~deviceIOWithKext() override;
    bool Close() override;
    bool WriteSync(unsigned char *buffer, int length, int *transferred) override;
    bool ReadSync(unsigned char *buffer, int length, int *transferred) override;
    bool GetVidPid(unsigned short *vendor, unsigned short *product) override;
    bool GetFeature(unsigned char *buffer, int length) override;
    bool SetFeature(unsigned char *buffer, int length) override;

private:
    USBFuncImpl::USB_DEV_INFO_IMPL *m_impl;
};

// The device reached directly in user space; it carries no feature reports.
class deviceIONoKext : public AbstractIndirectDeviceHandle
{
public:
    explicit deviceIONoKext(noKext::USB_DEV_INFO_IMPL *impl)
        : m_impl(impl)
    {}
    ~deviceIONoKext() override;
    bool Close() override;
    bool WriteSync(unsigned char *buffer, int length, int *transferred) override;
    bool ReadSync(unsigned char *buffer, int length, int *transferred) override;
    bool GetVidPid(unsigned short *vendor, unsigned short *product) override;
    // Fails without touching the buffer, so a caller must not use the buffer's contents after
    // false.
    bool GetFeature(unsigned char *, int) override { return false; }
    bool SetFeature(unsigned char *, int) override { return false; }

private:
    noKext::USB_DEV_INFO_IMPL *m_impl;
};

// Two requests are equal only when all four fields match. The same vendor and product with
// selectors 1 and 2 give two different keys.
struct USBFUNC_OpenKey
{
    uint32_t selector = 0;
    uint16_t productId = 0;
    uint16_t vendorId = 0;
    uint32_t secondSelector = 0;

    bool operator==(const USBFUNC_OpenKey &o) const
    {
        return selector == o.selector && productId == o.productId && vendorId == o.vendorId &&
               secondSelector == o.secondSelector;
    }
};

class USBFUNC_DeviceInfo : public OSal::LockableObject
{
public:
    USBFUNC_DeviceInfo(AbstractIndirectDeviceHandle *io, const USBFUNC_OpenKey &key);
    ~USBFUNC_DeviceInfo() override;

    // Returns the pointer without adding a reference, so the caller needs a reference to the entry
    // for as long as it uses the result.
    AbstractIndirectDeviceHandle *deviceIo() const { return m_io; }
    const USBFUNC_OpenKey &key() const { return m_key; }
    int32_t refCount() const;
    void addReference();
    // Drops one reference (never below 0); returns the count left.
    int32_t dropReference();

private:
    AbstractIndirectDeviceHandle *m_io;
    // Starts at 1, so the creator already holds a reference and adds none for itself. A second
    // user makes it 2, and two drops bring it to 0.
    int32_t m_refCount = 1;
    USBFUNC_OpenKey m_key;
};

// Shares its name and field names with the Windows HID structure, but has just these 32-bit
// fields, so the two are not interchangeable in memory.
struct HIDP_CAPS
{
    uint32_t InputReportByteLength;
    uint32_t OutputReportByteLength;
    uint32_t FeatureReportByteLength;
};

class USBFunc
{
public:
    typedef USBFUNC_DeviceInfo *DeviceHandle;

    struct HidParsingContext
    {
        DeviceHandle handle;
        HIDP_CAPS caps;
    };

    // The handle of no device.
    static USBFUNC_DeviceInfo _invalidDeviceHandle;

    USBFunc();
    ~USBFunc();
    // The table and the lock are held through plain pointers, so a copy would share both with the
    // original.
    USBFunc(const USBFunc &) = delete;
    USBFunc &operator=(const USBFunc &) = delete;

    // The product id comes before the vendor id, as in USBFUNC_OpenKey but the reverse of
    // GetVidPid. Both have the same type, so swapped arguments compile without a warning.
    DeviceHandle Helper_OpenHidDevice(uint32_t selector, uint16_t productId, uint16_t vendorId,
                                      uint32_t secondSelector, int unused, const char *threadName,
                                      void *unusedPointer);
    // Takes the caller's variable by reference, so a close can change it; copies of the handle
    // kept elsewhere still hold the old pointer.
    void Helper_CloseHidDevice(DeviceHandle &handle);
    static bool Helper_isValidHandle(const DeviceHandle &handle);
    static int Helper_getRefCount(const DeviceHandle &handle);

    static bool ReadSync(DeviceHandle handle, unsigned char *buffer, int length, int *transferred);
    static bool WriteSync(DeviceHandle handle, unsigned char *buffer, int length, int *transferred);
    static bool Helper_GetFeature(DeviceHandle handle, unsigned char *buffer, int length);
    static bool Helper_SetFeature(DeviceHandle handle, unsigned char *buffer, int length);

    static HidParsingContext *InitHidParsingContext(DeviceHandle handle);
    static const HIDP_CAPS *GetHidCaps(const HidParsingContext *context);
    static void CloseHidParsingContext(HidParsingContext *context);

    DeviceHandle SetupDeviceInfo(AbstractIndirectDeviceHandle *io, const USBFUNC_OpenKey &key);

    // Entries in the table (for diagnostics).
    size_t entryCount() const;

private:
    OSal::Mutex *m_lock;
    // Holds pointers rather than entries: a handle is an entry's address, and growth of the vector
    // must not move the entry.
    std::vector<USBFUNC_DeviceInfo *> m_table;
};

} // namespace CCoreSpace
