// The export dialog over real database files: its tree, ticking, the chosen
// order, the file name's extension, the thread's JSON and beat-interval
// files, replacing a file, a file that cannot be written, and the window's
// own session left alone while the thread reads.

#include "clienttable.h"
#include "dialogresponder.h"
#include "documentcontroller.h"
#include "exportclass.h"
#include "exportonesession.h"
#include "exportthread.h"
#include "filepanels.h"
#include "goldenfile.h"
#include "journaltable.h"
#include "messagecapture.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "signalwait.h"
#include "statistics.h"
#include "storedsessionfixture.h"
#include "testenvironment.h"
#include "usermodel.h"
#include "usersettings.h"
#include "usersfixture.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <limits>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

using Merivo::ibi_t;

namespace {

// What makeDatabase needs to store one user and that user's sessions.
struct UserRow
{
    QString first;
    QString last;
    // Start times of the user's sessions, in the order they are stored.
    QList<time_t> starts;
};

// Gives no bytes for a file that cannot be opened as well as for an empty one, so a test that
// needs the file to be there has to check for content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The named member of the first user's block of a JSON export.
QJsonValue firstBlock(const QByteArray &bytes, const QString &member)
{
    // Each step gives an empty or undefined value when the text does not parse or a member is
    // missing. A broken file therefore shows up in the caller's comparison, not here.
    return QJsonDocument::fromJson(bytes)
        .object()
        .value(QStringLiteral("export"))
        .toArray()
        .at(0)
        .toObject()
        .value(member);
}

// Whether Python's standard XML reader takes the file.
bool passesXmlTool(const QString &path)
{
    // The path goes in as an argument of its own, so quotes or spaces in it cannot disturb the
    // Python text; after -c it is sys.argv[1]. If python3 cannot be started or takes over 30
    // seconds the answer is false, so the test fails and is not skipped.
    QProcess tool;
    tool.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])"),
                path});
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// Whether Python's standard JSON reader takes the file.
bool passesJsonTool(const QString &path)
{
    QProcess tool;
    // json.tool parses the file and prints it again; the printed text is not looked at, only the
    // exit code.
    tool.start(QStringLiteral("python3"),
               {QStringLiteral("-m"), QStringLiteral("json.tool"), path});
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// Looks the tree up by its object name, which the dialog has to keep; with another name the result
// is null and the helpers built on it would crash.
QTreeWidget *treeOf(ExportClass &dialog)
{
    return dialog.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
}

// The ticks are check box widgets laid over column 0, not check states of the items, so a test has
// to go through the widget. The result is null for an item that has no check box there.
QCheckBox *boxAt(ExportClass &dialog, QTreeWidgetItem *item)
{
    return qobject_cast<QCheckBox *>(treeOf(dialog)->itemWidget(item, 0));
}

} // namespace

// Each test fills a scratch folder with a database, opens the dialog on it, ticks boxes and clicks
// Export, then reads the written file back. The order is makeDatabase or makeFixedDatabase, then
// dialog(), then the ticks, then exportTo or a click by hand with m_answer set before it. The
// controller, the folder and the recorded panel requests are shared through the members and are
// made anew for each data row.
class TstExport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noUsers();
    void tickingAUserTicksItsSessions();
    void chosenOrder();
    void extension_data();
    void extension();
    void jsonFile();
    void jsonNameNeedsEscapes();
    void rrFile();
    void replacesAnExistingFile();
    void unwritable_data();
    void unwritable();
    void windowSessionUntouched();
    void screenshot_data();
    void screenshot();
    void journalSplit_data();
    void journalSplit();
    void elementValues_data();
    void elementValues();
    void elementLayout();
    void xmlFile();
    void sessionGoneMeanwhile_data();
    void sessionGoneMeanwhile();
    void leavingWhileRunning_data();
    void leavingWhileRunning();
    void golden_data();
    void golden();
    void statisticsLineTakenAtTheClick();
    void elementOfARecord();
    void textAsTheSerialiserWrites_data();
    void textAsTheSerialiserWrites();
    void unreadableValuesStillParse_data();
    void unreadableValuesStillParse();
    void longSessionWrittenInPieces();

private:
    // Two users with two sessions each and every varying value fixed, so
    // that the files come out the same on every run.
    void makeFixedDatabase();
    // A database with these users and sessions (812 and 790 ms beats each);
    // the controller stays open as the window's.
    void makeDatabase(const QList<UserRow> &users);
    // Mode 17 is the JSON export, which also offers the beat intervals through the box "rrOnly";
    // mode 16 is the XML export.
    std::unique_ptr<ExportClass> dialog(int mode = 17);
    // Answers the save panel with `path` and clicks Export; waits for the
    // thread when one started.
    void exportTo(ExportClass &dialog, const QString &path);
    // `user` and `session` are places in the tree, from 0. Sessions stand oldest first there,
    // whatever the order they were stored in.
    QCheckBox *userBox(ExportClass &dialog, int user);
    QCheckBox *sessionBox(ExportClass &dialog, int user, int session);

    // Holds the database and the exported files, so it has to outlive the controller.
    std::unique_ptr<KyTest::ScratchDir> m_dir;
    std::unique_ptr<DocumentController> m_controller;
    // What the dialog asked of the save panel, in order; an empty list shows that the panel was
    // not opened.
    QList<FileDialogRequest> m_requests;
    QString m_answer;
    // The ids in the order of storing, user after user. This differs from the tree's order when a
    // user's start times are not given oldest first.
    QList<SessionId> m_ids;
    // Set by makeFixedDatabase alone; null in the other tests.
    std::unique_ptr<PreferencesModel> m_prefs;
};

// QtTest calls this before each test function and again before each of its data rows, so no row
// sees the database or the files of the one before.
void TstExport::init()
{
    m_dir = std::make_unique<KyTest::ScratchDir>();
    m_requests.clear();
    m_ids.clear();
    // No real panel opens: each request is noted and answered at once with what m_answer holds at
    // that moment.
    setFileDialogRunner([this](const FileDialogRequest &request) {
        m_requests << request;
        return m_answer;
    });
}

// Runs after failed tests too, and the order matters. The panel runner goes first because it
// points to this object, then the controller closes its database, and only then do the settings
// and the folder with the database file go.
void TstExport::cleanup()
{
    setFileDialogRunner(FileDialogRunner());
    m_controller.reset();
    // The settings store is known by its address, so it has to be taken out before the object is
    // deleted. A store that some other code installed is left in place.
    if (m_prefs && UserSettings::store() == m_prefs.get())
        UserSettings::install(nullptr);
    m_prefs.reset();
    m_dir.reset();
}

// Stores the users first and the sessions second, because a session needs the id of its user, and
// that id is looked up in the model once the users have been read back from the file.
void TstExport::makeDatabase(const QList<UserRow> &users)
{
    const QString path = m_dir->filePath(QStringLiteral("export.kydb"));
    m_controller = std::make_unique<DocumentController>(path, nullptr);
    QVERIFY(m_controller->isOpen());
    for (const UserRow &row : users) {
        QVERIFY(m_controller->clientTable()->addUser(UsersFixture::record(
            row.first, row.last, row.first.toLower() + QStringLiteral("@example.org"))));
    }
    QVERIFY(m_controller->clientTable()->fromDatabase());
    UserModel &model = m_controller->userModel();
    QCOMPARE(model.size(), users.size());
    for (const UserRow &row : users) {
        // The user's place in the model need not be the place in `users`, so it is searched for by
        // name. If several names match, the last one wins.
        int index = -1;
        for (int i = 0; i < model.size(); ++i) {
            if (model.getFirstAndLastNameOrEmail(i).startsWith(row.first))
                index = i;
        }
        QVERIFY(index >= 0);
        for (const time_t start : row.starts) {
            // One session object serves for all the records: it is filled anew, given its user and
            // beats, and stored before the next round. After the loop it still holds the last
            // record.
            Session &s = m_controller->primaryTable()->currentSession();
            KyTest::SessionShape shape;
            shape.start = start;
            shape.beats = 4;
            shape.scores = 3;
            KyTest::fillSession(s, shape);
            s.userId = model.userIdx2userId(index);
            // Set after fillSession so that these two beats are the ones stored. The tests rely on
            // them: a beat file says "2 points" and lists 812 and 790.
            s.liveIbi = {ibi_t(812, ibi_t::kLive, 0), ibi_t(790, ibi_t::kLive, 0)};
            const SessionId id = s.toDatabase(true, false, true, true);
            QVERIFY(!id.isNull());
            m_ids << id;
        }
    }
}

