/*
 * Opens one database file for a window and owns what works on it. The constructor probes the file
 * on a short-lived connection, then refuses, converts or opens it, and builds the tables, the
 * cloud client and the inspector model on one lasting connection. An early return leaves those
 * objects unmade, which is why many methods test their pointers first. The destructor takes them
 * down before the connection they use. Other methods pass requests between window, inspector,
 * sensor manager and cloud client, and stop a run in two steps joined by a timer and a run number.
 */
#include "documentcontroller.h"

#include "applicationwindow.h"
#include "clienttable.h"
#include "document.h"
#include "documenthost.h"
#include "documentwindow.h"
#include "exportclass.h"
#include "inspector.h"
#include "inspectorlabels.h"
#include "inspectormodel.h"
#include "journaltable.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "kysound.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "privatefiles.h"
#include "progress.h"
#include "sensormanager.h"
#include "sensorwindow.h"
#include "statusandcontrol.h"
#include "tcpxml.h"
#include "toolbaractions.h"
#include "upgradedatabase.h"
#include "upgradedatabasedialog.h"
#include "upgraderevision.h"
#include "usersettings.h"
#include "viewmode.h"
#include "webkitapp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

const QString kDriver = QStringLiteral("QSQLITE");

// Runs `work` on a connection of its own to `path`, removed afterwards.
template <typename Work>
void onOwnConnection(const QString &name, const QString &path, bool readOnly, Work work)
{
    {
        // The inner block ends the life of this handle before removeDatabase is called; Qt warns
        // that a connection is still in use while a handle to it exists. After the removal the
        // name is free again, which matters because probeFile uses the same name as the lasting
        // connection.
        QSqlDatabase database = QSqlDatabase::addDatabase(kDriver, name);
        database.setDatabaseName(path);
        // Connect options take effect when the connection is opened, so they are set before `work`
        // runs.
        if (readOnly)
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // `work` has to open the database itself; that way it sees a failure and can keep the
        // error.
        work(database);
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// What SQLite's structural check finds wrong with the open file, or an empty
// text. The check does not compare indexes with their tables, so a file cut
// short, whose last page SQLite would read as zeros, is caught by its size.
QString damageOf(QSqlDatabase &database)
{
    QSqlQuery check(database);
    if (!check.exec(QStringLiteral("PRAGMA quick_check")))
        return check.lastError().text();
    QStringList problems;
    // A sound file yields the single row "ok", a damaged one a row for each problem. Reading ends
    // after three problems, which keeps the message to the user short.
    while (check.next() && problems.size() < 3) {
        const QString line = check.value(0).toString();
        if (line != QLatin1String("ok"))
            problems << line;
    }
    check.finish();
    if (!problems.isEmpty())
        return problems.join(QStringLiteral("; "));
    qint64 pages = 0;
    qint64 pageSize = 0;
    if (check.exec(QStringLiteral("PRAGMA page_count")) && check.next())
        pages = check.value(0).toLongLong();
    if (check.exec(QStringLiteral("PRAGMA page_size")) && check.next())
        pageSize = check.value(0).toLongLong();
    check.finish();
    if (QFileInfo(database.databaseName()).size() < pages * pageSize)
        return QStringLiteral("the file is shorter than its pages");
    return QString();
}

} // namespace

Restarter::Restarter(DocumentController *controller)
    : m_controller(controller)
{}

void Restarter::startAgain()
{
    // The flag chooses what starts again: a replay is the window's work and needs one, a recording
    // goes straight to the controller.
    if (replay) {
        if (DocumentWindow *window = m_controller->window())
            window->replaySession();
        return;
    }
    m_controller->startRecording();
}

bool DocumentController::WebKitState::isSoundtrackOK() const
{
    // While web content is neither in its own window nor embedded, it has no say and the
    // soundtrack may play. Once either is showing, soundtrackOK decides.
    if (!separateWindow && !embeddedShowing)
        return true;
    return soundtrackOK;
}

DocumentController::DocumentController(const QString &path, DocumentWindow *window)
    : m_window(window)
    , m_userModel(this)
    , m_restarter(this)
    , m_path(path)
{
    m_tcpxml = Tcpxml::getInstance(nullptr, false, 20480);
    m_sensorManager = SensorManager::getInstance();
    setObjectName(QStringLiteral("Document Controller"));

    // SQLite takes an empty file for an empty database and would make it
    // one: whether this file becomes a database is the user's choice.
    const QFileInfo given(m_path);
    // A missing file is not asked about, since isFile() is false for it; it simply becomes a new
    // database. No is the default answer, so dismissing the box leaves the empty file alone.
    if (given.isFile() && given.size() == 0 &&
        KyMsgBox::question(nullptr, QString(),
                           tr("The file %1 is empty: it holds no database. Make it a new, empty "
                              "Kyrona database?")
                               .arg(QDir::toNativeSeparators(m_path)),
                           KyMsgBox::Yes | KyMsgBox::No, KyMsgBox::No) != KyMsgBox::Yes) {
        Ky::info() << "Empty file left as it is" << m_path;
        return;
    }

    // The answers are tested in the order in which the probe fills them in: readable, damaged,
    // foreign, then layout state. A later field means nothing if an earlier test has failed, so
    // the order must stay.
    const Probe probe = probeFile();
    if (!probe.readable) {
        reportUnopenable(probe.error);
        return;
    }
    if (!probe.damage.isEmpty()) {
        refuseDamaged(probe.damage);
        return;
    }
    if (probe.foreign) {
        refuseForeign();
        return;
    }
    switch (probe.state) {
    // On success the converted file stands under the same path, and the code below opens it like
    // any other. A false result ends the construction with nothing opened; the user has been told
    // or has cancelled.
    case UpgradeDatabase::FullUpgrade:
        if (!convertLegacy(probe.version))
            return;
        break;
    case UpgradeDatabase::NewerDatabase:
        refuseNewer();
        return;
    default:
        break;
    }

    // SQLite opens a file it may not write for reading only and fails each
    // write later; the same check tells first, so that nothing is tried.
    const QFileInfo file(m_path);
    // The folder counts too, because SQLite creates its journal beside the database. A file that
    // does not exist yet is not read-only: isFile() is false and SQLite will create it.
    m_readOnly = file.isFile() &&
                 (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable());
    // The path serves as the connection's name, and the destructor removes the connection by that
    // same name.
    m_database = QSqlDatabase::addDatabase(kDriver, m_path);
    m_database.setDatabaseName(m_path);
    if (m_readOnly)
        m_database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!m_database.open()) {
        reportUnopenable(m_database.lastError());
        return;
    }
    if (m_readOnly)
        reportReadOnly();
    else
        PrivateFiles::restrictFile(m_path); // SQLite gives its journals the file's mode

    // The probe dates from before any conversion. A file converted just now still has the state
    // FullUpgrade here and is skipped, as installConverted has already checked that its revision
    // is current.
    if (probe.state == UpgradeDatabase::RevisionUpgrade)
        m_upgradeRevision = new UpgradeRevision(this, {probe.version, probe.revision});

    // The order follows the dependencies: the client table is filled before the inspector model
    // receives it, and the inspector model reads its sessions through the primary table.
    m_primaryTable = new PrimaryTable(&m_database, this);
    m_cloud = Nubo::create(this, this);
    m_cloud->setUsers(&m_userModel);
    connect(m_cloud, &Nubo::loginResult, this, &DocumentController::onLogin);
    // The client reports only an answer; the status says which.
    connect(m_cloud, &Nubo::serviceAvailable, this,
            [this] { serviceAvailable(m_cloud->serverAvailable()); });
    m_clientTable = new ClientTable(&m_userModel, this, &m_database);
    m_clientTable->fromDatabase();
    m_inspectorModel = new InspectorModel(&m_database, &m_userModel, m_clientTable, m_path);
    m_inspectorModel->fromDatabase(m_primaryTable);

    if (PreferencesModel *settings = UserSettings::store()) {
        for (const QString &key :
             {PrefStrings::INSPECTOR_AT_STARTUP, PrefStrings::CONTENT_AT_STARTUP}) {
            // Only a missing value gets the default true, so a false chosen by the user survives
            // the next start.
            if (!settings->get(key).isValid())
                settings->set(key, true);
        }
    }

    // Connected after the clients were loaded, so an updateUserSignal sent during loading does not
    // reach these two slots.
    connect(&m_userModel, &UserModel::updateUserSignal, m_clientTable, &ClientTable::onUpdateUser);
    connect(&m_userModel, &UserModel::updateUserSignal, m_cloud, &Nubo::onUpdateUser);
}

