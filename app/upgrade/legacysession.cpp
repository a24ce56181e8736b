// One legacy session row into a session of the current layout.
#include "upgradedatabase.h"

#include "kylog.h"
#include "legacyrowstatements.h"
#include "powerspectrum.h"
#include "primarytable.h"
#include "session.h"
#include "sessiontag.h"
#include "sessionvalidity.h"
#include "upgraderevision.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kZoneSeconds = 5.0;
constexpr double kLargestRatio = 16777215.0;
const QString kFromPc = QStringLiteral("Imported from PC.  ");
const QString kFromKyrona2 = QStringLiteral("from Kyrona2");

// The elements of a legacy BLOB, each 32-bit element through `convert`,
// written through the pointer of a result sized once.
template <typename Result, typename Convert>
Result decodeElements(const QVariant &value, Convert convert)
{
    const QByteArray bytes = value.toByteArray();
    const int count = bytes.size() / 4;
    Result result;
    result.resize(count);
    auto *out = result.data();
    const uchar *in = reinterpret_cast<const uchar *>(bytes.constData());
    for (int i = 0; i < count; ++i)
        out[i] = convert(qFromLittleEndian<qint32>(in + 4 * i));
    return result;
}

Merivo::ibi_t legacyBeat(qint32 element)
{
    const double interval = double(qint16(quint16(quint32(element) & 0xffff)));
    return Merivo::ibi_t(interval, Merivo::ibi_t::kResampled,
                         Merivo::ibi_t::rangeArtifact(interval));
}

// The legacy beats into `beats` in one pass that also makes what the
// session's insert would encode of them (each beat's interval as its low 16
// bits, its mark, and the count of beats that count) and the sums the
// validity test reads. A legacy beat is a resampled interval of whole
// milliseconds whose only mark is the range rule's: it counts exactly when
// it is in range, as Session::usableBeatCount and SessionValidity::addToSums would
// find, and none that counts is too long for the validity test's sums.
void decodeBeats(const QVariant &value, QVector<Merivo::ibi_t> &beats,
                 Session::StoredBeats &stored, SessionValidity::BeatSums &sums)
{
    static_assert(Merivo::ibi_t::kMaxPlausibleMs < SessionValidity::kLongestBeatMs,
                  "a beat in range is never too long for the sums");
    const QByteArray bytes = value.toByteArray();
    const int count = bytes.size() / 4;
    beats.resize(count);
    // An empty series is stored as NULL.
    stored.intervals = count > 0 ? QByteArray(2 * count, Qt::Uninitialized) : QByteArray();
    stored.artifacts = QByteArray(count, Qt::Uninitialized);
    Merivo::ibi_t *out = beats.data();
    char *intervals = stored.intervals.data();
    char *artifacts = stored.artifacts.data();
    const uchar *in = reinterpret_cast<const uchar *>(bytes.constData());
    qint64 total = 0;
    qint64 usableSum = 0;
    int usable = 0;
    // The range rule on the whole milliseconds themselves, as legacyBeat
    // applies it to the same value as a double.
    const int lowest = int(Merivo::ibi_t::kMinPlausibleMs);
    const int highest = int(Merivo::ibi_t::kMaxPlausibleMs);
    static_assert(Merivo::ibi_t::kMinPlausibleMs == 333 && Merivo::ibi_t::kMaxPlausibleMs == 2000,
                  "the plausible range has whole bounds");
    for (int i = 0; i < count; ++i) {
        // The low 16 bits of the little-endian element, as a signed value.
        const qint16 interval = qFromLittleEndian<qint16>(in + 4 * i);
        const bool inRange = interval >= lowest && interval <= highest;
        const Merivo::ibi_t::ArtifactType mark =
            inRange ? Merivo::ibi_t::kNoArtifact : Merivo::ibi_t::kOutOfRange;
        out[i] = Merivo::ibi_t(interval, Merivo::ibi_t::kResampled, mark);
        std::memcpy(intervals + 2 * i, in + 4 * i, 2);
        artifacts[i] = char(mark);
        const int counts = inRange ? 1 : 0;
        total += interval;
        usableSum += counts * interval;
        usable += counts;
    }
    stored.usable = usable;
    sums.count = count;
    sums.total = total;
    sums.usableSum = usableSum;
    sums.usable = usable;
}

