/*
 * Keeps the one installed host in a function-local static and sends a quit request to it, or, when
 * none is installed, queues the application's quit on the event loop.
 */
#include "documenthost.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

DocumentHost *&installed()
{
    static DocumentHost *host = nullptr;
    return host;
}

} // namespace

DocumentHost *DocumentHost::instance()
{
    return installed();
}

void DocumentHost::install(DocumentHost *host)
{
    installed() = host;
}

void DocumentHost::requestQuit()
{
    if (DocumentHost *host = instance()) {
        host->quitApplication();
        return;
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        QTimer::singleShot(0, app, &QCoreApplication::quit);
}
