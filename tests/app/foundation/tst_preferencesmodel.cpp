// The settings store over the isolated settings file of the test process and
// the real Secret Service of the test session (gnome-keyring).
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "testenvironment.h"

#include <QFile>
#include <QUuid>
#include <QtTest>

namespace {

// Reads the file past QSettings, so the tests see what is really on disk. A file that cannot be
// opened gives an empty array, so a check that some text is missing needs another one that
// expected text is there.
QByteArray settingsFileBytes(const PreferencesModel &prefs)
{
    QFile file(prefs.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds 32 random hexadecimal digits, without braces or hyphens. A match in the settings file can
// then only come from this run, not from leftovers or chance.
QString uniqueSecret(const char *what)
{
    return QString::fromLatin1(what) + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

// Two places keep state between the tests: the settings file and the keyring. Both are cleaned
// before each test.
class TstPreferencesModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void overrideWins_data();
    void overrideWins();
    void setLeavesOverrideAlone();
    void absentKeyReadsInvalid();
    void nullTruthValueReadsFalse();
    void firstStartWritesThreeKeys();
    void secondStartKeepsStoredValues();
    void overrideCountsAsPresentAtFirstStart();
    void listLayout();
    void emptyListReadsEmpty();
    void damagedListSize_data();
    void damagedListSize();
    void removeDeletesWholeArray();
    void identityIsSet();

    void secretsLiveOnlyInKeyring_data();
    void secretsLiveOnlyInKeyring();
    void plainSecretMovesIntoKeyring();
    void secretsTakeNoOverride();
    void removeDeletesSecret();

private:
    void clearSettings();
};

// A failure here stops the run before init, which matters because init itself deletes both
// secrets.
void TstPreferencesModel::initTestCase()
{
    QVERIFY2(KyTest::isIsolatedHome(), "settings must not touch a real home folder");
    // The store's keyring items carry the program's own names: run against
    // a real login keyring, these cases would overwrite and delete a user's
    // proxy password and cloud tokens.
    QVERIFY2(KyTest::hasPrivateKeyring(),
             "run through ./test.sh: secrets must not touch a real keyring");
}

void TstPreferencesModel::clearSettings()
{
    QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    raw.clear();
    raw.sync();
}

// Brings both places back to the state before a first start. The secrets are removed through the
// store, since clearing the file does not reach the keyring.
void TstPreferencesModel::init()
{
    clearSettings();
    PreferencesModel prefs;
    prefs.remove(PrefStrings::PROXY_PASS);
    prefs.remove(PrefStrings::USER_TOKEN_MAP);
    // Building the store above has written the first-start keys again. Without this second
    // clearing, the tests of the first start would find them already there.
    clearSettings();
}

// The override wins because it is present, not because of its value: an override of 0 hides a port
// of 3000. With neither key stored the result is invalid.
void TstPreferencesModel::overrideWins_data()
{
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<QVariant>("portOverride");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("both") << QVariant(3000) << QVariant(4000) << QVariant(4000);
    QTest::newRow("override only") << QVariant() << QVariant(4000) << QVariant(4000);
    QTest::newRow("plain only") << QVariant(3000) << QVariant() << QVariant(3000);
    QTest::newRow("override zero") << QVariant(3000) << QVariant(0) << QVariant(0);
    QTest::newRow("neither") << QVariant() << QVariant() << QVariant();
}

void TstPreferencesModel::overrideWins()
{
    QFETCH(QVariant, port);
    QFETCH(QVariant, portOverride);
    QFETCH(QVariant, expected);
    PreferencesModel prefs;
    if (port.isValid())
        prefs.set(PrefStrings::TCP_PORT, port);
    if (portOverride.isValid())
        prefs.set(PrefStrings::TCP_PORT + "Override", portOverride);
    const QVariant got = prefs.get(PrefStrings::TCP_PORT);
    // Validity is compared first, because an invalid value also converts to 0 and would look like
    // the row "override zero".
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(got.toInt(), expected.toInt());
}

// Writing the plain key while an override exists changes the stored value, but not what is read.
// Once the override is removed the later 5000 appears, not the first 3000.
void TstPreferencesModel::setLeavesOverrideAlone()
{
    PreferencesModel prefs;
    prefs.set(PrefStrings::TCP_PORT, 3000);
    prefs.set(PrefStrings::TCP_PORT + "Override", 4000);
    prefs.set(PrefStrings::TCP_PORT, 5000);
    QCOMPARE(prefs.get(PrefStrings::TCP_PORT).toInt(), 4000);
    prefs.remove(PrefStrings::TCP_PORT + "Override");
    QCOMPARE(prefs.get(PrefStrings::TCP_PORT).toInt(), 5000);
}

// The conversions of an absent value give 0, false and a null string. A caller that has to tell
// this from a stored zero needs isValid.
void TstPreferencesModel::absentKeyReadsInvalid()
{
    PreferencesModel prefs;
    const QVariant value = prefs.get(PrefStrings::SESSION_DURATION);
    QVERIFY(!value.isValid());
    QCOMPARE(value.toInt(), 0);
    QCOMPARE(value.toBool(), false);
    QVERIFY(value.toString().isNull());
}

void TstPreferencesModel::nullTruthValueReadsFalse()
{
    PreferencesModel prefs;
    // This QVariant has the type bool but no value: it is valid and null at once. The store has to
    // give back a real false.
    prefs.set(PrefStrings::ENABLE_TCP, QVariant(QVariant::Bool));
    const QVariant value = prefs.get(PrefStrings::ENABLE_TCP);
    QVERIFY(value.isValid());
    QVERIFY(!value.isNull());
    QCOMPARE(value.toBool(), false);
}

void TstPreferencesModel::firstStartWritesThreeKeys()
{
    {
        // Building the store is enough; the keys are written without any call of set.
        PreferencesModel prefs;
    }
    QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    // The exact count shows that nothing beyond the three keys below is written.
    QCOMPARE(raw.allKeys().size(), 3);
    for (const QString &key : {PrefStrings::ALWAYS_PROMPT_NUBETA, PrefStrings::ALWAYS_OPEN_ZIDEZUZ,
                               PrefStrings::ZIDEZUZ_IN_USE_AT_SESSION_END}) {
        // Presence is checked on its own, because a missing key would also read as false.
        QVERIFY2(raw.contains(key), qPrintable(key));
        QCOMPARE(raw.value(key).toBool(), false);
    }
}

void TstPreferencesModel::secondStartKeepsStoredValues()
{
    {
        // This constructor has stored false, which the next line replaces. The second store must
        // not reset it.
        PreferencesModel prefs;
        prefs.set(PrefStrings::ALWAYS_PROMPT_NUBETA, true);
    }
    PreferencesModel again;
    QCOMPARE(again.get(PrefStrings::ALWAYS_PROMPT_NUBETA).toBool(), true);
}

// A key that exists only as an override is treated as present, so its plain form is not written.
// The other first-start keys still are.
void TstPreferencesModel::overrideCountsAsPresentAtFirstStart()
{
    {
        // Has to be written before a store exists, since the constructor decides what is missing.
        QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
        raw.setValue(PrefStrings::ALWAYS_OPEN_ZIDEZUZ + "Override", true);
    }
    {
        PreferencesModel prefs;
    }
    QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    QVERIFY(!raw.contains(PrefStrings::ALWAYS_OPEN_ZIDEZUZ));
    QVERIFY(raw.contains(PrefStrings::ALWAYS_PROMPT_NUBETA));
}

// The list uses the array layout of QSettings: a size entry and numbered groups that start at 1,
// not 0.
void TstPreferencesModel::listLayout()
{
    {
        PreferencesModel prefs;
        // The first argument names the array, the second the key inside each numbered entry.
        prefs.setList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS,
                      {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    }
    // setList flushes: another reader of the file sees the array at once.
    QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    QCOMPARE(raw.value("Database/size").toInt(), 3);
    QCOMPARE(raw.value("Database/1/file").toString(), QStringLiteral("a"));
    QCOMPARE(raw.value("Database/2/file").toString(), QStringLiteral("b"));
    QCOMPARE(raw.value("Database/3/file").toString(), QStringLiteral("c"));

    PreferencesModel prefs;
    const QList<QVariant> list =
        prefs.getList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS);
    // The extra parentheses protect the commas from the macro. The literals become strings in the
    // QVariants, so they compare equal to the stored text.
    QCOMPARE(list, (QList<QVariant>{"a", "b", "c"}));
}

// Covers a list that was not stored and one replaced by an empty one. In the second case the old
// entries must not show up again.
void TstPreferencesModel::emptyListReadsEmpty()
{
    PreferencesModel prefs;
    QVERIFY(prefs.getList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS).isEmpty());
    prefs.setList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS, {"a", "b"});
    prefs.setList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS, {});
    QVERIFY(prefs.getList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS).isEmpty());
}

