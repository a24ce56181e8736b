#pragma once

#include <QString>
#include <QStringList>

// What Uninstall removes and how: everything KyronaMac and its sensor rule
// install or write for this user, found from the install prefix, the home
// folder and the system root. User-owned paths go to the desktop's Trash;
// the others are removed by one elevated run of this program, started
// through pkexec with an argument list. No shell is ever involved.
class Uninstaller
{
public:
    struct Setup
    {
        QString prefix;           // the install prefix (bin/, share/, lib/)
        QString systemRoot = "/"; // where /etc lives; tests use a folder
        QString pkexec = QStringLiteral("pkexec");
        QString self; // this program's executable, for the elevated run
        QString processes = QStringLiteral("/proc"); // the running processes; tests use a folder
    };

    // The outcome of a removal: the paths (and keyring entries) that stayed.
    struct Result
    {
        QStringList stayed;
        bool elevated = false; // an elevated run was needed
        bool allGone() const { return stayed.isEmpty(); }
    };

    explicit Uninstaller(Setup setup);

    // The names a running program of this user must not have, any case.
    static const QStringList &programNames();
    // The running processes of this user (other than this one) in the
    // process folder that carry one of those names.
    static QStringList runningPrograms(const QString &processes = QStringLiteral("/proc"));

    // The existing paths, in the order they are removed. The database folder
    // is among them only when `removeDatabase`.
    QStringList plan(bool removeDatabase) const;
    // The paths of the plan under the prefix or the system root: the only
    // ones the elevated run accepts.
    QStringList systemPaths() const;
    // True when removing would need the elevated run.
    bool needsElevation(bool removeDatabase) const;
    // The program's entries in the desktop's Secret Service.
    static int keyringEntries();
    // Deletes them; returns what stayed.
    static QStringList removeKeyringEntries();

    Result removeAll(bool removeDatabase);

    // The elevated run: removes those of `paths` that are system paths of
    // this setup, then refreshes the desktop caches under the prefix.
    // Returns the process exit status (0 when every path went).
    int removeSystemPaths(const QStringList &paths) const;

    // The settings file of the program.
    static QString settingsFile();
    const Setup &setup() const { return m_setup; }

private:
    struct Entry
    {
        QString path;
        bool databaseFolder = false;
        bool systemPath = false; // under the prefix or the system root
    };
    QList<Entry> entries() const;
    // Whether another installation (a program or rule of another prefix
    // under the system root) still needs the shared rule in /etc.
    bool otherInstallationRemains() const;
    // Whether the path, with every folder on the way resolved, still lies in
    // the prefix, the system's rule folder or the user's home: a symlinked
    // component must not lead the removal elsewhere.
    bool insideOwnFolders(const QString &path) const;
    static bool userOwned(const QString &path);
    static bool removePath(const QString &path);
    void refreshCaches() const;

    Setup m_setup;
};
