/*
 * Checks a single-shot timer that keeps itself going: after go(), each expiry starts the next
 * period with the interval set at that moment, while a plain start() runs one period. Intervals
 * are given in seconds and held as whole milliseconds. The timed tests use real time, so their
 * limits lie well away from the expected values.
 */
#include "kytimer.h"
#include "signalwait.h"

#include <QtTest>

#include <limits>

class TstKyTimer : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void goArmsForTheInterval();
    void reArmsAfterEveryExpiry();
    void resetIntervalAppliesFromNextPeriod();
    void directStartDoesNotReArm();
    void goWithoutIntervalDoesNotRun();
    void unusableIntervals_data();
    void unusableIntervals();
};

void TstKyTimer::construction()
{
    QObject owner;
    KyTimer timer(&owner, 4, QStringLiteral("Breath"));
    QVERIFY(timer.isSingleShot());
    QCOMPARE(timer.interval(), 4000);
    QCOMPARE(timer.name(), QStringLiteral("Breath"));
    QCOMPARE(timer.parent(), &owner);
    QVERIFY(!timer.isActive());

    // A negative interval means "not set yet": the seconds are kept as given, while the
    // millisecond interval stays 0 until resetInterval() supplies a usable one.
    KyTimer unset(&owner, -1, QStringLiteral("Breath"));
    QCOMPARE(unset.intervalSecs(), -1.0);
    QCOMPARE(unset.interval(), 0);
    unset.resetInterval(0.25);
    QCOMPARE(unset.interval(), 250);
}

void TstKyTimer::goArmsForTheInterval()
{
    KyTimer timer(nullptr, 4, QStringLiteral("t"));
    timer.go();
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 4000);
    QVERIFY(timer.remainingTime() > 3000);
}

void TstKyTimer::reArmsAfterEveryExpiry()
{
    KyTimer timer(nullptr, 0.02, QStringLiteral("t"));
    QSignalSpy spy(&timer, &QTimer::timeout);
    // The owner's slot runs after the timer has re-armed itself.
    bool activeInSlot = false;
    connect(&timer, &QTimer::timeout, this, [&] { activeInSlot = timer.isActive(); });
    timer.go();
    // A single-shot timer expires once per start, so a count of four proves that it was armed
    // again at least three times.
    QVERIFY(KyTest::waitForCount(spy, 4, 2000));
    QVERIFY(activeInSlot);
    QVERIFY(timer.isActive());
}

void TstKyTimer::resetIntervalAppliesFromNextPeriod()
{
    KyTimer timer(nullptr, 0.15, QStringLiteral("t"));
    QSignalSpy spy(&timer, &QTimer::timeout);
    timer.go();
    // Calling QTimer::setInterval() on a running timer would restart it with the new time. The new
    // value must therefore wait, and the limit of 1000 ms below tells the old 150 ms period from
    // one of 2000 ms.
    timer.resetInterval(2);
    // The running period is not restarted: the first expiry still comes soon.
    QCOMPARE(timer.intervalSecs(), 2.0);
    QVERIFY(timer.remainingTime() < 1000);
    QVERIFY(KyTest::waitForCount(spy, 1, 2000));
    // The next period uses the new interval.
    QVERIFY(timer.isActive());
    QVERIFY(timer.remainingTime() > 1500);
}

void TstKyTimer::directStartDoesNotReArm()
{
    KyTimer timer(nullptr, 0.01, QStringLiteral("t"));
    QSignalSpy spy(&timer, &QTimer::timeout);
    timer.start();
    QVERIFY(KyTest::waitForCount(spy, 1, 2000));
    QVERIFY(!timer.isActive());
}

void TstKyTimer::goWithoutIntervalDoesNotRun()
{
    KyTimer timer(nullptr, -1, QStringLiteral("t"));
    QSignalSpy spy(&timer, &QTimer::timeout);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("negative"));
    timer.go();
    // A timer that ran with interval 0 would fire almost at once, so 100 ms of silence is enough
    // to show it never started.
    QVERIFY(!spy.wait(100));
}

void TstKyTimer::unusableIntervals_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("milliseconds");
    // From a damaged setting or user record: never an undefined conversion.
    QTest::newRow("not a number") << qQNaN() << 0;
    // 1e12 seconds are 1e15 milliseconds, far above the int maximum of 2147483647, so the value is
    // held at that maximum.
    QTest::newRow("beyond int") << 1e12 << std::numeric_limits<int>::max();
    QTest::newRow("infinite") << qInf() << std::numeric_limits<int>::max();
}

void TstKyTimer::unusableIntervals()
{
    QFETCH(double, seconds);
    QFETCH(int, milliseconds);
    QObject owner;
    KyTimer timer(&owner, seconds, QStringLiteral("Breath"));
    QCOMPARE(timer.interval(), milliseconds);
    KyTimer later(&owner, -1, QStringLiteral("Breath"));
    // The same limits apply whether the value comes in through the constructor or later.
    later.resetInterval(seconds);
    QCOMPARE(later.interval(), milliseconds);
}

QTEST_MAIN(TstKyTimer)
#include "tst_kytimer.moc"
