#include "handhelddumpfixture.h"
#include "sensormanager.h"
#include "signalwait.h"
#include "virtualhandheldfixture.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QtTest>

#include <mutex>
#include <thread>

// A handheld as the transfer steps see it, scripted: its id, the progress
// of its dump, and what each close answers.
class HandheldStandIn : public SensorManager::TransferSteps
{
public:
    // The step is noted before an answer is chosen, so steps.back() is the step that failed. A
    // scripted failure comes first; otherwise a handheld without id answers 1000 at the id step,
    // the request for sessions answers 0 and the rest answer 1.
    int syncStart(Merivo::CCore::SyncStat::State step) override
    {
        steps.push_back(int(step));
        if (failAt == int(step))
            return failCode;
        if (step == Merivo::CCore::SyncStat::kReadIdAndClock)
            return noId ? 1000 : 1;
        if (step == Merivo::CCore::SyncStat::kRequestStoredSessions)
            return 0;
        return 1;
    }
    Merivo::CCore::SyncStat syncContinue() override
    {
        Merivo::CCore::SyncStat stat;
        // Each poll takes one entry. An empty list answers 100, so a test that sets no percentages
        // finishes at its first poll.
        stat.percent = percents.isEmpty() ? 100 : percents.takeFirst();
        return stat;
    }
    std::vector<int> syncDevId() override
    {
        // Sixteen bytes of 0xff read as 32 times 'f', the text isNewDevice() looks for.
        return noId ? std::vector<int>(16, 0xff) : std::vector<int>(id.begin(), id.end());
    }
    int setDevId(char *bytes) override
    {
        // The length is fixed at 16, so the buffer needs no terminating zero and a zero byte would
        // not cut it short.
        written.append(QByteArray(bytes, 16));
        return 1;
    }
    int close(int options) override
    {
        closes.append(options);
        // These times mean something only in a test that has started clock. They run parallel to
        // closes, entry for entry.
        closeTimes.append(clock.elapsed());
        return closeResults.isEmpty() ? 1 : closeResults.takeFirst();
    }

    bool noId = false;
    // The fourth byte is 0x00, so code that handled the id as a C string would lose everything
    // after the first three bytes.
    std::vector<int> id{0x4b, 0x59, 0x32, 0x00, 0x10, 0x20, 0x30, 0x40,
                        0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0};
    // Steps are numbered from 0, so -1 matches none of them and nothing fails.
    int failAt = -1;
    int failCode = 108;
    QList<int> percents;
    QList<int> closeResults;
    std::vector<int> steps;
    // The options the tests expect here are 0 for a plain close, 2 after a sync with the delete
    // flag, 3 for a wipe and 4 for a transfer given up.
    QList<int> closes;
    QList<qint64> closeTimes;
    QList<QByteArray> written;
    QElapsedTimer clock;
};

// A handheld that has stopped answering: the close of a transfer given up
// keeps its caller until the test lets it go. Each step and close is noted
// in the order it happened, whatever thread called it.
class StalledStandIn : public HandheldStandIn
{
public:
    int syncStart(Merivo::CCore::SyncStat::State step) override
    {
        note(QStringLiteral("step %1").arg(int(step)));
        return HandheldStandIn::syncStart(step);
    }
    int close(int options) override
    {
        // Just the close of a transfer given up is held back. The ten-second limit keeps a test
        // that forgets the release from hanging and leaves a note instead. The close is noted
        // after the wait, so "close 4" in the list means it has been let go.
        if (options == 4 && !released.tryAcquire(1, 10000))
            note(QStringLiteral("never let go"));
        note(QStringLiteral("close %1").arg(options));
        return HandheldStandIn::close(options);
    }
    QStringList noted()
    {
        // Returns a copy made under the lock, so it can be called while a close is still held on
        // another thread. The inherited lists have no such lock and are to be read after that
        // close has ended.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }

    // Starts with nothing to acquire, so the close blocks until the test calls release().
    QSemaphore released;

private:
    void note(const QString &event)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events << event;
    }

    std::mutex m_lock;
    QStringList m_events;
};

class TestSensorManagerHandheld : public QObject
{
    Q_OBJECT
private slots:
    void isNewDevice_data();
    void isNewDevice();
    void newIdBytesInRange();
    // Qt Test finds cleanup() by its name, wherever it is declared, and calls it after each test
    // and each data row.
    void cleanup();

