/*
 * Reads the operating system's name and the computer's hardware model, the latter from a file in a
 * folder held by one function-local static, which setDmiFolder changes and later reads pick up.
 */
#include "systeminfo.h"

#include <QFile>
#include <QSysInfo>

namespace SystemInfo {

namespace {

const QString kSystemDmiFolder = QStringLiteral("/sys/class/dmi/id");

QString &dmiFolderSetting()
{
    static QString folder = kSystemDmiFolder;
    return folder;
}

} // namespace

QString osPrettyName()
{
    return QSysInfo::prettyProductName();
}

QString dmiFolder()
{
    return dmiFolderSetting();
}

void setDmiFolder(const QString &folder)
{
    dmiFolderSetting() = folder.isEmpty() ? kSystemDmiFolder : folder;
}

QString hardwareModelFile()
{
    return dmiFolder() + QStringLiteral("/product_name");
}

QString hardwareModel(bool *readable)
{
    QFile file(hardwareModelFile());
    const bool opened = file.open(QIODevice::ReadOnly);
    // A file that opens but holds nothing gives an empty text with readable true.
    if (readable)
        *readable = opened;
    if (!opened)
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace SystemInfo
