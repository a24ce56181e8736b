// The self-test runner in a real document window: stepping through scripts
// from the Documents folder, the commands it understands, its database and
// scratch-folder checks, its place on the screen, and the built-in script
// run to its end with a virtual sensor.

#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "recordingfixture.h"
#include "sensormanager.h"
#include "signalwait.h"
#include "statusandcontrol.h"
#include "testsuite.h"
#include "ui_statusandcontrol.h"
#include "virtualsensorfixture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTextEdit>
#include <QtTest>

namespace {

// The runner's colours are its own statics: built on use, not at start-up.
QString allDone()
{
    // The closing paragraph tag is part of the text the runner logs. The log is compared character
    // by character, so it belongs here too.
    return Testsuite::infoFont + QStringLiteral("<br>AllDone</p>") + Testsuite::normalFont;
}

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// A script at this path is taken instead of the built-in one, so a file left behind by one test
// would change what the next one runs.
QString scriptPath()
{
    return documents() + QStringLiteral("/kyTest.txt");
}

// The runner reads the script while it is being built, so this has to come before Runner::open().
// Without the Text flag the line ends reach the file as given, CR LF or LF. A QVERIFY that fails
// in here marks the test as failed but returns only from this function.
void writeScript(const QByteArray &text)
{
    QDir().mkpath(documents());
    QFile file(scriptPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The text goes in as it is, so callers must escape anything that HTML would read as markup.
QString info(const QString &text)
{
    return Testsuite::infoFont + QStringLiteral("<br>") + text + Testsuite::normalFont;
}

// Only errors carry errFont, which is why some tests look for that colour alone to show that a
// whole log is free of errors.
QString error(const QString &text)
{
    return Testsuite::errFont + QStringLiteral("<br>") + text + Testsuite::normalFont;
}

QString screenshotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    return QStringLiteral(KY_SCREENSHOT_DIR "/") + name;
}

// A document window over "Kyrona/kyrona.kydb" (or another name) in a
// scratch folder, with a runner opened on it. The runner's log from a given
// point on is what each step adds.
class Runner
{
public:
    // The constructor prepares the document window but not the dialog; open() does that, so that a
    // test can check the result.
    explicit Runner(const QString &name = QStringLiteral("Kyrona/kyrona.kydb"))
    {
        fixture.responder.leaveAlone(QStringLiteral("Testsuite"));
        // The database's folder must exist before the window opens the file in it. That is why rec
        // is a pointer filled here and not a plain member, which would be built before this line.
        QDir().mkpath(QFileInfo(fixture.dir.filePath(name)).path());
        rec = std::make_unique<RecordingWindow>(fixture, name);
    }
    // The dialog goes first, while its window and database still exist. The pointer is null if the
    // dialog was never opened or has destroyed itself, and deleting null does nothing. Removing
    // the script keeps it from the next test.
    ~Runner()
    {
        delete suite;
        QFile::remove(scriptPath());
    }
    bool open()
    {
        if (!rec->window)
            return false;
        // Building the runner already logs its start-up checks and shows the first command,
        // without running it. The mark after it keeps all that out of the first added().
        suite = new Testsuite(rec->window, *rec->window->controller.database());
        mark();
        return true;
    }
    // The position is the length of the log, which works because the runner only appends to it.
    void mark() { from = suite->testLog().size(); }
    // What the log gained since the last mark; marks again.
    QString added()
    {
        const QString text = suite->testLog().mid(from);
        mark();
        return text;
    }
    // A real click on the button, which has no effect while the button is disabled.
    void release() { QTest::mouseClick(suite->continueButton(), Qt::LeftButton); }

    // The order matters: members are destroyed from the last to the first, so the window in rec
    // goes before the fixture it was built on.
    DocumentFixture fixture;
    std::unique_ptr<RecordingWindow> rec;
    // This turns null by itself when the dialog is destroyed from elsewhere, which exitDestroys()
    // relies on.
    QPointer<Testsuite> suite;
    int from = 0;
};

} // namespace

class TestTestsuite : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneCommandLine();
    void emptyScript();
    void trailingComments();
    void notComments_data();
    void notComments();
    void scriptTextIsShownAsText();
    void parseCommand_data();
    void parseCommand();
    void openDocument_data();
    void openDocument();
    void missingArguments_data();
    void missingArguments();
    void selectSessionWithoutProgressPage();
    void replayWithNothingToReplay();
    void replayResumesAtTheStop();
    void databaseName_data();
    void databaseName();
    void noScriptInDocuments();
    void geometry();
    void scratchFolder();
    void exitDestroys();
    void lastCommandStartsASession();
    void sessionSeconds_data();
    void sessionSeconds();
    void sessionStartedByHandArmsNothing();
    void recordedSessionIsConsistent();
    void builtInScriptRunsToTheEnd();
};

