// The hand-over between a second start and the running program: every path
// arrives exactly as the second start named it.
#include "signalwait.h"
#include "singleinstance.h"
#include "testenvironment.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

// Both ends of the hand-over live in one process here: m_instance listens in the test's thread,
// and a second thread plays the other start.
class TstSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pathArrivesIntact_data();
    void pathArrivesIntact();
    void nullPathRaises();

private:
    // Hands `path` over from another thread, as a second process would,
    // while this thread serves.
    SingleInstance::Forwarded forwardFromElsewhere(const QString &path);

    // One listener serves all tests, so each test sets up its own spies and counts only its own
    // requests.
    SingleInstance m_instance;
};

void TstSingleInstance::initTestCase()
{
    // Checked before listening, so that the test does not take or meet the socket of the user's
    // own program.
    QVERIFY(KyTest::isIsolatedHome());
    QVERIFY(m_instance.listen());
}

SingleInstance::Forwarded TstSingleInstance::forwardFromElsewhere(const QString &path)
{
    std::atomic<int> result{-1};
    std::unique_ptr<QThread> sender(
        QThread::create([&] { result = int(SingleInstance::forward(path)); }));
    sender->start();
    KyTest::waitUntil([&] { return sender->isFinished(); }, 10000);
    // The lambda holds `result` and `path` by reference, so the thread must have ended before this
    // function returns, even if the wait above timed out.
    sender->wait();
    return SingleInstance::Forwarded(result.load());
}

void TstSingleInstance::pathArrivesIntact_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("/home/ada/Kyrona.kydb");
    QTest::newRow("line break") << QStringLiteral("/home/ada/new\nline.kydb");
    QTest::newRow("carriage return") << QStringLiteral("/home/ada/new\rline.kydb");
    QTest::newRow("trailing blanks") << QStringLiteral("/home/ada/Kyrona.kydb  ");
    QTest::newRow("trailing tab and line break") << QStringLiteral("/home/ada/a.kydb\t\n");
    QTest::newRow("leading blank in a name") << QStringLiteral("/home/ada/ a.kydb");
    // Decoding by mistake would turn "%25" into "%", and "%zz" is not a valid escape at all.
    QTest::newRow("percent signs") << QStringLiteral("/home/ada/100%25 %zz.kydb");
    QTest::newRow("not ASCII") << QStringLiteral("/home/zoë/日記.kydb");
    // A path with a line of its own that reads like a request must still arrive as one path.
    QTest::newRow("looks like a command") << QStringLiteral("/raise\nopen /etc/passwd");
}

void TstSingleInstance::pathArrivesIntact()
{
    QFETCH(QString, path);
    // The spies have to exist before the hand-over, because the signals can come while it is still
    // under way.
    QSignalSpy opened(&m_instance, &SingleInstance::openRequested);
    QSignalSpy raised(&m_instance, &SingleInstance::raiseRequested);
    QCOMPARE(forwardFromElsewhere(path), SingleInstance::Forwarded::Delivered);
    QVERIFY(KyTest::waitUntil([&] { return !opened.isEmpty(); }));
    // Exactly one request: a path with a line break must not be split into two.
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().toString(), path);
    QCOMPARE(raised.size(), 0);
}

void TstSingleInstance::nullPathRaises()
{
    QSignalSpy opened(&m_instance, &SingleInstance::openRequested);
    QSignalSpy raised(&m_instance, &SingleInstance::raiseRequested);
    // A null string means that no path was given, so only the raise signal may come.
    QCOMPARE(forwardFromElsewhere(QString()), SingleInstance::Forwarded::Delivered);
    QVERIFY(KyTest::waitUntil([&] { return !raised.isEmpty(); }));
    QCOMPARE(opened.size(), 0);
}

QTEST_MAIN(TstSingleInstance)
#include "tst_singleinstance.moc"
