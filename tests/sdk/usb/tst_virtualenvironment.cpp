// KYRONA_VIRTUAL_DEVICE as the program meets it: the first device table of
// the process installs what the variable names. The test runs once with a
// valid value (KYTEST_EXPECT=device) and once with a bad one (none).

#include "kyronasensor.h"
#include "usb/usbfunc.h"
#include "usb/usbfuncimpl.h"
#include "usb/virtual/virtualdevices.h"

#include <QtTest>

using namespace CCoreSpace;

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
    USBFunc usb;
    // The value names the standard sensor (descriptor 11's ids).
    USBFunc::DeviceHandle handle =
        usb.Helper_OpenHidDevice(0, 1, 0x0E30, 0xFFFFFFFFu, 0, "CDrvV913", nullptr);
    if (expect == "none") {
        QVERIFY(!handle);
        QVERIFY(KyronaSensor::unload());
        return;
    }
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    QVERIFY(dynamic_cast<deviceIOWithKext *>(handle->deviceIo()));
    unsigned char report[9];
    QVERIFY(USBFunc::ReadSync(handle, report, 9, nullptr));
    usb.Helper_CloseHidDevice(handle);

    // A second table does not install a second sensor.
    USBFunc another;
    handle = another.Helper_OpenHidDevice(0, 1, 0x0E30, 0xFFFFFFFFu, 0, "CDrvV913", nullptr);
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    another.Helper_CloseHidDevice(handle);
    VirtualDevices::RemoveAll();
    QVERIFY(KyronaSensor::unload());
}

QTEST_GUILESS_MAIN(TestVirtualEnvironment)
#include "tst_virtualenvironment.moc"
