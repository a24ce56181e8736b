#include "systeminfo.h"

#include <QFile>
#include <QSysInfo>

namespace SystemInfo {

QString osPrettyName()
{
    return QSysInfo::prettyProductName();
}

const QString kHardwareModelFile = QStringLiteral("/sys/class/dmi/id/product_name");

QString hardwareModel(bool *readable)
{
    QFile file(kHardwareModelFile);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (readable)
        *readable = opened;
    if (!opened)
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace SystemInfo
