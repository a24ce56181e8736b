#pragma once

#include "kyuuid.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

// What the summary cache reads of the session store that fills it: every
// live row's summary at once, and the few values it looks up on request.
// The Session table fills it.
class InspectorStore
{
public:
    virtual ~InspectorStore() = default;

    // One summary per live row into the cache, with the journal text linked
    // to each session (session id text to entry text).
    virtual void getSessionMetaData(const QMap<QString, QString> &journalBySession) = 0;
    // The named columns of one live row, in the order asked; empty when the
    // row or a column is unknown.
    virtual QList<QVariant> sessionItems(SessionId id, const QStringList &columns) = 0;
    virtual int getMaxAchievementForUser(UserId user) = 0;
    virtual void getFirstAndLastForThisUser(UserId user, long &first, long &last) = 0;
    virtual bool resetDateTime(SessionId id, int seconds) = 0;
};
