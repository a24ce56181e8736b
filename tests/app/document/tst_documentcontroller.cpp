// The document controller on real database files: opening, the layout check's
// outcomes, the conversion's renames, refused files, copies, the close gate,
// the first window's tasks and the operations it passes on.

#include "../upgrade/legacyfixture.h"
#include "clienttable.h"
#include "dialogresponder.h"
#include "documentwindowstandin.h"
#include "exportclass.h"
#include "inspectormodel.h"
#include "journalrecord.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "sensormanager.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "upgradedatabase.h"
#include "upgradedatabasedialog.h"
#include "upgraderevision.h"
#include "usersettings.h"
#include "webkitapp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// Runs the document controller against real database files in a scratch directory and checks three
// things: what the controller reports, which boxes appeared, and what is left on disk. Most tests
// build a file with SQL statements, open it through the open() helper, and often destroy the
// controller before hashing or querying the file from outside, so that writes made while closing
// are seen too. A DialogResponder answers and records the boxes, while window and host objects
// count the calls the controller makes. Settings, the installed conversion dialog and the sensor
// manager are shared by the whole process, so each test must leave them clear for the next.
const QString kNewerText =
    QStringLiteral(": The kyrona data file has been used by a new version of Kyrona,  "
                   "and is therefore incompatible with this version.  "
                   "We recommend you exit and use the database with a new version of Kyrona.  ");

// The statements a database needs for the layout check to read a version and revision from it. The
// tests treat 32/8 as current: layout(10, 8) is a legacy file, layout(33, 3) a newer one, and
// layout(32, 3) needs only a revision upgrade.
QStringList layout(int version, int revision)
{
    // The list is returned rather than run, so callers can append their own tables and have
    // makeDatabase write everything in one go.
    return {QStringLiteral("CREATE TABLE VersionTable (Version INTEGER)"),
            QStringLiteral("INSERT INTO VersionTable VALUES (%1)").arg(version),
            QStringLiteral("CREATE TABLE RevisionTable (Revision INTEGER)"),
            QStringLiteral("INSERT INTO RevisionTable VALUES (%1)").arg(revision)};
}

// A legacy file of version 10 with one user row of its own layout.
bool makeLegacy(const QString &path)
{
    // There is no session table here, and the real conversion refuses such a file. Tests that need
    // the real conversion to succeed use LegacyFixture instead; this short layout is enough where
    // the dialog is replaced by an installed function.
    return KyTest::makeDatabase(
        path,
        layout(10, 8) + QStringList{QStringLiteral("CREATE TABLE Client (ClientRecID INTEGER, "
                                                   "FirstName TEXT)"),
                                    QStringLiteral("INSERT INTO Client VALUES (1, 'Legacy')")});
}

// What a finished conversion leaves beside the legacy file.
bool makeConverted(const QString &path, bool withVersionRows)
{
    // The table classes supply their own CREATE statements, so the file follows the current schema
    // without a second copy of it here. They must come before the INSERT, which needs the User
    // table. The name 'Converted' tells this file from the legacy one, whose user is 'Legacy',
    // once the two have been renamed.
    QStringList statements{ClientTable::createTableStatement(),
                           PrimaryTable::createTableStatement(),
                           QStringLiteral("INSERT INTO User (UserUuid, FirstName, LastName) VALUES "
                                          "('00000000-0000-0000-0000-00000000000a', 'Converted', "
                                          "'User')")};
    // Leaving these rows out gives a file with the right tables but no version, which the
    // controller must take as a conversion that did not finish.
    if (withVersionRows)
        statements += layout(32, 8);
    // Returns false when the file could not be built, so callers wrap the call in QVERIFY.
    return KyTest::makeDatabase(path, statements);
}

// Gives an empty text when fewer boxes were seen than expected. A test then fails on its text
// comparison with a readable message instead of reading past the end of the list.
QString capturedText(const KyTest::DialogResponder &responder, int index)
{
    return index < responder.seen().size() ? responder.seen().at(index).text : QString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. It calls init() and cleanup()
// around every test function and every data row, and takes a slot ending in _data as the source of
// rows for the slot of the same name. The helpers below are not slots, so they are not run as
// tests.
class TstDocumentController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void currentFileOpensWithoutDialog();
    void startupSettings_data();
    void startupSettings();
    void revisionUpgradeGetsItsObject();

    void newerDatabaseBox();
    void childProcessExit_data();
    void childProcessExit();

    void legacyWithoutConversionIsRefused();
    void legacyConvertedAndOpened();
    void legacyConversion_data();
    void legacyConversion();
    void conversionExitButtonQuits();

    void unreadablePath_data();
    void unreadablePath();
    void damagedFileIsNotWrittenInto_data();
    void damagedFileIsNotWrittenInto();
    void foreignFileIsRefusedUnchanged();

    void saveDatabaseAs_data();
    void saveDatabaseAs();
    void saveDatabaseAsRefusesExistingTarget();

    void closeDatabaseWhileAnotherRecords();
    void firstDocumentTasksRunOnce();

    void printSetup_data();
    void printSetup();
    void addingNewUser();
    void forwardsToWindowAndMandala();
    void journalChangesReachCacheAndInspector();
    void inspectorJournalControlsReachWindow();
    void exportWindowIsReplaced();
    void restarterStartsReplay();
    void soundtrackState_data();
    void soundtrackState();

private:
    // Opens a file that must be refused with one box and no table objects;
    // the box's text, or an empty text when it was not refused so.
    QString refusedOpening(const QString &path);
    // The caller owns the controller and decides when it goes. Calling reset() before a file is
    // hashed makes the comparison cover closing as well as opening. With no window given, the
    // controller runs with a null one.
    std::unique_ptr<DocumentController> open(const QString &path, DocumentWindow *window = nullptr)
    {
        return std::make_unique<DocumentController>(path, window);
    }
    // A current file with one user and two stored sessions, one valid.
    QString currentFile(const QString &name);

    std::unique_ptr<KyTest::ScratchDir> m_dir;
    std::unique_ptr<PreferencesModel> m_prefs;
};

// A failure here makes Qt Test skip all the tests. That matters because they write settings, and
// one of them deletes Documents/Kyrona under the home directory with all its contents, so they
// must not run in a real user's home.
void TstDocumentController::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
}

// A fresh directory for each row lets rows reuse file names such as notes.kydb without finding
// what the previous row left. The preferences are installed before any controller exists, because
// opening a database reads and writes start-up settings.
void TstDocumentController::init()
{
    m_dir = std::make_unique<KyTest::ScratchDir>();
    m_prefs = std::make_unique<PreferencesModel>();
    UserSettings::install(m_prefs.get());
}