// Needs an open controller, whose database and tables the dialog works on. It is shown at once
// because several tests check whether the export hides it. The caller owns the dialog and lets it
// go before cleanup closes the controller.
std::unique_ptr<ExportClass> TstExport::dialog(int mode)
{
    auto d = std::make_unique<ExportClass>(
        m_controller->database(), m_controller->primaryTable(), m_controller->clientTable(),
        m_controller->userModel(), m_controller->cloud(), mode, QStringLiteral("title"), nullptr);
    d->show();
    return d;
}

// After the click the dialog either has a thread, which is waited for, or has none because nothing
// was chosen. A failed export also comes back from here, so the caller has to look at the file or
// the message.
void TstExport::exportTo(ExportClass &d, const QString &path)
{
    m_answer = path;
    d.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    if (ExportThread *thread = d.exportThread())
        QVERIFY(KyTest::waitUntil([&] { return thread->isFinished(); }, 10000));
    // The thread can be finished while what it reported to the dialog is still waiting in the
    // event queue. These passes let the dialog handle it, the second one taking what the first may
    // have added, before a test looks at the progress bar or the window.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QCheckBox *TstExport::userBox(ExportClass &d, int user)
{
    // The only top level item is the heading "User"; the users are its children and the sessions
    // are children of the users.
    return boxAt(d, treeOf(d)->topLevelItem(0)->child(user));
}

QCheckBox *TstExport::sessionBox(ExportClass &d, int user, int session)
{
    return boxAt(d, treeOf(d)->topLevelItem(0)->child(user)->child(session));
}

// With nothing to choose, the click has to end in one message, before the save panel is asked for
// and without a thread.
void TstExport::noUsers()
{
    makeDatabase({});
    auto d = dialog();
    QTreeWidget *tree = treeOf(*d);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("User"));
    QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
    // Has to be in place before exportTo, since the message box comes up during that call and
    // needs an answer for the test to go on.
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    exportTo(*d, m_dir->filePath(QStringLiteral("none")));
    QCOMPARE(responder.seen().size(), 1);
    QCOMPARE(responder.seen().at(0).text, QStringLiteral("Please select session(s) to export."));
    QVERIFY(m_requests.isEmpty());
    QVERIFY(!d->exportThread());
}

// A user's box passes its state on to that user's sessions in both directions and leaves the other
// user's sessions as they are.
void TstExport::tickingAUserTicksItsSessions()
{
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {1700000000, 1700001000}},
                  {QStringLiteral("Bob"), QStringLiteral("Baker"), {1700002000}}});
    auto d = dialog();
    userBox(*d, 0)->setChecked(true);
    QVERIFY(sessionBox(*d, 0, 0)->isChecked());
    QVERIFY(sessionBox(*d, 0, 1)->isChecked());
    QVERIFY(!sessionBox(*d, 1, 0)->isChecked());
    userBox(*d, 0)->setChecked(false);
    QVERIFY(!sessionBox(*d, 0, 0)->isChecked());
    QVERIFY(!sessionBox(*d, 0, 1)->isChecked());

    // A user box ticked with every session unticked by hand chooses nothing.
    userBox(*d, 0)->setChecked(true);
    sessionBox(*d, 0, 0)->setChecked(false);
    sessionBox(*d, 0, 1)->setChecked(false);
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    // What is exported follows the session boxes, so this ends like noUsers: one message and no
    // thread.
    exportTo(*d, m_dir->filePath(QStringLiteral("x")));
    QCOMPARE(responder.seen().size(), 1);
    QVERIFY(!d->exportThread());
}

// The file has to follow the tree, by user and then by time, and neither the order of storing nor
// the order of ticking.
void TstExport::chosenOrder()
{
    // Stored newest first: the tree and the file show them oldest first.
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {1700009000, 1700000000}},
                  {QStringLiteral("Bob"), QStringLiteral("Baker"), {1700005000}}});
    auto d = dialog();
    QTreeWidgetItem *ada = treeOf(*d)->topLevelItem(0)->child(0);
    QCOMPARE(ada->text(1), m_controller->userModel().getFirstAndLastNameOrEmail(0));
    QVERIFY(ada->child(0)->text(1).endsWith(QStringLiteral(" 22:13:20")));
    // Ticked in reverse order, the user box of neither.
    sessionBox(*d, 1, 0)->setChecked(true);
    // Session 1 is Ada's later one, the one stored first, because the tree has sorted them.
    sessionBox(*d, 0, 1)->setChecked(true);
    sessionBox(*d, 0, 0)->setChecked(true);
    QCheckBox *rrOnly = d->findChild<QCheckBox *>(QStringLiteral("rrOnly"));
    rrOnly->setChecked(true);
    const QString path = m_dir->filePath(QStringLiteral("order.txt"));
    exportTo(*d, path);
    // Keeps the heading lines, which begin with two dashes, and drops the beats between them, so
    // that the comparison below is about order alone.
    const QStringList headers = [&] {
        QStringList lines;
        for (const QString &line : QString::fromUtf8(readAll(path)).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("--")))
                lines << line;
        return lines;
    }();
    const UserModel &model = m_controller->userModel();
    const QString first = model.getFirstAndLastNameOrEmail(0);
    const QString second = model.getFirstAndLastNameOrEmail(1);
    // In UTC 1700000000 is 22:13:20; 9000 seconds later it is 00:43:20 the next day, and 5000
    // seconds later 23:36:40. Bob's session lies between Ada's two in time and still comes last,
    // which shows that users are kept together.
    QCOMPARE(
        headers,
        QStringList({QStringLiteral("--%1 at Tue Nov 14 22:13:20 2023 2 points").arg(first),
                     QStringLiteral("--%1 at Wed Nov 15 00:43:20 2023 2 points").arg(first),
                     QStringLiteral("--%1 at Tue Nov 14 23:36:40 2023 2 points").arg(second)}));
}

// `typed` is the name given in the panel and `written` the name the dialog makes of it.
// `panelExtension` is the suffix handed to the panel, without a dot.
void TstExport::extension_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("rrOnly");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("panelExtension");
    QTest::newRow("appended") << 17 << false << "a"
                              << "a.json"
                              << "json";
    // An extension that differs only in case counts as present: a.JSON stays and does not become
    // a.JSON.json.
    QTest::newRow("other case kept") << 17 << false << "a.JSON"
                                     << "a.JSON"
                                     << "json";
    QTest::newRow("rr only") << 17 << true << "a"
                             << "a.txt"
                             << "txt";
    // In XML mode the box is hidden but can still be ticked from code; the tick must not turn the
    // name into a.txt.
    QTest::newRow("xml whatever the hidden box") << 16 << true << "a"
                                                 << "a.xml"
                                                 << "xml";
}

void TstExport::extension()
{
    QFETCH(int, mode);
    QFETCH(bool, rrOnly);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, panelExtension);
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {1700000000}}});
    auto d = dialog(mode);
    QCheckBox *box = d->findChild<QCheckBox *>(QStringLiteral("rrOnly"));
    // isVisible needs a shown window, which dialog() sees to.
    QCOMPARE(box->isVisible(), mode == 17);
    box->setChecked(rrOnly);
    userBox(*d, 0)->setChecked(true);
    exportTo(*d, m_dir->filePath(typed));
    QCOMPARE(m_requests.size(), 1);
    QCOMPARE(m_requests.at(0).title, QStringLiteral("Export As..."));
    QCOMPARE(m_requests.at(0).defaultSuffix, panelExtension);
    // fileName holds the full path with the extension, so it can differ from what the panel
    // returned.
    QCOMPARE(d->fileName(), m_dir->filePath(written));
}

