/*
 * Keeps the User table of the open database, the user model and the cloud credentials in step.
 * Rows are read into the model by fromDatabase and written by addUser, updateUser, makeMostRecent
 * and updateLocalCloudInfo. Cloud tokens live outside the database, in one map of the settings
 * store keyed by user id, and cloud passwords are separate items of the credential store. The
 * database is therefore written first, and the token entry or the model follows only when that
 * succeeded. Construction creates a missing table but loads no users; fromDatabase has to be
 * called for that.
 */
#include "clienttable.h"

#include "credentialstore.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "usermodel.h"
#include "usersettings.h"

#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantMap>

namespace {

// The settings' own credential service, one item per user below it.
const QString kCredentialService = QStringLiteral("com.merivo.kyrona");

// Each user has an item of its own, so a password can be read, replaced or removed without
// touching another user's.
QString cloudPasswordKey(const UserId &id)
{
    return QStringLiteral("CloudPassword/") + id.toString();
}

const QString kClearMostRecent = QStringLiteral("UPDATE User SET BRecent = 0 where (BRecent = 1)");
const QString kTokenField = QStringLiteral("Token");
const QString kReadOnlyField = QStringLiteral("ReadOnly");

// A database opened for reading only (the document found it read-only).
bool readOnly(const QSqlDatabase &database)
{
    // Judged by the options the connection was opened with, not by the permissions of the file.
    return database.connectOptions().contains(QLatin1String("QSQLITE_OPEN_READONLY"));
}

QString errorNumber(const QSqlError &error)
{
    // The driver's own code is preferred; without one the number of the general error type is
    // shown.
    return error.nativeErrorCode().isEmpty() ? QString::number(int(error.type()))
                                             : error.nativeErrorCode();
}

// Without a settings store the map is empty, which callers see as no user having a token.
QVariantMap readTokenMap()
{
    PreferencesModel *store = UserSettings::store();
    return store ? store->get(PrefStrings::USER_TOKEN_MAP).toMap() : QVariantMap();
}

// Replaces the whole map, so a caller must start from readTokenMap() and change its own entry; a
// map built from nothing would drop the tokens of the other users.
void writeTokenMap(const QVariantMap &map)
{
    PreferencesModel *store = UserSettings::store();
    if (!store) {
        Ky::warn() << "UserTokenMap"
                   << "no settings store: the users' cloud tokens are not stored";
        return;
    }
    store->set(PrefStrings::USER_TOKEN_MAP, map);
}

QVariant time64(time_t seconds)
{
    // The fixed 64-bit type makes the bound value independent of the width of time_t.
    return QVariant(qint64(seconds));
}

// Lower-case hex digits bound as bytes; no bytes give empty text, not NULL.
QVariant passwordValue(const QByteArray &password)
{
    // The bytes 4A FF become the text "4aff"; fromDatabase turns such text back with fromHex.
    const QByteArray hex = password.toHex();
    return QVariant(hex.isEmpty() ? QByteArray("") : hex);
}

// Builds the form that getCloudToken recognises as a map, with the access right in a field of its
// own instead of a letter at the end of the token.
QVariant tokenEntry(const QString &token, bool readOnly)
{
    return QVariantMap{{kTokenField, token}, {kReadOnlyField, readOnly}};
}

} // namespace

// Neither pointer is checked or owned here: the database must be open already, and both must
// outlive this object.
ClientTable::ClientTable(UserModel *userModel, QObject *parent, QSqlDatabase *database)
    : QObject(parent)
    , m_userModel(userModel)
    , m_database(database)
{
    createTable();
    // The opening time stands in for missing dates of users added later, and the offset taken from
    // it is written to their rows.
    m_openingTime = QDateTime::currentDateTime();
    m_timeCorrection = timeCorrectionAt(m_openingTime);
}

ClientTable::~ClientTable() = default;

QString ClientTable::createTableStatement()
{
    // The names carry "collate nocase" and Email does not, so the UNIQUE rule ignores case in the
    // names but not in the address. findUser ignores case in all three and can report a match that
    // this rule would let in.
    return QStringLiteral(
        "Create TABLE User ( ClientRecID INTEGER, FirstName TEXT collate nocase, LastName TEXT "
        "collate nocase, DOB INTEGER, Sex INTEGER, Settings BLOB, DateCreated INTEGER, "
        "DateUpdated INTEGER, DefaultChallengeLevel INTEGER, Email TEXT, Password TEXT, SyncUuid "
        "TEXT, TimeCorrection FLOAT(0), BRecent INTEGER, UserUuid TEXT, CloudStatus INTEGER, "
        "CloudLastSync INTEGER, PRIMARY KEY (UserUuid), UNIQUE (FirstName,LastName,Email)) ;");
}

