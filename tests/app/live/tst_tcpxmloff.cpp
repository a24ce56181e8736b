/*
 * Starts a Tcpxml with its enable flag off and checks that nothing reaches the network. The single
 * test finds a free port, asks for the instance on it, and shows that the port can still be bound
 * and that a client is refused. It then attaches the object to a LiveBus, sends events and
 * commands through it, and looks for child sockets or dialogs left behind.
 */
#include "dialogresponder.h"
#include "livebus.h"
#include "tcpxml.h"
#include "testenvironment.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// With "EnableTCP" absent (off) the server never opens a socket and every
// operation returns at once.
class TstTcpxmlOff : public QObject
{
    Q_OBJECT
private slots:
    void nothingListensAndNothingIsSent();
};

void TstTcpxmlOff::nothingListensAndNothingIsSent()
{
    QVERIFY(KyTest::isIsolatedHome());
    quint16 port = 0;
    {
        // Port 0 lets the system choose. The block destroys the probe and frees the number before
        // Tcpxml is given it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    KyTest::DialogResponder responder;
    Tcpxml *tcp = Tcpxml::getInstance(nullptr, false, port);
    QVERIFY(!tcp->isEnabled());
    QVERIFY(!tcp->isListening());
    QCOMPARE(tcp->serverPort(), quint16(0));
    QVERIFY(tcp->findChildren<QTcpServer *>().isEmpty());

    // The port is still free: nobody holds it.
    QTcpServer free;
    QVERIFY(free.listen(QHostAddress::LocalHost, port));
    // Must close before the client connects, or this listener would accept it.
    free.close();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!client.waitForConnected(2000));
    QCOMPARE(client.error(), QAbstractSocket::ConnectionRefusedError);

    LiveBus bus;
    for (auto type : {LiveBus::Score, LiveBus::Beat, LiveBus::PulseWave, LiveBus::LiveBeat})
        QVERIFY(bus.setObserver(type, tcp));
    int power[65] = {};
    tcp->SSTAT = 2;
    tcp->sendPulse = true;
    tcp->broadcastCmd(2);
    emit bus.scoreChanged(1, 2, 3.0f, 60.0f, power, 0);
    emit bus.ibiEvent(800, 0, 500);
    emit bus.realIbiEvent(800, 0, 500);
    emit bus.ppgEvent(LiveBus::pulseBatch({1, 2, 3}, 0), true);
    tcp->onMuteChange(true);
    tcp->SSTAT = 1;
    tcp->broadcastIdleMsg();
    tcp->flush();
    QVERIFY(tcp->findChildren<QTcpSocket *>().isEmpty());
    QCOMPARE(responder.seen().size(), 0);
}

QTEST_MAIN(TstTcpxmlOff)
#include "tst_tcpxmloff.moc"
