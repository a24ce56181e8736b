#include "session.h"

#include "primarytable.h"
#include "sessionalert.h"
#include "sessionvalues.h"

#include "kylog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const char kSignature[] = "bool Session::fromDatabase(SessionId)";

Merivo::ibi_t intervalBeat(int milliseconds)
{
    return Merivo::ibi_t(milliseconds, Merivo::ibi_t::kResampled,
                         Merivo::ibi_t::rangeArtifact(milliseconds));
}

} // namespace

bool Session::fromDatabase(SessionId id)
{
    using namespace SessionStore;

    if (!database || !database->isOpen()) {
        Ky::error() << kSignature << "Error: Session info"
                    << "no open database";
        reset();
        return false;
    }

    QSqlQuery query(*database);
    bool ran = query.prepare(QStringLiteral("SELECT * FROM Session WHERE DeleteFlag IS NULL "
                                            "AND ValidStatus = 1 AND SessionUuid = :sessionUuid"));
    if (ran) {
        query.bindValue(QStringLiteral(":sessionUuid"), id.toString());
        ran = query.exec();
    }
    if (!ran) {
        const QSqlError error = query.lastError();
        showWarning(QStringLiteral("Error getting Session Info info"),
                    error.text() + QLatin1Char(' ') + error.nativeErrorCode());
        Ky::error() << kSignature << "Error: Session info" << error << error.text();
        reset();
        return false;
    }

    reset();
    if (!query.next()) {
        query.finish();
        return true;
    }

    // Columns are found by name, so rows of older layouts (without Latitude,
    // say) read the missing columns as empty values.
    const QSqlRecord columns = query.record();
    const auto column = [&](const char *name) {
        const int index = columns.indexOf(QLatin1String(name));
        return index < 0 ? QVariant() : query.value(index);
    };
    const auto text = [&](const char *name) { return column(name).toString(); };
    const auto integer = [&](const char *name) { return columnInt(column(name)); };
    const auto time = [&](const char *name) { return time_t(columnInt64(column(name))); };
    const auto real = [&](const char *name) { return column(name).toFloat(); };

    sessionId = SessionId(KyUuid(text("SessionUuid")));
    userId = UserId(text("UserUuid"));
    dateCreated = time("DateCreated");
    lastModified = time("LastModified");

    DeviceDescription &device = deviceDescription;
    device.coreModuleVersion = text("CoreModuleVersion");
    device.devType = integer("DeviceTypeCode");
    device.osType = integer("OSTypeCode");
    device.osVer = integer("OSVerCode");
    device.devDescr = text("DeviceDescr");
    device.osDescr = text("OSDescr");
    device.softwareType = integer("SoftwareTypeCode");
    device.softwareVer = DeviceDescription::softwareVerFromString(text("SoftwareVer"));
    device.sensorType = integer("SensorTypeCode");
    device.sensorVersion = text("SensorVersion");

    challengeLevel = integer("ChallengeLevel");
    pulseStartTime = time("PulseStartTime");
    pulseEndTime = time("PulseEndTime");
    ibiStartTime = time("IBIStartTime");
    ibiEndTime = time("IBIEndTime");
    zoneEPStartTime = time("ZoneEPStartTime");
    zoneEPEndTime = time("ZoneEPEndTime");
    pulseInterval = intervalBeat(integer("PulseIntervalTime"));
    ibiInterval = intervalBeat(integer("IBIIntervalTime"));
    entrainmentInterval = integer("EntrainmentIntervalTime") * 0.001;

    pulse = PrimaryTable::convertBlobToVector<short>(column("Pulse"));
    sampledIbi = PrimaryTable::convertBlobToVector<Merivo::ibi_t, short>(column("SampledIBI"));
    liveIbi = PrimaryTable::convertBlobToVector<Merivo::ibi_t, short>(column("LiveIBI"));
    for (Merivo::ibi_t &beat : liveIbi)
        beat.type = Merivo::ibi_t::kLive;
    setArtifacts(&sampledIbi, column("ArtifactFlag").toByteArray());
    powerSpectrum = PowerSpectrum::toSpectrum(text("PowerSpectrum"));
    accumZoneScore = PrimaryTable::convertBlobToVector<short>(column("AccumZoneScore"));
    zoneScore = column("ZoneScore").toByteArray();
    entrainmentParameter = PrimaryTable::convertBlobToVector<float>(column("EntrainmentParameter"));
    pctMedium = real("PctMedium");
    pctHigh = real("PctHigh");
    tags = SessionTag::convertFromString(text("Tags"));
    ky2StartTime = time("ky2StartTime");
    ky2DevID = text("ky2DevID");
    ky2FWVer = text("ky2FWVer");
    deleteFlag = column("DeleteFlag").toBool();
    validStatus = integer("ValidStatus");
    avgHRWithoutArtifacts = truncatedInt(real("AvgHRWithoutArtifacts"));
    latitude = real("Latitude");
    longitude = real("Longitude");
    achievement = integer("Achievement");
    avgCoherence = real("AvgCoherence");

    query.finish();
    return true;
}