// Checks the file twice: as bytes, to hold the exact layout of tabs and line feeds, and as parsed
// JSON, to hold its content.
void TstExport::jsonFile()
{
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {1700000000, 1700001000}},
                  {QStringLiteral("Bob"), QStringLiteral("Baker"), {1700002000}}});
    auto d = dialog();
    userBox(*d, 0)->setChecked(true);
    userBox(*d, 1)->setChecked(true);
    QProgressBar *bar = d->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    QList<int> values;
    // Connected before the click so that no change of the bar is missed.
    connect(bar, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
    const QString path = m_dir->filePath(QStringLiteral("all.json"));
    exportTo(*d, path);
    // Only the end shows a value.
    QCOMPARE(values, QList<int>({1000000}));
    // A successful export closes the dialog by itself; unwritable checks that a failed one leaves
    // it open.
    QVERIFY(!d->isVisible());
    const QByteArray bytes = readAll(path);
    // These three checks pin the start of the file, its end, and the joint between two user
    // blocks, where a comma and a tab follow the closing brace.
    QVERIFY(bytes.startsWith("{\n\t\"export\":[\n\t{\n\t\"user\":{"));
    QVERIFY(bytes.endsWith("\n\t]}\n]}"));
    QVERIFY(bytes.contains("]},\t{\n\t\"user\":"));
    // A user's password and token must not get into the file, and the statistics stay out as well.
    QVERIFY(!bytes.contains("\"Password\""));
    QVERIFY(!bytes.contains("\"Token\""));
    QVERIFY(!bytes.contains("\"Statistics\""));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray blocks = doc.object().value(QStringLiteral("export")).toArray();
    QCOMPARE(blocks.size(), 2);
    const UserModel &model = m_controller->userModel();
    for (int i = 0; i < 2; ++i) {
        const QJsonObject user = blocks.at(i).toObject().value(QStringLiteral("user")).toObject();
        // An exact count, so a field added to or dropped from the user block fails here even if
        // the checks below still hold.
        QCOMPARE(user.keys().size(), 9);
        QCOMPARE(user.value(QStringLiteral("DeviceUuid")).toString(),
                 m_controller->cloud()->deviceId().toString());
        QCOMPARE(user.value(QStringLiteral("Email")).toString(), model.userAt(i)->identity().email);
    }
    const QJsonArray adaSessions =
        blocks.at(0).toObject().value(QStringLiteral("sessions")).toArray();
    QCOMPARE(adaSessions.size(), 2);
    // The date is a number made of year, month and day: 1700000000 falls on 14 November 2023,
    // which gives 20231114.
    QCOMPARE(adaSessions.at(0).toObject().value(QStringLiteral("LocalDate")).toInt(), 20231114);
    QCOMPARE(blocks.at(1).toObject().value(QStringLiteral("sessions")).toArray().size(), 1);
    // The text passes a standard JSON reader as well.
    QVERIFY(passesJsonTool(path));
}

// The first name holds a quote, a backslash and a tab, which JSON text cannot carry as they are.
// makeDatabase puts the same characters into the e-mail address, so two fields need the escapes.
void TstExport::jsonNameNeedsEscapes()
{
    makeDatabase({{QStringLiteral("A\"d\\a\tx"), QStringLiteral("L"), {1700000000}}});
    auto d = dialog();
    userBox(*d, 0)->setChecked(true);
    const QString path = m_dir->filePath(QStringLiteral("escaped.json"));
    exportTo(*d, path);
    QCOMPARE(firstBlock(readAll(path), QStringLiteral("user"))
                 .toObject()
                 .value(QStringLiteral("FirstName"))
                 .toString(),
             QStringLiteral("A\"d\\a\tx"));
    QVERIFY(passesJsonTool(path));
}

// Covers letters outside ASCII, which have to be written as UTF-8, and a session without beats.
void TstExport::rrFile()
{
    makeDatabase({{QStringLiteral("Zoë"), QStringLiteral("Ångström"), {1700000000, 1700001000}}});
    // The second session has no live beats.
    QVERIFY(PrimaryTable::updateDatabase(m_ids.at(1), {QStringLiteral("LiveIBI")}, {QVariant()},
                                         m_controller->database()));
    auto d = dialog();
    d->findChild<QCheckBox *>(QStringLiteral("rrOnly"))->setChecked(true);
    userBox(*d, 0)->setChecked(true);
    const QString path = m_dir->filePath(QStringLiteral("beats.txt"));
    exportTo(*d, path);
    const QString name = m_controller->userModel().getFirstAndLastNameOrEmail(0);
    QVERIFY(name.contains(QStringLiteral("Zoë")));
    // The second session starts 1000 seconds, or 16 minutes and 40 seconds, after 22:13:20, so at
    // 22:30:00. Without beats it still gets its heading, with 0 points and no lines after it.
    const QByteArray expected = QStringLiteral("--%1 at Tue Nov 14 22:13:20 2023 2 points\n"
                                               "812\n790\n"
                                               "--%1 at Tue Nov 14 22:30:00 2023 0 points\n")
                                    .arg(name)
                                    .toUtf8();
    QCOMPARE(readAll(path), expected);
}

void TstExport::replacesAnExistingFile()
{
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {1700000000}}});
    const QString path = m_dir->filePath(QStringLiteral("old.txt"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Much longer than the export, so that a file written over without being cut would still
        // end in old bytes.
        old.write(QByteArray(5000, 'x'));
    }
    auto d = dialog();
    d->findChild<QCheckBox *>(QStringLiteral("rrOnly"))->setChecked(true);
    userBox(*d, 0)->setChecked(true);
    exportTo(*d, path);
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith("--"));
    // Looks for eleven x in a row, which only the old content can supply; a single x could come
    // from elsewhere.
    QVERIFY(!bytes.contains('x' + QByteArray(10, 'x')));
    QVERIFY(bytes.endsWith("812\n790\n"));
}

void TstExport::unwritable_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("file size limit") << "size";
    QTest::newRow("folder missing") << "missing";
}

// Whatever stops the writing, the user must be told which file it was, the dialog must stay
// usable, and the target must be as it was before: the old file unchanged, or no file at all.
void TstExport::unwritable()
{
    QFETCH(QString, failure);
    // The superuser may write into a read-only folder, so the export would succeed and the row
    // would test nothing.
    if (failure == QLatin1String("read-only") && ::geteuid() == 0)
        QSKIP("permissions do not hold the superuser back");
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {1700000000}}});
    QDir(m_dir->path()).mkdir(QStringLiteral("target"));
    const QString folder = m_dir->filePath(
        failure == QLatin1String("missing") ? QStringLiteral("absent") : QStringLiteral("target"));
    const QString path = folder + QStringLiteral("/kept.json");
    // Stays empty when there was no file to begin with; the last check uses that to choose what to
    // compare.
    QByteArray before;
    if (failure != QLatin1String("missing")) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
        old.close();
        before = QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
    }
    if (failure == QLatin1String("read-only"))
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // A full disk: writes past the limit fail instead of raising the signal.
    struct rlimit saved = {};
    if (failure == QLatin1String("size")) {
        std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        // 64 bytes let an export begin and then fail part way. Only the soft limit is lowered, so
        // the process may raise it again. The limit holds for the whole process, and so for the
        // thread.
        small.rlim_cur = 64;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    auto d = dialog();
    userBox(*d, 0)->setChecked(true);
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    exportTo(*d, path);
    // The result is kept and checked later because QVERIFY returns from the test at once. The
    // limit and the folder's permissions have to be restored first, or the following rows and the
    // removal of the scratch folder would suffer from them.
    const bool boxShown = KyTest::waitUntil([&] { return !responder.seen().isEmpty(); }, 5000);
    if (failure == QLatin1String("size"))
        ::setrlimit(RLIMIT_FSIZE, &saved);
    if (failure == QLatin1String("read-only"))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(boxShown);
    QVERIFY(responder.seen().at(0).text.contains(QDir::toNativeSeparators(path)));
    // After a failure the window stays and Export is enabled again, so another target can be
    // chosen.
    QVERIFY(d->isVisible());
    QVERIFY(d->findChild<QPushButton *>(QStringLiteral("pushButton"))->isEnabled());
    if (before.isEmpty())
        QVERIFY(!QFile::exists(path));
    else
        QCOMPARE(QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256), before);
}

