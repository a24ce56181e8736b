/*
 * Runs the program's main window, which hides behind its documents and carries start-up, the
 * opening of databases and shutdown. The constructor publishes the window through pKyronaQt and
 * m_host, runs the installation checks, sets up logging, the TCP server and the sensor, then opens
 * the database that chooseDatabase picks. openDatabase keeps one window for each file and links
 * its end to kyronaPrivate::onDatabaseClosed. Document windows reach back through Host, whose
 * methods forward to this class. Quitting deletes this window from the event loop: the destructor
 * closes the documents and withdraws what was installed, and the destroyed signal ends the
 * application.
 */
#include "kyronaqt.h"

#include "kysound.h"
#include "usersettings.h"

#include "document.h"
#include "documentui.h"
#include "filepanels.h"
#include "gestalt.h"
#include "infowindow.h"
#include "installcheck.h"
#include "kylog.h"
#include "kyronaprivate.h"
#include "kyronaui.h"
#include "kyupdater.h"
#include "platformglue.h"
#include "prefdefaults.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "privatefiles.h"
#include "productinfo.h"
#include "proxy.h"
#include "sensormanager.h"
#include "shelldocuments.h"
#include "tcpxml.h"
#include "webkitapp.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QNetworkProxyFactory>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kEnvNameBuffer = 256;
constexpr qint64 kFlashForceMs = 75;
constexpr int kRecentDelayMs = 500;
constexpr int kOverlapStep = 30;
const char kRevisionsDebugMode[] = "-NSDocumentRevisionsDebugMode";
const char kChassisTypeFile[] = "/sys/class/dmi/id/chassis_type";

// Read by the message handler on every thread.
std::atomic<kyronaQt *> pKyronaQt{nullptr};

// Every start begins at level 2; KYRONA_LOG_LEVEL (0 to 3) chooses another
// one for this run only, so that tests and a diagnosis of the first steps
// (a conversion runs before any window offers the level dialog) can see
// the debug lines.
int startLogLevel()
{
    bool ok = false;
    const int level = qEnvironmentVariableIntValue("KYRONA_LOG_LEVEL", &ok);
    return ok && level >= 0 && level <= 3 ? level : 2;
}

} // namespace

int ChallengeOffset(ChallengeLevel level)
{
    return level - 1;
}

int CoherenceOffset(CoherenceLevel level)
{
    return level;
}

// Null until the constructor has stored the window, and again once the destructor or clearKyronaQt
// has run, so callers need to test the result.
QWidget *getKyronaQt()
{
    return pKyronaQt.load();
}

kyronaQt *kyronaQtInstance()
{
    return pKyronaQt.load();
}

void clearKyronaQt()
{
    pKyronaQt.store(nullptr);
}

