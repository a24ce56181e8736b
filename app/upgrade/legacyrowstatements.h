#pragma once

#include "upgradedatabase.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <unordered_map>

// Prepared on the new file; a run of thousands of rows parses each
// statement once.
struct UpgradeDatabase::RowStatements
{
    explicit RowStatements(QSqlDatabase &database);

    QString connection;
    bool prepared = false;
    QSqlQuery unlinkJournal;
    QSqlQuery journal;
    QSqlQuery session;
    // The place of each legacy column read, by name; one legacy file's rows
    // share their layout.
    std::unordered_map<const char *, int> columns;
};