// Runs after failed tests as well. The installed conversion function captures locals of its test
// by reference, so it has to be dropped before another test opens a legacy file. The keys are
// removed one by one because the settings live in a file that outlasts the model, and the model is
// uninstalled before it is destroyed so that no pointer to it remains.
void TstDocumentController::cleanup()
{
    UpgradeDatabaseDialog::install({});
    UserSettings::install(nullptr);
    m_prefs->remove(PrefStrings::INSPECTOR_AT_STARTUP);
    m_prefs->remove(PrefStrings::CONTENT_AT_STARTUP);
    m_prefs->remove(PrefStrings::DATABASE_PATH);
    m_prefs.reset();
    m_dir.reset();
}

QString TstDocumentController::currentFile(const QString &name)
{
    const QString path = m_dir->filePath(name);
    // Opening a path that does not exist yet creates a database with the current layout. The
    // controller is destroyed at once, so the rows below are added to a file nobody holds open.
    open(path).reset();
    const QString user = QStringLiteral("00000000-0000-0000-0000-00000000000b");
    // QVERIFY leaves its function with a plain return, which does not compile in a function that
    // returns a QString, hence the lambda. A failure is still recorded against the running test,
    // but only the lambda ends and the path is returned all the same.
    [&] {
        // The first session is valid, runs from 100 to 160 and has achievement 42. The second has
        // status -1 and the higher achievement, 50, so a test that finds 42 as the user's best
        // knows that the invalid session was left out.
        QVERIFY(KyTest::makeDatabase(
            path, {QStringLiteral("INSERT INTO User (UserUuid, FirstName, LastName) VALUES "
                                  "('%1', 'Ann', 'Berg')")
                       .arg(user),
                   QStringLiteral("INSERT INTO Session (SessionUuid, UserUuid, ValidStatus, "
                                  "IBIStartTime, IBIEndTime, Achievement) VALUES "
                                  "('10000000-0000-0000-0000-000000000001', '%1', 1, 100, 160, "
                                  "42), ('10000000-0000-0000-0000-000000000002', '%1', -1, 200, "
                                  "210, 50)")
                       .arg(user)}));
    }();
    return path;
}

// The plain case the others depart from: no box, no upgrade object, and every part of the
// controller ready as soon as the constructor returns.
void TstDocumentController::currentFileOpensWithoutDialog()
{
    const QString path = currentFile(QStringLiteral("current.kydb"));
    KyTest::DialogResponder responder;
    auto controller = open(path);
    QVERIFY(controller->isOpen());
    QCOMPARE(responder.seen().size(), 0);
    QCOMPARE(controller->objectName(), QStringLiteral("Document Controller"));
    QCOMPARE(controller->database()->connectionName(), path);
    QCOMPARE(controller->userModel().size(), 1);
    QVERIFY(controller->cloud());
    QCOMPARE(controller->cloud()->parent(), controller.get());
    QVERIFY(!controller->upgradeRevision());
    // The summary cache exists and holds the valid session, so the session
    // store keeps it current.
    QVERIFY(controller->inspectorModel());
    QCOMPARE(controller->primaryTable()->inspectorModel(), controller->inspectorModel());
    // The file stores two sessions but the cache holds one, since the session with status -1 gets
    // no summary.
    QCOMPARE(controller->inspectorModel()->summaries.size(), 1);
    // The duration comes from the stored times: 160 - 100 = 60 seconds.
    QCOMPARE(controller->inspectorModel()
                 ->entry(SessionId(QStringLiteral("10000000-0000-0000-0000-000000000001")))
                 .durationSecs.count(),
             60.0);
    // The loaded summaries give the user list each user's best achievement.
    QCOMPARE(controller->userModel().getMaxAchievement(controller->userModel().userIdx2userId(0)),
             42);
    // Joins both numbers into one text, so a single query shows that opening left the file at
    // version 32, revision 8.
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT (SELECT Version FROM VersionTable) || "
                                                  "'/' || (SELECT Revision FROM RevisionTable)")),
             QStringLiteral("32/8"));
}

// An invalid QVariant stands for a key that was never stored. QVariant(false) is valid, so a
// stored false is set and not mistaken for an absent key.
void TstDocumentController::startupSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("absent becomes true") << QVariant() << true;
    QTest::newRow("stored false stays false") << QVariant(false) << false;
    QTest::newRow("stored true stays true") << QVariant(true) << true;
}

// Opening a database fills in the two start-up settings when they are absent and must not
// overwrite a choice the user has made.
void TstDocumentController::startupSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, expected);
    for (const QString &key :
         {PrefStrings::INSPECTOR_AT_STARTUP, PrefStrings::CONTENT_AT_STARTUP}) {
        if (stored.isValid())
            m_prefs->set(key, stored);
        else
            m_prefs->remove(key);
    }
    auto controller = open(m_dir->filePath(QStringLiteral("settings.kydb")));
    QVERIFY(controller->isOpen());
    // Pending changes are written out first. The check then goes through a separate QSettings on
    // the same file, so it tests the stored keys and not what the model answers.
    m_prefs->sync();
    QSettings file(m_prefs->fileName(), QSettings::IniFormat);
    for (const QString &key :
         {PrefStrings::INSPECTOR_AT_STARTUP, PrefStrings::CONTENT_AT_STARTUP}) {
        QVERIFY2(file.contains(key), qPrintable(key));
        QCOMPARE(file.value(key).toBool(), expected);
    }
}

// The version is already 32 and only the revision is behind, 3 against 8. This upgrade needs no
// question: the file opens at once and an UpgradeRevision object is there to do the work.
void TstDocumentController::revisionUpgradeGetsItsObject()
{
    const QString path = m_dir->filePath(QStringLiteral("revision.kydb"));
    QVERIFY(KyTest::makeDatabase(path, layout(32, 3)));
    auto controller = open(path);
    QVERIFY(controller->isOpen());
    QPointer<UpgradeRevision> upgrade = controller->upgradeRevision();
    QVERIFY(upgrade);
    // The controller itself acts as the upgrade's host. The cast gives both sides of the
    // comparison the same pointer type.
    QCOMPARE(upgrade->host(), static_cast<UpgradeHost *>(controller.get()));
    QCOMPARE(upgrade->versionAndRevision(), std::make_tuple(32, 3));
    // The object is still there when the constructor returns and goes away later, so the check
    // runs the event loop until the QPointer turns null. After that the controller must not hand
    // out the old pointer.
    QTRY_VERIFY(!upgrade);
    QVERIFY(!controller->upgradeRevision());
}

