#pragma once

#include "kyuuid.h"

class InspectorModel;
class JournalRecord;
class QSqlDatabase;
class QWidget;
class UserModel;

// What the journal dialog and its table need of the document window that
// holds them: the window's database, users and summary cache, and the
// controller's notifications. The document window implements it.
class JournalHost
{
public:
    virtual ~JournalHost() = default;

    // The window: the dialog's parent.
    virtual QWidget *journalParent() = 0;
    virtual QSqlDatabase *journalDatabase() = 0;
    virtual UserModel *journalUsers() = 0;
    // Null while the window has no summary cache.
    virtual InspectorModel *journalSummaries() = 0;

    // An entry was stored (new or edited) or deleted.
    virtual void journalAdded(const JournalRecord &record) = 0;
    virtual void journalRemoved(const JournalRecord &record) = 0;
    // View Session: the window shows that session.
    virtual void journalShowsSession(const SessionId &session) = 0;
    // A sync pass of the cloud client, when the window has one.
    virtual void journalSync() = 0;
    // The dialog closed: the window's journal command is enabled again and
    // the window frees the dialog shortly after.
    virtual void journalClosed() = 0;
    // The dialog is being destroyed: the window forgets it.
    virtual void journalDestroyed() = 0;
};