// The thread reads sessions while the window may hold one of its own, here with a single beat of
// 1000 ms. The stored sessions have two beats each, so had one of them been loaded into the
// window's object, the size below would be 2.
void TstExport::windowSessionUntouched()
{
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {1700000000, 1700001000}}});
    Session &current = m_controller->primaryTable()->currentSession();
    current.reset();
    current.liveIbi = {ibi_t(1000, ibi_t::kLive, 0)};
    auto d = dialog();
    userBox(*d, 0)->setChecked(true);
    exportTo(*d, m_dir->filePath(QStringLiteral("both.json")));
    QCOMPARE(current.liveIbi.size(), 1);
    QCOMPARE(current.liveIbi.at(0).ibi, 1000.0);
    // The window's database connection must survive the end of the thread, which works through a
    // connection of its own.
    QVERIFY(m_controller->database()->isOpen());
    // The thread's own connection is gone with it.
    for (const QString &name : QSqlDatabase::connectionNames())
        QVERIFY2(!name.startsWith(QStringLiteral("export-")), qPrintable(name));
}

void TstExport::screenshot_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("file");
    QTest::newRow("json and beat intervals") << 17 << "export-dialog.png";
    QTest::newRow("xml") << 16 << "export-dialog-xml.png";
}

// The picture is saved for people to look at and is not compared with anything; the checks around
// it cover the size, the title and the visible parts.
void TstExport::screenshot()
{
    QFETCH(int, mode);
    QFETCH(QString, file);
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {1700000000, 1700001000}},
                  {QStringLiteral("Bob"), QStringLiteral("Baker"), {1700002000}}});
    auto d = dialog(mode);
    // Opened so that the picture shows session rows as well as user rows.
    treeOf(*d)->topLevelItem(0)->child(0)->setExpanded(true);
    userBox(*d, 0)->setChecked(true);
    QCOMPARE(d->size(), QSize(411, 465));
    QCOMPARE(d->windowTitle(), QStringLiteral("title"));
    QVERIFY(!d->findChild<QProgressBar *>(QStringLiteral("progressBar"))->isVisible());
    // Gives the event loop time to lay out and paint the window before it is grabbed.
    QTest::qWait(50);
    const QImage image = d->grab().toImage();
    QVERIFY(QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR)));
    QVERIFY(image.save(QStringLiteral(KY_SCREENSHOT_DIR "/") + file));
    // The box "RR only" is there only for the JSON export.
    QCheckBox *rrOnly = d->findChild<QCheckBox *>(QStringLiteral("rrOnly"));
    QCOMPARE(rrOnly->isVisible(), mode == 17);
    // The user's box sits in its row's first cell, ticked.
    QTreeWidget *tree = treeOf(*d);
    // Both rectangles are measured from the tree's viewport, which is the parent of widgets set on
    // items, so they can be compared directly.
    const QRect cell = tree->visualItemRect(tree->topLevelItem(0)->child(0));
    QCheckBox *box = userBox(*d, 0);
    QVERIFY(box->isVisible() && box->isChecked());
    QVERIFY(cell.intersects(box->geometry()));
}

namespace {

// The serialised Session element of a record, as the file holds it.
QString elementText(const Session &session, const QString &journal)
{
    // Wraps the Session in the same two outer elements as an export. The serialiser indents by one
    // space a level: Client has one, Session two and the fields of a session three, which is why
    // the expected texts begin with three spaces.
    QDomDocument document(QStringLiteral("KyronaDatabase"));
    QDomElement root = document.createElement(QStringLiteral("KyronaDatabase"));
    document.appendChild(root);
    QDomElement client = document.createElement(QStringLiteral("Client"));
    root.appendChild(client);
    client.appendChild(ExportOneSession::element(document, session, journal, 1));
    return QString::fromUtf8(document.toByteArray(1));
}

// Takes the first element of that name in document order. The result is empty when there is none
// or when the text does not parse.
QString childText(const QString &xml, const QString &name)
{
    QDomDocument document;
    document.setContent(xml);
    return document.elementsByTagName(name).at(0).toElement().text();
}

} // namespace

// The first line of a journal entry becomes the title and everything after its line feed the
// comment.
void TstExport::journalSplit_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("comment");
    QTest::newRow("three lines") << "A\nB\nC"
                                 << "A"
                                 << "B\nC";
    QTest::newRow("one line") << "A"
                              << "A"
                              << "";
    // A line feed at the very start does not split the text: all of "\nA" goes into the title and
    // the comment is empty.
    QTest::newRow("leading line feed") << "\nA"
                                       << "\nA"
                                       << "";
    QTest::newRow("none") << ""
                          << ""
                          << "";
}

void TstExport::journalSplit()
{
    QFETCH(QString, journal);
    QFETCH(QString, title);
    QFETCH(QString, comment);
    Session session;
    const QString xml = elementText(session, journal);
    // An empty title or comment is written as a start tag and an end tag, not as one closed tag,
    // so the last row expects <Title></Title>.
    QVERIFY(xml.contains(QStringLiteral("   <Title>") + title + QStringLiteral("</Title>\n")));
    QVERIFY(
        xml.contains(QStringLiteral("   <Comment>") + comment + QStringLiteral("</Comment>\n")));
}

// The second figure is the natural logarithm of one plus the first, to six significant digits: ln
// 1.1 is 0.0953102 and ln 2.5 is 0.916291. A negative parameter gives 0, where the logarithm of
// 0.5 would be negative.
void TstExport::elementValues_data()
{
    QTest::addColumn<double>("parameter");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("cp");
    QTest::newRow("0.1") << 0.1 << "0.1"
                         << "0.0953102";
    QTest::newRow("negative") << -0.5 << "-0.5"
                              << "0";
    QTest::newRow("1.5") << 1.5 << "1.5"
                         << "0.916291";
}

void TstExport::elementValues()
{
    QFETCH(double, parameter);
    QFETCH(QString, param);
    QFETCH(QString, cp);
    Session session;
    // As a float 0.1 is slightly more than 0.1, about 0.1000000015; the text has to read 0.1 all
    // the same.
    session.entrainmentParameter = {float(parameter)};
    const QString xml = elementText(session, QString());
    QVERIFY(xml.contains(QStringLiteral("   <EntrainmentParameters number=\"1\">\n"
                                        "    <Param>%1</Param>\n"
                                        "   </EntrainmentParameters>\n")
                             .arg(param)));
    QVERIFY(xml.contains(QStringLiteral("   <CoherenceParameter number=\"1\">\n"
                                        "    <CP>%1</CP>\n"
                                        "   </CoherenceParameter>\n")
                             .arg(cp)));
}

