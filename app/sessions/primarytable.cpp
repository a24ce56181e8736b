/*
 * Turns live sensor data into the current Session, hands it over for saving as a row of the
 * Session table, and scores coherence series. One column list feeds the creation statement, the
 * names used in other statements and the check of names given by callers. While recording, the
 * slots append to the series in m_session and keep running level counts; toDatabase then passes
 * that record on. A new recording needs reset() first, because start times are taken only while
 * they are 0 and the level counts keep growing. The scoring functions use no state of the table.
 */
#include "primarytable.h"

#include "sessionalert.h"

#include "kylog.h"
#include "platformglue.h"

#include <QDateTime>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct Column
{
    const char *name; // as the creation statement spells it
    const char *type;
};

// The columns in table order with the declared types existing files carry.
constexpr Column kColumns[] = {
    {"SessionUuid", "Text"},
    {"UserUuid", "Text"},
    {"DateCreated", "INTEGER"},
    {"LastModified", "INTEGER"},
    {"CoreModuleVersion", "TEXT"},
    {"SensorVersion", "TEXT"},
    {"DeviceTypeCode", "INT"},
    {"OSTypeCode", "INT"},
    {"OSVerCode", "INT"},
    {"DeviceDescr", "TEXT"},
    {"OSDescr", "TEXT"},
    {"SoftwareTypeCode", "INT"},
    {"SoftwareVer", "TEXT"},
    {"SensorTypeCode", "INT"},
    {"ChallengeLevel", "INTEGER"},
    {"PulseStartTime", "INTEGER"},
    {"PulseEndTime", "INTEGER"},
    {"IBIStartTime", "INTEGER"},
    {"IBIEndTime", "INTEGER"},
    {"ZoneEPStartTime", "INTEGER"},
    {"ZoneEPEndTime", "INTEGER"},
    {"PulseIntervalTime", "FLOAT"},
    {"IBIIntervalTime", "INTEGER"},
    {"EntrainmentIntervalTime", "INTEGER"},
    {"Pulse", "BLOB"},
    {"SampledIBI", "BLOB"},
    {"LiveIBI", "BLOB"},
    {"ArtifactFlag", "BLOB"},
    {"AccumZoneScore", "BLOB"},
    {"ZoneScore", "BLOB"},
    {"EntrainmentParameter", "BLOB"},
    {"PctMedium", "FLOAT(4)"},
    {"PctHigh", "FLOAT(4)"},
    {"Endian", "INTEGER"},
    {"Tags", "BLOB"},
    {"ky2Starttime", "INTEGER"},
    {"ky2DevID", "TEXT"},
    {"ky2FWVer", "TEXT"},
    {"PowerSpectrum", "BLOB"},
    {"DeleteFlag", "INTEGER"},
    {"ValidStatus", "INTEGER"},
    {"AvgHRWithoutArtifacts", "INTEGER"},
    {"Latitude", "FLOAT"},
    {"Longitude", "FLOAT"},
    {"Achievement", "INTEGER"},
    {"AvgCoherence", "FLOAT"},
};

// Must be spelled as in kColumns: updateDatabase looks for it among canonical names with a
// case-sensitive contains(), and a different case would let the column be assigned twice.
const QString kLastModified = QStringLiteral("LastModified");

} // namespace

// createTable reports its own failures and returns nothing, so construction completes even when
// the table could not be made.
PrimaryTable::PrimaryTable(QSqlDatabase *database, SessionStoreServices *controller,
                           QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_controller(controller)
    , m_session(database, this)
{
    setObjectName(QStringLiteral("PrimaryTable"));
    createTable();
}

PrimaryTable::~PrimaryTable() = default;

// Joins name and type pairs into "Create TABLE Session (SessionUuid Text, UserUuid Text, ...",
// with the primary key last. Endian is part of this text although fieldStringList() leaves it out.
QString PrimaryTable::createTableStatement()
{
    QStringList definitions;
    for (const Column &column : kColumns)
        definitions << QLatin1String(column.name) + QLatin1Char(' ') + QLatin1String(column.type);
    return QStringLiteral("Create TABLE Session (") + definitions.join(QStringLiteral(", ")) +
           QStringLiteral(", PRIMARY KEY (SessionUuid) ); ");
}

QString PrimaryTable::createIndexStatement()
{
    return QStringLiteral("Create Index ValidStatusIndex on Session(ValidStatus)");
}

QStringList PrimaryTable::fieldStringList()
{
    // Built once, at the first call, and shared afterwards: 46 table columns less Endian give 45
    // names.
    static const QStringList names = [] {
        QStringList list;
        for (const Column &column : kColumns) {
            const QLatin1String name(column.name);
            if (name == QLatin1String("Endian"))
                continue;
            // Statements name the handheld start time in this spelling; SQL
            // column names are case-insensitive.
            list << (name == QLatin1String("ky2Starttime") ? QStringLiteral("ky2StartTime")
                                                           : QString(name));
        }
        return list;
    }();
    return names;
}

QString PrimaryTable::fieldsString(const QString &prefix, const QString &separator,
                                   const QStringList &names)
{
    // The placeholder list of an insert comes from here too: prefix ":" and separator ", " give
    // ":SessionUuid, :UserUuid, ..." in the same order as the names.
    const QStringList &list = names.isEmpty() ? fieldStringList() : names;
    QString text;
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0)
            text += separator;
        text += prefix + list.at(i);
    }
    return text;
}

