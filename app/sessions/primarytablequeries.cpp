// The read and edit operations of the Session table and the copy of a
// session into another database.

#include "primarytable.h"

#include "inspectormodel.h"
#include "journaltable.h"
#include "sessionalert.h"

#include "kylog.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// What counts as a live row. A deleted row carries DeleteFlag 1, and a flag of 0 would not pass
// either, since the test is for NULL. A NULL ValidStatus fails the second term. The text holds no
// OR, so it can be joined to other terms with AND without parentheses.
const QString kLive = QStringLiteral("DeleteFlag IS NULL AND ValidStatus = 1");

// The non-empty names, each checked against the table's columns; false when
// one is not a column (the statement is then not built).
bool selectList(const QStringList &requested, QStringList &names)
{
    // Empty names are the unused default arguments of the callers. Skipping them closes the gap,
    // so result i belongs to the i-th name that was not empty. On a refusal, names may already
    // hold the columns accepted before it.
    for (const QString &name : requested) {
        if (name.isEmpty())
            continue;
        const QString column = PrimaryTable::knownColumn(name);
        if (column.isNull()) {
            Ky::error() << "Session query refused: unknown column" << name;
            return false;
        }
        names << column;
    }
    // With no name left there is nothing to select, and callers treat that like a refused name.
    return !names.isEmpty();
}

// Runs the statements of one multi-step change as a whole: each step is
// tried in order inside one transaction; the first failure rolls all back.
class Transaction
{
public:
    // Keeps a reference, so the database object must outlive this one. m_open stays false when the
    // driver refuses to begin, and then neither commit nor rollback reaches the database.
    explicit Transaction(QSqlDatabase &database)
        : m_database(database)
        , m_open(database.transaction())
    {}
    // Covers the early returns: leaving the scope without a commit undoes the steps run so far.
    ~Transaction()
    {
        if (m_open)
            m_database.rollback();
    }
    bool isOpen() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        // Cleared before the attempt, so that a failed commit is rolled back once here and not
        // again by the destructor or a later rollback().
        m_open = false;
        if (m_database.commit())
            return true;
        m_database.rollback();
        return false;
    }
    // Ends the change before a failure is shown: a message box runs the
    // event loop, and whatever else writes to the connection meanwhile must
    // not land in (and be undone with) this change.
    void rollback()
    {
        // Can be called again after a failed commit or on a change that never began; both are then
        // no-ops.
        if (m_open)
            m_database.rollback();
        m_open = false;
    }

private:
    QSqlDatabase &m_database;
    bool m_open;
};

// Gives copyRecord one bound type for its times, in the duplicate count as well as in the insert.
QVariant seconds(qint64 t)
{
    return QVariant(qulonglong(t));
}

} // namespace

// Queries.

QVariant PrimaryTable::getSessionItem(QString column, SessionId id)
{
    return m_session.getSessionItem(column, id);
}

QList<QVariant> PrimaryTable::getSessionItems(
    SessionId id, const QString &c1, const QString &c2, const QString &c3, const QString &c4,
    const QString &c5, const QString &c6, const QString &c7, const QString &c8, const QString &c9,
    const QString &c10, const QString &c11, const QString &c12, const QString &c13,
    const QString &c14, const QString &c15, const QString &c16, const QString &c17)
{
    // Unused arguments arrive as empty strings, which selectList drops.
    return sessionItems(
        id, {c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17});
}

// Returns the values in the order of the non-empty names, or an empty list when a name is refused,
// the statement fails or no live row has the id. Callers must look at the size before they index
// the result.
QList<QVariant> PrimaryTable::sessionItems(SessionId id, const QStringList &columns)
{
    static const char signature[] = "QList<QVariant> PrimaryTable::getSessionItems(SessionId, ...)";
    QList<QVariant> values;
    QStringList names;
    if (!m_database || !selectList(columns, names))
        return values;
    QSqlQuery query(*m_database);
    // The names can stand in the text because selectList replaced each with the table's own
    // spelling; the id is bound.
    query.prepare(QStringLiteral("SELECT ") + names.join(QLatin1Char(',')) +
                  QStringLiteral(" FROM Session WHERE ") + kLive +
                  QStringLiteral(" AND SessionUuid = :sessionUuid"));
    query.bindValue(QStringLiteral(":sessionUuid"), id.toString());
    // A missing row takes the same path as a failed statement, so this log entry also appears for
    // an id that is deleted or not valid.
    if (!query.exec() || !query.next()) {
        Ky::warn() << signature << "query failed" << query.lastQuery();
        return values;
    }
    for (int i = 0; i < names.size(); ++i)
        values << query.value(i);
    return values;
}

