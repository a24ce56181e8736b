#pragma once

#include "kyuuid.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

namespace KyAssess {

// The assessment results of a database (table Assessment) and the reference
// limits by norms version and age (table AssessLimits).
class AssessmentTable : public QObject
{
    Q_OBJECT
public:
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
};

} // namespace KyAssess
