/*
 * Drives the one Tcpxml server of the process over real loopback sockets and compares what its
 * clients receive. initTestCase stores the settings, creates the server on a free port and makes
 * it an observer of the live bus; init resets the public fields between tests, and cleanup waits
 * until the server holds no more sockets. Input arrives as bus signals, direct calls or client
 * bytes, and StreamClient hands back whole messages in order. Silence is proved by a marker beat
 * that must be the very next message. Mute is not reset between tests, so connectSequence has to
 * stay first.
 */
#include "livebus.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "signalwait.h"
#include "streamclient.h"
#include "tcpxml.h"
#include "testenvironment.h"
#include "wireformat.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The server of one process, listening with "EnableTCP" on and "Mute" on in
// the settings, driven through the live data bus's signals.
class TstTcpxml : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Runs first: the mute setting is visible only until a test changes it.
    void connectSequence_data();
    void connectSequence();
    void everyClientHearsAnnouncementsAndMute();
    void idleLinesOnlyWhenIdle_data();
    void idleLinesOnlyWhenIdle();
    void sessionStream_data();
    void sessionStream();
    void pulseLinesOnlyOnRequest();
    void commands_data();
    void commands();
    void hostileInputKeepsOtherStreams_data();
    void hostileInputKeepsOtherStreams();
    void userNameStaysWellFormed_data();
    void userNameStaysWellFormed();
    void acceptFilter_data();
    void acceptFilter();
    void peerOwner_data();
    void peerOwner();
    void clientsBeyondTheBoundAreRefused();
    void disconnectedClientsAreFreed();
    void refusalsLogOncePerAddressAndMinute();
    void resetBeforeAdmissionLogsNothing();
    void oneServerPerProcess();

private:
    std::unique_ptr<StreamClient>
    connectClient(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    // Broadcasts a marker and checks that it is the next message: nothing
    // was sent in between.
    void expectOnlyMarker(StreamClient &client);
    QList<QTcpSocket *> serverSockets() const;

    // The instance shared by the whole process. It is created without a parent and outlives each
    // test, so state left in it carries over.
    Tcpxml *m_tcp = nullptr;
    LiveBus m_bus;
    // Found once by binding a probe to ::1. Rows that need that address are skipped when it is
    // false.
    bool m_hasIpv6 = false;
};

namespace {

// An interval that no test sends as a beat of its own, so the marker line cannot be mistaken for
// tested output.
const int kMarker = 424242;
const QByteArray kMarkerLine = Wire::liveBeat(kMarker);

using Wire::cmd;
using Wire::d01;
using Wire::idleLine;

// One batch of 30 consecutive values. Starting at -10 it runs to 19, so negative numbers and zero
// are covered too.
QVector<qint32> pulseValues(int first)
{
    QVector<qint32> values;
    for (int i = 0; i < 30; ++i)
        values.append(first + i);
    return values;
}

} // namespace

void TstTcpxml::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    {
        // Both values must be stored before getInstance runs, since the instance made there is the
        // one used until the process ends.
        PreferencesModel prefs;
        prefs.set(PrefStrings::ENABLE_TCP, true);
        prefs.set(QStringLiteral("Mute"), true);
        prefs.sync();
    }
    m_tcp = Tcpxml::getInstance(nullptr, false, 0);
    QVERIFY(m_tcp->isEnabled());
    QVERIFY(m_tcp->isListening());
    QVERIFY(m_tcp->serverPort() != 0);
    // The values of a new server, checked here because init() assigns the same ones before each
    // test and would hide a different default.
    QCOMPARE(m_tcp->LVL, 1);
    QCOMPARE(m_tcp->SSTAT, 0);
    // From here on, signals emitted on m_bus reach the server. The registration is made once and
    // is not undone between tests.
    for (auto type : {LiveBus::Score, LiveBus::Beat, LiveBus::PulseWave, LiveBus::LiveBeat})
        QVERIFY(m_bus.setObserver(type, m_tcp));

    QTcpServer probe;
    m_hasIpv6 = probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// Runs before each data row. It leaves mute alone, and also the time base and scores of the last