// One record with values at the edges of each kind of field, checked piece by piece, so that a
// failure names the field and not just a difference in the file.
void TstExport::elementLayout()
{
    Session session;
    session.dateCreated = 0;
    session.lastModified = -1;
    session.entrainmentInterval = 5.0;
    session.pctMedium = 0.1f;
    session.liveIbi = {ibi_t(857.9, ibi_t::kLive, 0)};
    session.sampledIbi = {ibi_t(857.9, ibi_t::kResampled, 0)};
    session.accumZoneScore = {1, 2, 3};
    session.zoneScore = QByteArray("\x01\x02", 2);
    const QString xml = elementText(session, QStringLiteral("a < b & c\r\nrest"));
    QVERIFY(xml.startsWith(QStringLiteral("<!DOCTYPE KyronaDatabase>\n<KyronaDatabase>\n"
                                          " <Client>\n  <Session Id=\"1\">\n"
                                          "   <TestRecID>1</TestRecID>\n")));
    // Midnight is written as 12 am, and the number itself stays next to its formatted form.
    QVERIFY(xml.contains(
        QStringLiteral("   <DateCreated Formatted=\"1 Jan 1970 12:00:00 am\">0</DateCreated>\n")));
    // The formatted form takes the time as an unsigned number of 32 bits: -1 becomes 4294967295
    // seconds, which is 7 February 2106. The element's text keeps -1.
    QVERIFY(xml.contains(QStringLiteral(
        "   <LastModified Formatted=\"7 Feb 2106 06:28:15 am\">-1</LastModified>\n")));
    // The journal is cut at the line feed alone, so the carriage return before it stays at the end
    // of the title, written as a character reference.
    QVERIFY(xml.contains(QStringLiteral("   <Title>a &lt; b &amp; c&#xd;</Title>\n"
                                        "   <Comment>rest</Comment>\n")));
    // The interval is held in seconds and written in milliseconds: 5.0 gives 5000.
    QVERIFY(xml.contains(
        QStringLiteral("   <EntrainmentIntervalTime>5000</EntrainmentIntervalTime>\n")));
    QVERIFY(xml.contains(QStringLiteral("   <PctMedium>0.1</PctMedium>\n")));
    // An empty list is one closed tag with the number 0, unlike an empty text.
    QVERIFY(xml.contains(QStringLiteral("   <Pulses number=\"0\"/>\n")));
    QVERIFY(xml.contains(QStringLiteral("   <AccumulatedZoneScores number=\"3\">\n"
                                        "    <Score>1</Score>\n    <Score>2</Score>\n"
                                        "    <Score>3</Score>\n   </AccumulatedZoneScores>\n"
                                        "   <ZoneScores number=\"2\">\n")));
    // A live beat loses its fraction, 857.9 to 857, while a resampled one keeps it.
    QVERIFY(xml.contains(QStringLiteral("    <LiveIBI>857</LiveIBI>\n")));
    QVERIFY(xml.contains(QStringLiteral("    <SampledIBI>857.9</SampledIBI>\n")));
    QVERIFY(xml.endsWith(QStringLiteral("  </Session>\n </Client>\n</KyronaDatabase>\n")));
}

// Clients are numbered from 1 through the file, and sessions from 1 again within each client.
void TstExport::xmlFile()
{
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {1700000000, 1700001000}},
                  {QStringLiteral("Bob"), QStringLiteral("Baker"), {1700002000, 1700003000}}});
    auto d = dialog(16);
    userBox(*d, 0)->setChecked(true);
    userBox(*d, 1)->setChecked(true);
    // Ticking Bob's box ticked both of his sessions; this takes the later one out, which leaves
    // three sessions in all.
    sessionBox(*d, 1, 1)->setChecked(false);
    QProgressBar *bar = d->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    QList<int> values;
    connect(bar, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
    const QString path = m_dir->filePath(QStringLiteral("v2"));
    exportTo(*d, path);
    // Three sessions are exported, so the bar goes through 0, 1 and 2 and then to its end value.
    // The JSON export in jsonFile shows the end value only.
    QCOMPARE(values, QList<int>({0, 1, 2, 1000000}));
    QVERIFY(!d->isVisible());
    const QByteArray bytes = readAll(path + QStringLiteral(".xml"));
    QVERIFY(bytes.startsWith("<!DOCTYPE KyronaDatabase>\n<KyronaDatabase>\n <Client Id=\"1\">\n"
                             "  <ClientRecID>1</ClientRecID>\n  <FirstName>Ada</FirstName>\n"));
    QDomDocument document;
    QVERIFY(document.setContent(bytes));
    const QDomNodeList clients = document.documentElement().childNodes();
    QCOMPARE(clients.size(), 2);
    const QList<int> perClient = {2, 1};
    for (int i = 0; i < clients.size(); ++i) {
        const QDomElement client = clients.at(i).toElement();
        QCOMPARE(client.attribute(QStringLiteral("Id")), QString::number(i + 1));
        const QDomNodeList sessions = client.elementsByTagName(QStringLiteral("Session"));
        QCOMPARE(sessions.size(), perClient.at(i));
        for (int k = 0; k < sessions.size(); ++k) {
            const QDomElement session = sessions.at(k).toElement();
            QCOMPARE(session.attribute(QStringLiteral("Id")), QString::number(k + 1));
            QCOMPARE(session.firstChildElement(QStringLiteral("TestRecID")).text(),
                     QString::number(k + 1));
        }
    }
    // The first live beat in the file is the first one of Ada's oldest session.
    QCOMPARE(childText(QString::fromUtf8(bytes), QStringLiteral("LiveIBI")), QStringLiteral("812"));
}

void TstExport::sessionGoneMeanwhile_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("rrOnly");
    QTest::newRow("json") << 17 << false;
    QTest::newRow("rr") << 17 << true;
    QTest::newRow("xml") << 16 << false;
}

// The dialog keeps the ids it read when it was opened, so a session can be deleted between the
// tick and the click. Beat and JSON files leave such a session out; the XML file keeps an element
// for it.
void TstExport::sessionGoneMeanwhile()
{
    QFETCH(int, mode);
    QFETCH(bool, rrOnly);
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {1700000000, 1700001000}}});
    auto d = dialog(mode);
    d->findChild<QCheckBox *>(QStringLiteral("rrOnly"))->setChecked(rrOnly);
    userBox(*d, 0)->setChecked(true);
    // Deleted after the box was ticked, so that the dialog still asks for it. This is the session
    // of 22:13:20; the one of 22:30:00 remains.
    m_controller->primaryTable()->deleteSession(m_ids.at(0));
    const QString path = m_dir->filePath(QStringLiteral("gone"));
    exportTo(*d, path);
    // The typed name has no extension, so the name of the written file has to come from the
    // dialog.
    const QByteArray bytes = readAll(d->fileName());
    if (mode == 16) {
        // The element stays, built from an empty record.
        QDomDocument document;
        QVERIFY(document.setContent(bytes));
        QCOMPARE(document.elementsByTagName(QStringLiteral("Session")).size(), 2);
    } else if (rrOnly) {
        QVERIFY(bytes.startsWith("--"));
        QCOMPARE(bytes.count("points\n"), 1);
        QVERIFY(bytes.contains("22:30:00"));
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        // The missing session must not leave a stray comma behind, which would make the text
        // invalid.
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray sessions = doc.object()
                                        .value(QStringLiteral("export"))
                                        .toArray()
                                        .at(0)
                                        .toObject()
                                        .value(QStringLiteral("sessions"))
                                        .toArray();
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions.at(0).toObject().value(QStringLiteral("SessionUuid")).toString(),
                 m_ids.at(1).toString());
    }
}

void TstExport::leavingWhileRunning_data()
{
    QTest::addColumn<QString>("leaving");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("dialog deleted") << "dialog";
    // The document's own dialog, which goes with its controller.
    QTest::newRow("window closed") << "window";
}

// Neither cancelling nor deleting the dialog nor closing the document may cut an export short: in
// each case the file has to turn up with all its sessions.
void TstExport::leavingWhileRunning()
{
    QFETCH(QString, leaving);
    // Forty sessions, so that the thread still has work to do when the dialog is left right after
    // the click.
    QList<time_t> starts;
    for (int i = 0; i < 40; ++i)
        starts << time_t(1700000000 + 1000 * i);
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), starts}});
    std::unique_ptr<ExportClass> own;
    ExportClass *d = nullptr;
    if (leaving == QLatin1String("window")) {
        // Here the controller makes and owns the dialog, so `own` stays empty and `d` only points
        // to it.
        m_controller->onExport();
        d = m_controller->exportWindow();
    } else {
        own = dialog();
        d = own.get();
    }
    QVERIFY(d);
    userBox(*d, 0)->setChecked(true);
    const QString path = m_dir->filePath(QStringLiteral("running.json"));
    m_answer = path;
    // Clicked by hand, because exportTo would wait for the thread to end.
    d->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    QVERIFY(d->exportThread());
    // Export is refused while its thread runs.
    ExportThread *running = d->exportThread();
    QVERIFY(!d->findChild<QPushButton *>(QStringLiteral("pushButton"))->isEnabled());
    if (leaving == QLatin1String("dialog")) {
        // From here on `d` points to a deleted dialog, as it does after the controller goes in the
        // next branch. Only the cancel branch may still use it.
        own.reset();
    } else if (leaving == QLatin1String("window")) {
        m_controller.reset();
    } else {
        d->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        QVERIFY(!d->isVisible());
        QVERIFY(KyTest::waitUntil([&] { return running->isFinished(); }, 10000));
        // Cancel hides the window but lets the thread run to its end, and the dialog keeps the
        // thread object afterwards.
        QCOMPARE(d->exportThread(), running);
    }
    QVERIFY(KyTest::waitUntil([&] { return QFile::exists(path); }, 10000));
    // The file is read as soon as it exists, so it must appear under its final name only when it
    // is complete. A file filled in place could be caught here with fewer than 40 sessions.
    QCOMPARE(firstBlock(readAll(path), QStringLiteral("sessions")).toArray().size(), 40);
}