// Version 33 is above 32 while revision 3 is below 8, so the box can only come from the comparison
// of versions.
void TstDocumentController::newerDatabaseBox()
{
    const QString path = m_dir->filePath(QStringLiteral("newer.kydb"));
    QVERIFY(KyTest::makeDatabase(path, layout(33, 3)));
    const QByteArray before = KyTest::sha256(path);
    HostStandIn host;

    KyTest::DialogResponder responder;
    QString text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButtons buttons;
    // The function runs while the box is on screen. Everything of interest is copied out before
    // the click, because the box does not outlast its answer. The QVERIFY inside ends only this
    // function, and the checks after the opening then fail on the empty values.
    responder.answerWith([&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        text = box->text();
        buttons = box->standardButtons();
        defaultButton = box->standardButton(box->defaultButton());
        box->button(QMessageBox::Ok)->click();
    });
    auto controller = open(path);
    QCOMPARE(responder.seen().size(), 1);
    // The controller was opened without a window, so the box has no parent.
    QCOMPARE(responder.seen().first().parent, nullptr);
    // The whole text is compared byte for byte, with its double spaces, and begins with the path
    // exactly as it was passed in.
    QCOMPARE(text.toUtf8(), (path + kNewerText).toUtf8());
    QCOMPARE(buttons, QMessageBox::Ok | QMessageBox::Close);
    // With Close as the default, pressing Enter leaves the program, and going on takes a
    // deliberate click on Ok.
    QCOMPARE(defaultButton, QMessageBox::Close);
    // Ok keeps the program running and the file as it was, unopened.
    QVERIFY(!controller->isOpen());
    QCOMPARE(host.quits, 0);
    controller.reset();
    QCOMPARE(KyTest::sha256(path), before);
}

// Close and Escape must end the same way: the same first number in the output and exit code 0. Ok
// changes the first number and lets the child run on to its own end with 3. The last row shows
// that a current file prints nothing and asks nobody to quit.
void TstDocumentController::childProcessExit_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    // The child ends with 3 when nothing asked the program to end.
    QTest::newRow("newer, Close") << "newer"
                                  << "close"
                                  << "200000 400 200000\n"
                                  << 0;
    QTest::newRow("newer, Escape") << "newer"
                                   << "escape"
                                   << "200000 400 200000\n"
                                   << 0;
    QTest::newRow("newer, Ok") << "newer"
                               << "ok"
                               << "400 400 200000\n"
                               << 3;
    QTest::newRow("legacy, conversion left by its exit button") << "legacy"
                                                                << "exit"
                                                                << "" << 0;
    QTest::newRow("current file") << "current"
                                  << "none"
                                  << "" << 3;
}

// Leaving the program cannot be tried inside the test process, since it would end the test run
// too. A small child program opens the file instead, with the path and the answer to give as
// arguments, and reports through its output and exit code.
void TstDocumentController::childProcessExit()
{
    QFETCH(QString, file);
    QFETCH(QString, answer);
    QFETCH(QString, output);
    QFETCH(int, exitCode);

    const QString path = m_dir->filePath(file + QStringLiteral(".kydb"));
    if (file == QLatin1String("newer"))
        QVERIFY(KyTest::makeDatabase(path, layout(33, 8)));
    else if (file == QLatin1String("legacy"))
        QVERIFY(makeLegacy(path));
    else
        open(path).reset();
    const QByteArray before = KyTest::sha256(path);

    QProcess child;
    child.start(QStringLiteral(KY_CONTROLLER_CHILD), {path, answer});
    // This is false both when the child cannot be started and when it still runs after 60 seconds,
    // for example because a box was left waiting for an answer.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), output);
    QCOMPARE(child.exitCode(), exitCode);
    // The file was hashed before the child started, so an equal hash covers its opening, its
    // answer and its exit. The legacy row is left out of this comparison; for it, the check that
    // no archive appeared shows that no renaming took place.
    if (file != QLatin1String("legacy"))
        QCOMPARE(KyTest::sha256(path), before);
    QVERIFY(!QFileInfo::exists(UpgradeDatabase::archivePath(path)));
}

// The one test in which the real conversion runs to its end. It needs the full version 10 layout
// of LegacyFixture with a client and a session, because a file without the session table is
// refused.
void TstDocumentController::legacyConvertedAndOpened()
{
    // The real conversion behind its dialog: the original is kept whole
    // under the archive name and the converted file opens under the name.
    const QString path = m_dir->filePath(QStringLiteral("old.kydb"));
    LegacyFixture::Client client;
    QVERIFY(LegacyFixture::sqlite3Script(path,
                                         LegacyFixture::layout(10) + LegacyFixture::insert(client) +
                                             LegacyFixture::insert(LegacyFixture::Row(), 10)));
    const QByteArray original = KyTest::sha256(path);
    KyTest::DialogResponder responder;
    // The responder must not close this dialog, or the conversion would be cut short. A dialog
    // left alone is not counted in seen(), so the count of 0 below means that no other box
    // appeared.
    responder.leaveAlone(QStringLiteral("UpgradeDatabaseDialog"));
    auto controller = open(path);
    QVERIFY(controller->isOpen());
    QCOMPARE(responder.seen().size(), 0);
    // The controller goes first, so that the files are compared in their final state.
    controller.reset();
    const QString archive = UpgradeDatabase::archivePath(path);
    // The archive is the original byte for byte: nothing was written into
    // it before or during the conversion.
    QCOMPARE(KyTest::sha256(archive), original);
    QCOMPARE(KyTest::sqlite3(archive, QStringLiteral("SELECT FirstName FROM Client")),
             QStringLiteral("Ann"));
    // The user moves from the old Client table to the User table, so finding 'Ann' here shows that
    // the data was carried over and not merely that a new file was made.
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT FirstName FROM User")),
             QStringLiteral("Ann"));
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT count(*) FROM Session")),
             QStringLiteral("1"));
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    // The converted file took the database's own name, so nothing may remain under its working
    // name.
    QVERIFY(!QFileInfo::exists(UpgradeDatabase::convertedPath(path)));
}