    void scriptedSync();
    void scriptedSyncEnds_data();
    void scriptedSyncEnds();
    void scriptedReadId();
    void scriptedWipe_data();
    void scriptedWipe();
    void scriptedNewId_data();
    void scriptedNewId();
    void syncOfTwoSessions();
    void syncWithoutId();
    void newIdOnlyWithoutOne_data();
    void newIdOnlyWithoutOne();
    void wipe();
    void wipeDeletesStoredSessions();
    void stoppedSyncClosesBeside_data();
    void stoppedSyncClosesBeside();
};

void TestSensorManagerHandheld::isNewDevice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNew");
    QTest::newRow("unset") << QString(32, 'f') << true;
    // The text is compared as it stands. Ids are written in lower-case hex, so the same digits in
    // upper case do not count as new, and neither does an empty text.
    QTest::newRow("upper case") << QString(32, 'F') << false;
    QTest::newRow("set") << QString("4b593200102030405060708090a0b0c0") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestSensorManagerHandheld::isNewDevice()
{
    QFETCH(QString, text);
    QFETCH(bool, isNew);
    QCOMPARE(SensorManager::isNewDevice(text), isNew);
}

void TestSensorManagerHandheld::newIdBytesInRange()
{
    // The bytes differ from call to call, so the range is tried on 200 ids. It leaves out 0x00 and
    // 0xff, hence a new id cannot read as a missing one. The cast to quint8 matters where char is
    // signed, as 0x80 and above would compare as negative.
    for (int i = 0; i < 200; ++i) {
        const QByteArray id = SensorManager::makeDeviceId();
        QCOMPARE(id.size(), 16);
        for (char c : id)
            QVERIFY(quint8(c) >= 0x01 && quint8(c) <= 0xEF);
    }
}

void TestSensorManagerHandheld::cleanup()
{
    // Null brings back the manager's own steps, which the virtual handheld tests need. It also
    // waits for a close still under way, as the last test shows.
    SensorManager::getInstance()->setTransferSteps(nullptr);
    SensorManager::getInstance()->setWipeRetryInterval(std::chrono::milliseconds(4000));
}

void TestSensorManagerHandheld::scriptedSync()
{
    HandheldStandIn handheld;
    handheld.percents = {0, 35, 35, 70, 100};
    SensorManager *manager = SensorManager::getInstance();
    manager->setTransferSteps(&handheld);
    QSignalSpy pct(manager, &SensorManager::ky2SyncPct);
    QSignalSpy done(manager, &SensorManager::ky2SyncDone);
    manager->syncKy2(true);
    QCOMPARE(done.size(), 0); // the steps run from the event loop
    QVERIFY(KyTest::waitForCount(done, 1, 10000));
    QCOMPARE(done.first().first().toInt(), 1);
    // A sync takes steps 0 to 4 once each and then polls for progress. It does not close the
    // handheld; that is left to syncClose(), whose option is the only close noted below.
    QCOMPARE(handheld.steps, (std::vector<int>{0, 1, 2, 3, 4}));
    QList<int> reported;
    for (const auto &call : pct)
        reported << call.first().toInt();
    // Progress is signalled only when it rises above the last value: of 0, 35, 35, 70 and 100, the
    // leading 0 and the second 35 stay silent.
    QCOMPARE(reported, (QList<int>{35, 70, 100}));
    QCOMPARE(manager->deviceIdText(), QString("4b593200102030405060708090a0b0c0"));
    // The delete flag makes the close erase the stored sessions.
    QCOMPARE(manager->syncClose(), 1);
    QCOMPARE(handheld.closes, QList<int>{2});
}

void TestSensorManagerHandheld::scriptedSyncEnds_data()
{
    QTest::addColumn<bool>("noId");
    QTest::addColumn<int>("failAt");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("lastStep");
    // Without an id the sync ends at step 2 with 1000, although nothing is scripted to fail. In
    // the other two rows the failing step's code must reach the done signal unchanged.
    QTest::newRow("no id") << true << -1 << 1000 << 2;
    QTest::newRow("no device") << false << 0 << 108 << 0;
    QTest::newRow("no stored sessions") << false << 4 << 1001 << 4;
}

