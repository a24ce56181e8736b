#pragma once

#include <QString>

// Where the installed support files (sounds, applets, library, help) live:
// <install prefix>/share/kyrona, found from the executable's location, or the
// folder named by KYRONA_DATA_DIR. The macOS support folder
// "/Library/Application Support/Kyrona" maps onto it.
namespace DataPaths {

QString dataFolder();
// Maps a path below the macOS support folder into the data folder; any other
// path is returned unchanged.
QString fromSupportPath(const QString &macPath);

extern const QString kMacSupportFolder;

} // namespace DataPaths
