#pragma once

#include "inspectormodel.h"
#include "journaltable.h"
#include "primarytable.h"
#include "session.h"
#include "sessiondb.h"
#include "sessionstoreservices.h"

#include <QMap>
#include <QSqlDatabase>

// Stands in for the document controller of one window: a real summary
// cache, display names and a count of the sync requests.
class StoreServices : public SessionStoreServices
{
public:
    explicit StoreServices(QSqlDatabase *database)
        : model(database)
    {}

    InspectorModel *inspectorModel() override { return &model; }
    QString userName(const UserId &user) const override { return names.value(user.toString()); }
    void forceSync() override { ++syncRequests; }
    bool currentUserReadOnly() const override { return readOnly; }

    InspectorModel model;
    QMap<QString, QString> names;
    int syncRequests = 0;
    bool readOnly = false;
};

// One open database as a document window holds it: the file, the table
// object with its controller's services, and the journal.
struct StoreWindow
{
    SessionDb db;
    StoreServices services{db.connection()};
    PrimaryTable table{db.connection(), &services};
    JournalTable journals{db.connection()};

    Session &s() { return table.currentSession(); }
    QSqlDatabase &sql() { return *db.connection(); }
    int rows() { return db.scalar(QStringLiteral("SELECT count(*) FROM Session")).toInt(); }
    int journalRows() { return db.scalar(QStringLiteral("SELECT count(*) FROM Journal")).toInt(); }
};

namespace StoreFixture {

// A valid session of `beats` resampled beats of 1000 ms (one score point per
// 10 beats, all at medium) that starts at `start`.
void fillValidSession(Session &session, const UserId &user, time_t start, int beats = 120);

// Creates the User table with one row per id, as the users' table holds them.
bool addUsers(QSqlDatabase &database, const QList<UserId> &users);

// Adds a journal entry for the session.
JournalId addJournal(QSqlDatabase &database, const SessionId &session, const UserId &user,
                     const QString &content, qint64 created = 1700000000);

// Count of rows of a statement, all values bound.
int count(QSqlDatabase &database, const QString &statement, const QVariantMap &bound = {});

} // namespace StoreFixture
