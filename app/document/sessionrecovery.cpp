/*
 * Keeps an unsaved session as a small SQLite database of its own and later copies it into a
 * database the user picks. The presence of a file in the recovery folder is the only record that a
 * session still waits, so no list is kept beside it. A file is deleted when its session has been
 * stored, or when writing it failed halfway; any other failure or refusal leaves it for the next
 * offer. SQLite connections are confined to inner blocks so that they are closed before their file
 * is removed.
 */
#include "sessionrecovery.h"

#include "applicationwindow.h"
#include "document.h"
#include "documentcontroller.h"
#include "filepanels.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "primarytable.h"
#include "session.h"
#include "usermodel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <memory>

namespace {

// Recovery files and the databases offered in the open panel share this extension.
const QString kExtension = QStringLiteral("kydb");

// A connection of its own to one recovery file, closed and removed with it.
class RecoveryConnection
{
public:
    // The object's own address makes the connection name, so connections alive together cannot
    // collide and the application's other connections are left alone. A failed open is not
    // reported here; users of the class test isOpen().
    explicit RecoveryConnection(const QString &file)
        : m_name(QStringLiteral("recovery-") + QString::number(quintptr(this), 16))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.open();
    }
    // The inner block ends the local handle before the connection is removed, because Qt warns
    // about and invalidates handles still in use. For the same reason callers declare their
    // handles and queries after this object, so that they are destroyed first.
    ~RecoveryConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    // A copy would carry the same name and remove the connection a second time.
    RecoveryConnection(const RecoveryConnection &) = delete;
    RecoveryConnection &operator=(const RecoveryConnection &) = delete;

    // The false argument keeps Qt from reopening a connection that failed to open, so isOpen()
    // shows the real outcome.
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// Makes two spellings of one path compare equal: a relative path or one with ".." in it matches
// its plain absolute form. Symbolic links are not followed.
QString cleanPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

namespace SessionRecovery {

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/Recovery");
}

QStringList pending()
{
    QStringList files;
    const QDir dir(folder());
    // Sorting by time puts the newest first, hence the reversal. A folder that does not exist yet
    // gives an empty list.
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.") + kExtension},
                                                    QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo &entry : entries)
        files << entry.absoluteFilePath();
    return files;
}

// The steps are ordered so that the permissions are narrowed before any data is written: first the
// folder, then an empty file, then the table and the record.
QString keep(const Session &session, QString *error)
{
    const QString dir = folder();
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot make %1").arg(dir);
        return QString();
    }
    // Health data: the user's alone.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // UTC keeps the names in order across time zone and daylight saving changes, and part of a
    // random id separates sessions kept within the same second.
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString file =
        dir + QStringLiteral("/Session-%1-%2.%3")
                  .arg(stamp, KyUuid(QUuid::createUuid()).toString().left(8), kExtension);
    {
        QFile create(file);
        // NewOnly fails when the name exists, so an earlier recording cannot be overwritten.
        // SQLite accepts the empty file as a new database.
        if (!create.open(QIODevice::NewOnly | QIODevice::WriteOnly)) {
            *error = create.errorString();
            return QString();
        }
        create.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    bool stored = false;
    {
        RecoveryConnection connection(file);
        QSqlDatabase db = connection.database();
        QSqlQuery create(db);
        if (!db.isOpen() || !create.exec(PrimaryTable::createTableStatement())) {
            *error = db.isOpen() ? create.lastError().text() : db.lastError().text();
        } else {
            // The write goes through a copy because the record has to point at the recovery
            // database, while the caller's session stays bound to its own.
            Session copy = session;
            copy.database = &db;
            copy.table = nullptr;
            // The stored id is what later identifies the session when it is copied out, so a
            // session without one gets it here.
            if (copy.sessionId.isNull())
                copy.sessionId = SessionId::create();
            stored = !copy.toDatabase(false, false, true, true).isNull();
            if (!stored)
                *error = copy.writeError;
        }
    }
    if (!stored) {
        // The connection is closed by now. A partly written file would otherwise turn up in
        // pending() and be offered.
        QFile::remove(file);
        return QString();
    }
    Ky::warn() << "Session kept for recovery in" << file;
    return file;
}

