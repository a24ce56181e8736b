#pragma once

#include "testenvironment.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// A real SQLite file in a scratch folder with its own connection, plus the
// few raw statements the session-store tests check the file with.
class SessionDb
{
public:
    SessionDb();
    ~SessionDb();
    SessionDb(const SessionDb &) = delete;
    SessionDb &operator=(const SessionDb &) = delete;

    QSqlDatabase *connection() { return &m_db; }

    // Runs a statement; fails the test (returns false) when it does not run.
    bool exec(const QString &statement);
    // The first column of the first row, or an invalid value.
    QVariant scalar(const QString &statement, const QVariantMap &bound = {});
    // Inserts one Session row with exactly these columns, all values bound.
    bool insertRow(const QVariantMap &columns);

private:
    KyTest::ScratchDir m_dir;
    QString m_name;
    QSqlDatabase m_db;
};
