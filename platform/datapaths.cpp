/*
 * Works out the data folder afresh on each call, from the environment or the executable's
 * location, and moves macOS support paths onto it by swapping their prefix.
 */
#include "datapaths.h"

#include <QCoreApplication>
#include <QDir>

namespace DataPaths {

const QString kMacSupportFolder = QStringLiteral("/Library/Application Support/Kyrona");

QString dataFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("KYRONA_DATA_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(fromEnvironment);
    // An executable in /opt/x/bin gives /opt/x/share/kyrona. The application object must exist by
    // now, as Qt takes the path from it.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QLatin1String("/../share/kyrona"));
}

QString fromSupportPath(const QString &macPath)
{
    if (macPath == kMacSupportFolder)
        return dataFolder();
    // The added slash keeps a sibling folder such as ".../Kyrona2" from matching. mid() keeps the
    // slash after the prefix, so ".../Kyrona/help" becomes the data folder plus "/help".
    if (macPath.startsWith(kMacSupportFolder + QLatin1Char('/')))
        return dataFolder() + macPath.mid(kMacSupportFolder.size());
    return macPath;
}

} // namespace DataPaths
