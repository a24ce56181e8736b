// The live-data stream of a real device run: the sensor manager's signals
// reach the TCP server the way the document window wires its observers, and
// a client on the loopback address reads the session as XML lines.

#include "livebus.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "sensormanager.h"
#include "sensorwindowstandin.h"
#include "signalwait.h"
#include "streamclient.h"
#include "tcpxml.h"
#include "testenvironment.h"
#include "virtualhandheldfixture.h"
#include "virtualsensorfixture.h"

#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Observer types 0 score, 1 beat, 2 pulse wave, 3 live beat, wired by
// signature as the document window does when a session starts.
const LiveBus::ObserverType kObservers[] = {LiveBus::Score, LiveBus::Beat, LiveBus::PulseWave,
                                            LiveBus::LiveBeat};

// The attributes of one element line, or an empty map when the line is not
// well-formed XML or not that element.
QMap<QString, QString> attributesOf(const QByteArray &line, const QString &element)
{
    QXmlStreamReader xml(line);
    while (xml.readNext() != QXmlStreamReader::StartElement && !xml.atEnd()) {
    }
    QMap<QString, QString> result;
    if (xml.name() != element)
        return result;
    for (const QXmlStreamAttribute &a : xml.attributes())
        result.insert(a.name().toString(), a.value().toString());
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        result.clear();
    return result;
}

// The server, the manager wired to it as a window wires them, a window that
// holds the sensor lock, and a client that has read the greeting lines.
struct StreamRig
{
    bool open()
    {
        tcp = Tcpxml::getInstance(nullptr, false, 0);
        if (!tcp->isListening())
            return false;
        tcp->SSTAT = 0;
        manager = SensorManager::getInstance();
        for (LiveBus::ObserverType type : kObservers) {
            if (!LiveBus::setObserver(manager, type, tcp))
                return false;
        }
        manager->setActiveWindow(&window);
        // announcement, greeting, commands 1 and 5/6
        return manager->takeSensorLock(&controller) &&
               client.connectTo(QHostAddress::LocalHost, tcp->serverPort()) &&
               client.take(4).size() == 4;
    }

    Tcpxml *tcp = nullptr;
    SensorManager *manager = nullptr;
    KyTest::ScratchDir dir;
    ControllerStandIn controller{dir.filePath("stream.kydb")};
    WindowStandIn window{&controller};
    StreamClient client;
};

} // namespace

class TestSensorManagerStream : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void handheldCoherenceIsStreamed();
    void runIsStreamed();
};

void TestSensorManagerStream::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    PreferencesModel prefs;
    prefs.set(PrefStrings::ENABLE_TCP, true);
    prefs.sync();
}

