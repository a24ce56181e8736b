/*
 * Holds the users of a database in memory as a list of owned records, with display names and best
 * achievements kept beside it under the id as text. Lookups go by index, id, address or device,
 * and some give a shared default user instead of null. Setters find their record through target(),
 * change it in place and then signal the change or write it to the client table. updateUser()
 * instead swaps in a new record, and when the id changes it first moves the stored rows within one
 * transaction. Removed records are set aside, not freed, until the model goes.
 */
#include "usermodel.h"
#include "usermodelhost.h"

#include "assessmenttable.h"
#include "clienttable.h"
#include "kylog.h"
#include "kymsgbox.h"

#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

// The id a handheld reports when it has none of its own.
const QString kDeviceWithoutId = QStringLiteral("ffffffffffffffffffffffffffffffff");

// The session and journal moves report their own failures but hand back
// none: a row still filed under the old id tells that the move failed.
bool nothingLeftAt(QSqlDatabase &database, const char *table, const UserId &oldId)
{
    // A table name can't be a bound value, so it is put into the text; callers pass fixed
    // literals. The id is bound.
    QSqlQuery query(database);
    bool ok = query.prepare(
        QStringLiteral("SELECT count(*) FROM %1 WHERE UserUuid = :old").arg(QLatin1String(table)));
    if (ok) {
        query.bindValue(QStringLiteral(":old"), oldId.toString());
        // A query that fails counts as rows left behind, so the caller undoes the move rather than
        // trusting an unknown result.
        ok = query.exec() && query.next() && query.value(0).toInt() == 0;
    }
    return ok;
}

bool moveSessions(UserModelHost &store, QSqlDatabase &database, const UserId &oldId,
                  const UserId &newId)
{
    return store.moveUserSessions(oldId, newId) && nothingLeftAt(database, "Session", oldId);
}

} // namespace

UserModel::UserModel(UserModelHost *controller)
    : m_controller(controller)
{}

UserModel::~UserModel()
{
    // A record is in one of the two lists at a time, since removal takes it out of the first
    // before or as it joins the second, so nothing is freed twice.
    qDeleteAll(m_users);
    qDeleteAll(m_retired);
}

UserClass *UserModel::userAt(int index) const
{
    // -1 is the accepted way to ask for no user and passes silently; other indexes outside the
    // list are logged. Both give the shared default user, so the result is never null.
    if (index == -1)
        return &m_defaultUser;
    if (index < -1 || index >= m_users.size()) {
        Ky::debug() << "asking for non-existent user" << index;
        return &m_defaultUser;
    }
    return m_users.at(index);
}

// The strict counterpart of userAt(): an index outside the list, -1 included, gives null, so
// callers can tell a real record from none.
UserClass *UserModel::ptrUserAt(int index) const
{
    return index >= 0 && index < m_users.size() ? m_users.at(index) : nullptr;
}

UserId UserModel::userIdx2userId(int index) const
{
    const UserClass *user = ptrUserAt(index);
    return user ? user->userId() : UserId();
}

int UserModel::Uuid2Idx(const UserId &id) const
{
    for (int i = 0; i < m_users.size(); ++i) {
        if (m_users.at(i)->userId() == id)
            return i;
    }
    return -1;
}

// An unknown id gives the shared default user, not null. Code that has to know whether the user
// exists asks Uuid2Idx() for -1.
UserClass *UserModel::Uuid2User(const UserId &id) const
{
    const int index = Uuid2Idx(id);
    return index < 0 ? &m_defaultUser : m_users.at(index);
}

UserClass *UserModel::userBySyncUuid(const QString &syncId, int *index) const
{
    // Set first, so that the caller reads -1 on each path that finds nobody.
    if (index)
        *index = -1;
    // Users without a device hold an empty id, and an empty search would otherwise match the first
    // of them.
    if (syncId.isEmpty())
        return nullptr;
    for (int i = 0; i < m_users.size(); ++i) {
        if (m_users.at(i)->syncId() == syncId) {
            if (index)
                *index = i;
            return m_users.at(i);
        }
    }
    return nullptr;
}

