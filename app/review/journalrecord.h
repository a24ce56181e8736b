#pragma once

#include "kyuuid.h"

#include <QString>
#include <QtGlobal>

class QSqlDatabase;

// One journal entry: which entry, of which session and user, when it was
// written and changed, the mood and the text.
class JournalRecord
{
public:
    JournalRecord() = default;
    JournalRecord(const JournalId &journalId, const SessionId &sessionId, const UserId &userId,
                  qint64 dateCreated, qint64 lastModified, const QString &mood,
                  const QString &content);

    // add: inserts the entry as a new row of Journal (an entry without a
    // session stores NULL there); otherwise rewrites the stored entry's text,
    // mood and LastModified. True when the statement ran.
    bool updateDatabase(QSqlDatabase &database, bool add) const;

    // Marks the stored entry deleted and stamps it with the current time; the
    // row stays so that the deletion can be reported to the cloud service.
    bool setDeleteFlag(QSqlDatabase &database) const;

    JournalId journalId;
    SessionId sessionId;
    UserId userId;
    qint64 dateCreated = 0;  // seconds since 1970
    qint64 lastModified = 0; // seconds since 1970
    QString mood = QStringLiteral("NoMood");
    QString content;
};
