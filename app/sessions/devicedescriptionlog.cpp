/*
 * Writes a device description to a debug stream as one line, with its numeric codes turned into
 * names. The operator looks up most codes through nameOf and leaves the system version to
 * osVersionName, because its meaning depends on the system code.
 */
#include "devicedescriptionlog.h"

namespace {

QString nameOf(int code, std::initializer_list<const char *> names)
{
    // Codes count from 1; anything else has no name.
    if (code >= 1 && code <= int(names.size()))
        return QLatin1String(*(names.begin() + (code - 1)));
    return QStringLiteral("Unknown");
}

// Shifts each system's version range to count from 1 for nameOf: under system 1, version 10
// becomes code 6, "Win10"; under system 2, version 13 becomes code 8, "High Sierra". Other systems
// give the bare number.
QString osVersionName(int os, int version)
{
    if (os == 1) {
        if (version >= 5 && version <= 10)
            return nameOf(version - 4, {"XP", "Vista", "Win7", "Win8", "Win9", "Win10"});
        return QStringLiteral("Unknown");
    }
    if (os == 2) {
        if (version >= 6 && version <= 13)
            return nameOf(version - 5, {"SnowLeopard", "Lion", "MtLion", "Mavericks", "Yosemite",
                                        "El Capitan", "Sierra", "High Sierra"});
        return QStringLiteral("Unknown");
    }
    return QString::number(version);
}

} // namespace

QDebug operator<<(QDebug stream, const DeviceDescription &device)
{
    // Puts the caller's stream settings back on return, so nospace and noquote do not outlast this
    // line.
    const QDebugStateSaver saver(stream);
    stream.nospace().noquote();
    // With noquote on, the stream adds no quotes of its own.
    const auto quoted = [](const QString &text) {
        return QLatin1Char('"') + text + QLatin1Char('"');
    };
    stream << "DevDescr: CoreModule: " << quoted(device.coreModuleVersion)
           << " Sensor: " << quoted(device.sensorVersion) << " DevType: "
           << nameOf(device.devType, {"Desktop", "Laptop", "Computer", "Phone", "Tablet", "iPod",
                                      "Kyrona2", "Other"})
           << " OS: " << nameOf(device.osType, {"Win", "OS/X", "iOS", "Android", "ky2", "Other"})
           << " OSVer: " << quoted(osVersionName(device.osType, device.osVer)) << ' '
           << quoted(device.devDescr) << ' ' << quoted(device.osDescr) << " Software: "
           << nameOf(device.softwareType,
                     {"KyronaPC", "KyronaPro", "Kyrona2", "Kyrona2Sync", "Tranqo"})
           << " SoftwareVer: " << quoted(DeviceDescription::softwareVerString(device.softwareVer))
           << " SensorType: "
           << nameOf(device.sensorType, {"USBTriangular", "USBStick", "Kyrona2Standalone",
                                         "Kyrona2Sensor", "iOS30pin", "iOSLightning"});
    return stream;
}