QList<QList<QVariant>> PrimaryTable::getUserItems(UserId user, const QString &c1, const QString &c2,
                                                  const QString &c3, const QString &c4,
                                                  const QString &c5, const QString &c6,
                                                  const QString &c7, const QString &c8,
                                                  const QString &c9)
{
    // Stays empty for a refused name, a failed statement and a user without live rows alike; the
    // caller cannot tell these apart.
    QList<QList<QVariant>> rows;
    QStringList names;
    if (!m_database || !selectList({c1, c2, c3, c4, c5, c6, c7, c8, c9}, names))
        return rows;
    QSqlQuery query(*m_database);
    // Sorted by start time, so the caller gets the sessions oldest first, whatever order they were
    // inserted in.
    query.prepare(QStringLiteral("SELECT ") + names.join(QLatin1Char(',')) +
                  QStringLiteral(" FROM Session WHERE ") + kLive +
                  QStringLiteral(" AND UserUuid = :userUuid ORDER BY IBIStartTime"));
    query.bindValue(QStringLiteral(":userUuid"), user.toString());
    if (!query.exec())
        return rows;
    while (query.next()) {
        QList<QVariant> row;
        for (int i = 0; i < names.size(); ++i)
            row << query.value(i);
        rows << row;
    }
    return rows;
}

namespace {

// The summary columns, in the order getSessionMetaData reads them.
const char *const kSummaryColumns[] = {
    "SessionUuid",       "IBIStartTime",  "IBIEndTime",       "ChallengeLevel",
    "LastModified",      "Achievement",   "AvgCoherence",     "DeviceTypeCode",
    "OSTypeCode",        "OSVerCode",     "SoftwareTypeCode", "SensorTypeCode",
    "CoreModuleVersion", "SensorVersion", "SoftwareVer",      "DeviceDescr",
    "OSDescr",           "PctMedium",     "PctHigh",          "AvgHRWithoutArtifacts",
    "UserUuid"};
// Positions in kSummaryColumns of the columns that hold text: the session id, three versions, two
// descriptions and the user id. getSessionMetaData reads by the same positions, so a change of
// order there has to be made in all three places.
constexpr int kTextColumns[] = {0, 12, 13, 14, 15, 16, 20};

// The rowid is selected right after the 21 summary columns, which puts it at position 21.
constexpr int kRowid = int(std::size(kSummaryColumns));

// A zero byte is refused along with bytes above 127, which leaves a text containing one to the
// driver's own conversion. An empty text passes.
bool plainAscii(const char *text, int size)
{
    for (int i = 0; i < size; ++i) {
        if (text[i] == '\0' || (static_cast<unsigned char>(text[i]) & 0x80) != 0)
            return false;
    }
    return true;
}

// The journal texts by session id text, found by an id's plain ASCII bytes
// with no text made of them. The map's keys are in QString's order, which
// compares the bytes as Latin-1 characters the same way.
class JournalsByBytes
{
public:
    // The entries point into the map instead of copying its texts, so the map must stay alive and
    // unchanged while this object is used. Walking it from begin to end gives the sorted order
    // that the binary search in value() relies on.
    explicit JournalsByBytes(const QMap<QString, QString> &texts)
    {
        m_entries.reserve(std::size_t(texts.size()));
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            m_entries.push_back({&it.key(), &it.value()});
    }

    // The text of that id, or a null text.
    QString value(const QByteArray &id) const
    {
        // Finds the first key that is not below the id. That key may be a larger one or the end,
        // hence the equality test that follows.
        const auto it = std::lower_bound(m_entries.cbegin(), m_entries.cend(), id,
                                         [](const Entry &entry, const QByteArray &wanted) {
                                             return compare(*entry.key, wanted) < 0;
                                         });
        if (it == m_entries.cend() || compare(*it->key, id) != 0)
            return QString();
        return *it->text;
    }

private:
    // QString's order of the text and the Latin-1 characters, as QString's
    // own comparison gives it; most ids differ in their first character.
    static int compare(const QString &text, const QByteArray &bytes)
    {
        const ushort *units = text.utf16();
        const int common = std::min(text.size(), bytes.size());
        for (int i = 0; i < common; ++i) {
            // The byte goes through uchar so that one above 127 would count as a positive
            // character code and not as a negative number.
            const int difference = int(units[i]) - int(static_cast<uchar>(bytes[i]));
            if (difference != 0)
                return difference;
        }
        // With an equal common part the shorter text comes first: "ab" against "abc" gives -1.
        return text.size() - bytes.size();
    }

    struct Entry
    {
        const QString *key;
        const QString *text;
    };
    std::vector<Entry> m_entries;
};

// The text columns of a whole table as the driver would give them, read as
// their stored bytes: the driver's own conversion to UTF-16 costs more than
// the rest of a row, and most texts repeat the row before. Plain ASCII is
// taken as it is; any other text is read again through the driver, so
// every value is the driver's.
class SummaryTexts
{
public:
    // Both pointers are kept. The query must stand on a row whenever text() is called, and its
    // columns must be in the order of kSummaryColumns followed by the rowid.
    SummaryTexts(QSqlDatabase *database, QSqlQuery *rows, bool asBytes)
        : m_database(database)
        , m_rows(rows)
        , m_asBytes(asBytes)
    {}