// session, which a broadcast of command 2 starts afresh.
void TstTcpxml::init()
{
    m_tcp->NAME = QStringLiteral("Ada Lovelace");
    m_tcp->LVL = 1;
    m_tcp->SSTAT = 0;
    m_tcp->sendPulse = false;
}

// A test's clients are locals and already destroyed here, but the server learns of their closing
// through the event loop, which the wait keeps running.
void TstTcpxml::cleanup()
{
    // Every client gone on the server's side too, so no test sees another's.
    QVERIFY(KyTest::waitUntil([this] { return serverSockets().isEmpty(); }));
}

// Returns null when connecting or any of the four messages fails, so callers check the pointer
// first. The next take() then starts with what the test itself causes. Clients that were already
// connected receive one more message, the newcomer's announcement, and must take it before they
// expect anything else.
std::unique_ptr<StreamClient> TstTcpxml::connectClient(const QHostAddress &address)
{
    auto client = std::make_unique<StreamClient>();
    if (!client->connectTo(address, m_tcp->serverPort()))
        return nullptr;
    // The connect sequence: announcement, greeting, commands 1 and 5 or 6.
    if (client->take(4).size() != 4)
        return nullptr;
    return client;
}

void TstTcpxml::expectOnlyMarker(StreamClient &client)
{
    // Messages to one client keep their order, so anything sent earlier would come out of take(1)
    // instead of the marker. The marker goes to all connected clients, not just this one. A failed
    // comparison leaves only this helper; the calling test continues, though marked as failed.
    m_tcp->onRealIbi(kMarker, 0, 0);
    QCOMPARE(client.take(1), QList<QByteArray>{kMarkerLine});
}

// The server's accepted sockets are found as its child objects, so the list shrinks once a socket
// is deleted, not when it merely disconnects.
QList<QTcpSocket *> TstTcpxml::serverSockets() const
{
    return m_tcp->findChildren<QTcpSocket *>();
}

void TstTcpxml::connectSequence_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("mute"); // -1: as the setting left it
    QTest::addColumn<int>("lastCommand");
    // With -1 no mute call is made, so the expected 5 can come only from the stored setting. The
    // next row changes the state for good, hence this one leads.
    QTest::newRow("muted by the setting") << QStringLiteral("127.0.0.1") << -1 << 5;
    QTest::newRow("unmuted") << QStringLiteral("127.0.0.1") << 0 << 6;
    QTest::newRow("muted") << QStringLiteral("127.0.0.1") << 1 << 5;
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << 0 << 6;
}

void TstTcpxml::connectSequence()
{
    QFETCH(QString, address);
    QFETCH(int, mute);
    QFETCH(int, lastCommand);
    const QHostAddress host(address);
    if (host.protocol() == QAbstractSocket::IPv6Protocol && !m_hasIpv6)
        QSKIP("this machine has no IPv6 loopback");
    if (mute >= 0)
        m_tcp->onMuteChange(mute == 1);

    QSignalSpy started(m_tcp, &Tcpxml::appletStarted);
    // Connected by hand instead of through connectClient, because the connect sequence itself is
    // compared here.
    StreamClient client;
    QVERIFY(client.connectTo(host, m_tcp->serverPort()));
    QCOMPARE(client.take(4).size(), 4);

    const QByteArray from = address.toLatin1();
    const QByteArray announcement = "<BRDCST ADD=\"" + from + ':' +
                                    QByteArray::number(m_tcp->serverPort()) + " -> " +
                                    QByteArray::number(client.socket().localPort()) + "\"/>";
    const QByteArray t = StreamClient::kTerminator;
    // received() still holds what take() handed out, terminators included, so this checks the
    // exact bytes and that nothing follows the fourth message.
    QCOMPARE(client.received(), announcement + t + Wire::kGreeting + t + cmd(1, from) + t +
                                    cmd(lastCommand, from) + t);
    QCOMPARE(started.count(), 1);
}