UserClass *UserModel::email2User(const QString &email) const
{
    // Searched from the end: if two users share an address, the one later in the list is found.
    for (int i = m_users.size() - 1; i >= 0; --i) {
        if (m_users.at(i)->identity().email.compare(email, Qt::CaseInsensitive) == 0)
            return m_users.at(i);
    }
    return nullptr;
}

// Compares with the stored display name, exactly and with case. For a user whose name was extended
// by the address, only the extended form matches.
int UserModel::userIdxByFirstLast(const QString &name) const
{
    for (int i = 0; i < m_users.size(); ++i) {
        if (m_names.value(m_users.at(i)->userId().toString()) == name)
            return i;
    }
    return -1;
}

QString UserModel::getName(const UserId &id) const
{
    return m_names.value(id.toString());
}

QString UserModel::getFirstAndLastNameOrEmail(int index) const
{
    const UserClass *user = ptrUserAt(index);
    return user ? getName(user->userId()) : QString();
}

int UserModel::getRecentIdx() const
{
    for (int i = 0; i < m_users.size(); ++i) {
        if (m_users.at(i)->isMostRecent())
            return i;
    }
    return -1;
}

bool UserModel::bShowBreath(UserClass *user) const
{
    const UserClass *record = target(user);
    return record && record->breathPacerShown();
}

int UserModel::getMaxAchievement(const UserId &id) const
{
    return m_bestAchievements.value(id.toString(), 0);
}

QString UserModel::sortKey(int index) const
{
    return getName(m_users.at(index)->userId()).toCaseFolded();
}

// Gives the index after which a new user belongs. With the keys "anna" and "carl", "Bob" folds to
// "bob", the first greater key is at 1 and the result is 0, so addUser() inserts at 1. A name
// before all others gives -1, and one with no greater key gives the last index. Equal keys place
// the newcomer behind those already there.
int UserModel::prevUser(const UserClass &user) const
{
    const QString key = user.getFirstAndLastNameOrEmail(false).toCaseFolded();
    for (int i = 0; i < m_users.size(); ++i) {
        if (sortKey(i) > key)
            return i - 1;
    }
    return m_users.size() - 1;
}

bool UserModel::nameTaken(const QString &name) const
{
    for (const QString &entry : m_names) {
        if (entry == name)
            return true;
    }
    return false;
}

UserClass *UserModel::addUser(const UserClass &user, bool notify)
{
    UserClass::ConstMembers identity = user.identity();
    if (identity.userId.isNull())
        identity.userId = UserId::temporaryUserId();

    // Remembered by id before the insertion, because the index may point at another user
    // afterwards.
    const UserId current = userIdx2userId(m_currentIdx);
    const bool hadCurrent = m_currentIdx >= 0 && m_currentIdx < m_users.size();

    auto *record = new UserClass(identity, user);
    const int index = prevUser(*record) + 1;
    m_users.insert(index, record);

    if (user.isMostRecent()) {
        m_currentIdx = index;
    } else if (hadCurrent) {
        // An insertion at or before the current index pushes the current user one place on: with
        // current 2 and an insertion at 1 or 2 it is now at 3. An insertion behind it leaves the
        // index right.
        if (m_users.at(m_currentIdx)->userId() != current) {
            if (m_currentIdx + 1 < m_users.size() &&
                m_users.at(m_currentIdx + 1)->userId() == current)
                ++m_currentIdx;
            else
                m_currentIdx = Uuid2Idx(current);
        }
    }

    // Same names are told apart by their e-mail addresses, both the new
    // user's and the earlier holder's.
    QString name = user.getFirstAndLastNameOrEmail(false);
    if (nameTaken(name))
        name = user.getFirstAndLastNameOrEmail(true);
    if (nameTaken(name)) {
        for (auto it = m_names.begin(); it != m_names.end(); ++it) {
            if (it.value() == name) {
                it.value() = Uuid2User(UserId(it.key()))->getFirstAndLastNameOrEmail(true);
                break;
            }
        }
    }
    m_names.insert(identity.userId.toString(), name);

    if (notify)
        emit usersChanged();
    return m_currentIdx == -1 ? &m_defaultUser : record;
}