    // The column's text in the current row; `changed` tells whether it may
    // differ from the one before (always for the first row).
    const QString &text(int column, bool *changed = nullptr)
    {
        const QVariant value = m_rows->value(column);
        const QByteArray *bytes = storedBytes(value);
        Last &last = m_last[column];
        bool same;
        if (bytes) {
            // Comparing the raw bytes saves the conversion when a row repeats the text of the row
            // before. A last value that did not arrive as bytes counts as different.
            same = last.seen && last.isBytes && *bytes == last.bytes;
            if (!same) {
                // An empty value becomes an empty but non-null text, so it stays distinct from
                // NULL. Only bytes outside plain ASCII cost the extra query of throughDriver.
                last.text = bytes->isEmpty() ? QStringLiteral("")
                            : plainAscii(bytes->constData(), bytes->size())
                                ? QString::fromLatin1(*bytes)
                                : throughDriver(column);
                last.bytes = *bytes;
                last.isBytes = true;
            }
        } else {
            // Taken when the value did not arrive as bytes, which includes the whole scan of a
            // file that is not UTF-8.
            const QString text = value.toString();
            // QString compares a null text equal to an empty one, so nullness is tested
            // separately; otherwise a NULL after an empty text would keep the old value.
            same = last.seen && !last.isBytes && text == last.text &&
                   text.isNull() == last.text.isNull();
            if (!same) {
                last.text = text;
                last.bytes.clear();
                last.isBytes = false;
            }
        }
        last.seen = true;
        if (changed)
            *changed = !same;
        // The reference stays valid, but its content is replaced by the next call for the same
        // column. Calls for other columns leave it alone.
        return last.text;
    }

    // The column's stored bytes when they are plain ASCII, which stand for
    // the same characters as the driver's text; null otherwise.
    const QByteArray *asciiBytes(const QVariant &value) const
    {
        // The returned pointer leads into the variant passed in, so the caller has to keep that
        // variant in a variable for as long as it uses the bytes.
        const QByteArray *bytes = storedBytes(value);
        return bytes && plainAscii(bytes->constData(), bytes->size()) ? bytes : nullptr;
    }

private:
    struct Last
    {
        bool seen = false;
        bool isBytes = false;
        QByteArray bytes;
        QString text;
    };

    const QByteArray *storedBytes(const QVariant &value) const
    {
        // The type test keeps the cast below from reading a value of another type as a byte array.
        if (!m_asBytes || value.userType() != QMetaType::QByteArray)
            return nullptr;
        return static_cast<const QByteArray *>(value.constData());
    }
    QString throughDriver(int column)
    {
        // A second query on the same connection, so the running scan keeps its position. It
        // selects the column without the cast to BLOB, which makes the driver convert the text. A
        // failed read gives a null text.
        QSqlQuery one(*m_database);
        one.prepare(QStringLiteral("SELECT %1 FROM Session WHERE rowid = :rowid")
                        .arg(QLatin1String(kSummaryColumns[column])));
        one.bindValue(QStringLiteral(":rowid"), m_rows->value(kRowid).toLongLong());
        return one.exec() && one.next() ? one.value(0).toString() : QString();
    }

    QSqlDatabase *m_database;
    QSqlQuery *m_rows;
    bool m_asBytes;
    // One slot per summary column, indexed by position, although only the text columns use theirs.
    Last m_last[std::size(kSummaryColumns)];
};

// The connection reads the file through a memory map while it lives, and
// as before afterwards. A scan of the Session table reads every page, the
// sample series beside the summary columns; mapped, the pages are read in
// place rather than copied one by one. The map's pages count to the
// program's resident size, and a scan that steps over large sample series
// touches each of them: the map is bounded, and pages past it are read as
// before.
class MappedReads
{
public:
    explicit MappedReads(QSqlDatabase &database)
        : m_database(database)
    {
        QSqlQuery pragma(m_database);
        // Without a current size there is nothing to restore later, so the setting is left alone.
        if (!pragma.exec(QStringLiteral("PRAGMA mmap_size")) || !pragma.next())
            return;
        m_previous = pragma.value(0).toLongLong();
        pragma.finish();
        // The map is only ever enlarged: a connection that already maps 128 MiB (134217728 bytes)
        // or more keeps its size, and m_changed stays false so that the destructor leaves it too.
        m_changed =
            m_previous < kSize && pragma.exec(QStringLiteral("PRAGMA mmap_size = %1").arg(kSize));
    }
    ~MappedReads()
    {
        if (!m_changed)
            return;
        QSqlQuery pragma(m_database);
        pragma.exec(QStringLiteral("PRAGMA mmap_size = %1").arg(m_previous));
    }

private:
    static constexpr qint64 kSize = qint64(128) << 20;

    QSqlDatabase &m_database;
    qint64 m_previous = 0;
    bool m_changed = false;
};

} // namespace