void TstTcpxml::everyClientHearsAnnouncementsAndMute()
{
    // Nobody is connected yet, so this just sets a known state without producing a message for the
    // clients below.
    m_tcp->onMuteChange(false);
    auto first = connectClient();
    QVERIFY(first);
    auto second = connectClient();
    QVERIFY(second);

    // The first client hears of the second one, and nothing else of its
    // connect sequence.
    const QList<QByteArray> heard = first->take(1);
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.first(), "<BRDCST ADD=\"127.0.0.1:" + QByteArray::number(m_tcp->serverPort()) +
                                " -> " + QByteArray::number(second->socket().localPort()) + "\"/>");
    m_tcp->onMuteChange(true);
    m_tcp->onMuteChange(false);
    for (StreamClient *client : {first.get(), second.get()}) {
        QCOMPARE(client->take(2), (QList<QByteArray>{cmd(5), cmd(6)}));
        // The marker of the first pass reaches both clients. The second client therefore checks
        // that earlier marker in its own pass, and the one sent for it stays unread.
        expectOnlyMarker(*client);
    }
}

void TstTcpxml::idleLinesOnlyWhenIdle_data()
{
    QTest::addColumn<int>("sstat");
    QTest::addColumn<bool>("sent");
    QTest::newRow("after program start") << 0 << false;
    QTest::newRow("idle after a session") << 1 << true;
    QTest::newRow("running") << 2 << false;
    QTest::newRow("stopping") << 3 << false;
    QTest::newRow("program exit") << 999 << false;
}

void TstTcpxml::idleLinesOnlyWhenIdle()
{
    QFETCH(int, sstat);
    QFETCH(bool, sent);
    auto client = connectClient();
    QVERIFY(client);
    // Assigning the field sends nothing by itself, so the idle line is the one message that could
    // precede the marker. Of the states tried, 1 alone lets it out.
    m_tcp->SSTAT = sstat;
    m_tcp->LVL = 3;
    m_tcp->broadcastIdleMsg();
    if (sent)
        QCOMPARE(client->take(1), QList<QByteArray>{idleLine("Ada Lovelace")});
    expectOnlyMarker(*client);
}

void TstTcpxml::sessionStream_data()
{
    QTest::addColumn<int>("firstBeatMs");
    QTest::newRow("first beat at 1000 ms") << 1000;
    // Replayed sessions may start their beats at time 0; the time base must
    // still be taken from the first beat.
    QTest::newRow("first beat at 0 ms") << 0;
}