// A null oldId means that the id stays the same. With touch false the record keeps the update time
// it came with.
bool UserModel::updateUser(const UserClass &user, UserId oldId, bool touch)
{
    if (oldId.isNull())
        oldId = user.userId();
    const int index = Uuid2Idx(oldId);
    if (index < 0) {
        Ky::warn() << "Internal Error:  Updating non-existent user";
        return false;
    }

    // `user` may be the very record being replaced: the new one is complete
    // before the old one goes.
    auto fresh = std::make_unique<UserClass>(user.identity(), user);
    if (touch)
        fresh->setUpdated(std::time(nullptr));
    const UserId newId = fresh->userId();
    const bool idChanged = oldId != newId;
    // The stored rows move before the list is touched, so a failed move leaves the old record, its
    // name and its id in place.
    if (idChanged && !moveUserData(*fresh, oldId))
        return false;

    // The new record takes the same index, so m_currentIdx still means the same user. The old one
    // is freed on return, after the signals below; pointers to it are invalid from then on, so
    // callers should keep ids.
    std::unique_ptr<UserClass> old(m_users.at(index));
    m_users[index] = fresh.release();
    UserClass *record = m_users.at(index);

    if (idChanged) {
        m_bestAchievements.insert(newId.toString(), m_bestAchievements.value(oldId.toString(), 0));
        m_bestAchievements.remove(oldId.toString());
    }

    // The user's own entry goes first, otherwise an unchanged name would look taken and get the
    // address added.
    m_names.remove(oldId.toString());
    QString name = record->getFirstAndLastNameOrEmail(false);
    if (nameTaken(name))
        name = record->getFirstAndLastNameOrEmail(true);
    m_names.insert(newId.toString(), name);

    emit updateUserSignal(record);
    ClientTable *table = clientTable();
    if (!table || !table->updateUser(*record))
        return false;
    // The controller hears of the new id only after the client table has accepted the record.
    if (idChanged && m_controller)
        m_controller->onUserIdChanged(oldId, newId);
    emit usersChanged();
    return true;
}

bool UserModel::moveUserData(const UserClass &user, const UserId &oldId)
{
    ClientTable *table = clientTable();
    if (!table) {
        Ky::warn() << "bool UserModel::moveUserData(const UserClass &, const UserId &)"
                   << "no open database: the user's id stays" << oldId.toString();
        return false;
    }
    // clientTable() gives null without a controller, so the check above also covers this use of
    // m_controller.
    QSqlDatabase &database = *m_controller->database();
    const UserId newId = user.userId();
    if (!database.transaction()) {
        Ky::error() << "bool UserModel::moveUserData(const UserClass &, const UserId &)"
                    << "cannot begin the id change" << database.lastError().text();
        return false;
    }

    // Each step reports its own failure; the first one undoes them all.
    const bool moved = moveSessions(*m_controller, database, oldId, newId) &&
                       table->updateLocalCloudRow(user, oldId) &&
                       moveJournal(database, oldId, newId) &&
                       KyAssess::AssessmentTable::changeUserId(database, oldId, newId);
    // A failed step skips the commit. The error text is read before the rollback, which may
    // replace it.
    if (!moved || !database.commit()) {
        const QString error = database.lastError().text();
        database.rollback();
        Ky::error() << "bool UserModel::moveUserData(const UserClass &, const UserId &)"
                    << "id change undone, the user keeps" << oldId.toString() << error;
        return false;
    }
    // The token is moved without the database handle and so is not covered by the rollback; it
    // follows only once the new id is committed.
    ClientTable::moveCloudToken(oldId, newId);
    return true;
}

