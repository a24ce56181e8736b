/*
 * Builds SQL text for databases of older layouts and runs it through the sqlite3 tool, so that
 * upgrade tests start from a real file. A script is layout() for a version followed by insert()
 * statements for clients and sessions; sqlite3Script() then writes it to the path. The same
 * version has to go to layout() and to the insert() for sessions, because the column for the beats
 * changes its name. Host then plays the document for the upgrade and counts the calls it gets
 * back.
 */
#pragma once

// Legacy user databases of the older layouts, written with the sqlite3 tool,
// and a stand-in for the document that opens them.

#include "upgradehost.h"

#include <QList>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QtEndian>

namespace LegacyFixture {

// Runs the script through the sqlite3 tool on the file.
inline bool sqlite3Script(const QString &path, const QString &script)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {path});
    // If the tool is not installed or cannot start, the result is false without a warning.
    if (!tool.waitForStarted(30000))
        return false;
    tool.write(script.toUtf8());
    // Closing the input tells sqlite3 that the script is complete. Without it the tool would go on
    // reading and the wait below would run out.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        qWarning("sqlite3 failed: %s", tool.readAllStandardError().constData());
        return false;
    }
    return true;
}

// A BLOB literal of 4-byte little-endian integers.
inline QString intBlob(const QList<qint64> &elements)
{
    QByteArray bytes;
    for (qint64 element : elements) {
        char raw[4];
        // Writes the low byte first on any machine: 150 becomes 96000000 in the literal. The cast
        // keeps 32 bits, so elements have to fit into a qint32.
        qToLittleEndian<qint32>(qint32(element), raw);
        bytes.append(raw, 4);
    }
    return QStringLiteral("X'%1'").arg(QString::fromLatin1(bytes.toHex()));
}

// A count of 0 gives an empty list, which intBlob() turns into the empty blob X''.
inline QList<qint64> repeated(qint64 value, int count)
{
    QList<qint64> list;
    for (int i = 0; i < count; ++i)
        list << value;
    return list;
}