namespace {

// Compares `bytes` with the named file under golden/, or stores them there
// when golden files are being written.
void compareGoldenBytes(const QByteArray &bytes, const QString &file)
{
    // When golden files are being written the bytes are stored and nothing is compared, so such a
    // run says nothing about whether the output is right.
    const QString golden = QStringLiteral(KY_GOLDEN_DIR "/") + file;
    if (KyTest::writingGolden()) {
        QFile out(golden);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return;
    }
    // An absent golden file reads as empty, and the check that follows then fails with its path.
    const QByteArray want = readAll(golden);
    QVERIFY2(!want.isEmpty(), qPrintable(golden));
    if (bytes == want)
        return;
    // The first differing line, to see what changed.
    const QList<QByteArray> got = bytes.split('\n');
    const QList<QByteArray> expected = want.split('\n');
    // QVERIFY2 returns at the first line that differs, so one line is reported and not the whole
    // file. Both texts go into one call of arg so that a percent sign in the first is not taken as
    // a place for the second.
    for (int i = 0; i < std::min(got.size(), expected.size()); ++i)
        QVERIFY2(
            got.at(i) == expected.at(i),
            qPrintable(QStringLiteral("%1 line %2: %3 instead of %4")
                           .arg(file)
                           .arg(i + 1)
                           .arg(QString::fromUtf8(got.at(i)), QString::fromUtf8(expected.at(i)))));
    // Reached when one text is the beginning of the other; then only the number of lines differs.
    QCOMPARE(got.size(), expected.size());
}

} // namespace

void TstExport::makeFixedDatabase()
{
    // The device id the records carry comes from the settings.
    m_prefs = std::make_unique<PreferencesModel>();
    m_prefs->set(PrefStrings::SYNC_DEVICE_ID,
                 QStringLiteral("0f0e0d0c-0b0a-4909-8807-060504030201"));
    // Installed before the controller is made, as the device id has to be in the settings by then;
    // the check below confirms that it was taken over.
    UserSettings::install(m_prefs.get());
    const QString path = m_dir->filePath(QStringLiteral("fixed.kydb"));
    m_controller = std::make_unique<DocumentController>(path, nullptr);
    QVERIFY(m_controller->isOpen());
    QCOMPARE(m_controller->cloud()->deviceId().toString(),
             QStringLiteral("0f0e0d0c-0b0a-4909-8807-060504030201"));
    UserClass::ConstMembers zoe = UsersFixture::identity(
        QStringLiteral("Zoë"), QStringLiteral("Ångström"), QStringLiteral("zoe@example.org"));
    zoe.dateOfBirth = 19800214;
    zoe.sex = 1;
    UserClass::ConstMembers bob = UsersFixture::identity(
        QStringLiteral("Bob"), QStringLiteral("<Baker> & Sons"), QStringLiteral("bob@example.org"));
    const UserClass other = UsersFixture::record(QString(), QString(), QString());
    QVERIFY(m_controller->clientTable()->addUser(UserClass(zoe, other)));
    QVERIFY(m_controller->clientTable()->addUser(UserClass(bob, other)));
    QSqlDatabase &db = *m_controller->database();
    // Storing a user gives the row values that change from run to run, such as its dates. They are
    // overwritten in the database, where the next fromDatabase call picks them up.
    QVERIFY(UsersFixture::exec(db, QStringLiteral("update User set DateCreated = 1600000000, "
                                                  "DateUpdated = 1600000500, TimeCorrection = "
                                                  "-1.5, SyncUuid = "
                                                  "'aaaaaaaa-0000-4000-8000-000000000001' "
                                                  "where Email = 'zoe@example.org'")));
    QVERIFY(UsersFixture::exec(db, QStringLiteral("update User set DateCreated = 1600000100, "
                                                  "DateUpdated = 1600000600, BRecent = 1 "
                                                  "where Email = 'bob@example.org'")));
    // A settings text of its own: the stored one lists attributes in no fixed
    // order.
    QVERIFY(UsersFixture::exec(
        db, QStringLiteral("update User set Settings = :settings"),
        {{QStringLiteral(":settings"), QStringLiteral("<!DOCTYPE settings>\n<Settings>\n <User>\n  "
                                                      "<Note Text=\"a &amp; b &lt; c\"/>\n "
                                                      "</User>\n</Settings>\n")}}));
    // Comes after all the updates; read earlier, the model would still hold the values from before
    // them.
    QVERIFY(m_controller->clientTable()->fromDatabase());
    const UserModel &model = m_controller->userModel();
    QCOMPARE(model.size(), 2);

    struct Fixed
    {
        // The place in the model, which is not taken from the order of adding.
        int user;
        const char *id;
        time_t start;
        bool beats;
        // Null means that no journal entry is stored at all, which is not the same as an entry
        // with empty text.
        const char *journal;
    };
    const Fixed sessions[] = {
        {0, "11111111-1111-4111-8111-111111111111", 1700000000, true, "A\nB\nC"},
        {0, "22222222-2222-4222-8222-222222222222", 1700003600, false,
         "\nFirst <line> & more\r\nSecond"},
        {1, "33333333-3333-4333-8333-333333333333", 1700100000, true, nullptr},
        {1, "44444444-4444-4444-8444-444444444444", 1700200000, true, "One line"},
    };
    for (const Fixed &fixed : sessions) {
        Session &s = m_controller->primaryTable()->currentSession();
        KyTest::SessionShape shape;
        shape.start = fixed.start;
        shape.beats = fixed.beats ? 4 : 0;
        shape.scores = fixed.beats ? 3 : 0;
        KyTest::fillSession(s, shape);
        // A given id in place of a fresh one, since the ids are part of the files.
        s.sessionId = SessionId(KyUuid(QString::fromLatin1(fixed.id)));
        s.userId = model.userIdx2userId(fixed.user);
        // The session without beats also goes without entrainment parameters, so that the files
        // cover empty lists.
        if (fixed.beats) {
            s.liveIbi = {ibi_t(812, ibi_t::kLive, 0), ibi_t(790, ibi_t::kLive, 0)};
            s.entrainmentParameter = {-0.5f, 1.5f, 0.1f};
        }
        // Picks the first session by its start time. It alone gets a creation time of 0 and a tag
        // whose title has a percent sign in it.
        if (fixed.start == 1700000000) {
            s.dateCreated = 0;
            s.lastModified = fixed.start + 900;
            s.tags << SessionTag{30.0, QStringLiteral("Calm 100%"), QString()};
        } else {
            s.dateCreated = fixed.start + 700;
            s.lastModified = fixed.start + 900;
        }
        s.entrainmentInterval = 5.0;
        // A float cannot hold values such as 0.1 or 49.6 exactly, so the golden files also fix how
        // many digits are written.
        s.pctMedium = 0.1f;
        s.pctHigh = 49.6f;
        s.achievement = 1234;
        s.avgCoherence = 1.25f;
        s.latitude = 47.3769f;
        s.longitude = 8.5417f;
        s.deviceDescription.coreModuleVersion = QStringLiteral("2.1");
        s.deviceDescription.sensorVersion = QStringLiteral("S7");
        s.deviceDescription.devDescr = QStringLiteral("Pulse sensor");
        // The first argument is false, unlike in makeDatabase, and the id set above has to come
        // back unchanged.
        const SessionId id = s.toDatabase(false, false, true, true);
        QCOMPARE(id.toString(), QString::fromLatin1(fixed.id));
        m_ids << id;
        if (fixed.journal) {
            // The entry is added by SQL, with fixed times. Its own id is random, so the golden
            // files would differ on each run if an export wrote it out.
            QVERIFY(UsersFixture::exec(
                db,
                QStringLiteral("insert into Journal (JournalUuid, UserUuid, SessionUuid, "
                               "DateCreated, LastModified, Mood, Content, DeleteFlag) values "
                               "(:journal, :user, :session, 1, 2, '', :content, null)"),
                {{QStringLiteral(":journal"), KyUuid(QUuid::createUuid()).toString()},
                 {QStringLiteral(":user"), s.userId.toString()},
                 {QStringLiteral(":session"), id.toString()},
                 {QStringLiteral(":content"), QString::fromUtf8(fixed.journal)}}));
        }
    }
    // Leaves the window without a session, so that the last one filled is not lying in memory when
    // the export runs.
    m_controller->primaryTable()->currentSession().reset();
}