// Uses the real dialog with makeLegacy's short file. The dialog is left alone and the single
// queued Ok goes to the box that explains the failure.
void TstDocumentController::legacyWithoutConversionIsRefused()
{
    // A legacy file without its session table cannot be converted: the
    // reason is shown and nothing is renamed or opened.
    const QString path = m_dir->filePath(QStringLiteral("legacy.kydb"));
    QVERIFY(makeLegacy(path));
    const QByteArray checked = KyTest::sha256(path);
    KyTest::DialogResponder responder;
    responder.leaveAlone(QStringLiteral("UpgradeDatabaseDialog"));
    responder.answer(QMessageBox::Ok);
    auto controller = open(path);
    QVERIFY(!controller->isOpen());
    QCOMPARE(responder.seen().size(), 1);
    QVERIFY2(capturedText(responder, 0).contains(QStringLiteral("could not be converted")),
             qPrintable(capturedText(responder, 0)));
    // Hashing after the controller is gone shows that neither the failed conversion nor the
    // closing wrote into the legacy file.
    controller.reset();
    QCOMPARE(KyTest::sha256(path), checked);
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT FirstName FROM Client")),
             QStringLiteral("Legacy"));
    QVERIFY(!QFileInfo::exists(UpgradeDatabase::archivePath(path)));
    QVERIFY(!QFileInfo::exists(UpgradeDatabase::convertedPath(path)));
}

// The conversion column names what the installed function does, and an empty message means that no
// box may appear. The folder x.kydb carries the database suffix to prove that only the file's own
// name is changed: x.kydb/notes.kydb must give x.kydb/notes.new and x.kydb/notes.Archive.
void TstDocumentController::legacyConversion_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("conversion");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("message");

    QTest::newRow("complete") << ""
                              << "complete" << true << "";
    QTest::newRow("complete, in a folder named x.kydb") << "x.kydb"
                                                        << "complete" << true << "";
    QTest::newRow("raised in place") << ""
                                     << "in place" << true << "";
    QTest::newRow("new file without version rows")
        << ""
        << "incomplete" << false << "The conversion did not finish.";
    QTest::newRow("nothing converted") << ""
                                       << "nothing" << false << "The conversion did not finish.";
    QTest::newRow("archive name taken") << ""
                                        << "archive taken" << false << "Unable to rename";
}

// Replaces the dialog with a function that leaves a chosen result on disk, then checks what the
// controller makes of it. After a complete conversion the legacy file becomes the archive and the
// new file takes its name. In the rows that fail, the legacy file must keep its name and its
// bytes.
void TstDocumentController::legacyConversion()
{
    QFETCH(QString, folder);
    QFETCH(QString, conversion);
    QFETCH(bool, opened);
    QFETCH(QString, message);

    QString dir = m_dir->path();
    if (!folder.isEmpty()) {
        QVERIFY(QDir(dir).mkdir(folder));
        dir += QLatin1Char('/') + folder;
    }
    const QString path = dir + QStringLiteral("/notes.kydb");
    const QString converted = dir + QStringLiteral("/notes.new");
    const QString archive = dir + QStringLiteral("/notes.Archive");
    QVERIFY(makeLegacy(path));
    // As an earlier version's umask left it.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                            QFile::ReadOther));
    // Takes the archive name in advance, so that the conversion succeeds but the rename after it
    // cannot.
    if (conversion == QLatin1String("archive taken")) {
        QFile taken(archive);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("earlier archive");
    }
    // In most rows there is no archive yet. The same call is repeated at the end, so the
    // comparison holds for an archive that must stay absent as well as for one that must stay
    // unchanged.
    const QByteArray archiveBefore = KyTest::sha256(archive);
    const QByteArray original = KyTest::sha256(path);

    int calls = 0;
    QByteArray legacyBytes;
    // Runs in place of the dialog, from inside the controller's constructor. It captures the
    // test's locals by reference, which is sound because the open() below happens within their
    // lifetime and cleanup() drops the function.
    UpgradeDatabaseDialog::install([&](DocumentController *controller, int version) {
        ++calls;
        legacyBytes = KyTest::sha256(path);
        // The outer function returns an int, so the checks sit in an inner one that returns
        // nothing, as QVERIFY and QCOMPARE require.
        [&] {
            // The layout check left the legacy file as it was.
            QCOMPARE(legacyBytes, original);
            QCOMPARE(version, 10);
            QCOMPARE(controller->path(), path);
            if (conversion == QLatin1String("complete") ||
                conversion == QLatin1String("archive taken"))
                QVERIFY(makeConverted(converted, true));
            else if (conversion == QLatin1String("incomplete"))
                QVERIFY(makeConverted(converted, false));
            else if (conversion == QLatin1String("in place"))
                QVERIFY(KyTest::makeDatabase(
                    path, {QStringLiteral("UPDATE VersionTable SET Version = 32"),
                           ClientTable::createTableStatement()}));
        }();
        // The result 0 lets the controller go on and judge the files. It does not vouch for them:
        // the rows with an incomplete or absent new file return 0 too and are still refused.
        return 0;
    });
    // The legacy file as the conversion finds it, after the layout check.
    KyTest::DialogResponder responder;
    // An answer is queued only for rows that expect a box. The unexpected count below catches a
    // box in the others.
    if (!message.isEmpty())
        responder.answer(QMessageBox::Ok);
    auto controller = open(path);
    QCOMPARE(calls, 1);
    QCOMPARE(controller->isOpen(), opened);
    QCOMPARE(responder.unexpectedCount(), 0);
    if (message.isEmpty()) {
        QCOMPARE(responder.seen().size(), 0);
    } else {
        QCOMPARE(responder.seen().size(), 1);
        QVERIFY2(capturedText(responder, 0).contains(message),
                 qPrintable(capturedText(responder, 0)));
    }
    controller.reset();

    if (!folder.isEmpty())
        QVERIFY(QFileInfo(m_dir->filePath(folder)).isDir());
    const QString legacyUser = QStringLiteral("SELECT FirstName FROM Client");
    if (conversion == QLatin1String("complete")) {
        QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT FirstName FROM User")),
                 QStringLiteral("Converted"));
        QCOMPARE(KyTest::sha256(archive), legacyBytes);
        // The archive, a second name or a copy of the original, and the
        // converted file are the user's alone.
        const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner;
        // Qt reports the current user's rights beside the owner's. The user flags are masked out,
        // so that the comparison is with the owner's read and write alone.
        QCOMPARE(QFile::permissions(archive) & ~(QFile::ReadUser | QFile::WriteUser), own);
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser), own);
        QCOMPARE(KyTest::sqlite3(archive, legacyUser), QStringLiteral("Legacy"));
        QCOMPARE(KyTest::sqlite3(archive, QStringLiteral("SELECT Version FROM VersionTable")),
                 QStringLiteral("10"));
        QVERIFY(!QFileInfo::exists(converted));
    } else if (conversion == QLatin1String("in place")) {
        // The old Client table is still in the opened file, so this is the raised original and not
        // a new file under its name.
        QCOMPARE(KyTest::sqlite3(path, legacyUser), QStringLiteral("Legacy"));
        QVERIFY(!QFileInfo::exists(archive));
    } else {
        // Nothing took the database's name: the legacy file is still there.
        QCOMPARE(KyTest::sha256(path), legacyBytes);
        QCOMPARE(KyTest::sqlite3(path, legacyUser), QStringLiteral("Legacy"));
        QCOMPARE(KyTest::sha256(archive), archiveBefore);
    }
}