// Qt Test calls this once before the first test. The rule silences only debug output; warnings
// still appear.
void TestTestsuite::initTestCase()
{
    // The consistency check writes a debug line per resampled beat.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

// The runner is always one line ahead: opening shows the first command, and each release runs the
// command shown and then shows the next. Here the release runs Print and finds no further line, so
// AllDone and an empty line follow and only the exit button stays usable.
void TestTestsuite::oneCommandLine()
{
    writeScript("Print\r\n");
    Runner runner;
    QVERIFY(runner.open());
    QVERIFY(runner.suite->testLog().endsWith(QStringLiteral("<br>Print")));
    QVERIFY(runner.suite->continueButton()->isEnabled());
    runner.release();
    QCOMPARE(runner.added(), allDone() + QStringLiteral("<br>"));
    QVERIFY(!runner.suite->continueButton()->isEnabled());
    QVERIFY(runner.suite->exitButton()->isEnabled());
}

// AllDone follows a last command, and an empty script has none. The runner therefore never
// finishes: each release adds an empty line and the button stays enabled.
void TestTestsuite::emptyScript()
{
    writeScript("");
    Runner runner;
    QVERIFY(runner.open());
    for (int i = 0; i < 3; ++i) {
        runner.release();
        QCOMPARE(runner.added(), QStringLiteral("<br>"));
    }
    QVERIFY(!runner.suite->testLog().contains(QStringLiteral("AllDone")));
    QVERIFY(runner.suite->continueButton()->isEnabled());
}

// Comments do not wait for a release of their own. The one that runs Print passes over both, logs
// them and reaches the end of the script.
void TestTestsuite::trailingComments()
{
    writeScript("Print\r\n#one\r\n#two\r\n");
    Runner runner;
    QVERIFY(runner.open());
    runner.release();
    QCOMPARE(runner.added(), info(QStringLiteral("#one")) + info(QStringLiteral("#two")) +
                                 allDone() + QStringLiteral("<br>"));
    // The colour is written out here. The other checks use Testsuite::infoFont itself and would
    // follow any change to it.
    QVERIFY(runner.suite->testLog().contains(QStringLiteral("<font color=\"#5b8fe5\"><br>#one")));
}

void TestTestsuite::notComments_data()
{
    QTest::addColumn<QByteArray>("line");
    // A blank first: a command line that names nothing.
    QTest::newRow("blank then #") << QByteArray(" #x");
    // Commands are compared case-sensitively.
    QTest::newRow("lower case") << QByteArray("sessionstart 5");
    QTest::newRow("unknown") << QByteArray("Frobnicate 3");
}

void TestTestsuite::notComments()
{
    QFETCH(QByteArray, line);
    // The line stands between two Prints, so the first release shows it and the second one runs
    // it. Were it taken for a comment, the first release would show the second Print as well.
    writeScript("Print\n" + line + "\nPrint\n");
    Runner runner;
    QVERIFY(runner.open());
    runner.release();
    // Shown in the normal colour as the next command, not as a comment.
    QCOMPARE(runner.added(), QStringLiteral("<br>") + QString::fromLatin1(line).toHtmlEscaped());
    runner.release();
    QCOMPARE(runner.added(), QStringLiteral("<br>Print"));
    // The misspelt "sessionstart 5" would show here if it had started a session or taken the
    // database lock.
    QVERIFY(!runner.suite->isTestSessionRunning());
    QVERIFY(!runner.rec->manager->getSemaphoreDatabaseLock());
    QVERIFY(runner.suite->continueButton()->isEnabled());
}

// The log is HTML, so script text is escaped on its way in. testLog() holds the entities, while
// the view renders them back to the text of the script.
void TestTestsuite::scriptTextIsShownAsText()
{
    writeScript("Print\n<b>x</b>\n");
    Runner runner;
    QVERIFY(runner.open());
    runner.release();
    QCOMPARE(runner.added(), QStringLiteral("<br>&lt;b&gt;x&lt;/b&gt;"));
    QVERIFY(runner.suite->logView()->toPlainText().contains(QStringLiteral("<b>x</b>")));
}

void TestTestsuite::parseCommand_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    // The real path exists only once a runner is open, long after these rows are built. The test
    // replaces each word that is just this sign with the path.
    const QString original = QStringLiteral("@");
    QTest::newRow("plain") << "SaveAs a.kydb" << QStringList{"SaveAs", "a.kydb"};
    // Each single blank separates, so two in a row leave an empty word between them. This is why
    // "SessionStart  5" runs for 0 seconds in sessionSeconds().
    QTest::newRow("two blanks") << "SessionStart  5" << QStringList{"SessionStart", "", "5"};
    QTest::newRow("trailing blank") << "Replay " << QStringList{"Replay", ""};
    QTest::newRow("whole word") << "SaveAs $OriginalDocument" << QStringList{"SaveAs", original};
    QTest::newRow("part of a word")
        << "SaveAs x$OriginalDocument" << QStringList{"SaveAs", "x$OriginalDocument"};
    QTest::newRow("other case") << "SaveAs $originalDocument"
                                << QStringList{"SaveAs", "$originalDocument"};
    QTest::newRow("every word") << "$OriginalDocument $OriginalDocument"
                                << QStringList{original, original};
}