DocumentController::~DocumentController()
{
    // The rescoring works on the connection: it stops first, and the file
    // keeps its revision for the next opening.
    if (m_upgradeRevision) {
        m_upgradeRevision->abandon();
        delete m_upgradeRevision.data();
    }
    // The objects built on the connection hold it by address: they go
    // first, then the connection, which is removed by name once no handle
    // is left.
    delete m_exportWindow.data();
    // A replay thread reports to this controller until it has ended.
    delete m_ibiReplay.data();
    delete m_scoreReplay.data();
    delete m_pulseReplay.data();
    delete m_primaryTable;
    delete m_sessionTimer;
    delete m_inspectorModel;
    delete m_clientTable;
    delete m_cloud;
    m_database.close();
    // Assigning an empty handle gives up this controller's hold on the connection, which
    // removeDatabase needs in order to remove it without a warning.
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_path);
}

// The first half of a stop: it marks the state, tells the listeners and leaves the timer's removal
// to stopDisconnect 10 ms later. Without a window there is no mode to mark, but the signal still
// goes out.
void DocumentController::stopRecordingOrReplaying()
{
    Viewmode *mode = m_window ? m_window->getViewmode() : nullptr;
    // One stop per run: the watchdog's ticks, a TCP stop and the stop button
    // may all ask while the device is still closing.
    if (mode && mode->stoppingState == Viewmode::StopRequested) {
        Ky::debug() << "void DocumentController::stopRecordingOrReplaying()"
                    << "a stop is already under way";
        return;
    }
    // Asked before setRecording below, which changes the mode this question is about.
    if (mode && mode->isReplaying())
        m_sensorManager->pacing().reset(false);
    if (mode) {
        // Set before stopSignal is emitted, so a listener that asks for a stop in turn comes back
        // at the check above instead of starting a second one.
        mode->stoppingState = Viewmode::StopRequested;
        mode->setRecording(Viewmode::NotRecording);
        // Kept for stopDisconnect to compare. If run 7 is stopped and run 8 begins within the 10
        // ms, the numbers differ and run 8 is left alone.
        m_stoppedRun = mode->runNumber();
    }
    emit stopSignal();
    // Passing `this` as the context cancels the call if the controller is destroyed before the
    // timer fires.
    QTimer::singleShot(10, this, &DocumentController::stopDisconnect);
}