// Reads the live rows of all users in one scan, collects them with a list of distinct owners, and
// hands both over at the end. A failed query returns before that, so the inspector keeps what it
// had.
void PrimaryTable::getSessionMetaData(const QMap<QString, QString> &journalBySession)
{
    InspectorModel *inspector = inspectorModel();
    if (!inspector || !m_database)
        return;
    // Stored bytes are UTF-8 only in a file of that encoding.
    QSqlQuery encoding(*m_database);
    // If the encoding cannot be read, the scan falls back to the driver's own text conversion,
    // which costs time but gives the same values.
    const bool asBytes = encoding.exec(QStringLiteral("PRAGMA encoding")) && encoding.next() &&
                         encoding.value(0).toString() == QLatin1String("UTF-8");
    QStringList columns;
    for (std::size_t i = 0; i < std::size(kSummaryColumns); ++i) {
        const QString name = QLatin1String(kSummaryColumns[i]);
        const bool text = std::find(std::begin(kTextColumns), std::end(kTextColumns), int(i)) !=
                          std::end(kTextColumns);
        // The cast makes the driver deliver the stored bytes, which SummaryTexts compares and
        // converts itself. The other columns are selected as they are.
        columns << (asBytes && text ? QStringLiteral("CAST(%1 AS BLOB)").arg(name) : name);
    }
    // Summary columns only: the sample series are never fetched.
    MappedReads mapped(*m_database);
    // Declared after the mapping object and so destroyed before it: the scan is over when the old
    // map size is restored.
    QSqlQuery query(*m_database);
    // Spares the driver from keeping rows already passed; the loop moves on with next() alone.
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
                    QStringLiteral(", rowid FROM Session WHERE DeleteFlag IS NULL AND "
                                   "ValidStatus = 1"))) {
        Ky::warn() << "void PrimaryTable::getSessionMetaData(const QMap<QString, QString> &)"
                   << query.lastError() << query.lastQuery();
        return;
    }
    using SessionStore::columnInt;
    using SessionStore::columnInt64;
    SummaryTexts texts(m_database, &query, asBytes);
    const bool noJournals = journalBySession.isEmpty();
    const JournalsByBytes journalByBytes(journalBySession);
    // A file holds few users and few distinct version texts: the previous
    // row's owner and parsed version are reused while the text is the same.
    std::vector<UserId> owners;
    QHash<QString, std::size_t> ownerOf;
    // An index into owners. The first row reports its user text as changed, so this is set before
    // its first use.
    std::size_t owner = 0;
    DeviceDescription::SoftwareVer version;
    std::vector<InspectorModel::StoredSummary> rows;
    while (query.next()) {
        rows.emplace_back();
        // Valid for this turn of the loop only, as the next emplace_back may move the elements.
        InspectorModel::StoredSummary &row = rows.back();
        DeviceDescription &device = row.cache.recordingDevice;
        device.devType = columnInt(query.value(7));
        device.osType = columnInt(query.value(8));
        device.osVer = columnInt(query.value(9));
        device.softwareType = columnInt(query.value(10));
        device.sensorType = columnInt(query.value(11));
        device.coreModuleVersion = texts.text(12);
        device.sensorVersion = texts.text(13);
        bool changed = false;
        const QString &versionNow = texts.text(14, &changed);
        // The version text is parsed when it differs from the row before; a run of rows from one
        // software version costs a single parse.
        if (changed)
            version = DeviceDescription::softwareVerFromString(versionNow);
        device.softwareVer = version;
        device.devDescr = texts.text(15);
        device.osDescr = texts.text(16);

        const QString &userNow = texts.text(20, &changed);
        // User texts A, A, B, A give owners A and B and the row owners 0, 0, 1, 0. The fourth row
        // differs from the third, so it is looked up in the hash and finds index 0 again.
        if (changed) {
            // Null and empty texts are one key here, as they are one id.
            const auto known = ownerOf.constFind(userNow);
            if (known != ownerOf.cend()) {
                owner = *known;
            } else {
                owner = owners.size();
                owners.emplace_back(userNow);
                ownerOf.insert(userNow, owner);
            }
        }
        row.owner = owner;
        InspectorModel::Cache &cache = row.cache;
        // Kept in a variable because idBytes points into it.
        const QVariant idValue = query.value(0);
        // The usual case: the id is parsed and its journal text found straight from the stored
        // bytes, with no QString made for the id. Other ids take the text path below and are
        // looked up in the map itself.
        if (const QByteArray *idBytes = texts.asciiBytes(idValue)) {
            row.session = QUuid::fromString(QLatin1String(idBytes->constData(), idBytes->size()));
            if (!noJournals)
                cache.journalText = journalByBytes.value(*idBytes);
        } else {
            const QString &idText = texts.text(0);
            row.session = QUuid(idText);
            if (!noJournals)
                cache.journalText = journalBySession.value(idText);
        }
        const qint64 start = columnInt64(query.value(1));
        const qint64 end = columnInt64(query.value(2));
        cache.startedAt = quint64(start);
        cache.durationSecs = duration(double(SessionStore::timeSpan(start, end)));
        cache.level = columnInt(query.value(3));
        cache.modifiedAt = quint64(columnInt64(query.value(4)));
        cache.averageCoherence = query.value(6).toFloat();
        cache.achievementScore = columnInt(query.value(5));
        cache.percentMedium = query.value(17).toFloat();
        cache.percentHigh = query.value(18).toFloat();
        cache.meanHeartRate = columnInt(query.value(19));
    }
    // Ends the read before the inspector is called, so no statement is left open on the table
    // while it works with the result.
    query.finish();
    // The two lists belong together: the owner of a row is a position in owners.
    inspector->setInspectorForSessions(rows, owners);
}

