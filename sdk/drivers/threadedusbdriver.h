#pragma once

#include "drivers/cdrv.h"
#include "usb/usbfunc.h"

namespace CCoreSpace {

// The buffer one input report is read into: the report length rounded up to
// whole 64 bytes, plus 64, so that decoders may look past a short report.
class CInputReport
{
public:
    explicit CInputReport(int reportLength);
    virtual ~CInputReport();
    CInputReport(const CInputReport &) = delete;
    CInputReport &operator=(const CInputReport &) = delete;

    void resizeReport(int reportLength);
    unsigned char *reportData() const { return m_report; }
    int reportLength() const { return m_reportLength; }
    int bufferSize() const { return m_bufferSize; }

private:
    unsigned char *m_report = nullptr;
    int m_reportLength = 0;
    int m_bufferSize = 0;
};

// What both USB devices share: one HID device reached through the session's
// device record, a reading thread that hands every report to the concrete
// driver, and report writing that reopens a lost device.
class ThreadedUsbDriver : public CDrv, public CInputReport, public virtual OSal::LockableObject
{
public:
    ThreadedUsbDriver(CCorePrivate *session, int reportLength, const char *threadName);
    ~ThreadedUsbDriver() override;

    bool EnableDriver(char *) override;
    bool DisableDriver() override;

    virtual int isReadingThreadRunning();
    virtual void extractDataFromReport(unsigned int length) = 0;
    virtual bool OpenSensor() = 0;
    virtual bool CloseSensor() = 0;
    virtual void agcInitialize() {}
    virtual void agcFinalize() {}
    virtual void ReadingThread();
    virtual bool ReadReport(unsigned int *length);
    // 0 written, 1 the write failed (the device is closed), -1 no device.
    virtual int WriteReport(unsigned char *data, int length);

    const char *threadName() const { return m_threadName; }
    bool isSensorOpened() const { return m_sensorOpened.load() != 0; }

protected:
    // Called on the reading thread before each read; lets a driver run work
    // that must not overlap with report decoding.
    virtual void beforeRead() {}
    // The USB handle kept in the session's device record, which both drivers
    // of a session share.
    USBFunc::DeviceHandle deviceHandle() const;
    void setDeviceHandle(USBFunc::DeviceHandle handle);
    // Drops one reference of the device; the handle becomes invalid at zero.
    // The caller holds the device record's lock.
    void closeDeviceHandle();
    // Ends the reading thread when another thread is about to close the device.
    void stopReadingBeforeClose();
    // Closes the device after a failed write.
    void closeLostDevice();
    // Writes a report as given, under the device record's lock.
    bool writeDirect(unsigned char *data, int length);
    USBFunc &usb() const;
    bool hasValidHandle() const;
    // True on this driver's own reading thread.
    bool onReadingThread() const;

    char m_threadName[30];
    OSDevice *m_device;
    std::atomic<int> m_readingThreadRunning{0};
    std::atomic<int> m_sensorOpened{0};
    OSal::Thread *m_thread = nullptr;

private:
    static void threadEntry(void *driver);
};

} // namespace CCoreSpace