Merivo::ibi_t intervalBeat(int milliseconds)
{
    return Merivo::ibi_t(milliseconds, Merivo::ibi_t::kResampled,
                         Merivo::ibi_t::rangeArtifact(milliseconds));
}

bool hasPositive(const QVector<float> &values)
{
    return std::any_of(values.cbegin(), values.cend(), [](float v) { return v > 0; });
}

// The validity test reads only the year of the local start, and reports the
// start itself only when that year is before 2000. A start more than a day
// after 2000 began in UTC lies in 2000 or later in every time zone, so its
// UTC form gives the same answer without a look at the zone rules (each
// local conversion checks the zone file on disk); earlier starts get the
// local form.
QDateTime startForValidity(time_t start)
{
    constexpr qint64 kSafelyAfter2000 = 946684800 + 86400;
    return qint64(start) >= kSafelyAfter2000 ? QDateTime::fromSecsSinceEpoch(start, Qt::UTC)
                                             : QDateTime::fromSecsSinceEpoch(start);
}

int roundHalfUp(double value)
{
    return int(value + 0.5);
}

// The current layout keeps one zone level per 5 s: longer legacy sequences
// are rebuilt, slightly longer ones lose their leading entries.
void alignWithLength(Session &s)
{
    const double duration = double(s.ibiEndTime - s.ibiStartTime);
    const int n = s.zoneScore.size();
    bool rebuild = false;
    if (n == 0) {
        if (duration > 0)
            return;
    } else {
        rebuild = std::abs(kZoneSeconds * n - duration) >= 0.25 * duration ||
                  s.zoneScore.at(0) == -1 || duration > kZoneSeconds * n;
    }
    if (!rebuild) {
        if (s.entrainmentParameter.isEmpty())
            return;
        const qint32 excess = qint32(kZoneSeconds * n - qint32(s.ibiEndTime - s.ibiStartTime));
        if (excess >= -4 && excess <= 4)
            return;
        const int k = excess / 5;
        if (k > 0) {
            s.zoneScore.remove(0, std::min(k, int(s.zoneScore.size())));
            s.accumZoneScore.remove(0, std::min(k, int(s.accumZoneScore.size())));
            s.entrainmentParameter.remove(0, std::min(k, int(s.entrainmentParameter.size())));
        }
        s.zoneEPStartTime = s.ibiStartTime;
        return;
    }

    s.entrainmentInterval = duration / n;
    const bool positive = hasPositive(s.entrainmentParameter);
    const int common = std::min({int(s.zoneScore.size()), int(s.accumZoneScore.size()),
                                 int(s.entrainmentParameter.size())});
    QByteArray zones;
    QVector<short> accumulated;
    QVector<float> ratios;
    float lastRatio = 0.0f;
    int lastIndex = 0;
    time_t start = 0;
    bool started = false;
    for (int i = 0; i < common; ++i) {
        if (s.zoneScore.at(i) == -1)
            continue;
        if (!started) {
            started = true;
            start = time_t(std::trunc(double(s.ibiStartTime) + i * s.entrainmentInterval));
        }
        const float ratio = s.entrainmentParameter.at(i);
        if (positive && ratio == lastRatio && (lastIndex == 0 || i - lastIndex < 7))
            continue;
        zones.append(s.zoneScore.at(i));
        accumulated.append(s.accumZoneScore.at(i));
        ratios.append(ratio);
        lastRatio = ratio;
        lastIndex = i;
    }
    s.zoneScore = zones;
    s.accumZoneScore = accumulated;
    s.entrainmentParameter = ratios;
    if (start != 0)
        s.zoneEPStartTime = start;
}

} // namespace

QByteArray convertFromIntBlobToByteArray(const QVariant &value)
{
    return decodeElements<QByteArray>(value, [](qint32 e) { return char(qint8(quint8(e & 0xff))); });
}

QVector<short> convertFromIntBlobToShortVector(const QVariant &value)
{
    return decodeElements<QVector<short>>(
        value, [](qint32 e) { return short(quint16(quint32(e) & 0xffff)); });
}

QVector<Merivo::ibi_t> convertFromIntBlobToIBIVector(const QVariant &value)
{
    return decodeElements<QVector<Merivo::ibi_t>>(value, legacyBeat);
}

