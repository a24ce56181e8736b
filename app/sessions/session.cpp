/*
 * Moves a session record between memory and the Session table. A load asks for the stored sizes
 * first, then selects the row, resets the record and fills it by column name. A save goes through
 * validity, usable beats, duplicate check and dates before it inserts, and any of the first steps
 * can end it. Insert and update share one value list that is matched to the column names by
 * position alone, so its order must stay that of PrimaryTable::fieldStringList().
 */
#include "session.h"

#include "primarytable.h"
#include "samplebound.h"
#include "sessionalert.h"
#include "sessionvalues.h"

#include "inspectormodel.h"
#include "kylog.h"
#include "sessionvalidity.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

const char kSignature[] = "bool Session::fromDatabase(SessionId)";

// The row holds only the number of milliseconds; the artifact mark is worked out again from that
// number on each load.
Merivo::ibi_t intervalBeat(int milliseconds)
{
    return Merivo::ibi_t(milliseconds, Merivo::ibi_t::kResampled,
                         Merivo::ibi_t::rangeArtifact(milliseconds));
}

} // namespace

// A null result means only that there is nothing to refuse: a statement that fails and a row that
// is not found give it too. fromDatabase() meets those cases again with its own query and handles
// them there.
QString Session::oversizedColumns(QSqlDatabase &database, const SessionId &id)
{
    const SampleBound bound;
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT IBIStartTime, ") + bound.sizes() +
                       QStringLiteral(" FROM Session WHERE DeleteFlag IS NULL AND ValidStatus = "
                                      "1 AND SessionUuid = :sessionUuid")))
        return QString();
    query.bindValue(QStringLiteral(":sessionUuid"), id.toString());
    if (!query.exec() || !query.next())
        return QString();
    // Place 0 of the row is IBIStartTime, which the message needs, so the sizes begin at place 1.
    const QStringList over = bound.over(query, 1, id.toString());
    if (over.isEmpty())
        return QString();
    return SampleBound::refusal(SampleBound::Purpose::Load,
                                SessionStore::columnInt64(query.value(0)), id.toString(), over);
}

