/*
 * Checks a proxy record by round trips. Each case seeds preferences through the model or through
 * raw settings, builds a Proxy on the model, and compares its fields, the bytes of the settings
 * file and the password the model hands back. The settings and the stored password outlive a
 * single case, so init() empties both before each one. Raw settings and model are used side by
 * side on purpose: the first show what is stored in plain form, the second what the program reads.
 */
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "proxy.h"
#include "testenvironment.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

// The proxy record against the real settings file and the session's keyring:
// what it reads, what it writes, where the password lives, and the network
// proxy each type gives.
class TstProxy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void noKeysMeansNoProxy();
    void typeZeroLeavesTextsEmpty();
    void applyWritesAllFiveWhateverTheType();
    void copyAssignedBackChangesNothing();
    void oldPlainPasswordMovesToTheStore();
    void oldPlainPasswordMovesAlsoWithoutProxy();
    void passwordNeverInTheFileOrTheLog();
    void networkProxy_data();
    void networkProxy();

private:
    static QSettings *plain();
    static QByteArray fileBytes(PreferencesModel &prefs);
};

namespace {
// An unusual text, so that a search for it in the file or in the captured log does not hit
// something else by chance.
const QString kSecret = QStringLiteral("s3cr3t-Proxy-Pass");
}

QSettings *TstProxy::plain()
{
    // The caller owns the object; the tests here put it into a QScopedPointer at once. It bypasses
    // the model, so it can plant or find a plain password that the model would treat differently.
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merivo"),
                         QStringLiteral("kyrona"));
}