void TestTestsuite::parseCommand()
{
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    writeScript("Print\n");
    Runner runner;
    QVERIFY(runner.open());
    const QString path = runner.rec->window->controller.path();
    // QFETCH has made a copy, so changing the words leaves the data table as it is.
    for (QString &word : words)
        if (word == QLatin1String("@"))
            word = path;
    QCOMPARE(runner.suite->parseCommand(line), words);
}

// A name with a slash is used as it stands, even a relative one. A bare name is looked for in the
// Kyrona folder under Documents.
void TestTestsuite::openDocument_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("path");
    QTest::newRow("with a slash") << QByteArray("OpenDocument a/b.kydb") << "a/b.kydb";
    QTest::newRow("bare name") << QByteArray("OpenDocument t.kydb")
                               << documents() + QStringLiteral("/Kyrona/t.kydb");
    QTest::newRow("the starting database")
        << QByteArray("OpenDocument $OriginalDocument") << QString();
}

void TestTestsuite::openDocument()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, path);
    writeScript(line + "\r\n");
    Runner runner;
    QVERIFY(runner.open());
    // The row for the starting database has no path of its own; it can be filled in only now that
    // the window is open.
    if (path.isEmpty())
        path = runner.rec->window->controller.path();
    runner.release();
    // The comparison is with the paths the fixture noted, so the files named in the rows are never
    // created.
    QCOMPARE(runner.fixture.app.opened, QStringList{path});
}

void TestTestsuite::missingArguments_data()
{
    QTest::addColumn<QByteArray>("line");
    for (const char *command :
         {"SessionStart", "SelectSession", "OpenDocument", "CloseDocument", "SaveAs"})
        QTest::newRow(command) << QByteArray(command);
}

void TestTestsuite::missingArguments()
{
    QFETCH(QByteArray, line);
    writeScript(line + "\nPrint\n");
    Runner runner;
    QVERIFY(runner.open());
    // A single release gives the error and shows the next command. This matters most for
    // SessionStart, which otherwise holds the button back until a session stops.
    runner.release();
    QCOMPARE(runner.added(),
             error(QString::fromLatin1(line) + QStringLiteral(": missing argument, nothing done")) +
                 QStringLiteral("<br>Print"));
    QVERIFY(runner.suite->continueButton()->isEnabled());
    // The command must also have done nothing: no document opened, no name saved, no session
    // started.
    QVERIFY(runner.fixture.app.opened.isEmpty());
    QVERIFY(runner.suite->savedNames().isEmpty());
    QVERIFY(!runner.suite->isTestSessionRunning());
}