void TestSensorManagerHandheld::scriptedSyncEnds()
{
    QFETCH(bool, noId);
    QFETCH(int, failAt);
    QFETCH(int, result);
    QFETCH(int, lastStep);
    HandheldStandIn handheld;
    handheld.noId = noId;
    handheld.failAt = failAt;
    handheld.failCode = result;
    SensorManager *manager = SensorManager::getInstance();
    manager->setTransferSteps(&handheld);
    QSignalSpy pct(manager, &SensorManager::ky2SyncPct);
    QSignalSpy done(manager, &SensorManager::ky2SyncDone);
    manager->syncKy2(false);
    QVERIFY(KyTest::waitForCount(done, 1, 5000));
    QCOMPARE(done.first().first().toInt(), result);
    QCOMPARE(handheld.steps.back(), lastStep);
    // Each row ends before the first poll, so there is no progress to report.
    QCOMPARE(pct.size(), 0);
}

void TestSensorManagerHandheld::scriptedReadId()
{
    HandheldStandIn handheld;
    SensorManager *manager = SensorManager::getInstance();
    manager->setTransferSteps(&handheld);
    QString text;
    // Unlike a sync, the id read completes within the call, stops after step 2 and closes the
    // handheld itself with option 0.
    QCOMPARE(manager->ky2DevID(&text), 1);
    QCOMPARE(text, QString("4b593200102030405060708090a0b0c0"));
    QCOMPARE(handheld.steps, (std::vector<int>{0, 1, 2}));
    QCOMPARE(handheld.closes, QList<int>{0});

    HandheldStandIn blank;
    blank.noId = true;
    manager->setTransferSteps(&blank);
    QCOMPARE(manager->ky2DevID(&text), 1000);
    // The text is filled in even when the result is 1000, with the 32 'f' of a missing id.
    QVERIFY(SensorManager::isNewDevice(text));
}

void TestSensorManagerHandheld::scriptedWipe_data()
{
    QTest::addColumn<QList<int>>("closeResults");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("formatCloses");
    QTest::newRow("first close succeeds") << QList<int>{1} << 1 << 100 << 1;
    QTest::newRow("handheld left without id") << QList<int>{1000} << 1000 << 100 << 1;
    QTest::newRow("third close succeeds") << QList<int>{106, 106, 1} << 1 << 100 << 3;
    // 106 leads to another try, up to eleven closes: the first and ten retries. 1000 is not
    // retried, because the format itself worked and the percentage is 100, though the handheld has
    // no id.
    QTest::newRow("every close fails") << QVector<int>(11, 106).toList() << 106 << 0 << 11;
}

void TestSensorManagerHandheld::scriptedWipe()
{
    QFETCH(QList<int>, closeResults);
    QFETCH(int, result);
    QFETCH(int, percent);
    QFETCH(int, formatCloses);
    HandheldStandIn handheld;
    handheld.closeResults = closeResults;
    handheld.clock.start();
    SensorManager *manager = SensorManager::getInstance();
    manager->setTransferSteps(&handheld);
    const int spacing = 40;
    manager->setWipeRetryInterval(std::chrono::milliseconds(spacing));
    QSignalSpy status(manager, &SensorManager::wipeStatus);
    manager->wipeKy2();
    QVERIFY(KyTest::waitForCount(status, 1, 10000));
    // Two more intervals pass after the result, so a retry left running or a second status would
    // show up in the counts below.
    QTest::qWait(2 * spacing);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first(), (QList<QVariant>{3, result, percent}));
    // The id read after a successful wipe adds a close with option 0, so just the format closes
    // are counted.
    QCOMPARE(handheld.closes.count(3), formatCloses);
    // Steps run once, a retry only repeats the close; a wipe that worked
    // reads the id again.
    std::vector<int> steps{0, 1, 2, 3, 4};
    if (percent == 100)
        steps.insert(steps.end(), {0, 1, 2});
    QCOMPARE(handheld.steps, steps);
    // The format closes come first, so these indexes cover them alone. Each gap must reach the 40
    // ms interval, less 5 ms for an early timer; three closes give two gaps to check.
    for (int i = 1; i < formatCloses; ++i)
        QVERIFY(handheld.closeTimes[i] - handheld.closeTimes[i - 1] >= spacing - 5);
    QCOMPARE(handheld.closes.count(0), percent == 100 ? 1 : 0);
    // Without the fresh read the id stays as the wipe took it: its bytes.
    if (percent == 0) {
        QString bytes;
        // One character for each byte, 16 in all, starting with 'K' for 0x4b. A fresh read would
        // give 32 hex digits.
        for (int byte : handheld.id)
            bytes += QChar(ushort(byte));
        QCOMPARE(manager->deviceIdText(), bytes);
    }
}