void DocumentController::stopDisconnect()
{
    Viewmode *mode = m_window ? m_window->getViewmode() : nullptr;
    // A recording or replay begun since the stop keeps its timer and state.
    if (mode && mode->runNumber() != m_stoppedRun)
        return;
    // Reached when no newer run has begun, or when there is no window left to ask.
    delete m_sessionTimer;
    m_sessionTimer = nullptr;
    if (mode)
        mode->setRecording(Viewmode::NotRecording);
}

void DocumentController::startSoundtrack()
{
    ApplicationWindow *app = ApplicationWindow::instance();
    KySound *sound = app ? app->getSound() : nullptr;
    Document *window = document();
    if (!sound || !window)
        return;
    // Two independent vetoes: the soundtrack's own mute, and web content on show that does not
    // allow it.
    if (sound->getMute(KySound::Soundtrack) || !m_webKitState.isSoundtrackOK())
        return;
    if (window->statusAndControl && window->statusAndControl->isMuted())
        return;
    // The soundtrack belongs to a recording in progress; with a stored session in view it does not
    // start.
    if (window->getSessionInView() != SessionId::kSessionRecordingInProgressId())
        return;
    sound->play(KySound::Soundtrack);
}

void DocumentController::stopSoundtrack()
{
    ApplicationWindow *app = ApplicationWindow::instance();
    // Stopping has no conditions beyond a sound object, so it also works after the mute or the
    // session in view has changed.
    if (KySound *sound = app ? app->getSound() : nullptr)
        sound->stop(KySound::Soundtrack);
}

Document *DocumentController::document() const
{
    return m_window ? m_window->document() : nullptr;
}

UpgradeRevision *DocumentController::upgradeRevision() const
{
    return m_upgradeRevision.data();
}