bool UserModel::moveJournal(QSqlDatabase &database, const UserId &oldId, const UserId &newId) const
{
    // A file without a journal has nothing to move, and none is made here.
    if (!database.tables(QSql::Tables).contains(QStringLiteral("Journal"), Qt::CaseInsensitive))
        return true;
    // Reached only when the table exists, as the count would fail on a missing one and undo the
    // whole id change.
    return m_controller->moveUserJournal(oldId, newId) && nothingLeftAt(database, "Journal", oldId);
}

// Removes what is stored for the user but leaves the list alone; taking the record out is the job
// of removeUser(). False means that the rows were kept.
bool UserModel::deleteUserData(const UserId &id)
{
    static const char signature[] = "bool UserModel::deleteUserData(const UserId &)";
    if (!m_controller || !m_controller->primaryTable()) {
        Ky::warn() << signature << "no open database: the user stays" << id.toString();
        return false;
    }
    QSqlDatabase &database = *m_controller->database();
    if (!database.transaction()) {
        Ky::error() << signature << "cannot begin the removal" << database.lastError().text();
        return false;
    }
    QString failure = QStringLiteral("Error deleting user\n");
    const bool removed = m_controller->deleteUserSessions(id, &failure) &&
                         m_controller->deleteUserJournals(id) &&
                         KyAssess::AssessmentTable::deleteForUser(database, id);
    // If all steps went through, it was the commit that failed, and only then is the database's
    // own error added to the message.
    if (!removed || !database.commit()) {
        if (removed)
            failure += database.lastError().text();
        database.rollback();
        Ky::error() << signature << "removal undone, the user keeps its data" << id.toString()
                    << failure;
        KyMsgBox::warning(nullptr, QString(), failure, KyMsgBox::Ok);
        return false;
    }
    // The account's token and password would outlive every row they
    // belonged to.
    ClientTable::deleteCloudtoken(id);
    ClientTable::deleteCloudPassword(id);
    return true;
}

void UserModel::removeUser(int index)
{
    if (index >= 0 && index < m_users.size()) {
        // Kept rather than deleted, so pointers handed out earlier stay valid until the model is
        // destroyed.
        m_retired.append(m_users.takeAt(index));
        // The current user keeps its place in the list.
        if (index < m_currentIdx)
            --m_currentIdx;
        else if (index == m_currentIdx)
            m_currentIdx = -1;
    }
    emit usersChanged();
}

void UserModel::clearUsers()
{
    m_retired.append(m_users);
    m_users.clear();
    m_currentIdx = -1;
}

void UserModel::setCurrentIdx(int index)
{
    // -1 is valid and means no current user. A rejected index leaves the current user as it was
    // and sends no signal.
    if (index < -1 || index >= m_users.size()) {
        Ky::warn() << "void UserModel::setCurrentIdx(int)"
                   << "invalid userId" << index;
        return;
    }
    m_currentIdx = index;
    emit changeCurrentUser(index);
}

void UserModel::setbRecent(int index)
{
    for (UserClass *user : qAsConst(m_users))
        user->setMostRecent(false);
    ClientTable *table = clientTable();
    UserClass *user = ptrUserAt(index);
    if (user) {
        user->setMostRecent(true);
        if (table)
            table->makeMostRecent(user);
    } else if (table) {
        // Without a user at this index the table is given a default-built one, so it is called in
        // both cases.
        UserClass none;
        table->makeMostRecent(&none);
    }
}

void UserModel::setEmail(const UserId &id, const QString &email)
{
    const UserClass *user = Uuid2User(id);
    UserClass::ConstMembers identity = user->identity();
    identity.email = email;
    const UserClass changed(identity, *user);
    updateUser(changed, id, false);
}

void UserModel::setSyncUuid(int index, const QString &syncId)
{
    if (syncId.isEmpty() || syncId == kDeviceWithoutId)
        return;
    UserClass *user = target(index);
    if (!user)
        return;
    // One device belongs to one user at most.
    UserClass *holder = userBySyncUuid(syncId, nullptr);
    // The holder lets go before the new owner is set. If both are the same user, the id is cleared
    // and set again, with a signal for each step.
    if (holder) {
        holder->setSyncId(QString());
        emit updateUserSignal(holder);
    }
    user->setSyncId(syncId);
    emit updateUserSignal(user);
}

