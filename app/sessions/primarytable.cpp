#include "primarytable.h"

#include "sessionalert.h"

#include "kylog.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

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

const QString kLastModified = QStringLiteral("LastModified");

} // namespace

PrimaryTable::PrimaryTable(QSqlDatabase *database, DocumentController *controller, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_controller(controller)
    , m_session(database, this)
{
    setObjectName(QStringLiteral("PrimaryTable"));
    createTable();
}

PrimaryTable::~PrimaryTable() = default;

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
    if (!create.prepare(createTableStatement()) || !create.exec()) {
        SessionStore::showWarning(tr("Error creating Session table"), create.lastError().text());
        return;
    }

    QSqlQuery index(*m_database);
    if (!index.prepare(createIndexStatement()) || !index.exec()) {
        Ky::warn() << "PrimaryTable::PrimaryTable(QSqlDatabase *, DocumentController &)"
                   << "Error creating ValidStatusIndex on Session(ValidStatus)"
                   << index.lastError().text() << createIndexStatement() << "\nignored";
    }
}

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
    const QString statement = QStringLiteral("UPDATE Session SET ") +
                              assignments.join(QStringLiteral(", ")) +
                              QStringLiteral(" WHERE SessionUuid = :whereSessionUuid");

    QSqlQuery query(*database);
    bool ran = query.prepare(statement);
    if (ran) {
        for (int i = 0; i < names.size(); ++i)
            query.bindValue(QLatin1Char(':') + names.at(i), values.at(i));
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