kyronaQt::kyronaQt(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , m_host(this)
{
    // The private part comes first: from the next line on, other threads can reach this window
    // through pKyronaQt, and the methods behind it use d.
    d = new kyronaPrivate(this);
    pKyronaQt.store(this);
    ApplicationWindow::install(&m_host);
    DocumentHost::install(&m_host);
    // The sink looks the window up for each line instead of capturing it, so a line logged after
    // the pointer is cleared goes nowhere.
    KyLog::setWindowSink([](const QString &line) {
        if (kyronaQt *window = kyronaQtInstance())
            window->logStringToWindow(line);
    });
    connect(this, &QObject::destroyed, qApp, &QCoreApplication::quit);
    ObjectiveCFunc();
    // The start-up's system query, which also switches the "@2x" images on
    // for a screen of more than one device pixel per pixel.
    osxVer();
    uptimeClock.start();
    connectCommonMenus(this, d->ui->kyronaMenu, d->ui->fileMenu, d->ui->helpMenu);
    prefs = new PreferencesModel(this);
    // Users, graphs and sounds read their settings through this store.
    UserSettings::install(prefs);
    d->sound = new KySound(d);
    d->infoWindow = new InfoWindow(prefs, d);

    // Needs prefs, and runs before a database is opened because it ends the process when the data
    // folder is missing or outdated.
    d->startupCheck();

    d->deviceDescription =
        kyronaPrivate::describeThisComputer(getKyronaVersion(), QLatin1String(kChassisTypeFile));
    Ky::info() << "This computer:" << d->deviceDescription.toString(true);
    zidezuzAvailable = !(d->deviceDescription.osType == 1 && d->deviceDescription.osVer == 5);
    QEvent::registerEventType(1001);
    proxy = new Proxy(prefs);
    // Only once per run: a change to or from auto-detect counts after a restart.
    if (proxy->type == Proxy::AutoDetect)
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    // openDatabase hides this window and documents come and go, so onDatabaseClosed decides when
    // the program ends, not Qt's count of visible windows.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    const int port = PrefDefaults::value(*prefs, PrefStrings::TCP_PORT).toInt();
    const QVariant storedType = prefs->get(PrefStrings::LOG_TYPE);
    setLoggingType(storedType.isValid() ? storedType.toUInt() : 1u);
    setLoggingLevel(startLogLevel());

    d->tcpxml = Tcpxml::getInstance(this, false, port > 0 ? port : kDefaultPort);
    d->sensorManager = SensorManager::getInstance();
    d->sensorManager->connectTimers(this, [this] { Task_idle(); });
    // The sensor's holder is a window's controller; its run signals go to that
    // window, which need not be the active one.
    d->sensorManager->setWindowResolver([this](DocumentController *holder) -> SensorWindow * {
        // Searched at each call, so a controller whose document has gone gives null and not an old
        // window.
        for (Document *doc : qAsConst(d->documents)) {
            if (doc->getDocumentController() == holder)
                return doc;
        }
        return nullptr;
    });
    if (!PrefDefaults::activateOnArtifact(*prefs))
        d->sensorManager->ignoreError(Merivo::ErrorType(107));
    // SSTAT is 0 during set-up, 1 from just before the first database opens, and 999 in the
    // destructor.
    d->tcpxml->SSTAT = 0;
    d->sensorManager->startIdleTimer();
    connect(qApp, &QApplication::focusChanged, d, &kyronaPrivate::onActiveDocumentChange);
    // A window without a focusable widget changes no widget focus when it
    // is activated; its activation still makes it the active document.
    connect(qApp, &QGuiApplication::focusWindowChanged, d,
            [this] { d->onActiveDocumentChange(nullptr, nullptr); });

    QList<QVariant> recent =
        prefs->getList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS);
    QDir().mkpath(defaultDatabasePath());
    // The program's own folder of databases; one the user chose is theirs.
    if (prefs->get(PrefStrings::DATABASE_PATH).toString().isEmpty())
        PrivateFiles::restrictFolder(defaultDatabasePath());
    const QString path = chooseDatabase(QCoreApplication::arguments(), &recent);
    prefs->setList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS, recent);

    d->tcpxml->SSTAT = 1;
    d->fileMenu = d->ui->fileMenu.menu;
    d->helpMenu = d->ui->helpMenu.menu;
    openDatabase(path);
    // Comes after openDatabase so that the new document's submenu is filled too. The database just
    // opened is put on top later, when the delayed setRecentDatabase fires.
    d->setRecentDatabases(recent);
    d->sound->setup();
}

kyronaQt::~kyronaQt()
{
    // d is a child of this window and outlives this body, so it can be used throughout. This step
    // ends a recording and stops the device while the documents still exist.
    d->onAboutToQuit();
    // A copy, since a document destroyed during the loop is removed from d->documents by
    // onDatabaseClosed.
    const QList<Document *> open = d->documents;
    for (Document *doc : open)
        doc->close();
    // Withdrawn after the loop, because closing documents may still log, ask the host or read
    // settings.
    KyLog::setWindowSink(nullptr);
    pKyronaQt.store(nullptr);
    ApplicationWindow::install(nullptr);
    DocumentHost::install(nullptr);
    UserSettings::install(nullptr);
    // The sensor manager outlives this window: its idle timer must not call it.
    if (d->sensorManager) {
        d->sensorManager->stopIdleTimer();
        d->sensorManager->connectTimers(nullptr);
        d->sensorManager->setWindowResolver(nullptr);
    }
    if (Tcpxml *tcp = d->tcpxml) {
        tcp->SSTAT = 999;
        tcp->broadcastCmd(999);
        tcp->onIbi(0, 0, 0);
        tcp->flush();
    }
    delete proxy;
    proxy = nullptr;
}

void kyronaQt::getLocation(float *latitude, float *longitude, QWidget *parent)
{
    ::getLocation(latitude, longitude, parent);
}

QString kyronaQt::getenv(const QString &name)
{
    const QByteArray local = name.toLocal8Bit();
    // The copy below takes the terminating zero too: 255 bytes fill the buffer exactly, and a
    // longer name gives a null text, as an unset variable does.
    if (local.size() >= kEnvNameBuffer)
        return QString();
    char buffer[kEnvNameBuffer];
    std::memcpy(buffer, local.constData(), size_t(local.size()) + 1);
    const char *value = std::getenv(buffer);
    return value ? QString::fromLocal8Bit(value) : QString();
}