// Each expected line is appended next to the step that causes it, and all are compared at the end.
// A step with nothing appended must be silent: a stray line would shift all the later ones.
void TstTcpxml::sessionStream()
{
    QFETCH(int, firstBeatMs);
    auto client = connectClient();
    QVERIFY(client);
    int power[65] = {};
    const QByteArray name("Ada Lovelace");
    QList<QByteArray> expected;

    // The window starts the session.
    m_tcp->LVL = 3;
    m_tcp->SSTAT = 2;
    m_tcp->broadcastCmd(2);
    expected << cmd(2);

    // A score makes no line of its own; its values travel with the beats that follow. 2.37 goes
    // out as 23, ten times the value with the fraction cut, and 61.9 as 61.
    emit m_bus.scoreChanged(1, 42, 2.37f, 61.9f, power, 5000);
    emit m_bus.ibiEvent(800, 0, firstBeatMs);
    // The first beat becomes the time base and is sent with time 0, whatever firstBeatMs is. The
    // next one, 500 ms later, is sent with 500.
    expected << d01(name, 3, 2, 0, 1, 42, 23, 800, "FALSE", 61);
    emit m_bus.ibiEvent(1200, 1, firstBeatMs + 500);
    expected << d01(name, 3, 2, 500, 1, 42, 23, 1200, "TRUE", 61);
    // Mark 2 (set by the artifact policy) is not sent as an artifact.
    emit m_bus.ibiEvent(950, 2, firstBeatMs + 1000);
    expected << d01(name, 3, 2, 1000, 1, 42, 23, 950, "FALSE", 61);
    // A beat from before the time base is not sent.
    emit m_bus.ibiEvent(700, 0, firstBeatMs - 500);
    // A score may come without a power array, and its -1 is passed on unchanged. The following
    // beat still shows 1500, so the early beat dropped above did not move the time base.
    emit m_bus.scoreChanged(-1, 0, 0.0f, 0.0f, nullptr, 10000);
    emit m_bus.ibiEvent(1000, 0, firstBeatMs + 1500);
    expected << d01(name, 3, 2, 1500, -1, 0, 0, 1000, "FALSE", 0);
    emit m_bus.realIbiEvent(812, 0, 3456);
    expected << Wire::liveBeat(812);
    // Adds no expected line, since the state is still 2.
    m_tcp->broadcastIdleMsg();

    // The window's end of the device run.
    m_tcp->SSTAT = 3;
    m_tcp->broadcastCmd(3);
    m_tcp->SSTAT = 1;
    expected << cmd(3);
    // The state is back at 1, so this resampled beat yields no line, unlike the live beat after
    // it.
    emit m_bus.ibiEvent(900, 0, firstBeatMs + 2000);
    // Live beats go out whatever the state.
    emit m_bus.realIbiEvent(905, 0, 4000);
    expected << Wire::liveBeat(905);
    m_tcp->broadcastIdleMsg();
    expected << idleLine(name);

    // The next session starts from a fresh time base and fresh scores.
    m_tcp->SSTAT = 2;
    m_tcp->broadcastCmd(2);
    expected << cmd(2);
    emit m_bus.ibiEvent(810, 0, 90000);
    // The beat at 90000 is sent with time 0 and zero scores, while level 3 is kept: command 2
    // clears the session's values, not the public fields.
    expected << d01(name, 3, 2, 0, 0, 0, 0, 810, "FALSE", 0);

    // Quitting.
    m_tcp->SSTAT = 999;
    m_tcp->broadcastCmd(999);
    m_tcp->flush();
    expected << cmd(999);

    // The comparison finds missing or changed lines; the marker after it finds surplus ones at the
    // end.
    QCOMPARE(client->take(expected.size()), expected);
    expectOnlyMarker(*client);
}

void TstTcpxml::pulseLinesOnlyOnRequest()
{
    auto client = connectClient();
    QVERIFY(client);
    m_tcp->SSTAT = 2;
    // init() left sendPulse off, so this batch must vanish even though a session is running.
    emit m_bus.ppgEvent(LiveBus::pulseBatch(pulseValues(-10), 100), true);
    expectOnlyMarker(*client);

    m_tcp->sendPulse = true;
    emit m_bus.ppgEvent(LiveBus::pulseBatch(pulseValues(-10), 100), false);
    emit m_bus.ppgEvent(LiveBus::pulseBatch(pulseValues(2000), 217), false);
    QList<QByteArray> expected;
    for (int value : pulseValues(-10) + pulseValues(2000))
        expected << Wire::pulse(value);
    // Each value is a line of its own, so two batches of 30 make 60 lines. The request took effect
    // in mid-session, and the batch dropped earlier is not sent afterwards.
    QCOMPARE(client->take(60), expected);
    expectOnlyMarker(*client);
}