double ClientTable::timeCorrectionAt(const QDateTime &instant)
{
    // Both wall-clock readings taken as if they were UTC, so their distance
    // is the zone offset whatever the dates are.
    const QDateTime utc = instant.toUTC();
    const QDateTime local = instant.toLocalTime();
    const qint64 utcWall = QDateTime(utc.date(), utc.time(), Qt::UTC).toSecsSinceEpoch();
    const qint64 localWall = QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
    // UTC minus local time, in hours: at 12:00 UTC and 14:00 local time the result is -2.0, and a
    // zone 5 hours behind UTC gives 5.0. Dividing by a floating-point number keeps half-hour
    // zones, such as -5.5.
    return double(utcWall - localWall) / 3600.0;
}

// An existing table is left as it is, whatever columns it has, which is why fromDatabase copes
// with missing ones. SQLite table names ignore case, so the search does too. A failed creation is
// shown to the user, and the construction goes on.
void ClientTable::createTable()
{
    if (m_database->tables(QSql::Tables).contains(QStringLiteral("User"), Qt::CaseInsensitive))
        return;
    QSqlQuery create(*m_database);
    if (!create.exec(createTableStatement())) {
        KyMsgBox::warning(nullptr, tr("Error creating User table"),
                          create.lastError().text() + QLatin1Char(' ') + createTableStatement(),
                          KyMsgBox::Ok);
    }
}

// Replaces the users of the model with the rows of the table, oldest first. A query that fails
// returns before the model is cleared, so the users loaded earlier stay.
bool ClientTable::fromDatabase()
{
    QSqlQuery query(*m_database);
    if (!query.prepare(QStringLiteral("SELECT * FROM User order by DateCreated")) ||
        !query.exec()) {
        const QSqlError error = query.lastError();
        KyMsgBox::warning(nullptr, tr("Error getting Client info"),
                          error.text() + QLatin1Char(' ') + errorNumber(error), KyMsgBox::Ok);
        Ky::error() << "bool ClientTable::fromDatabase()"
                    << "getting client info" << error << error.text();
        return false;
    }

    // The positions are looked up once by name, because "SELECT *" returns the columns in the
    // order of the file's own table. A name that is not there gives -1.
    const QSqlRecord columns = query.record();
    const int firstName = columns.indexOf(QStringLiteral("FirstName"));
    const int lastName = columns.indexOf(QStringLiteral("LastName"));
    const int email = columns.indexOf(QStringLiteral("Email"));
    const int dob = columns.indexOf(QStringLiteral("DOB"));
    const int sex = columns.indexOf(QStringLiteral("Sex"));
    const int created = columns.indexOf(QStringLiteral("DateCreated"));
    const int correction = columns.indexOf(QStringLiteral("TimeCorrection"));
    const int userUuid = columns.indexOf(QStringLiteral("UserUuid"));
    const int password = columns.indexOf(QStringLiteral("Password"));
    const int syncUuid = columns.indexOf(QStringLiteral("SyncUuid"));
    const int recent = columns.indexOf(QStringLiteral("BRecent"));
    const int settings = columns.indexOf(QStringLiteral("Settings"));
    const int updated = columns.indexOf(QStringLiteral("DateUpdated"));
    const int challenge = columns.indexOf(QStringLiteral("DefaultChallengeLevel"));
    const int cloudStatus = columns.indexOf(QStringLiteral("CloudStatus"));
    const int lastSync = columns.indexOf(QStringLiteral("CloudLastSync"));
    // A missing column reads like NULL: empty text or 0.
    const auto value = [&query](int index) { return index < 0 ? QVariant() : query.value(index); };

    m_userModel->clearUsers();
    bool passwordsStored = false;
    while (query.next()) {
        UserClass::ConstMembers identity;
        identity.firstName = value(firstName).toString();
        identity.lastName = value(lastName).toString();
        identity.email = value(email).toString();
        identity.dateOfBirth = value(dob).toInt();
        identity.sex = value(sex).toInt();
        identity.created = value(created).toInt();
        identity.timeCorrection = value(correction).toDouble();
        identity.userId = UserId(value(userUuid).toString());
        // The text is kept beside the decoded bytes because its being non-empty is the test: one
        // such row is enough to have the whole column blanked after the loop.
        const QString storedPassword = value(password).toString();
        identity.password = QByteArray::fromHex(storedPassword.toLatin1());
        passwordsStored = passwordsStored || !storedPassword.isEmpty();

        // Hides the function of the same name within the loop. Token and access right come from
        // the settings, the cloud password from the credential store, and none of them from this
        // row.
        bool readOnly = false;
        const QString token = getCloudToken(identity.userId, &readOnly);
        const UserClass user(identity, value(syncUuid).toString(), value(recent).toInt() != 0,
                             value(settings).toString(), value(updated).toInt(), token, readOnly,
                             value(challenge).toInt(),
                             UserClass::CloudStatus(value(cloudStatus).toInt()),
                             storedCloudPassword(identity.userId), value(lastSync).toInt());
        m_userModel->addUser(user, false);
    }
    // The read is ended before the same table is updated.
    query.finish();
    if (passwordsStored)
        blankStoredPasswords(*m_database);
    m_userModel->removeUser(-1);
    return true;
}

