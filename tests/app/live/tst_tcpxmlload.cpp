#include "livebus.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "signalwait.h"
#include "tcpxml.h"
#include "testenvironment.h"
#include "wireformat.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

// Fifty clients follow one long run while a fifty-first never reads. The run
// goes faster than a real one (a real one streams a few kilobytes a second,
// far too little to fill a client's buffers), paced by how fast the readers
// keep up, for KY_TCPXML_LOAD_SECONDS seconds (3 by default). Pass or fail
// never depends on speed: every reader must get every line in order, the
// non-reader must be dropped by the output bound, and the server's unsent
// output must stay bounded.
class TstTcpxmlLoad : public QObject
{
    Q_OBJECT
private slots:
    void fiftyClientsFollowALongRun();
};

namespace {

const int kReaders = 50;
const QByteArray kName = QByteArrayLiteral("Load Test");
const QByteArray kTerminator("\r\n\0", 3);
// The readers' backlog at which the run waits for them.
const qint64 kReaderBacklog = 256 * 1024;
// Far more than the bound and every kernel buffer on the way: a non-reader
// still connected after this much has not been dropped by the bound.
const qint64 kNeverDropped = 64 * 1024 * 1024;

// One round of the run: a score every tenth round, then a live beat, a
// resampled beat and a pulse batch.
int scoreIndex(int r)
{
    return r / 10;
}
int liveInterval(int r)
{
    return 650 + r % 600;
}
int resampledInterval(int r)
{
    return 700 + r % 500;
}
int artifactMark(int r)
{
    return r % 7 == 0 ? 1 : (r % 7 == 3 ? 2 : 0);
}
int pulseValue(int r, int i)
{
    return (r * 30 + i) % 100000 - 50000;
}
int beatTime(int r)
{
    return 1000 + 500 * r;
}

void emitRound(LiveBus &bus, int r)
{
    static int power[65] = {};
    if (r % 10 == 0) {
        const int k = scoreIndex(r);
        emit bus.scoreChanged(k % 4 - 1, k, float(k % 40) * 0.25f, 55.5f + float(k % 30), power,
                              beatTime(r));
    }
    emit bus.realIbiEvent(liveInterval(r), 0, beatTime(r));
    emit bus.ibiEvent(resampledInterval(r), artifactMark(r), beatTime(r));
    QVector<qint32> values;
    for (int i = 0; i < 30; ++i)
        values.append(pulseValue(r, i));
    emit bus.ppgEvent(LiveBus::pulseBatch(values, beatTime(r)), r == 0);
}

// What a client must receive for round r, worked out from the wire format.
QByteArray expectedRound(int r)
{
    const int k = scoreIndex(r);
    QByteArray bytes = Wire::liveBeat(liveInterval(r)) + kTerminator;
    const int ep = int(float(k % 40) * 0.25f * 10.0f);
    bytes += Wire::d01(kName, 2, 2, beatTime(r) - beatTime(0), k % 4 - 1, k, ep,
                       resampledInterval(r), artifactMark(r) == 1 ? "TRUE" : "FALSE", 55 + k % 30) +
             kTerminator;
    for (int i = 0; i < 30; ++i)
        bytes += Wire::pulse(pulseValue(r, i)) + kTerminator;
    return bytes;
}

// The readers, on a thread of their own as other programs would be.
class ReaderPool : public QObject
{
    Q_OBJECT
public:
    struct Reader
    {
        QTcpSocket *socket = nullptr;
        QByteArray pending;
        int offset = 0;
        bool running = false; // the run's start command has been seen
        int rounds = 0;
        QByteArray want;
        bool finished = false;
        QString failure;
    };

    std::atomic<int> connected{0};
    std::atomic<int> finished{0};
    std::atomic<int> failed{0};