void TstTcpxml::commands_data()
{
    // Each element of reads is sent as a separate write; ids lists the command numbers that must
    // be reported, in order.
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<int>>("ids");
    using L = QList<QByteArray>;
    // The length is needed: built from the literal alone, the array would end at the NUL and be
    // empty.
    const QByteArray nul("\0", 1);
    QTest::newRow("start") << L{"<CMD ID=2 FROM=\"127.0.0.1:APP\" />" + nul} << QList<int>{2};
    QTest::newRow("stop") << L{"<CMD ID=3 />" + nul} << QList<int>{3};
    QTest::newRow("raise, line feed ended") << L{"<CMD ID=4 />\r\n"} << QList<int>{4};
    // Commands from clients carry a bare number, although the server's own commands have theirs in
    // quotes.
    QTest::newRow("quoted id") << L{"<CMD ID=\"2\" />" + nul} << QList<int>{};
    QTest::newRow("lower case") << L{"<cmd id=2 />" + nul} << QList<int>{};
    QTest::newRow("not closed") << L{"<CMD ID=2>" + nul} << QList<int>{};
    // The number exceeds 2147483647. It must be ignored, not cut down to some other command.
    QTest::newRow("id beyond an int") << L{"<CMD ID=99999999999 />" + nul} << QList<int>{};
    QTest::newRow("text before it") << L{"hello <CMD ID=3 X/>" + nul} << QList<int>{3};
    QTest::newRow("split over two reads") << L{"<CMD ID=", "3 />" + nul} << QList<int>{3};
    // Must give 12. Acting on the first piece alone would report 1.
    QTest::newRow("split inside the id") << L{"<CMD ID=1", "2 />" + nul} << QList<int>{12};
    // The line feed and the NUL after the second command enclose an empty line, which must not
    // count as a command.
    QTest::newRow("two in one read")
        << L{"<CMD ID=2 />" + nul + "<CMD ID=3 />\r\n" + nul} << QList<int>{2, 3};
    QTest::newRow("first of one line only") << L{"<CMD ID=2 /><CMD ID=3 />" + nul} << QList<int>{2};
    // Whether it is taken at once or when the NUL before the closing command arrives, it must be
    // reported exactly once.
    QTest::newRow("no terminator") << L{"<CMD ID=4 />"} << QList<int>{4};
    QTest::newRow("terminator in a later read") << L{"<CMD ID=2 />", "\r\n" + nul} << QList<int>{2};
    QTest::newRow("not UTF-8") << L{"\xff\xfe<CMD ID=2 \xc3\x28/>" + nul} << QList<int>{2};
}

void TstTcpxml::commands()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<int>, ids);
    auto client = connectClient();
    QVERIFY(client);
    // Makes the system send small pieces without holding them back to merge them, so a split
    // command can arrive as two reads.
    client->socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QSignalSpy received(m_tcp, &Tcpxml::cmdReceived);
    for (const QByteArray &read : reads) {
        client->send(read);
        // Give the server the chance to take each piece as a read of its own.
        QTest::qWait(20);
    }
    // A last command of its own line shows that everything before is taken.
    client->send(QByteArray("\0<CMD ID=77 />\0", 15));
    // No row uses 77, so once it is the latest command, all input before it has been handled and
    // the list is complete.
    QVERIFY(KyTest::waitUntil(
        [&] { return !received.isEmpty() && received.last().first().toInt() == 77; }));
    QList<int> got;
    for (const QList<QVariant> &args : received) {
        // The second argument must be empty for each command that comes from a client.
        QCOMPARE(args.at(1).toString(), QString());
        got << args.at(0).toInt();
    }
    got.removeLast();
    QCOMPARE(got, ids);
}

void TstTcpxml::hostileInputKeepsOtherStreams_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("dropped");
    QByteArray random(256 * 1024, '\0');
    // The fixed seed makes the row repeatable. Where terminators fall decides whether a line
    // outgrows the bound, and for these bytes the client must stay connected.
    QRandomGenerator generator(15);
    // The generator fills 32-bit words, so 262144 bytes are 65536 of them.
    generator.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    QTest::newRow("random bytes") << random << false;
    QByteArray notUtf8;
    for (int i = 0; i < 4096; ++i)
        notUtf8 += char(0x80 + i % 0x80);
    QTest::newRow("not UTF-8") << notUtf8 + QByteArray("\n") << false;
    // The terminator does not count towards the bound: exactly kInputLimit bytes plus a NUL are
    // accepted, while one byte more drops the client even before a terminator arrives.
    QTest::newRow("a line at the bound")
        << QByteArray(Tcpxml::kInputLimit, 'x') + QByteArray("\0", 1) << false;
    QTest::newRow("a line past the bound") << QByteArray(Tcpxml::kInputLimit + 1, 'x') << true;
    QTest::newRow("a long flood") << QByteArray(1024 * 1024, '<') << true;
}