QByteArray TstProxy::fileBytes(PreferencesModel &prefs)
{
    // Pending changes have to reach the disk first, otherwise the bytes could be older than the
    // last set(). A file that cannot be opened gives an empty array, the same as an empty file.
    prefs.sync();
    QFile file(prefs.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TstProxy::initTestCase()
{
    // When a check in initTestCase() fails, QtTest runs none of the cases, so init() never gets to
    // wipe the settings and the password of a real user.
    QVERIFY(KyTest::isIsolatedHome());
    QVERIFY2(KyTest::hasPrivateKeyring(),
             "run through ./test.sh: secrets must not touch a real keyring");
}

void TstProxy::init()
{
    PreferencesModel prefs;
    // Removed through the model, because clearing the plain settings below does not reach a
    // password kept outside them. It would then turn up in the next case.
    prefs.remove(PrefStrings::PROXY_PASS);
    QScopedPointer<QSettings> settings(plain());
    settings->clear();
    settings->sync();
}

void TstProxy::noKeysMeansNoProxy()
{
    PreferencesModel prefs;
    const Proxy proxy(&prefs);
    QCOMPARE(proxy.type, 0);
    QCOMPARE(proxy.port, 0);
    QVERIFY(proxy.address.isEmpty());
    QVERIFY(proxy.user.isEmpty());
    QVERIFY(proxy.password.isEmpty());
    // The record keeps the pointer it was given. The model is a local declared before it, so it
    // outlives the record.
    QCOMPARE(proxy.prefs, &prefs);
}

void TstProxy::typeZeroLeavesTextsEmpty()
{
    PreferencesModel prefs;
    // Type 0 wins over stored details: address, port 3128 and user are all in the preferences, yet
    // the record comes out with empty texts and port 0.
    prefs.set(PrefStrings::PROXY_SETTING, 0);
    prefs.set(PrefStrings::PROXY_ADDRESS, QStringLiteral("old.proxy.example"));
    prefs.set(PrefStrings::PROXY_PORT, 3128);
    prefs.set(PrefStrings::PROXY_USER, QStringLiteral("someone"));
    const Proxy proxy(&prefs);
    QCOMPARE(proxy.type, 0);
    QVERIFY(proxy.address.isEmpty());
    QCOMPARE(proxy.port, 0);
    QVERIFY(proxy.user.isEmpty());
}

void TstProxy::applyWritesAllFiveWhateverTheType()
{
    PreferencesModel prefs;
    Proxy proxy(&prefs);
    // The type is not set, so it stays 0 after the clean start. apply() has to write the other
    // values all the same.
    proxy.address = QStringLiteral("proxy.example");
    proxy.port = 8080;
    proxy.user = QStringLiteral("me");
    proxy.password = kSecret;
    proxy.apply();

    // No sync is needed in between, as QSettings objects for the same file share their data within
    // one process. Four values must be there; the fifth, the password, must be missing here and
    // readable through the model.
    QScopedPointer<QSettings> settings(plain());
    for (const QString &key : {PrefStrings::PROXY_SETTING, PrefStrings::PROXY_ADDRESS,
                               PrefStrings::PROXY_PORT, PrefStrings::PROXY_USER})
        QVERIFY2(settings->contains(key), qPrintable(key));
    QCOMPARE(settings->value(PrefStrings::PROXY_SETTING).toInt(), 0);
    QCOMPARE(settings->value(PrefStrings::PROXY_PORT).toInt(), 8080);
    QVERIFY(!settings->contains(PrefStrings::PROXY_PASS));
    QCOMPARE(prefs.get(PrefStrings::PROXY_PASS).toString(), kSecret);
}

void TstProxy::copyAssignedBackChangesNothing()
{
    PreferencesModel prefs;
    prefs.set(PrefStrings::PROXY_SETTING, 2);
    prefs.set(PrefStrings::PROXY_ADDRESS, QStringLiteral("proxy.example"));
    prefs.set(PrefStrings::PROXY_PORT, 3128);
    prefs.set(PrefStrings::PROXY_USER, QStringLiteral("me"));
    prefs.set(PrefStrings::PROXY_PASS, kSecret);
    Proxy application(&prefs);
    // Taken after the record is built, so that only the copying below can make a difference.
    const QByteArray before = fileBytes(prefs);

    // Copying and assigning back must carry all six fields, the model pointer included, and must
    // write nothing.
    Proxy copy(application);
    application = copy;
    QCOMPARE(application.type, 2);
    QCOMPARE(application.prefs, &prefs);
    QCOMPARE(application.address, QStringLiteral("proxy.example"));
    QCOMPARE(application.port, 3128);
    QCOMPARE(application.user, QStringLiteral("me"));
    QCOMPARE(application.password, kSecret);
    QCOMPARE(fileBytes(prefs), before);
}

void TstProxy::oldPlainPasswordMovesToTheStore()
{
    {
        // The inner scope destroys the raw settings, which writes them out, before the model opens
        // the same file.
        QScopedPointer<QSettings> settings(plain());
        settings->setValue(PrefStrings::PROXY_SETTING, 3);
        settings->setValue(PrefStrings::PROXY_ADDRESS, QStringLiteral("socks.example"));
        settings->setValue(PrefStrings::PROXY_PORT, 1080);
        settings->setValue(PrefStrings::PROXY_USER, QStringLiteral("me"));
        settings->setValue(PrefStrings::PROXY_PASS, kSecret);
    }
    PreferencesModel prefs;
    const Proxy proxy(&prefs);
    QCOMPARE(proxy.password, kSecret);
    QVERIFY(!fileBytes(prefs).contains(kSecret.toUtf8()));
    // Looks for the name as well as the value, so an entry that was merely blanked would also
    // fail.
    QVERIFY(!fileBytes(prefs).contains("ProxyPassword"));
    // A later start finds it in the store.
    PreferencesModel later;
    QCOMPARE(Proxy(&later).password, kSecret);
}

void TstProxy::oldPlainPasswordMovesAlsoWithoutProxy()
{
    {
        QScopedPointer<QSettings> settings(plain());
        settings->setValue(PrefStrings::PROXY_PASS, kSecret);
    }
    PreferencesModel prefs;
    const Proxy proxy(&prefs);
    QCOMPARE(proxy.type, 0);
    // With no type stored the record shows no password, but the old entry must still be moved. The
    // file is checked before get() is called, so the move has to be done by then and cannot be an
    // effect of that last read.
    QVERIFY(proxy.password.isEmpty());
    QVERIFY(!fileBytes(prefs).contains(kSecret.toUtf8()));
    QCOMPARE(prefs.get(PrefStrings::PROXY_PASS).toString(), kSecret);
}

void TstProxy::passwordNeverInTheFileOrTheLog()
{
    // Created before the model and counted after the model's scope has closed, so that messages
    // from building and destroying it are included.
    KyTest::MessageCapture capture;
    {
        PreferencesModel prefs;
        Proxy proxy(&prefs);
        proxy.type = 2;
        proxy.address = QStringLiteral("proxy.example");
        proxy.port = 3128;
        proxy.user = QStringLiteral("me");
        proxy.password = kSecret;
        proxy.apply();
        // A second record reads back what apply() stored, which the fields of the first one could
        // not prove.
        Proxy again(&prefs);
        QCOMPARE(again.password, kSecret);
        QVERIFY(!fileBytes(prefs).contains(kSecret.toUtf8()));
    }
    QCOMPARE(capture.count(kSecret), 0);
}

void TstProxy::networkProxy_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("none") << 0 << int(QNetworkProxy::NoProxy) << QString() << 0 << QString()
                          << QString();
    // Host and port are those of the environment variables the test sets, not of the record. User
    // and password are empty because that address has no login.
    QTest::newRow("system") << 1 << int(QNetworkProxy::HttpProxy) << "10.1.2.3" << 3128 << QString()
                            << QString();
    QTest::newRow("HTTP with login")
        << 2 << int(QNetworkProxy::HttpProxy) << "proxy.example" << 8080 << "me" << kSecret;
    QTest::newRow("SOCKS5 with login")
        << 3 << int(QNetworkProxy::Socks5Proxy) << "socks.example" << 1080 << "me" << kSecret;
}

void TstProxy::networkProxy()
{
    QFETCH(int, type);
    QFETCH(int, expectedType);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);

    // The system's configuration, as the environment gives it here.
    qputenv("https_proxy", "http://10.1.2.3:3128");
    // Both variables hold the same address, so the result does not depend on which of them the
    // lookup reads.
    qputenv("http_proxy", "http://10.1.2.3:3128");
    PreferencesModel prefs;
    Proxy proxy(&prefs);
    proxy.type = type;
    // Types 0 and 1 leave the record's own fields empty, so the host expected for type 1 can only
    // come from the system.
    if (type >= 2) {
        proxy.address = host;
        proxy.port = port;
        proxy.user = user;
        proxy.password = password;
    }
    const QNetworkProxy result = proxy.networkProxy(QUrl(QStringLiteral("https://example.org/")));
    // Unset before the comparisons: a failing QCOMPARE leaves the function at once, and the
    // variables would stay set for whatever runs next.
    qunsetenv("https_proxy");
    qunsetenv("http_proxy");
    QCOMPARE(int(result.type()), expectedType);
    QCOMPARE(result.hostName(), host);
    QCOMPARE(int(result.port()), port);
    QCOMPARE(result.user(), user);
    QCOMPARE(result.password(), password);
}

QTEST_MAIN(TstProxy)
#include "tst_proxy.moc"
