#pragma once

#include "testenvironment.h"
#include "userclass.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class DocumentController;
class QDialog;
class UserForm;
class PreferencesModel;

// A settings store installed for the users' records and tokens, with an
// empty token map, and a user database file in a scratch folder that tests
// open through a real document controller and check with raw statements.
class UsersFixture
{
public:
    UsersFixture();
    ~UsersFixture();
    UsersFixture(const UsersFixture &) = delete;
    UsersFixture &operator=(const UsersFixture &) = delete;

    PreferencesModel &prefs() { return *m_prefs; }
    QString databasePath() const { return m_dir.filePath(QStringLiteral("users.kydb")); }
    QVariantMap tokenMap();

    // Runs statements on the file before (or beside) any controller.
    bool prepareFile(const QStringList &statements);
    std::unique_ptr<DocumentController> open();

    // An identity with a new local id.
    static UserClass::ConstMembers identity(const QString &first, const QString &last,
                                            const QString &email);
    // A record as a row loads it: no settings text yet, most recent only
    // when asked.
    static UserClass record(const QString &first, const QString &last, const QString &email,
                            bool recent = false);

    static bool exec(QSqlDatabase &db, const QString &statement, const QVariantMap &bound = {});
    // The first column of the first row, or an invalid value.
    static QVariant scalar(QSqlDatabase &db, const QString &statement,
                           const QVariantMap &bound = {});
    // Every row of a query as "a|b|c" texts, for before/after comparisons.
    static QStringList rows(QSqlDatabase &db, const QString &statement);

    // The user form as a person meets it: its page once the connection test
    // has ended (null for another dialog), cancelled, or filled in with a
    // first name, saved and confirmed on the page that follows.
    static UserForm *formShown(QDialog *dialog);
    static void clickCancel(QDialog *dialog);
    static void addLocalUser(QDialog *dialog, const QString &firstName);

private:
    KyTest::ScratchDir m_dir;
    std::unique_ptr<PreferencesModel> m_prefs;
};
