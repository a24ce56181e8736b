// The assessment's device core and its manager with the real device SDK: the
// signals each callback becomes, on which thread their slots run, what a
// handheld and a missing device give.
#include "asessionmanager.h"
#include "assessfixture.h"
#include "documentcontroller.h"
#include "messagecapture.h"
#include "onesession.h"
#include "sensormanager.h"
#include "virtualhandheldfixture.h"
#include "virtualsensorfixture.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <thread>

// The program's own thread starts reach the system through this wrapper
// (linked with --wrap=pthread_create): a test may have them fail.
namespace {
// Atomic because a thread can be started from any thread while the test thread sets or clears the
// flag.
std::atomic<bool> threadStartsFail{false};
} // namespace

extern "C" int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *),
                                     void *);
// The linker sends the program's calls to pthread_create here and binds the __real_ name to the
// system's function; both need C linkage for their names to match.
extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                                     void *(*body)(void *), void *argument)
{
    // The pthread functions hand their error back as the return value and do not set errno. No
    // thread exists after this return, and *thread stays unwritten.
    if (threadStartsFail.load())
        return EAGAIN;
    return __real_pthread_create(thread, attributes, body, argument);
}

using namespace KyAssess;

class TstASessionManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstBeat();
    void handlersOnAnotherThread();
    void handheld();
    void noDevice();
    void threadNeverStarted();

private:
    OneSession *startSession();

    // The view holds plain pointers to the database and the controller, so it must be the first of
    // the three to go.
    std::unique_ptr<AssessFixture::Database> m_data;
    std::unique_ptr<DocumentController> m_controller;
    std::unique_ptr<AssessFixture::CountingView> m_view;
};

void TstASessionManager::init()
{
    m_data = std::make_unique<AssessFixture::Database>(QStringLiteral("manager"));
    m_controller = std::make_unique<DocumentController>(
        m_data->dir.filePath(QStringLiteral("window.kydb")), nullptr);
    m_view = std::make_unique<AssessFixture::CountingView>();
    m_data->attach(*m_view);
    m_view->controller = m_controller.get();
}

void TstASessionManager::cleanup()
{
    m_view.reset();
    // The sensor manager is a singleton that outlives the case, and a started session leaves the
    // controller registered with it. The pointer is cleared before the controller is destroyed.
    SensorManager::getInstance()->setSemaphoreDatabaseLock(nullptr);
    m_controller.reset();
    m_data.reset();
}

// Sets up an HRV session and starts it through the page's own button handler, with a temporary
// button whose "type" of 0 selects Start. Returns null when setup fails; otherwise the caller
// deletes the session, which ends the run.
OneSession *TstASessionManager::startSession()
{
    auto *session = new HRVSession(m_view.get());
    if (!session->setup())
        return nullptr;
    QPushButton start;
    start.setProperty("type", 0);
    session->on_Button(&start);
    return session;
}

void TstASessionManager::firstBeat()
{
    KyTest::VirtualSensorPlug plug;
    OneSession *session = startSession();
    QVERIFY(session && session->manager);
    ASessionManager *manager = session->manager;
    QCOMPARE(m_view->lockState, 4);
    QVERIFY(m_view->recording);
    QCOMPARE(SensorManager::getInstance()->getSemaphoreDatabaseLock(), m_controller.get());

    // Guards the list, which the direct slots below fill on the emitting thread while the test
    // reads it here.
    std::mutex lock;
    QStringList order;
    // A direct connection records the beats and the ready signal in the order they are emitted,
    // with no event queue in between.
    connect(
        manager, &ASessionManager::onRealIBI, manager,
        [&](int, int, int) {
            std::lock_guard<std::mutex> guard(lock);
            order << QStringLiteral("beat");
        },
        Qt::DirectConnection);
    connect(
        manager, &ASessionManager::onIbiReady, manager,
        [&](int code, int type) {
            std::lock_guard<std::mutex> guard(lock);
            order << QStringLiteral("ready %1 %2").arg(code).arg(type);
        },
        Qt::DirectConnection);
    bool guiThread = false;
    // With the session as context and the default connection type, an emission from the device's
    // thread is queued and the slot runs in the session's thread.
    connect(manager, &ASessionManager::onIbiReady, session,
            [&] { guiThread = QThread::currentThread() == qApp->thread(); });
    // The wait runs the event loop, without which the queued slot above would never be called.
    QTRY_VERIFY_WITH_TIMEOUT(session->record->beats.size() >= 3, 20000);
    QStringList seen;
    {
        std::lock_guard<std::mutex> guard(lock);
        seen = order;
    }
    // The ready signal comes once, right after the first beat and before the second.
    QCOMPARE(seen.mid(0, 3), QStringList({"beat", "ready 0 0", "beat"}));
    QCOMPARE(seen.count(QStringLiteral("ready 0 0")), 1);
    QVERIFY(guiThread);
    QVERIFY(session->sensorReady);
    // The device's thread must not wait on this test's lock while it closes.
    disconnect(manager, nullptr, manager, nullptr);
    // Deleted while the plug and the variables captured by the slots still exist.
    delete session;
}

