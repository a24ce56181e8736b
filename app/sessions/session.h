#pragma once

#include "sessionrecord.h"

class PrimaryTable;
class QSqlDatabase;

// A session record that knows the connection it is loaded from and saved to
// and the table object that holds it. Neither is owned.
class Session : public SessionRecord
{
public:
    explicit Session(QSqlDatabase *database = nullptr, PrimaryTable *table = nullptr)
        : database(database)
        , table(table)
    {}

    // Replaces the record with the live row id (DeleteFlag NULL, ValidStatus
    // 1). A missing row leaves the record reset and is no failure; a statement
    // that cannot run returns false and also leaves the record reset, so that
    // no caller goes on with the previous session's data.
    bool fromDatabase(SessionId id);

    QSqlDatabase *database;
    PrimaryTable *table;
};
