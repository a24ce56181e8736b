#pragma once

#include "journalrecord.h"
#include "kyuuid.h"

#include <QList>
#include <QPair>
#include <QStringList>

class QSqlDatabase;

// The journal queries the sync pass needs beyond the journal table's own:
// one live entry by its id, the user's deleted entries, and the last change
// of each live entry.

// The live entry with this id; a record with a null id when there is none.
JournalRecord journalByUuid(QSqlDatabase &database, const JournalId &id);
// Id texts of the user's entries marked deleted.
QStringList deletedJournals(QSqlDatabase &database, const UserId &user);
// Id and LastModified of the user's live entries, oldest first.
QList<QPair<JournalId, qint64>> journalModTimes(QSqlDatabase &database, const UserId &user);