void TstExport::golden_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("rrOnly");
    // Session boxes ticked, as (user, session) pairs.
    QTest::addColumn<QList<QPoint>>("ticked");
    QTest::addColumn<QString>("file");
    QTest::newRow("json, one user with and without beats")
        << 17 << false << QList<QPoint>{{0, 0}, {0, 1}} << "one-user.json";
    QTest::newRow("json, two users")
        << 17 << false << QList<QPoint>{{0, 0}, {1, 1}} << "two-users.json";
    QTest::newRow("beat intervals")
        << 17 << true << QList<QPoint>{{0, 0}, {0, 1}, {1, 0}} << "beats.txt";
    QTest::newRow("xml") << 16 << false << QList<QPoint>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}
                         << "two-users.xml";
}

void TstExport::golden()
{
    QFETCH(int, mode);
    QFETCH(bool, rrOnly);
    QFETCH(QList<QPoint>, ticked);
    QFETCH(QString, file);
    makeFixedDatabase();
    auto d = dialog(mode);
    d->findChild<QCheckBox *>(QStringLiteral("rrOnly"))->setChecked(rrOnly);
    for (const QPoint &box : ticked)
        sessionBox(*d, box.x(), box.y())->setChecked(true);
    // The golden file's name already has the right extension, so the dialog writes to exactly this
    // path.
    const QString path = m_dir->filePath(file);
    exportTo(*d, path);
    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.isEmpty());
    compareGoldenBytes(bytes, file);
    // A failed check in compareGoldenBytes returns from that function only, so the test has to ask
    // before it goes on.
    if (QTest::currentTestFailed())
        return;
    if (file.endsWith(QLatin1String(".json")))
        QVERIFY(passesJsonTool(path));
}

// The usage figures logged with each session have to be those of the moment of the click, even
// though the window changes its counters while the thread is at work.
void TstExport::statisticsLineTakenAtTheClick()
{
    QList<time_t> starts;
    for (int i = 0; i < 30; ++i)
        starts << time_t(1700000000 + 1000 * i);
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), starts}});
    Statistics &counters = m_controller->statistics();
    // The state that the log lines have to show, as "Game":3.
    counters.noteApplet(QStringLiteral("https://example.org/balloon.html"));
    KyTest::MessageCapture log;
    auto d = dialog();
    userBox(*d, 0)->setChecked(true);
    const QString path = m_dir->filePath(QStringLiteral("stats.json"));
    m_answer = path;
    // Clicked by hand so that the counters can be changed before the thread is waited for, which
    // exportTo would not allow.
    d->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    ExportThread *thread = d->exportThread();
    QVERIFY(thread);
    // The window goes on counting while the thread writes.
    counters.game = 0;
    counters.noteApplet(QStringLiteral("https://example.org/garden.html"));
    counters.setGraphFlag(Statistics::Pulse);
    QVERIFY(KyTest::waitUntil([&] { return thread->isFinished(); }, 10000));
    QCoreApplication::processEvents();
    int lines = 0;
    for (const KyTest::MessageCapture::Line &line : log.lines()) {
        if (!line.text.contains(QStringLiteral("Not sending statistics to server")))
            continue;
        ++lines;
        // The closing brace directly after the 3 matters: the second applet or the graph flag,
        // both noted after the click, would add to the text or change it.
        QVERIFY2(line.text.contains(QStringLiteral("\"UsageStats\": {\n\t\"Game\":3}")),
                 qPrintable(line.text));
    }
    // One line for each of the thirty sessions, so the check above cannot pass for want of lines.
    QCOMPARE(lines, 30);
}

void TstExport::elementOfARecord()
{
    // Values a record can hold that a stored session cannot: fractions of a
    // millisecond and a time of -1.
    Session session;
    session.dateCreated = 0;
    session.lastModified = -1;
    session.ibiStartTime = 1700000000;
    session.entrainmentInterval = 5.0;
    session.pctMedium = 0.1f;
    // A number of seven digits here and a very small one in the next line, where the choice of
    // number format shows in the text.
    session.pctHigh = 1234567.0f;
    session.avgCoherence = 0.00001f;
    session.achievement = -1;
    session.challengeLevel = 3;
    session.deviceDescription.coreModuleVersion = QStringLiteral("a&b");
    session.pulse = {-5, 700};
    // With a negative fraction, cutting it off gives -3 and rounding down gives -4, so the golden
    // file tells the two apart.
    session.liveIbi = {ibi_t(857.9, ibi_t::kLive, 0), ibi_t(-3.7, ibi_t::kLive, 0)};
    session.sampledIbi = {ibi_t(857.9, ibi_t::kResampled, 0)};
    session.accumZoneScore = {1, 2, 3};
    // The second byte is 255 as an unsigned number and -1 as a signed one; the golden file fixes
    // which is written.
    session.zoneScore = QByteArray("\x01\xff", 2);
    session.entrainmentParameter = {-0.5f, 1.5f};
    compareGoldenBytes(elementText(session, QStringLiteral("a < b & c\r\nrest\nmore")).toUtf8(),
                       QStringLiteral("record-element.xml"));
}

void TstExport::textAsTheSerialiserWrites_data()
{
    // The file is written without a document; it must read exactly as the
    // document's serialiser writes the same record.
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("version");
    // What the file holds of the journal where XML cannot carry the text.
    QTest::addColumn<QString>("written");
    // A null `written` says that the journal comes out unchanged. It has to be null and not just
    // empty, as the test asks isNull.
    QTest::newRow("plain") << "Calm\nevening"
                           << "2.1" << QString();
    // The row includes the three characters that end a CDATA section, besides markup characters
    // and both kinds of quotes.
    QTest::newRow("markup") << "a < b & c > d ]]> e \"q\" 'a'"
                            << "<&>" << QString();
    QTest::newRow("carriage returns and tabs") << "one\r\ntwo\tthree\r"
                                               << "\t\r" << QString();
    QTest::newRow("only a line feed") << "\n"
                                      << "" << QString();
    QTest::newRow("empty") << ""
                           << "" << QString();
    // The last character lies beyond 16 bits and is held as two code units. A valid pair like this
    // has to pass, unlike the single halves in the last row.
    QTest::newRow("outside ASCII") << QString::fromUtf8("Zo\xc3\xab \xe2\x82\xac \xf0\x9f\x98\x80")
                                   << QString::fromUtf8("\xc3\x85") << QString();
    // Characters XML 1.0 forbids become U+FFFD; DEL is allowed.
    QTest::newRow("control characters") << QString(QChar(1)) + QStringLiteral("x") + QChar(0x1f)
                                        << QString(QChar(0x7f)) << QStringLiteral("\uFFFDx\uFFFD");
    QTest::newRow("surrogates without their other half")
        << QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b") + QChar(0xD800) << "1"
        << QStringLiteral("a\uFFFDb\uFFFD");
}