ExportClass *DocumentController::exportWindow() const
{
    return m_exportWindow.data();
}

QWidget *DocumentController::dialogParent() const
{
    // Without a window the result is null, and message boxes then open with no parent.
    return m_window ? m_window->windowWidget() : nullptr;
}

// Finds out what the file is in up to two passes. A file with content is first read on a read-only
// connection; the second, writable pass is for a missing or empty file, or for a writable one that
// passed the first.
DocumentController::Probe DocumentController::probeFile()
{
    Probe probe;
    auto check = [&probe](QSqlDatabase &database) {
        // The check may run twice on the same probe, so each run starts from a blank one and keeps
        // nothing of the pass before.
        probe = Probe();
        if (!database.open()) {
            probe.error = database.lastError();
            return;
        }
        // Opening succeeds for files SQLite cannot read (a directory, a text
        // file); the first read tells, before anything is written.
        QSqlQuery read(database);
        if (!read.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            probe.error = read.lastError();
            return;
        }
        read.finish();
        probe.readable = true;
        probe.damage = damageOf(database);
        if (!probe.damage.isEmpty())
            return;
        const QStringList tables = database.tables(QSql::Tables);
        // A database without tables is not foreign but new, and goes on to the layout check.
        probe.foreign = !tables.isEmpty() && !UpgradeDatabase::holdsOurTables(tables);
        if (probe.foreign)
            return;
        const auto [state, version, revision] = UpgradeDatabase::needsUpgrade(database);
        probe.state = state;
        probe.version = version;
        probe.revision = revision;
    };
    // The file is read before anything is written into it: only a file of
    // the current layout that may be written gets the layout check's
    // writes. A new database is an empty file or none yet.
    const QFileInfo file(m_path);
    if (file.isFile() && file.size() > 0) {
        onOwnConnection(m_path, m_path, true, check);
        // An older or newer file returns here with its version and state filled in, and is not
        // opened for writing by the probe. The constructor decides what happens to it.
        if (!probe.readable || !probe.damage.isEmpty() || probe.foreign ||
            probe.version != UpgradeDatabase::kCurrentVersion || !file.isWritable())
            return probe;
    }
    onOwnConnection(m_path, m_path, false, check);
    return probe;
}

void DocumentController::refuseForeign()
{
    Ky::error() << "Not a database of this program" << m_path;
    KyMsgBox::warning(nullptr, QString(),
                      tr("%1 is not a Kyrona database: it holds none of Kyrona's tables. It has "
                         "not been opened, so that nothing is written into it.")
                          .arg(QDir::toNativeSeparators(m_path)),
                      KyMsgBox::Ok);
}

void DocumentController::refuseDamaged(const QString &damage)
{
    Ky::error() << "Damaged database" << m_path << damage;
    KyMsgBox::warning(nullptr, QString(),
                      tr("The database %1 is damaged (%2). It has not been opened, so that "
                         "nothing is written into it.")
                          .arg(QDir::toNativeSeparators(m_path), damage),
                      KyMsgBox::Ok);
}

void DocumentController::reportUnopenable(const QSqlError &error)
{
    Ky::error() << "Unable to open database" << m_path << error.text();
    // Said from what the file is where that is known; SQLite's words only
    // for what is left.
    const QFileInfo file(m_path);
    // The first matching case wins, from what the file system shows to what SQLite says. For a
    // path in a folder that does not exist, the missing folder is named rather than SQLite's
    // general failure to open. The driver's text stands in when the database gives none.
    QString meaning;
    if (file.isDir())
        meaning = tr("It is a folder, not a database file.");
    else if (!file.exists() && !QFileInfo(file.absolutePath()).isDir())
        meaning =
            tr("Its folder %1 does not exist.").arg(QDir::toNativeSeparators(file.absolutePath()));
    else if (error.databaseText().contains(QLatin1String("not a database")))
        meaning = tr("The file is not a Kyrona database, or it is damaged.");
    else if (file.exists() && !file.isReadable())
        meaning = tr("You may not read it.");
    else
        meaning =
            tr("It could not be read (%1).")
                .arg(error.databaseText().isEmpty() ? error.driverText() : error.databaseText());
    KyMsgBox::warning(nullptr, QString(),
                      tr("The database %1 could not be opened. %2\n\nChoose another database "
                         "with File > Open Database..., or make a new one with File > New "
                         "Database....")
                          .arg(QDir::toNativeSeparators(m_path), meaning),
                      KyMsgBox::Ok);
}

