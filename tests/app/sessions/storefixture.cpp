/*
 * Builds the data that session tests start from, namely a filled session, user rows and journal
 * entries, and counts rows for their checks. The database helpers work on the connection the
 * caller passes in. They report failure through the return value: false, a default id or -1.
 */
#include "storefixture.h"

#include "journalrecord.h"
#include "journaltable.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

namespace StoreFixture {

void fillValidSession(Session &session, const UserId &user, time_t start, int beats)
{
    session.reset();
    session.userId = user;
    session.sessionId = SessionId::create();
    session.sampledIbi = QVector<Merivo::ibi_t>(beats, Merivo::ibi_t(1000, 1, 0));
    session.liveIbi = QVector<Merivo::ibi_t>(beats / 2, Merivo::ibi_t(1000, 0, 0));
    // Short sessions still get two scores: 10 beats would give 1, which is raised to 2, while 120
    // beats give 12.
    const int scores = std::max(2, beats / 10);
    for (int i = 0; i < scores; ++i) {
        session.accumZoneScore << short(i);
        session.zoneScore.append(char(1));
        session.entrainmentParameter << 1.5f;
    }
    session.pctMedium = 100;
    session.pctHigh = 0;
    session.ibiInterval = Merivo::ibi_t(500, 1, 0);
    session.ibiStartTime = start;
    // The resampled beats lie 500 ms apart, so 120 of them cover 60 seconds.
    session.ibiEndTime = start + beats / 2;
    session.pulseStartTime = start;
    session.pulseEndTime = start + beats / 2;
    // Scores begin 20 seconds in, so the score times are in order only from 40 beats upwards.
    session.zoneEPStartTime = start + 20;
    session.zoneEPEndTime = start + beats / 2;
    session.challengeLevel = 2;
    session.achievement = 7;
    session.avgCoherence = 0.9f;
}

bool addUsers(QSqlDatabase &database, const QList<UserId> &users)
{
    QSqlQuery query(database);
    // The table is created only when absent, so a test can add more users later. A repeated id
    // breaks the primary key and returns false, and the users inserted before it are not rolled
    // back here.
    if (!database.tables().contains(QStringLiteral("User")) &&
        !query.exec(QStringLiteral("CREATE TABLE User (UserUuid TEXT, FirstName TEXT, "
                                   "PRIMARY KEY (UserUuid))"))) {
        qWarning() << query.lastError();
        return false;
    }
    for (const UserId &user : users) {
        query.prepare(QStringLiteral("INSERT INTO User (UserUuid) VALUES (:id)"));
        query.bindValue(QStringLiteral(":id"), user.toString());
        if (!query.exec()) {
            qWarning() << query.lastError();
            return false;
        }
    }
    return true;
}

JournalId addJournal(QSqlDatabase &database, const SessionId &session, const UserId &user,
                     const QString &content, qint64 created)
{
    JournalTable table(&database);
    const JournalRecord entry(JournalId(QUuid::createUuid()), session, user, created, created,
                              QStringLiteral("Peaceful"), content);
    // A failed write gives a default id, which the caller can tell from the random one.
    return entry.updateDatabase(database, true) ? entry.journalId : JournalId();
}

// Returns -1 when the statement fails or gives no row, which keeps an error apart from a true
// count of 0.
int count(QSqlDatabase &database, const QString &statement, const QVariantMap &bound)
{
    QSqlQuery query(database);
    if (!query.prepare(statement)) {
        qWarning() << "cannot prepare" << statement << query.lastError();
        return -1;
    }
    for (auto it = bound.cbegin(); it != bound.cend(); ++it)
        query.bindValue(it.key(), it.value());
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace StoreFixture