QString kyronaQt::appPath(bool escaped)
{
    QString path = QCoreApplication::applicationDirPath();
    if (escaped)
        path.replace(QLatin1Char(' '), QLatin1String("\\ "));
    return path;
}

QString kyronaQt::getKyronaVersion()
{
    // The data folder's version file wins. A null text means it is missing or unreadable; then the
    // user's settings file is asked, with "none" as the last resort.
    const QString fromDataFolder = InstallCheck::shortVersion();
    if (!fromDataFolder.isNull())
        return fromDataFolder;
    // The settings file itself, without the store's override rule.
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    return settings.value(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("none"))
        .toString();
}

void kyronaQt::on_repairextension_triggered()
{
    InstallCheck::repairSensorRule();
}

void kyronaQt::on_update_triggered()
{
    cocoaUpdaterCheckForUpdate(true);
}

void kyronaQt::do_Update()
{
    if (!updateDue)
        return;
    // Cleared before the check, so a due check starts once even if do_Update is called again
    // meanwhile.
    updateDue = false;
    cocoaUpdaterCheckForUpdate(false);
}

QString kyronaQt::databaseArgument(const QStringList &arguments)
{
    // Index 0 is the program itself, so a plain call has its path at index 1. After the debug
    // switch the path is taken from index 3, behind the switch and one more argument, and a
    // shorter list gives a null text.
    if (arguments.size() < 2)
        return QString();
    if (arguments.at(1) == QLatin1String(kRevisionsDebugMode))
        return arguments.size() >= 4 ? arguments.at(3) : QString();
    return arguments.at(1);
}

QString kyronaQt::chooseDatabase(const QStringList &arguments, QList<QVariant> *recent)
{
    QString first;
    // Drops entries from the head until one can be opened: a, b, c with a's file gone becomes b,
    // c. Entries behind the first usable one are not tested. This happens even when a command-line
    // path is returned in the end.
    while (!recent->isEmpty()) {
        const QString path = kyronaPrivate::Recent::unfilterRecent(recent->first().toString());
        Ky::debug() << "dbfile=" << path;
        // An entry whose file is gone, or empty (no database yet), is not
        // opened unasked.
        const QFileInfo entry(path);
        if (entry.exists() && !(entry.isFile() && entry.size() == 0)) {
            first = path;
            break;
        }
        recent->removeFirst();
    }
    const QString argument = databaseArgument(arguments);
    if (!argument.isNull()) {
        Ky::debug() << "Open kyrona with file" << argument;
        return argument;
    }
    if (recent->isEmpty())
        return defaultDatabasePath() + QStringLiteral("/Kyrona.kydb");
    return first;
}

QString kyronaQt::defaultDatabasePath()
{
    // Opens a store of its own instead of using prefs, because the method is static and also
    // serves Recent's static methods.
    PreferencesModel settings;
    return PrefDefaults::databaseFolder(settings);
}

QString kyronaQt::comparablePath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    // canonicalFilePath resolves links but gives an empty text for a missing file, so that case
    // uses the cleaned absolute path: /data/x/../a.kydb becomes /data/a.kydb.
    if (info.exists())
        return info.canonicalFilePath();
    return QDir::cleanPath(info.absoluteFilePath());
}

DeviceDescription *kyronaQt::getDeviceDescription()
{
    return &d->deviceDescription;
}

QString kyronaQt::getLogDirPath() const
{
    return d->logFolderPath;
}

QList<Document *> kyronaQt::documents() const
{
    return d->documents;
}

Document *kyronaQt::activeDocument() const
{
    return d->activeDocument;
}

void kyronaQt::logStringToWindow(const QString &line)
{
    if (getLoggingType() & KyLog::kInfoWindow)
        d->logStringToWindow(line);
}

void kyronaQt::Task_idle()
{
    d->tcpxml->broadcastIdleMsg();
}

void kyronaQt::flashForceUpdates()
{
    // Does nothing unless the clock is running and more than 75 ms have passed: 75 is not enough,
    // 76 is. processEvents can run other slots, so a caller must not count on unchanged state
    // afterwards.
    if (m_pulseBatchClock.isValid() && m_pulseBatchClock.elapsed() > kFlashForceMs) {
        QCoreApplication::processEvents();
        m_pulseBatchClock.invalidate();
    }
}