void ClientTable::blankStoredPasswords(QSqlDatabase &database)
{
    // Older versions kept password bytes here; nothing reads them any more.
    // secure_delete makes SQLite overwrite the old cells, so the file holds
    // no trace of them afterwards.
    if (!database.tables().contains(QStringLiteral("User"), Qt::CaseInsensitive))
        return;
    QSqlQuery pragma(database);
    // Stays invalid if the current setting cannot be read; the setting is then not put back at the
    // end.
    QVariant previous;
    if (pragma.exec(QStringLiteral("PRAGMA secure_delete")) && pragma.next())
        previous = pragma.value(0);
    pragma.finish();
    // Must come before the UPDATE, since the setting acts only on content that is deleted or
    // overwritten while it is on.
    pragma.exec(QStringLiteral("PRAGMA secure_delete = 1"));

    QSqlQuery blank(database);
    // The condition passes over NULL and empty text, so a second run changes no row. A failure is
    // only logged, and the caller carries on without hearing of it.
    bool ok = blank.prepare(
        QStringLiteral("UPDATE User SET Password = :empty WHERE length(Password) > 0"));
    if (ok) {
        blank.bindValue(QStringLiteral(":empty"), passwordValue(QByteArray()));
        ok = blank.exec();
    }
    if (!ok) {
        Ky::error() << "void ClientTable::blankStoredPasswords()"
                    << "Blanking stored passwords failed" << blank.lastError().text();
    }
    if (previous.isValid())
        pragma.exec(QStringLiteral("PRAGMA secure_delete = %1").arg(previous.toInt() ? 1 : 0));
}

// Writes to error only on failure; the pointer must not be null.
bool ClientTable::clearMostRecentMark(QSqlError *error)
{
    QSqlQuery clear(*m_database);
    if (clear.exec(kClearMostRecent))
        return true;
    *error = clear.lastError();
    return false;
}