// The result -1 means the user chose to leave. The function writes the same incomplete file as the
// row without version rows in legacyConversion, but here no box may appear: the host is asked to
// quit once and the files are not touched.
void TstDocumentController::conversionExitButtonQuits()
{
    const QString path = m_dir->filePath(QStringLiteral("legacy.kydb"));
    QVERIFY(makeLegacy(path));
    HostStandIn host;
    UpgradeDatabaseDialog::install([&](DocumentController *, int) {
        makeConverted(UpgradeDatabase::convertedPath(path), false);
        return -1;
    });
    KyTest::DialogResponder responder;
    auto controller = open(path);
    QVERIFY(!controller->isOpen());
    QCOMPARE(host.quits, 1);
    QCOMPARE(responder.seen().size(), 0);
    controller.reset();
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT FirstName FROM Client")),
             QStringLiteral("Legacy"));
    QVERIFY(!QFileInfo::exists(UpgradeDatabase::archivePath(path)));
}

// All conditions are read while the controller still exists, and it is destroyed before returning,
// so callers can hash the file straight away. When one condition fails the text is empty, and the
// caller's check of the wording fails with it.
QString TstDocumentController::refusedOpening(const QString &path)
{
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    auto controller = open(path);
    const bool refused = !controller->isOpen() && !controller->primaryTable() &&
                         !controller->inspectorModel() && responder.seen().size() == 1;
    controller.reset();
    return refused ? capturedText(responder, 0) : QString();
}

// The %1 in the last reason is filled in by the test with the folder of the path; the other
// reasons have no marker and stay as they are.
void TstDocumentController::unreadablePath_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("directory") << "directory"
                               << "It is a folder, not a database file.";
    QTest::newRow("text file") << "text"
                               << "The file is not a Kyrona database, or it is damaged.";
    QTest::newRow("missing folder") << "missing"
                                    << "Its folder %1 does not exist.";
}

// Covers paths that SQLite cannot open as a database at all. The message must be in the user's
// terms, so the test looks for the expected reason and also for raw error words that must not come
// through.
void TstDocumentController::unreadablePath()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString path = m_dir->filePath(QStringLiteral("unreadable.kydb"));
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("unreadable.kydb")));
    } else if (kind == QLatin1String("text")) {
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("These are my notes, not a database.\n");
    } else {
        path = m_dir->filePath(QStringLiteral("missing/unreadable.kydb"));
    }
    const QByteArray before = KyTest::sha256(path);

    const QString text = refusedOpening(path);
    // One sentence each: the file, what it means, what to do; no SQLite words.
    QVERIFY2(text.startsWith(QStringLiteral("The database %1 could not be opened. ").arg(path)),
             qPrintable(text));
    QVERIFY2(text.contains(reason.arg(QFileInfo(path).absolutePath())), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("File > Open Database...")), qPrintable(text));
    for (const char *raw : {"Unable to", "unable to open database file", "file is not a database"})
        QVERIFY2(!text.contains(QLatin1String(raw)), qPrintable(text));

    QCOMPARE(KyTest::sha256(path), before);
    // The path is a folder here, so the test also looks inside it: nothing may have been created
    // there.
    if (kind == QLatin1String("directory"))
        QCOMPARE(QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // Only plain files are listed. The text file must be alone, without a journal or other side
    // file, and the remaining rows must have left no file in the scratch directory.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
             kind == QLatin1String("text") ? QStringList{"unreadable.kydb"} : QStringList());
}

// In cut, 0 leaves the length alone; in zeroedAt, -1 means no overwriting. Each row thus does one
// kind of damage. Offset 20 * 4096 + 100 = 82020 lies 100 bytes into the 21st page, and the 3000
// zeros end at 85020, before that page ends at 86016.
void TstDocumentController::damagedFileIsNotWrittenInto_data()
{
    QTest::addColumn<qint64>("cut");
    QTest::addColumn<qint64>("zeroedAt");
    QTest::addColumn<QString>("reason");
    QTest::newRow("one byte cut") << qint64(1) << qint64(-1)
                                  << "the file is shorter than its pages";
    // Zeros over the cells of a table page in the middle of the file.
    QTest::newRow("a page overwritten") << qint64(0) << qint64(20 * 4096 + 100) << "tree page";
}

// The file is a valid Kyrona database before it is damaged, so the refusal can only come from the
// damage and not from absent tables.
void TstDocumentController::damagedFileIsNotWrittenInto()
{
    QFETCH(qint64, cut);
    QFETCH(qint64, zeroedAt);
    QFETCH(QString, reason);
    const QString path = currentFile(QStringLiteral("damaged.kydb"));
    // Makes the file large enough for the overwritten page to exist and be in use. 2000 bodies of
    // 40 characters are 80000 bytes, close to 20 pages, and the index holds the bodies a second
    // time.
    QVERIFY(KyTest::makeDatabase(
        path, {QStringLiteral("CREATE TABLE Notes (Id INTEGER PRIMARY KEY, Body TEXT)"),
               QStringLiteral("CREATE INDEX NotesBody ON Notes (Body)"),
               QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                              "WHERE x < 2000) INSERT INTO Notes SELECT x, hex(randomblob(20)) "
                              "FROM n")}));
    // The offset in the data row is counted in pages of 4096 bytes. With another page size the
    // zeros would land elsewhere, so the test stops here rather than mislead.
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("PRAGMA page_size")), QStringLiteral("4096"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (cut > 0)
            QVERIFY(file.resize(file.size() - cut));
        if (zeroedAt >= 0) {
            QVERIFY(file.seek(zeroedAt));
            QCOMPARE(file.write(QByteArray(3000, '\0')), qint64(3000));
        }
    }
    const QByteArray before = KyTest::sha256(path);

    const QString text = refusedOpening(path);
    QVERIFY2(
        text.startsWith(
            QStringLiteral("The database %1 is damaged (").arg(QDir::toNativeSeparators(path))),
        qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(KyTest::sha256(path), before);
}

