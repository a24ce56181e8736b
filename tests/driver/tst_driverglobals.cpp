// The driver-wide state: the object table and its slot counts, the switch
// and the major number it is registered at, and what happens without one.

#include "driverfixture.h"
#include "usb/usbfunc.h"
#include "usb/usbfuncimpl.h"
#include "usb/virtual/virtualpulsesensor.h"

#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

using namespace CCoreSpace;
using KyTest::KernelHoldings;
using KyTest::KernelLog;
using KyTest::LoadedDriver;

namespace {

// Only its address matters: it occupies majors so that the driver finds them taken.
const cdevsw kOtherSwitch = {};

// An initialised driver object that is not started.
com_orvandel_kyrona *unstartedObject()
{
    // The caller owns the one reference the new object starts with, and has to release it.
    auto *object = static_cast<com_orvandel_kyrona *>(com_orvandel_kyrona::factory());
    object->init();
    return object;
}

using Violation = std::function<void(kyronaDriverGlobals &)>;

// Runs `violation` on a table of its own in a child process: the panic's
// text, and whether the child ended by abort.
QByteArray panicOf(const Violation &violation, bool *aborted)
{
    // When no pipe can be made, the function returns without touching *aborted, so the caller has
    // to preset it.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return QByteArray();
    // A panic ends the process by abort, so the violation runs in a forked copy and the test
    // program lives on to judge the result.
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const int out = pipeFds[1];
        // Writes straight to the pipe without a buffer of its own, so the panic's text is already
        // out when abort ends the child.
        IOLogSetSink([out](const std::string &text) {
            [[maybe_unused]] const ssize_t n = ::write(out, text.data(), text.size());
        });
        kyronaDriverGlobals globals;
        // Code that reaches the table through the global pointer then meets the same one that the
        // violation was handed.
        gDriverGlobals = &globals;
        violation(globals);
        // Reached only when nothing panicked. _exit skips the destructor of globals and the exit
        // handlers inherited from the test program, and the normal exit leaves *aborted false.
        _exit(0);
    }
    ::close(pipeFds[1]);
    // With the parent's writing end closed, read returns 0 once the child is gone. Reading to the
    // end before waitpid matters: a child with more text than the pipe holds would otherwise block
    // while the parent waits for it.
    QByteArray text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, int(n));
    ::close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    *aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    return text;
}

} // namespace

// Lets a Violation travel through a test data column. The macro has to stand at global scope,
// hence outside the unnamed namespace.
Q_DECLARE_METATYPE(Violation)

class TestDriverGlobals : public QObject
{
    Q_OBJECT

private slots:
    void slotCountsFollowTheReferences();
    void emptySlotAnswersNull();
    void onlyTheMinorNumberSelectsTheSlot();
    void switchTakesTheFirstFreeMajorFromTwelve();
    void noFreeMajorMeansNoNodeAndTheDirectPath();
    void switchEntries();
    void violatedInvariantsPanic_data();
    void violatedInvariantsPanic();
    void nothingLeftAfterUnload();
};

// Follows one slot through 1, 2, 1 and 0 references: registering takes the first, looking the
// object up takes another, and each unregisterThisObj gives one back.
void TestDriverGlobals::slotCountsFollowTheReferences()
{
    LoadedDriver driver;
    com_orvandel_kyrona *object = unstartedObject();
    const kdev_t dev = kmakedev(gDriverGlobals->fMajor, 200);
    gDriverGlobals->registerThisObj(dev, object);
    QCOMPARE(gDriverGlobals->slotCount(dev), 1);
    // The look-up is not a plain query: a successful one must be paired with an unregisterThisObj,
    // or the slot never empties.
    QCOMPARE(gDriverGlobals->getObjFromDev(dev, "open"), object);
    QCOMPARE(gDriverGlobals->slotCount(dev), 2);
    gDriverGlobals->unregisterThisObj(dev, object, "close");
    QCOMPARE(gDriverGlobals->slotCount(dev), 1);
    QVERIFY(gDriverGlobals->holdsObject(dev));
    gDriverGlobals->unregisterThisObj(dev, object, "close");
    QCOMPARE(gDriverGlobals->slotCount(dev), 0);
    QVERIFY(!gDriverGlobals->holdsObject(dev));
    // The slot's references held the object; the test's own is the last.
    QCOMPARE(object->getRetainCount(), 1);
    object->release();
}

void TestDriverGlobals::emptySlotAnswersNull()
{
    LoadedDriver driver;
    const kdev_t dev = kmakedev(gDriverGlobals->fMajor, 17);
    // A look-up that finds nothing leaves the count at 0, so there is no reference to give back.
    QVERIFY(!gDriverGlobals->getObjFromDev(dev, "read"));
    QCOMPARE(gDriverGlobals->slotCount(dev), 0);
    // Releasing an empty slot changes nothing either.
    gDriverGlobals->unregisterThisObj(dev, nullptr, "read");
    QCOMPARE(gDriverGlobals->slotCount(dev), 0);
}