// Writes the row, then the token, then the model, and returns false as soon as the row cannot be
// stored. The given user is not changed: the id, and possibly the token, are adjusted on a copy.
bool ClientTable::addUser(const UserClass &given)
{
    UserClass::ConstMembers identity = given.identity();
    // UserUuid is the primary key, so a user without an id gets a temporary one before the insert.
    // updateLocalCloudInfo can replace an id later.
    if (identity.userId.isNull())
        identity.userId = UserId::temporaryUserId();
    UserClass user(identity, given);

    bool readOnly = false;
    given.getCloudToken(&readOnly);
    // The token map belongs to the settings and not to one database file, so a token under this id
    // can stem from a user in another file. Storing a read-only entry would replace it, hence the
    // question.
    if (readOnly && !getCloudToken(user.userId(), nullptr).isEmpty()) {
        KyMsgBox box;
        box.custom(QMessageBox::Question, QString(),
                   tr("This user already exists, probably in a different kydb Kyrona database "
                      "file. If you enter this read-only user, it could cause problems trying to "
                      "open the regular account for this user. Are you sure you want to create "
                      "this account?"));
        box.addButton(tr("Add ReadOnly"), QMessageBox::ActionRole);
        QPushButton *regular = box.addButton(tr("Add Regular User"), QMessageBox::ActionRole);
        box.exec();
        // Any other way out of the box keeps the read-only token. The regular choice empties it,
        // so the token step further down is skipped and the stored entry survives.
        if (box.clickedButton() == regular)
            user.setCloudToken(QString(), false);
    }

    // Clearing the old mark and inserting the row go together: a failed
    // insert leaves the file as it was.
    const bool transaction = m_database->transaction();
    if (user.isMostRecent()) {
        QSqlError error;
        // A failed clearing is logged and does not stop the insert.
        if (!clearMostRecentMark(&error)) {
            Ky::error() << "bool ClientTable::addUser(const UserClass &)"
                        << "Update user failed!" << error << error.text();
        }
    }

    const QString statement = QStringLiteral(
        "INSERT INTO User (FirstName, LastName, Email, DOB, Sex, DefaultChallengeLevel, Settings, "
        "DateCreated, DateUpdated, Password, SyncUuid, TimeCorrection, BRecent, UserUuid) VALUES "
        "(:first, :last, :email, :dob, :sex, :challenge, :settings, :created, :updated, "
        ":password, :sync, :correction, :recent, :uuid)");
    // Used where the user brings no creation or update time, that is, where the value is 0.
    const qint64 opening = m_openingTime.toSecsSinceEpoch();
    const UserClass::ConstMembers &stored = user.identity();
    QSqlQuery insert(*m_database);
    bool inserted = insert.prepare(statement);
    if (inserted) {
        insert.bindValue(QStringLiteral(":first"), stored.firstName);
        insert.bindValue(QStringLiteral(":last"), stored.lastName);
        insert.bindValue(QStringLiteral(":email"), stored.email);
        insert.bindValue(QStringLiteral(":dob"), stored.dateOfBirth);
        insert.bindValue(QStringLiteral(":sex"), stored.sex);
        insert.bindValue(QStringLiteral(":challenge"), user.defaultChallenge());
        insert.bindValue(QStringLiteral(":settings"), user.settingsText());
        insert.bindValue(QStringLiteral(":created"),
                         stored.created ? qint64(stored.created) : opening);
        insert.bindValue(QStringLiteral(":updated"),
                         user.updated() ? qint64(user.updated()) : opening);
        insert.bindValue(QStringLiteral(":password"), passwordValue(stored.password));
        insert.bindValue(QStringLiteral(":sync"), user.syncId());
        insert.bindValue(QStringLiteral(":correction"), m_timeCorrection);
        insert.bindValue(QStringLiteral(":recent"), user.isMostRecent() ? 1 : 0);
        insert.bindValue(QStringLiteral(":uuid"), stored.userId.toString());
        inserted = insert.exec();
    }
    if (!inserted) {
        // The text is taken before the rollback, which also brings back the mark cleared above.
        const QString error = insert.lastError().text();
        if (transaction)
            m_database->rollback();
        KyMsgBox::warning(nullptr, tr("Error writing User"), error, KyMsgBox::Ok);
        Ky::error() << "bool ClientTable::addUser(const UserClass &)"
                    << "writing user" << statement << error;
        return false;
    }
    if (transaction && !m_database->commit()) {
        // Read before the rollback, which can set an error of its own on the connection.
        const QString error = m_database->lastError().text();
        m_database->rollback();
        KyMsgBox::warning(nullptr, tr("Error writing User"), error, KyMsgBox::Ok);
        Ky::error() << "bool ClientTable::addUser(const UserClass &)"
                    << "writing user" << error;
        return false;
    }

    // A user without a token leaves the entry that a user of the same id in
    // another database relies on.
    bool storedReadOnly = false;
    const QString token = user.getCloudToken(&storedReadOnly);
    if (!token.isEmpty())
        updateCloudToken(user.userId(), token, storedReadOnly);
    // The model learns of the user last, once the row is stored, so a failed insert or commit
    // leaves no entry behind in the model.
    m_userModel->addUser(user, true);
    return true;
}

