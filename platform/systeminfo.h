#pragma once

#include <QString>

// Facts about the running computer for the description stored with sessions.
namespace SystemInfo {

// The system's pretty name ("Debian GNU/Linux 12 (bookworm)").
QString osPrettyName();
// The hardware model from the firmware tables, or an empty text.
QString hardwareModel();

} // namespace SystemInfo