void DocumentController::reportReadOnly()
{
    Ky::warn() << "Read-only database" << m_path;
    KyMsgBox::information(
        nullptr, QString(),
        tr("The database %1 is read-only: you may not change it, or its folder. Its users and "
           "sessions can be viewed, printed and exported, but no session can be recorded and "
           "nothing can be changed in it.\n\nTo record, open or create a database you may "
           "write to, or copy this one with File > Save Database As... and open the copy.")
            .arg(QDir::toNativeSeparators(m_path)),
        KyMsgBox::Ok);
}

// Not a plain query: on a read-only database it shows the warning itself, so a caller only has to
// give up when it gets false.
bool DocumentController::mayRecord() const
{
    if (!m_readOnly)
        return true;
    KyMsgBox::warning(dialogParent(), QString(),
                      tr("No session can be recorded into %1: the database is read-only.")
                          .arg(QDir::toNativeSeparators(m_path)),
                      KyMsgBox::Ok);
    return false;
}

// True means that the file at m_path now has the current layout and can be opened. Each false has
// been explained in a box or follows from the user's own cancelling.
bool DocumentController::convertLegacy(int version)
{
    if (!UpgradeDatabaseDialog::available()) {
        KyMsgBox::warning(nullptr, QString(),
                          tr("%1 is a database of an older layout (version %2), which this "
                             "version of Kyrona cannot convert. It has not been opened.")
                              .arg(QDir::toNativeSeparators(m_path))
                              .arg(version),
                          KyMsgBox::Ok);
        return false;
    }
    const int result = UpgradeDatabaseDialog::runConversion(this, this, version);
    // The dialog has shown why.
    if (result == UpgradeDatabaseDialog::kNotConverted)
        return false;
    if (result == UpgradeDatabaseDialog::kCancelled) {
        // Other windows may be recording: they close through the normal
        // shut-down, which saves their sessions.
        DocumentHost::requestQuit();
        return false;
    }
    return installConverted();
}

// Puts the converted file in the original's place: check that the conversion finished, keep the
// original under the archive name, then rename. A failure at any step leaves the original's data
// under its own name.
bool DocumentController::installConverted()
{
    const QString converted = UpgradeDatabase::convertedPath(m_path);
    const QString archive = UpgradeDatabase::archivePath(m_path);
    auto layoutOf = [](const QString &file) {
        UpgradeDatabase::StoredLayout layout;
        // The name differs from the path itself, so this connection cannot collide with one named
        // after the file.
        onOwnConnection(file + QStringLiteral(" (layout)"), file, true,
                        [&layout](QSqlDatabase &database) {
                            if (database.open())
                                layout = UpgradeDatabase::readLayout(database);
                        });
        return layout;
    };
    // Both numbers must match; the current version with an older revision counts as unfinished.
    auto isCurrent = [](const UpgradeDatabase::StoredLayout &layout) {
        return layout.version == UpgradeDatabase::kCurrentVersion &&
               layout.revision == UpgradeDatabase::kCurrentRevision;
    };
    // Shows the text and gives false, so a failing step can refuse and return in one statement.
    auto refuse = [this](const QString &text) {
        KyMsgBox::warning(
            nullptr, QString(),
            text +
                tr(" The database %1 has not been opened.").arg(QDir::toNativeSeparators(m_path)),
            KyMsgBox::Ok);
        return false;
    };

    // No separate file does not have to mean failure, so the original's own layout is read to tell
    // the two cases apart.
    if (!QFileInfo::exists(converted)) {
        // Layouts close to the current one are raised in place.
        if (isCurrent(layoutOf(m_path)))
            return true;
        return refuse(tr("The conversion did not finish."));
    }
    // The version rows are the conversion's last step: without them the new
    // file is a cancelled or failed attempt and must not take the name.
    if (!isCurrent(layoutOf(converted)))
        return refuse(tr("The conversion did not finish."));
    // The original stays whole under its own name until one rename puts the
    // new file there; the archive is a second name of the original (or a
    // copy where links are not possible).
    const QByteArray original = QFile::encodeName(m_path);
    // The copy is tried only when the link fails. Neither replaces an existing file, so an archive
    // left from before is not overwritten; the installation is refused instead.
    if (::link(original.constData(), QFile::encodeName(archive).constData()) != 0 &&
        !QFile::copy(m_path, archive)) {
        Ky::debug() << "Can't rename " << archive;
        return refuse(
            tr("Unable to rename %1 to %2.")
                .arg(QDir::toNativeSeparators(m_path), QDir::toNativeSeparators(archive)));
    }
    // A copy takes the original's mode, and so does a second name.
    PrivateFiles::restrictFile(archive);
    Ky::debug() << "Original kept as" << archive;
    // POSIX rename replaces an existing target in one step, so m_path names either the old file or
    // the new one at every moment. QFile::rename would refuse, because the target exists.
    if (std::rename(QFile::encodeName(converted).constData(), original.constData()) != 0) {
        Ky::debug() << "Can't rename" << m_path;
        // The original still has its own name at this point, so removing the archive takes away
        // only the second name or the copy. It also clears the way for another attempt.
        QFile::remove(archive);
        return refuse(
            tr("Unable to rename %1 to %2.")
                .arg(QDir::toNativeSeparators(converted), QDir::toNativeSeparators(m_path)));
    }
    Ky::debug() << "Converted database installed as" << m_path;
    return true;
}