void TestDriverGlobals::onlyTheMinorNumberSelectsTheSlot()
{
    LoadedDriver driver;
    com_orvandel_kyrona *object = unstartedObject();
    gDriverGlobals->registerThisObj(kmakedev(gDriverGlobals->fMajor, 42), object);
    // Majors 99, 0 and 7 all differ from the registered one, yet the calls act on slot 42: its
    // count is 1 after registering and 2 after this look-up, and the two releases below empty it.
    QCOMPARE(gDriverGlobals->getObjFromDev(kmakedev(99, 42), "ioctl"), object);
    QCOMPARE(gDriverGlobals->slotCount(kmakedev(0, 42)), 2);
    gDriverGlobals->unregisterThisObj(kmakedev(7, 42), object, "ioctl");
    gDriverGlobals->unregisterThisObj(kmakedev(gDriverGlobals->fMajor, 42), object, "stop");
    QVERIFY(!gDriverGlobals->holdsObject(kmakedev(gDriverGlobals->fMajor, 42)));
    object->release();
}

void TestDriverGlobals::switchTakesTheFirstFreeMajorFromTwelve()
{
    {
        LoadedDriver driver;
        QCOMPARE(gDriverGlobals->fMajor, 12);
        QCOMPARE(cdevsw_at(12), &dispatchTable);
    }
    // Unloading has freed the major, so the other switch can take it. With 12 and 13 occupied, the
    // next load ends up at 14.
    QVERIFY(!cdevsw_at(12));
    QCOMPARE(cdevsw_add(12, &kOtherSwitch), 12);
    QCOMPARE(cdevsw_add(13, &kOtherSwitch), 13);
    {
        // Declared before the driver, so it already listens when loading writes its message and
        // still does during the unload.
        KernelLog log;
        LoadedDriver driver;
        QCOMPARE(gDriverGlobals->fMajor, 14);
        QVERIFY(log.contains("-- Init of globals in constructor -- Successful @ "));
    }
    QVERIFY(!cdevsw_at(14));
    // The switch table belongs to the process, not to one test: entries left here would push the
    // driver off major 12 in later tests.
    cdevsw_remove(12, &kOtherSwitch);
    cdevsw_remove(13, &kOtherSwitch);
}

void TestDriverGlobals::noFreeMajorMeansNoNodeAndTheDirectPath()
{
    // Occupies the whole range open to drivers, so the load below finds no free major.
    for (int major = kFirstDriverMajor; major < kCharacterMajors; ++major)
        QCOMPARE(cdevsw_add(major, &kOtherSwitch), major);
    {
        KernelLog log;
        LoadedDriver driver;
        QVERIFY(gDriverGlobals->fMajor <= 0);
        QVERIFY(log.contains("-- Init of globals in constructor -- Failed @ "));
        auto sensor = std::make_shared<VirtualPulseSensor>(VirtualPulseSensor::Config());
        sensor->setPaced(false);
        // The driver refuses the device: no node, and the device stays free.
        QVERIFY(!VirtualUsbBus::Attach(sensor));
        QCOMPARE(KernelHoldings::now().nodes, size_t(0));
        QVERIFY(!sensor->isHeld());
        USBFunc usb;
        USBFunc::DeviceHandle handle =
            usb.Helper_OpenHidDevice(0, 1, 0x10C4, 0xFFFFFFFFu, 0, "CDrvV913", nullptr);
        QVERIFY(USBFunc::Helper_isValidHandle(handle));
        // The cast tells which path serves the handle: the device was opened without the driver,
        // and the read below works all the same.
        QVERIFY(!dynamic_cast<deviceIOWithKext *>(handle->deviceIo()));
        unsigned char report[9];
        QVERIFY(USBFunc::ReadSync(handle, report, 9, nullptr));
        usb.Helper_CloseHidDevice(handle);
    }
    for (int major = kFirstDriverMajor; major < kCharacterMajors; ++major)
        cdevsw_remove(major, &kOtherSwitch);
}

