/*
 * Steps through a command script, one command per button release. doCommand keeps one line of
 * look-ahead, so that it can show the line that comes next and notice the end of the script;
 * runCommand picks the action from the first word. SessionStart and Replay take time: with a
 * window to drive, they disable the continue button and clear m_showNext, and stopSession or
 * onStopButtonPressed enables the button again. A session's length counts from the graph's started
 * signal, not from the command.
 */
#include "testsuite.h"

#include "accumgraphcontainer.h"
#include "progress.h"
#include "progressview.h"
#include "testsuitehost.h"
#include "usersettings.h"
#include "viewmode.h"
#include "windowplacement.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>

#include <cerrno>
#include <unistd.h>

// These font tags are never closed: one holds until the next, so a coloured message ends with
// normalFont to bring black back.
const QString Testsuite::infoFont = QStringLiteral("<font color=\"#5b8fe5\">");
const QString Testsuite::errFont = QStringLiteral("<font color=\"#e00082\">");
const QString Testsuite::normalFont = QStringLiteral("<font color=\"#000000\">");
const QString Testsuite::testDBDir = QStringLiteral("kydb");

namespace {

const QString kOriginalDocument = QStringLiteral("$OriginalDocument");
const QString kBuiltInScript = QStringLiteral(":/kyronaQt/resources/testsuite/kyTest.txt");

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

int decimal(const QStringList &words, int index)
{
    return index < words.size() ? words.at(index).toInt() : 0;
}

} // namespace

// The built-in script lives in the static application library: its
// registration is pulled in here, outside any namespace.
static void initBuiltInScript()
{
    Q_INIT_RESOURCE(testsuite);
}

Testsuite::Testsuite(TestsuiteHost *doc, QSqlDatabase &db)
    : QDialog(doc ? doc->windowWidget() : nullptr)
    , m_document(doc)
    , m_database(db)
{
    // Must come before the script is opened, since a path that starts with ":/" is found only once
    // its resource is registered.
    initBuiltInScript();
    setObjectName(QStringLiteral("Testsuite"));
    setWindowTitle(tr("Testsuite"));

    m_testLog = infoFont + QStringLiteral("Testsuite<br>") + normalFont;
    m_logView = new QTextEdit(this);
    m_logView->setReadOnly(true);
    m_logView->setHtml(m_testLog);
    m_continue = new QPushButton(tr("Press to continue"), this);
    m_exit = new QPushButton(tr("Press to exit"), this);
    m_levelTimer = new QTimer(this);
    m_levelTimer->setInterval(8000);
    m_script.setFileName(documentsFolder() + QStringLiteral("/kyTest.txt"));
    // The stream keeps a pointer to m_script, so the file name may still change below as long as
    // the file isn't open yet.
    m_stream.setDevice(&m_script);
    if (doc)
        m_startingPath = doc->testedDatabasePath();
    // Kept among the user's own files rather than in the shared temporary
    // folder, where another account could have planted the test folder.
    m_temporaryFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // A kyTest.txt in the documents folder takes precedence over the built-in script.
    if (!m_script.exists())
        m_script.setFileName(kBuiltInScript);

    // Set before show(): a new modality has no effect on a window that is already visible.
    setModal(true);
    m_logView->setGeometry(0, 65, 180, 700);
    m_continue->setGeometry(0, 0, 180, 40);
    m_exit->setGeometry(QRect(QPoint(0, 30), m_continue->size()));
    QScreen *screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 0;
    // The runner keeps to the screen's right edge, where it stays out of the
    // window it drives.
    WindowPlacement::leaveAlone(this);
    // On a screen 1920 wide this gives x = 1717, which leaves 3 pixels to the right of the 200
    // wide dialog.
    setGeometry(screenWidth - 203, 100, 200, 800);
    show();

    prepareTestFolder();

    if (!m_script.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errMsg(QStringLiteral("Can't open file ") + m_script.fileName().toHtmlEscaped());
        m_continue->setEnabled(false);
    }

    const QString databasePath = m_database.databaseName();
    qDebug() << databasePath;
    // Another database is reported but does not stop the runner: the script goes on with it.
    if (!databasePath.contains(QStringLiteral("Kyrona/kyrona.kydb"), Qt::CaseInsensitive))
        errMsg(QStringLiteral("Please restart with kyrona.kydb (") + databasePath.toHtmlEscaped() +
               QStringLiteral(")"));
    infoMsg(m_script.fileName().toHtmlEscaped());

    // m_lookAhead is still null here, so this call runs nothing: it reads the first script line
    // and shows it, and the first button release runs that line.
    doCommand();
    connect(m_continue, &QPushButton::released, this, &Testsuite::doCommand);
    connect(m_exit, &QPushButton::released, this, &Testsuite::close);
    if (AccumGraphContainer *graph = doc ? doc->accumGraphContainer() : nullptr)
        connect(graph, &AccumGraphContainer::started, this, &Testsuite::onScoreReady);
    connect(m_levelTimer, &QTimer::timeout, this, &Testsuite::onLevelTimer);
}