// A deleted or not valid row counts as absent, and so does a failed query. verbose only adds the
// log entries and the message box.
bool PrimaryTable::haveSession(SessionId id, bool verbose)
{
    static const char signature[] = "bool PrimaryTable::haveSession(SessionId, bool)";
    if (verbose)
        Ky::info() << signature << *this;
    if (!m_database)
        return false;
    QSqlQuery query(*m_database);
    query.prepare(QStringLiteral("SELECT count(*) FROM Session WHERE SessionUuid = :sessionUuid "
                                 "AND ") +
                  kLive);
    query.bindValue(QStringLiteral(":sessionUuid"), id.toString());
    if (!query.exec() || !query.next()) {
        if (verbose) {
            SessionStore::showWarning(QString(), QStringLiteral("Error querying Session Info\n") +
                                                     query.lastError().text());
            Ky::warn() << signature << query.lastError() << query.lastQuery();
        }
        return false;
    }
    return query.value(0).toLongLong() != 0;
}

namespace {

// The SessionUuid texts of the user's rows that meet `condition`; empty when
// the statement fails.
QStringList userSessionTexts(QSqlDatabase *database, const char *condition, const UserId &user)
{
    QStringList ids;
    if (!database)
        return ids;
    QSqlQuery query(*database);
    // The condition becomes part of the statement text, so it must be a fixed text of the program;
    // the user id is bound.
    query.prepare(QStringLiteral("SELECT SessionUuid FROM Session WHERE %1 AND UserUuid = "
                                 ":userUuid")
                      .arg(QLatin1String(condition)));
    query.bindValue(QStringLiteral(":userUuid"), user.toString());
    if (!query.exec())
        return ids;
    while (query.next())
        ids << query.value(0).toString();
    return ids;
}

} // namespace

QStringList PrimaryTable::invalidSessions(UserId user)
{
    return userSessionTexts(m_database, "ValidStatus != 1", user);
}

QList<SessionId> PrimaryTable::deletedSessions(UserId user) const
{
    QList<SessionId> ids;
    for (const QString &text : userSessionTexts(m_database, "DeleteFlag = 1", user))
        ids << SessionId(KyUuid(text));
    return ids;
}

// Without a GROUP BY, max() yields one row even for a user without sessions, its value then being
// NULL. That case therefore passes the test of next() and is settled by columnInt.
int PrimaryTable::getMaxAchievementForUser(UserId user)
{
    if (!m_database)
        return 0;
    QSqlQuery query(*m_database);
    query.prepare(QStringLiteral("SELECT max(Achievement) FROM Session WHERE UserUuid = :UserId"));
    query.bindValue(QStringLiteral(":UserId"), user.toString());
    if (!query.exec() || !query.next()) {
        Ky::warn() << "int PrimaryTable::getMaxAchievementForUser(UserId)"
                   << "query failed" << query.lastQuery() << query.lastError() << user.toString();
        return 0;
    }
    return SessionStore::columnInt(query.value(0));
}

void PrimaryTable::getFirstAndLastForThisUser(UserId user, long &first, long &last)
{
    // Set before the first return, so the caller gets defined values when there is no database or
    // the query fails.
    first = 0;
    last = 0;
    if (!m_database)
        return;
    // Needed for the log entries alone; without a controller it stays empty.
    const QString name = m_controller ? m_controller->userName(user) : QString();
    QSqlQuery query(*m_database);
    query.prepare(QStringLiteral("SELECT min(IBIStartTime), max(IBIStartTime) FROM Session "
                                 "WHERE UserUuid = :userUuid AND ") +
                  kLive);
    query.bindValue(QStringLiteral(":userUuid"), user.toString());
    if (!query.exec()) {
        Ky::debug() << "exec: no records for user" << name << query.lastQuery();
        return;
    }
    if (!query.next()) {
        Ky::debug() << "no records for user" << name << query.lastQuery();
        return;
    }
    first = long(SessionStore::columnInt64(query.value(0)));
    last = long(SessionStore::columnInt64(query.value(1)));
}

QDebug operator<<(QDebug stream, const PrimaryTable &table)
{
    const Session &session = table.currentSession();
    const QString name =
        table.controller() ? table.controller()->userName(session.userId) : QString();
    // Restores the caller's stream settings on return, since nospace() would otherwise affect what
    // is written after the table.
    QDebugStateSaver saver(stream);
    stream.nospace() << "Session: (" << name << " "
                     << QDateTime::fromSecsSinceEpoch(session.ibiStartTime).toString()
                     << " duration:"
                     << SessionStore::timeSpan(session.ibiStartTime, session.ibiEndTime) << ")";
    return stream;
}

// Edits.

void PrimaryTable::deleteSession(SessionId id)
{
    Ky::info() << "Deleting session" << id;
    // The row stays in the table. The flag takes it out of the live condition, and deletedSessions
    // can still list it.
    updateDatabase(id, QStringLiteral("DeleteFlag"), 1);
    if (InspectorModel *inspector = inspectorModel())
        inspector->deleteSession(id);
}

bool PrimaryTable::deleteRecordsForUser(UserId user)
{
    if (!m_database)
        return false;
    Transaction transaction(*m_database);
    // The text shown when the change cannot begin or commit; a failing delete replaces it with its
    // own.
    QString failure = QStringLiteral("Error deleting User Session Info\n");
    // The order matters: the deletes run only inside an open transaction, and the commit only
    // after both succeeded.
    if (!transaction.isOpen() || !deleteRecordsForUserIn(user, &failure) || !transaction.commit()) {
        transaction.rollback();
        SessionStore::showWarning(QString(), failure);
        return false;
    }
    return true;
}

