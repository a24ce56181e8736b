/*
 * Runs the installation checks against a scratch folder that serves as the data folder and as the
 * root of the udev paths, with the exit, the current day and the process starter replaced by
 * lambdas. init() prepares an empty root before each test function or data row, and the tests add
 * a version file or a rule to it as they need. What the checks did is then read from their return
 * value, the recorded exit statuses, the log and the dialogs shown. The hooks are set on
 * InstallCheck and not on the test object, so cleanup() has to take them back.
 */
#include "dialogresponder.h"
#include "installcheck.h"
#include "kyronaqt.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "testenvironment.h"

#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

// The start-up's installation checks under a test root: the data folder's
// version file, the sensors' udev rule, the first-run bookkeeping, the
// update schedule, the version text and the Repair Extension command.
class TstInstallCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void checkTable_data();
    void checkTable();
    void firstRunInEmptyHome();
    void schedule_data();
    void schedule();
    void kyronaVersion_data();
    void kyronaVersion();
    void repairPassesTheRuleAsOneArgument();

private:
    void writeVersionFile(const QString &content);
    void putRule(const QString &folder);

    // Replaced by a new folder in init(), so files written for one row are not there for the next.
    QScopedPointer<KyTest::ScratchDir> m_root;
    // Data folder below m_root, without a trailing slash; KYRONA_DATA_DIR points the checks at it.
    QString m_data;
    // Statuses handed to the exit hook. The hook returns instead of ending the process, so a check
    // that gives up still comes back to the test, and a second exit would show as a second entry.
    QList<int> m_exits;
};

namespace {

// Carries the same version number as the "lowest version" rows of checkTable_data(), so a check
// that finds it gets past the version stage.
const QString kGoodIni = QStringLiteral("[General]\nCFBundleVersion=36210080\n"
                                        "CFBundleShortVersionString=3.6.1\n"
                                        "Bundle Name=AppSupportKyrona\n");

// Fills in both values with a single arg() call, which replaces the two places in one pass; the
// short version stays 3.6.1 whatever the caller passes.
QString ini(const QString &version, const QString &name = QStringLiteral("AppSupportKyrona"))
{
    return QStringLiteral("[General]\nCFBundleVersion=%1\nCFBundleShortVersionString=3.6.1\n"
                          "Bundle Name=%2\n")
        .arg(version, name);
}

// Empties the user's store that kyronaVersion() also writes to. sync() puts the removal on disk at
// once, so keys of an earlier row cannot answer for the next one.
void clearSettings()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merivo"),
                       QStringLiteral("kyrona"));
    settings.clear();
    settings.sync();
}

} // namespace

// A failure here keeps QtTest from running the test functions. That matters because they erase the
// user's settings and remove the Documents folder below the home path.
void TstInstallCheck::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
}

void TstInstallCheck::init()
{
    clearSettings();
    m_root.reset(new KyTest::ScratchDir);
    m_data = m_root->filePath(QStringLiteral("share/kyrona"));
    QVERIFY(QDir().mkpath(m_data));
    // Set again for each row because the root has changed. cleanup() leaves the variable standing,
    // so a test that points it elsewhere is corrected by the next init().
    qputenv("KYRONA_DATA_DIR", m_data.toLocal8Bit());
    InstallCheck::setRuleRoot(m_root->path());
    m_exits.clear();
    // The lambda holds this test object, so the hook must not outlive it; cleanup() clears it
    // after each row.
    InstallCheck::setExit([this](int status) { m_exits.append(status); });
}

void TstInstallCheck::cleanup()
{
    InstallCheck::setExit(nullptr);
    InstallCheck::setToday(nullptr);
    InstallCheck::setStarter(nullptr);
    InstallCheck::setRuleRoot(QString());
}

