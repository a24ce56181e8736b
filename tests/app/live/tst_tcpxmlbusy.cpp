#include "dialogresponder.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "tcpxml.h"
#include "testenvironment.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// With "EnableTCP" on and the port taken by another program, the server
// says so in a warning box and stays enabled without listening.
class TstTcpxmlBusy : public QObject
{
    Q_OBJECT
private slots:
    void takenPortIsReported();
};

void TstTcpxmlBusy::takenPortIsReported()
{
    QVERIFY(KyTest::isIsolatedHome());
    {
        PreferencesModel prefs;
        prefs.set(PrefStrings::ENABLE_TCP, true);
        prefs.sync();
    }
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    QTcpServer second;
    QVERIFY(!second.listen(QHostAddress::LocalHost, other.serverPort()));

    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    Tcpxml *tcp = Tcpxml::getInstance(nullptr, false, other.serverPort());

    QCOMPARE(responder.seen().size(), 1);
    const auto &box = responder.seen().first();
    QVERIFY(box.expected);
    QCOMPARE(box.text,
             "TcpServer error\nUnable to start XML server: " + second.errorString() + ".");
    QVERIFY(tcp->isEnabled());
    QVERIFY(!tcp->isListening());
    QVERIFY(tcp->findChildren<QTcpServer *>().isEmpty());

    // The other program's server is untouched and nothing is sent anywhere.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, other.serverPort());
    QVERIFY(client.waitForConnected(2000));
    QVERIFY(other.waitForNewConnection(2000));
    tcp->SSTAT = 1;
    tcp->broadcastIdleMsg();
    tcp->broadcastCmd(2);
    tcp->onRealIbi(800, 0, 0);
    tcp->flush();
    QVERIFY(!client.waitForReadyRead(200));
    QVERIFY(tcp->findChildren<QTcpSocket *>().isEmpty());
}

QTEST_MAIN(TstTcpxmlBusy)
#include "tst_tcpxmlbusy.moc"