// Failure leaves the file in place, so the same session can be tried again with another database.
bool storeInto(const QString &file, DocumentController &target, QString *error)
{
    int result = 1;
    {
        RecoveryConnection connection(file);
        QSqlDatabase source = connection.database();
        QSqlQuery row(source);
        // Only the first row is read, as a recovery file holds a single session.
        if (!source.isOpen() ||
            !row.exec(QStringLiteral("SELECT SessionUuid, UserUuid FROM Session")) || !row.next()) {
            *error = QObject::tr("The kept session cannot be read.");
            return false;
        }
        const SessionId id(KyUuid(row.value(0).toString()));
        UserId user(row.value(1).toString());
        // Ends the read on the recovery file before the copy uses the same connection.
        row.finish();
        UserModel &users = target.userModel();
        // A negative index means that the target database does not know the recorded user.
        if (users.Uuid2Idx(user) < 0)
            user = users.userIdx2userId(users.currentIdx());
        if (user.isNull()) {
            *error = QObject::tr("The database has no user to store the session for.");
            return false;
        }
        result = PrimaryTable::copyRecord(source, *target.database(), id, user, target, target);
    }
    // Stored now, or there before: either way the database holds it.
    if (result != 0 && result != 2) {
        *error = QObject::tr("The database did not take the session.");
        return false;
    }
    // Done after the block above has closed the connection, since some platforms refuse to delete
    // an open file.
    QFile::remove(file);
    return true;
}

bool offer(const QString &file, QWidget *parent)
{
    const QString title = QObject::tr("Session Not Saved");
    const auto answer = KyMsgBox::question(
        parent, title,
        QObject::tr("A session that could not be saved is kept in %1.\nSave it into another "
                    "database now?")
            .arg(QDir::toNativeSeparators(file)));
    if (answer != QMessageBox::Yes)
        return false;
    const QString path = openExistingFileDialog(
        QObject::tr("Save Session Into Database"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), kExtension);
    if (path.isEmpty())
        return false;
    // Into the window that has the database open, else straight into the file.
    DocumentController *target = nullptr;
    if (ApplicationWindow *app = ApplicationWindow::instance()) {
        for (Document *doc : app->documents()) {
            // Using the controller of an open window avoids a second controller on the same
            // database.
            if (doc && cleanPath(doc->getDocumentController()->path()) == cleanPath(path))
                target = doc->getDocumentController();
        }
    }
    // Declared outside the branch so that a controller made here lives until the messages below
    // are shown; target only borrows it.
    std::unique_ptr<DocumentController> own;
    if (!target) {
        own = std::make_unique<DocumentController>(path, nullptr);
        target = own.get();
    }
    QString error;
    if (!target->isOpen()) {
        error = QObject::tr("The database cannot be opened.");
    } else if (storeInto(file, *target, &error)) {
        KyMsgBox::information(
            parent, title,
            QObject::tr("The session was saved into %1.").arg(QDir::toNativeSeparators(path)));
        return true;
    }
    // Reached both when the database did not open and when storing failed, with the reason in
    // error in either case.
    KyMsgBox::warning(
        parent, title,
        QObject::tr("The session could not be saved into %1: %2\nIt stays kept in "
                    "%3.")
            .arg(QDir::toNativeSeparators(path), error, QDir::toNativeSeparators(file)));
    return false;
}

// The list is taken once before the loop, so offers may delete files while it runs. A refusal or
// failure does not stop the remaining offers.
void offerPending(QWidget *parent)
{
    for (const QString &file : pending())
        offer(file, parent);
}

} // namespace SessionRecovery
