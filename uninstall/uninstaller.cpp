/*
 * Builds one ordered list of removable paths and works through it, first as the user and then, for
 * what the user may not remove, in an elevated run of the same program. entries() is the single
 * source: plan() narrows it to what exists and lies in permitted folders, systemPaths() to what
 * the elevated run accepts. removeAll() splits the plan by ownership and hands the rest to pkexec,
 * where removeSystemPaths() rebuilds its own list from the same prefix and root instead of relying
 * on its arguments. Success is judged at the end by looking at the disk, not by the status of
 * single steps.
 */
#include "uninstaller.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const QString kCredentialService = QStringLiteral("com.merivo.kyrona");
const QString kRuleName = QStringLiteral("70-kyrona-sensors.rules");
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

// Cleaning matters because paths are later compared as strings: "/" and "etc/x" give "//etc/x",
// which becomes "/etc/x".
QString join(const QString &folder, const QString &name)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

// QFileInfo::exists() follows links and is false for a dangling one, so the link itself is asked
// about too; otherwise it would be left behind unnoticed.
bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The desktop caches of one prefix, refreshed by their own tools when the
// tool is installed and the folder exists.
void refreshCachesUnder(const QString &prefix)
{
    const struct
    {
        const char *tool;
        const char *folder;
    } caches[] = {{"update-mime-database", "share/mime"},
                  {"update-desktop-database", "share/applications"}};
    for (const auto &cache : caches) {
        const QString folder = join(prefix, QString::fromLatin1(cache.folder));
        const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(cache.tool));
        if (tool.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        // Waits for the tool to end. Its status is ignored: a stale cache does not make the
        // removal fail.
        QProcess::execute(tool, {folder});
    }
}

using StringMap = QMap<QString, QString>;

// A failure is only logged here; removeAll() finds the path still on disk at its end and reports
// it.
void moveToTrash(const QString &path)
{
    qInfo() << "to the Trash:" << path;
    if (!QFile::moveToTrash(path))
        qWarning() << "could not move to the Trash:" << path;
}

} // namespace

Uninstaller::Uninstaller(Setup setup)
    : m_setup(std::move(setup))
{}

const QStringList &Uninstaller::programNames()
{
    static const QStringList names = {QStringLiteral("KyronaMac"), QStringLiteral("Kyrona"),
                                      QStringLiteral("Kyrona2"), QStringLiteral("Kyrona Pro")};
    return names;
}