    // Read only once every reader has finished or failed.
    const std::vector<Reader> &readers() const { return m_readers; }

public slots:
    void open(quint16 port, bool useIpv6)
    {
        m_readers.resize(kReaders);
        for (int i = 0; i < kReaders; ++i) {
            auto *socket = new QTcpSocket(this);
            m_readers[i].socket = socket;
            m_readers[i].want = expectedRound(0);
            connect(socket, &QTcpSocket::connected, this, [this] { ++connected; });
            connect(socket, &QTcpSocket::readyRead, this, [this, i] { take(m_readers[i]); });
            const bool v6 = useIpv6 && i % 2 == 1;
            socket->connectToHost(v6 ? QHostAddress(QHostAddress::LocalHostIPv6)
                                     : QHostAddress(QHostAddress::LocalHost),
                                  port);
        }
    }
    void closeAll()
    {
        for (Reader &reader : m_readers)
            delete reader.socket;
        m_readers.clear();
    }

private:
    void fail(Reader &reader, const QString &why)
    {
        reader.failure = why;
        reader.socket->abort();
        ++failed;
    }

    void take(Reader &reader)
    {
        if (reader.finished || !reader.failure.isEmpty())
            return;
        reader.pending += reader.socket->readAll();
        if (!reader.running) {
            // Announcements and the connect sequence come first.
            const int start = reader.pending.indexOf(QByteArray(1, '\0') + "<CMD ID=\"2\"");
            if (start < 0) {
                if (reader.pending.size() > 64 * 1024)
                    fail(reader, QStringLiteral("no start command"));
                return;
            }
            const int end = reader.pending.indexOf(kTerminator, start + 1);
            if (end < 0)
                return;
            reader.offset = end + kTerminator.size();
            reader.running = true;
        }
        for (;;) {
            const char *at = reader.pending.constData() + reader.offset;
            const int have = reader.pending.size() - reader.offset;
            if (have >= 4 && std::memcmp(at, "<CMD", 4) == 0) {
                const QByteArray stop("<CMD ID=\"3\"");
                if (have >= stop.size() && std::memcmp(at, stop.constData(), stop.size()) != 0)
                    return fail(reader, QStringLiteral("unexpected command"));
                if (reader.pending.indexOf(kTerminator, reader.offset) < 0)
                    return;
                reader.finished = true;
                ++finished;
                return;
            }
            const int compared = qMin(have, reader.want.size());
            if (std::memcmp(at, reader.want.constData(), compared) != 0)
                return fail(reader, QStringLiteral("round %1 differs").arg(reader.rounds));
            if (compared < reader.want.size())
                break;
            reader.offset += compared;
            reader.want = expectedRound(++reader.rounds);
        }
        if (reader.offset > 64 * 1024) {
            reader.pending.remove(0, reader.offset);
            reader.offset = 0;
        }
    }

    std::vector<Reader> m_readers;
};

// A client that connects and never reads, with a small receive buffer.
struct NonReader
{
    int fd = -1;
    quint16 localPort = 0;

    bool connectTo(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return false;
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
        localPort = ntohs(address.sin_port);
        return true;
    }
    ~NonReader()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Resident memory once freed memory has gone back to the system.
QByteArray residentMemory()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed();
    }
    return "?";
}

} // namespace

