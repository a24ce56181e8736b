/*
 * Drives a real UserForm over a real document window for the user tests. open() writes the people
 * into a database file and shows a Document on it, form() then opens a UserForm on that document,
 * and click() and type() act on its widgets as a user would. The responder is told to leave the
 * form alone, so that it stays open for the test. Call open() first, since form() and controller()
 * depend on its document.
 */
#include "userformfixture.h"

#include "clienttable.h"
#include "document.h"
#include "documentcontroller.h"
#include "signalwait.h"
#include "sqlitefile.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QtTest>

// Puts the scripted cloud in place before a form exists. The intervals are static and outlast this
// object, so the destructor sets them back for later tests.
UserFormFixture::UserFormFixture(KyTest::FakeCloud::Behaviour behaviour, int statusAtStart)
    : m_installer(std::make_unique<KyTest::FakeCloud::Installer>(behaviour, statusAtStart))
{
    m_responder.leaveAlone(QStringLiteral("UserForm"));
    // Short limits keep the slow service's cases quick; the form's own
    // defaults are checked where they matter.
    UserForm::setIntervals(200, 1);
}

UserFormFixture::UserFormFixture()
{
    m_responder.leaveAlone(QStringLiteral("UserForm"));
}

// The form is deleted before the document it was built on.
UserFormFixture::~UserFormFixture()
{
    delete m_form.data();
    delete m_document.data();
    UserForm::setIntervals(3000, 1);
}

bool UserFormFixture::open(const QList<Person> &people, const QStringList &statements)
{
    {
        // Lives only in this block, so the file is closed again before the extra statements run
        // and the window opens it.
        DocumentController maker(path(), nullptr);
        if (!maker.isOpen())
            return false;
        for (int i = 0; i < people.size(); ++i) {
            const Person &person = people.at(i);
            UserClass::ConstMembers identity;
            identity.firstName = person.first;
            identity.lastName = person.last;
            identity.email = person.email;
            identity.dateOfBirth = person.dob;
            identity.sex = person.gender;
            identity.userId =
                person.cloud ? KyTest::FakeCloud::newCloudId() : UserId::temporaryUserId();
            // Only the first person is marked as recent. A cloud person at position 1 gets the
            // token "token-1"; a local one gets an empty token.
            UserClass record(identity, QString(), i == 0, QString(), 1700000000,
                             person.cloud ? QStringLiteral("token-%1").arg(i) : QString(), false, 1,
                             UserClass::CloudSynced, QString(), 0);
            if (!maker.clientTable()->addUser(record))
                return false;
            m_ids.append(identity.userId);
        }
    }
    if (!statements.isEmpty() && !KyTest::makeDatabase(path(), statements))
        return false;

    m_document = new Document(nullptr, path());
    m_app.addDocument(m_document);
    // Also stops waiting when the document is gone, in which case the final operand turns the
    // result into false.
    return KyTest::waitUntil(
               [&] {
                   return !m_document || (m_document->isVisible() && !m_document->isConstructing());
               },
               10000) &&
           m_document;
}

UserForm *UserFormFixture::form(int person, UserForm::Mode mode, bool waitForTest)
{
    delete m_form.data();
    m_form = new UserForm(m_document, person < 0 ? UserId() : idOf(person), mode);
    m_form->show();
    // Without the wait the form is returned straight after show(), so a test can catch it while it
    // is still connecting.
    if (waitForTest) {
        UserForm *form = m_form;
        KyTest::waitUntil([form]() -> bool {
            return form->form().buttonBox && form->form().buttonBox->isVisible() &&
                   (form->page() != UserForm::ConnectingPage);
        });
        settle();
    }
    return m_form;
}

DocumentController *UserFormFixture::controller() const
{
    return m_document ? m_document->getDocumentController() : nullptr;
}

QString UserFormFixture::settingsPath()
{
    m_app.preferences()->sync();
    return QSettings(QStringLiteral("Merivo"), QStringLiteral("kyrona")).fileName();
}

// Goes through the file rather than the controller's connection, so it sees only what has been
// committed.
QString UserFormFixture::query(const QString &sql) const
{
    return KyTest::sqlite3(path(), sql);
}

void UserFormFixture::settle()
{
    // Posted rebuilds and the scripted service's replies each take one
    // turn of the event loop; a few turns cover a reply that causes another.
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QTest::qWait(2);
    }
}

void UserFormFixture::click(QAbstractButton *button)
{
    // A failed check leaves only this helper; the calling test runs on, marked as failed.
    QVERIFY2(button && button->isVisible() && button->isEnabled(), "button not clickable");
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

QString UserFormFixture::message(const UserForm *form)
{
    const UserForm::Form &widgets = form->form();
    // A hidden group counts as no message, so old label text is not reported.
    if (!widgets.messageGroup || !widgets.messageLabel || !widgets.messageGroup->isVisible())
        return QString();
    return widgets.messageLabel->text();
}

void UserFormFixture::type(QWidget *field, const QString &text)
{
    auto *line = qobject_cast<QLineEdit *>(field);
    QVERIFY(line);
    // Erasing by key counts as an edit by the user and emits textEdited, which clear() alone does
    // not.
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    line->clear();
    QTest::keyClicks(line, text);
}