QStringList Uninstaller::runningPrograms(const QString &processFolder)
{
    QStringList found;
    const uid_t me = getuid();
    const QString self = QString::number(getpid());
    const QFileInfoList processes = QDir(processFolder).entryInfoList(QDir::Dirs);
    for (const QFileInfo &process : processes) {
        bool number = false;
        process.fileName().toInt(&number);
        // Process folders are named by their number; others, such as "sys" or "..", fail the
        // conversion. This process is skipped because its own name must not block it.
        if (!number || process.fileName() == self || process.ownerId() != me)
            continue;
        QStringList names;
        QFile comm(process.filePath() + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromLocal8Bit(comm.readAll()).trimmed();
        // The kernel's name stops at 15 bytes: the program's own path tells
        // the whole name.
        QFile cmdline(process.filePath() + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            // Arguments are separated by NUL bytes and the first is the program:
            // "/usr/bin/KyronaMac\0file" yields "KyronaMac". The list is empty for kernel threads,
            // which leaves just the comm name.
            const QByteArray first = cmdline.readAll().split('\0').value(0);
            if (!first.isEmpty())
                names << QFileInfo(QString::fromLocal8Bit(first)).fileName();
        }
        for (const QString &name : qAsConst(names)) {
            for (const QString &program : programNames()) {
                // comm and cmdline often give the same name, and several processes may share it;
                // it is reported once, in the spelling the process uses.
                if (name.compare(program, Qt::CaseInsensitive) == 0 && !found.contains(name))
                    found << name;
            }
        }
    }
    return found;
}

QString Uninstaller::settingsFile()
{
    return join(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                QStringLiteral("Merivo/kyrona.conf"));
}

QList<Uninstaller::Entry> Uninstaller::entries() const
{
    const QString prefix = m_setup.prefix;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const auto system = [](const QString &path) { return Entry{path, false, true}; };
    const auto user = [](const QString &path) { return Entry{path, false, false}; };
    // The order is the order of removal: settings first, this program last. The insertion below
    // counts on it too: index 8 puts the /etc rule right behind the prefix's own rule at index 7.
    // Keep that number in step when adding entries before it.
    QList<Entry> list = {
        user(settingsFile()),
        Entry{join(documents, QStringLiteral("Kyrona")), true, false},
        system(join(prefix, QStringLiteral("bin/KyronaMac"))),
        system(join(prefix, QStringLiteral("share/kyrona"))),
        system(join(prefix, QStringLiteral("share/applications/kyronamac.desktop"))),
        system(join(prefix, QStringLiteral("share/mime/packages/kyronamac.xml"))),
        system(join(prefix, QStringLiteral("share/icons/hicolor/scalable/apps/kyronamac.svg"))),
        system(join(prefix, QStringLiteral("lib/udev/rules.d/") + kRuleName)),
        user(join(data, QStringLiteral("Merivo/Kyrona Pro"))),
        user(join(cache, QStringLiteral("Merivo/Kyrona Pro"))),
        system(join(prefix, QStringLiteral("bin/Uninstall"))),
    };
    // The rule in /etc serves every installation: it goes with the last one.
    if (!otherInstallationRemains())
        list.insert(
            8, system(join(m_setup.systemRoot, QStringLiteral("etc/udev/rules.d/") + kRuleName)));
    // One path is taken once, at its first place.
    QList<Entry> unique;
    // Two entries can meet, for instance the data and cache folders when both locations are
    // configured to the same place. The first one's flags count.
    QStringList seen;
    for (const Entry &entry : qAsConst(list)) {
        if (seen.contains(entry.path))
            continue;
        seen << entry.path;
        unique << entry;
    }
    return unique;
}

namespace {

// The path with every folder on the way resolved; the last component itself
// is kept as it is, so that a symlink is removed, not what it points at.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(path));
    QString folder = info.absolutePath();
    QStringList rest;
    // Folders that do not exist yet resolve through their nearest parent.
    while (!QFileInfo(folder).exists() && folder != QDir::rootPath()) {
        // With only /a existing, /a/b/c/file collects "c", then "b" in front of it, and stops at
        // /a; the parts are joined again below as /a/b/c/file.
        rest.prepend(QFileInfo(folder).fileName());
        folder = QFileInfo(folder).absolutePath();
    }
    const QString real = QFileInfo(folder).canonicalFilePath();
    // An empty result means the path could not be resolved; isWithin() then refuses it for every
    // folder.
    if (real.isEmpty())
        return QString();
    rest.prepend(real);
    rest.append(info.fileName());
    return QDir::cleanPath(rest.join(QLatin1Char('/')));
}

// Expects a path already resolved by resolvedPath() and resolves just the folder. The added slash
// keeps /usr/local2 out of /usr/local; the root already ends in one, and "//" would match nothing.
// A folder that does not exist contains nothing.
bool isWithin(const QString &path, const QString &folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    return !real.isEmpty() && !path.isEmpty() &&
           (path == real || path.startsWith(real == QLatin1String("/") ? real : real + '/'));
}

} // namespace

bool Uninstaller::otherInstallationRemains() const
{
    // Canonical paths are compared so that a prefix reached through a symlink is not mistaken for
    // a second installation. With the prefix /usr/local only /usr is looked at; with one such as
    // /opt/app both are.
    const QString own = QFileInfo(m_setup.prefix).canonicalFilePath();
    for (const char *other : {"usr", "usr/local"}) {
        const QString prefix = join(m_setup.systemRoot, QString::fromLatin1(other));
        if (QFileInfo(prefix).canonicalFilePath() == own && !own.isEmpty())
            continue;
        if (exists(join(prefix, QStringLiteral("bin/KyronaMac"))) ||
            exists(join(prefix, QStringLiteral("lib/udev/rules.d/") + kRuleName)))
            return true;
    }
    return false;
}