void TestTestsuite::selectSessionWithoutProgressPage()
{
    writeScript("SelectSession 0\nPrint\n");
    Runner runner;
    QVERIFY(runner.open());
    // The error is expected only without a progress page, so the test first makes sure there is
    // none.
    QVERIFY(!runner.rec->window->progress());
    runner.release();
    QCOMPARE(runner.added(),
             error(QStringLiteral("SelectSession: no progress page, nothing selected")) +
                 QStringLiteral("<br>Print"));
    QVERIFY(runner.suite->continueButton()->isEnabled());
}

void TestTestsuite::replayWithNothingToReplay()
{
    writeScript("Replay\nPrint\n");
    Runner runner;
    QVERIFY(runner.open());
    runner.release();
    // The next line waits for the replay's end; without a replay the runner
    // says so and goes on.
    QVERIFY(!runner.suite->continueButton()->isEnabled());
    // The message comes some time after the release, so the test has to wait for it. Only the
    // error is in the log then; Print is shown by the next release.
    QVERIFY(KyTest::waitUntil([&] { return runner.suite->continueButton()->isEnabled(); }));
    QCOMPARE(runner.added(), error(QStringLiteral("Replay: no session replays, going on")));
    runner.release();
    QCOMPARE(runner.added(), QStringLiteral("<br>Print"));
}

void TestTestsuite::replayResumesAtTheStop()
{
    writeScript("Replay\nPrint\n");
    Runner runner;
    QVERIFY(runner.open());
    runner.release();
    QVERIFY(!runner.suite->continueButton()->isEnabled());
    // The signal is sent by hand in place of a replay that ends. The button is back as soon as
    // emit returns, with no turn of the event loop.
    emit runner.rec->window->controller.stopSignal();
    QVERIFY(runner.suite->continueButton()->isEnabled());
    // Whatever is still queued runs now and must add nothing: the stop has ended the wait, so the
    // message about a missing replay may not follow.
    QCoreApplication::processEvents();
    QCOMPARE(runner.added(), QString());
    // Later stops of the window are none of the runner's business.
    runner.release();
    QCOMPARE(runner.added(), QStringLiteral("<br>Print"));
    // The button is switched off by hand, so that a runner still listening to the window would
    // show itself by switching it on again.
    runner.suite->continueButton()->setEnabled(false);
    emit runner.rec->window->controller.stopSignal();
    QVERIFY(!runner.suite->continueButton()->isEnabled());
}

// Only the file name and the folder directly above it count, whatever their case and however deep
// they lie. "Kyronas" shows that the folder's name has to match as a whole.
void TestTestsuite::databaseName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Kyrona/kyrona.kydb") << "Kyrona/kyrona.kydb" << true;
    QTest::newRow("other case") << "x/kyrona/KYRONA.kydb" << true;
    QTest::newRow("other file") << "Kyrona/notes.kydb" << false;
    QTest::newRow("other folder") << "Kyronas/kyrona.kydb" << false;
    // This path has to be refused as well, and it must show up in the log with its angle brackets
    // escaped.
    QTest::newRow("markup in the path") << "<i>/kyrona.kydb" << false;
}

void TestTestsuite::databaseName()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    writeScript("Print\n");
    Runner runner(name);
    QVERIFY(runner.open());
    const QString path = runner.rec->window->controller.database()->databaseName();
    const QString refusal = error(QStringLiteral("Please restart with kyrona.kydb (") +
                                  path.toHtmlEscaped() + QStringLiteral(")"));
    QCOMPARE(runner.suite->testLog().contains(refusal), !accepted);
    // The looser search also finds a warning with a wrong or unescaped path, which the exact text
    // above would miss.
    QCOMPARE(runner.suite->testLog().contains(QStringLiteral("Please restart")), !accepted);
    // The test goes on either way.
    QVERIFY(runner.suite->continueButton()->isEnabled());
}