void UpgradeDatabase::rescoreRatios(QVector<float> &ratios, ChallengeLevel level,
                                    QByteArray &zoneScore, QVector<short> &accumZoneScore,
                                    int &pctHigh, int &pctMedium)
{
    struct Thresholds
    {
        float medium;
        float high;
    };
    static const Thresholds kThresholds[] = {
        {0.6f, 1.5f}, {0.9f, 7.0f}, {5.0f, 55.0f}, {55.0f, 400.0f}};
    const bool known = level >= 1 && level <= 4;
    const float highFrom = known ? kThresholds[level - 1].high : 4294967296.0f;
    const float mediumFrom =
        known ? kThresholds[level - 1].medium : std::numeric_limits<float>::infinity();

    zoneScore.clear();
    accumZoneScore.clear();
    double high = 0;
    double medium = 0;
    int acc = 0;
    int counted = 0;
    for (float r : ratios) {
        if (r < 0)
            continue;
        const int zone = r >= highFrom ? 2 : (r >= mediumFrom ? 1 : 0);
        zoneScore.append(char(zone));
        if (zone == 0) {
            if (acc > 0)
                --acc;
        } else if (zone == 1) {
            acc += 1;
            medium += 100;
        } else {
            acc += 2;
            high += 100;
        }
        accumZoneScore.append(short(acc));
        ++counted;
    }
    pctHigh = counted == 0 ? 0 : roundHalfUp(high / counted);
    pctMedium = counted == 0 ? 0 : roundHalfUp(medium / counted);
}

DeviceDescription UpgradeDatabase::doDeviceDescription(int coreModuleVersion, int sensorVersion,
                                                       QString comment)
{
    DeviceDescription d;
    d.devType = 3;
    d.sensorType = -1;
    if (coreModuleVersion != 0)
        d.coreModuleVersion = QString::number(coreModuleVersion);
    bool skipComment = false;
    if ((sensorVersion & 0x400) != 0 || comment == kFromPc) {
        d.osType = 1;
        d.softwareType = 1;
        sensorVersion = 0x400;
    } else {
        if ((sensorVersion & 0x100) != 0) {
            sensorVersion &= ~0x100;
            d.sensorType = 4;
        }
        if ((sensorVersion & 0x200) != 0) {
            sensorVersion &= ~0x200;
            d.sensorType = 3;
            d.devType = 7;
            skipComment = true;
        }
    }
    if (!skipComment && comment.contains(kFromKyrona2)) {
        d.sensorType = 3;
        d.devType = 7;
    }
    if (sensorVersion != 0)
        d.sensorVersion = QString::number(sensorVersion);
    if (d.sensorType == -1) {
        if (d.sensorVersion == QLatin1String("14"))
            d.sensorType = 4;
        else if (d.sensorVersion == QLatin1String("13") || d.sensorVersion == QLatin1String("11"))
            d.sensorType = 1;
        else if (d.sensorVersion == QLatin1String("12"))
            d.sensorType = 2;
    }
    if (d.softwareType == -1 && d.sensorType == 2)
        d.softwareType = 2;
    const bool unknownPair =
        d.coreModuleVersion.compare(DeviceDescription::kUnknownString, Qt::CaseInsensitive) == 0 &&
        d.sensorVersion.compare(DeviceDescription::kUnknownString, Qt::CaseInsensitive) == 0;
    if ((d.coreModuleVersion == QLatin1String("10") && d.sensorVersion == QLatin1String("12")) ||
        unknownPair || d.sensorType == 3) {
        d.devType = 7;
        d.osType = 5;
        d.osVer = -1;
        d.softwareType = 4;
        d.sensorType = 3;
    }
    return d;
}

UpgradeDatabase::RowStatements::RowStatements(QSqlDatabase &database)
    : connection(database.connectionName())
    , unlinkJournal(database)
    , journal(database)
    , session(database)
{
    prepared = unlinkJournal.prepare(QStringLiteral(
                   "update Journal set SessionUuid = null where JournalUuid = :journal")) &&
               journal.prepare(QStringLiteral(
                   "insert into Journal (JournalUuid, UserUuid, SessionUuid, DateCreated, "
                   "LastModified, Mood, Content) values (:journal, :user, :session, :created, "
                   ":modified, :mood, :content)")) &&
               session.prepare(Session::insertStatement());
}

