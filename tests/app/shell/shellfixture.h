#pragma once

#include "clienttable.h"
#include "document.h"
#include "documentcontroller.h"
#include "kyronaqt.h"
#include "signalwait.h"
#include "tcpxml.h"
#include "userclass.h"

#include <QApplication>
#include <QPointer>

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>

namespace ShellFixture {

// A database file with one user, so its window opens without asking for the
// first user: a local one, or one of the cloud who has not logged in here.
inline bool databaseWithUser(const QString &path, UserId::Kind kind = UserId::LocalUser)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        DocumentController controller(path, nullptr);
        if (!controller.isOpen())
            return false;
        UserClass::ConstMembers identity;
        identity.firstName = QStringLiteral("Ada");
        identity.lastName = QStringLiteral("Test");
        identity.email = QStringLiteral("ada@example.org");
        identity.userId = UserId::temporaryUserId();
        while (identity.userId.kind() != kind)
            identity.userId = UserId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const UserClass user(identity, QString(), true, QString(), 0, QString(), false, 1,
                             UserClass::CloudSynced, QString(), 0);
        if (!controller.clientTable()->addUser(user))
            return false;
    }
    return QFileInfo::exists(path);
}

// A loopback port nobody listens on right now.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Opens the file through the application window and waits until its window
// shows; as a user's click would, the new window becomes the active one.
inline Document *openAndWait(kyronaQt *app, const QString &path)
{
    Document *doc = app->openDatabase(path);
    if (!doc)
        return nullptr;
    QPointer<Document> guard(doc);
    KyTest::waitUntil([&] { return !guard || (guard->isVisible() && !guard->isConstructing()); });
    if (guard) {
        QApplication::setActiveWindow(guard);
        KyTest::waitUntil([&] { return !guard || app->activeDocument() == guard; }, 2000);
    }
    return guard;
}

// The application window as a start leaves it, over a default database with
// one user; a shown keeper widget stands for the program's other windows, so
// that closing a test's windows never quits.
struct RunningApplication
{
    bool start()
    {
        keeper = new QWidget;
        keeper->show();
        QDir().mkpath(kyronaQt::defaultDatabasePath());
        if (!databaseWithUser(kyronaQt::defaultDatabasePath() + QStringLiteral("/Kyrona.kydb")))
            return false;
        // The fixture's controller made the live-data server on the default
        // port; the window makes its own.
        delete Tcpxml::getInstance(nullptr, false, 0);
        app = new kyronaQt(nullptr, Qt::WindowFlags());
        // The tests end the program themselves.
        QObject::disconnect(app, &QObject::destroyed, qApp, nullptr);
        return KyTest::waitUntil(
            [&] { return app->documents().size() == 1 && app->documents().first()->isVisible(); });
    }
    ~RunningApplication()
    {
        delete app;
        delete keeper;
    }

    kyronaQt *app = nullptr;
    QWidget *keeper = nullptr;
};

// Quits through the application window's Quit and runs the event loop until
// the window's destruction ends it: the loop's exit status, 7 when the
// program did not end within 20 s.
inline int quitThroughQuit(kyronaQt *app)
{
    QTimer::singleShot(0, app, &kyronaQt::on_quit_triggered);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    watchdog.start(20000);
    return QCoreApplication::exec();
}

} // namespace ShellFixture
