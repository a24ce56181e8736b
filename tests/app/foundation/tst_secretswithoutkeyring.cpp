// Runs with a session bus address that leads nowhere: no Secret Service can
// answer, so secrets must stay in memory and out of the settings file.
#include "credentialstore.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"

#include <QFile>
#include <QtTest>

namespace {

QByteArray settingsFileBytes(const PreferencesModel &prefs)
{
    QFile file(prefs.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstSecretsWithoutKeyring : public QObject
{
    Q_OBJECT
private slots:
    void secretsStayInMemoryAndOutOfTheFile();
    void oldPlainValueIsKeptUntilAStoreAcceptsIt();
};

void TstSecretsWithoutKeyring::secretsStayInMemoryAndOutOfTheFile()
{
    KyTest::MessageCapture capture;
    QVariantMap tokens;
    tokens.insert(QStringLiteral("c0ffee00-0000-4000-8000-000000000001"),
                  QStringLiteral("tok-abcdef"));
    {
        PreferencesModel prefs;
        prefs.set(PrefStrings::PROXY_USER, QStringLiteral("someone"));
        prefs.set(PrefStrings::PROXY_PASS, QStringLiteral("pw-in-memory"));
        prefs.set(PrefStrings::USER_TOKEN_MAP, tokens);
        QCOMPARE(prefs.get(PrefStrings::PROXY_PASS).toString(), QStringLiteral("pw-in-memory"));
        prefs.sync();
        const QByteArray file = settingsFileBytes(prefs);
        QVERIFY(file.contains("someone"));
        QVERIFY(!file.contains("pw-in-memory"));
        QVERIFY(!file.contains("tok-abcdef"));
        QVERIFY(!file.contains("ProxyPassword"));
    }
    QVERIFY(!CredentialStore::isAvailable());

    // Readable for the rest of the run, also through another store.
    PreferencesModel later;
    QCOMPARE(later.get(PrefStrings::PROXY_PASS).toString(), QStringLiteral("pw-in-memory"));
    QCOMPARE(later.get(PrefStrings::USER_TOKEN_MAP).toMap(), tokens);
    later.remove(PrefStrings::PROXY_PASS);
    QVERIFY(!later.get(PrefStrings::PROXY_PASS).isValid());

    // One warning for the whole run, however many operations failed over to memory.
    QCOMPARE(capture.count(QtWarningMsg), 1);
    QCOMPARE(capture.count(QStringLiteral("Credential store unavailable")), 1);
    QCOMPARE(capture.count(QStringLiteral("pw-in-memory")), 0);
}

void TstSecretsWithoutKeyring::oldPlainValueIsKeptUntilAStoreAcceptsIt()
{
    {
        QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
        raw.setValue(PrefStrings::PROXY_PASS, QStringLiteral("written-by-old-version"));
    }
    PreferencesModel prefs;
    QCOMPARE(prefs.get(PrefStrings::PROXY_PASS).toString(),
             QStringLiteral("written-by-old-version"));
    // Removing it now would lose it at the next start: the memory copy dies
    // with the process.
    QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    QCOMPARE(raw.value(PrefStrings::PROXY_PASS).toString(),
             QStringLiteral("written-by-old-version"));

    // A new value replaces the old plain one, which then leaves the file.
    prefs.set(PrefStrings::PROXY_PASS, QStringLiteral("typed-this-run"));
    QCOMPARE(prefs.get(PrefStrings::PROXY_PASS).toString(), QStringLiteral("typed-this-run"));
    QVERIFY(!settingsFileBytes(prefs).contains("written-by-old-version"));
}

QTEST_GUILESS_MAIN(TstSecretsWithoutKeyring)
#include "tst_secretswithoutkeyring.moc"