void TstTcpxml::hostileInputKeepsOtherStreams()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, dropped);
    auto watcher = connectClient();
    QVERIFY(watcher);
    auto hostile = connectClient();
    QVERIFY(hostile);
    QCOMPARE(watcher->take(1).size(), 1); // the hostile client's announcement
    QSignalSpy received(m_tcp, &Tcpxml::cmdReceived);

    hostile->send(input);
    if (dropped) {
        QVERIFY(hostile->waitForDisconnected());
        // Just the watcher's socket is left, so dropping one client did not take the other with
        // it.
        QVERIFY(KyTest::waitUntil([this] { return serverSockets().size() == 1; }));
    } else {
        // The leading NUL ends whatever line the input left open, so 77 stands alone. The length
        // is given because the literal contains NULs: 1 + 13 + 1 = 15 bytes.
        hostile->send(QByteArray("\0<CMD ID=77 />\0", 15));
        QVERIFY(KyTest::waitForCount(received, 1));
        QCOMPARE(received.last().first().toInt(), 77);
        QCOMPARE(hostile->socket().state(), QAbstractSocket::ConnectedState);
    }
    expectOnlyMarker(*watcher);
}

void TstTcpxml::userNameStaysWellFormed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parsed");
    auto same = [](const QString &name) { QTest::newRow(qPrintable(name)) << name << name; };
    same(QStringLiteral("a\"b<c&d"));
    same(QStringLiteral("O'Brien & Söhne > Co"));
    // These would be replaced if the line were built by chained arg() calls with the name inserted
    // early.
    same(QStringLiteral("%1 %2 %3"));
    same(QStringLiteral("Zoë 😀"));
    // An XML reader turns raw line breaks and tabs in an attribute into spaces. Getting them back
    // unchanged means they were sent as character references.
    QTest::newRow("line breaks and tab")
        << QStringLiteral("line\nbreak\ttab\rend") << QStringLiteral("line\nbreak\ttab\rend");
    const QChar rep(QChar::ReplacementCharacter);
    // XML 1.0 cannot carry these characters, not even as references, so each becomes U+FFFD. The
    // lone surrogate below has no valid UTF-8 form and is treated alike.
    QTest::newRow("NUL and control characters")
        << QStringLiteral("nul") + QChar(0) + QStringLiteral("ctl") + QChar(1)
        << QStringLiteral("nul") + rep + QStringLiteral("ctl") + rep;
    QTest::newRow("lone surrogate") << QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b")
                                    << QStringLiteral("a") + rep + QStringLiteral("b");
}

void TstTcpxml::userNameStaysWellFormed()
{
    QFETCH(QString, name);
    QFETCH(QString, parsed);
    auto client = connectClient();
    QVERIFY(client);
    m_tcp->NAME = name;
    m_tcp->SSTAT = 2;
    m_tcp->broadcastCmd(2);
    emit m_bus.ibiEvent(800, 0, 1000);
    m_tcp->SSTAT = 1;
    m_tcp->broadcastIdleMsg();

    const QList<QByteArray> lines = client->take(3);
    QCOMPARE(lines.size(), 3);
    // Skips the start command and leaves the session line and the idle line, which both carry the
    // name.
    for (const QByteArray &line : lines.mid(1)) {
        QXmlStreamReader xml(line);
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name().toString(), QStringLiteral("D01"));
        QCOMPARE(xml.attributes().value(QStringLiteral("NAME")).toString(), parsed);
        // A quote that slipped through unescaped could end the attribute early and change this
        // count or break the parsing.
        QCOMPARE(xml.attributes().size(), 10);
        xml.skipCurrentElement();
        // Reads past the closed element, so trailing text would show up as an error instead of
        // going unnoticed.
        xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(xml.atEnd());
    }
    expectOnlyMarker(*client);
}