void TestTestsuite::noScriptInDocuments()
{
    // With no script in Documents the runner falls back to the one in its resources.
    QFile::remove(scriptPath());
    Runner runner;
    QVERIFY(runner.open());
    QCOMPARE(runner.suite->scriptName(),
             QStringLiteral(":/kyronaQt/resources/testsuite/kyTest.txt"));
    const QString log = runner.suite->testLog();
    QVERIFY(log.contains(info(QStringLiteral(":/kyronaQt/resources/testsuite/kyTest.txt"))));
    QVERIFY(log.endsWith(QStringLiteral("<br>OpenInspector")));

    // The built-in script: 28 lines, each ending with CR LF.
    QFile builtIn(runner.suite->scriptName());
    QVERIFY(builtIn.open(QIODevice::ReadOnly));
    const QByteArray bytes = builtIn.readAll();
    QCOMPARE(bytes.count("\r\n"), 28);
    // Equal counts mean that no line feed stands without a carriage return before it.
    QCOMPARE(bytes.count('\n'), 28);
    QVERIFY(bytes.endsWith("Cleanup\r\n"));
}

void TestTestsuite::geometry()
{
    writeScript("Print\nConsistency\n");
    Runner runner;
    QVERIFY(runner.open());
    Testsuite *suite = runner.suite;
    QVERIFY(suite->isVisible());
    QVERIFY(suite->isModal());
    QCOMPARE(suite->parentWidget(), runner.rec->window);
    const int width = QGuiApplication::primaryScreen()->geometry().width();
    // On a screen 1920 pixels wide the dialog starts at x = 1717 and ends 3 pixels short of the
    // right edge.
    QCOMPARE(suite->geometry(), QRect(width - 203, 100, 200, 800));
    QCOMPARE(suite->logView()->geometry(), QRect(0, 65, 180, 700));
    QCOMPARE(suite->continueButton()->geometry(), QRect(0, 0, 180, 40));
    // The exit button covers y = 30 to 69 and so shares ten pixel rows with the continue button,
    // which ends at 39.
    QCOMPARE(suite->exitButton()->geometry(), QRect(0, 30, 180, 40));
    QCOMPARE(suite->continueButton()->text(), QStringLiteral("Press to continue"));
    QCOMPARE(suite->exitButton()->text(), QStringLiteral("Press to exit"));

    // One release puts the picture in the middle of the script: Print has run, and Consistency is
    // shown but not run.
    runner.release();
    const QImage image = suite->grab().toImage();
    QVERIFY(image.save(screenshotPath(QStringLiteral("testsuite-mid-script.png"))));
    // Right of the 180-pixel column the dialog's own background; the log
    // view's below the buttons.
    QCOMPARE(QColor(image.pixel(190, 50)), suite->palette().color(QPalette::Window));
    QCOMPARE(QColor(image.pixel(190, 400)), suite->palette().color(QPalette::Window));
    QCOMPARE(QColor(image.pixel(90, 600)), suite->logView()->palette().color(QPalette::Base));
    // The exit button is drawn over the continue button's lower 10 pixels.
    QCOMPARE(suite->childAt(90, 35), suite->exitButton());
    // y = 25 lies above the exit button's top at 30, so only the continue button is there.
    QCOMPARE(suite->childAt(90, 25), suite->continueButton());
}