QString PrimaryTable::knownColumn(const QString &name)
{
    // Searches the statement names, so "tags" gives "Tags" while "Endian" gives a null string and
    // cannot be queried or updated through this check.
    for (const QString &column : fieldStringList()) {
        if (column.compare(name, Qt::CaseInsensitive) == 0)
            return column;
    }
    return QString();
}

void PrimaryTable::createTable()
{
    if (!m_database) {
        Ky::error() << "PrimaryTable::PrimaryTable(QSqlDatabase *, DocumentController &)"
                    << "no database connection";
        return;
    }
    // An existing table, in whatever case its name was written, is not altered.
    if (m_database->tables().contains(QStringLiteral("Session"), Qt::CaseInsensitive))
        return;

    QSqlQuery create(*m_database);
    // A failure ends here, since the index below needs the table to exist.
    if (!create.prepare(createTableStatement()) || !create.exec()) {
        SessionStore::showWarning(tr("Error creating Session table"), create.lastError().text());
        return;
    }

    QSqlQuery index(*m_database);
    // Without the index the table still answers the same queries, so a failure is logged and not
    // shown to the user.
    if (!index.prepare(createIndexStatement()) || !index.exec()) {
        Ky::warn() << "PrimaryTable::PrimaryTable(QSqlDatabase *, DocumentController &)"
                   << "Error creating ValidStatusIndex on Session(ValidStatus)"
                   << index.lastError().text() << createIndexStatement() << "\nignored";
    }
}

// True means that the statement ran, not that a row changed: an id without a row also gives true.
// Two empty lists are accepted and then only stamp LastModified.
bool PrimaryTable::updateDatabase(const SessionId &id, const QStringList &columns,
                                  const QList<QVariant> &values, QSqlDatabase *database)
{
    if (id.kind() != SessionId::StoredSession)
        return false;
    if (!database) {
        Ky::error() << "Can't update Session table"
                    << "no database connection";
        return false;
    }
    if (columns.size() != values.size()) {
        Ky::error() << "Can't update Session table" << columns.size() << "columns but"
                    << values.size() << "values";
        return false;
    }

    // Column names stand in the statement text, so each must be one of the
    // table's own; the values themselves are always bound.
    QStringList names;
    for (const QString &requested : columns) {
        const QString name = knownColumn(requested);
        // The names are compared in canonical spelling, so "tags" beside "Tags" counts as named
        // twice. Both would otherwise share the one placeholder ":Tags".
        if (name.isNull() || names.contains(name)) {
            Ky::error() << "Can't update Session table"
                        << (name.isNull() ? "unknown column" : "column named twice") << requested;
            return false;
        }
        names << name;
    }
    const bool stamp = !names.contains(kLastModified);

    QStringList assignments;
    for (const QString &name : qAsConst(names))
        assignments << name + QStringLiteral(" = :") + name;
    if (stamp)
        assignments << kLastModified + QStringLiteral(" = :") + kLastModified;
    // For DeleteFlag alone this gives "UPDATE Session SET DeleteFlag = :DeleteFlag, LastModified =
    // :LastModified WHERE ...". The key has a placeholder name of its own, so that a caller may
    // also write SessionUuid without the two values colliding.
    const QString statement = QStringLiteral("UPDATE Session SET ") +
                              assignments.join(QStringLiteral(", ")) +
                              QStringLiteral(" WHERE SessionUuid = :whereSessionUuid");

    QSqlQuery query(*database);
    bool ran = query.prepare(statement);
    if (ran) {
        for (int i = 0; i < names.size(); ++i)
            query.bindValue(QLatin1Char(':') + names.at(i), values.at(i));
        // The system clock is read directly, because this function is static and has no access to
        // the clock set by setClock.
        if (stamp)
            query.bindValue(QLatin1Char(':') + kLastModified, QDateTime::currentSecsSinceEpoch());
        query.bindValue(QStringLiteral(":whereSessionUuid"), id.toString());
        ran = query.exec();
    }
    if (!ran) {
        Ky::error() << "Can't update Session table" << statement << query.lastError();
        return false;
    }
    return true;
}

