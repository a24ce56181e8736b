/*
 * Keeps the open documents and the recent databases in step with the windows and the stored
 * settings. kyronaQt calls in here for start-up, new databases and quitting; document windows come
 * back through onDatabaseClosed when they are destroyed and through onActiveDocumentChange when
 * the focus moves. A path enters the recent list through Recent::filterRecent and leaves it
 * through unfilterRecent, and fillRecentMenus turns the list into actions that the submenus share.
 * The start-up steps need kyronaQt's preferences to exist first, and onAboutToQuit belongs before
 * the teardown of the objects it stops or saves.
 */
#include "kyronaprivate.h"

#include "document.h"
#include "help.h"
#include "highdpi.h"
#include "infowindow.h"
#include "installcheck.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "kyronaqt.h"
#include "kyronaui.h"
#include "prefdefaults.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "productinfo.h"
#include "sensormanager.h"
#include "sessionclipboard.h"
#include "sessionvalidity.h"
#include "shelldocuments.h"
#include "webkitapp.h"

#include "ui_about.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QThread>

namespace {

const QString kExtension = QStringLiteral(".kydb");
const QString kPlaceholderTail = QStringLiteral("XxXx.kydb");
const char kDocumentClass[] = "documentClass";
constexpr int kDeviceStopWaitMs = 5000;

} // namespace

// --- the recent list -------------------------------------------------------

QString kyronaPrivate::Recent::filterRecent(const QString &path)
{
    const QString text = QDir::fromNativeSeparators(path);
    // Only a file directly in the default folder is listed by its name: that
    // is the form unfilterRecent turns back into the same path.
    const QString folder = kyronaQt::defaultDatabasePath() + QLatin1Char('/');
    // With /data as the default folder, /data/a.kydb becomes a.kydb, while /data/sub/a.kydb keeps
    // its full path because the rest still holds a slash.
    if (text.startsWith(folder)) {
        const QString name = text.mid(folder.size());
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')))
            return name;
    }
    return text;
}

QString kyronaPrivate::Recent::unfilterRecent(const QString &text)
{
    // A text with a separator is a path already. A bare name belongs to the default folder as it
    // is now, so changing that folder changes what a stored name means.
    if (text.contains(QDir::separator()) || text.contains(QLatin1Char('/')))
        return text;
    return kyronaQt::defaultDatabasePath() + QLatin1Char('/') + text;
}

void kyronaPrivate::Recent::setRecent(const QString &path)
{
    const QString form = filterRecent(path);
    // One entry per file, however it was reached.
    const QString file = kyronaQt::comparablePath(path);
    // Walking backwards keeps the indexes still to be visited valid after a removal. Comparing the
    // resolved files as well makes a link and its target count as one database.
    for (int i = m_list.size() - 1; i >= 0; --i) {
        const QString entry = m_list.at(i).toString();
        if (entry == form || kyronaQt::comparablePath(unfilterRecent(entry)) == file)
            m_list.removeAt(i);
    }
    m_list.prepend(form);
    // Five other entries plus the new one make six, and the one at index 5, the oldest, is
    // dropped.
    if (m_list.size() > kMaximum)
        m_list.removeAt(kMaximum);
}

void kyronaPrivate::Recent::setRecent(const QList<QVariant> &list)
{
    QList<QVariant> remaining = list;
    bool removed = true;
    while (removed) {
        removed = false;
        // Each pass removes one entry that has an equal one further on, then starts again because
        // the indexes have shifted; a pass without a removal ends the loop. The last of several
        // equal entries stays: A, B, A becomes B, A.
        for (int j = 0; j < remaining.size() && !removed; ++j) {
            const QString a = filterRecent(remaining.at(j).toString());
            for (int k = j + 1; k < remaining.size(); ++k) {
                if (filterRecent(remaining.at(k).toString()) == a) {
                    remaining.removeAt(j);
                    removed = true;
                    break;
                }
            }
        }
    }
    m_list.clear();
    for (const QVariant &entry : qAsConst(remaining))
        m_list.append(filterRecent(entry.toString()));
}

void kyronaPrivate::Recent::removeEmpty()
{
    for (int i = m_list.size() - 1; i >= 0; --i) {
        if (m_list.at(i).toString().isEmpty())
            m_list.removeAt(i);
    }
}

// --- the private part ------------------------------------------------------

kyronaPrivate::kyronaPrivate(kyronaQt *window)
    : QObject(window)
    , q(window)
    , productName(ProductInfo::name())
    , recent(this)
{
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    highDPIengine->init();
    menuBar = new QMenuBar(nullptr);
    ui = new KyronaUi(menuBar, window);
    registerHelp();
}