// Of what lies in the scratch folder the runner may delete only plain .kydb files. Folders, links
// and files with other endings stay, and each is reported as an error.
void TestTestsuite::scratchFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString folder = cache + QStringLiteral("/kydb");
    // A folder that bears a database's name: going by the ending alone is not enough.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner.kydb")));
    const auto touch = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    // The link's target lies outside the scratch folder, so the test can tell whether deleting
    // reaches through the link.
    KyTest::ScratchDir outside;
    const QString precious = outside.filePath(QStringLiteral("precious.kydb"));
    QVERIFY(touch(precious));
    QVERIFY(touch(folder + QStringLiteral("/old.kydb")));
    QVERIFY(touch(folder + QStringLiteral("/notes.txt")));
    QVERIFY(QFile::link(precious, folder + QStringLiteral("/link.kydb")));

    writeScript("Print\n");
    Runner runner;
    QVERIFY(runner.open());
    QCOMPARE(runner.suite->testFolder(), folder);
    QVERIFY(!folder.startsWith(QDir::tempPath() + QStringLiteral("/kydb")));
    const QString log = runner.suite->testLog();
    QVERIFY(!QFile::exists(folder + QStringLiteral("/old.kydb")));
    QVERIFY(QFile::exists(precious));
    QVERIFY(QFileInfo(folder + QStringLiteral("/link.kydb")).isSymLink());
    QVERIFY(QFileInfo(folder + QStringLiteral("/inner.kydb")).isDir());
    for (const char *left : {"inner.kydb", "link.kydb", "notes.txt"})
        QVERIFY2(log.contains(error(QString::fromLatin1(left) + QStringLiteral(" still exists"))),
                 left);
    // A folder that still holds something cannot be removed, and that is a second kind of error
    // beside the one for each leftover.
    QVERIFY(log.contains(error(QStringLiteral("Failed to remove ") + folder)));
    QVERIFY(!log.contains(QStringLiteral("old.kydb")));

    // An emptied folder is removed and made again.
    QVERIFY(QDir(folder).removeRecursively());
    // The recursive removal above takes away the link but not its target. The folder then starts
    // afresh with a single plain file, which the second runner can clear completely.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(touch(folder + QStringLiteral("/again.kydb")));
    Runner second;
    QVERIFY(second.open());
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(QDir(folder).isEmpty());
    // With nothing left over, the start-up of the second runner logs no error at all.
    QVERIFY(!second.suite->testLog().contains(Testsuite::errFont));
}

void TestTestsuite::exitDestroys()
{
    writeScript("Print\n");
    Runner runner;
    QVERIFY(runner.open());
    // Closed by the window's own controls, the dialog only hides.
    runner.suite->reject();
    QVERIFY(runner.suite);
    // reject() has hidden the dialog, so it is shown again to take the click.
    runner.suite->show();
    QTest::mouseClick(runner.suite->exitButton(), Qt::LeftButton);
    // Destroyed once the release has been handled, by the event loop.
    QVERIFY(runner.suite);
    // A deferred delete is carried out only when control returns to the event loop, which does not
    // happen inside a test function. So it is sent here explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!runner.suite);
}

// SessionStart as the last line mixes two endings: the script is finished at once, but the session
// goes on and holds the button until it stops.
void TestTestsuite::lastCommandStartsASession()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    writeScript("Print\nSessionStart 1\n");
    Runner runner;
    QVERIFY(runner.open());
    runner.release();
    // This drops the line added by the first release, so that the next comparison sees only what
    // SessionStart brings.
    runner.mark();
    runner.release();
    // The script has run out: AllDone at once, while the session runs.
    QCOMPARE(runner.added(), allDone());
    QVERIFY(runner.suite->isTestSessionRunning());
    QVERIFY(!runner.suite->continueButton()->isEnabled());
    QVERIFY(runner.rec->waitForState(QStringLiteral("session_started")));
    // The stop gives the button back; each later release adds an empty line.
    QVERIFY(KyTest::waitUntil([&] { return runner.suite->continueButton()->isEnabled(); }, 60000));
    // The stop clears the flag as well as giving the button back. The device may need longer,
    // which is why waitForEnd() follows.
    QVERIFY(!runner.suite->isTestSessionRunning());
    QVERIFY(runner.rec->waitForEnd());
    for (int i = 0; i < 2; ++i) {
        runner.release();
        QCOMPARE(runner.added(), QStringLiteral("<br>"));
    }
}

void TestTestsuite::sessionSeconds_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("autoLevel");
    // The second blank makes the second word empty, which counts as 0 seconds. The 5 is then the
    // third word, and as it is not AutoLevel it has no effect.
    QTest::newRow("two blanks: 0 s") << QByteArray("SessionStart  5") << 0 << false;
    QTest::newRow("AutoLevel") << QByteArray("SessionStart 2 AutoLevel") << 2 << true;
    // AutoLevel counts only in a command of exactly three words; a fourth one switches it off but
    // leaves the 2 seconds as they are.
    QTest::newRow("a fourth word") << QByteArray("SessionStart 2 AutoLevel x") << 2 << false;
    QTest::newRow("no number") << QByteArray("SessionStart x") << 0 << false;
}