// The size is text from the file and may be wrong. The result is the smaller of that size and the
// number of entries really there, and a negative or unreadable size gives an empty list.
void TstPreferencesModel::damagedListSize_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("expected");
    // Counting up to this number, or reserving room for it, would take far too long or too much
    // memory, so reading has to end at the first missing entry. Counting one past it would also
    // overflow an int.
    QTest::newRow("largest int") << QStringLiteral("2147483647") << 2 << 2;
    QTest::newRow("a million") << QStringLiteral("1000000") << 3 << 3;
    QTest::newRow("fewer than stored") << QStringLiteral("1") << 3 << 1;
    QTest::newRow("negative") << QStringLiteral("-4") << 2 << 0;
    QTest::newRow("not a number") << QStringLiteral("many") << 2 << 0;
}

void TstPreferencesModel::damagedListSize()
{
    QFETCH(QString, size);
    QFETCH(int, entries);
    QFETCH(int, expected);
    {
        QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
        raw.setValue(QStringLiteral("Database/size"), size);
        for (int i = 1; i <= entries; ++i)
            raw.setValue(QStringLiteral("Database/%1/file").arg(i), QStringLiteral("f%1").arg(i));
    }
    PreferencesModel prefs;
    const QList<QVariant> list =
        prefs.getList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS);
    QCOMPARE(list.size(), expected);
    // List positions start at 0 and stored entries at 1, so position 0 has to hold f1.
    for (int i = 0; i < expected; ++i)
        QCOMPARE(list.at(i).toString(), QStringLiteral("f%1").arg(i + 1));
}

