/*
 * Gives tests of the journal dialog a host that runs on a real store and records what it is told.
 * The constructor prepares the user and the journal table, addEntry() and addSession() fill the
 * store, and open() makes a dialog with this object as its host. The dialog's callbacks then end
 * up in lists and counters, while column() and rows() read the database itself.
 */
#pragma once

#include "journal.h"
#include "journalhost.h"
#include "journalrecord.h"
#include "journaltable.h"
#include "nubo.h"
#include "reviewfixture.h"
#include "usermodel.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <memory>

// Stands in for the document window of the journal dialog: a real database
// file with its user list and summary cache, a cloud client that counts the
// sync requests, and what the dialog reported.
class JournalWindow : public JournalHost
{
public:
    explicit JournalWindow(bool readOnly = false)
    {
        UserClass::ConstMembers who;
        who.firstName = QStringLiteral("Ada");
        who.lastName = QStringLiteral("Lovelace");
        who.email = QStringLiteral("ada@example.org");
        UserClass *added = store.users.addUser(UserClass(who), false);
        user = added->userId();
        // A read-only window differs from a normal one only in this token on its user.
        if (readOnly)
            added->setCloudToken(QStringLiteral("token"), true);
        store.users.setCurrentIdx(store.users.Uuid2Idx(user));
        // Built just for what its constructor does to the database, before addEntry() writes to
        // it.
        JournalTable create(store.db.connection());
        window.resize(900, 600);
    }

    QWidget *journalParent() override { return &window; }
    QSqlDatabase *journalDatabase() override { return store.db.connection(); }
    UserModel *journalUsers() override { return &store.users; }
    InspectorModel *journalSummaries() override { return &store.model; }
    void journalAdded(const JournalRecord &record) override { added << record; }
    void journalRemoved(const JournalRecord &record) override { removed << record; }
    void journalShowsSession(const SessionId &session) override { shown << session; }
    void journalSync() override
    {
        // A test may reset the client to have none: a sync request then does nothing and syncs()
        // gives 0.
        if (cloud)
            cloud->forceSync();
    }
    void journalClosed() override { ++closed; }
    void journalDestroyed() override { ++destroyed; }

    int syncs() const { return cloud ? cloud->forceSyncRequests() : 0; }

    // A stored entry of the window's user.
    JournalRecord addEntry(const QString &content, qint64 created,
                           const SessionId &session = SessionId(),
                           const QString &mood = QStringLiteral("Happy"))
    {
        const JournalRecord record(JournalId(QUuid::createUuid()), session, user, created, created,
                                   mood, content);
        record.updateDatabase(*store.db.connection(), true);
        return record;
    }

    // A stored session of the user that the summary cache holds.
    SessionId addSession(qint64 start)
    {
        const SessionId id = SessionId::create();
        store.addSession(id, user, start, 300);
        // The cache is read again after the row is stored, otherwise it would not hold the new
        // session.
        store.model.fromDatabase(&store.table);
        return id;
    }

    QVariant column(const QString &column, const JournalId &id)
    {
        // A column name cannot be bound as an SQL value, so it is put into the text, while the id
        // is bound.
        return store.db.scalar(
            QStringLiteral("SELECT %1 FROM Journal WHERE JournalUuid = :id").arg(column),
            {{QStringLiteral(":id"), id.toString()}});
    }
    int rows() { return store.db.scalar(QStringLiteral("SELECT count(*) FROM Journal")).toInt(); }

    std::unique_ptr<Journal> open(JournalId entry = JournalId(), bool addNew = false,
                                  SessionId session = SessionId())
    {
        // The dialog gets a pointer to this window, so destroy it before the window.
        return std::make_unique<Journal>(this, user, entry, addNew, session);
    }

    ReviewStore store;
    QWidget window;
    std::unique_ptr<Nubo> cloud = std::make_unique<Nubo>(nullptr, nullptr);
    UserId user;
    QList<JournalRecord> added;
    QList<JournalRecord> removed;
    QList<SessionId> shown;
    int closed = 0;
    int destroyed = 0;
};