bool PrimaryTable::updateDatabase(SessionId id, QString column, QVariant value)
{
    return updateDatabase(id, QStringList{column}, QList<QVariant>{value}, m_database);
}

bool PrimaryTable::fromDatabase(SessionId id)
{
    const SessionId copy(id);
    return m_session.fromDatabase(copy);
}

SessionId PrimaryTable::toDatabase(bool newId, bool stampDates, bool skipDuplicateCheck)
{
    const SessionId id = m_session.toDatabase(newId, stampDates, skipDuplicateCheck, false);
    // A recording that the database refused must never vanish unnoticed.
    if (id.isNull() && !m_session.writeError.isEmpty()) {
        // The file name goes into the message so the user can tell which database refused. A null
        // id with an empty writeError is returned without a message from here.
        const QString file = m_database ? m_database->databaseName() : QString();
        SessionStore::showWarning(QString(),
                                  QObject::tr("The session could not be saved into %1: %2")
                                      .arg(QDir::toNativeSeparators(file), m_session.writeError));
    }
    return id;
}

InspectorModel *PrimaryTable::inspectorModel() const
{
    return m_controller ? m_controller->inspectorModel() : nullptr;
}

void PrimaryTable::setClock(std::function<qint64()> clock)
{
    // An empty function brings the system clock back, since now() tests m_clock before calling it.
    m_clock = std::move(clock);
}