// Has no transaction of its own. If the second delete fails, the first has already run, so the
// caller must roll back on false.
bool PrimaryTable::deleteRecordsForUserIn(const UserId &user, QString *failure)
{
    static const char signature[] = "void PrimaryTable::deleteRecordsForUser(UserId)";
    if (!m_database)
        return false;
    // Builds the message from the query that failed and returns false, so a step can log, report
    // and leave in one statement. failure may be null.
    const auto fail = [&](const QString &message, const QSqlQuery &query) {
        if (failure)
            *failure = message + query.lastError().text();
        Ky::warn() << signature << query.lastError() << query.lastQuery();
        return false;
    };

    QSqlQuery sessions(*m_database);
    sessions.prepare(QStringLiteral("DELETE FROM Session WHERE UserUuid = :userUuid"));
    sessions.bindValue(QStringLiteral(":userUuid"), user.toString());
    // A delete that matches no row still succeeds, so a user without sessions passes on to the
    // next step.
    if (!sessions.exec())
        return fail(QStringLiteral("Error deleting User Session Info\n"), sessions);

    QSqlQuery users(*m_database);
    users.prepare(QStringLiteral("DELETE FROM User WHERE UserUuid = :userUuid"));
    users.bindValue(QStringLiteral(":userUuid"), user.toString());
    if (!users.exec())
        return fail(QStringLiteral("Error deleting user\n"), users);
    return true;
}

// Moves the rows of the old user as they are, deleted and not valid ones included, and does not
// stamp LastModified. A null pointer for either id makes the call do nothing.
void PrimaryTable::changeUuid(const UserId *newId, const UserId *oldId)
{
    static const char signature[] = "void PrimaryTable::changeUuid(const UserId *, const UserId *)";
    if (!newId || !oldId || !m_database)
        return;
    QSqlQuery query(*m_database);
    query.prepare(
        QStringLiteral("UPDATE Session SET UserUuid = :newUuid WHERE UserUuid = :oldUuid"));
    query.bindValue(QStringLiteral(":newUuid"), newId->toString());
    query.bindValue(QStringLiteral(":oldUuid"), oldId->toString());
    if (!query.exec()) {
        SessionStore::showWarning(QString(), query.lastError().text());
        Ky::warn() << signature << query.lastError() << query.lastQuery();
    }
    Ky::debug() << signature << query.lastQuery();
    if (InspectorModel *inspector = inspectorModel())
        inspector->changeUserId(*oldId, *newId);
}

bool PrimaryTable::removeTag(SessionId id, duration time)
{
    // Works on the current session only, because the new column text is built from its tag list in
    // memory.
    if (id != m_session.sessionId)
        return false;
    QList<SessionTag> &tags = m_session.tags;
    if (tags.isEmpty())
        return true;
    for (int i = 0; i < tags.size(); ++i) {
        // An exact comparison of doubles: the caller must pass the very time stored in the tag,
        // not one computed again. The first match is removed; with no match the list is written
        // back unchanged and the result is still true.
        if (tags.at(i).time == time.count()) {
            tags.removeAt(i);
            break;
        }
    }
    const QString text = SessionTag::convertToString(tags);
    // The whole list is written anew. When the last tag is gone, a null value is stored in place
    // of an empty text.
    updateDatabase(id, QStringLiteral("Tags"),
                   text.isEmpty() ? QVariant(QVariant::String) : QVariant(text));
    return true;
}

bool PrimaryTable::reassignSession(SessionId id, UserId user)
{
    static const char signature[] = "void PrimaryTable::reassignSession(SessionId, UserId)";
    if (!m_database)
        return false;
    // The rollback comes before the message box, because the box runs the event loop and other
    // writes must not fall into the open change.
    const auto refuse = [&](const char *reason, Transaction *change = nullptr) {
        if (change)
            change->rollback();
        Ky::warn() << signature << reason << id << user.toString();
        SessionStore::showWarning(QString(), tr("The session could not be moved to the other "
                                                "user.\n%1")
                                                 .arg(QLatin1String(reason)));
        return false;
    };

    // A record of its own: the current session may be a recording in
    // progress, which a move must never overwrite.
    Session moving(m_database, this);
    // The id is compared as well, so that a load which left another session in the record is not
    // taken for the one asked for.
    if (!moving.fromDatabase(id) || moving.sessionId != id)
        return refuse("The session is not stored.");
    JournalTable journals(m_database);
    JournalRecord entry = journals.getJournal(id);
    moving.userId = user;

    // The new row, the journal entry and the delete flag of the old row go
    // in together or not at all.
    Transaction transaction(*m_database);
    if (!transaction.isOpen())
        return refuse("The database cannot be changed.", &transaction);
    // Stored under a new id and the new owner set above, with its dates kept and the duplicate
    // check skipped. The old row is still in the table at this point.
    const SessionId newId = moving.toDatabase(true, false, true, false);
    if (newId.kind() != SessionId::StoredSession)
        return refuse("The copy could not be stored.", &transaction);

    // Both parts are tested: an entry without an id, or one that belongs to another session, is
    // not moved.
    const bool hasEntry = !entry.journalId.isNull() && entry.sessionId == id;
    if (hasEntry) {
        // Flags the old entry while the record still carries the old ids. The same record is then
        // given new ids and stored as the new entry, so these steps cannot change places.
        if (!entry.setDeleteFlag(*m_database))
            return refuse("The journal entry could not be moved.", &transaction);
        entry.journalId = JournalId(QUuid::createUuid());
        entry.sessionId = newId;
        entry.userId = user;
        entry.lastModified = QDateTime::currentSecsSinceEpoch();
        if (!entry.updateDatabase(*m_database, true))
            return refuse("The journal entry could not be moved.", &transaction);
    }
    Ky::info() << "Deleting session" << id;
    // Runs on the same connection and so belongs to the open transaction; a failure here takes
    // back the new row and the journal changes too.
    if (!updateDatabase(id, QStringLiteral("DeleteFlag"), 1))
        return refuse("The old session could not be removed.", &transaction);
    if (!transaction.commit())
        return refuse("The database cannot be changed.", &transaction);

    // The cache follows only after the commit, so a refused move leaves it as it was. The old
    // session is mapped to the new one first and dropped afterwards.
    if (InspectorModel *inspector = inspectorModel()) {
        inspector->mapSession(id, newId, user);
        inspector->deleteSession(id);
    }
    return true;
}

