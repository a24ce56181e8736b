/*
 * Sets up a preferences store and a scratch database for user tests, runs raw SQL on the file and
 * drives the user form with mouse clicks. The constructor installs the preferences as the store
 * UserSettings uses and the destructor withdraws them, so the fixture must outlive whatever still
 * needs that store. prepareFile and the controller from open work on the same path, which lets
 * scalar and rows check what the program wrote. Each statement goes through one helper that logs a
 * failure and reports it to its caller.
 */
#include "usersfixture.h"

#include "documentcontroller.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "signalwait.h"
#include "userform.h"
#include "usersettings.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

// Binds by name, so each key in the map must match a placeholder as the statement spells it, such
// as ":id". On success the query stands before its first row, so callers need next() before
// value().
bool run(QSqlQuery &query, const QString &statement, const QVariantMap &bound)
{
    if (!query.prepare(statement)) {
        qWarning() << "cannot prepare" << statement << query.lastError();
        return false;
    }
    for (auto it = bound.cbegin(); it != bound.cend(); ++it)
        query.bindValue(it.key(), it.value());
    if (!query.exec()) {
        qWarning() << "statement failed" << statement << query.lastError();
        return false;
    }
    return true;
}

} // namespace

UsersFixture::UsersFixture()
    : m_prefs(std::make_unique<PreferencesModel>())
{
    m_prefs->remove(PrefStrings::USER_TOKEN_MAP);
    m_prefs->set(PrefStrings::ALWAYS_PROMPT_NUBETA, false);
    UserSettings::install(m_prefs.get());
}

UsersFixture::~UsersFixture()
{
    // A later fixture may have installed its own store, which must stay. Ours has to be withdrawn
    // before m_prefs is destroyed, or a dangling pointer would remain.
    if (UserSettings::store() == m_prefs.get())
        UserSettings::install(nullptr);
    m_prefs->remove(PrefStrings::USER_TOKEN_MAP);
}

QVariantMap UsersFixture::tokenMap()
{
    return m_prefs->get(PrefStrings::USER_TOKEN_MAP).toMap();
}

bool UsersFixture::prepareFile(const QStringList &statements)
{
    const QString name = QStringLiteral("users-fixture");
    bool ok = true;
    {
        // The inner scope destroys the handle before removeDatabase, which requires that nothing
        // still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath());
        ok = db.open();
        // The first failure keeps ok false, so the remaining statements are skipped.
        for (const QString &statement : statements)
            ok = ok && exec(db, statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

std::unique_ptr<DocumentController> UsersFixture::open()
{
    return std::make_unique<DocumentController>(databasePath(), nullptr);
}

UserClass::ConstMembers UsersFixture::identity(const QString &first, const QString &last,
                                               const QString &email)
{
    UserClass::ConstMembers members;
    members.firstName = first;
    members.lastName = last;
    members.email = email;
    members.userId = UserId::temporaryUserId();
    return members;
}

UserClass UsersFixture::record(const QString &first, const QString &last, const QString &email,
                               bool recent)
{
    return UserClass(identity(first, last, email), QString(), recent, QString(), 0, QString(),
                     false, 1, UserClass::CloudSynced, QString(), 0);
}

bool UsersFixture::exec(QSqlDatabase &db, const QString &statement, const QVariantMap &bound)
{
    QSqlQuery query(db);
    return run(query, statement, bound);
}

QVariant UsersFixture::scalar(QSqlDatabase &db, const QString &statement, const QVariantMap &bound)
{
    QSqlQuery query(db);
    // A failed statement and an empty result both give an invalid value, but only the failure logs
    // a warning.
    if (!run(query, statement, bound) || !query.next())
        return QVariant();
    return query.value(0);
}

QStringList UsersFixture::rows(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    QStringList result;
    if (!run(query, statement, {}))
        return result;
    while (query.next()) {
        QStringList fields;
        // NULL turns into empty text: the row (1, NULL, x) gives "1||x".
        for (int i = 0; i < query.record().count(); ++i)
            fields << query.value(i).toString();
        result << fields.join(QLatin1Char('|'));
    }
    return result;
}

UserForm *UsersFixture::formShown(QDialog *dialog)
{
    auto *form = qobject_cast<UserForm *>(dialog);
    if (!form)
        return nullptr;
    // The form may be deleted during the wait; the guard then ends it and null is returned.
    const QPointer<UserForm> guard(form);
    KyTest::waitUntil([&] {
        return !guard || (guard->page() != UserForm::ConnectingPage && guard->form().buttonBox &&
                          guard->form().buttonBox->isVisible());
    });
    return guard;
}

void UsersFixture::clickCancel(QDialog *dialog)
{
    UserForm *form = formShown(dialog);
    if (form && form->form().cancelButton)
        QTest::mouseClick(form->form().cancelButton, Qt::LeftButton);
    if (dialog->isVisible())
        dialog->reject();
}

void UsersFixture::addLocalUser(QDialog *dialog, const QString &firstName)
{
    UserForm *form = formShown(dialog);
    if (!form || !form->form().firstName) {
        dialog->reject();
        return;
    }
    form->form().firstName->setText(firstName);
    QTest::mouseClick(form->form().mainButton, Qt::LeftButton);
    const QPointer<UserForm> guard(form);
    // Saving either leads to DonePage or destroys the form, and both end the wait. The same main
    // button then confirms that page.
    KyTest::waitUntil([&] { return !guard || guard->page() == UserForm::DonePage; });
    if (guard && guard->isVisible())
        QTest::mouseClick(guard->form().mainButton, Qt::LeftButton);
}