// Removing the array name takes the size and all numbered entries with it, while a setting outside
// the array stays.
void TstPreferencesModel::removeDeletesWholeArray()
{
    PreferencesModel prefs;
    prefs.setList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS, {"a", "b"});
    prefs.set(PrefStrings::TCP_PORT, 3000);
    prefs.remove(PrefStrings::PREFIX_DATABASE);
    // Writes the removal out before the file is looked at through a second QSettings.
    prefs.sync();
    QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    for (const QString &key : raw.allKeys())
        QVERIFY2(!key.startsWith(QLatin1String("Database")), qPrintable(key));
    QVERIFY(prefs.getList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS).isEmpty());
    QCOMPARE(prefs.get(PrefStrings::TCP_PORT).toInt(), 3000);
}

void TstPreferencesModel::identityIsSet()
{
    // Has to be built before the checks, since the store sets the identity of the application.
    // That name differs from the one the settings file uses, so the file cannot simply follow the
    // application name.
    PreferencesModel prefs;
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Merivo"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Kyrona Pro"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("3.6.1"));
    QVERIFY(!QCoreApplication::organizationDomain().isEmpty());
    // The settings file stays the one of organisation "Merivo", "kyrona".
    QVERIFY2(prefs.fileName().endsWith(QLatin1String("/Merivo/kyrona.conf")),
             qPrintable(prefs.fileName()));
}

