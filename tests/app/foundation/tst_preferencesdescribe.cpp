// The settings summary, byte for byte, from the store that wrote the values
// and from a fresh store that reads them back from the settings file (where
// every value comes back as text).
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "testenvironment.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>
#include <QtTest>

namespace {

using Settings = QList<QPair<QString, QVariant>>;

// Adds the outer braces only. The members bring their own line breaks, tabs and commas, and with
// no members the result is the empty object on two lines.
QString summary(const QString &members)
{
    return QStringLiteral("\n\t{") + members + QStringLiteral("\n\t}");
}

// A process keeps the settings it wrote in memory and reads the file again
// only once the file looks changed; so that a fresh store reads what is on
// disk, the file is dated back.
void forceReread(const QString &fileName)
{
    QFile file(fileName);
    // ReadWrite leaves the content in place, where WriteOnly alone would truncate it, and the file
    // has to be open for its time to be changed. A failed check returns from this helper only; the
    // calling test goes on, though it is marked as failed.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                             QFileDevice::FileModificationTime));
}

void clearSettings()
{
    QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    raw.clear();
    raw.sync();
}

} // namespace

// The tests compare the text from describe, both while the writing store is alive and after a
// reread from the file.
class TstPreferencesDescribe : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void summaries_data();
    void summaries();
    void awkwardPathStillParses();
    void describeChangesNothing();
};

// Runs once before anything else. If it fails Qt Test runs none of the tests, so init does not get
// to empty the file either.
void TstPreferencesDescribe::initTestCase()
{
    QVERIFY2(KyTest::isIsolatedHome(), "settings must not touch a real home folder");
}

// Needed before each row, since a setting left over from one row would appear in the summary of
// the next.
void TstPreferencesDescribe::init()
{
    clearSettings();
}

