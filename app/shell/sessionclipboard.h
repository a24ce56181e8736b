#pragma once

#include "kyuuid.h"

#include <QList>
#include <QObject>

class Document;

// Sessions copied in one window's progress history, waiting to be pasted
// into another window's database. It lives in memory only and goes as soon
// as any window closes, so `source` is never stale.
class SessionClipboard : public QObject
{
    Q_OBJECT
public:
    SessionClipboard(Document *from, const QList<SessionId> &copied, const UserId &owner)
        : source(from)
        , sessions(copied)
        , user(owner)
    {}

    Document *source;
    QList<SessionId> sessions;
    // Kept for reference; a paste stores the sessions for the target's user.
    UserId user;
};