// Rewrites the row found by the user's id and never changes the id itself; updateLocalCloudInfo
// does that. Failures are logged and returned, with no message box, unlike in addUser.
bool ClientTable::updateUser(const UserClass &user)
{
    const QString statement = QStringLiteral(
        "UPDATE User SET FirstName = :first, SyncUuid = :sync, DateCreated = :created, "
        "DateUpdated = :updated, DefaultChallengeLevel = :challenge, DOB = :dob, Email = :email, "
        "LastName = :last, Password = :password, Settings = :settings, Sex = :sex, "
        "TimeCorrection = :correction, BRecent = :recent, CloudStatus = :cloudStatus, "
        "CloudLastSync = :lastSync WHERE UserUuid = :uuid");
    const UserClass::ConstMembers &identity = user.identity();
    QSqlQuery update(*m_database);
    bool ok = update.prepare(statement);
    if (ok) {
        update.bindValue(QStringLiteral(":first"), identity.firstName);
        update.bindValue(QStringLiteral(":sync"), user.syncId());
        update.bindValue(QStringLiteral(":created"), time64(identity.created));
        update.bindValue(QStringLiteral(":updated"), time64(user.updated()));
        update.bindValue(QStringLiteral(":challenge"), user.defaultChallenge());
        update.bindValue(QStringLiteral(":dob"), identity.dateOfBirth);
        update.bindValue(QStringLiteral(":email"), identity.email);
        update.bindValue(QStringLiteral(":last"), identity.lastName);
        update.bindValue(QStringLiteral(":password"), passwordValue(identity.password));
        update.bindValue(QStringLiteral(":settings"), user.settingsText());
        update.bindValue(QStringLiteral(":sex"), identity.sex);
        update.bindValue(QStringLiteral(":correction"), identity.timeCorrection);
        update.bindValue(QStringLiteral(":recent"), user.isMostRecent() ? 1 : 0);
        update.bindValue(QStringLiteral(":cloudStatus"), int(user.cloudStatus()));
        update.bindValue(QStringLiteral(":lastSync"), time64(user.lastCloudSync()));
        update.bindValue(QStringLiteral(":uuid"), identity.userId.toString());
        ok = update.exec();
    }
    if (!ok) {
        Ky::warn() << "Error updating User" << update.lastError().text();
        return false;
    }
    // SQLite counts matched rows even when their values stay the same, so 0 means that no row has
    // this id and not that nothing changed.
    if (update.numRowsAffected() < 1) {
        Ky::warn() << "Error updating User"
                   << "no row has the user's id" << identity.userId.toString();
        return false;
    }

    bool readOnly = false;
    const QString token = user.getCloudToken(&readOnly);
    // An empty token leaves the stored entry alone, as in addUser; removing one is the work of
    // deleteCloudtoken.
    if (!token.isEmpty())
        updateCloudToken(identity.userId, token, readOnly);
    return true;
}

// A null pointer is ignored, and the result of the update is dropped; a failure shows only in the
// log.
void ClientTable::onUpdateUser(const UserClass *user)
{
    if (user)
        updateUser(*user);
}

// Moves the mark of the most recent user to the given one. The pointer must not be null, but the
// id may be: a null id means that no user is current, and then the old mark is only cleared.
void ClientTable::makeMostRecent(UserClass *user)
{
    const UserId id = user->userId();
    // A disagreement between the user object and this call is only logged; the mark is moved all
    // the same.
    if (!id.isNull() && !user->isMostRecent()) {
        Ky::error() << "void ClientTable::makeMostRecent(UserClass *)"
                    << "Expected UserClass to be set recent";
    }
    // Choosing the same user again costs no write. A null id is not caught here and clears the
    // mark each time.
    if (!id.isNull() && id == m_mostRecentId)
        return;
    m_mostRecentId = id;
    // A read-only file keeps its stored choice; this run's lives here only.
    if (readOnly(*m_database))
        return;

    QSqlQuery clear(*m_database);
    if (!clear.exec(kClearMostRecent)) {
        const QSqlError error = clear.lastError();
        KyMsgBox::warning(nullptr, tr("Error updating User"),
                          error.text() + QLatin1Char(' ') + errorNumber(error), KyMsgBox::Ok);
        Ky::error() << "void ClientTable::makeMostRecent(UserClass *)"
                    << "Update User failed!" << error << error.text();
    }
    if (id.isNull())
        return;

    const QString statement = QStringLiteral("UPDATE User SET BRecent = 1 WHERE UserUuid = :uuid");
    QSqlQuery mark(*m_database);
    bool ok = mark.prepare(statement);
    if (ok) {
        mark.bindValue(QStringLiteral(":uuid"), id.toString());
        ok = mark.exec();
    }
    if (!ok) {
        const QSqlError error = mark.lastError();
        KyMsgBox::warning(nullptr, tr("Error updating User"), error.text(), KyMsgBox::Ok);
        Ky::error() << "void ClientTable::makeMostRecent(UserClass *)" << error << statement;
    }
}