void kyronaQt::onLogType(QWidget *widget)
{
    LogControls::runLogTypeMenu(widget, prefs, d->infoWindow);
}

void kyronaQt::onSetLogLevel()
{
    LogControls::runLogLevelDialog(nullptr, prefs);
}

Document *kyronaQt::openDatabase(const QString &path)
{
    // The file is compared by what it resolves to, but opened and listed by
    // the path it was given, so that a linked folder is not listed twice.
    const QString given =
        path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString wanted = comparablePath(given);
    for (Document *doc : qAsConst(d->documents)) {
        const QString open = ShellDocuments::databasePath(doc);
        // The file is open already: its entry moves to the head of the recent list, and the
        // existing window is returned without being raised.
        if (comparablePath(open) == wanted) {
            d->setRecentDatabase(open);
            return doc;
        }
    }
    Ky::debug() << "database file" << given;
    // The document joins the list only after its constructor, so closing the last other window
    // meanwhile would look like the end of the program. A count above 0 makes onDatabaseClosed
    // hold back the quit.
    ++d->opening;
    auto *doc = new Document(this, given);
    --d->opening;
    if (!d->activeDocument)
        d->activeDocument = doc;
    // Records the document that is active 500 ms later, which need not be this one. With d as
    // context, the call is dropped if d is destroyed first.
    QTimer::singleShot(kRecentDelayMs, d, qOverload<>(&kyronaPrivate::setRecentDatabase));
    connect(doc, &QObject::destroyed, d, &kyronaPrivate::onDatabaseClosed);
    hide();
    d->documents.append(doc);
    return doc;
}

void kyronaQt::onRecentDatabaseOpen(QAction *action)
{
    if (action)
        openDatabase(kyronaPrivate::Recent::unfilterRecent(action->text()));
}

void kyronaQt::on_newDatabase_triggered()
{
    const QString path =
        ShellDocuments::askNewDatabase(QStringLiteral("New Database File"), defaultDatabasePath());
    if (path.isEmpty())
        return;
    // newDatabase may add the suffix or drop the placeholder, so the path it returns is recorded,
    // not the one asked for. An empty result means it refused.
    const QString opened = d->newDatabase(path);
    if (!opened.isEmpty())
        d->setRecentDatabase(opened);
}

void kyronaQt::on_openDatabase_triggered()
{
    const QString path =
        ShellDocuments::askExistingDatabase(QStringLiteral("Database File"), defaultDatabasePath());
    if (!path.isEmpty())
        openDatabase(path);
}

void kyronaQt::on_quit_triggered()
{
    // Deferred to the event loop, so the slot or document that asked can return first. Repeated
    // requests lead to one deletion.
    deleteLater();
}

void kyronaQt::noMacOverlap(Document *doc)
{
    if (!doc)
        return;
    // The others are compared in opening order with the window's current place: from x 100 it
    // moves to 130 for a neighbour at 100, and on to 160 if a later one stands at 130.
    for (Document *other : qAsConst(d->documents)) {
        if (other == doc)
            continue;
        ShellDocuments::closeZidezuzIfOpen(other);
        if (other->x() == doc->x())
            doc->move(doc->x() + kOverlapStep, doc->y() + kOverlapStep);
    }
}

void kyronaQt::onEnableMultipleDatabasesChanged(int val)
{
    const bool on = val != 0;
    m_host.setMenuEnabled(ApplicationWindow::NewDatabase, on, ApplicationWindow::AllWindows);
    m_host.setMenuEnabled(ApplicationWindow::OpenDatabase, on, ApplicationWindow::AllWindows);
    for (QMenu *menu : d->recentMenus()) {
        menu->setEnabled(on);
        if (on) {
            // Runs once for each submenu, but setRecent replaces an equal entry, so the database
            // is listed once.
            if (d->activeDocument)
                d->recent.setRecent(ShellDocuments::databasePath(d->activeDocument));
        } else {
            d->recent.clear();
            menu->clear();
        }
    }
    for (Document *doc : qAsConst(d->documents)) {
        doc->setMenuEnabled(Document::MenuCloseDatabase, on);
        doc->setMenuEnabled(Document::MenuSaveAs, on);
    }
}

void kyronaQt::clearRecentFiles()
{
    d->recent.clear();
}

void kyronaQt::raiseActiveDocument()
{
    // The active document is null after its window has closed; the one opened last then takes its
    // place.
    Document *doc = d->activeDocument;
    if (!doc && !d->documents.isEmpty())
        doc = d->documents.last();
    if (!doc)
        return;
    doc->show();
    doc->raise();
    doc->activateWindow();
}

