#pragma once

#include "devicedescription.h"

#include <QDebug>

// The one-line form of a device description for the log; the document
// window writes it for each new recording.
QDebug operator<<(QDebug stream, const DeviceDescription &device);