void TstExport::textAsTheSerialiserWrites()
{
    QFETCH(QString, journal);
    QFETCH(QString, version);
    QFETCH(QString, written);
    Session session;
    session.dateCreated = 1700000000;
    session.lastModified = -1;
    session.deviceDescription.coreModuleVersion = version;
    // The journal text serves as the tag's title too, so the same characters go through a second
    // field, there without being split into lines.
    session.tags << SessionTag{12.5, journal, QString()};
    session.pulse = {1, -2};
    session.liveIbi = {ibi_t(812.4, ibi_t::kLive, 0)};
    QString text = QStringLiteral("<!DOCTYPE KyronaDatabase>\n<KyronaDatabase>\n <Client>\n");
    // The sink begins two levels deep because the database and client tags around the session are
    // written by hand here.
    ExportTextSink sink(&text, 2);
    ExportOneSession::write(sink, session, journal, 1);
    text += QStringLiteral(" </Client>\n</KyronaDatabase>\n");
    // The document is given the replaced text, so that the comparison is between what the file
    // must hold and what the serialiser makes of it. The version is not replaced, so a row may
    // only use characters there that XML allows.
    if (!written.isNull()) {
        journal = written;
        session.tags.first().title = written;
    }
    QCOMPARE(text, elementText(session, journal));
}

void TstExport::unreadableValuesStillParse_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("JSON") << 17;
    QTest::newRow("XML") << 16;
}

// Whatever a record holds, the file must still be readable by a strict parser: Qt's own and
// Python's both have to accept it.
void TstExport::unreadableValuesStillParse()
{
    // Numbers without a finite value and characters XML has no place for,
    // in the user's name, a journal entry and the session's figures.
    QFETCH(int, mode);
    const QString first =
        QStringLiteral("A\u0001d") + QChar(0xFFFF) + QChar(0xFFFE) + QStringLiteral("a \U0001F600");
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {}}});
    // Set in the database after makeDatabase, which would otherwise build the e-mail address from
    // this name as well.
    QVERIFY(UsersFixture::exec(*m_controller->database(),
                               QStringLiteral("update User set FirstName = :first"),
                               {{QStringLiteral(":first"), first}}));
    QVERIFY(m_controller->clientTable()->fromDatabase());
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Session &s = m_controller->primaryTable()->currentSession();
    KyTest::SessionShape shape;
    shape.start = 1700000000;
    shape.beats = 4;
    shape.scores = 3;
    KyTest::fillSession(s, shape);
    s.userId = m_controller->userModel().userIdx2userId(0);
    // The three values that are not finite come first and 0.5 last, which shows that they keep
    // their places in the list and do not disturb what follows.
    s.entrainmentParameter = {inf, nan, -inf, 0.5f};
    s.avgCoherence = inf;
    s.pctHigh = nan;
    s.pctMedium = -inf;
    const SessionId id = s.toDatabase(true, false, true, true);
    QVERIFY(!id.isNull());
    QVERIFY(UsersFixture::exec(
        *m_controller->database(),
        QStringLiteral("insert into Journal (JournalUuid, UserUuid, SessionUuid, DateCreated, "
                       "LastModified, Mood, Content, DeleteFlag) values (:journal, :user, "
                       ":session, 1, 2, '', :content, null)"),
        {{QStringLiteral(":journal"), KyUuid(QUuid::createUuid()).toString()},
         {QStringLiteral(":user"), s.userId.toString()},
         {QStringLiteral(":session"), id.toString()},
         {QStringLiteral(":content"),
          QStringLiteral("Ti\u0001tle\nComment\u0008 ") + QChar(0xDC00)}}));
    // The export has to find the odd values in the database; the copy in memory is emptied.
    m_controller->primaryTable()->currentSession().reset();

    auto d = dialog(mode);
    userBox(*d, 0)->setChecked(true);
    const QString path = m_dir->filePath(mode == 16 ? "odd.xml" : "odd.json");
    exportTo(*d, path);
    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.isEmpty());
    if (mode == 16) {
        QDomDocument document;
        QString error;
        QVERIFY2(document.setContent(bytes, &error), qPrintable(error));
        const QString title =
            document.elementsByTagName(QStringLiteral("Title")).at(0).toElement().text();
        // The title is the journal's first line, with the control character replaced by U+FFFD and
        // not dropped.
        QCOMPARE(title, QStringLiteral("Ti\uFFFDtle"));
        const QString name =
            document.elementsByTagName(QStringLiteral("FirstName")).at(0).toElement().text();
        // Three characters are replaced one for one, two of them side by side, and the valid one
        // beyond 16 bits at the end is kept.
        QCOMPARE(name, QStringLiteral("A\uFFFDd\uFFFD\uFFFDa \U0001F600"));
        QVERIFY(passesXmlTool(path));
    } else {
        QJsonParseError error;
        QJsonDocument::fromJson(bytes, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QJsonObject session =
            firstBlock(bytes, QStringLiteral("sessions")).toArray().at(0).toObject();
        QVERIFY(!session.isEmpty());
        const QJsonArray parameters =
            session.value(QStringLiteral("EntrainmentParameter")).toArray();
        QCOMPARE(parameters.size(), 4);
        // JSON has no infinity and no NaN, so each of these is written as null.
        for (int i = 0; i < 3; ++i)
            QVERIFY(parameters.at(i).isNull());
        QCOMPARE(parameters.at(3).toDouble(), 0.5);
        QVERIFY(passesJsonTool(path));
    }
}

// The size works out at 17,312,768 samples. As a line of 21 bytes each they make about 347 MiB of
// text, and twice that in a QString with its 16-bit units, which is over the 500 MiB allowed
// below. The export therefore passes only if it writes as it goes.
void TstExport::longSessionWrittenInPieces()
{
    // Twelve hours of the sensor's pulse wave, the most a session may hold:
    // written as one text its list alone would take far more than the
    // whole export may.
    const int samples = (400 * 2 * 43200 + 65536) / 2;
    makeDatabase({{QStringLiteral("Ada"), QStringLiteral("Lovelace"), {1700000000}}});
    // zeroblob makes SQLite store that many zero bytes, two for each sample, so every pulse reads
    // as 0 and the large value need not be built here.
    QVERIFY(UsersFixture::exec(*m_controller->database(),
                               QStringLiteral("update Session set Pulse = zeroblob(:bytes)"),
                               {{QStringLiteral(":bytes"), samples * 2}}));
    m_controller->primaryTable()->currentSession().reset();

    auto d = dialog(16);
    userBox(*d, 0)->setChecked(true);
    const QString path = m_dir->filePath(QStringLiteral("long.xml"));
    m_answer = path;
    // Done right before the click so that the memory used for setting up does not count.
    if (!KyTest::resetPeakResident())
        QSKIP("the peak resident size cannot be reset here");
    d->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    ExportThread *thread = d->exportThread();
    QVERIFY(thread);
    QVERIFY(KyTest::waitUntil([&] { return thread->isFinished(); }, 300000));
    // Taken as soon as the thread ends, before the file is read back and adds to the figure.
    const qint64 peak = KyTest::peakResidentKib();
    qInfo("peak resident size %lld KiB", peak);
    QVERIFY(peak > 0);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow memory and quarantine add to every peak.
    QVERIFY2(peak < 500 * 1024, qPrintable(QStringLiteral("peak %1 KiB").arg(peak)));
#endif

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    int pulses = 0;
    QByteArray last;
    // Read line by line, as the file is hundreds of megabytes long.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line == "    <Pulse>0</Pulse>\n")
            ++pulses;
        last = line;
    }
    // An exact count, so a sample lost, doubled or broken where two pieces meet would show.
    QCOMPARE(pulses, samples);
    // The closing tag as the last line shows that the file was written to its end.
    QCOMPARE(last, QByteArray("</KyronaDatabase>\n"));
}

// Makes the QApplication that the dialogs need. The include after it is required because the test
// class with its Q_OBJECT is declared in a source file.
QTEST_MAIN(TstExport)
#include "tst_export.moc"
