#include "webkitapp.h"

#include "kylog.h"

#include <QDir>
#include <QStandardPaths>

WebKitApp::WebKitApp(QWidget *owner, const QString &address, bool separate, bool nubeta,
                     bool library)
    : QMainWindow(owner, separate ? Qt::Window : Qt::Widget)
{
    Q_UNUSED(address);
    Q_UNUSED(nubeta);
    Q_UNUSED(library);
}

QString WebKitApp::userInspirationDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Kyrona/Media");
}

void WebKitApp::makeUserInspirationDir()
{
    const QString path = userInspirationDir();
    if (QFileInfo(path).isDir())
        return;
    if (!QDir().mkpath(path))
        Ky::warn() << "Unable to create the media folder" << path;
}