// A row holds the settings in the order they are stored and the exact text expected. Values equal
// to their default are left out, and the reported ones are written as quoted text, numbers and
// truth values included.
void TstPreferencesDescribe::summaries_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("expected");
    using P = PrefStrings;
    const QString phone = QStringLiteral("Phone");

    // A new store writes a few keys of its own at first start, so an empty summary also shows that
    // those are not reported.
    QTest::newRow("nothing stored") << Settings{} << summary(QString());
    // The port is stored second but reported first.
    QTest::newRow("port and duration")
        << Settings{{P::SESSION_DURATION, 30}, {P::TCP_PORT, 30000}}
        << summary(QStringLiteral("\n\t\"Port\":\"30000\",\n\t\"sessionDuration\":\"30\""));
    QTest::newRow("log level 0") << Settings{{P::LOG_LEVEL, 0}} << summary(QString());
    QTest::newRow("log level 2") << Settings{{P::LOG_LEVEL, 2}}
                                 << summary(QStringLiteral("\n\t\"logLevel\":\"2\""));
    QTest::newRow("manual override 0")
        << Settings{{P::HRV_MANUAL_OVERRIDE, 0}} << summary(QString());
    QTest::newRow("manual override 2")
        << Settings{{P::HRV_MANUAL_OVERRIDE, 2}}
        << summary(QStringLiteral("\n\t\"HRVManualOverride\":\"2\""));
    // The default here is muted, so false is the value worth reporting and true is left out.
    QTest::newRow("soundtrack unmuted")
        << Settings{{P::SOUNDTRACK_MUTE, false}}
        << summary(QStringLiteral("\n\t\"soundtrackMute\":\"false\""));
    QTest::newRow("soundtrack muted") << Settings{{P::SOUNDTRACK_MUTE, true}} << summary(QString());
    QTest::newRow("one database") << Settings{{P::ENABLE_MULTIPLE_DATABASES, false}}
                                  << summary(QString());
    QTest::newRow("several databases")
        << Settings{{P::ENABLE_MULTIPLE_DATABASES, true}}
        << summary(QStringLiteral("\n\t\"enableMultipleDatabases\":\"true\""));
    QTest::newRow("monthly updates")
        << Settings{{P::UPDATE_CHECK, P::CHECK_UPDATE_MONTHLY}} << summary(QString());
    QTest::newRow("weekly updates") << Settings{{P::UPDATE_CHECK, P::CHECK_UPDATE_WEEKLY}}
                                    << summary(QStringLiteral("\n\t\"updateCheck\":\"weekly\""));
    QTest::newRow("default port") << Settings{{P::TCP_PORT, 20480}} << summary(QString());
    QTest::newRow("default duration") << Settings{{P::SESSION_DURATION, 60}} << summary(QString());
    QTest::newRow("inspector off")
        << Settings{{P::INSPECTOR_AT_STARTUP, false}}
        << summary(QStringLiteral("\n\t\"inspectorAtStartup\":\"false\""));
    // Stored, but not part of the summary.
    QTest::newRow("window size") << Settings{{P::MAIN_WINDOW_SIZE, QSize(1024, 768)}}
                                 << summary(QString());
    // An empty path counts as no choice and is left out.
    QTest::newRow("empty folder path")
        << Settings{{P::DATABASE_PATH, QString()}} << summary(QString());
    QTest::newRow("folder path") << Settings{{P::DATABASE_PATH, QStringLiteral("/home/u/Kyrona")}}
                                 << summary(QStringLiteral(
                                        "\n\t\"databaseFolderPath\":\"/home/u/Kyrona\""));
    QTest::newRow("sound path whole")
        << Settings{{P::LO_COHERENCE_SOUND, QStringLiteral("/home/u/My Sounds/low, soft.wav")}}
        << summary(QStringLiteral("\n\t\"loSound\":\"/home/u/My Sounds/low, soft.wav\""));
    // Without a default there is nothing to compare with, so even false is reported. Compare the
    // row "one database", where false is the default and disappears.
    QTest::newRow("no default: any value counts")
        << Settings{{P::ENABLE_MANUAL_GAIN, false}}
        << summary(QStringLiteral("\n\t\"enableManualGain\":\"false\""));
    // The output follows the fixed order of the list inside the store: log level, pulse,
    // soundtrack, range, although they were stored in another order.
    QTest::newRow("list order, not storing order")
        << Settings{{P::HRV_BPM_RANGE, 120},
                    {P::SOUNDTRACK_MUTE, false},
                    {P::SEND_PULSE, true},
                    {P::LOG_LEVEL, 3}}
        << summary(QStringLiteral("\n\t\"logLevel\":\"3\",\n\t\"sendPulse\":\"true\","
                                  "\n\t\"soundtrackMute\":\"false\",\n\t\"HRVRangeBPM\":\"120\""));
    // The plain value is the default and would be left out. The override of 30001 wins, and the
    // summary names it without the suffix.
    QTest::newRow("override reported under plain key")
        << Settings{{P::TCP_PORT, 20480}, {P::TCP_PORT + QStringLiteral("Override"), 30001}}
        << summary(QStringLiteral("\n\t\"Port\":\"30001\""));
    // The value in effect is 60, the default, so the stored 30 does not appear.
    QTest::newRow("override at default hides stored value")
        << Settings{{P::SESSION_DURATION, 30},
                    {P::SESSION_DURATION + QStringLiteral("Override"), 60}}
        << summary(QString());
    QTest::newRow("default print label")
        << Settings{{P::PRINT_LABEL1, phone}} << summary(QString());
    // For the print header only the fact that something is set is reported, so names, addresses
    // and numbers stay out of the text.
    QTest::newRow("print city only")
        << Settings{{P::PRINT_LABEL1, phone}, {P::PRINT_CITY, QStringLiteral("Boulder")}}
        << summary(QStringLiteral("\n\t\"printCity\":\"set\""));
    // The city is set too, but one entry stands for the whole header and the name comes before the
    // city.
    QTest::newRow("print name first") << Settings{{P::PRINT_LABEL1, phone},
                                                  {P::PRINT_CITY, QStringLiteral("Boulder")},
                                                  {P::PRINT_NAME, QStringLiteral("Dr. Jane Roe")}}
                                      << summary(QStringLiteral("\n\t\"printName\":\"set\""));
    QTest::newRow("changed print label") << Settings{{P::PRINT_LABEL2, QStringLiteral("Mail")}}
                                         << summary(QStringLiteral("\n\t\"printLabel2\":\"set\""));
    // The header entry comes after the ordinary settings, even though it was stored first.
    QTest::newRow("settings and print header")
        << Settings{{P::PRINT_VALUE3, QStringLiteral("555-0100")}, {P::TCP_PORT, 30000}}
        << summary(QStringLiteral("\n\t\"Port\":\"30000\",\n\t\"printValue3\":\"set\""));
}