void TstASessionManager::handlersOnAnotherThread()
{
    // No device: the core's own open fails, the handlers are driven here.
    OneSession *session = startSession();
    QVERIFY(session && session->manager);
    ASessionManager *manager = session->manager;
    QSignalSpy beats(manager, &ASessionManager::onRealIBI);
    QSignalSpy blocks(manager, &ASessionManager::ppg);
    QThread *reader = nullptr;
    // Calls the core's handlers as a device would, from a thread Qt did not create.
    std::thread device([&] {
        manager->core.liveIbi(Merivo::ibi_t(812.9, Merivo::ibi_t::kLive, 0));
        int samples[251] = {11, 12, 13, 14, 15, 0, 17, 18};
        manager->core.ppg(samples, std::chrono::duration<double>(2.5));
        reader = QThread::currentThread();
    });
    // After the join both spies are complete, as they record on the emitting thread, and the plain
    // pointer can be read. It is only compared, since Qt's object for that thread may be gone.
    device.join();
    QVERIFY(reader != qApp->thread());
    QCOMPARE(beats.size(), 1);
    // The interval is cut to whole milliseconds, not rounded: 812.9 gives 812.
    QCOMPARE(beats.at(0), QVariantList({812, 0, 0}));
    // Seven samples are non-zero, but the count ends at the first zero, so 11 to 15 give 5.
    QCOMPARE(session->ppgCount.load(), 5);
    QCOMPARE(blocks.size(), 1);
    const QByteArray block = blocks.at(0).at(0).toByteArray();
    // The block has a fixed size of 30 four-byte integers whatever the count, so 17 and 18 behind
    // the zero are still copied.
    QCOMPARE(block.size(), 120);
    const auto *copied = reinterpret_cast<const int *>(block.constData());
    QCOMPARE(copied[6], 17);
    QCOMPARE(copied[7], 18);
    QCOMPARE(blocks.at(0).at(1).toDouble(), 2.5);
    delete session;
}

// A handheld reports ready with 1 1, where the live sensor gives 0 0, and the run then completes
// without a single beat.
void TstASessionManager::handheld()
{
    KyTest::VirtualHandheldPlug plug;
    OneSession *session = startSession();
    QVERIFY(session && session->manager);
    ASessionManager *manager = session->manager;
    QSignalSpy ready(manager, &ASessionManager::onIbiReady);
    QSignalSpy beats(manager, &ASessionManager::onRealIBI);
    QSignalSpy ended(manager, &ASessionManager::complete);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(ready.at(0), QVariantList({1, 1}));
    QVERIFY(manager->stopping);
    QCOMPARE(beats.size(), 0);
    // The wait above returns at the first completion; this pause gives a second one time to show
    // up.
    QTest::qWait(200);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(m_view->sensorProblem, 1);
    delete session;
}

void TstASessionManager::noDevice()
{
    // Installed before the start so that a message logged while the device is being opened is
    // caught too.
    KyTest::MessageCapture log;
    OneSession *session = startSession();
    QVERIFY(session && session->manager);
    QSignalSpy errors(session->manager, &ASessionManager::sensorError);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 20000);
    QCOMPARE(errors.at(0).at(0).toInt(), 102);
    // The spy counts the error at its emission, but the view's notice may follow later, so it is
    // polled.
    QTRY_COMPARE(m_view->sensorProblem, 2);
    bool logged = false;
    // One critical message has to hold both texts; finding them in separate lines does not count.
    for (const KyTest::MessageCapture::Line &line : log.lines())
        logged = logged || (line.type == QtCriticalMsg &&
                            line.text.contains(QStringLiteral("Assessment Sensor Error:")) &&
                            line.text.contains(QStringLiteral("Sensor not detected")));
    QVERIFY(logged);
    delete session;
}

// The SDK could not start the thread of the run: no end of it will come,
// and Back does not wait for one.
void TstASessionManager::threadNeverStarted()
{
    threadStartsFail = true;
    OneSession *session = startSession();
    // Cleared before the first check, because a failing check returns at once and would leave
    // thread starts failing for whatever runs next.
    threadStartsFail = false;
    QVERIFY(session && session->manager);
    QSignalSpy errors(session->manager, &ASessionManager::sensorError);
    QElapsedTimer clock;
    clock.start();
    delete session;
    // Far below the ten seconds an end that never comes was waited for.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // The spy outlives the manager deleted with the session, so this also covers errors emitted
    // during the deletion.
    QCOMPARE(errors.size(), 0);
}

// Supplies the QApplication that the widgets and the GUI thread comparisons need.
QTEST_MAIN(TstASessionManager)
#include "tst_asessionmanager.moc"
