#include "systeminfo.h"

#include <QFile>
#include <QSysInfo>

namespace SystemInfo {

QString osPrettyName()
{
    return QSysInfo::prettyProductName();
}

QString hardwareModel()
{
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace SystemInfo