// Both plan() and the elevated run ask this, so a link swapped in between the two is judged again
// before anything is removed with higher rights.
bool Uninstaller::insideOwnFolders(const QString &path) const
{
    const QString real = resolvedPath(path);
    if (isWithin(real, m_setup.prefix) ||
        isWithin(real, join(m_setup.systemRoot, QStringLiteral("etc/udev/rules.d"))) ||
        isWithin(real, QDir::homePath()))
        return true;
    // The user's own folders may lie outside the home folder.
    for (const auto location :
         {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
          QStandardPaths::GenericCacheLocation, QStandardPaths::DocumentsLocation}) {
        if (isWithin(real, QStandardPaths::writableLocation(location)))
            return true;
    }
    return false;
}

QStringList Uninstaller::plan(bool removeDatabase) const
{
    QStringList paths;
    for (const Entry &entry : entries()) {
        if (entry.databaseFolder && !removeDatabase)
            continue;
        // Absent paths are dropped here, so each planned path that is missing after the removal
        // has really gone.
        if (!exists(entry.path))
            continue;
        if (!insideOwnFolders(entry.path)) {
            qWarning() << "lies outside the installation and the home folder, left alone:"
                       << entry.path << "->" << resolvedPath(entry.path);
            continue;
        }
        paths << entry.path;
    }
    return paths;
}

// Unlike plan(), this keeps paths that do not exist: it serves as a list of permitted names, to be
// compared with, not as a list of work.
QStringList Uninstaller::systemPaths() const
{
    QStringList paths;
    for (const Entry &entry : entries()) {
        if (entry.systemPath)
            paths << entry.path;
    }
    return paths;
}

// Removing a file changes its folder, so write and search permission on the parent counts as well.
// A file the user owns in a root-owned bin folder still needs the elevated run.
bool Uninstaller::userOwned(const QString &path)
{
    const QFileInfo info(path);
    const QString parent = info.absolutePath();
    return info.ownerId() == geteuid() &&
           access(QFile::encodeName(parent).constData(), W_OK | X_OK) == 0;
}

bool Uninstaller::needsElevation(bool removeDatabase) const
{
    for (const QString &path : plan(removeDatabase)) {
        if (!userOwned(path))
            return true;
    }
    return false;
}

bool Uninstaller::removePath(const QString &path)
{
    const QFileInfo info(path);
    // isDir() follows links. Without the second test a link to a folder would have the folder's
    // contents deleted; this way just the link goes. A path that was already absent counts as
    // removed.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    return !exists(path);
}

namespace {

QList<QDBusObjectPath> paths(const QDBusArgument &argument)
{
    QList<QDBusObjectPath> list;
    argument >> list;
    return list;
}

// The program's items of the Secret Service, as its credential store files
// them (service name under the attribute "server").
QList<QDBusObjectPath> keyringItems(QDBusConnection bus)
{
    // Needed before the call: without the registration Qt cannot marshal the map as a D-Bus
    // argument.
    qDBusRegisterMetaType<StringMap>();
    QDBusInterface service(kSecrets, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), bus);
    if (!service.isValid())
        return {};
    StringMap attributes;
    attributes.insert(QStringLiteral("server"), kCredentialService);
    const QDBusMessage reply =
        service.call(QStringLiteral("SearchItems"), QVariant::fromValue(attributes));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return {};
    // The reply holds unlocked and locked items in separate lists. Both are taken, so locked
    // entries are counted and reported too.
    return paths(reply.arguments().at(0).value<QDBusArgument>()) +
           paths(reply.arguments().at(1).value<QDBusArgument>());
}

} // namespace

// Zero also stands for a missing session bus or Secret Service, not just for an empty keyring.
int Uninstaller::keyringEntries()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() ? keyringItems(bus).size() : 0;
}