Testsuite::~Testsuite()
{
    if (m_script.isOpen())
        m_script.close();
}

QString Testsuite::testFolder() const
{
    return m_temporaryFolder + QLatin1Char('/') + testDBDir;
}

void Testsuite::prepareTestFolder()
{
    const QString folderPath = testFolder();
    QDir folder(folderPath);
    if (folder.exists()) {
        qDebug() << "Removing previous installation...";
        // Only the runner's own kind of file goes: a link or a folder of
        // that name is left where it is and reported below.
        const QFileInfoList entries =
            folder.entryInfoList({QStringLiteral("*.kydb")},
                                 QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        for (const QFileInfo &entry : entries) {
            if (!entry.isFile() || entry.isSymLink())
                continue;
            if (::unlink(QFile::encodeName(entry.absoluteFilePath()).constData()) != 0) {
                // Saved at once, before the calls that build the message can change errno.
                const int error = errno;
                errMsg((QStringLiteral("Failed to remove ") + folderPath + QLatin1Char('/') +
                        entry.fileName() + QLatin1Char(':') + QString::number(error))
                           .toHtmlEscaped());
            }
        }
        // Unlike the first listing this one has no name pattern and lets links through, so it
        // finds whatever was left behind.
        const QFileInfoList left = folder.entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : left)
            errMsg((entry.fileName() + QStringLiteral(" still exists")).toHtmlEscaped());
        // rmdir removes only an empty folder. If something is left, the folder stays, and mkpath
        // below accepts an existing one.
        if (!QDir(m_temporaryFolder).rmdir(testDBDir))
            errMsg((QStringLiteral("Failed to remove ") + folderPath).toHtmlEscaped());
    }
    QDir().mkpath(folderPath);
}