QList<FileMenu *> kyronaQt::getFileMenus() const
{
    // This window's menu comes first, then those of the documents in opening order. The pointers
    // lead into the windows' own objects, so the list must not be kept beyond their life.
    QList<FileMenu *> menus;
    if (d->ui)
        menus.append(&d->ui->fileMenu);
    for (Document *doc : d->documents) {
        DocumentUi *ui = doc->getUi();
        if (ui && ui->fileMenu)
            menus.append(ui->fileMenu);
    }
    return menus;
}

// --- what the document windows ask ------------------------------------------

void kyronaQt::Host::command(Command command)
{
    // There is no default branch: a new Command value needs a case here, or it is ignored.
    switch (command) {
    case Command::About:
        q->on_about_triggered();
        break;
    case Command::Preferences:
        q->on_preferences_triggered();
        break;
    case Command::PreferencesAdvanced:
        q->preferencesAdvanced();
        break;
    case Command::Update:
        q->on_update_triggered();
        break;
    case Command::NewDatabase:
        q->on_newDatabase_triggered();
        break;
    case Command::OpenDatabase:
        q->on_openDatabase_triggered();
        break;
    case Command::Help:
        q->on_help_triggered();
        break;
    case Command::SupportOnline:
        q->on_supportOnline_triggered();
        break;
    case Command::MoreFromMerivo:
        q->on_moreFromMerivo_triggered();
        break;
    case Command::Email:
        q->on_email_triggered();
        break;
    case Command::RepairExtension:
        q->on_repairextension_triggered();
        break;
    case Command::Quit:
        q->on_quit_triggered();
        break;
    case Command::SetLogLevel:
        q->onSetLogLevel();
        break;
    case Command::Library:
        q->on_library(QString());
        break;
    }
}

PreferencesModel *kyronaQt::Host::preferences()
{
    return q->prefs;
}

KySound *kyronaQt::Host::getSound()
{
    return q->d->sound;
}

Tcpxml *kyronaQt::Host::tcpServer()
{
    return q->d->tcpxml;
}

DeviceDescription *kyronaQt::Host::getDeviceDescription()
{
    return q->getDeviceDescription();
}

QString kyronaQt::Host::getKyronaVersion()
{
    return kyronaQt::getKyronaVersion();
}

QString kyronaQt::Host::logFolderPath()
{
    return q->getLogDirPath();
}

QList<Document *> kyronaQt::Host::documents()
{
    return q->documents();
}

Document *kyronaQt::Host::activeDocument()
{
    return q->activeDocument();
}

void kyronaQt::Host::openDatabase(const QString &path)
{
    q->openDatabase(path);
}

void kyronaQt::Host::quit()
{
    q->on_quit_triggered();
}

void kyronaQt::Host::setContentWindowWasOpen(bool open)
{
    // Kept until onAboutToQuit, which stores it, combined with the library window's visibility,
    // under CONTENT_AT_STARTUP.
    q->contentWindowWasOpen = open;
}

bool kyronaQt::Host::libraryWindowVisible()
{
    return q->libraryWebWindow && q->libraryWebWindow->isVisible();
}

void kyronaQt::Host::onEnableMultipleDatabasesChanged(bool enabled)
{
    q->onEnableMultipleDatabasesChanged(enabled ? 1 : 0);
}

void kyronaQt::Host::noMacOverlap(QMainWindow *window)
{
    // A window that is no Document casts to null, which kyronaQt::noMacOverlap ignores.
    q->noMacOverlap(qobject_cast<Document *>(window));
}

void kyronaQt::Host::setZidezuzAvailable(bool available)
{
    q->zidezuzAvailable = available;
}

bool kyronaQt::Host::isZidezuzAvailable()
{
    return q->zidezuzAvailable;
}

int kyronaQt::Host::sessionsInClipboard()
{
    return int(q->sessionsInClipboard());
}

bool kyronaQt::Host::firstDocumentTasks() const
{
    return q->firstDocumentTasks;
}

void kyronaQt::Host::setFirstDocumentTasks(bool pending)
{
    // The flag begins as true, set by setFirstRunFlag during start-up.
    q->firstDocumentTasks = pending;
}

void kyronaQt::Host::do_Update()
{
    // Has an effect once, while updateDue from the start-up check is still set.
    q->do_Update();
}

void kyronaQt::Host::quitApplication()
{
    q->on_quit_triggered();
}