// The file is sound SQLite, so neither the damage check nor a failed open can turn it away. It has
// to be recognised by its tables, before the controller creates its own tables in a stranger's
// file.
void TstDocumentController::foreignFileIsRefusedUnchanged()
{
    const QString path = m_dir->filePath(QStringLiteral("recipes.kydb"));
    QVERIFY(KyTest::makeDatabase(
        path, {QStringLiteral("CREATE TABLE Recipes (Name TEXT, Steps TEXT)"),
               QStringLiteral("INSERT INTO Recipes VALUES ('bread', 'knead')")}));
    const QByteArray before = KyTest::sha256(path);

    const QString text = refusedOpening(path);
    QCOMPARE(text, QStringLiteral("%1 is not a Kyrona database: it holds none of Kyrona's tables. "
                                  "It has not been opened, so that nothing is written into it.")
                       .arg(QDir::toNativeSeparators(path)));
    QCOMPARE(KyTest::sha256(path), before);
    // The directory holds the one file and nothing else, so no journal or copy was left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"recipes.kydb"});
}

// A bare name has no folder and goes into the default one, which the databaseFolderPath setting
// can change. The last row puts SQL punctuation in the file name: the quote and semicolon must end
// up in the name and not be read as SQL.
void TstDocumentController::saveDatabaseAs_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("bare");
    QTest::addColumn<QString>("folderSetting");
    QTest::newRow("bare name into the default folder") << "copy.kydb" << true << "";
    QTest::newRow("bare name into the databaseFolderPath folder")
        << "copy.kydb" << true << "chosen folder";
    QTest::newRow("path with a quote and a semicolon")
        << "it's; drop table User.kydb" << false << "";
}

// Copies an open database and compares the copy with its source by means of separate queries,
// while the controller keeps using the original.
void TstDocumentController::saveDatabaseAs()
{
    QFETCH(QString, target);
    QFETCH(bool, bare);
    QFETCH(QString, folderSetting);
    const QString path = currentFile(QStringLiteral("source.kydb"));
    if (!folderSetting.isEmpty()) {
        m_prefs->set(PrefStrings::DATABASE_PATH, m_dir->filePath(folderSetting));
        QCOMPARE(DocumentController::defaultDatabasePath(), m_dir->filePath(folderSetting));
    } else {
        QCOMPARE(DocumentController::defaultDatabasePath(),
                 QDir::homePath() + QStringLiteral("/Documents/Kyrona"));
    }
    // The folder has to exist beforehand, because saving into a folder that is not there is
    // refused, as the next test shows.
    QVERIFY(QDir().mkpath(DocumentController::defaultDatabasePath()));

    WindowStandIn window;
    auto controller = open(path, &window);
    QVERIFY(controller->isOpen());
    const QString expected =
        bare ? DocumentController::defaultDatabasePath() + "/" + target : m_dir->filePath(target);
    KyTest::DialogResponder responder;
    QVERIFY(controller->saveDatabaseAs(bare ? target : expected));
    QCOMPARE(responder.seen().size(), 0);
    // Success is reported once through the window and not in a box, and it names the full path
    // even when only a bare name was given.
    QCOMPARE(window.infos,
             (QList<QPair<QString, bool>>{{"Database copied to " + expected, false}}));

    QCOMPARE(KyTest::sqlite3(expected, QStringLiteral("pragma integrity_check")),
             QStringLiteral("ok"));
    for (const QString &table : {QStringLiteral("User"), QStringLiteral("Session"),
                                 QStringLiteral("Journal"), QStringLiteral("VersionTable")}) {
        const QString count = QStringLiteral("SELECT count(*) FROM ") + table;
        QCOMPARE(KyTest::sqlite3(expected, count), KyTest::sqlite3(path, count));
    }
    // Equal counts alone would also hold for two empty tables. The fixed number shows that both
    // sessions came along, the invalid one included.
    QCOMPARE(KyTest::sqlite3(expected, QStringLiteral("SELECT count(*) FROM Session")),
             QStringLiteral("2"));
    // The open database is untouched and still in use.
    QVERIFY(controller->database()->isOpen());
    QCOMPARE(controller->userModel().size(), 1);
}

// Saving may neither overwrite a file nor create folders. Both cases give the same box, this time
// with the window as its parent, and no success message.
void TstDocumentController::saveDatabaseAsRefusesExistingTarget()
{
    const QString path = currentFile(QStringLiteral("source.kydb"));
    const QString existing = currentFile(QStringLiteral("existing.kydb"));
    // Makes the existing file differ from the source, so that overwriting it could not go
    // unnoticed in the hash.
    QVERIFY(KyTest::makeDatabase(existing, {QStringLiteral("DELETE FROM Session")}));
    const QByteArray before = KyTest::sha256(existing);

    WindowStandIn window;
    auto controller = open(path, &window);
    for (const QString &target :
         {existing, m_dir->filePath(QStringLiteral("no such folder/copy.kydb"))}) {
        // A new responder for each target starts the count at zero, so exactly one box is required
        // each time.
        KyTest::DialogResponder responder;
        responder.answer(QMessageBox::Ok);
        QVERIFY(!controller->saveDatabaseAs(target));
        QCOMPARE(responder.seen().size(), 1);
        QCOMPARE(responder.seen().first().text, "Backup Failed: Cannot write to " + target);
        QCOMPARE(responder.seen().first().parent, &window);
    }
    QVERIFY(window.infos.isEmpty());
    QCOMPARE(KyTest::sha256(existing), before);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("no such folder"))));
}

// The sensor lock belongs to the whole process: while one document records, closing another is
// refused. Closing also clears the active window, but only when that is the closing document's own
// window.
void TstDocumentController::closeDatabaseWhileAnotherRecords()
{
    WindowStandIn firstWindow;
    WindowStandIn secondWindow;
    auto first = open(m_dir->filePath(QStringLiteral("first.kydb")), &firstWindow);
    auto second = open(m_dir->filePath(QStringLiteral("second.kydb")), &secondWindow);
    // A window is needed to build its controller, so the link back can only be set afterwards.
    firstWindow.controller = first.get();
    secondWindow.controller = second.get();
    SensorManager *sensors = SensorManager::getInstance();
    // The second document holds the lock, yet it is the first that will be refused below.
    QVERIFY(sensors->takeSensorLock(second.get()));
    sensors->setActiveWindow(&firstWindow);

    {
        KyTest::DialogResponder responder;
        responder.answer(QMessageBox::Ok);
        QVERIFY(!first->closeDatabase());
        QCOMPARE(responder.seen().size(), 1);
        QCOMPARE(responder.seen().first().text,
                 QStringLiteral("Unable to close application while recording."));
        QCOMPARE(responder.seen().first().parent, &firstWindow);
    }
    // A refused close leaves everything as it was.
    QVERIFY(!first->isClosing());
    QCOMPARE(sensors->activeWindow(), &firstWindow);

    // Clears the lock, and the same close that was refused now succeeds without a box.
    sensors->setSemaphoreDatabaseLock(nullptr);
    KyTest::DialogResponder responder;
    QVERIFY(first->closeDatabase());
    QCOMPARE(responder.seen().size(), 0);
    QVERIFY(first->isClosing());
    QCOMPARE(sensors->activeWindow(), nullptr);

    // Another window's close leaves the active window alone.
    sensors->setActiveWindow(&firstWindow);
    QVERIFY(second->closeDatabase());
    QCOMPARE(sensors->activeWindow(), &firstWindow);
    // The sensor manager outlasts this test while the windows are locals, so the pointer must be
    // cleared before they are destroyed.
    sensors->setActiveWindow(nullptr);
}