bool PrimaryTable::resetDateTime(SessionId id, int seconds)
{
    static const char signature[] = "void PrimaryTable::resetDateTime(SessionId, int)";
    static const char *const columns[] = {"DateCreated",     "LastModified", "PulseStartTime",
                                          "PulseEndTime",    "IBIStartTime", "IBIEndTime",
                                          "ZoneEPStartTime", "ZoneEPEndTime"};
    if (!m_database)
        return false;
    Transaction transaction(*m_database);
    QSqlQuery query(*m_database);
    bool ok = transaction.isOpen();
    for (const char *column : columns) {
        if (!ok)
            break;
        const QString name = QLatin1String(column);
        // The column name fills all three places. "!= 0" leaves out 0 and, by the rules of SQL,
        // NULL, so an unset time stays unset. With 3600 seconds a stored 1000 becomes 4600.
        // LastModified is shifted like the others and not stamped.
        query.prepare(QStringLiteral("UPDATE Session SET %1 = %1 + :seconds WHERE SessionUuid = "
                                     ":sessionUuid AND %1 != 0")
                          .arg(name));
        query.bindValue(QStringLiteral(":seconds"), seconds);
        query.bindValue(QStringLiteral(":sessionUuid"), id.toString());
        ok = query.exec();
    }
    if (ok && transaction.commit())
        return true;
    // Closes the change before the message is shown. After a failed commit it has nothing left to
    // do.
    transaction.rollback();
    SessionStore::showWarning(QString(), query.lastError().text());
    Ky::error() << signature << query.lastError() << query.lastQuery();
    return false;
}

// Copying between databases.