void TestSensorManagerStream::runIsStreamed()
{
    CCoreSpace::VirtualPulseSensor::Config config;
    config.beatsMs = {1000};
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, config, true);

    StreamRig rig;
    QVERIFY(rig.open());
    Tcpxml *tcp = rig.tcp;
    SensorManager *manager = rig.manager;
    WindowStandIn &window = rig.window;
    StreamClient &client = rig.client;

    QList<QPair<int, int>> paced; // interval, artifact mark
    int batches = 0;
    QList<QPair<float, float>> scores; // coherence, heart rate
    connect(manager, &SensorManager::ibiEvent, this, [&](int i, int m, int) {
        paced.append({i, m});
    });
    connect(manager, &SensorManager::ppgEvent, this, [&](const QByteArray &, bool) { ++batches; });
    connect(manager, &SensorManager::scoreChanged, this,
            [&](int, int, float ep, float hr, int *, int, int) {
                scores.append({ep, hr});
            });

    // What the window does when a recording starts.
    const QString name = QStringLiteral("a\"b<c&d");
    tcp->NAME = name;
    tcp->LVL = 1;
    tcp->SSTAT = 2;
    tcp->sendPulse = true;
    tcp->broadcastCmd(2);
    manager->start(Merivo::kChallengeLow, 7);
    QVERIFY(KyTest::waitUntil([&] { return !window.startsDone.isEmpty(); }, 20000));
    QCOMPARE(window.startsDone, QList<int>{1});
    manager->startPPG();

    // Run until two scores have come and the stream has carried the first.
    QVERIFY(KyTest::waitUntil([&] { return scores.size() >= 2; }, 60000));

    // What the window does at the end of the run, then at quitting.
    manager->stopPPG();
    manager->doStopDevice(SensorManager::StopAndWait);
    QVERIFY(KyTest::waitUntil([&] { return !window.stopsDone.isEmpty(); }, 20000));
    for (LiveBus::ObserverType type : kObservers)
        LiveBus::removeObserver(manager, type, tcp);
    tcp->SSTAT = 3;
    tcp->broadcastCmd(3);
    tcp->SSTAT = 1;
    tcp->broadcastIdleMsg();
    tcp->SSTAT = 999;
    tcp->broadcastCmd(999);
    tcp->flush();
    manager->setActiveWindow(nullptr);
    manager->setSemaphoreDatabaseLock(nullptr);

    // Everything up to the exit command, in order.
    QList<QByteArray> lines;
    QVERIFY(KyTest::waitUntil(
        [&] {
            lines += client.take(1 << 20, 100);
            return !lines.isEmpty() && lines.last().contains("ID=\"999\"");
        },
        10000));
    QVERIFY(lines.first().startsWith("<CMD ID=\"2\""));

    QList<QMap<QString, QString>> data;
    int pulseLines = 0, rawBeats = 0, stopAt = -1, idleAfterStop = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.startsWith("<D01")) {
            const auto attributes = attributesOf(line, QStringLiteral("D01"));
            QVERIFY2(!attributes.isEmpty(), line.constData());
            QCOMPARE(attributes.value("NAME"), name);
            if (stopAt < 0)
                data.append(attributes);
            else
                ++idleAfterStop;
        } else if (line.startsWith("<PPG>")) {
            QVERIFY(stopAt < 0);
            ++pulseLines;
        } else if (line.startsWith("<IBI> ")) {
            ++rawBeats;
        } else if (line.startsWith("<CMD ID=\"3\"")) {
            stopAt = i;
        }
    }
    QVERIFY(stopAt > 0);
    QCOMPARE(idleAfterStop, 1);
    QVERIFY(rawBeats >= 20);

    // One data line per paced beat, STIME from 0 in steps of 500 ms, the
    // beat's interval and artifact flag as the bus gave them.
    QCOMPARE(data.size(), paced.size());
    QVERIFY(data.size() >= 40);
    for (int i = 0; i < data.size(); ++i) {
        QCOMPARE(data[i].value("STIME").toInt(), 500 * i);
        QCOMPARE(data[i].value("SSTAT"), QStringLiteral("2"));
        QCOMPARE(data[i].value("LVL"), QStringLiteral("1"));
        QCOMPARE(data[i].value("IBI").toInt(), paced[i].first);
        QCOMPARE(data[i].value("ART"),
                 paced[i].second == 1 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }
    // Before the first score the score fields are 0; the last lines carry a
    // score the bus sent, coherence as ten times its integer part.
    QCOMPARE(data.first().value("EP"), QStringLiteral("0"));
    QCOMPARE(data.first().value("HR"), QStringLiteral("0"));
    const auto &last = data.last();
    bool fromAScore = false;
    for (const auto &score : scores) {
        fromAScore |= last.value("EP").toInt() == int(score.first * 10.0f) &&
                      last.value("HR").toInt() == int(score.second);
    }
    QVERIFY2(fromAScore, qPrintable(last.value("EP") + " " + last.value("HR")));

    // Thirty pulse lines for every batch of the run.
    QVERIFY(batches >= 20);
    QCOMPARE(pulseLines, 30 * batches);
}

void TestSensorManagerStream::handheldCoherenceIsStreamed()
{
    // The handheld sends its coherence in hundredths; the stream carries ten
    // times the coherence, so 0.10, 1.20 and 2.40 must read 1, 12 and 24.
    CCoreSpace::VirtualHandheld::Config config;
    config.beatsMs = {1000};
    config.speed = 20;
    config.coherences100 = {10, 120, 240};
    KyTest::VirtualHandheldPlug plug(config);

    StreamRig rig;
    QVERIFY(rig.open());

    rig.tcp->LVL = 1;
    rig.tcp->SSTAT = 2;
    rig.manager->start(Merivo::kChallengeLow, 8);
    QVERIFY(KyTest::waitUntil([&] { return !rig.window.startsDone.isEmpty(); }, 20000));
    QCOMPARE(rig.window.startsDone, QList<int>{1});

    // Each value lasts a quarter of a second, a data line comes every half
    // second: thirty lines see every value more than once.
    QSet<QString> seen;
    const QSet<QString> expected{QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("24")};
    int dataLines = 0;
    KyTest::waitUntil(
        [&] {
            for (const QByteArray &line : rig.client.take(1 << 20, 50)) {
                const auto attributes = attributesOf(line, QStringLiteral("D01"));
                if (attributes.isEmpty())
                    continue;
                ++dataLines;
                if (attributes.value("EP") != QStringLiteral("0"))
                    seen.insert(attributes.value("EP"));
            }
            return seen.contains(expected) || dataLines >= 30;
        },
        60000);
    rig.manager->doStopDevice(SensorManager::StopAndWait);
    QVERIFY(KyTest::waitUntil([&] { return !rig.window.stopsDone.isEmpty(); }, 20000));
    for (LiveBus::ObserverType type : kObservers)
        LiveBus::removeObserver(rig.manager, type, rig.tcp);
    rig.tcp->SSTAT = 1;
    rig.manager->setActiveWindow(nullptr);
    rig.manager->setSemaphoreDatabaseLock(nullptr);
    QCOMPARE(seen, expected);
}

QTEST_MAIN(TestSensorManagerStream)
#include "tst_sensormanagerstream.moc"