// True does not mean that a row was found, only that the statement ran. A caller tells a missing
// row by the reset record.
bool Session::fromDatabase(SessionId id)
{
    using namespace SessionStore;

    if (!database || !database->isOpen()) {
        Ky::error() << kSignature << "Error: Session info"
                    << "no open database";
        reset();
        return false;
    }

    // Every column of the row is read at once: one too large for any
    // session refuses the session before.
    const QString oversized = oversizedColumns(*database, id);
    if (!oversized.isNull()) {
        reset();
        showWarning(QStringLiteral("Session not loaded"), oversized);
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

    // The reset comes after the statement has run and before the row is fetched, so a missing row
    // leaves an empty record and no field of the previous session survives in a column the new row
    // lacks.
    reset();
    if (!query.next()) {
        query.finish();
        return true;
    }

    // Columns are found by name, so rows of older layouts (without Latitude,
    // say) read the missing columns as empty values.
    const QSqlRecord columns = query.record();
    // An index of -1 marks a column the table does not have. The invalid value returned for it
    // becomes an empty text or 0 in the helpers below.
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
    // Stored in milliseconds but held in seconds, so 5000 becomes 5.0; columnValues() multiplies
    // by 1000 again. The pulse and IBI intervals above stay in milliseconds.
    entrainmentInterval = integer("EntrainmentIntervalTime") * 0.001;

    pulse = PrimaryTable::convertBlobToVector<short>(column("Pulse"));
    sampledIbi = PrimaryTable::convertBlobToVector<Merivo::ibi_t, short>(column("SampledIBI"));
    liveIbi = PrimaryTable::convertBlobToVector<Merivo::ibi_t, short>(column("LiveIBI"));
    // The blob holds one short per beat and no beat type, so live beats have to be marked as such
    // after decoding.
    for (Merivo::ibi_t &beat : liveIbi)
        beat.type = Merivo::ibi_t::kLive;
    // The flags are a column of their own and are applied to beats already decoded, so this must
    // follow the filling of sampledIbi.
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

namespace {

const char kSaveSignature[] = "SessionId Session::toDatabase(bool, bool, bool, bool)";

// A time of 0 is bound as the number 0 and not as NULL, so it can still be compared with = in
// handleDuplicate().
QVariant seconds(time_t t)
{
    return QVariant(qulonglong(t));
}

// Used for the tags and the power spectrum, so that a session without them stores NULL instead of
// an empty text.
QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
}

// A float is bound as its shortest text, which the REAL column parses into
// the value it stores. A whole float of less than 2^24 parses back to itself,
// so it is bound as that number and the column stores the same, without the
// text being made and parsed.
QVariant realValue(float value)
{
    // NaN fails the first comparison and infinity the second. The sign test sends negative values,
    // and -0.0 with them, to the text form; without it -0.0 would pass as a whole number.
    if (value == std::trunc(value) && std::fabs(value) < 16777216.0f && !std::signbit(value))
        return QVariant(double(value));
    return QVariant(value);
}

// Negative shares count as 0, and halves go up: 33.5 becomes 34.
int roundedShare(double value)
{
    return SessionStore::truncatedInt(std::max(0.0, value) + 0.5);
}

} // namespace

// Rounding each share alone can miss 100 by a little, and the first share that is not 0, starting
// from low, takes up the difference. Medium 33.5 and high 33.5 give 33, 34 and 34, which is 101,
// so low becomes 32. Medium 50.5 and high 49.5 give 0, 51 and 50, so medium becomes 50.
void Session::levelPercentages(double pctMedium, double pctHigh, int &low, int &medium, int &high)
{
    low = roundedShare(100.0 - pctMedium - pctHigh);
    medium = roundedShare(pctMedium);
    high = roundedShare(pctHigh);
    // Summed in 64 bits because shares from absurd stored percentages could overflow an int.
    if (qint64(low) + medium + high == 100)
        return;
    if (low != 0)
        low = 100 - medium - high;
    else if (medium != 0)
        medium = 100 - high;
    else if (high != 0)
        high = 100;
}

int Session::usableBeatCount(const QVector<Merivo::ibi_t> &beats)
{
    return int(std::count_if(beats.cbegin(), beats.cend(),
                             [](const Merivo::ibi_t &beat) { return beat.isValid(); }));
}

// A status other than 0 is a decision already made and is kept, so repeated saves do not judge the
// session again. The outcome is 1 or -1, and the queries that load sessions accept only 1.
void Session::decideValidity()
{
    if (validStatus != 0)
        return;
    int low = 0;
    int medium = 0;
    int high = 0;
    levelPercentages(pctMedium, pctHigh, low, medium, high);
    // A negative rate is raised to 0 first, since -1 converted to uint would become 4294967295.
    // The way back is capped at the largest int for the same reason, as a larger uint could turn
    // negative.
    uint meanRate = uint(std::max(0, avgHRWithoutArtifacts));
    const bool valid =
        SessionValidity::validSession(sampledIbi, accumZoneScore, low, medium, high,
                                      QDateTime::fromSecsSinceEpoch(ibiStartTime), &meanRate);
    avgHRWithoutArtifacts = meanRate > uint(std::numeric_limits<int>::max())
                                ? std::numeric_limits<int>::max()
                                : int(meanRate);
    validStatus = valid ? 1 : -1;
}

// Insert and update differ in two places: the three intervals are bound as floating-point numbers
// for an insert and as whole numbers for an update, and only an update can write the delete flag.
// When `stored` is given, its bytes replace the encoding of both the sampled beats and their
// artifact flags, so they must belong to the present sampledIbi. An undecided validStatus of 0 is
// written as NULL.
QList<QVariant> Session::columnValues(bool forUpdate, const StoredBeats *stored) const
{
    const DeviceDescription &device = deviceDescription;
    const auto interval = [forUpdate](double milliseconds) {
        return forUpdate ? QVariant(SessionStore::truncatedInt(milliseconds))
                         : QVariant(milliseconds);
    };
    // Live rows are found by DeleteFlag IS NULL, so a flag that is not set must be stored as NULL;
    // a stored 0 would hide the row from every query here.
    QVariant deleted(QVariant::Int);
    if (forUpdate && deleteFlag)
        deleted = QVariant(true);

    // In the order of PrimaryTable::fieldStringList().
    return {
        sessionId.toString(),
        userId.toString(),
        seconds(dateCreated),
        seconds(lastModified),
        device.coreModuleVersion,
        device.sensorVersion,
        device.devType,
        device.osType,
        device.osVer,
        device.devDescr,
        device.osDescr,
        device.softwareType,
        DeviceDescription::softwareVerString(device.softwareVer),
        device.sensorType,
        challengeLevel,
        seconds(pulseStartTime),
        seconds(pulseEndTime),
        seconds(ibiStartTime),
        seconds(ibiEndTime),
        seconds(zoneEPStartTime),
        seconds(zoneEPEndTime),
        interval(pulseInterval.ibi),
        interval(ibiInterval.ibi),
        interval(entrainmentInterval * 1000.0),
        PrimaryTable::convertToVariant<short>(pulse),
        stored ? QVariant(stored->intervals)
               : PrimaryTable::convertToVariant<Merivo::ibi_t, short>(sampledIbi),
        PrimaryTable::convertToVariant<Merivo::ibi_t, short>(liveIbi),
        stored ? stored->artifacts : createArtifactsFromSampled(sampledIbi),
        PrimaryTable::convertToVariant<short>(accumZoneScore),
        zoneScore,
        PrimaryTable::convertToVariant<float>(entrainmentParameter),
        realValue(pctMedium),
        realValue(pctHigh),
        textOrNull(SessionTag::convertToString(tags)),
        seconds(ky2StartTime),
        ky2DevID,
        ky2FWVer,
        textOrNull(PowerSpectrum::toString(powerSpectrum)),
        deleted,
        validStatus == 0 ? QVariant(QVariant::Int) : QVariant(validStatus),
        uint(avgHRWithoutArtifacts),
        realValue(latitude),
        realValue(longitude),
        uint(achievement),
        realValue(avgCoherence),
    };
}

// Two sessions of one user are the same when both IBI times agree, or when the ky2 start time and
// device id agree. Only the first match is used. False lets the save go on, which also happens
// when the query fails; true ends it, with either the duplicate id or, after a database failure, a
// null id in `result`.
bool Session::handleDuplicate(SessionId &result)
{
    // Every stored copy that is not deleted counts, valid or not: a session
    // from the handheld, the cloud service or a second computer.
    QSqlQuery query(*database);
    query.prepare(QStringLiteral(
        "SELECT IBIEndTime - IBIStartTime, SessionUuid FROM Session WHERE DeleteFlag IS NULL "
        "AND UserUuid = :userUuid AND ((IBIStartTime = :ibiStart AND IBIEndTime = :ibiEnd) "
        "OR (ky2Starttime = :ky2Start AND ky2DevID = :ky2DevId))"));
    query.bindValue(QStringLiteral(":userUuid"), userId.toString());
    query.bindValue(QStringLiteral(":ibiStart"), seconds(ibiStartTime));
    query.bindValue(QStringLiteral(":ibiEnd"), seconds(ibiEndTime));
    query.bindValue(QStringLiteral(":ky2Start"), seconds(ky2StartTime));
    // The empty text, never NULL, so that only a stored empty text matches.
    query.bindValue(QStringLiteral(":ky2DevId"), ky2DevID.isNull() ? QStringLiteral("") : ky2DevID);
    if (!query.exec() || !query.next())
        return false;

    const QVariant storedDuration = query.value(0);
    const int stored = SessionStore::columnInt(storedDuration);
    const SessionId storedId(KyUuid(query.value(1).toString()));
    const qint64 own = SessionStore::timeSpan(ibiStartTime, ibiEndTime);
    // The statement is kept for the log and the row's values are already copied, because finish()
    // gives up the row. It ends this read before the transaction below begins on the same
    // connection.
    const QString duplicateStatement = query.lastQuery();
    query.finish();

    // Rows matched by both IBI times have equal durations, so a difference normally means a match
    // by ky2 start time and device id. It is reported, but the session still counts as a
    // duplicate.
    if (own != stored) {
        SessionStore::showWarning(
            QString(), QStringLiteral("session duration changed from ") + QString::number(own) +
                           QStringLiteral(" to ") + QString::number(stored) +
                           QStringLiteral(" sessionUUID:") + storedId.toString());
        Ky::error() << kSaveSignature << "kyrona2 parse error:  session duration changed from "
                    << own << storedDuration << "SessionUuid" << storedId.toString();
        Ky::info() << QStringLiteral("409") << duplicateStatement;
    }

    result = SessionId(KyUuid::kDuplicateId());
    // With a device id the stored row stays exactly as it is, and this record is not written.
    if (!ky2DevID.isEmpty())
        return true;

    // The same session under another id: this record's id stays, the stored
    // row and its journal entries take it. Both statements or neither.
    Ky::warn() << "Duplicate record: This can happen when you sync the same database file on 2 "
                  "different devices. Keeping SessionId:"
               << sessionId.toString() << " discarding sessionId:" << storedId.toString();
    // Always returns true, so that `return fail(...)` ends the save. The null id replaces the
    // duplicate id set above, and writeError tells the caller that the database was the cause. The
    // error arrives as a copy taken before rollback() can change the connection's last error.
    const auto fail = [&](const char *what, const QString &statement, const QSqlError &error) {
        Ky::error() << what << statement << error << sessionId.toString() << storedId.toString();
        writeError = error.text();
        database->rollback();
        result = SessionId();
        return true;
    };
    // Moves every row of `table` that names the stored id to this record's id.
    const auto rekey = [&](const char *tableName, const char *what) {
        // The result is that of fail(): true means the update failed and the save must stop, false
        // means it worked. A table name cannot be bound as a value, so it is put into the text;
        // the callers pass only fixed names.
        QSqlQuery query(*database);
        query.prepare(QStringLiteral("update %1 set sessionuuid = :sessionuuid where "
                                     "sessionuuid = :oldsessionuuid")
                          .arg(QLatin1String(tableName)));
        query.bindValue(QStringLiteral(":sessionuuid"), sessionId.toString());
        query.bindValue(QStringLiteral(":oldsessionuuid"), storedId.toString());
        if (query.exec())
            return false;
        return fail(what, query.lastQuery(), query.lastError());
    };

    if (!database->transaction())
        return fail("Error fixing duplicate session", QString(), database->lastError());
    if (rekey("session", "Error fixing duplicate session"))
        return true;
    // A file without journal has no entries to move.
    if (database->tables().contains(QStringLiteral("Journal"), Qt::CaseInsensitive) &&
        rekey("journal", "Error fixing duplicate journal"))
        return true;
    if (!database->commit())
        return fail("Error fixing duplicate session", QString(), database->lastError());

    // The inspector learns of the new id only after the commit, so it is not switched to an id
    // that a rollback would have taken away.
    if (InspectorModel *inspector = table ? table->inspectorModel() : nullptr)
        inspector->mapSession(storedId, sessionId, userId);
    return true;
}

namespace {

// The placeholders of insertStatement(), in the order of the values. A value
// bound by its name costs a look-up; one bound by its place makes the query
// build a name for it first.
const QStringList &insertPlaceholders()
{
    // Built once, at the first call, and shared by later saves.
    static const QStringList names = [] {
        QStringList list;
        for (const QString &name : PrimaryTable::fieldStringList())
            list << QLatin1Char(':') + name;
        return list;
    }();
    return names;
}

} // namespace

// The column list and the placeholder list come from the same field list, which keeps them paired
// and makes the placeholders equal the names in insertPlaceholders().
QString Session::insertStatement()
{
    return QStringLiteral("INSERT INTO session (") + PrimaryTable::fieldsString(QString(), ", ") +
           QStringLiteral(") VALUES (") + PrimaryTable::fieldsString(QStringLiteral(":"), ", ") +
           QStringLiteral(")");
}

SessionId Session::toDatabase(bool newId, bool stampDates, bool skipDuplicateCheck, bool skipChecks)
{
    return toDatabase(newId, stampDates, skipDuplicateCheck, skipChecks, nullptr);
}

// A null id with an empty writeError means that the session itself was refused; with a text in it,
// the database failed. skipChecks passes over the whole first block, so stampDates has no effect
// with it either. A session judged not valid is still inserted, with status -1; only one without a
// usable beat is turned away.
SessionId Session::toDatabase(bool newId, bool stampDates, bool skipDuplicateCheck, bool skipChecks,
                              QSqlQuery *insert, const StoredBeats *stored)
{
    writeError.clear();
    if (!database || !database->isOpen()) {
        Ky::error() << "Error writing session" << table << "no open database";
        writeError = QStringLiteral("no open database");
        return SessionId();
    }

    if (!skipChecks) {
        decideValidity();
        if ((stored ? stored->usable : usableBeatCount(sampledIbi)) == 0) {
            Ky::info() << "Session not added because it's all artifacts";
            return SessionId();
        }
        SessionId duplicate;
        if (!skipDuplicateCheck && handleDuplicate(duplicate))
            return duplicate;
        if (stampDates) {
            // Both dates take the start of the recording, not the time of the save; the clock is
            // used only when no start is known.
            const time_t stamp =
                ibiStartTime != 0 ? ibiStartTime : time_t(QDateTime::currentSecsSinceEpoch());
            dateCreated = stamp;
            lastModified = stamp;
        }
    }

    // Declared outside the branch because `insert` may point to it until the end of the function.
    QSqlQuery own;
    bool prepared = true;
    if (!insert) {
        own = QSqlQuery(*database);
        prepared = own.prepare(insertStatement());
        insert = &own;
    }
    // A new id is drawn only after the duplicate check, which needs the record's present id to
    // re-key the stored row.
    if (newId)
        sessionId = SessionId::create();
    if (prepared) {
        // Every placeholder is bound anew, so a query reused for many rows carries no value over
        // from the row before.
        const QList<QVariant> values = columnValues(false, stored);
        const QStringList &names = insertPlaceholders();
        for (int i = 0; i < names.size(); ++i)
            insert->bindValue(names.at(i), values.at(i));
    }
    if (!prepared || !insert->exec()) {
        Ky::error() << "Error writing session" << table << insert->lastError().text();
        writeError = insert->lastError().text();
        return SessionId();
    }
    return sessionId;
}

// No stored bytes are passed here, so the beats are encoded again from sampledIbi.
bool Session::update()
{
    decideValidity();
    QStringList names = PrimaryTable::fieldStringList();
    QList<QVariant> values = columnValues(true);
    // Names and values are paired by position, so both lists must lose their first entry together.
    names.removeFirst(); // SessionUuid names the row
    values.removeFirst();
    return PrimaryTable::updateDatabase(sessionId, names, values, database);
}

QVariant Session::getSessionItem(QString column, SessionId id)
{
    static const char signature[] = "QVariant Session::getSessionItem(QString, SessionId)";
    if (id.isNull())
        return QVariant();
    if (id.kind() == SessionId::CurrentSession) {
        Ky::error() << signature << "called incorrectly on current session";
        return QVariant();
    }
    // A column name cannot be bound and becomes part of the statement, so only a name that
    // PrimaryTable knows goes further.
    const QString name = PrimaryTable::knownColumn(column);
    if (name.isNull() || !database) {
        Ky::error() << signature << "unknown column" << column;
        return QVariant();
    }
    // The extra size query is spent only on sample columns. A refusal here gives an invalid value
    // without the warning that fromDatabase() shows.
    if (SampleBound().isSampleColumn(name) && !oversizedColumns(*database, id).isNull())
        return QVariant();
    QSqlQuery query(*database);
    query.prepare(QStringLiteral("SELECT ") + name +
                  QStringLiteral(" FROM Session WHERE DeleteFlag IS NULL AND ValidStatus = 1 "
                                 "AND SessionUuid = :sessionUuid"));
    query.bindValue(QStringLiteral(":sessionUuid"), id.toString());
    if (!query.exec() || !query.next()) {
        Ky::warn() << signature << "Query failed for " << id;
        return QVariant();
    }
    return query.value(0);
}