// Makes an SQL text literal by doubling single quotes: O'Hara becomes 'O''Hara'. A null string
// becomes '' and not NULL, so a caller that needs NULL has to write it itself.
inline QString text(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The layout of `version`: Client, PrimaryData with the columns that
// version had, TagsTable below 7 and VersionTable.
inline QString layout(int version)
{
    // Columns common to the versions come first, and the conditions below add the rest. The
    // inserts name their columns, so they do not depend on this order.
    QStringList columns{"TestRecID INTEGER PRIMARY KEY AUTOINCREMENT",
                        "ClientRecID INTEGER NOT NULL",
                        "DateCreated INTEGER",
                        "LastModified INTEGER",
                        "Title TEXT",
                        "Comment TEXT",
                        "CoreModuleVersion TEXT",
                        "SensorVersion TEXT",
                        "ChallengeLevel INTEGER",
                        "PulseStartTime INTEGER",
                        "PulseEndTime INTEGER",
                        "IBIStartTime INTEGER",
                        "IBIEndTime INTEGER",
                        "ZoneEPStartTime INTEGER",
                        "ZoneEPEndTime INTEGER",
                        "PulseIntervalTime FLOAT",
                        "IBIIntervalTime FLOAT",
                        "EntrainmentIntervalTime FLOAT",
                        "Pulse BLOB",
                        version < 4 ? "RealIBI BLOB" : "SampledIBI BLOB"};
    // Tests for exactly 6: neither older nor newer layouts get this column.
    if (version == 6)
        columns << "LiveIBI BLOB";
    columns << "ArtifactFlag BLOB"
            << "AccumZoneScore BLOB"
            << "ZoneScore BLOB"
            << "EntrainmentParameter BLOB"
            << "PctMedium FLOAT(4)"
            << "PctHigh FLOAT(4)"
            << "Free2 BLOB"
            << "Free3 BLOB"
            << "Endian INTEGER";
    // From version 7 on, tags are a column of the session; below 7 they are rows of TagsTable,
    // which is created further down.
    if (version >= 7)
        columns << "Tags TEXT";
    if (version >= 8)
        columns << "ky2StartTime INT"
                << "ky2DevID TEXT"
                << "ky2FWVer TEXT";
    if (version >= 10)
        columns << "PowerSpectrum BLOB";
    // Version 0 tells clients apart by email, later ones by first and last name. ON CONFLICT
    // IGNORE drops a second client with the same key silently, and the script still succeeds.
    const QString unique = version < 1 ? QStringLiteral("UNIQUE (Email) ON CONFLICT IGNORE")
                                       : QStringLiteral("UNIQUE (FirstName, LastName) ON "
                                                        "CONFLICT IGNORE");
    QString script =
        QStringLiteral("CREATE TABLE Client (ClientRecID INTEGER PRIMARY KEY, FirstName TEXT, "
                       "LastName TEXT, DOB INTEGER, Sex INTEGER, Settings BLOB, DateCreated "
                       "INTEGER, DateUpdated INTEGER, DefaultChallengeLevel INTEGER, Email TEXT, "
                       "Password TEXT, ClientGroupId TEXT, TimeCorrection FLOAT(0), BRecent "
                       "INTEGER, %1);\n")
            .arg(unique);
    script += QStringLiteral("CREATE TABLE PrimaryData (%1);\n").arg(columns.join(", "));
    if (version < 7)
        script += QStringLiteral("CREATE TABLE TagsTable (TestRecId INTEGER, MSecs INTEGER, "
                                 "TagName TEXT, Note TEXT);\n");
    script += QStringLiteral("CREATE TABLE VersionTable (Version INTEGER);\n"
                             "INSERT INTO VersionTable VALUES (%1);\n")
                  .arg(version);
    return script;
}

// The defaults make a complete client. A second one in the same file needs its own id, and also
// its own name, or its own email in version 0, or the table ignores it.
struct Client
{
    int id = 1;
    QString firstName = QStringLiteral("Ann");
    QString lastName = QStringLiteral("Lee");
    int dob = 19800101;
    int sex = 1;
    qint64 dateUpdated = 1300000000;
    int level = 2;
    QString email = QStringLiteral("ann@example.org");
    // Null is stored as NULL, while an empty but non-null string is stored as ''.
    QString settings;
    QString password = QStringLiteral(""); // hexadecimal digits of the bytes, as stored
};

// Needs no version, because the columns of Client are the same in each layout. Each arg() fills
// the lowest markers left, so the calls have to keep the order of the column list.
inline QString insert(const Client &c)
{
    return QStringLiteral("INSERT INTO Client (ClientRecID, FirstName, LastName, DOB, Sex, "
                          "Settings, DateCreated, DateUpdated, DefaultChallengeLevel, Email, "
                          "Password, BRecent) VALUES (%1, %2, %3, %4, %5, %6, 1200000000, %7, %8, "
                          "%9, %10, 1);\n")
        .arg(c.id)
        .arg(text(c.firstName), text(c.lastName))
        .arg(c.dob)
        .arg(c.sex)
        .arg(c.settings.isNull() ? QStringLiteral("NULL") : text(c.settings))
        .arg(c.dateUpdated)
        .arg(c.level)
        .arg(text(c.email), text(c.password));
}

// A five-minute session of plausible beats with one medium zone level per
// 5 s, from a triangular sensor: converted as it is, without rescoring.
struct Row
{
    int id = 0; // 0: chosen by the table
    int client = 1;
    QString title;
    QString comment;
    QString core = QStringLiteral("355");
    QString sensor = QStringLiteral("13");
    int level = 2;
    qint64 start = 1400000000;
    qint64 seconds = 300;
    // Seconds added to `start` for DateCreated, for sessions whose creation time differs from
    // their start.
    qint64 createdAfterStart = 0;
    qint64 zoneStart = 0; // 0: the start
    // The lists fit the 300 seconds above: 600 beats at 500 ms and 60 zone values at 5000 ms. They
    // do not follow `seconds`, so a test that changes the length sets them as well.
    QList<qint64> beats = repeated(1000, 600);
    QList<qint64> zones = repeated(1, 60);
    QList<qint64> accumulated = repeated(5, 60);
    QList<qint64> ratios = repeated(150, 60);
    double pctMedium = 100;
    double pctHigh = 0;
    QString zonesBlob; // a raw literal in place of `zones` when set
};

inline QString insert(const Row &r, int version)
{
    // Has to switch at the same version as layout(), or the statement names a column the table
    // lacks.
    const QString beats = version < 4 ? QStringLiteral("RealIBI") : QStringLiteral("SampledIBI");
    return QStringLiteral(
               "INSERT INTO PrimaryData (%1ClientRecID, DateCreated, Title, Comment, "
               "CoreModuleVersion, SensorVersion, ChallengeLevel, IBIStartTime, IBIEndTime, "
               "ZoneEPStartTime, ZoneEPEndTime, IBIIntervalTime, EntrainmentIntervalTime, %2, "
               "AccumZoneScore, ZoneScore, EntrainmentParameter, PctMedium, PctHigh) VALUES "
               "(%3%4, %5, %6, %7, %8, %9, %10, %11, %12, %13, %14, 500, 5000, %15, %16, %17, "
               "%18, %19, %20);\n")
        .arg(r.id ? QStringLiteral("TestRecID, ") : QString(), beats,
             r.id ? QString::number(r.id) + QStringLiteral(", ") : QString())
        .arg(r.client)
        .arg(r.start + r.createdAfterStart)
        .arg(text(r.title), text(r.comment), text(r.core), text(r.sensor))
        .arg(r.level)
        .arg(r.start)
        .arg(r.start + r.seconds)
        .arg(r.zoneStart ? r.zoneStart : r.start)
        .arg(r.start + r.seconds)
        .arg(intBlob(r.beats), intBlob(r.accumulated),
             r.zonesBlob.isEmpty() ? intBlob(r.zones) : r.zonesBlob, intBlob(r.ratios))
        .arg(r.pctMedium)
        .arg(r.pctHigh);
}

// The document opening the file, as far as the upgrade sees it.
class Host : public UpgradeHost
{
public:
    explicit Host(const QString &path)
        : path(path)
    {}
    QString upgradePath() const override { return path; }
    // The pointer leads to a member, so it is valid only as long as this host lives.
    QSqlDatabase *upgradeConnection() override { return &database; }
    SessionStoreServices *upgradeStoreServices() override { return nullptr; }
    // Only counts the call, as reloadAfterRescoring() does, so that a test can check whether and
    // how often the upgrade asked for it.
    void resetLayoutAfterConversion() override { ++layoutResets; }
    void reloadAfterRescoring() override { ++reloads; }

    QString path;
    // Not connected until a connection is assigned to it. Qt warns if a connection is removed
    // while a handle like this still refers to it.
    QSqlDatabase database;
    int layoutResets = 0;
    int reloads = 0;
};

} // namespace LegacyFixture