void DocumentController::refuseNewer()
{
    const QString text =
        m_path + QStringLiteral(": The kyrona data file has been used by a new version of Kyrona,  "
                                "and is therefore incompatible with this version.  "
                                "We recommend you exit and use the database with a new version of "
                                "Kyrona.  ");
    // Close is the default, so dismissing the box asks the program to quit.
    const auto answer = KyMsgBox::critical(nullptr, QString(), text, KyMsgBox::Ok | KyMsgBox::Close,
                                           KyMsgBox::Close);
    std::printf("%x %x %x\n", unsigned(answer), unsigned(KyMsgBox::Ok), unsigned(KyMsgBox::Close));
    std::fflush(stdout);
    // Ok leaves the file unopened and the program running; the file is
    // never converted, since a newer layout is not ours to change.
    if (answer != KyMsgBox::Ok)
        DocumentHost::requestQuit();
}

void DocumentController::resetLayoutAfterConversion()
{
    if (m_window)
        m_window->resetLayout();
}

// Rescoring changes stored values that the inspector model and the progress page have already
// read, so the model is loaded again and the page reset.
void DocumentController::reloadAfterRescoring()
{
    if (m_inspectorModel && m_primaryTable)
        m_inspectorModel->fromDatabase(m_primaryTable);
    if (m_window) {
        if (Progress *progress = m_window->progress())
            progress->reset();
    }
}

void DocumentController::afterConstructor()
{
    if (!m_inspector || !m_window)
        return;
    DocumentWindow *window = m_window;
    // With the window's widget as context, these connections end when the widget is destroyed, and
    // the lambdas are not called with a stale window pointer.
    QWidget *context = window->windowWidget();
    connect(m_inspector->createJournalButton(), &QPushButton::pressed, context,
            [window] { window->addJournal(); });
    connect(m_inspector->journalLabel(), &InspectorJournalLabel::journalPressed, context,
            [window](SessionId session, bool create) { window->openJournal(session, create); });
}

// Does its work for the first document; clearing the host's flag near the end makes later
// documents return at the first test.
void DocumentController::runFirstDocTasks()
{
    DocumentHost *host = DocumentHost::instance();
    if (!host || !host->firstDocumentTasks())
        return;
    WebKitApp::makeUserInspirationDir();
    PreferencesModel *settings = UserSettings::store();
    if (settings && settings->get(PrefStrings::CONTENT_AT_STARTUP).toBool() && m_window) {
        // The window is tested again inside the timer's call, since 100 ms later it may be gone.
        QTimer::singleShot(100, this, [this]() {
            if (m_window)
                m_window->onWebkitContent();
        });
    }
    host->setFirstDocumentTasks(false);
    host->do_Update();
}

QString DocumentController::defaultDatabasePath()
{
    return UserSettings::defaultDatabasePath();
}