// Tells whether a row with this name and address exists. A caller that edits a user passes that
// user's id as leaveOut, since the row would otherwise match itself.
bool ClientTable::findUser(const QString &firstName, const QString &lastName, const QString &email,
                           UserId leaveOut)
{
    // Only a null first name ends the search here; an empty one is looked up like any other.
    if (firstName.isNull())
        return false;
    // Exact comparisons without regard to case: a "%" or "_" in a name or an
    // address is an ordinary character.
    QString statement = QStringLiteral(
        "SELECT count(*) FROM User WHERE FirstName = :first COLLATE NOCASE AND LastName = :last "
        "COLLATE NOCASE AND Email = :email COLLATE NOCASE");
    // The placeholder and its value depend on the same test, so the text and the bindings stay in
    // step.
    if (!leaveOut.isNull())
        statement += QStringLiteral(" AND UserUuid != :leaveOut");
    QSqlQuery query(*m_database);
    if (!query.prepare(statement))
        return false;
    query.bindValue(QStringLiteral(":first"), firstName);
    query.bindValue(QStringLiteral(":last"), lastName);
    query.bindValue(QStringLiteral(":email"), email);
    if (!leaveOut.isNull())
        query.bindValue(QStringLiteral(":leaveOut"), leaveOut.toString());
    // A failed query gives the same answer as no match, so false does not prove that the user is
    // absent.
    return query.exec() && query.next() && query.value(0).toInt() > 0;
}

// Several users may share an address, as only the names and the address together are unique. The
// query sets no order, so which of them is returned is not fixed. A failure, no match and a NULL
// id all give an empty UserId.
UserId ClientTable::email2Uuid(const QString &email)
{
    QSqlQuery query(*m_database);
    if (!query.prepare(QStringLiteral("SELECT UserUuid FROM User WHERE Email = :email COLLATE "
                                      "NOCASE")))
        return UserId();
    query.bindValue(QStringLiteral(":email"), email);
    if (!query.exec() || !query.next() || query.value(0).isNull())
        return UserId();
    return UserId(query.value(0).toString());
}

// Reads both forms an entry can have. A user without an entry gives an empty token, and readOnly
// may be null when the caller does not need it.
QString ClientTable::getCloudToken(const UserId &id, bool *readOnly)
{
    // Set first, so the caller gets a defined value on each path below.
    if (readOnly)
        *readOnly = false;
    const QVariant entry = readTokenMap().value(id.toString());
    // In this form the token is returned as stored, so one that happens to end in "R" keeps its
    // last letter.
    if (entry.userType() == QMetaType::QVariantMap) {
        const QVariantMap fields = entry.toMap();
        if (readOnly)
            *readOnly = fields.value(kReadOnlyField).toBool();
        return fields.value(kTokenField).toString();
    }
    // The older form: the token with "R" appended for read-only access.
    QString token = entry.toString();
    // "abcR" gives the token "abc" with read-only access, and "abc" gives "abc" without it.
    if (!token.isEmpty() && token.endsWith(QLatin1Char('R'))) {
        token.chop(1);
        if (readOnly)
            *readOnly = true;
    }
    return token;
}

void ClientTable::updateCloudToken(const UserId &id, const QString &token, bool readOnly)
{
    bool storedReadOnly = false;
    // An equal token with equal access is not written again, so an entry of the older form stays
    // in that form until one of the two changes.
    if (getCloudToken(id, &storedReadOnly) == token && storedReadOnly == readOnly)
        return;
    QVariantMap map = readTokenMap();
    map.insert(id.toString(), tokenEntry(token, readOnly));
    writeTokenMap(map);
}

void ClientTable::deleteCloudtoken(const UserId &id)
{
    QVariantMap map = readTokenMap();
    // The settings are written only if there was an entry. The cloud password is a separate item
    // and is not removed here.
    if (map.remove(id.toString()) > 0)
        writeTokenMap(map);
}