// The first tasks create the media folder, ask the host for an update check and open the start-up
// content. They depend on a flag in the host that the first document uses up, so later documents
// do nothing.
void TstDocumentController::firstDocumentTasksRunOnce()
{
    const QString media = QDir::homePath() + QStringLiteral("/Documents/Kyrona/Media");
    QCOMPARE(WebKitApp::userInspirationDir(), media);
    // Starts without the folder, so that finding it later proves that the tasks created it.
    QDir(QDir::homePath() + QStringLiteral("/Documents/Kyrona")).removeRecursively();
    m_prefs->set(PrefStrings::CONTENT_AT_STARTUP, true);

    // Without an application window there are no first tasks.
    {
        WindowStandIn window;
        auto controller = open(m_dir->filePath(QStringLiteral("tool.kydb")), &window);
        controller->runFirstDocTasks();
        QVERIFY(!QFileInfo::exists(media));
    }

    HostStandIn host;
    WindowStandIn firstWindow;
    auto first = open(m_dir->filePath(QStringLiteral("first.kydb")), &firstWindow);
    first->runFirstDocTasks();
    QVERIFY(QFileInfo(media).isDir());
    QVERIFY(!host.firstTasks);
    QCOMPARE(host.updates, 1);
    // The content must not open during the call itself. It follows from the event loop, so the
    // count is 0 here and reaches 1 only while the next line waits.
    QCOMPARE(firstWindow.webContent, 0);
    QTRY_COMPARE(firstWindow.webContent, 1);

    // Removed again so that a second run of the tasks would show by bringing it back.
    QVERIFY(QDir(media).removeRecursively());
    WindowStandIn secondWindow;
    auto second = open(m_dir->filePath(QStringLiteral("second.kydb")), &secondWindow);
    second->runFirstDocTasks();
    // Gives a delayed opening time to happen. Checking at once would pass even if the content were
    // about to open.
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(media));
    QCOMPARE(host.updates, 1);
    QCOMPARE(secondWindow.webContent, 0);

    // The start-up content stays closed when the setting says so.
    host.firstTasks = true;
    m_prefs->set(PrefStrings::CONTENT_AT_STARTUP, false);
    WindowStandIn thirdWindow;
    auto third = open(m_dir->filePath(QStringLiteral("third.kydb")), &thirdWindow);
    third->runFirstDocTasks();
    QTest::qWait(300);
    QVERIFY(QFileInfo(media).isDir());
    QCOMPARE(thirdWindow.webContent, 0);
    QCOMPARE(host.updates, 2);
}

// Only the row with a progress page and a selection prints the selected sessions. In the other
// three rows the session in view is printed, even where a selection exists but the window does not
// offer its page.
void TstDocumentController::printSetup_data()
{
    QTest::addColumn<bool>("withProgress");
    QTest::addColumn<int>("selected");
    QTest::newRow("no progress page") << false << 0;
    QTest::newRow("empty selection") << true << 0;
    QTest::newRow("two selected") << true << 2;
    QTest::newRow("selected, page not known") << false << 2;
}

// The session in view gets a new id that is not stored in the file, so the two possible results
// cannot be confused.
void TstDocumentController::printSetup()
{
    QFETCH(bool, withProgress);
    QFETCH(int, selected);
    const QString path = currentFile(QStringLiteral("print.kydb"));
    WindowStandIn window;
    window.resize(1100, 690);
    const SessionId inView = SessionId::create();
    window.mode.setSessionId(inView);
    window.mode.setWidget(Viewmode::ProgressView);
    auto controller = open(path, &window);
    window.controller = controller.get();
    controller->userModel().setCurrentIdx(0);
    const UserId user = controller->userModel().userIdx2userId(0);
    // A second stored session, newer than the file's one.
    const SessionId newer = SessionId::create();
    // Starts at 500, after the stored session's 100, so it must come first in the result. It is
    // added before the progress page is built and its sessions are selected.
    controller->inspectorModel()->setInspectorForOneSession(
        newer, 500, InspectorModel::duration(60), 2, QString(), 560, 1.0f, 10, user, 30, 20, 60,
        {});
    QGraphicsScene scene;
    Progress progress(&window, &scene, &controller->userModel(), true);
    // The number serves as a switch here: selectAll() takes both of the user's sessions, which is
    // the 2 in the data rows.
    if (selected)
        progress.selectAll();
    if (withProgress)
        window.progressPage = &progress;
    // Newest first: the selection in slot order.
    const QList<SessionId> selection{
        newer, SessionId(KyUuid(QStringLiteral("10000000-0000-0000-0000-000000000001")))};
    QCOMPARE(controller->printSetup(),
             withProgress && selected ? selection : QList<SessionId>{inView});
}

// One method both sets and reads the state: 1 switches it on, 0 switches it off, and -1 only asks.
// The sequence below gives false, true, true, true, false; the repeated -1 shows that asking
// changes nothing.
void TstDocumentController::addingNewUser()
{
    WindowStandIn window;
    const QString path = currentFile(QStringLiteral("users.kydb"));
    auto controller = open(path, &window);
    window.controller = controller.get();
    QGraphicsScene scene;
    Progress progress(&window, &scene, &controller->userModel(), true);
    controller->userModel().setCurrentIdx(0);
    const UserId current = controller->userModel().userIdx2userId(0);
    QVERIFY(!current.isNull());

    QVERIFY(!controller->addingNewUser(-1));
    QVERIFY(controller->addingNewUser(1));
    QVERIFY(controller->addingNewUser(-1));
    QVERIFY(controller->addingNewUser(-1));
    // Clearing without a progress page tells nobody.
    QVERIFY(!controller->addingNewUser(0));
    QVERIFY(progress.currentUser().isNull());
    // From here the window offers the page. Switching on still tells it nothing, while switching
    // off gives it the current user, which puts the page back to the user shown before.
    window.progressPage = &progress;
    controller->addingNewUser(1);
    QVERIFY(progress.currentUser().isNull());
    QVERIFY(!controller->addingNewUser(0));
    QCOMPARE(progress.currentUser(), current);
}