int PrimaryTable::copyRecord(QSqlDatabase &source, QSqlDatabase &target, const SessionId id,
                             const UserId user, SessionStoreServices &targetController,
                             SessionStoreServices &)
{
    static const char signature[] =
        "static int PrimaryTable::copyRecord(QSqlDatabase &, QSqlDatabase &, const SessionId, "
        "const UserId, DocumentController &, DocumentController &)";
    // The copy gets an id of its own, so it cannot collide with the primary key of a row that
    // already holds the original id in the target.
    const SessionId newId = SessionId::create();
    const QString oversized = Session::oversizedColumns(source, id);
    if (!oversized.isNull()) {
        SessionStore::showWarning(QStringLiteral("Session not copied"), oversized);
        return 1;
    }

    QSqlQuery row(source);
    row.prepare(QStringLiteral("SELECT * FROM Session WHERE SessionUuid = :sessionUuid AND ") +
                kLive);
    row.bindValue(QStringLiteral(":sessionUuid"), id.toString());
    if (!row.exec() || !row.next()) {
        Ky::warn() << signature << "failed with error" << row.lastError() << row.lastQuery();
        return 1;
    }
    // Takes the values of the current row, which are then read by name. QSqlRecord ignores case in
    // names, so "ky2StartTime" finds a column created as "ky2Starttime".
    const QSqlRecord stored = row.record();
    const auto value = [&](const QString &name) { return stored.value(name); };

    const QStringList names = fieldStringList();
    // Names and placeholders come from the same list, giving "(SessionUuid, ...) VALUES
    // (:SessionUuid, ...)". The loop further down binds one value for each.
    const QString insertText = QStringLiteral("INSERT INTO Session (") +
                               names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                               fieldsString(QStringLiteral(":"), QStringLiteral(", ")) +
                               QStringLiteral(")");
    const qint64 start = SessionStore::columnInt64(value(QStringLiteral("IBIStartTime")));
    const qint64 end = SessionStore::columnInt64(value(QStringLiteral("IBIEndTime")));

    QSqlQuery count(target);
    // As copies get new ids, a duplicate is recognised by user, start and end time. ValidStatus is
    // not looked at, so a row that is not valid also blocks the copy, while a deleted one does
    // not.
    count.prepare(QStringLiteral("SELECT count(*) FROM Session WHERE IBIStartTime = :start AND "
                                 "IBIEndTime = :end AND UserUuid = :userId AND DeleteFlag IS "
                                 "NULL"));
    count.bindValue(QStringLiteral(":start"), seconds(start));
    count.bindValue(QStringLiteral(":end"), seconds(end));
    count.bindValue(QStringLiteral(":userId"), user.toString());
    if (!count.exec() || !count.next()) {
        Ky::error() << signature << id << user.toString() << "failed with error"
                    << count.lastError().text() << count.lastQuery() << start << end
                    << user.toString();
        return 1;
    }
    if (count.value(0).toLongLong() != 0) {
        Ky::warn() << "Duplicate Session, not copied";
        return 2;
    }

    // The source is only read: a file without journal has no entry to copy.
    // The target's journal table is made before the copy, outside the change.
    JournalRecord entry;
    if (source.tables().contains(QStringLiteral("Journal"), Qt::CaseInsensitive))
        entry = JournalTable(&source).getJournal(id);
    JournalTable targetJournals(&target);
    // Requires an entry with an id that belongs to this very session, which is false for the
    // default record when the source has no journal table.
    const bool hasEntry = !entry.journalId.isNull() && entry.sessionId == id;

    QSqlQuery insert(target);
    insert.prepare(insertText);
    DeviceDescription device;
    // Only the two ids are replaced. The series go across as stored bytes without being decoded,
    // and a column the source does not have is bound as an empty value.
    for (const QString &name : names) {
        QVariant v;
        if (name == QLatin1String("UserUuid"))
            v = user.toString();
        else if (name == QLatin1String("SessionUuid"))
            v = newId.toString();
        else if (name == QLatin1String("IBIStartTime"))
            v = seconds(start);
        else if (name == QLatin1String("IBIEndTime"))
            v = seconds(end);
        else
            v = value(name);
        insert.bindValue(QLatin1Char(':') + name, v);
    }
    // Gathered for the inspector's summary; the inserted row takes its device columns from the
    // loop above.
    device.coreModuleVersion = value(QStringLiteral("CoreModuleVersion")).toString();
    device.sensorVersion = value(QStringLiteral("SensorVersion")).toString();
    device.devType = SessionStore::columnInt(value(QStringLiteral("DeviceTypeCode")));
    device.osType = SessionStore::columnInt(value(QStringLiteral("OSTypeCode")));
    device.osVer = SessionStore::columnInt(value(QStringLiteral("OSVerCode")));
    device.softwareType = SessionStore::columnInt(value(QStringLiteral("SoftwareTypeCode")));
    device.sensorType = SessionStore::columnInt(value(QStringLiteral("SensorTypeCode")));
    device.devDescr = value(QStringLiteral("DeviceDescr")).toString();
    device.osDescr = value(QStringLiteral("OSDescr")).toString();
    device.softwareVer =
        DeviceDescription::softwareVerFromString(value(QStringLiteral("SoftwareVer")).toString());
    const int level = SessionStore::columnInt(value(QStringLiteral("ChallengeLevel")));
    const qint64 lastModified = SessionStore::columnInt64(value(QStringLiteral("LastModified")));
    const float pctMedium = value(QStringLiteral("PctMedium")).toFloat();
    const float pctHigh = value(QStringLiteral("PctHigh")).toFloat();
    const int avgHR = SessionStore::columnInt(value(QStringLiteral("AvgHRWithoutArtifacts")));
    // The summary's scores are computed from this series rather than read from the Achievement and
    // AvgCoherence columns.
    const QVector<float> coherence =
        convertBlobToVector<float>(value(QStringLiteral("EntrainmentParameter")));

    // The row and its journal entry arrive together or not at all.
    Transaction transaction(target);
    // From here on each early return relies on the destructor of transaction to undo the insert.
    if (!transaction.isOpen() || !insert.exec()) {
        Ky::error() << signature << id << user.toString() << "failed with error"
                    << insert.lastError().text() << insertText;
        return 1;
    }
    if (hasEntry) {
        // The copied entry has its own id, the new session and the new user. It keeps the creation
        // date, mood and content, and its modification time is now.
        const JournalRecord copy(JournalId(QUuid::createUuid()), newId, user, entry.dateCreated,
                                 QDateTime::currentSecsSinceEpoch(), entry.mood, entry.content);
        if (!copy.updateDatabase(target, true))
            return 1;
    }
    if (!transaction.commit()) {
        Ky::error() << signature << id << user.toString() << "failed with error"
                    << target.lastError().text() << insertText;
        return 1;
    }

    // Reached after the commit, so the target's cache does not list a session that was rolled
    // back. A target without an inspector skips this step.
    if (InspectorModel *inspector = targetController.inspectorModel()) {
        inspector->setInspectorForOneSession(
            newId, quint64(start), duration(double(SessionStore::timeSpan(start, end))), level,
            hasEntry ? entry.content : QString(), quint64(lastModified),
            float(Gamification::CQ(coherence)), Gamification::CAint(coherence), user, pctMedium,
            pctHigh, avgHR, device);
    }
    // Asked for once the copy is stored; the failure and duplicate paths return before it.
    targetController.forceSync();
    return 0;
}
