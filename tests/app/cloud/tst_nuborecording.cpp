// The cloud client of a window that records from a virtual sensor: the pass
// pauses, no request leaves, and the progress says why.
#include "clienttable.h"
#include "cloudserver.h"
#include "nubo.h"
#include "recordingfixture.h"
#include "signalwait.h"
#include "testenvironment.h"
#include "usermodel.h"
#include "virtualsensorfixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

class TestNuboRecording : public QObject
{
    Q_OBJECT
private slots:
    void recordingPausesThePass();
};

void TestNuboRecording::recordingPausesThePass()
{
    // The program's data folder with the service's address and key beside it.
    KyTest::ScratchDir data;
    const QDir staged(qEnvironmentVariable("KYRONA_DATA_DIR"));
    // Read the staged folder before KYRONA_DATA_DIR is redirected below; afterwards the variable
    // names the scratch folder itself.
    for (const QString &entry : staged.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QVERIFY(QFile::link(staged.filePath(entry), data.filePath(entry)));
    KyTest::TestCertificates certificates;
    QVERIFY(certificates.isValid());
    certificates.trust();
    KyTest::CloudServer server(certificates);
    QVERIFY(server.start());
    QVERIFY(server.installSites(data.path()));
    KyTest::ScopedEnvironmentVariable folder("KYRONA_DATA_DIR", data.path().toUtf8());

    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    Nubo *cloud = rec.controller->cloud();
    cloud->setStepDelays(50, 5, 10);
    const KyTest::CloudServer::Account account =
        server.addAccount(QStringLiteral("rec@x.org"), QStringLiteral("pw-rec"));
    UserClass::ConstMembers identity;
    identity.firstName = QStringLiteral("Rec");
    identity.lastName = QStringLiteral("Order");
    identity.email = account.email;
    identity.userId = UserId(account.id);
    QVERIFY(rec.controller->clientTable()->addUser(UserClass(identity)));
    UserModel &users = rec.controller->userModel();
    const int index = users.Uuid2Idx(identity.userId);
    // loginUser() is given only the user id, so the user needs the account's password beforehand.
    users.setLocalPassword(QStringLiteral("pw-rec"), users.ptrUserAt(index));
    rec.window->onUserChanged(index);
    QCOMPARE(users.currentIdx(), index);
    QSignalSpy logins(cloud, &Nubo::loginResult);
    QCOMPARE(cloud->loginUser(identity.userId), 2);
    QVERIFY(KyTest::waitForCount(logins, 1, 10000));
    // A login request still open here could reach the log after clearLog() and spoil the count of
    // zero.
    QVERIFY(KyTest::waitUntil([&] { return !cloud->hasPendingRequest(); }));

    QVERIFY(rec.startAndCalibrate());
    server.clearLog();
    QSignalSpy progress(cloud, &Nubo::nuboProgress);
    cloud->forceSync();
    QVERIFY(KyTest::waitForCount(progress, 3));
    // The extra wait keeps the event loop running, so a late request or a differing progress
    // signal would still be caught by the checks below.
    QTest::qWait(300);
    for (const QList<QVariant> &signal : progress) {
        QCOMPARE(signal.at(0).toInt(), -2);
        QCOMPARE(signal.at(1).toInt(), 0);
    }
    QCOMPARE(server.log().size(), 0);

    // forceSync() is not called again: the request awaited below must follow from the recording's
    // end.
    rec.window->on_stop_triggered();
    QVERIFY(rec.waitForEnd());
    // Once the recording has ended the pass runs.
    QVERIFY(
        KyTest::waitUntil([&] { return server.count(QStringLiteral("user/read")) >= 1; }, 20000));
}

QTEST_MAIN(TestNuboRecording)
#include "tst_nuborecording.moc"