void TestSensorManagerHandheld::scriptedNewId_data()
{
    QTest::addColumn<bool>("noId");
    QTest::newRow("without id") << true;
    QTest::newRow("with id") << false;
}

void TestSensorManagerHandheld::scriptedNewId()
{
    QFETCH(bool, noId);
    HandheldStandIn handheld;
    handheld.noId = noId;
    handheld.percents = {100};
    SensorManager *manager = SensorManager::getInstance();
    manager->setTransferSteps(&handheld);
    QSignalSpy result(manager, &SensorManager::newDevIdResult);
    manager->ky2SetDevId();
    QVERIFY(KyTest::waitForCount(result, 1, 10000));
    QCOMPARE(result.first().at(0).toInt(), 1);
    const QString text = result.first().at(1).toString();
    // A new id is written only to a handheld without one, and the signalled text is the hex form
    // of the bytes written. A handheld with an id gets the same result code, 1, with its old id as
    // text.
    if (noId) {
        QCOMPARE(handheld.written.size(), 1);
        const QByteArray id = handheld.written.first();
        for (char c : id)
            QVERIFY(quint8(c) >= 0x01 && quint8(c) <= 0xEF);
        QCOMPARE(text, QString::fromLatin1(id.toHex()));
        QCOMPARE(handheld.closes, (QList<int>{0, 0}));
    } else {
        QVERIFY(handheld.written.isEmpty());
        QCOMPARE(text, QString("4b593200102030405060708090a0b0c0"));
    }
    // A later sync does not reach the new-id half.
    QSignalSpy again(manager, &SensorManager::newDevIdResult);
    manager->syncKy2(false);
    // Gives the sync time to end. A link left over from ky2SetDevId() would answer that end with
    // another result.
    QTest::qWait(100);
    QCOMPARE(again.size(), 0);
}

void TestSensorManagerHandheld::syncOfTwoSessions()
{
    CCoreSpace::VirtualHandheld::Config config;
    const auto sessions = KyTest::storedSessions(2, 40);
    config.storedText = KyTest::handheldDump(sessions);
    KyTest::VirtualHandheldPlug plug(config);
    SensorManager *manager = SensorManager::getInstance();
    QSignalSpy pct(manager, &SensorManager::ky2SyncPct);
    QSignalSpy done(manager, &SensorManager::ky2SyncDone);
    manager->syncKy2(false);
    QVERIFY(KyTest::waitForCount(done, 1, 60000));
    QCOMPARE(done.first().first().toInt(), 1);
    QVERIFY(!pct.isEmpty());
    int previous = 0;
    for (const auto &call : pct) {
        // previous starts at 0, so a signalled 0 would fail just like a repeated or falling value.
        QVERIFY(call.first().toInt() > previous);
        previous = call.first().toInt();
    }
    QCOMPARE(previous, 100);
    // The dump belongs to the manager and is read before syncClose() ends the transfer.
    const TagCCoreKYRV2INFO *dump = manager->getSyncKy2Data()->dump;
    QVERIFY(dump);
    QCOMPARE(dump->sessionCount, 2);
    // compareSession() describes the difference as text, so an empty result means equal sessions
    // and a failure prints what differs.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(
            QString::fromStdString(KyTest::compareSession(dump->sessions[i], sessions[size_t(i)])),
            QString());
    QCOMPARE(manager->deviceIdText(), QString("4b593200102030405060708090a0b0c0"));
    QCOMPARE(manager->syncClose(), 1);
}

