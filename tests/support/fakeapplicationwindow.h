#pragma once

#include "applicationwindow.h"
#include "devicedescription.h"
#include "document.h"
#include "preferencesmodel.h"
#include "proxy.h"
#include "tcpxml.h"
#include "usersettings.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace KyTest {

// The application window as a document window sees it, for tests of
// windows without the real one: a real settings store and the real
// live-data server, a list of the windows the test opened and a record of
// what the windows asked of it. Installed while it lives.
class FakeApplicationWindow : public ApplicationWindow
{
public:
    FakeApplicationWindow()
        : m_prefs(std::make_unique<PreferencesModel>())
    {
        UserSettings::install(m_prefs.get());
        ApplicationWindow::install(this);
    }
    ~FakeApplicationWindow() override
    {
        if (UserSettings::store() == m_prefs.get())
            UserSettings::install(nullptr);
    }

    // The program's log folder; empty: none.
    QString logFolder;

    // What the program found out about this computer at start-up.
    DeviceDescription deviceDescription = [] {
        DeviceDescription description = DeviceDescription::thisComputer();
        description.softwareVer = DeviceDescription::softwareVerFromString(QStringLiteral("3.6.1"));
        return description;
    }();

    // Windows open in this order; closed ones drop out by themselves.
    void addDocument(Document *document) { m_documents.append(document); }

    void command(Command command) override { commands.append(command); }
    void chooseLogType(QWidget *window) override { logTypes.append(window); }
    PreferencesModel *preferences() override { return m_prefs.get(); }
    KySound *getSound() override { return sound; }
    Tcpxml *tcpServer() override { return Tcpxml::getInstance(nullptr, false, 0); }
    QString getKyronaVersion() override { return QStringLiteral("3.6.1"); }
    DeviceDescription *getDeviceDescription() override { return &deviceDescription; }
    QString logFolderPath() override { return logFolder; }

    QList<Document *> documents() override
    {
        QList<Document *> open;
        for (const QPointer<Document> &document : m_documents)
            if (document)
                open.append(document);
        return open;
    }
    Document *activeDocument() override
    {
        if (auto *active = qobject_cast<Document *>(QApplication::activeWindow()))
            return active;
        const QList<Document *> open = documents();
        return open.isEmpty() ? nullptr : open.last();
    }

    void openDatabase(const QString &path) override { opened.append(path); }
    void quit() override { ++quits; }
    void setContentWindowWasOpen(bool open) override { contentWindowWasOpen = open; }
    bool libraryWindowVisible() override { return libraryVisible; }
    void onEnableMultipleDatabasesChanged(bool enabled) override
    {
        multipleDatabases.append(enabled);
    }
    void noMacOverlap(QMainWindow *) override { ++overlapChecks; }
    void setZidezuzAvailable(bool available) override { zidezuzAvailable = available; }
    bool isZidezuzAvailable() override { return zidezuzAvailable; }
    int sessionsInClipboard() override { return clipboardSessions; }
    Proxy *getProxy() override { return &proxy; }
    void clearRecentFiles() override { ++recentClears; }
    void setSessionClipboard(Document *source, const QList<SessionId> &sessions,
                             const UserId &user) override
    {
        clipboardSource = source;
        clipboard = sessions;
        clipboardUser = user;
    }
    void pasteSessionClipboard(Document *target, const UserId &user) override
    {
        pastes << qMakePair(target, user);
    }

    // The shared commands the windows passed on, and the windows that asked
    // which log to write.
    QList<Command> commands;
    QList<QWidget *> logTypes;
    // The sound player the windows get; none unless a test sets one.
    KySound *sound = nullptr;
    QStringList opened;
    int quits = 0;
    bool contentWindowWasOpen = true;
    bool libraryVisible = false;
    QList<bool> multipleDatabases;
    int overlapChecks = 0;
    bool zidezuzAvailable = false;
    int clipboardSessions = 0;
    int recentClears = 0;
    Document *clipboardSource = nullptr;
    QList<SessionId> clipboard;
    UserId clipboardUser;
    QList<QPair<Document *, UserId>> pastes;

private:
    std::unique_ptr<PreferencesModel> m_prefs;

public:
    // The application's proxy record, read from the settings at the start.
    Proxy proxy{m_prefs.get()};

private:
    QList<QPointer<Document>> m_documents;
};

} // namespace KyTest