void TestTestsuite::sessionSeconds()
{
    QFETCH(QByteArray, line);
    QFETCH(int, seconds);
    QFETCH(bool, autoLevel);
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    writeScript(line + "\nPrint\n");
    Runner runner;
    QVERIFY(runner.open());
    int scores = 0;
    QElapsedTimer sinceFirstScore;
    QObject::connect(runner.rec->manager, &SensorManager::scoreChanged, runner.suite,
                     [&](int, int, float, float, int *, int) {
                         // Only the first score starts the clock; the later ones are just counted.
                         if (scores++ == 0)
                             sinceFirstScore.start();
                     });
    runner.release();
    QCOMPARE(runner.suite->sessionSeconds(), seconds);
    QCOMPARE(runner.suite->autoLevel(), autoLevel);
    // The level timer runs only for AutoLevel, and it starts with the command, before any score.
    QCOMPARE(runner.suite->levelTimer()->isActive(), autoLevel);
    QVERIFY(!runner.suite->continueButton()->isEnabled());
    QVERIFY(runner.suite->isTestSessionRunning());
    // Nothing shown until the stop: the next line waits for the next release.
    QVERIFY(!runner.suite->testLog().endsWith(QStringLiteral("<br>Print")));
    QVERIFY(KyTest::waitUntil([&] { return runner.suite->continueButton()->isEnabled(); }, 60000));
    const qint64 elapsed = sinceFirstScore.elapsed();
    QVERIFY(scores >= 1);
    // The seconds count from the first score.
    QVERIFY2(elapsed >= seconds * 1000 - 50, qPrintable(QString::number(elapsed)));
    // The four seconds above the asked time leave room for the stop to be noticed: a session of 2
    // s may take from 1950 to 5999 ms.
    QVERIFY2(elapsed < seconds * 1000 + 4000, qPrintable(QString::number(elapsed)));
    QVERIFY(!runner.suite->levelTimer()->isActive());
    QVERIFY(runner.rec->waitForEnd());
    runner.mark();
    runner.release();
    QCOMPARE(runner.added(), QStringLiteral("<br>Print"));
    // The last Print has no line after it, so this release ends the script. startsWith() leaves
    // open what is logged after AllDone.
    runner.release();
    QVERIFY(runner.added().startsWith(allDone()));
}

// The runner listens to the same window in which a user can start a session. A session that no
// SessionStart asked for must not get a stop from the runner.
void TestTestsuite::sessionStartedByHandArmsNothing()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    writeScript("Print\n");
    Runner runner;
    QVERIFY(runner.open());
    QSignalSpy stops(&runner.rec->window->controller, &DocumentController::stopSignal);
    int scores = 0;
    QObject::connect(runner.rec->manager, &SensorManager::scoreChanged, runner.suite,
                     [&](int, int, float, float, int *, int) { ++scores; });
    QVERIFY(runner.rec->startAndCalibrate());
    // A second score gives a stop set off by the first one the time to arrive.
    QVERIFY(KyTest::waitUntil([&] { return scores >= 2; }, 60000));
    // A runner-made stop would have come 0 s after the first score.
    QCOMPARE(stops.count(), 0);
    QVERIFY(runner.rec->window->getViewmode()->isRecording());
    runner.rec->controller->stopRecordingOrReplaying();
    QVERIFY(runner.rec->waitForEnd());
}

