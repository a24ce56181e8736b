#pragma once

#include "dialogresponder.h"
#include "fakeapplicationwindow.h"
#include "fakecloud.h"
#include "testenvironment.h"
#include "userclass.h"
#include "userform.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class Document;
class DocumentController;

// One user form over a real document window on a scratch database, with the
// scripted cloud service behind the window's cloud client. The database's
// users are written before the window opens; the form is shown (not run
// modally) so a test can type and click through it as a person would.
class UserFormFixture
{
public:
    struct Person
    {
        QString first;
        QString last;
        QString email;
        bool cloud = false;
        int dob = 0;
        int gender = UserClass::GenderNotGiven;
    };

    explicit UserFormFixture(KyTest::FakeCloud::Behaviour behaviour,
                             int statusAtStart = Nubo::ServerUnknown);
    // The window's own cloud client, talking to the service the program's
    // data folder names.
    UserFormFixture();
    ~UserFormFixture();

    // Writes the users (the first one current) and opens the window; false
    // when the window did not come up.
    bool open(const QList<Person> &people = {}, const QStringList &statements = {});
    // Opens the form for `person` (an index into the users written, -1 for
    // a new user) and waits until the connection test has ended when asked.
    UserForm *form(int person, UserForm::Mode mode, bool waitForTest = true);

    UserId idOf(int person) const { return m_ids.value(person); }
    QString path() const { return m_dir.filePath(QStringLiteral("form.kydb")); }
    QString settingsPath();
    DocumentController *controller() const;
    // The scripted stand-in; null with the real client.
    KyTest::FakeCloud *cloud() const { return m_installer ? m_installer->cloud() : nullptr; }
    Document *document() const { return m_document; }
    KyTest::FakeApplicationWindow &app() { return m_app; }
    KyTest::DialogResponder &responder() { return m_responder; }

    // The sqlite3 tool's answer on the database file.
    QString query(const QString &sql) const;

    // Clicks a button and lets the posted rebuild and any immediate cloud
    // reply through.
    static void click(QAbstractButton *button);
    static void settle();
    static QString message(const UserForm *form);
    // Replaces the text of a row field by typing.
    static void type(QWidget *field, const QString &text);

private:
    KyTest::ScratchDir m_dir;
    std::unique_ptr<KyTest::FakeCloud::Installer> m_installer;
    KyTest::FakeApplicationWindow m_app;
    KyTest::DialogResponder m_responder;
    QPointer<Document> m_document;
    QPointer<UserForm> m_form;
    QList<UserId> m_ids;
};