// The challenge level is kept in the controller whether or not a mandala window exists. A focus
// request goes to the document window in both cases, and also to the mandala window when there is
// one.
void TstDocumentController::forwardsToWindowAndMandala()
{
    WindowStandIn window;
    auto controller = open(m_dir->filePath(QStringLiteral("forward.kydb")), &window);
    const SessionId session = SessionId::create();

    controller->setChallenge(3);
    QCOMPARE(controller->challengeLevel(), 3);
    controller->setFocusToSession(session);
    QCOMPARE(window.requested, (QList<QPair<SessionId, bool>>{{session, true}}));

    MandalaStandIn mandala;
    window.mandalaWindow = &mandala;
    controller->setChallenge(4);
    controller->setFocusToSession(session);
    // Only 4 arrives: the level 3 set before the mandala window existed is not sent to it later.
    QCOMPARE(mandala.levels, QList<ChallengeLevel>{4});
    // The order counts: the session is requested first and then selected. The 1 is the flag that
    // comes with the request, the same true the window received.
    QCOMPARE(mandala.calls, (QStringList{"requested " + session.toString() + " 1",
                                         "selected " + session.toString()}));
    QCOMPARE(window.requested.size(), 2);
}

// The cache is updated with or without an inspector. Once one is set it hears of the same changes,
// and removing a journal empties the cached text while the session keeps its summary.
void TstDocumentController::journalChangesReachCacheAndInspector()
{
    const QString path = currentFile(QStringLiteral("journal.kydb"));
    auto controller = open(path);
    const SessionId stored(QStringLiteral("10000000-0000-0000-0000-000000000001"));
    JournalRecord record;
    record.sessionId = stored;
    record.content = QStringLiteral("calm after lunch");

    controller->onJournalAdded(record);
    QCOMPARE(controller->inspectorModel()->summaries.value(stored).journalText, record.content);

    QTabWidget tabs;
    InspectorStandIn inspector(&controller->userModel(), controller->inspectorModel(), &tabs);
    controller->setInspector(&inspector);
    record.content = QStringLiteral("second thoughts");
    controller->onJournalAdded(record);
    controller->onJournalRemoved(record);
    QCOMPARE(inspector.added, QStringList{"second thoughts"});
    QCOMPARE(inspector.removed, QStringList{"second thoughts"});
    QVERIFY(controller->inspectorModel()->summaries.value(stored).journalText.isEmpty());
    // A session the cache does not hold gets no entry from a journal.
    record.sessionId = SessionId::create();
    controller->onJournalAdded(record);
    QVERIFY(!controller->inspectorModel()->summaries.contains(record.sessionId));
}

// afterConstructor() joins the inspector's controls to the window and therefore has to come after
// setInspector(). The earlier call without an inspector must do no harm and leave no connection,
// which the count of exactly one new journal confirms.
void TstDocumentController::inspectorJournalControlsReachWindow()
{
    WindowStandIn window;
    auto controller = open(m_dir->filePath(QStringLiteral("inspector.kydb")), &window);
    QTabWidget tabs;
    Inspector inspector(&controller->userModel(), controller->inspectorModel(), &tabs);
    // Before the inspector exists there is nothing to connect.
    controller->afterConstructor();
    controller->setInspector(&inspector);
    controller->afterConstructor();

    emit inspector.createJournalButton()->pressed();
    const SessionId session = SessionId::create();
    emit inspector.journalLabel()->journalPressed(session, true);
    QCOMPARE(window.addJournals, 1);
    QCOMPARE(window.journalRequests, (QList<QPair<SessionId, bool>>{{session, true}}));
}

// There is one export window at a time and the controller owns it. The QPointers turn null when
// their window is deleted, so they show its lifetime without touching freed memory.
void TstDocumentController::exportWindowIsReplaced()
{
    const QString path = currentFile(QStringLiteral("export.kydb"));
    auto controller = open(path);
    controller->onExport();
    QPointer<ExportClass> first = controller->exportWindow();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->windowTitle(), path);
    QCOMPARE(first->mode(), 17);
    QCOMPARE(first->database(), controller->database());
    controller->onExport();
    // No event loop runs between the two calls, so the old window must be deleted directly and not
    // at some later time.
    QVERIFY(!first);
    QPointer<ExportClass> second = controller->exportWindow();
    QVERIFY(second);
    controller.reset();
    QVERIFY(!second);
}

// The replay flag is off in a new controller and is set by hand here. startAgain() then reaches
// the window at once, without waiting for the event loop.
void TstDocumentController::restarterStartsReplay()
{
    WindowStandIn window;
    auto controller = open(m_dir->filePath(QStringLiteral("restart.kydb")), &window);
    QVERIFY(!controller->restarter().replay);
    controller->restarter().replay = true;
    controller->restarter().startAgain();
    QCOMPARE(window.replays, 1);
}

// The soundtrack is held back only while a web view, separate or embedded, is showing and has not
// allowed it. With no web view the permission plays no part, so the first row expects true.
void TstDocumentController::soundtrackState_data()
{
    QTest::addColumn<bool>("separate");
    QTest::addColumn<bool>("embedded");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("expected");
    QTest::newRow("no web view, not allowed") << false << false << false << true;
    QTest::newRow("separate window, not allowed") << true << false << false << false;
    QTest::newRow("separate window, allowed") << true << false << true << true;
    QTest::newRow("embedded, not allowed") << false << true << false << false;
    QTest::newRow("both, allowed") << true << true << true << true;
}

void TstDocumentController::soundtrackState()
{
    QFETCH(bool, separate);
    QFETCH(bool, embedded);
    QFETCH(bool, allowed);
    QFETCH(bool, expected);
    DocumentController::WebKitState state;
    // A state nobody has changed yet must let the soundtrack play.
    QVERIFY(state.isSoundtrackOK());
    state.separateWindow = separate;
    state.embeddedShowing = embedded;
    state.soundtrackOK = allowed;
    QCOMPARE(state.isSoundtrackOK(), expected);
}

// Supplies main() with an application object fit for widgets. The .moc file is included because
// the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TstDocumentController)
#include "tst_documentcontroller.moc"
