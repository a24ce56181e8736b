#pragma once

#include "journalrecord.h"
#include "kyuuid.h"

#include <QList>
#include <QPair>
#include <QStringList>

class QSqlDatabase;

// The journal queries of the sync pass, on the database the client is
// handed: one live entry by its id and the user's deleted entries (the
// journal table's own), and the last change of each live entry.

// The live entry with this id; a record with a null id when there is none.
JournalRecord journalByUuid(QSqlDatabase &database, const JournalId &id);
// Id texts of the user's entries marked deleted.
QStringList deletedJournals(QSqlDatabase &database, const UserId &user);
// Id and LastModified of the user's live entries, oldest first.
QList<QPair<JournalId, qint64>> journalModTimes(QSqlDatabase &database, const UserId &user);
