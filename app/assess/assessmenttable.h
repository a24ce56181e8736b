#pragma once

#include "assessmentrecord.h"
#include "coherence/ibi2coherence.h"
#include "kyuuid.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

namespace KyAssess {

// The assessment results of a database (table Assessment) and the reference
// limits by norms version and age (table AssessLimits).
class AssessmentTable : public QObject
{
    Q_OBJECT
public:
    // Creates the missing tables on the connection, which outlives the object,
    // and loads the history lists of the given (current) user.
    AssessmentTable(QSqlDatabase *database, const UserId &currentUser, QObject *parent = nullptr);
    ~AssessmentTable() override;

    static QString createAssessmentStatement();
    static QString createLimitsStatement();

    // Creates the missing tables and stores the limits of the current norms
    // version unless that version or a newer one is stored already.
    static void createTable(QSqlDatabase &database);

    // Gives every result of `from` to `to`. False when the statement failed;
    // a database without results has nothing to move and succeeds.
    static bool changeUserId(QSqlDatabase &database, const UserId &from, const UserId &to);
    // Removes every result of the user; a database without results succeeds.
    static bool deleteForUser(QSqlDatabase &database, const UserId &user);

    // Stores the record for the user: rewrites the row of its session id or
    // inserts one. Beats shorter than 55 s or a null date store nothing.
    static void toDatabase(const AssessmentRecord &record, QSqlDatabase &database,
                           const UserId &user);
    static void updateDatabase(const AssessmentRecord &record, QSqlDatabase &database,
                               const UserId &user);
    // The stored result of the session id; a type-0 record with a null id
    // when there is none.
    static AssessmentRecord fromDatabase(const SessionId &sessionId, QSqlDatabase &database);
    static QList<AssessmentItem> assessmentsForUser(const UserId &user, Merivo::AssessmentType type,
                                                    QSqlDatabase &database);
    static void deleteRec(const SessionId &sessionId, QSqlDatabase &database);
    static QVector<Merivo::ibi_t> convertIBIStringToVec(const QString &text);

    void refresh(const UserId &user);
    // The limits of the norms version for the age, clamped to 10..90; the
    // result carries the age as asked, and bounds of 0 when none are stored.
    Merivo::AssessmentNormsRow NormsForAge(int version, int age) const;

    // The user's results, newest first: deep breathing and HRV.
    QList<AssessmentItem> oneMinuteDeepItems;
    QList<AssessmentItem> hrvItems;

private:
    QSqlDatabase *m_database;
};

} // namespace KyAssess