bool DocumentController::saveDatabaseAs(QString target)
{
    Ky::info() << "Save Database As" << target;
    // A bare name is placed in the default database folder; a name that contains a slash is used
    // as given.
    if (!target.contains(QLatin1Char('/')))
        target = defaultDatabasePath() + QLatin1Char('/') + target;

    const QFileInfo before(target);
    // exists() follows a link and is false for one whose target is missing; isSymLink() catches
    // that case, so such a link also counts as taken.
    const bool existed = before.exists() || before.isSymLink();
    bool copied = false;
    // An existing target or a closed database skips the copy and ends in the warning below, with
    // the target untouched.
    if (!existed && m_database.isOpen()) {
        // SQLite writes a consistent copy of the open database, whatever
        // another connection is doing; it refuses a target that exists.
        QSqlQuery vacuum(m_database);
        // The path is bound as a value, so quotes or other special characters in it need no
        // escaping.
        copied = vacuum.prepare(QStringLiteral("VACUUM INTO ?"));
        if (copied) {
            vacuum.addBindValue(target);
            copied = vacuum.exec();
        }
        if (!copied) {
            Ky::warn() << "bool DocumentController::saveDatabaseAs(QString)"
                       << vacuum.lastError().text() << target;
            // A partial copy is ours to remove: nothing was there before.
            if (QFileInfo::exists(target))
                QFile::remove(target);
        }
    }
    if (copied) {
        if (m_window)
            m_window->info(tr("Database copied to ") + target, false);
        return true;
    }
    KyMsgBox::warning(dialogParent(), QString(), tr("Backup Failed: Cannot write to ") + target,
                      KyMsgBox::Ok);
    return false;
}

// Prepares the controller for closing and may refuse. The connection itself stays open until the
// destructor, after the objects that use it are gone.
bool DocumentController::closeDatabase()
{
    // The lock is held while a recording writes, so the refusal comes before anything has been
    // changed.
    if (m_sensorManager->getSemaphoreDatabaseLock()) {
        KyMsgBox::warning(dialogParent(), QString(),
                          tr("Unable to close application while recording."), KyMsgBox::Ok);
        return false;
    }
    m_closing = true;
    if (SensorWindow *active = m_sensorManager->activeWindow()) {
        // The active sensor window may belong to another document, in which case it is left in
        // place.
        if (active->getDocumentController() == this)
            m_sensorManager->setActiveWindow(nullptr);
    }
    unsetAllObservers();
    return true;
}

// The list holds at least one entry: the sessions selected in the progress view, otherwise the
// session in view, otherwise an empty SessionId.
QList<SessionId> DocumentController::printSetup()
{
    if (!m_window)
        return {SessionId()};
    if (Progress *progress = m_window->progress()) {
        if (ProgressView *view = progress->progressView()) {
            const QList<SessionId> selected = view->getSelectedSessions();
            if (!selected.isEmpty())
                return selected;
        }
    }
    Viewmode *mode = m_window->getViewmode();
    return {mode ? mode->sessionId() : SessionId()};
}

ExportClass *DocumentController::onExport(int mode)
{
    // At most one export window exists for each controller. It is given the addresses of the
    // database and its tables, which is why the destructor deletes it before them.
    delete m_exportWindow.data();
    m_exportWindow = new ExportClass(&m_database, m_primaryTable, m_clientTable, m_userModel,
                                     m_cloud, mode, m_path, nullptr);
    m_exportWindow->show();
    return m_exportWindow;
}

void DocumentController::setChallenge(ChallengeLevel level)
{
    // Kept even when no mandala exists, so the level is not lost with the missing control.
    m_challengeLevel = level;
    if (MandalaControl *mandala = m_window ? m_window->mandala() : nullptr)
        mandala->setChallenge(level);
}

void DocumentController::setFocusToSession(SessionId id)
{
    if (!m_window)
        return;
    m_window->sessionRequest(id, true);
    if (MandalaControl *mandala = m_window->mandala()) {
        mandala->sessionRequested(id, true);
        mandala->sessionSelected(id);
    }
}

void DocumentController::onJournalAdded(const JournalRecord &record)
{
    // The model learns of the record before the panel does, so a panel that consults the model
    // already finds it there.
    if (m_inspectorModel)
        m_inspectorModel->onJournalAdded(record);
    if (m_inspector)
        m_inspector->onJournalAdded(record);
}

