// KYRONA_VIRTUAL_DEVICE as the program meets it: the first device table of
// the process installs what the variable names. The test runs once with a
// valid value (KYTEST_EXPECT=device) and once with a bad one (none).

#include "kyronasensor.h"
#include "usb/usbfunc.h"
#include "usb/usbfuncimpl.h"
#include "usb/virtual/virtualdevices.h"

#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace CCoreSpace;

namespace {

// What the process writes on its standard output while it lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_file.open();
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

size_t installedSensors()
{
    const VirtualPulseSensor::Variant *variant = VirtualPulseSensor::FindVariant(11);
    return VirtualUsbBus::Matching(variant->vendorId, variant->productId).size();
}

} // namespace

class TestVirtualEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void sensorNamedInTheEnvironment();
};

void TestVirtualEnvironment::sensorNamedInTheEnvironment()
{
    const QByteArray expect = qgetenv("KYTEST_EXPECT");
    QVERIFY(expect == "device" || expect == "none");
    QVERIFY(!qgetenv(VirtualDevices::kEnvironmentVariable).isEmpty());

    // The program loads the sensor driver before its first device table.
    QVERIFY(KyronaSensor::load());
    QCOMPARE(installedSensors(), size_t(0));
    StdoutCapture output;
    USBFunc usb;
    const QByteArray printed = output.text();
    // The value names the standard sensor (descriptor 11's ids).
    USBFunc::DeviceHandle handle =
        usb.Helper_OpenHidDevice(0, 1, 0x0E30, 0xFFFFFFFFu, 0, "CDrvV913", nullptr);
    if (expect == "none") {
        QVERIFY(!handle);
        QCOMPARE(installedSensors(), size_t(0));
        QCOMPARE(
            printed,
            QByteArray("KYRONA_VIRTUAL_DEVICE: bad value \"fast\" for bpm; no virtual device\n"));
        QVERIFY(KyronaSensor::unload());
        return;
    }
    QCOMPARE(printed, QByteArray());
    QCOMPARE(installedSensors(), size_t(1));
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    QVERIFY(dynamic_cast<deviceIOWithKext *>(handle->deviceIo()));
    unsigned char report[9];
    QVERIFY(USBFunc::ReadSync(handle, report, 9, nullptr));
    usb.Helper_CloseHidDevice(handle);

    // A second table does not install a second sensor.
    USBFunc another;
    QCOMPARE(installedSensors(), size_t(1));
    handle = another.Helper_OpenHidDevice(0, 1, 0x0E30, 0xFFFFFFFFu, 0, "CDrvV913", nullptr);
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    another.Helper_CloseHidDevice(handle);
    VirtualDevices::RemoveAll();
    QVERIFY(KyronaSensor::unload());
}

QTEST_GUILESS_MAIN(TestVirtualEnvironment)
#include "tst_virtualenvironment.moc"
