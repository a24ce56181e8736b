#pragma once

#include <QString>

// Facts about the running computer for the description stored with sessions.
namespace SystemInfo {

// The system's pretty name ("Debian GNU/Linux 12 (bookworm)").
QString osPrettyName();
// The hardware model from the firmware tables, or an empty text; readable
// (when given) tells whether the firmware file could be read at all.
QString hardwareModel(bool *readable = nullptr);
// The firmware file the model is read from.
QString hardwareModelFile();

// The folder of the firmware's identification files, "/sys/class/dmi/id"
// unless set. Tests point it at a folder of their own; an empty text gives
// the system's folder back. Set it before anything reads the model.
QString dmiFolder();
void setDmiFolder(const QString &folder);

} // namespace SystemInfo