// For an id of another kind readOnly is not written, so the caller has to give it a value
// beforehand.
bool ClientTable::isCloudAndHasToken(const UserId &id, bool *readOnly)
{
    if (id.kind() != UserId::CloudUser)
        return false;
    return !getCloudToken(id, readOnly).isEmpty();
}

// Changes a user's id: currentId is the one the row has now, and the user already carries the new
// one. The row goes first; if that fails, token and password stay under the old id, where the row
// still is.
bool ClientTable::updateLocalCloudInfo(const UserClass &user, const UserId currentId)
{
    if (!updateLocalCloudRow(user, currentId))
        return false;
    moveCloudToken(currentId, user.userId());
    return true;
}

bool ClientTable::updateLocalCloudRow(const UserClass &user, const UserId &currentId)
{
    QSqlQuery update(*m_database);
    // The update changes the primary key. If another row already has the new id, SQLite refuses it
    // and the call ends in the error branch below.
    bool ok = update.prepare(
        QStringLiteral("UPDATE User SET UserUuid = :uuid, CloudStatus = :cloudStatus, "
                       "DateUpdated = :updated, CloudLastSync = :lastSync WHERE UserUuid = "
                       ":current"));
    if (ok) {
        update.bindValue(QStringLiteral(":uuid"), user.userId().toString());
        update.bindValue(QStringLiteral(":cloudStatus"), int(user.cloudStatus()));
        update.bindValue(QStringLiteral(":updated"), time64(user.updated()));
        update.bindValue(QStringLiteral(":lastSync"), time64(user.lastCloudSync()));
        update.bindValue(QStringLiteral(":current"), currentId.toString());
        ok = update.exec();
    }
    if (!ok) {
        const QString error = update.lastError().text();
        KyMsgBox::warning(nullptr, tr("Error updating User Nubo info"), error, KyMsgBox::Ok);
        Ky::error() << "void ClientTable::updateLocalCloudInfo(const UserClass &, const UserId)"
                    << QStringLiteral("Updating User Nubo info") << error;
        return false;
    }
    // The statement ran but matched nothing, so there is no moved row for the token to follow.
    if (update.numRowsAffected() < 1) {
        Ky::warn() << "void ClientTable::updateLocalCloudInfo(const UserClass &, const UserId)"
                   << "no row has the user's id" << currentId.toString();
        return false;
    }
    return true;
}

void ClientTable::moveCloudToken(const UserId &from, const UserId &to)
{
    // With equal ids the password would be stored and then deleted under the same key.
    if (from == to)
        return;
    const QString password = storedCloudPassword(from);
    if (!password.isEmpty()) {
        // The new item is written before the old one is removed, so a stop between the two leaves
        // the password under both ids and not under neither.
        storeCloudPassword(to, password);
        deleteCloudPassword(from);
    }
    bool readOnly = false;
    const QString token = getCloudToken(from, &readOnly);
    // Without a token to move the map stays as it is, including an entry the new id may already
    // have.
    if (token.isEmpty())
        return;
    // One write of the whole map, so the token is never only half moved.
    QVariantMap map = readTokenMap();
    map.remove(from.toString());
    map.insert(to.toString(), tokenEntry(token, readOnly));
    writeTokenMap(map);
}

// An empty result stands for a null id, for a missing item and for an empty one alike; the caller
// cannot tell them apart.
QString ClientTable::storedCloudPassword(const UserId &id)
{
    if (id.isNull())
        return QString();
    const std::optional<QByteArray> stored =
        CredentialStore(kCredentialService).read(cloudPasswordKey(id));
    return stored ? QString::fromUtf8(*stored) : QString();
}

void ClientTable::storeCloudPassword(const UserId &id, const QString &password)
{
    // An empty password is ignored and does not erase a stored one; deleteCloudPassword is there
    // for that. A null id names no user whose item could be written.
    if (id.isNull() || password.isEmpty())
        return;
    CredentialStore(kCredentialService).write(cloudPasswordKey(id), password.toUtf8());
}

void ClientTable::deleteCloudPassword(const UserId &id)
{
    if (!id.isNull())
        CredentialStore(kCredentialService).remove(cloudPasswordKey(id));
}