// A failed QVERIFY leaves this helper but not the calling test, which goes on with the failure
// recorded. The text is flushed to disk when the QFile goes out of scope, so run the check after
// this returns.
void TstInstallCheck::writeVersionFile(const QString &content)
{
    QFile file(m_data + QStringLiteral("/version.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content.toUtf8());
}

// The folder must begin with a slash, as it is appended to the root as it stands. The rule file is
// left empty: the rows depend on its presence and not on its content.
void TstInstallCheck::putRule(const QString &folder)
{
    const QString path = m_root->path() + folder;
    QVERIFY(QDir().mkpath(path));
    QFile rule(path + QStringLiteral("/70-kyrona-sensors.rules"));
    QVERIFY(rule.open(QIODevice::WriteOnly));
}

void TstInstallCheck::checkTable_data()
{
    QTest::addColumn<QString>("versionFile"); // "-": none; "/": a folder in its place
    QTest::addColumn<QString>("ruleFolder");  // empty: no rule anywhere
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("logged");

    const QString etc = QStringLiteral("/etc/udev/rules.d");
    const QString lib = QStringLiteral("/usr/lib/udev/rules.d");
    QTest::newRow("lowest version, rule in /etc") << ini("36210080") << etc << true << QString();
    QTest::newRow("lowest version, rule in /usr/lib")
        << ini("36210080") << lib << true << QString();
    // 36210079 against 36210080: the pair of rows fixes the limit as inclusive, so a comparison
    // that is off by one fails one of them.
    QTest::newRow("one below the lowest")
        << ini("36210079") << etc << false << "Warning: App Support Version too low: ";
    // The high number shows that a sufficient version does not make up for an outdated support
    // name, and that the log then gives the name's message.
    QTest::newRow("outdated support name, high version")
        << ini("99999999", "AppSupportKyrona2") << etc << false
        << "Need update for full App Support ";
    QTest::newRow("outdated support name, lowest version")
        << ini("36210080", "AppSupportKyrona2") << lib << false
        << "Need update for full App Support ";
    QTest::newRow("no version file")
        << "-" << etc << false << "App Support: KEXT, AppSupport, or FlashPlayerTrust NOT found. ";
    // Something exists under the file's name here, so the log speaks of a version that is too low
    // and not of a missing file.
    QTest::newRow("unreadable version file")
        << "/" << etc << false << "Warning: App Support Version too low: ";
    QTest::newRow("no version in the file")
        << "[General]\nBundle Name=AppSupportKyrona\n"
        << etc << false << "Warning: App Support Version too low: ";
    // A missing rule is the one defect in this table that leaves passes true: no dialog, no exit,
    // and a single log line.
    QTest::newRow("no rule anywhere: one warning, the start goes on")
        << ini("36210080") << QString() << true << "Repair System Extension";
}

void TstInstallCheck::checkTable()
{
    QFETCH(QString, versionFile);
    QFETCH(QString, ruleFolder);
    QFETCH(bool, passes);
    QFETCH(QString, logged);

    // Three cases: "/" makes a folder where the file belongs, "-" leaves the place empty, and
    // other text becomes the file's content.
    if (versionFile == QLatin1String("/"))
        QVERIFY(QDir().mkpath(m_data + QStringLiteral("/version.ini")));
    else if (versionFile != QLatin1String("-"))
        writeVersionFile(versionFile);
    if (!ruleFolder.isEmpty())
        putRule(ruleFolder);

    KyTest::DialogResponder responder;
    // An answer is prepared just for the failing rows; it saves a picture of the dialog and
    // accepts it, so that check() can return from it.
    if (!passes) {
        responder.answerWith([](QDialog *dialog) {
            const QString dir = QStringLiteral(KY_SCREENSHOT_DIR);
            QDir().mkpath(dir);
            dialog->grab().save(dir + QStringLiteral("/install-check-failed.png"));
            dialog->accept();
        });
    }
    KyTest::MessageCapture capture;
    PreferencesModel prefs;
    InstallCheck::check(prefs);

    if (passes) {
        QVERIFY(m_exits.isEmpty());
        QCOMPARE(responder.seen().size(), 0);
    } else {
        // Comparing the whole list also proves that the exit was asked for once, even though the
        // hook let the code run on.
        QCOMPARE(m_exits, QList<int>{InstallCheck::kFailedStatus});
        QVERIFY(InstallCheck::kFailedStatus != 0);
        QCOMPARE(responder.seen().size(), 1);
        const auto &box = responder.seen().first();
        QVERIFY(box.expected);
        QVERIFY(box.isMessageBox);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.windowTitle, QStringLiteral("bar"));
        QCOMPARE(box.text, QStringLiteral("<b>Some Kyrona files need to be updated.<p>You may "
                                          "restart Kyrona after the installer completes."));
        QCOMPARE(box.parent, nullptr);
        // The missing or outdated file is named in the log.
        QVERIFY(capture.count(m_data + QStringLiteral("/version.ini")) >= 1);
    }
    if (!logged.isEmpty())
        QCOMPARE(capture.count(logged), 1);
    // The failing rows all have a rule in place, so they expect 0 like the passing rows with a
    // rule; the row without a folder expects 1.
    const int ruleWarnings = capture.count(QStringLiteral("70-kyrona-sensors.rules"));
    QCOMPARE(ruleWarnings, passes && ruleFolder.isEmpty() ? 1 : 0);
}

// Starts with neither Documents nor its logs folder, so firstRun() has to create both levels and
// return the path. The version file is written first because firstRun() stores its number as
// lastVersion.
void TstInstallCheck::firstRunInEmptyHome()
{
    writeVersionFile(kGoodIni);
    const QString logs = QDir::homePath() + QStringLiteral("/Documents/logs");
    QDir(logs).removeRecursively();
    QDir(QDir::homePath() + QStringLiteral("/Documents")).removeRecursively();

    KyTest::MessageCapture capture;
    PreferencesModel prefs;
    QCOMPARE(InstallCheck::firstRun(prefs), logs);
    QVERIFY(QFileInfo(logs).isDir());
    QCOMPARE(capture.count(QStringLiteral("Log dir:  \"") + logs + QLatin1Char('"')), 1);
    QCOMPARE(prefs.get(PrefStrings::lastVersion).toString(), QStringLiteral("36210080"));

    // A different stored version is replaced; the same one stays.
    prefs.set(PrefStrings::lastVersion, QStringLiteral("36000000"));
    // The stored 36000000 must become 36210080, and the further call must leave it at that value.
    InstallCheck::firstRun(prefs);
    QCOMPARE(prefs.get(PrefStrings::lastVersion).toString(), QStringLiteral("36210080"));
    InstallCheck::firstRun(prefs);
    QCOMPARE(prefs.get(PrefStrings::lastVersion).toString(), QStringLiteral("36210080"));
}

void TstInstallCheck::schedule_data()
{
    QTest::addColumn<QString>("schedule"); // empty: absent
    QTest::addColumn<int>("daysBack");     // -1: never checked
    QTest::addColumn<bool>("due");
    QTest::addColumn<bool>("stored");

    // With no schedule stored, 30 days is the limit: 30 back is due, 29 is not. A check that is
    // due also moves the stored day to today.
    QTest::newRow("absent, 30 days") << QString() << 30 << true << true;
    QTest::newRow("absent, 29 days") << QString() << 29 << false << false;
    QTest::newRow("weekly, 7 days") << "weekly" << 7 << true << true;
    QTest::newRow("weekly, 6 days") << "weekly" << 6 << false << false;
    QTest::newRow("daily, same day") << "daily" << 0 << false << false;
    QTest::newRow("daily, next day") << "daily" << 1 << true << true;
    QTest::newRow("none, long ago") << "none" << 400 << false << false;
    // Never checked and switched off: the key must stay absent, unlike on the first start, where
    // today is stored without a check being due.
    QTest::newRow("none, never checked") << "none" << -1 << false << false;
    QTest::newRow("first start") << QString() << -1 << false << true;
    // An unknown schedule text behaves like "none", even after 400 days.
    QTest::newRow("yearly") << "yearly" << 400 << false << false;
}

void TstInstallCheck::schedule()
{
    QFETCH(QString, schedule);
    QFETCH(int, daysBack);
    QFETCH(bool, due);
    QFETCH(bool, stored);

    // A good version file and a rule are needed so that check() reaches the schedule instead of
    // giving up earlier.
    writeVersionFile(kGoodIni);
    putRule(QStringLiteral("/etc/udev/rules.d"));
    // A fixed day keeps the rows independent of the clock. Counting from 1 March after a 28-day
    // February, 29 days back is 31 January and 30 days back is 30 January, so days count and not
    // calendar months.
    const QDate today(2027, 3, 1);
    InstallCheck::setToday([today] { return today; });
    PreferencesModel prefs;
    if (!schedule.isEmpty())
        prefs.set(PrefStrings::UPDATE_CHECK, schedule);
    const QString key = QStringLiteral("lastUpdateCheck");
    // The day is stored as a Julian day number. For -1 the 0 is a mere filler: the key is not
    // written, which is what "never checked" means.
    const qint64 last = daysBack < 0 ? 0 : today.addDays(-daysBack).toJulianDay();
    if (daysBack >= 0)
        prefs.set(key, last);

    QCOMPARE(InstallCheck::check(prefs), due);
    QVERIFY(m_exits.isEmpty());
    const QVariant after = prefs.get(key);
    // Three outcomes: today was stored, a key that was absent is still absent, or the earlier day
    // is untouched.
    if (stored)
        QCOMPARE(after.toLongLong(), today.toJulianDay());
    else if (daysBack < 0)
        QVERIFY(!after.isValid());
    else
        QCOMPARE(after.toLongLong(), last);
}

void TstInstallCheck::kyronaVersion_data()
{
    QTest::addColumn<QString>("versionFile"); // "-": none
    QTest::addColumn<QString>("inSettings");  // empty: absent
    QTest::addColumn<QString>("expected");

    // Both places hold a version here, and the data folder's 3.6.1 must win over the 9.9 in the
    // settings.
    QTest::newRow("from the data folder") << kGoodIni << "9.9"
                                          << "3.6.1";
    QTest::newRow("no short version: the settings file") << "[General]\nCFBundleVersion=36210080\n"
                                                         << "3.5.0"
                                                         << "3.5.0";
    QTest::newRow("no file: the settings file") << "-"
                                                << "3.5.0"
                                                << "3.5.0";
    QTest::newRow("nowhere") << "-" << QString() << "none";
}

void TstInstallCheck::kyronaVersion()
{
    QFETCH(QString, versionFile);
    QFETCH(QString, inSettings);
    QFETCH(QString, expected);

    if (versionFile != QLatin1String("-"))
        writeVersionFile(versionFile);
    {
        // The inner block destroys this QSettings, and so writes its values out, before
        // getKyronaVersion() looks for them.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merivo"),
                           QStringLiteral("kyrona"));
        if (!inSettings.isEmpty())
            settings.setValue(QStringLiteral("CFBundleShortVersionString"), inSettings);
        // The override rule of the settings store does not apply here.
        settings.setValue(QStringLiteral("CFBundleShortVersionStringOverride"),
                          QStringLiteral("7.7.7"));
    }
    QCOMPARE(kyronaQt::getKyronaVersion(), expected);
}