qint64 PrimaryTable::now() const
{
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// The recording sink.

void PrimaryTable::reset()
{
    // The level counts and the score count must be cleared together with the session, or the first
    // percentages of the next recording would include the old scores. The clock is kept.
    m_session.reset();
    std::fill(std::begin(m_levelCounts), std::end(m_levelCounts), 0.0f);
    m_scoreCount = 0;
    m_firstScoreTime = 0.0;
}

void PrimaryTable::onPpg(const QByteArray &batch, bool)
{
    // A batch holds 30 pairs of 32-bit time and value; only the values are
    // kept. A short batch gives what it holds, never a read past its end.
    constexpr int kPairs = 30;
    constexpr int kPairBytes = 8;
    // Whole pairs only: a batch of 100 bytes gives 12 pairs and its last 4 bytes are dropped.
    // Bytes past 240 are ignored.
    const int pairs = std::min(kPairs, batch.size() / kPairBytes);
    const char *data = batch.constData();
    for (int i = 0; i < pairs; ++i) {
        // The offset of 4 skips the time of the pair. The cast below keeps the low 16 bits, so
        // 70000 would be stored as 4464.
        const qint32 value = qFromLittleEndian<qint32>(data + i * kPairBytes + 4);
        m_session.pulse.append(static_cast<short>(value));
    }
    const qint64 t = now();
    // Zero means "not started". The start is taken once per recording while the end moves with
    // each batch, even one that held no full pair.
    if (m_session.pulseStartTime == 0)
        m_session.pulseStartTime = t;
    m_session.pulseEndTime = t;
}

void PrimaryTable::onScore(int level, int accumulated, float coherence, float, int *power,
                           int timeMs)
{
    const qint64 wall = now();
    m_session.zoneEPEndTime = wall;

    const double t = timeMs * 0.001;
    // Must run before the append below, as the size counts the earlier scores. Scores at 5000 and
    // 10000 ms give an interval of 5.0 seconds; later ones leave it unchanged.
    if (m_session.zoneScore.isEmpty())
        m_firstScoreTime = t;
    else if (m_session.zoneScore.size() == 1)
        m_session.entrainmentInterval = t - m_firstScoreTime;
    if (m_session.zoneEPStartTime == 0)
        m_session.zoneEPStartTime = wall;

    // The bus knows the levels -1 to 2 only; anything else is kept as "no
    // level", so that no reader ever takes it for one.
    const bool known = level >= -1 && level <= 2;
    if (!known)
        Ky::warn() << "void PrimaryTable::onScore(int, int, float, float, int *, int)"
                   << "score level out of range ignored:" << level;
    // These three series grow by one element per call, whatever the level, so that index i means
    // the same score in each of them.
    m_session.accumZoneScore.append(static_cast<short>(accumulated));
    m_session.zoneScore.append(static_cast<char>(known ? level : -1));
    m_session.entrainmentParameter.append(coherence);

    // power must hold at least 32 values when it is not null. A spectrum at time 0 or with only
    // zero bins is skipped, so this list can be shorter than the score series and is tied to it by
    // time.
    if (power && t != 0.0 &&
        std::any_of(power, power + OneSpectrum::kBinCount, [](int bin) { return bin != 0; }))
        m_session.powerSpectrum.append(OneSpectrum(t, power));

    // Level -1 and unknown levels stay out of the percentages, and the return keeps the array
    // index below within 0 to 2.
    if (!known || level < 0)
        return;
    m_levelCounts[level] += 1;
    ++m_scoreCount;
    // The percentage one score stands for. Levels 0, 1, 2, 2 give a share of 25, so pctMedium is
    // 25 and pctHigh 50. The count was raised just before, so it is at least 1.
    const double share = 100.0 * (1.0 / m_scoreCount);
    m_session.pctMedium = float(m_levelCounts[1] * share);
    m_session.pctHigh = float(m_levelCounts[2] * share);
}

void PrimaryTable::onIbi(int interval, int artifact, int)
{
    int mark = Merivo::ibi_t::kNoArtifact;
    // The range rule comes first: the caller's artifact flag matters only for an interval that
    // passes it.
    if (Merivo::ibi_t::failsRangeRule(interval))
        mark = Merivo::ibi_t::kOutOfRange;
    else if (artifact != 0)
        mark = Merivo::ibi_t::kOutlier;
    m_session.sampledIbi.append(Merivo::ibi_t(interval, Merivo::ibi_t::kResampled, mark));

    const qint64 t = now();
    m_session.ibiEndTime = t;
    if (m_session.ibiStartTime == 0) {
        // Once per recording, at its first resampled beat.
        m_session.ibiStartTime = t;
        ::getLocation(&m_session.latitude, &m_session.longitude);
    }
}

void PrimaryTable::onRealIbi(int interval, int, int)
{
    // The mark comes from the interval alone; the other arguments are unused, and the start and
    // end times are left to onIbi.
    m_session.liveIbi.append(
        Merivo::ibi_t(interval, Merivo::ibi_t::kLive, Merivo::ibi_t::rangeArtifact(interval)));
}

// Scoring.

double PrimaryTable::Gamification::coherenceScore(double c, bool round)
{
    if (std::isnan(c) || c < 0)
        return 0.0;
    double s = std::log(1.0 + c);
    // Written as a negated comparison so that not-a-number fails it too. The logarithm of a finite
    // double stays far below the bound, so in practice this catches an infinite c.
    if (!(s <= 4294967295.0) || s < 0)
        s = 0.0;
    if (!round)
        return s;
    // For c = 2, ln 3 is 1.0986; 10.986 + 0.5 is cut to 11, which gives 1.1.
    return std::trunc(s * 10.0 + 0.5) * 0.1;
}

double PrimaryTable::Gamification::coherenceAchievement(QVector<float> values)
{
    // Sums unrounded scores, so rounding happens once at the end. An empty series gives 0.
    double sum = 0.0;
    for (float value : qAsConst(values))
        sum += coherenceScore(double(value), false);
    return sum;
}

double PrimaryTable::Gamification::coherenceQuotient(QVector<float> values)
{
    return summary(values).quotient;
}

double PrimaryTable::Gamification::CA(QVector<float> values)
{
    return coherenceAchievement(std::move(values));
}

namespace {

int roundedAchievement(double a)
{
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. The limits are tested before
    // the cast, because converting a double outside the int range is undefined.
    const double rounded = a >= 0 ? std::trunc(a + 0.5) : -std::trunc(-a + 0.5);
    // Sums of a great many huge values are held at the int range.
    if (rounded >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(rounded);
}

} // namespace

int PrimaryTable::Gamification::CAint(QVector<float> values)
{
    return roundedAchievement(CA(std::move(values)));
}

PrimaryTable::Gamification::Summary
PrimaryTable::Gamification::summary(const QVector<float> &values)
{
    // Coherences 1 and 3 score 0.693 and 1.386: the sum 2.079 gives achievement 2 and quotient
    // about 1.04. The quotient uses the unrounded sum, and an empty series gives 0 instead of
    // dividing by zero.
    const double sum = coherenceAchievement(values);
    return {roundedAchievement(sum), values.isEmpty() ? 0.0 : sum / values.size()};
}

double PrimaryTable::Gamification::CQ(QVector<float> values)
{
    return coherenceQuotient(std::move(values));
}