void TestTestsuite::recordedSessionIsConsistent()
{
    // A session as a user records it: started and stopped with the strip's
    // buttons, the stop a few seconds after a score, over a minute of beats
    // so that every check of the stored durations applies.
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    writeScript("Consistency\n");
    int scores = 0; // outlives the runner, whose dialog holds the connection
    Runner runner;
    QVERIFY(runner.open());
    Document *window = runner.rec->window;
    QObject::connect(runner.rec->manager, &SensorManager::scoreChanged, runner.suite,
                     [&](int, int, float, float, int *, int) { ++scores; });
    QPushButton *start = window->statusAndControl->form()->recordSessionButton;
    QVERIFY(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    // Ten scores bring the beats past the minute that is checked below, and the two minutes are
    // only the upper limit for the wait.
    QVERIFY(KyTest::waitUntil([&] { return scores >= 10; }, 120000));
    QTest::qWait(3500);
    QPushButton *stop = window->statusAndControl->form()->stopButton;
    QVERIFY(stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    // The session has to be stored before the query and the Consistency command below can read it.
    QVERIFY(runner.rec->waitForEnd());

    // One stored session whose beats span more than a minute.
    QSqlQuery row(*window->controller.database());
    QVERIFY(row.exec(QStringLiteral("select IBIEndTime - IBIStartTime from Session")));
    QVERIFY(row.next());
    QVERIFY2(row.value(0).toInt() > 60, qPrintable(row.value(0).toString()));
    // A second row would mean another session in the database, and the checks would then cover
    // more than this recording.
    QVERIFY(!row.next());

    runner.release();
    const QString log = runner.added();
    QVERIFY2(log.contains(allDone()), qPrintable(log));
    // A failed check is logged in the error colour, so its absence means that every check passed.
    QVERIFY2(!log.contains(Testsuite::errFont), qPrintable(log));
}

void TestTestsuite::builtInScriptRunsToTheEnd()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    QFile::remove(scriptPath());
    Runner runner;
    QVERIFY(runner.open());
    const QString original = runner.rec->window->controller.path();
    int releases = 0;
    // The limit of 40 lies above the script's 28 lines. It ends the loop should the button keep
    // coming back without AllDone.
    while (runner.suite->continueButton()->isEnabled() && releases < 40) {
        // As a user would: the next command once the device has closed.
        QVERIFY(KyTest::waitUntil(
            [&] {
                return !runner.rec->manager->isRunning() &&
                       !runner.rec->manager->getSemaphoreDatabaseLock();
            },
            30000));
        runner.release();
        ++releases;
        // After five releases the log holds enough lines for a useful picture.
        if (releases == 5) {
            const QImage image = runner.suite->grab().toImage();
            QVERIFY(image.save(screenshotPath(QStringLiteral("testsuite-builtin.png"))));
        }
        // A session or a replay gives the button back when it stops.
        QVERIFY(KyTest::waitUntil(
            [&] {
                return runner.suite->continueButton()->isEnabled() ||
                       runner.suite->testLog().contains(allDone());
            },
            120000));
        // The wait above also ends with AllDone, after which the button does not come back.
        if (runner.suite->testLog().contains(allDone()))
            break;
    }
    // The loop can also end at its limit or with a disabled button, so the end of the script is
    // checked once more, with the log as the message.
    QVERIFY2(runner.suite->testLog().contains(allDone()), qPrintable(runner.suite->testLog()));
    QVERIFY(!runner.suite->continueButton()->isEnabled());
    // Saved names are kept as the script gives them, with $OriginalDocument already replaced by
    // the full path. Opened ones are full paths, because a bare name gets the Kyrona folder in
    // front.
    QCOMPARE(runner.suite->savedNames(),
             QStringList({QStringLiteral("Test1.kydb"), QStringLiteral("Test2.kydb"), original}));
    QCOMPARE(runner.fixture.app.opened,
             QStringList({documents() + QStringLiteral("/Kyrona/Test1.kydb"),
                          documents() + QStringLiteral("/Kyrona/Test2.kydb")}));
    // The comments came in the information colour.
    const QString log = runner.suite->testLog();
    QVERIFY(log.contains(info(QStringLiteral("#select the session just recorded"))));
    QVERIFY(log.contains(info(QStringLiteral("#Close temp docs"))));
    // The end of the script does not mean that the device has closed, so this wait comes before
    // the sessions are counted.
    QVERIFY(runner.rec->waitForEnd());
    // Three sessions were recorded and stored.
    QSqlQuery count(*runner.rec->window->controller.database());
    QVERIFY(count.exec(QStringLiteral("select count(*) from Session")));
    QVERIFY(count.next());
    QCOMPARE(count.value(0).toInt(), 3);
}

QTEST_MAIN(TestTestsuite)
#include "tst_testsuite.moc"