void TestDriverGlobals::switchEntries()
{
    LoadedDriver driver;
    QCOMPARE(dispatchTable.d_type, D_TTY);
    QVERIFY(!dispatchTable.d_ttys);
    QCOMPARE(dispatchTable.d_reset(0), 0);
    QCOMPARE(dispatchTable.d_stop(nullptr, 0), 0);
    QCOMPARE(dispatchTable.d_select(0, 0, nullptr, nullptr), ENODEV);
    // The braced list compiles only because these four entries share one function type.
    for (auto entry : {dispatchTable.d_mmap, dispatchTable.d_strategy, dispatchTable.d_reserved_1,
                       dispatchTable.d_reserved_2})
        QCOMPARE(entry(), ENODEV);
    // Every entry point of a node without an object answers ENODEV.
    const kdev_t empty = kmakedev(gDriverGlobals->fMajor, 99);
    char buffer[16];
    uio u{buffer, sizeof buffer, 0, UIO_READ};
    QCOMPARE(dispatchTable.d_open(empty, FREAD, 0, nullptr), ENODEV);
    QCOMPARE(dispatchTable.d_close(empty, FREAD, 0, nullptr), ENODEV);
    QCOMPARE(dispatchTable.d_read(empty, &u, 0), ENODEV);
    // The same uio serves both directions; only its direction field changes.
    u.rw = UIO_WRITE;
    QCOMPARE(dispatchTable.d_write(empty, &u, 0), ENODEV);
    QCOMPARE(dispatchTable.d_ioctl(empty, IOSS_GET_DRIVER_VERSION, buffer, 0, nullptr), ENODEV);
}

void TestDriverGlobals::violatedInvariantsPanic_data()
{
    // The message is looked for right after "panic: ", so a row may give just the start of the
    // text.
    QTest::addColumn<Violation>("violation");
    QTest::addColumn<QString>("message");
    // The smallest minor that is out of range, one past 255.
    QTest::newRow("minor above 255") << Violation([](kyronaDriverGlobals &g) {
        g.getObjFromDev(kmakedev(g.fMajor, 256), "read");
    }) << "index out of range (256) while trying to getObjFromDev";
    QTest::newRow("another object") << Violation([](kyronaDriverGlobals &g) {
        g.registerThisObj(kmakedev(g.fMajor, 3), unstartedObject());
        g.registerThisObj(kmakedev(g.fMajor, 3), unstartedObject());
    }) << "Trying to re-register with different object!";
    // The slot holds one object and a second one tries to give the reference back; the panic names
    // the slot, 4.
    QTest::newRow("released by another object") << Violation([](kyronaDriverGlobals &g) {
        g.registerThisObj(kmakedev(g.fMajor, 4), unstartedObject());
        g.unregisterThisObj(kmakedev(g.fMajor, 4), unstartedObject(), "close");
    }) << "kyronaDriverGlobals::unregisterThisObj - trying to unregister slot (4) with different";
    // The destructor is called by hand, because panicOf leaves the child through _exit, which
    // would never run it.
    QTest::newRow("objects at unload") << Violation([](kyronaDriverGlobals &g) {
        g.registerThisObj(kmakedev(g.fMajor, 5), unstartedObject());
        g.~kyronaDriverGlobals();
    }) << "Objects still in global table?";
}

void TestDriverGlobals::violatedInvariantsPanic()
{
    QFETCH(Violation, violation);
    QFETCH(QString, message);
    bool aborted = false;
    const QByteArray text = panicOf(violation, &aborted);
    // Checked first: without the abort the violation went unnoticed, and the text would say
    // little.
    QVERIFY(aborted);
    QVERIFY2(text.contains(("panic: " + message).toUtf8()), text.constData());
    QVERIFY2(text.contains("kyronadriverglobals.cpp:"), text.constData());
}

void TestDriverGlobals::nothingLeftAfterUnload()
{
    // Taken before the driver loads. The inner block then attaches, opens, switches mode and reads
    // a record, so the comparison covers what real use allocates and not just loading. At its end
    // the locals go in reverse order, with the driver last.
    const KernelHoldings before = KernelHoldings::now();
    {
        LoadedDriver driver;
        auto sensor = std::make_shared<VirtualPulseSensor>(VirtualPulseSensor::Config());
        QVERIFY(VirtualUsbBus::Attach(sensor));
        DeviceNodeFile file;
        QVERIFY(file.Open("/dev", "kyrona.000"));
        uint8_t record[1032];
        QCOMPARE(file.Ioctl(IOSS_BINARY_ON, nullptr), 0);
        QCOMPARE(file.Read(record, sizeof record, -1), ssize_t(16));
    }
    QVERIFY(!KyronaSensor::isLoaded());
    QVERIFY(!cdevsw_at(12));
    QCOMPARE(IOUSBFamily::startedObjects(), 0);
    const KernelHoldings after = KernelHoldings::now();
    // On failure both tallies are printed, which shows which kind of resource was left.
    QVERIFY2(after == before, (before.text() + " before, " + after.text() + " after").c_str());
}

QTEST_GUILESS_MAIN(TestDriverGlobals)
#include "tst_driverglobals.moc"