QStringList Uninstaller::removeKeyringEntries()
{
    QStringList stayed;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return stayed;
    for (const QDBusObjectPath &item : keyringItems(bus)) {
        QDBusInterface entry(kSecrets, item.path(), QStringLiteral("org.freedesktop.Secret.Item"),
                             bus);
        const QDBusReply<QDBusObjectPath> prompt = entry.call(QStringLiteral("Delete"));
        // A locked item asks for a prompt first; it is left for the user.
        if (!prompt.isValid() || prompt.value().path() != QLatin1String("/"))
            stayed << QStringLiteral("keyring entry ") + item.path();
    }
    // Searches again for items that outlived a Delete reported as done. Skipped when something is
    // already listed, so the same item is not reported twice.
    if (!keyringItems(bus).isEmpty() && stayed.isEmpty())
        stayed << QStringLiteral("keyring entries of ") + kCredentialService;
    return stayed;
}

void Uninstaller::refreshCaches() const
{
    const QString applications = join(m_setup.prefix, QStringLiteral("share/applications"));
    // When the folder is not writable the refresh is left to the elevated run, which does it at
    // the end of removeSystemPaths(). When it is missing, refreshCachesUnder() passes over it but
    // may still refresh the MIME folder.
    if (access(QFile::encodeName(applications).constData(), W_OK) == 0 ||
        !QFileInfo(applications).exists())
        refreshCachesUnder(m_setup.prefix);
}

Uninstaller::Result Uninstaller::removeAll(bool removeDatabase)
{
    Result result;
    // Taken once, before anything changes: plan() looks at the disk, so a later call would no
    // longer name what has gone and the closing check would have nothing to compare.
    const QStringList planned = plan(removeDatabase);
    QStringList elevated;
    // This program goes last: the elevated run needs it.
    QStringList last;
    for (const QString &path : planned) {
        // The settings are deleted outright instead of going to the Trash, and the keyring entries
        // go with them.
        if (path == settingsFile()) {
            qInfo() << "removing" << path;
            QFile::remove(path);
            result.stayed << removeKeyringEntries();
            continue;
        }
        if (!userOwned(path)) {
            elevated << path;
            continue;
        }
        // Compares the files, not the strings, so this program is recognised even when the two
        // paths are spelled differently.
        if (QFileInfo(path) == QFileInfo(m_setup.self)) {
            last << path;
            continue;
        }
        moveToTrash(path);
    }
    // Without a planned settings file the loop never reached the keyring; this makes sure it is
    // cleared exactly once either way.
    if (!planned.contains(settingsFile()))
        result.stayed << removeKeyringEntries();
    refreshCaches();

    if (!elevated.isEmpty()) {
        result.elevated = true;
        // The prefix and root are passed on so that the elevated run computes the same system
        // paths. The "--" keeps the paths from being read as options.
        QStringList arguments = {
            m_setup.self,        QStringLiteral("--remove-system"), QStringLiteral("--prefix"),
            m_setup.prefix,      QStringLiteral("--root"),          m_setup.systemRoot,
            QStringLiteral("--")};
        arguments << elevated;
        qInfo() << "elevated removal through" << m_setup.pkexec << arguments;
        // Blocks until the elevated run ends. A dismissed password dialog also gives a non-zero
        // status; it is only logged, as the check below finds what stayed.
        const int status = QProcess::execute(m_setup.pkexec, arguments);
        if (status != 0)
            qWarning() << "elevated removal ended with" << status;
    }

    for (const QString &path : qAsConst(last))
        moveToTrash(path);

    for (const QString &path : planned) {
        if (exists(path))
            result.stayed << path;
    }
    return result;
}

int Uninstaller::removeSystemPaths(const QStringList &paths) const
{
    // Computed before the first removal, since entries() looks at the disk to decide whether the
    // /etc rule belongs to the list.
    const QStringList allowed = systemPaths();
    int status = 0;
    for (const QString &path : paths) {
        const QString clean = QDir::cleanPath(path);
        // The name must match exactly after cleaning, and its folders must not lead elsewhere
        // through a link. A refused path sets the status to 1, but the remaining ones are still
        // handled.
        if (!allowed.contains(clean) || !insideOwnFolders(clean)) {
            qWarning() << "not a path of this installation, left alone:" << path;
            status = 1;
            continue;
        }
        // A path that has vanished since the plan was made is no failure.
        if (exists(clean) && !removePath(clean)) {
            qWarning() << "could not remove" << clean;
            status = 1;
        }
    }
    refreshCachesUnder(m_setup.prefix);
    return status;
}