void TstTcpxml::acceptFilter_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("IPv4 loopback") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("other IPv4 loopback") << QStringLiteral("127.8.9.10") << true;
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << true;
    // An IPv4 peer can appear in this form on a socket that serves both protocols, so it is judged
    // by the IPv4 address inside.
    QTest::newRow("IPv4-mapped loopback") << QStringLiteral("::ffff:127.0.0.1") << true;
    QTest::newRow("private network") << QStringLiteral("192.168.1.20") << false;
    QTest::newRow("public IPv4") << QStringLiteral("203.0.113.7") << false;
    QTest::newRow("IPv4 any") << QStringLiteral("0.0.0.0") << false;
    QTest::newRow("IPv6 any") << QStringLiteral("::") << false;
    QTest::newRow("link-local IPv6") << QStringLiteral("fe80::1") << false;
    QTest::newRow("IPv4-mapped private") << QStringLiteral("::ffff:10.0.0.1") << false;
    QTest::newRow("public IPv6") << QStringLiteral("2001:db8::1") << false;
    QTest::newRow("no address") << QString() << false;
}

void TstTcpxml::acceptFilter()
{
    QFETCH(QString, peer);
    QFETCH(bool, accepted);
    // A static check on the address alone, so peers that could never connect in a test can be
    // tried without a network.
    QCOMPARE(Tcpxml::acceptsPeer(QHostAddress(peer)), accepted);
}

void TstTcpxml::peerOwner_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("IPv4 loopback") << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1");
}

void TstTcpxml::peerOwner()
{
    QFETCH(QString, address);
    const QHostAddress host(address);
    if (host.protocol() == QAbstractSocket::IPv6Protocol && !m_hasIpv6)
        QSKIP("this machine has no IPv6 loopback");
    auto client = connectClient(host);
    QVERIFY(client);
    const QTcpSocket &near = client->socket();
    const QHostAddress server = near.peerAddress();
    const quint16 port = near.peerPort();
    // Seen from the server: its own end, then the client's.
    QCOMPARE(Tcpxml::peerOwner(server, port, near.localAddress(), near.localPort()),
             qint64(::geteuid()));
    // A connection nobody has is not listed.
    QCOMPARE(Tcpxml::peerOwner(server, port, near.localAddress(), quint16(near.localPort() + 1)),
             qint64(-1));
}