kyronaPrivate::~kyronaPrivate()
{
    delete about;
    delete aboutForm;
    delete sessionClipboard;
    delete infoWindow;
    // logStringToWindow tests this pointer, so it must not go on naming a deleted window.
    infoWindow = nullptr;
    delete menuBar;
}

void kyronaPrivate::setFirstRunFlag()
{
    // Set at every start, whether or not the version changed; document windows read and change it
    // through kyronaQt::Host.
    q->firstDocumentTasks = true;
    logFolderPath = InstallCheck::firstRun(*q->preferences());
    logFolder = QDir(logFolderPath);
}

void kyronaPrivate::startupCheck()
{
    // Comes before the check so that the log folder exists by the time a failed check can end the
    // process.
    setFirstRunFlag();
    q->updateDue = false;
    q->updateDue = InstallCheck::check(*q->preferences());
}

DeviceDescription kyronaPrivate::describeThisComputer(const QString &programVersion,
                                                      const QString &chassisTypeFile)
{
    DeviceDescription description = DeviceDescription::thisComputer();
    QFile chassis(chassisTypeFile);
    // Stays 0 when the file cannot be opened, and toInt gives 0 for text that is no number; 0 is
    // not a portable type, so devType becomes 1. A file holding 10 and a line end is trimmed and
    // gives 2.
    int type = 0;
    if (chassis.open(QIODevice::ReadOnly))
        type = chassis.readAll().trimmed().toInt();
    description.devType = isLaptopChassis(type) ? 2 : 1;
    description.softwareType = DeviceDescription::kSoftwareKyronaPro;
    description.softwareVer = DeviceDescription::softwareVerFromProgramVersion(programVersion);
    return description;
}

bool kyronaPrivate::isLaptopChassis(int chassisType)
{
    // Portable, Laptop, Notebook, Sub Notebook, Tablet, Convertible, Detachable.
    switch (chassisType) {
    case 8:
    case 9:
    case 10:
    case 14:
    case 30:
    case 31:
    case 32:
        return true;
    default:
        return false;
    }
}

void kyronaPrivate::logStringToWindow(const QString &line)
{
    if (infoWindow)
        infoWindow->logStringToWindow(line);
}

QList<QMenu *> kyronaPrivate::recentMenus() const
{
    QList<QMenu *> menus;
    for (FileMenu *menu : q->getFileMenus())
        menus.append(menu->actions.recentMenu);
    return menus;
}

void kyronaPrivate::fillRecentMenus()
{
    // Earlier actions may be the sender of the call that refills the menus.
    for (const QPointer<QAction> &action : qAsConst(m_recentActions)) {
        if (action)
            action->deleteLater();
    }
    m_recentActions.clear();
    QList<QAction *> actions;
    for (const QVariant &entry : recent.list()) {
        const QString text = entry.toString();
        if (text.isEmpty())
            continue;
        // One action serves all submenus. Its parent is this object and not a menu, so
        // QMenu::clear takes it out of a menu without deleting it.
        auto *action = new QAction(text, this);
        action->setObjectName(text);
        connect(action, &QAction::triggered, this, &kyronaPrivate::onRecentDatabaseOpen);
        actions.append(action);
        m_recentActions.append(action);
    }
    for (QMenu *menu : recentMenus()) {
        menu->clear();
        menu->addActions(actions);
    }
}

void kyronaPrivate::setRecentDatabase(const QString &filename)
{
    recent.setRecent(filename);
    recent.removeEmpty();
    fillRecentMenus();
    if (PreferencesModel *prefs = q->preferences())
        prefs->setList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS, recent.list());
}

void kyronaPrivate::setRecentDatabases(const QList<QVariant> &filenames)
{
    recent.setRecent(filenames);
    fillRecentMenus();
}

// Target of the delayed call in kyronaQt::openDatabase: it records whichever document is active
// when the timer fires, or nothing if none is.
void kyronaPrivate::setRecentDatabase()
{
    if (activeDocument)
        setRecentDatabase(ShellDocuments::databasePath(activeDocument));
}

void kyronaPrivate::onRecentDatabaseOpen()
{
    q->onRecentDatabaseOpen(qobject_cast<QAction *>(sender()));
}

