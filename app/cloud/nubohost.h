#pragma once

#include "kyuuid.h"

#include <QString>

class ClientTable;
class InspectorModel;
class JournalRecord;
class PrimaryTable;
class QSqlDatabase;
class Statistics;
class UserModel;
class Viewmode;

// What the cloud client asks of the document that owns it. The document
// controller implements it, so the client reaches the window's state without
// including the window's classes.
class NuboHost
{
public:
    virtual ~NuboHost() = default;

    virtual UserModel &cloudUsers() = 0;
    virtual ClientTable *cloudClientTable() = 0;
    virtual PrimaryTable *cloudSessionTable() = 0;
    virtual InspectorModel *cloudInspector() = 0;
    virtual QSqlDatabase *cloudDatabase() = 0;
    // The path the database was opened with.
    virtual QString cloudDatabasePath() const = 0;
    virtual Statistics &cloudStatistics() = 0;
    // The window's view state; null where no window exists.
    virtual const Viewmode *cloudViewmode() = 0;
    // True while the user dialog adds a user.
    virtual bool cloudAddingNewUser() = 0;
    virtual void cloudServiceAvailable(bool available) = 0;
    virtual void cloudRefreshProgress(const UserId &user, const SessionId &session) = 0;
    virtual void cloudUpdateUserInspector() = 0;
    virtual void cloudJournalAdded(const JournalRecord &record) = 0;
    virtual void cloudJournalRemoved(const JournalRecord &record) = 0;
};
