#pragma once

#include "userclass.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class ClientTable;
class UserModelHost;
class QSqlDatabase;

// The users of one open database in display order, and the current user.
// The list owns its records; everything outside reads them and changes them
// only through the list. When a user's id changes, every row of that user
// moves to the new id in one transaction.
class UserModel : public QObject
{
    Q_OBJECT
public:
    explicit UserModel(UserModelHost *controller);
    ~UserModel() override;

    int size() const { return m_users.size(); }
    int currentIdx() const { return m_currentIdx; }

    UserClass *userAt(int index) const;
    UserClass *ptrUserAt(int index) const;
    UserId userIdx2userId(int index) const;
    int Uuid2Idx(const UserId &id) const;
    UserClass *Uuid2User(const UserId &id) const;
    UserClass *userBySyncUuid(const QString &syncId, int *index) const;
    UserClass *email2User(const QString &email) const;
    int userIdxByFirstLast(const QString &name) const;
    QString getName(const UserId &id) const;
    QString getFirstAndLastNameOrEmail(int index) const;
    int getRecentIdx() const;
    bool bShowBreath(UserClass *user) const;
    int getMaxAchievement(const UserId &id) const;
    int prevUser(const UserClass &user) const;

    UserClass *addUser(const UserClass &user, bool notify);
    bool updateUser(const UserClass &user, UserId oldId, bool touch);
    // Removes the user's sessions, row, journal entries and assessments in
    // one transaction, then its cloud token; a failure is shown and leaves
    // every row. The list entry stays: removeUser takes it out.
    bool deleteUserData(const UserId &id);
    void removeUser(int index);
    void clearUsers();
    void setCurrentIdx(int index);
    void setbRecent(int index);
    void setEmail(const UserId &id, const QString &email);
    void setSyncUuid(int index, const QString &syncId);
    void clearDeviceId();
    void setLocalPassword(const QString &password, UserClass *user);
    void setPromptCloudUpgrade(int index, bool prompt);
    void setAutoShowCloud(int index, bool show);
    void setShowBreath(bool show, int index);
    void setBreathCycleTimeMSecs(std::chrono::duration<double> cycle, int index);
    void setDefaultChallenge(int index, ChallengeLevel level);
    void setCloudToken(const QString &token, UserClass *user, bool readOnly);
    void setCloudStatus(UserClass::CloudStatus status, int index);
    void setCloudLastSync(time_t when, int index);
    void resetUserToLocalFromCloud(UserClass *user);
    void setMaxAchievement(const UserId &id, int achievement);

signals:
    void updateUserSignal(const UserClass *user);
    void changeCurrentUser(int index);
    void usersChanged();

private:
    // The record an index setter acts on: -1 stands for the current user;
    // null when there is none.
    UserClass *target(int index) const;
    UserClass *target(UserClass *user) const;
    QString sortKey(int index) const;
    ClientTable *clientTable() const;
    // Writes the record's cloud status and last sync to its row.
    void storeCloudFields(const UserClass &user);
    // True when some names entry equals `name`.
    bool nameTaken(const QString &name) const;
    // Moves the user's sessions, row, journal entries and assessments from
    // `oldId` to the record's id, all or nothing; the token follows once
    // the rows have moved.
    bool moveUserData(const UserClass &user, const UserId &oldId);
    bool moveJournal(QSqlDatabase &database, const UserId &oldId, const UserId &newId) const;

    UserModelHost *m_controller;
    QList<UserClass *> m_users;
    int m_currentIdx = -1;
    // Handed out for records that do not exist; callers may write to it.
    mutable UserClass m_defaultUser;
    // Records taken out by removeUser and clearUsers stay alive with the
    // list, since windows may still point at them until they refresh.
    QList<UserClass *> m_retired;
    QMap<QString, QString> m_names;
    QMap<QString, int> m_bestAchievements;
};
