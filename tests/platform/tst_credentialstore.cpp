// Runs against the real Secret Service of the test session (gnome-keyring).
#include "credentialstore.h"

#include <QProcess>
#include <QUuid>
#include <QtTest>

class TstCredentialStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void writeReadRemove_data();
    void writeReadRemove();
    void absentKeyReadsNothing();
    void removingAbsentKeyKeepsStoreAvailable();
    void itemIsInTheKeyring();

private:
    // A service of its own per run, so that runs never see each other's items.
    const QString m_service =
        QStringLiteral("kytest.") + QUuid::createUuid().toString(QUuid::Id128);
};

void TstCredentialStore::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
             "run through ./test.sh: it provides the keyring session");
}

void TstCredentialStore::writeReadRemove_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("text") << QByteArray("s3cret password");
    QTest::newRow("binary with nul") << QByteArray("\x00\x01\xff\n", 4);
    QTest::newRow("empty") << QByteArray();
}

void TstCredentialStore::writeReadRemove()
{
    QFETCH(QByteArray, secret);
    CredentialStore store(m_service);
    QCOMPARE(store.write(QStringLiteral("Item"), secret), CredentialStore::Outcome::Stored);

    // A second store has nothing in memory: the value comes from the keyring.
    CredentialStore other(m_service);
    const auto read = other.read(QStringLiteral("Item"));
    QVERIFY(read.has_value());
    QCOMPARE(*read, secret);

    other.remove(QStringLiteral("Item"));
    QVERIFY(!store.read(QStringLiteral("Item")).has_value());
    QVERIFY(CredentialStore::isAvailable());
}

void TstCredentialStore::absentKeyReadsNothing()
{
    CredentialStore store(m_service);
    QVERIFY(!store.read(QStringLiteral("NeverWritten")).has_value());
    QVERIFY(CredentialStore::isAvailable());
}

void TstCredentialStore::removingAbsentKeyKeepsStoreAvailable()
{
    CredentialStore store(m_service);
    store.remove(QStringLiteral("NeverWritten"));
    QVERIFY(CredentialStore::isAvailable());
}

void TstCredentialStore::itemIsInTheKeyring()
{
    CredentialStore store(m_service);
    QCOMPARE(store.write(QStringLiteral("Visible"), "through secret-tool"),
             CredentialStore::Outcome::Stored);
    // Ask the Secret Service with another client: the item is really there.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("server"), m_service});
    QVERIFY(tool.waitForFinished(10000));
    const QByteArray listing = tool.readAllStandardOutput() + tool.readAllStandardError();
    QVERIFY2(listing.contains("Visible"), listing.constData());
    store.remove(QStringLiteral("Visible"));
}

QTEST_GUILESS_MAIN(TstCredentialStore)
#include "tst_credentialstore.moc"