void Testsuite::showLog()
{
    m_logView->setHtml(m_testLog);
    QScrollBar *bar = m_logView->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void Testsuite::infoMsg(const QString &html)
{
    m_testLog += infoFont + QStringLiteral("<br>") + html + normalFont;
    showLog();
}

void Testsuite::errMsg(const QString &html)
{
    m_testLog += errFont + QStringLiteral("<br>") + html + normalFont;
    qDebug() << "testsuite Error: " << html;
    showLog();
}

void Testsuite::normMsg(const QString &html)
{
    m_testLog += QStringLiteral("<br>") + html;
    showLog();
}

QStringList Testsuite::parseCommand(QString line)
{
    // The split comes before the replacement, so a database path with blanks stays one word. An
    // empty line gives one empty word, which is why runCommand may take words.first() unchecked.
    QStringList words = line.split(QLatin1Char(' '), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (QString &word : words) {
        if (word == kOriginalDocument)
            word = m_startingPath;
    }
    return words;
}

void Testsuite::readNextLine()
{
    if (!m_script.isOpen() || m_stream.atEnd()) {
        m_lookAhead = QString();
        return;
    }
    m_lookAhead = m_stream.readLine();
    // An empty line is a line: only the end of the file is null.
    if (m_lookAhead.isNull())
        m_lookAhead = QStringLiteral("");
}

void Testsuite::doCommand()
{
    // After SessionStart or Replay the next line has not been shown yet. This release shows it,
    // and the one after runs it.
    if (!m_showNext) {
        normMsg(m_lookAhead.toHtmlEscaped());
        m_showNext = true;
        return;
    }
    const QString line = m_lookAhead;
    readNextLine();
    if (line.isNull()) {
        normMsg(m_lookAhead.toHtmlEscaped());
        return;
    }
    // Lines starting with # that follow the current one are shown as comments and skipped. The
    // loop also ends at the end of the script, as a null string does not start with #.
    while (m_lookAhead.startsWith(QLatin1Char('#'))) {
        infoMsg(m_lookAhead.toHtmlEscaped());
        readNextLine();
    }

    runCommand(parseCommand(line));

    if (m_lookAhead.isNull()) {
        if (m_script.isOpen())
            m_script.close();
        infoMsg(QStringLiteral("AllDone</p>"));
        m_continue->setEnabled(false);
    }
    // Tested after the command has run, because SessionStart and Replay clear m_showNext to hold
    // the next line back.
    if (m_showNext)
        normMsg(m_lookAhead.toHtmlEscaped());
}

bool Testsuite::hasArgument(const QStringList &words)
{
    if (words.size() >= 2)
        return true;
    errMsg(words.first().toHtmlEscaped() + QStringLiteral(": missing argument, nothing done"));
    return false;
}

void Testsuite::runCommand(const QStringList &words)
{
    const QString &command = words.first();
    TestsuiteHost *doc = m_document;
    if (command == QLatin1String("SessionStart")) {
        if (!hasArgument(words))
            return;
        m_autoLevel = false;
        m_showNext = false;
        m_sessionSeconds = decimal(words, 1);
        // The word count must match exactly: a trailing blank adds an empty fourth word, and
        // AutoLevel is then ignored.
        if (words.size() == 3 && words.at(2) == QLatin1String("AutoLevel"))
            m_autoLevel = true;
        qDebug() << "sessionTime" << m_sessionSeconds;
        sessionStart();
    } else if (command == QLatin1String("Consistency")) {
        databaseConsistency();
    } else if (command == QLatin1String("XML")) {
        doXml();
    } else if (command == QLatin1String("Progress")) {
        doProgress();
    } else if (command == QLatin1String("SelectSession")) {
        if (!hasArgument(words))
            return;
        const int index = decimal(words, 1);
        qDebug() << "select session:" << index;
        selectSession(index);
    } else if (command == QLatin1String("DeleteSession")) {
        qDebug() << "delete session:";
    } else if (command == QLatin1String("OpenAbout")) {
        if (doc)
            doc->testOpensAbout();
    } else if (command == QLatin1String("CloseAbout")) {
        // The about box is the application's one window of that name.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String("about") && window->isVisible())
                window->close();
        }
    } else if (command == QLatin1String("OpenInspector") ||
               command == QLatin1String("CloseInspector")) {
        if (doc)
            doc->testShowsInspector(command == QLatin1String("OpenInspector"));
    } else if (command == QLatin1String("Replay")) {
        qDebug() << "replay session:";
        m_showNext = false;
        replaySession(m_document, 0);
    } else if (command == QLatin1String("OpenDocument")) {
        if (!hasArgument(words))
            return;
        const QString &name = words.at(1);
        // With "OpenDocument a.kydb" the file is looked for in the Kyrona folder under Documents;
        // a name with a slash is used as it stands.
        openDocument(name.contains(QLatin1Char('/'))
                         ? name
                         : documentsFolder() + QStringLiteral("/Kyrona/") + name);
    } else if (command == QLatin1String("CloseDocument")) {
        hasArgument(words);
    } else if (command == QLatin1String("SaveAs")) {
        if (!hasArgument(words))
            return;
        qDebug() << words;
        m_savedNames.append(words.at(1));
    } else if (command == QLatin1String("Cleanup")) {
        qDebug() << "Cleanup:";
        qDebug() << "default path is" << UserSettings::defaultDatabasePath();
        if (doc)
            doc->windowWidget()->raise();
    }
    // "Print" and any other word do nothing.
}

void Testsuite::sessionStart(TestsuiteHost *d)
{
    TestsuiteHost *doc = target(d);
    if (doc)
        doc->windowWidget()->raise();
    if (m_autoLevel)
        m_levelTimer->start(8000);
    // Stays disabled until stopSession, so no second command can be run from the button during the
    // recording.
    m_continue->setEnabled(false);
    if (doc)
        doc->startRecording();
    m_testSessionRunning = true;
}

void Testsuite::stopSession(TestsuiteHost *d)
{
    TestsuiteHost *doc = target(d);
    // Cleared first, so that a started signal arriving while the window stops does not arm another
    // timer.
    m_testSessionRunning = false;
    qDebug() << "testuite:  stopSession";
    m_continue->setEnabled(true);
    m_levelTimer->stop();
    if (doc)
        doc->stopRecordingOrReplaying();
}

// With "SessionStart 60" the stop comes 60000 ms after the graph has started. The runner is the
// timer's context, so the stop lapses if the runner is deleted first.
void Testsuite::onScoreReady()
{
    // A graph start outside a scripted session must not arm the stop timer.
    if (!m_testSessionRunning)
        return;
    qDebug() << "Testsuite::onIbiReady" << m_sessionSeconds;
    // Precise: a coarse timer may fire up to 5 % before the seconds are up.
    QTimer::singleShot(m_sessionSeconds * 1000, Qt::PreciseTimer, this, [this] { stopSession(); });
}

void Testsuite::onLevelTimer()
{
    // The level stays as the toolbar set it: the tick only marks time.
}

void Testsuite::selectSession(int index, TestsuiteHost *d)
{
    TestsuiteHost *doc = target(d);
    Progress *page = doc ? doc->progress() : nullptr;
    ProgressView *view = page ? page->progressView() : nullptr;
    if (!view) {
        errMsg(QStringLiteral("SelectSession: no progress page, nothing selected"));
        return;
    }
    // The script counts back from the newest session ("SelectSession 0" is
    // the one just recorded), whichever end of the chart shows it.
    const ProgressView::Context &chart = view->ctx();
    // With 5 sessions shown oldest first, index 0 gives 5 - 1 - 0 = 4, the last one; shown newest
    // first it stays 0.
    view->onClicked(chart.newestFirst ? index : chart.count - 1 - index);
}

void Testsuite::replaySession(TestsuiteHost *d, int timeout)
{
    TestsuiteHost *doc = target(d);
    qDebug() << "replaySession" << timeout;
    if (!doc)
        return;
    QWidget *window = doc->windowWidget();
    // The window is the context, so the timed stop still comes if the runner is deleted and lapses
    // if the window is.
    if (timeout != 0)
        QTimer::singleShot(timeout, window, [doc] { doc->testStops(); });
    window->raise();
    m_continue->setEnabled(false);
    if (!m_stopWatch)
        m_stopWatch = doc->testWatchesStop(this, [this] { onStopButtonPressed(); });
    // Set before the replay starts, so that a stop reported during the call below is not missed.
    m_replayWatched = true;
    // The window replays the session selected in it; the runner goes on once
    // that replay stops.
    doc->replaySession();
    // A window with nothing to replay never stops: say so and go on.
    QTimer::singleShot(0, this, [this, doc, alive = QPointer<QWidget>(window)] {
        // The window may be deleted before this runs, so alive is tested before doc is used. A
        // stop that already came has cleared m_replayWatched.
        if (m_replayWatched && alive && !doc->getViewmode()->isReplaying()) {
            errMsg(QStringLiteral("Replay: no session replays, going on"));
            onStopButtonPressed();
        }
    });
}

void Testsuite::onStopButtonPressed()
{
    // Both the stop watch and the fallback in replaySession lead here; only the first call for a
    // replay has an effect.
    if (!m_replayWatched)
        return;
    m_replayWatched = false;
    // Ends the watch so that later stops do not call back; the empty handle below makes the next
    // replaySession connect anew.
    disconnect(m_stopWatch);
    m_stopWatch = QMetaObject::Connection();
    m_continue->setEnabled(true);
}

void Testsuite::doProgress(TestsuiteHost *d)
{
    TestsuiteHost *doc = target(d);
    qDebug() << "onMenuProgress";
    if (doc)
        doc->testOpensProgress();
}

void Testsuite::close()
{
    // Deferred, because the call comes from a signal of the exit button, a child that would be
    // deleted while still emitting.
    deleteLater();
}

void Testsuite::openDocument(const QString &path)
{
    if (m_document)
        m_document->testOpensDatabase(path);
}

void Testsuite::doXml()
{
    infoMsg(QStringLiteral("XML tests:  TBD"));
    const QString folder = UserSettings::defaultDatabasePath();
    const QString source = folder + QStringLiteral("/kyrona.kydb");
    const QString copy = folder + QStringLiteral("/xmlTest.kydb");
    // QFile::copy does not overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(copy);
    if (!QFile::exists(source)) {
        errMsg(QStringLiteral("XML test fail: missing default kyrona.kydb"));
        return;
    }
    if (!QFile::copy(source, copy)) {
        errMsg(QStringLiteral("XML test fail: can't copy kyrona.kydb to xmlTest.kydb"));
        return;
    }
    qDebug() << "copy succeeded?";
    QFile::remove(copy);
}
