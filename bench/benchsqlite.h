#pragma once

// The sqlite3 tool reading the 21 columns that the session summary cache
// loads, as the yardstick of the benchmarks that open a large database.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace KyBench {

inline const char *summaryColumns()
{
    return "SessionUuid, IBIStartTime, IBIEndTime, ChallengeLevel, LastModified, Achievement, "
           "AvgCoherence, DeviceTypeCode, OSTypeCode, OSVerCode, SoftwareTypeCode, SensorTypeCode, "
           "CoreModuleVersion, SensorVersion, SoftwareVer, DeviceDescr, OSDescr, PctMedium, "
           "PctHigh, AvgHRWithoutArtifacts, UserUuid";
}

// Milliseconds for the tool to print every live, valid row; its own start-up
// is part of the figure, as it would be for a caller that asked it for the
// rows. The bytes it printed go to `bytes` when given.
inline double sqlite3Read(const QString &path, qint64 *bytes = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"),
               {QStringLiteral("-readonly"), path,
                QStringLiteral("SELECT %1 FROM Session WHERE DeleteFlag IS NULL AND ValidStatus = "
                               "1")
                    .arg(QLatin1String(summaryColumns()))});
    tool.waitForFinished(-1);
    const qint64 printed = tool.readAllStandardOutput().size();
    if (bytes)
        *bytes = printed;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace KyBench
