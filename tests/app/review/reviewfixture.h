#pragma once

#include "inspectormodel.h"
#include "primarytable.h"
#include "sessiondb.h"
#include "sessionstoreservices.h"
#include "usermodel.h"

#include <QVariantMap>

// One open database as a window holds it for the review pages: the file,
// the user list, the summary cache on both, and the Session table object
// whose controller hands out that cache.
class ReviewStore : public SessionStoreServices
{
public:
    ReviewStore();

    InspectorModel *inspectorModel() override { return &model; }
    QString userName(const UserId &) const override { return QString(); }
    void forceSync() override {}

    QString path() { return db.connection()->databaseName(); }

    // A valid, live Session row: every time column filled (start, start +
    // length), the given figures, the other columns at the overrides.
    bool addSession(const SessionId &id, const UserId &user, qint64 start, qint64 length,
                    const QVariantMap &overrides = {});

    SessionDb db;
    UserModel users{nullptr};
    InspectorModel model{db.connection(), &users, nullptr, path()};
    PrimaryTable table{db.connection(), this};
};
