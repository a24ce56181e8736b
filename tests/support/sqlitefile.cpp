/*
 * Makes SQLite fixture files through Qt and reads them back with the sqlite3 program, apart from
 * the writing connection. makeDatabase opens, fills and closes a connection named after the path.
 * Both query functions go through runTool and differ only in the -readonly option, while sha256
 * reads the file's bytes directly.
 */
#include "sqlitefile.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace KyTest {

bool makeDatabase(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("fixture:") + path;
    bool ok = true;
    {
        // The handle and its queries must be gone before removeDatabase, which otherwise warns
        // that the connection is still in use; hence the inner scope.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        ok = database.open();
        for (const QString &statement : statements) {
            if (!ok)
                break;
            QSqlQuery query(database);
            ok = query.exec(statement);
            if (!ok)
                qWarning() << "fixture statement failed" << statement << query.lastError();
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

namespace {

QString runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        qWarning() << "sqlite3 failed:" << arguments << tool.readAllStandardError();
        return QString();
    }
    QString out = QString::fromUtf8(tool.readAllStandardOutput());
    // Takes off one line end only, so an empty last row still shows as a line end.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

} // namespace

QString sqlite3(const QString &path, const QString &sql)
{
    return runTool({QStringLiteral("-readonly"), path, sql});
}

QString sqlite3Recovering(const QString &path, const QString &sql)
{
    return runTool({path, sql});
}

QByteArray sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace KyTest