void TstPreferencesDescribe::summaries()
{
    QFETCH(Settings, settings);
    QFETCH(QString, expected);
    QString fileName;
    {
        PreferencesModel writer;
        for (const auto &setting : settings)
            writer.set(setting.first, setting.second);
        // At this point the store still holds typed values such as int and bool.
        QCOMPARE(writer.describe(), expected);
        // The name is needed after the block, when the writer no longer exists.
        fileName = writer.fileName();
    }
    // Has to wait until the writer is gone, because a later write would give the file a new time,
    // and has to come before the reader is built.
    forceReread(fileName);
    PreferencesModel reader;
    // Read back from the file, a number is a text again.
    if (!settings.isEmpty() && settings.first().second.userType() == QMetaType::Int)
        QCOMPARE(reader.get(settings.first().first).userType(), int(QMetaType::QString));
    // The same text has to come out now that the values are strings. The comparison with the
    // defaults must therefore treat "20480" like 20480 and "false" like false.
    QCOMPARE(reader.describe(), expected);
}

void TstPreferencesDescribe::awkwardPathStillParses()
{
    // Without the C++ escapes the path contains two quotation marks and two single backslashes.
    // Written unescaped, the quotes would end the JSON string early, and a backslash before w is
    // not a valid JSON escape.
    const QString path = QStringLiteral("/home/u/\"quoted\" \\ tones/lo\\w.wav");
    QString fileName;
    {
        PreferencesModel writer;
        writer.set(PrefStrings::LO_COHERENCE_SOUND, path);
        writer.set(PrefStrings::TCP_PORT, 30000);
        fileName = writer.fileName();
    }
    forceReread(fileName);
    PreferencesModel reader;
    const QString text = reader.describe();
    QJsonParseError error;
    // The line break and tab in front of the brace are plain white space to the parser.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + text));
    QCOMPARE(doc.object().value(PrefStrings::LO_COHERENCE_SOUND).toString(), path);
    // A second member shows that the path has not spoilt the rest of the object. The number is
    // read as a string because the summary quotes it.
    QCOMPARE(doc.object().value(PrefStrings::TCP_PORT).toString(), QStringLiteral("30000"));
}

// Compares the names of the stored keys before and after a call of describe; the values are not
// compared.
void TstPreferencesDescribe::describeChangesNothing()
{
    {
        PreferencesModel writer;
        writer.set(PrefStrings::TCP_PORT, 30000);
        writer.set(PrefStrings::PRINT_CITY, QStringLiteral("Boulder"));
    }
    QSettings raw(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    const QStringList before = raw.allKeys();
    // The writer has already stored the keys of a first start, so building this second store
    // should add none.
    PreferencesModel reader;
    reader.describe();
    // The order matters: the reader first writes out whatever it may have changed, then raw takes
    // in the state of the file.
    reader.sync();
    raw.sync();
    QCOMPARE(raw.allKeys(), before);
}

QTEST_MAIN(TstPreferencesDescribe)
#include "tst_preferencesdescribe.moc"
