#include "fonts.h"
#include "kylog.h"
#include "kyronaqt.h"
#include "kyronasensor.h"
#include "myapp.h"
#include "quitsignals.h"
#include "sessionrecovery.h"
#include "singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Desktops start programs with a low soft limit on open files; whatever
// clients, files and devices hold, the database must still get its own.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        Ky::warn() << "Unable to raise the open-file limit";
}

} // namespace

int main(int argc, char **argv)
{
    // Everything the program writes (databases, settings, logs, the
    // handheld's dumps, backups) holds a person's health data: only the user
    // may read it, whatever the desktop's umask.
    ::umask(S_IRWXG | S_IRWXO);
    qInstallMessageHandler(myMessageOutput);
    raiseOpenFileLimit();
    auto *app = new MyApp(argc, argv);
    Fonts::installSubstitutes();

    // A second start hands its database to the running program and ends.
    const QString argument = kyronaQt::databaseArgument(QCoreApplication::arguments());
    const QString absolute =
        argument.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
    const SingleInstance::Forwarded forwarded = SingleInstance::forward(absolute);
    if (forwarded != SingleInstance::Forwarded::NoInstance) {
        delete app;
        if (forwarded == SingleInstance::Forwarded::Delivered)
            return 0;
        // A second program beside one that is stuck would share its files.
        std::fprintf(stderr, "Kyrona is running but does not answer.\n");
        return 1;
    }
    auto *instance = new SingleInstance;
    instance->listen();
    auto *quitSignals = new QuitSignals;

    // The sensor driver runs in this process; it must be there before the
    // sensor manager builds its first device table.
    KyronaSensor::load();

    auto *window = new kyronaQt(nullptr, Qt::WindowFlags());
    QObject::connect(instance, &SingleInstance::openRequested, window, [](const QString &path) {
        if (kyronaQt *w = kyronaQtInstance())
            w->openDatabase(path);
    });
    QObject::connect(instance, &SingleInstance::raiseRequested, window,
                     &kyronaQt::raiseActiveDocument);
    // Recordings a database refused in an earlier run are offered again.
    QTimer::singleShot(0, window, [] { SessionRecovery::offerPending(nullptr); });
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const int code = app->exec();

    if (kyronaQt *still = kyronaQtInstance())
        delete still;
    clearKyronaQt();
    // Windows closed by the shut-down are deleted before the application goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KyronaSensor::unload();
    delete quitSignals;
    delete instance;
    delete app;
    return code;
}
