/*
 * Reads reports from a USB device on a thread of its own and passes each to
 * extractDataFromReport(). EnableDriver() opens the sensor and starts the thread; DisableDriver()
 * clears the running flag and joins it. Writes run on the caller's thread under the device
 * record's lock, and a failed write stops the reading before it closes the device. The handle
 * lives in the session's device record, not in the driver.
 */
#include "drivers/threadedusbdriver.h"

#include "core/ccoreapi.h"
#include "core/ccoreprivate.h"

#include <cstring>

namespace CCoreSpace {

namespace {

// The driver whose reading thread runs on this thread, if any.
thread_local const ThreadedUsbDriver *t_readingDriver = nullptr;

// Rounds up to a multiple of 64 and adds 64 spare bytes: 64 gives 128 and 65 gives 192.
int roundedBufferSize(int reportLength)
{
    return (reportLength + 63) / 64 * 64 + 64;
}

} // namespace

CInputReport::CInputReport(int reportLength)
{
    resizeReport(reportLength);
}

CInputReport::~CInputReport()
{
    delete[] m_report;
}

// Pointers from reportData() may dangle after this. The buffer is zeroed even when its size stays
// the same.
void CInputReport::resizeReport(int reportLength)
{
    const int size = roundedBufferSize(reportLength);
    if (size != m_bufferSize) {
        delete[] m_report;
        m_report = new unsigned char[size]();
        m_bufferSize = size;
    } else {
        std::memset(m_report, 0, size_t(size));
    }
    m_reportLength = reportLength;
}

ThreadedUsbDriver::ThreadedUsbDriver(CCorePrivate *session, int reportLength,
                                     const char *threadName)
    : CDrv(session)
    , CInputReport(reportLength)
    , m_device(&session->deviceRecord())
{
    m_threadName[0] = '\0';
    // strncat cuts a long name and always terminates it, but needs the empty string set above.
    if (threadName)
        std::strncat(m_threadName, threadName, sizeof m_threadName - 1);
    requireMutex();
}

ThreadedUsbDriver::~ThreadedUsbDriver() = default;

USBFunc::DeviceHandle ThreadedUsbDriver::deviceHandle() const
{
    return static_cast<USBFunc::DeviceHandle>(m_device->m_device);
}

void ThreadedUsbDriver::setDeviceHandle(USBFunc::DeviceHandle handle)
{
    m_device->m_device = handle;
}

void ThreadedUsbDriver::closeDeviceHandle()
{
    USBFunc::DeviceHandle handle = deviceHandle();
    usb().Helper_CloseHidDevice(handle);
    // Stores back whatever the close left in the local handle, so that later validity checks see
    // it.
    setDeviceHandle(handle);
}

USBFunc &ThreadedUsbDriver::usb() const
{
    return m_session->usb();
}

bool ThreadedUsbDriver::hasValidHandle() const
{
    return USBFunc::Helper_isValidHandle(deviceHandle());
}

bool ThreadedUsbDriver::EnableDriver(char *)
{
    if (!OpenSensor()) {
        CCoreDoErrorCallback(m_session, 102);
        return false;
    }
    OSLocker guard(mutex());
    // A second start keeps the one reading thread.
    if (m_readingThreadRunning.load())
        return true;
    // Set before the thread exists, since its loop ends as soon as it reads 0.
    m_readingThreadRunning = 1;
    m_thread = OSal::OSCreateThread(&ThreadedUsbDriver::threadEntry, this, m_threadName);
    if (!m_thread) {
        m_readingThreadRunning = 0;
        CloseSensor();
        return false;
    }
    return true;
}

bool ThreadedUsbDriver::DisableDriver()
{
    OSLocker guard(mutex());
    // The exchange lets one caller join the thread; a repeated call finds 0 and does nothing. The
    // reading thread must not call this, as it would join itself.
    const int wasRunning = m_readingThreadRunning.exchange(0);
    if (wasRunning) {
        OSal::OSJoinAndCloseThread(m_thread);
        m_thread = nullptr;
    }
    return true;
}

int ThreadedUsbDriver::isReadingThreadRunning()
{
    return m_readingThreadRunning.load();
}

void ThreadedUsbDriver::threadEntry(void *driver)
{
    auto *self = static_cast<ThreadedUsbDriver *>(driver);
    t_readingDriver = self;
    self->ReadingThread();
    t_readingDriver = nullptr;
}

bool ThreadedUsbDriver::onReadingThread() const
{
    return t_readingDriver == this;
}

void ThreadedUsbDriver::ReadingThread()
{
    if (!m_sensorOpened.load())
        return;
    // Every report the USB reader posts wakes this thread; the reader should
    // get back to the device first.
    OSal::OSYieldToWaker();
    agcInitialize();
    while (m_readingThreadRunning.load()) {
        beforeRead();
        unsigned int length = 0;
        if (!ReadReport(&length)) {
            // A deliberate stop clears the flag first, so a read that fails because of it is not
            // reported as a lost sensor.
            if (m_readingThreadRunning.load())
                CCoreDoErrorCallback(m_session, 102);
            // Leaves the loop rather than the function, so agcFinalize() still runs.
            break;
        }
        extractDataFromReport(length);
    }
    agcFinalize();
}

// Takes no device lock, so a read that waits does not hold up writes. A negative transfer count
// becomes length 0.
bool ThreadedUsbDriver::ReadReport(unsigned int *length)
{
    *length = 0;
    if (!hasValidHandle())
        return false;
    int transferred = 0;
    if (!USBFunc::ReadSync(deviceHandle(), reportData(), reportLength(), &transferred))
        return false;
    *length = transferred < 0 ? 0u : unsigned(transferred);
    return true;
}

// Returns 0 when written, -1 when no device could be opened, and 1 when the write failed and the
// device was closed.
int ThreadedUsbDriver::WriteReport(unsigned char *data, int length)
{
    if (!hasValidHandle()) {
        if (!OpenSensor() || !hasValidHandle())
            return -1;
    }
    {
        // Writes and closes hold the device record's lock, so a write never
        // uses a device that another thread is closing.
        OSLocker guard(m_device->mutex());
        int transferred = 0;
        if (USBFunc::WriteSync(deviceHandle(), data, length, &transferred))
            return 0;
    }
    // Called after the guard's scope ends, so the join inside does not wait with the device lock
    // held.
    closeLostDevice();
    return 1;
}

void ThreadedUsbDriver::stopReadingBeforeClose()
{
    if (onReadingThread() || !isReadingThreadRunning())
        return;
    // The reading thread waits inside the device; it must be gone before the
    // device is. To the session the sensor is lost, as a failed read says.
    DisableDriver();
    CCoreDoErrorCallback(m_session, 102);
}

void ThreadedUsbDriver::closeLostDevice()
{
    stopReadingBeforeClose();
    OSLocker guard(m_device->mutex());
    // Another thread may have closed the device before the lock was obtained.
    if (hasValidHandle())
        closeDeviceHandle();
    m_deviceOpen = hasValidHandle() ? 1 : 0;
}

// Unlike WriteReport(), neither reopens a missing device nor closes it after a failure.
bool ThreadedUsbDriver::writeDirect(unsigned char *data, int length)
{
    OSLocker guard(m_device->mutex());
    int transferred = 0;
    return USBFunc::WriteSync(deviceHandle(), data, length, &transferred);
}

} // namespace CCoreSpace