void TestSensorManagerHandheld::syncWithoutId()
{
    CCoreSpace::VirtualHandheld::Config config;
    config.noId = true;
    KyTest::VirtualHandheldPlug plug(config);
    SensorManager *manager = SensorManager::getInstance();
    QSignalSpy done(manager, &SensorManager::ky2SyncDone);
    manager->syncKy2(false);
    QVERIFY(KyTest::waitForCount(done, 1, 30000));
    QCOMPARE(done.first().first().toInt(), 1000);
    QVERIFY(SensorManager::isNewDevice(manager->deviceIdText()));
    // The sync leaves the handheld open even when it ends with 1000, so it is closed before
    // ky2DevID() goes through steps of its own.
    manager->syncClose();

    QString text;
    QCOMPARE(manager->ky2DevID(&text), 1000);
    QVERIFY(SensorManager::isNewDevice(text));
}

void TestSensorManagerHandheld::newIdOnlyWithoutOne_data()
{
    QTest::addColumn<bool>("noId");
    QTest::newRow("without id") << true;
    QTest::newRow("with id") << false;
}

void TestSensorManagerHandheld::newIdOnlyWithoutOne()
{
    QFETCH(bool, noId);
    CCoreSpace::VirtualHandheld::Config config;
    config.noId = noId;
    KyTest::VirtualHandheldPlug plug(config);
    // Taken before the call, so the row with an id can show that the handheld's bytes were left
    // alone.
    const auto before = plug.handheld->deviceId();
    SensorManager *manager = SensorManager::getInstance();
    QSignalSpy result(manager, &SensorManager::newDevIdResult);
    manager->ky2SetDevId();
    QVERIFY(KyTest::waitForCount(result, 1, 30000));
    const int code = result.first().at(0).toInt();
    const QString text = result.first().at(1).toString();
    const auto after = plug.handheld->deviceId();
    if (noId) {
        QCOMPARE(code, 1);
        QCOMPARE(text.size(), 32);
        for (uint8_t b : after)
            QVERIFY(b >= 0x01 && b <= 0xEF);
        // Built from the handheld's own bytes, to prove that the signalled id is the one stored.
        // Two digits for each byte keep a leading zero: 0x05 gives "05".
        QString written;
        for (uint8_t b : after)
            written += QString::asprintf("%02x", b);
        QCOMPARE(text, written);
    } else {
        manager->syncClose();
        QCOMPARE(code, 1);
        QCOMPARE(text, QString("4b593200102030405060708090a0b0c0"));
        QVERIFY(after == before);
    }
}

void TestSensorManagerHandheld::wipe()
{
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump(KyTest::storedSessions(2, 20));
    KyTest::VirtualHandheldPlug plug(config);
    // Without recorded data at the start, the zero length found after the wipe would prove
    // nothing.
    QVERIFY(plug.handheld->recordedLength() > 0);
    SensorManager *manager = SensorManager::getInstance();
    // At the default 4000 ms, ten retries would take 40 s and outlast the 30 s wait below.
    manager->setWipeRetryInterval(std::chrono::milliseconds(10));
    QSignalSpy status(manager, &SensorManager::wipeStatus);
    manager->wipeKy2();
    QVERIFY(KyTest::waitForCount(status, 1, 30000));
    QCOMPARE(status.first(), (QList<QVariant>{3, 1, 100}));
    QVERIFY(KyTest::erasedWholeArea(*plug.handheld));
    QCOMPARE(plug.handheld->recordedLength(), 0u);
    QCOMPARE(plug.handheld->storedText(), std::string());
    // The wipe clears the sessions but must leave the id, which is still the default one of the
    // configuration.
    QCOMPARE(plug.handheld->deviceId(), CCoreSpace::VirtualHandheld::Config().id);
}

void TestSensorManagerHandheld::wipeDeletesStoredSessions()
{
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump(KyTest::storedSessions(2, 40));
    KyTest::VirtualHandheldPlug plug(config);
    QVERIFY(plug.handheld->recordedLength() > 0);
    SensorManager *manager = SensorManager::getInstance();
    manager->setWipeRetryInterval(std::chrono::milliseconds(10));
    QSignalSpy status(manager, &SensorManager::wipeStatus);
    manager->wipeKy2();
    QVERIFY(KyTest::waitForCount(status, 1, 30000));
    QCOMPARE(status.first(), (QList<QVariant>{3, 1, 100}));
    QCOMPARE(plug.handheld->recordedLength(), 0u);
    // The format goes by feature reports; the stored sessions the request
    // found are then deleted with these two commands.
    std::vector<std::string> commands = plug.handheld->commands();
    // The whole list is compared in order, so an additional command fails the test just as a
    // missing one does.
    QCOMPARE(commands, (std::vector<std::string>{"SB\r", "PD\r"}));
    QCOMPARE(manager->deviceIdText(), QString("4b593200102030405060708090a0b0c0"));
}