bool UpgradeDatabase::processOneSession(QSqlQuery *row, Session *session, const UserId &user,
                                        QSqlDatabase *newDatabase)
{
    const int percent = m_total > 0 ? int(qint64(m_progressCount) * 100 / m_total) : 0;
    ++m_progressCount;
    if (percent % 2 == 1)
        emit newPB(percent);
    logTenth(m_progressCount, m_total, "Legacy sessions converted:");

    // A caller of single rows gets statements of its own.
    std::unique_ptr<RowStatements> own;
    RowStatements *statements = m_rowStatements.get();
    if (!statements || statements->connection != newDatabase->connectionName()) {
        own = std::make_unique<RowStatements>(*newDatabase);
        statements = own.get();
    }
    if (!statements->prepared) {
        Ky::error() << "Error preparing the statements of a legacy session"
                    << statements->session.lastError().text();
        return false;
    }
    auto step = [](QSqlQuery &query, const char *what) {
        const bool ok = query.exec();
        if (!ok)
            Ky::error() << "SQL command failed:" << what << query.lastError().text();
        query.finish();
        return ok;
    };

    // Every row of a run has the same columns: their places are looked up
    // once, and no row is copied into a record.
    auto col = [row, statements](const char *name) {
        auto place = statements->columns.find(name);
        if (place == statements->columns.end())
            place =
                statements->columns.emplace(name, row->record().indexOf(QLatin1String(name))).first;
        return place->second < 0 ? QVariant() : row->value(place->second);
    };
    Session &s = *session;
    s.zoneScore = convertFromIntBlobToByteArray(col("ZoneScore"));
    const QString comment = col("Comment").toString();
    const QString title = col("Title").toString();
    s.userId = user;
    s.pulseStartTime = time_t(col("PulseStartTime").toLongLong());
    s.pulseEndTime = time_t(col("PulseEndTime").toLongLong());
    s.pctMedium = col("PctMedium").toFloat();
    s.pctHigh = col("PctHigh").toFloat();
    s.ibiStartTime = time_t(col("IBIStartTime").toLongLong());
    s.ibiEndTime = time_t(col("IBIEndTime").toLongLong());
    s.sessionId = SessionId::create();
    Session::StoredBeats storedBeats;
    SessionValidity::BeatSums beatSums;
    decodeBeats(col("SampledIBI"), s.sampledIbi, storedBeats, beatSums);
    s.accumZoneScore = convertFromIntBlobToShortVector(col("AccumZoneScore"));
    s.entrainmentParameter =
        decodeElements<QVector<float>>(col("EntrainmentParameter"), [](qint32 e) {
            const double ratio = double(float(e)) * 0.01;
            return ratio < 0 || ratio > kLargestRatio ? -1.0f : float(ratio);
        });
    s.liveIbi = convertFromIntBlobToIBIVector(col("LiveIBI"));
    s.validStatus = 1;
    s.pulse = convertFromIntBlobToShortVector(col("Pulse"));
    s.ibiInterval = intervalBeat(col("IBIIntervalTime").toInt());
    s.entrainmentInterval = col("EntrainmentIntervalTime").toInt() * 0.001;
    s.pulseInterval = intervalBeat(col("PulseIntervalTime").toInt());
    s.zoneEPStartTime = time_t(col("ZoneEPStartTime").toLongLong());
    s.zoneEPEndTime = time_t(col("ZoneEPEndTime").toLongLong());
    s.dateCreated = time_t(col("DateCreated").toLongLong());
    s.challengeLevel = col("ChallengeLevel").toInt();
    s.powerSpectrum = PowerSpectrum::toSpectrum(col("PowerSpectrum").toString());
    s.lastModified = time_t(QDateTime::currentSecsSinceEpoch());
    s.ky2StartTime = time_t(col("ky2StartTime").toLongLong());
    s.tags = SessionTag::convertFromString(col("Tags").toString());
    s.ky2DevID = col("ky2DevID").toString();
    s.ky2FWVer = col("ky2FWVer").toString();
    s.latitude = 0;
    s.longitude = 0;
    s.deleteFlag = false;

    if (s.dateCreated - s.ibiStartTime > 1000)
        s.dateCreated = s.ibiStartTime;
    if (s.zoneScore.size() < 2)
        s.validStatus = -1;

    // The entry is the user's own text and stays whatever becomes of its
    // session: when the store refuses the session, the entry loses only its
    // link to it. Each of the two is one statement, which either stores its
    // row or leaves the file as it was, so no savepoint is needed.
    QString journalId;
    auto refused = [&]() {
        if (!journalId.isNull()) {
            statements->unlinkJournal.bindValue(QStringLiteral(":journal"), journalId);
            step(statements->unlinkJournal, "unlink Journal");
        }
        ++m_tally.refusedSessions;
        return true;
    };

    const bool journal =
        !title.isEmpty() || (!comment.isEmpty() && comment != kFromPc && comment != kFromKyrona2);
    if (journal) {
        QString content = title;
        if (title.isEmpty())
            content = comment;
        else if (!comment.isEmpty())
            content = title + QLatin1Char('\n') + comment;
        QSqlQuery &insert = statements->journal;
        // Bound by name: a value bound by its place makes the query build a
        // name for it first.
        const QString id = JournalId(QUuid::createUuid()).toString();
        insert.bindValue(QStringLiteral(":journal"), id);
        insert.bindValue(QStringLiteral(":user"), user.toString());
        insert.bindValue(QStringLiteral(":session"), s.sessionId.toString());
        insert.bindValue(QStringLiteral(":created"), qint64(s.ibiStartTime));
        insert.bindValue(QStringLiteral(":modified"), qint64(s.ibiStartTime));
        insert.bindValue(QStringLiteral(":mood"), QStringLiteral("NoMood"));
        insert.bindValue(QStringLiteral(":content"), content);
        if (!tryExec(&insert, QStringLiteral("Create Journal Record"), __LINE__)) {
            ++m_tally.refusedSessions;
            return false;
        }
        journalId = id;
    }

    int low = 0;
    int medium = 0;
    int high = 0;
    Session::levelPercentages(s.pctMedium, s.pctHigh, low, medium, high);
    // Without a mean rate (a session under 30 s) nothing of the previous
    // row may stay behind.
    uint meanRate = 0;
    if (!SessionValidity::validSession(beatSums, s.accumZoneScore, low, medium, high,
                                startForValidity(s.ibiStartTime), &meanRate)) {
        Ky::debug() << "session rejected" << QDateTime::fromSecsSinceEpoch(s.ibiStartTime)
                    << s.sessionId;
        s.validStatus = -1;
    }
    s.avgHRWithoutArtifacts = int(std::min<uint>(meanRate, uint(std::numeric_limits<int>::max())));

    const DeviceDescription d = doDeviceDescription(col("CoreModuleVersion").toInt(),
                                                    col("SensorVersion").toInt(), comment);
    alignWithLength(s);

    // Rescoring may resample the beats from the live ones: their stored
    // forms are then made again from the session.
    bool beatsAsRead = true;
    if (s.validStatus == 1 && (d.sensorType == 2 || !hasPositive(s.entrainmentParameter))) {
        RescoreOneSession::rescore(session);
        beatsAsRead = false;
    }
    if (s.validStatus == 1 && d.devType == 7) {
        QByteArray zones;
        QVector<short> accumulated;
        int pctHigh = 0;
        int pctMedium = 0;
        rescoreRatios(s.entrainmentParameter, s.challengeLevel, zones, accumulated, pctHigh,
                      pctMedium);
        s.zoneScore = zones;
        s.accumZoneScore = accumulated;
        s.pctMedium = float(pctMedium);
        if ((s.pctHigh == 0) != (pctHigh == 0))
            Ky::debug() << "uh oh";
        s.pctHigh = float(pctHigh);
        s.lastModified = time_t(QDateTime::currentSecsSinceEpoch());
    }
    if (d.coreModuleVersion == DeviceDescription::kUnknownString ||
        (d.coreModuleVersion == QLatin1String("10") && d.sensorVersion == QLatin1String("12") &&
         s.pctHigh == 0)) {
        int pctHigh = 0;
        int pctMedium = 0;
        rescoreRatios(s.entrainmentParameter, s.challengeLevel, s.zoneScore, s.accumZoneScore,
                      pctHigh, pctMedium);
        s.pctHigh = float(pctHigh);
        s.pctMedium = float(pctMedium);
        s.lastModified = time_t(QDateTime::currentSecsSinceEpoch());
    }
    s.deviceDescription = d;
    const PrimaryTable::Gamification::Summary scores =
        PrimaryTable::Gamification::summary(s.entrainmentParameter);
    s.achievement = scores.achievement;
    s.avgCoherence = float(scores.quotient);

    if (s.toDatabase(false, false, true, false, &statements->session,
                     beatsAsRead ? &storedBeats : nullptr)
            .isNull())
        return refused();
    return true;
}
