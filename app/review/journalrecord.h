#pragma once

#include "kyuuid.h"

#include <QString>
#include <QtGlobal>

// One journal entry: which entry, of which session and user, when it was
// written and changed, the mood and the text.
class JournalRecord
{
public:
    JournalId journalId;
    SessionId sessionId;
    UserId userId;
    qint64 created = 0;  // seconds since 1970
    qint64 modified = 0; // seconds since 1970
    QString mood = QStringLiteral("NoMood");
    QString content;
};