void TstTcpxmlLoad::fiftyClientsFollowALongRun()
{
    QVERIFY(KyTest::isIsolatedHome());
    bool ok = false;
    int seconds = qEnvironmentVariableIntValue("KY_TCPXML_LOAD_SECONDS", &ok);
    if (!ok || seconds <= 0)
        seconds = 3;
    {
        PreferencesModel prefs;
        prefs.set(PrefStrings::ENABLE_TCP, true);
        prefs.sync();
    }
    Tcpxml *tcp = Tcpxml::getInstance(nullptr, false, 0);
    QVERIFY(tcp->isListening());
    LiveBus bus;
    for (auto type : {LiveBus::Score, LiveBus::Beat, LiveBus::PulseWave, LiveBus::LiveBeat})
        QVERIFY(bus.setObserver(type, tcp));
    tcp->NAME = QString::fromUtf8(kName);
    tcp->LVL = 2;
    tcp->SSTAT = 1;
    tcp->sendPulse = true;

    QTcpServer probe;
    const bool useIpv6 = probe.listen(QHostAddress::LocalHostIPv6, 0);
    probe.close();
    QThread thread;
    ReaderPool pool;
    pool.moveToThread(&thread);
    thread.start();
    auto stopReaders = qScopeGuard([&] {
        QMetaObject::invokeMethod(
            &pool, [&pool] { pool.closeAll(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    });
    const quint16 port = tcp->serverPort();
    QMetaObject::invokeMethod(
        &pool, [&pool, port, useIpv6] { pool.open(port, useIpv6); }, Qt::QueuedConnection);
    auto serverSockets = [tcp] { return tcp->findChildren<QTcpSocket *>(); };
    QVERIFY(KyTest::waitUntil(
        [&] { return pool.connected == kReaders && serverSockets().size() == kReaders; }, 30000));

    NonReader nonReader;
    QVERIFY(nonReader.connectTo(tcp->serverPort()));
    QVERIFY(KyTest::waitUntil([&] { return serverSockets().size() == kReaders + 1; }));
    QPointer<QTcpSocket> stuck;
    QList<QPointer<QTcpSocket>> readerSides;
    for (QTcpSocket *socket : serverSockets()) {
        if (socket->peerPort() == nonReader.localPort)
            stuck = socket;
        else
            readerSides << socket;
    }
    QVERIFY(stuck);
    // Without this the kernel would take some megabytes before the bound is
    // even reached; the bound itself is what is under test.
    stuck->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);
    const QByteArray memoryBefore = residentMemory();

    QElapsedTimer clock;
    clock.start();
    tcp->SSTAT = 2;
    tcp->broadcastCmd(2);
    int rounds = 0;
    qint64 perClient = 0;
    qint64 droppedAfter = -1;
    qint64 worstStuckBacklog = 0;
    qint64 worstTotalBacklog = 0;
    while (clock.elapsed() < seconds * 1000 || stuck) {
        QVERIFY2(!stuck || perClient < kNeverDropped,
                 "the client that never reads was not dropped");
        QVERIFY2(pool.failed == 0, "a reader saw a wrong stream");
        qint64 readerBacklog = 0;
        qint64 total = 0;
        for (const QPointer<QTcpSocket> &side : qAsConst(readerSides)) {
            QVERIFY2(side, "a reader was dropped");
            readerBacklog = qMax(readerBacklog, side->bytesToWrite());
            total += side->bytesToWrite();
        }
        if (stuck) {
            worstStuckBacklog = qMax(worstStuckBacklog, stuck->bytesToWrite());
            total += stuck->bytesToWrite();
        } else if (droppedAfter < 0) {
            droppedAfter = perClient;
        }
        worstTotalBacklog = qMax(worstTotalBacklog, total);
        if (readerBacklog > kReaderBacklog) {
            QTest::qWait(1);
            continue;
        }
        for (int i = 0; i < 20; ++i, ++rounds) {
            emitRound(bus, rounds);
            perClient += expectedRound(rounds).size();
        }
        // The idle line must stay silent while the session runs.
        tcp->broadcastIdleMsg();
        QCoreApplication::processEvents();
    }
    if (droppedAfter < 0)
        droppedAfter = perClient;
    tcp->SSTAT = 3;
    tcp->broadcastCmd(3);
    tcp->SSTAT = 1;
    tcp->flush();
    const qint64 runMs = clock.elapsed();

    QVERIFY2(KyTest::waitUntil([&] { return pool.finished + pool.failed == kReaders; }, 120000),
             "a reader never received the stop command");
    for (const ReaderPool::Reader &reader : pool.readers()) {
        QVERIFY2(reader.failure.isEmpty(), qPrintable(reader.failure));
        QCOMPARE(reader.rounds, rounds);
    }
    QCOMPARE(serverSockets().size(), kReaders);
    QVERIFY(worstStuckBacklog <= Tcpxml::kOutputLimit);
    // Each reader's backlog stays near the pace limit, the non-reader's under
    // the bound.
    QVERIFY(worstTotalBacklog <=
            kReaders * (kReaderBacklog + 20 * expectedRound(rounds).size()) + Tcpxml::kOutputLimit);
    qInfo("%d s asked, %.1f s run: %d rounds, %.1f MiB to each of %d readers; the non-reader "
          "was dropped after %.1f MiB; largest unsent output %.1f MiB in all; resident memory "
          "%s before, %s after",
          seconds, runMs / 1000.0, rounds, perClient / 1048576.0, kReaders,
          droppedAfter / 1048576.0, worstTotalBacklog / 1048576.0, memoryBefore.constData(),
          residentMemory().constData());
}

QTEST_MAIN(TstTcpxmlLoad)
#include "tst_tcpxmlload.moc"
