/*
 * Gives a test its own SQLite file and runs raw SQL on it. The constructor registers and opens a
 * named connection, the statement methods share it, and the destructor unregisters it. A statement
 * that fails comes back as false or an invalid value, so the caller has to check the result.
 */
#include "sessiondb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtTest>

namespace {
// Qt replaces a connection that is added again under the same name, so each object takes the next
// number, starting at 1.
int connectionCount = 0;
}

SessionDb::SessionDb()
    : m_name(QStringLiteral("sessiondb-%1").arg(++connectionCount))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(m_dir.filePath(QStringLiteral("test.kydb")));
    if (!m_db.open())
        qWarning() << "cannot open test database" << m_db.lastError();
}

SessionDb::~SessionDb()
{
    m_db.close();
    // removeDatabase() expects no QSqlDatabase object to hold the connection any more, so the
    // member lets go of it first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool SessionDb::exec(const QString &statement)
{
    QSqlQuery query(m_db);
    if (!query.exec(statement)) {
        qWarning() << "statement failed" << statement << query.lastError();
        return false;
    }
    return true;
}

QVariant SessionDb::scalar(const QString &statement, const QVariantMap &bound)
{
    QSqlQuery query(m_db);
    if (!query.prepare(statement)) {
        qWarning() << "cannot prepare" << statement << query.lastError();
        return QVariant();
    }
    for (auto it = bound.cbegin(); it != bound.cend(); ++it)
        query.bindValue(it.key(), it.value());
    if (!query.exec() || !query.next())
        return QVariant();
    return query.value(0);
}

bool SessionDb::insertRow(const QVariantMap &columns)
{
    // A QVariantMap lists its keys in sorted order, so both lists line up: columns a and b give
    // (a, b) and (:a, :b).
    const QStringList names = columns.keys();
    QStringList placeholders;
    for (const QString &name : names)
        placeholders << QLatin1Char(':') + name;
    QSqlQuery query(m_db);
    if (!query.prepare(
            QStringLiteral("INSERT INTO Session (%1) VALUES (%2)")
                .arg(names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))))) {
        qWarning() << "cannot prepare insert" << query.lastError();
        return false;
    }
    for (const QString &name : names)
        query.bindValue(QLatin1Char(':') + name, columns.value(name));
    if (!query.exec()) {
        qWarning() << "insert failed" << query.lastError();
        return false;
    }
    return true;
}
