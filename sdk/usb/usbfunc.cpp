/*
 * Keeps a table of open USB devices in which opens with an equal key can share one counted entry.
 * An open looks in the table, then tries the driver path and after it the driverless one, and
 * wraps whichever worked in a device-io object that the entry owns. Reads, writes and feature
 * calls go from the handle through that object to the matching implementation. The table is
 * searched and changed under m_lock, while each entry guards its count with its own mutex. The
 * last close removes the entry, closes the device and swaps the caller's handle for a placeholder.
 */
#include "usbfunc.h"

#include "nokext.h"
#include "sensornode.h"
#include "usbfuncimpl.h"
#include "virtual/virtualdevices.h"

#include <algorithm>
#include <new>

namespace CCoreSpace {

// ---- device-io variants -------------------------------------------------------

deviceIOWithKext::~deviceIOWithKext()
{
    Close();
}

bool deviceIOWithKext::Close()
{
    if (!m_impl)
        return false;
    USBFuncImpl::CloseImpl(m_impl);
    return true;
}

bool deviceIOWithKext::WriteSync(unsigned char *buffer, int length, int *transferred)
{
    return USBFuncImpl::WriteSyncImpl(m_impl, buffer, length, transferred);
}

bool deviceIOWithKext::ReadSync(unsigned char *buffer, int length, int *transferred)
{
    return USBFuncImpl::ReadSyncImpl(m_impl, buffer, length, transferred);
}

bool deviceIOWithKext::GetVidPid(unsigned short *vendor, unsigned short *product)
{
    return USBFuncImpl::GetVidPidImpl(m_impl, vendor, product);
}

bool deviceIOWithKext::GetFeature(unsigned char *buffer, int length)
{
    return USBFuncImpl::GetFeatureImpl(m_impl, buffer, length);
}

bool deviceIOWithKext::SetFeature(unsigned char *buffer, int length)
{
    return USBFuncImpl::SetFeatureImpl(m_impl, buffer, length);
}

deviceIONoKext::~deviceIONoKext()
{
    Close();
}

bool deviceIONoKext::Close()
{
    if (!m_impl)
        return false;
    // Nulls m_impl through its reference parameter, so the destructor's Close after an explicit
    // one finds nothing to do and returns false.
    noKext::USB_DEV_INFO_IMPL::CloseImpl(m_impl);
    return true;
}

bool deviceIONoKext::WriteSync(unsigned char *buffer, int length, int *transferred)
{
    // After Close m_impl is null, which the implementation answers with false; the same holds for
    // ReadSync and GetVidPid below.
    return noKext::USB_DEV_INFO_IMPL::WriteSyncImpl(m_impl, buffer, length, transferred);
}

bool deviceIONoKext::ReadSync(unsigned char *buffer, int length, int *transferred)
{
    return noKext::USB_DEV_INFO_IMPL::ReadSyncImpl(m_impl, buffer, length, transferred);
}

bool deviceIONoKext::GetVidPid(unsigned short *vendor, unsigned short *product)
{
    return noKext::USB_DEV_INFO_IMPL::GetVidPidImpl(m_impl, vendor, product);
}

// ---- table entries ------------------------------------------------------------

USBFUNC_DeviceInfo::USBFUNC_DeviceInfo(AbstractIndirectDeviceHandle *io, const USBFUNC_OpenKey &key)
    : m_io(io)
    , m_key(key)
{
    requireMutex();
}

USBFUNC_DeviceInfo::~USBFUNC_DeviceInfo()
{
    // The entry owns its device-io object. The placeholder entry has none, and deleting null does
    // nothing.
    delete m_io;
}

int32_t USBFUNC_DeviceInfo::refCount() const
{
    OSLocker lock(m_mutex);
    return m_refCount;
}

void USBFUNC_DeviceInfo::addReference()
{
    OSLocker lock(m_mutex);
    ++m_refCount;
}

// Returns the count as it stands after the drop, read under the same lock, so the caller can act
// on 0 without asking again. The count stops at 0 and does not go negative.
int32_t USBFUNC_DeviceInfo::dropReference()
{
    OSLocker lock(m_mutex);
    if (m_refCount > 0)
        --m_refCount;
    return m_refCount;
}

// A handle with no device behind it. It is recognised by its address and never put into the table,
// so it is not deleted with the other entries.
USBFUNC_DeviceInfo USBFunc::_invalidDeviceHandle(nullptr, USBFUNC_OpenKey());

// ---- the table ----------------------------------------------------------------

USBFunc::USBFunc()
    : m_lock(OSal::Mutex::Create())
{
    // The virtual devices named in the environment join the bus once per
    // process, before any device is looked for.
    VirtualDevices::InstallFromEnvironment();
}

// Closes and frees every entry still in the table, whatever its reference count, so no handle may
// be used afterwards.
USBFunc::~USBFunc()
{
    for (USBFUNC_DeviceInfo *entry : m_table) {
        if (entry->deviceIo())
            entry->deviceIo()->Close();
        delete entry;
    }
    delete m_lock;
}

// Counts open entries, not references: a device opened twice through one entry counts once.
size_t USBFunc::entryCount() const
{
    OSLocker lock(m_lock);
    return m_table.size();
}

USBFunc::DeviceHandle USBFunc::Helper_OpenHidDevice(uint32_t selector, uint16_t productId,
                                                    uint16_t vendorId, uint32_t secondSelector, int,
                                                    const char *threadName, void *)
{
    // The thread name is not part of the key, so an open that differs only in the name shares the
    // existing entry and its name is not used.
    const USBFUNC_OpenKey key{selector, productId, vendorId, secondSelector};
    {
        OSLocker lock(m_lock);
        for (USBFUNC_DeviceInfo *entry : m_table) {
            if (entry->key() == key) {
                entry->addReference();
                return entry;
            }
        }
    }
    AbstractIndirectDeviceHandle *io = nullptr;
    // The driverless path is tried only when this one returns null. Both take the product id
    // before the vendor id.
    if (USBFuncImpl::USB_DEV_INFO_IMPL *impl =
            USBFuncImpl::OpenImpl(productId, vendorId, secondSelector, threadName, nullptr)) {
        io = new deviceIOWithKext(impl);
    } else if (noKext::USB_DEV_INFO_IMPL *direct = noKext::USB_DEV_INFO_IMPL::OpenImpl(
                   productId, vendorId, secondSelector, threadName, nullptr)) {
        io = new deviceIONoKext(direct);
    } else {
        return nullptr;
    }
    return SetupDeviceInfo(io, key);
}

USBFunc::DeviceHandle USBFunc::SetupDeviceInfo(AbstractIndirectDeviceHandle *io,
                                               const USBFUNC_OpenKey &key)
{
    // From here the entry owns io and deletes it in its destructor.
    auto *entry = new USBFUNC_DeviceInfo(io, key);
    OSLocker lock(m_lock);
    m_table.push_back(entry);
    return entry;
}

void USBFunc::Helper_CloseHidDevice(DeviceHandle &handle)
{
    if (!Helper_isValidHandle(handle))
        return;
    // The last close runs under the table's lock: an open of the same key
    // meanwhile waits for it and then finds the device free, instead of
    // missing the entry while the device is still held.
    OSLocker lock(m_lock);
    // The search compares addresses only, so the handle is not dereferenced before it is known to
    // be in the table.
    auto it = std::find(m_table.begin(), m_table.end(), handle);
    if (it == m_table.end())
        return;
    // While others still hold the entry, the device stays open and the caller's handle keeps its
    // value.
    if (handle->dropReference() != 0)
        return;
    // Taken out before the delete below, so the table never holds a freed entry that a later open
    // or the destructor would touch.
    m_table.erase(it);
    if (handle->deviceIo())
        handle->deviceIo()->Close();
    delete handle;
    // Changes only the variable passed in; later calls with it fail the validity check. Other
    // copies of the handle keep the old address.
    handle = &_invalidDeviceHandle;
}

// Tests for null and the placeholder without looking in the table, so a copied handle must not be
// used after the last close.
bool USBFunc::Helper_isValidHandle(const DeviceHandle &handle)
{
    return handle && handle != &_invalidDeviceHandle;
}

int USBFunc::Helper_getRefCount(const DeviceHandle &handle)
{
    return Helper_isValidHandle(handle) ? handle->refCount() : 0;
}

bool USBFunc::ReadSync(DeviceHandle handle, unsigned char *buffer, int length, int *transferred)
{
    // Runs without the table's lock, so a read that waits for a report does not hold up opens and
    // closes of other devices. The handle must stay open until the call returns.
    return Helper_isValidHandle(handle) && handle->deviceIo() &&
           handle->deviceIo()->ReadSync(buffer, length, transferred);
}

bool USBFunc::WriteSync(DeviceHandle handle, unsigned char *buffer, int length, int *transferred)
{
    return Helper_isValidHandle(handle) && handle->deviceIo() &&
           handle->deviceIo()->WriteSync(buffer, length, transferred);
}

bool USBFunc::Helper_GetFeature(DeviceHandle handle, unsigned char *buffer, int length)
{
    return Helper_isValidHandle(handle) && handle->deviceIo() &&
           handle->deviceIo()->GetFeature(buffer, length);
}

bool USBFunc::Helper_SetFeature(DeviceHandle handle, unsigned char *buffer, int length)
{
    return Helper_isValidHandle(handle) && handle->deviceIo() &&
           handle->deviceIo()->SetFeature(buffer, length);
}

USBFunc::HidParsingContext *USBFunc::InitHidParsingContext(DeviceHandle handle)
{
    if (!handle)
        return nullptr;
    // Report sizes follow from the product id alone, without a query to the device: product 8 gets
    // 64 bytes each way, product 5 gets 8.
    const bool handheld = handle->key().productId == kHandheldProductId;
    auto *context = new (std::nothrow) HidParsingContext;
    if (!context)
        return nullptr;
    // The context borrows the handle and adds no reference, so it does not keep the device open.
    context->handle = handle;
    context->caps.InputReportByteLength = handheld ? 64 : 8;
    context->caps.OutputReportByteLength = handheld ? 64 : 8;
    context->caps.FeatureReportByteLength = 0;
    return context;
}

// Points into the context and is valid until CloseHidParsingContext frees it.
const HIDP_CAPS *USBFunc::GetHidCaps(const HidParsingContext *context)
{
    return context ? &context->caps : nullptr;
}

// Frees the context only; the handle in it still has to be closed separately. Null is accepted.
void USBFunc::CloseHidParsingContext(HidParsingContext *context)
{
    delete context;
}

} // namespace CCoreSpace
