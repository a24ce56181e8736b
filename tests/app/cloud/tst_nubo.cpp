#include "messagecapture.h"
#include "nubo.h"
#include "signalwait.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

// The cloud client as the program has it until its transport exists: no
// service, every request answered "Network Down", nothing secret logged.
class TestNubo : public QObject
{
    Q_OBJECT
private slots:
    void noServiceFromTheStart();
    void requestsFindNoNetwork();
    void paths_data();
    void paths();
    void maskedBody();
    void factory();
};

void TestNubo::noServiceFromTheStart()
{
    Nubo cloud(nullptr, nullptr);
    QCOMPARE(cloud.serverStatus(), int(Nubo::ServerUnavailable));
    QVERIFY(!cloud.serverAvailable());
    QVERIFY(!cloud.getSlowNetwork());
    QSignalSpy available(&cloud, &Nubo::serviceAvailable);
    cloud.testConnection();
    QTest::qWait(20);
    QCOMPARE(available.size(), 0);
    cloud.resetServerStatus();
    QCOMPARE(cloud.serverStatus(), int(Nubo::ServerUnknown));
    QVERIFY(!cloud.serverAvailable());
}

void TestNubo::requestsFindNoNetwork()
{
    KyTest::MessageCapture log;
    Nubo cloud(nullptr, nullptr);
    QSignalSpy results(&cloud, &Nubo::newUserResult);
    cloud.login(QStringLiteral("ada@example.org"), QStringLiteral("Qx9-secret"));
    cloud.userExists(QStringLiteral("ada@example.org"));
    cloud.registerUser(UserId::temporaryUserId());
    // Answered later, as a reply from the network would be.
    QCOMPARE(results.size(), 0);
    QVERIFY(KyTest::waitForCount(results, 3));
    for (const QList<QVariant> &result : results) {
        QCOMPARE(result.at(0).toBool(), false);
        QCOMPARE(result.at(1).toInt(), int(Nubo::ReqNone));
        QCOMPARE(result.at(2).toString(), QStringLiteral("Network Down"));
    }
    QCOMPARE(log.count(QStringLiteral("Qx9-secret")), 0);
    QCOMPARE(log.count(QStringLiteral("user/login")), 1);
}

void TestNubo::paths_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::newRow("write") << int(Nubo::ReqUserWrite) << "user/write";
    QTest::newRow("update") << int(Nubo::ReqUserUpdate) << "user/update";
    QTest::newRow("login") << int(Nubo::ReqUserLogin) << "user/login";
    QTest::newRow("exists") << int(Nubo::ReqUserExists) << "user/exists";
    QTest::newRow("exists query") << int(Nubo::ReqUserExistsQuery) << "user/exists";
    QTest::newRow("status") << int(Nubo::ReqServiceStatus) << "service/status";
    QTest::newRow("batch") << int(Nubo::ReqSessionReadBatch) << "session/read";
    QTest::newRow("unknown") << int(Nubo::ReqUnknown)
                             << "Internal Error:  missing CommType case: 18";
}

void TestNubo::paths()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QCOMPARE(Nubo::kUrlStrings(Nubo::CommType(kind)), path);
}

void TestNubo::maskedBody()
{
    const QJsonObject body{{QStringLiteral("Email"), QStringLiteral("ada@example.org")},
                           {QStringLiteral("Password"), QStringLiteral("Qx9-secret")},
                           {QStringLiteral("password"), QStringLiteral("other")}};
    const QString masked = Nubo::maskedBody(body);
    QVERIFY(!masked.contains(QStringLiteral("Qx9-secret")));
    QVERIFY(!masked.contains(QStringLiteral("other")));
    QVERIFY(masked.contains(QStringLiteral("ada@example.org")));
    QCOMPARE(masked.count(QStringLiteral("********")), 2);
}

void TestNubo::factory()
{
    Nubo *made = Nubo::create(nullptr, nullptr);
    QCOMPARE(made->metaObject(), &Nubo::staticMetaObject);
    delete made;
    int calls = 0;
    Nubo::setFactory([&](DocumentController *controller, QObject *parent) {
        ++calls;
        auto *cloud = new Nubo(controller, parent);
        cloud->setObjectName(QStringLiteral("scripted"));
        return cloud;
    });
    made = Nubo::create(nullptr, nullptr);
    QCOMPARE(calls, 1);
    QCOMPARE(made->objectName(), QStringLiteral("scripted"));
    delete made;
    Nubo::setFactory(nullptr);
    made = Nubo::create(nullptr, nullptr);
    QCOMPARE(calls, 1);
    delete made;
}

QTEST_MAIN(TestNubo)
#include "tst_nubo.moc"