void DocumentController::onJournalRemoved(const JournalRecord &record)
{
    if (m_inspectorModel)
        m_inspectorModel->onJournalRemoved(record);
    if (m_inspector)
        m_inspector->onJournalRemoved(record);
}

// Reads and writes one flag: -1 only asks, 0 clears it and any other value sets it. Clearing also
// tells the progress page who the current user is now.
bool DocumentController::addingNewUser(int value)
{
    if (value == -1)
        return m_addingNewUser;
    m_addingNewUser = value != 0;
    if (!m_addingNewUser && m_window) {
        if (Progress *progress = m_window->progress())
            progress->onUserChanged(m_userModel.userIdx2userId(m_userModel.currentIdx()));
    }
    return m_addingNewUser;
}

void DocumentController::onUserIdChanged(const UserId &from, const UserId &to)
{
    Progress *progress = m_window ? m_window->progress() : nullptr;
    // A page that shows some other user is not affected by this change of id and is left alone.
    if (!progress || progress->currentUser() != from)
        return;
    progress->progressView()->setUser(to);
    progress->reset();
}

bool DocumentController::moveUserSessions(const UserId &from, const UserId &to)
{
    if (!m_primaryTable)
        return false;
    // The new id goes first and the old one second, the reverse of this method's own parameters.
    m_primaryTable->changeUuid(&to, &from);
    // True says that there was a table to work on, not that any session was changed.
    return true;
}

bool DocumentController::moveUserJournal(const UserId &from, const UserId &to)
{
    return JournalTable(&m_database).changeUserId(from, to);
}

bool DocumentController::deleteUserSessions(const UserId &user, QString *failure)
{
    // Without a table the result is false and `failure` is not written, so a caller cannot count
    // on finding a text there.
    return m_primaryTable && m_primaryTable->deleteRecordsForUserIn(user, failure);
}

bool DocumentController::deleteUserJournals(const UserId &user)
{
    return JournalTable::deleteJournalsForUser(m_database, user);
}

void DocumentController::forceSync()
{
    if (m_cloud)
        m_cloud->forceSync();
}

const Viewmode *DocumentController::cloudViewmode()
{
    return m_window ? m_window->getViewmode() : nullptr;
}

void DocumentController::cloudServiceAvailable(bool available)
{
    serviceAvailable(available);
}

void DocumentController::cloudRefreshProgress(const UserId &user, const SessionId &session)
{
    if (Document *shown = document())
        shown->refreshProgress(user, session);
}

void DocumentController::cloudUpdateUserInspector()
{
    if (m_inspector)
        m_inspector->update();
}

bool DocumentController::currentUserReadOnly() const
{
    const UserClass *user = m_userModel.userAt(m_userModel.currentIdx());
    // No current user counts as not read-only.
    return user && user->isReadOnly();
}

// Makes the user with this id the current one in the window, the toolbar and the inspector model.
// An id the user model does not know changes nothing.
void DocumentController::syncUsers(UserId id)
{
    const int index = m_userModel.Uuid2Idx(id);
    if (index == -1)
        return;
    m_userModel.setbRecent(index);
    // A null id that the model does know is marked as recent, but the window is not switched to
    // it.
    if (id.isNull())
        return;
    if (Document *window = document()) {
        window->onUserChanged(index);
        if (window->toolbarActions)
            window->toolbarActions->updateUsers();
    }
    if (m_inspectorModel)
        m_inspectorModel->setSessionTimes(0, 0, 1, SessionId());
}

void DocumentController::setNoCurrentUser()
{
    // With a document the change goes through the window, which is told that there is no user;
    // without one the index is set directly in the model.
    if (Document *window = document())
        window->onUserChanged(-1);
    else
        m_userModel.setCurrentIdx(-1);
}

// Both the client's serviceAvailable signal and cloudServiceAvailable end here; without a document
// the news is dropped.
void DocumentController::serviceAvailable(bool available)
{
    if (Document *window = document())
        window->serviceAvailable(available);
}

// Receives the cloud client's loginResult and hands it on unchanged to the document, if there is
// one.
void DocumentController::onLogin(bool ok, int kind, QString text, bool readOnly)
{
    if (Document *window = document())
        window->onLogin(ok, kind, text, readOnly);
}