void TstTcpxml::clientsBeyondTheBoundAreRefused()
{
    std::vector<std::unique_ptr<StreamClient>> clients;
    for (int i = 0; i < Tcpxml::kMaxClients; ++i) {
        clients.push_back(std::make_unique<StreamClient>());
        QVERIFY(
            clients.back()->connectTo(QHostAddress(QHostAddress::LocalHost), m_tcp->serverPort()));
    }
    // connectTo can succeed before the server has accepted, so the test waits until all places are
    // really taken.
    QVERIFY(KyTest::waitUntil([&] { return serverSockets().size() == Tcpxml::kMaxClients; }));
    KyTest::MessageCapture capture;
    // Taken by the system and closed at once by the server, unheard.
    StreamClient refused;
    refused.socket().connectToHost(QHostAddress(QHostAddress::LocalHost), m_tcp->serverPort());
    QVERIFY(KyTest::waitUntil([&] { return capture.count(QStringLiteral("too many clients")); }));
    QVERIFY(KyTest::waitUntil(
        [&] { return refused.socket().state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY(refused.received().isEmpty());
    QCOMPARE(capture.count(QStringLiteral("too many clients")), 1);
    QCOMPARE(serverSockets().size(), Tcpxml::kMaxClients);

    // A place freed is taken again.
    clients.front()->socket().disconnectFromHost();
    QVERIFY(KyTest::waitUntil([&] { return serverSockets().size() < Tcpxml::kMaxClients; }));
    // connectClient returns non-null only after the full connect sequence, so this proves
    // admission and not just a completed TCP connect.
    QVERIFY(connectClient());
}

void TstTcpxml::disconnectedClientsAreFreed()
{
    QSignalSpy lastClosed(m_tcp, &Tcpxml::lastAppletClosed);
    auto first = connectClient();
    QVERIFY(first);
    auto second = connectClient();
    QVERIFY(second);
    QCOMPARE(first->take(1).size(), 1);
    // A QPointer turns null when its object is deleted, so counting nulls below tells freed
    // sockets from merely closed ones.
    QList<QPointer<QTcpSocket>> sockets;
    for (QTcpSocket *socket : serverSockets())
        sockets << socket;
    QCOMPARE(sockets.size(), 2);

    first->socket().disconnectFromHost();
    QVERIFY(KyTest::waitUntil([&] { return sockets.count(nullptr) == 1; }));
    // One client is still connected, so the signal must wait; it comes once, after the second has
    // gone.
    QCOMPARE(lastClosed.count(), 0);
    expectOnlyMarker(*second);

    // A client that vanishes without a proper close goes too.
    second->socket().abort();
    QVERIFY(KyTest::waitUntil([&] { return sockets.count(nullptr) == 2; }));
    QCOMPARE(lastClosed.count(), 1);
    // Broadcasting and flushing with no clients left must do nothing harmful, such as touching the
    // freed sockets.
    m_tcp->broadcastCmd(2);
    m_tcp->flush();
}

void TstTcpxml::refusalsLogOncePerAddressAndMinute()
{
    // The time is passed in as a number, so a whole interval can be tested without waiting.
    RefusalLog log;
    const QString a = QStringLiteral("192.168.1.20");
    const QString b = QStringLiteral("203.0.113.7");
    const qint64 t = 5000;
    QVERIFY(log.shouldLog(a, t));
    QVERIFY(!log.shouldLog(a, t + 1));
    QVERIFY(log.shouldLog(b, t + 1));
    QVERIFY(!log.shouldLog(a, t + RefusalLog::kIntervalMs - 1));
    // The interval counts from the last logged refusal. Those suppressed in between did not extend
    // it, and b, logged 1 ms later, is still silent at this moment.
    QVERIFY(log.shouldLog(a, t + RefusalLog::kIntervalMs));
    QVERIFY(!log.shouldLog(b, t + RefusalLog::kIntervalMs));
    // Many addresses in turn: the expired ones are forgotten, the rule holds.
    for (int i = 0; i < 1000; ++i)
        QVERIFY(log.shouldLog(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256), t + i));
    QVERIFY(!log.shouldLog(QStringLiteral("10.0.0.1"), t + 1000));
    QVERIFY(log.shouldLog(QStringLiteral("10.0.0.1"), t + 1 + RefusalLog::kIntervalMs));
}

void TstTcpxml::resetBeforeAdmissionLogsNothing()
{
    // Clients that connect and reset at once, before the server takes the
    // connection: the server finds no peer and must not log a refusal.
    KyTest::MessageCapture capture;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_tcp->serverPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 50; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // The kernel completes the connect by itself. No events are processed in this loop, so the
        // server has not accepted yet when the reset follows.
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        // Lingering on with a timeout of zero makes close() send a reset instead of an orderly
        // end.
        const linger reset{1, 0};
        QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        ::close(fd);
    }
    // Runs the event loop so the server meets the reset connections. A fixed time is used because
    // the absence of a message gives no signal to wait for.
    QTest::qWait(300);
    QCOMPARE(capture.count(QStringLiteral("refused")), 0);
    // The server still serves.
    auto client = connectClient();
    QVERIFY(client);
}

void TstTcpxml::oneServerPerProcess()
{
    QObject other;
    // Arguments of a later call have no effect. Had the parent been adopted, the server would be
    // deleted together with the local object when this test returns.
    Tcpxml *again = Tcpxml::getInstance(&other, true, 20480);
    QCOMPARE(again, m_tcp);
    QCOMPARE(again->parent(), nullptr);
    QCOMPARE(again->objectName(), QStringLiteral("Tcpxml"));
    QVERIFY(again->serverPort() != 20480);
}

QTEST_MAIN(TstTcpxml)
#include "tst_tcpxml.moc"