// The folder name holds a blank, an apostrophe and double quotes. Were the command joined into one
// string, these would split or alter the path; as a list element it has to arrive unchanged at
// index 4.
void TstInstallCheck::repairPassesTheRuleAsOneArgument()
{
    const QString data = m_root->filePath(QStringLiteral("Program Files/it's \"here\"/kyrona"));
    qputenv("KYRONA_DATA_DIR", data.toLocal8Bit());
    QString program;
    QStringList arguments;
    // Records the command and reports success without starting anything. It refers to local
    // variables, so another starter must replace it before they go out of scope.
    InstallCheck::setStarter([&](const QString &p, const QStringList &a) {
        program = p;
        arguments = a;
        return true;
    });
    KyTest::MessageCapture capture;
    InstallCheck::repairSensorRule();
    // Counted before the second repair, whose failure message contains the same words and would
    // raise the number.
    QCOMPARE(capture.count(QStringLiteral("Repair Extension")), 1);
    QCOMPARE(program, QStringLiteral("pkexec"));
    QCOMPARE(arguments.size(), 6);
    QCOMPARE(arguments.first(), QStringLiteral("/usr/bin/install"));
    QCOMPARE(arguments.at(4), data + QStringLiteral("/udev/70-kyrona-sensors.rules"));
    QCOMPARE(arguments.last(), QStringLiteral("/etc/udev/rules.d/70-kyrona-sensors.rules"));

    // A starter that fails is reported, on screen too, and the program goes on.
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    // Returning false stands for a program that cannot be started, which must lead to one log line
    // and one dialog naming pkexec.
    InstallCheck::setStarter([](const QString &, const QStringList &) { return false; });
    InstallCheck::repairSensorRule();
    QCOMPARE(capture.count(QStringLiteral("Repair Extension could not start")), 1);
    QCOMPARE(responder.seen().size(), 1);
    QVERIFY2(responder.seen().first().text.contains(QStringLiteral("pkexec could not be started")),
             qPrintable(responder.seen().first().text));
    InstallCheck::setStarter(nullptr);
}

// Supplies a main() with a QApplication, which the dialogs need. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstInstallCheck)
#include "tst_installcheck.moc"