// One row holds a plain string, the other a map, so both kinds of value go through the keyring.
void TstPreferencesModel::secretsLiveOnlyInKeyring_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("secretText");
    const QString password = uniqueSecret("proxy-pw-");
    QTest::newRow("proxy password") << PrefStrings::PROXY_PASS << QVariant(password) << password;
    const QString token = uniqueSecret("token-");
    QVariantMap map;
    // The stored token has an extra letter at the end. Searching the file for the shorter text
    // still finds it wherever the full token appears.
    map.insert(QStringLiteral("c0ffee00-0000-4000-8000-000000000001"), token + "R");
    QTest::newRow("token map") << PrefStrings::USER_TOKEN_MAP << QVariant(map) << token;
}

void TstPreferencesModel::secretsLiveOnlyInKeyring()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, secretText);
    {
        PreferencesModel prefs;
        prefs.set(key, value);
        // An ordinary setting next to the secret makes sure that the file has content to search.
        prefs.set(PrefStrings::PROXY_USER, QStringLiteral("someone"));
        QCOMPARE(prefs.get(key), value);
    }
    PreferencesModel fresh;
    QCOMPARE(fresh.get(key), value);
    // The type has to survive as well: the map must come back as a map and not as its text form.
    QCOMPARE(fresh.get(key).userType(), value.userType());

    const QByteArray file = settingsFileBytes(fresh);
    QVERIFY2(file.contains("ProxyUser"), "the plain settings are written");
    QVERIFY(!file.contains(secretText.toUtf8()));
    // Not even the name of the key may appear in the file.
    QVERIFY(!file.contains(key.toUtf8()));
}

// A secret found in the settings file is moved at its first reading: get returns it, puts it into
// the keyring and deletes it from the file.
void TstPreferencesModel::plainSecretMovesIntoKeyring()
{
    const QString password = uniqueSecret("old-plain-");
    {
        QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
        raw.setValue(PrefStrings::PROXY_PASS, password);
    }
    {
        PreferencesModel prefs;
        // Building the store does not move anything yet. This also shows that the check for
        // absence two lines further down has something to detect.
        QVERIFY(settingsFileBytes(prefs).contains(password.toUtf8()));
        QCOMPARE(prefs.get(PrefStrings::PROXY_PASS).toString(), password);
        QVERIFY(!settingsFileBytes(prefs).contains(password.toUtf8()));
    }
    QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    QVERIFY(!raw.contains(PrefStrings::PROXY_PASS));
    PreferencesModel later;
    // The file no longer holds the password, so this value can only come from the keyring.
    QCOMPARE(later.get(PrefStrings::PROXY_PASS).toString(), password);
}

// The override suffix that wins for ordinary settings has no effect on a secret.
void TstPreferencesModel::secretsTakeNoOverride()
{
    PreferencesModel prefs;
    prefs.set(PrefStrings::PROXY_PASS, QStringLiteral("from-keyring"));
    prefs.set(PrefStrings::PROXY_PASS + "Override", QStringLiteral("from-file"));
    QCOMPARE(prefs.get(PrefStrings::PROXY_PASS).toString(), QStringLiteral("from-keyring"));
}

void TstPreferencesModel::removeDeletesSecret()
{
    {
        PreferencesModel prefs;
        prefs.set(PrefStrings::PROXY_PASS, QStringLiteral("short-lived"));
        prefs.remove(PrefStrings::PROXY_PASS);
        // The store that did the removal must not answer from an earlier value. Below, a fresh
        // store confirms that nothing is left behind, and both give an invalid value, not an empty
        // text.
        QVERIFY(!prefs.get(PrefStrings::PROXY_PASS).isValid());
    }
    PreferencesModel fresh;
    QVERIFY(!fresh.get(PrefStrings::PROXY_PASS).isValid());
}

// The keyring and settings tests need only a QCoreApplication, so they run without a display.
QTEST_GUILESS_MAIN(TstPreferencesModel)
#include "tst_preferencesmodel.moc"
