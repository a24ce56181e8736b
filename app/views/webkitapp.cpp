#include "webkitapp.h"

#include "kylog.h"

#include <QDir>
#include <QStandardPaths>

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