void TestSensorManagerHandheld::stoppedSyncClosesBeside_data()
{
    QTest::addColumn<QString>("next");
    QTest::newRow("another transfer") << "sync";
    QTest::newRow("id read") << "id";
    QTest::newRow("close") << "close";
    QTest::newRow("other steps") << "steps";
}

void TestSensorManagerHandheld::stoppedSyncClosesBeside()
{
    QFETCH(QString, next);
    StalledStandIn handheld;
    handheld.clock.start();
    // The first 10 gives the progress signal waited for below. The second keeps the sync
    // unfinished for one more poll, as an empty list would answer 100.
    handheld.percents = {10, 10};
    SensorManager *manager = SensorManager::getInstance();
    manager->setTransferSteps(&handheld);
    QSignalSpy pct(manager, &SensorManager::ky2SyncPct);
    manager->syncKy2(true);
    QVERIFY(KyTest::waitForCount(pct, 1, 10000));

    // The stop returns while the handheld still holds its close.
    QElapsedTimer clock;
    clock.start();
    manager->stopSync();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(manager->closingAbandonedTransfer());
    QVERIFY(!handheld.noted().contains(QStringLiteral("close 4")));

    // Whatever uses the handheld next waits for that close to end first.
    std::thread letGo([&handheld] {
        // The release has to come from another thread, because the next call blocks this one. The
        // delay makes sure that the call begins while the close is still held.
        QThread::msleep(200);
        handheld.released.release();
    });
    QSignalSpy done(manager, &SensorManager::ky2SyncDone);
    if (next == QLatin1String("sync")) {
        manager->syncKy2(false);
    } else if (next == QLatin1String("id")) {
        QString text;
        QCOMPARE(manager->ky2DevID(&text), 1);
    } else if (next == QLatin1String("close")) {
        QCOMPARE(manager->syncClose(), 1);
    } else {
        // Even taking the steps away has to wait, as the close is still running inside them.
        manager->setTransferSteps(nullptr);
    }
    // Read before the event loop runs again. By then syncKy2() has taken step 0 within the call,
    // and the later steps are still to come, so "step 0" is all that may follow the close.
    const QStringList noted = handheld.noted();
    letGo.join();
    QVERIFY(!manager->closingAbandonedTransfer());
    const int stop = noted.indexOf(QStringLiteral("close 4"));
    QVERIFY2(stop >= 0, qPrintable(noted.join(QLatin1String(", "))));
    // The steps of the first transfer stand before its close, so what is left was done by the
    // second call alone. Anything it did too early would be missing here.
    const QStringList after = noted.mid(stop + 1);
    // The first transfer's steps, its stop, then what came next.
    if (next == QLatin1String("sync"))
        QCOMPARE(after, QStringList{QStringLiteral("step 0")});
    else if (next == QLatin1String("id"))
        QCOMPARE(after, (QStringList{"step 0", "step 1", "step 2", "close 0"}));
    else if (next == QLatin1String("close"))
        QCOMPARE(after, QStringList{QStringLiteral("close 0")});
    else
        QVERIFY(after.isEmpty());
    // The transfer given up keeps the handheld's sessions.
    QCOMPARE(handheld.closes.first(), 4);
    if (next == QLatin1String("sync")) {
        QVERIFY(KyTest::waitForCount(done, 1, 10000));
        QCOMPARE(manager->syncClose(), 1);
        // The second sync ran without the delete flag, so it closes with 0. The first was started
        // with the flag, yet ended with 4 and not with the erasing 2.
        QCOMPARE(handheld.closes, (QList<int>{4, 0}));
    }
}

QTEST_MAIN(TestSensorManagerHandheld)
#include "tst_sensormanagerhandheld.moc"