void UserModel::clearDeviceId()
{
    UserClass *user = target(-1);
    if (!user)
        return;
    user->setSyncId(QString());
    emit updateUserSignal(user);
}

void UserModel::setLocalPassword(const QString &password, UserClass *user)
{
    if (UserClass *record = target(user))
        record->setLocalPassword(password);
}

void UserModel::setPromptCloudUpgrade(int index, bool prompt)
{
    if (UserClass *user = target(index)) {
        user->setPromptUpgradeFlag(prompt);
        emit updateUserSignal(user);
    }
}

void UserModel::setAutoShowCloud(int index, bool show)
{
    if (UserClass *user = target(index)) {
        user->setAutoShowCloud(show);
        emit updateUserSignal(user);
    }
}

void UserModel::setShowBreath(bool show, int index)
{
    if (UserClass *user = target(index)) {
        user->setBreathPacerShown(show);
        emit updateUserSignal(user);
    }
}

void UserModel::setBreathCycleTimeMSecs(std::chrono::duration<double> cycle, int index)
{
    if (UserClass *user = target(index)) {
        user->setBreathCycleTime(cycle.count());
        emit updateUserSignal(user);
    }
}

void UserModel::setDefaultChallenge(int index, ChallengeLevel level)
{
    if (UserClass *user = target(index)) {
        user->setDefaultChallenge(level);
        user->setUpdated(std::time(nullptr));
        emit updateUserSignal(user);
    }
}

void UserModel::setCloudToken(const QString &token, UserClass *user, bool readOnly)
{
    UserClass *record = target(user);
    if (!record)
        return;
    // An empty token is stored too, but only a non-empty one is signalled.
    record->setCloudToken(token, readOnly);
    if (!token.isEmpty())
        emit updateUserSignal(record);
}

void UserModel::setCloudStatus(UserClass::CloudStatus status, int index)
{
    UserClass *user = target(index);
    if (!user)
        return;
    user->setCloudStatus(status);
    storeCloudFields(*user);
}

void UserModel::setCloudLastSync(time_t when, int index)
{
    UserClass *user = target(index);
    if (!user)
        return;
    user->setLastCloudSync(when);
    storeCloudFields(*user);
}

// Writes only the cloud fields through the table and emits no signal; without an open table the
// change stays in memory.
void UserModel::storeCloudFields(const UserClass &user)
{
    if (ClientTable *table = clientTable())
        table->updateLocalCloudInfo(user, user.userId());
}

ClientTable *UserModel::clientTable() const
{
    return m_controller ? m_controller->clientTable() : nullptr;
}

void UserModel::resetUserToLocalFromCloud(UserClass *user)
{
    if (!user)
        return;
    // Copied before the update, which frees the record; the caller's pointer must not be used
    // afterwards. The temporary id makes updateUser() move the user's stored data along.
    const UserId oldId = user->userId();
    UserClass::ConstMembers identity = user->identity();
    identity.userId = UserId::temporaryUserId();
    const UserClass local(identity, *user);
    updateUser(local, oldId, false);
}

void UserModel::setMaxAchievement(const UserId &id, int achievement)
{
    // An id not seen before starts at 0, so a negative value is never stored. With 5 stored, 3
    // changes nothing and 7 replaces it.
    int &best = m_bestAchievements[id.toString()];
    if (achievement > best)
        best = achievement;
}

UserClass *UserModel::target(int index) const
{
    // -1 stands for the current user here, unlike in ptrUserAt(). If there is no current user
    // either, the result is null and the setters do nothing.
    return ptrUserAt(index == -1 ? m_currentIdx : index);
}

UserClass *UserModel::target(UserClass *user) const
{
    // A given pointer is used as it is, without a check that it belongs to the list; null means
    // the current user.
    return user ? user : ptrUserAt(m_currentIdx);
}