QString kyronaPrivate::newDatabase(const QString &given)
{
    if (given.isNull())
        return QString();
    QString path = given;
    // The suffix is completed before the placeholder test, which looks for both together: walk
    // gives walk.kydb, and walkXxXx gives walkXxXx.kydb and then walk.kydb.
    if (!path.endsWith(kExtension))
        path += kExtension;
    if (path.endsWith(kPlaceholderTail))
        path = path.left(path.size() - kPlaceholderTail.size()) + kExtension;
    // Tests the final name, since the steps above can turn a free name into a taken one.
    if (QFileInfo::exists(path)) {
        QMessageBox::warning(nullptr, tr("New Database"),
                             tr("Can't create. ") + path + tr(" already exists"), QMessageBox::Ok);
        return QString();
    }
    // Catches an open database that has no file on disk at its path, which the test above misses.
    const QString wanted = kyronaQt::comparablePath(path);
    for (Document *doc : qAsConst(documents)) {
        if (kyronaQt::comparablePath(ShellDocuments::databasePath(doc)) == wanted) {
            KyMsgBox::warning(nullptr, tr("New Database"),
                              tr("This database open, can't make a new one with this name"),
                              KyMsgBox::Ok);
            return QString();
        }
    }
    return q->openDatabase(path) ? path : QString();
}

void kyronaPrivate::onDatabaseClosed()
{
    // Copied sessions cannot be pasted once any window has gone: the
    // clipboard might name the window that went.
    delete sessionClipboard;
    sessionClipboard = nullptr;
    // The destroyed signal comes from the QObject destructor, when the Document part has already
    // gone, so the sender is matched by address and not cast to Document.
    QObject *gone = sender();
    for (int i = 0; i < documents.size(); ++i) {
        if (static_cast<QObject *>(documents.at(i)) == gone) {
            documents.removeAt(i);
            break;
        }
    }
    if (static_cast<QObject *>(activeDocument) == gone)
        activeDocument = nullptr;
    if (!documents.isEmpty())
        return;
    PreferencesModel *prefs = q->preferences();
    const bool multiple =
        prefs && PrefDefaults::value(*prefs, PrefStrings::ENABLE_MULTIPLE_DATABASES).toBool();
    if (infoWindow && infoWindow->window() && !multiple) {
        // The window's own close handling clears the bit; the stored mask
        // keeps it, so the next start shows the window again.
        const unsigned mask = getLoggingType();
        infoWindow->remove();
        prefs->set(PrefStrings::LOG_TYPE, mask);
    }
    delete q->libraryWebWindow.data();
    // Without a window the program has no interface left: it quits, unless
    // a database is being opened right now.
    if (opening == 0)
        q->on_quit_triggered();
}

void kyronaPrivate::onActiveDocumentChange(QWidget *, QWidget *)
{
    // Both arguments are ignored, since a change of window without a change of widget focus also
    // leads here. With no active window, as when another program has the focus, the last document
    // stays active.
    QWidget *active = QApplication::activeWindow();
    if (!active || active->objectName() != QLatin1String(kDocumentClass))
        return;
    auto *doc = qobject_cast<Document *>(active);
    if (!doc)
        return;
    if (activeDocument && activeDocument != doc)
        ShellDocuments::closeZidezuzIfOpen(activeDocument);
    activeDocument = doc;
}

void kyronaPrivate::onAboutToQuit()
{
    if (sensorManager) {
        if (DocumentController *holder = sensorManager->getSemaphoreDatabaseLock())
            ShellDocuments::endRecording(holder);
        // The device's threads must not outlive the program's objects: the
        // run ends here, before anything is torn down.
        if (sensorManager->isRunning()) {
            sensorManager->doStopDevice(SensorManager::StopAndWait);
            // Polls every 10 ms and gives up after 5000 ms, so this loop ends even if the device
            // keeps running.
            QDeadlineTimer deadline(kDeviceStopWaitMs);
            while (sensorManager->isRunning() && !deadline.hasExpired())
                QThread::msleep(10);
        }
    }
    PreferencesModel *prefs = q->preferences();
    if (prefs) {
        // Read before the library window is deleted below, or a window still on screen would not
        // count.
        const bool libraryShown = q->libraryWebWindow && q->libraryWebWindow->isVisible();
        prefs->set(PrefStrings::CONTENT_AT_STARTUP, q->contentWindowWasOpen || libraryShown);
        prefs->sync();
    }
    if (q->libraryWebWindow) {
        WebKitApp *library = q->libraryWebWindow;
        // The pointer is cleared first, so code reached from the window's destructor finds no
        // library window.
        q->libraryWebWindow = nullptr;
        delete library;
    }
}

bool kyronaPrivate::validSession(int heartRate, int low, int medium, int high, QDateTime start,
                                 int usableBeats, int scorePoints)
{
    return SessionValidity::acceptable(heartRate, low, medium, high, start, usableBeats,
                                       scorePoints);
}
