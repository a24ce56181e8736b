#include "clienttable.h"
#include "dialogresponder.h"
#include "document.h"
#include "documentcontroller.h"
#include "fakeapplicationwindow.h"
#include "fakecloud.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "tcpxml.h"
#include "testenvironment.h"
#include "userform.h"
#include "usermodel.h"
#include "usersfixture.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <functional>

namespace {

// A window over a scratch database, with the cloud service unreachable and
// a responder that answers the window's dialogs in order.
struct Fixture
{
    Fixture()
        : cloud(KyTest::FakeCloud::Unavailable)
    {
        UserForm::setIntervals(200, 1);
    }
    ~Fixture()
    {
        delete window.data();
        UserForm::setIntervals(3000, 1);
    }

    QString path() const { return dir.filePath(QStringLiteral("users.kydb")); }

    // Makes the database and lets `fill` write its users.
    bool write(const std::function<bool(ClientTable &)> &fill = {})
    {
        DocumentController maker(path(), nullptr);
        return maker.isOpen() && (!fill || fill(*maker.clientTable()));
    }

    // Opens the window and waits until its second step has shown it; false
    // when it closed instead.
    bool open()
    {
        window = new Document(nullptr, path());
        app.addDocument(window);
        return KyTest::waitUntil(
                   [&] { return !window || (window->isVisible() && !window->isConstructing()); },
                   20000) &&
               window;
    }

    UserModel &users() { return window->getDocumentController()->userModel(); }

    QString query(const QString &sql) const { return KyTest::sqlite3(path(), sql); }

    KyTest::ScratchDir dir;
    KyTest::FakeCloud::Installer cloud;
    KyTest::FakeApplicationWindow app;
    KyTest::DialogResponder responder;
    QPointer<Document> window;
};

// The form once its connection test has ended and its page shows.
UserForm *formShown(QDialog *dialog)
{
    auto *form = qobject_cast<UserForm *>(dialog);
    if (!form)
        return nullptr;
    const QPointer<UserForm> guard(form);
    KyTest::waitUntil([&] {
        return !guard || (guard->page() != UserForm::ConnectingPage && guard->form().buttonBox &&
                          guard->form().buttonBox->isVisible());
    });
    return guard;
}

void clickCancel(QDialog *dialog)
{
    UserForm *form = formShown(dialog);
    if (form && form->form().cancelButton)
        QTest::mouseClick(form->form().cancelButton, Qt::LeftButton);
    if (dialog->isVisible())
        dialog->reject();
}

// Fills in a first name, saves and confirms on the page that follows.
void addLocalUser(QDialog *dialog, const QString &firstName)
{
    UserForm *form = formShown(dialog);
    if (!form || !form->form().firstName) {
        dialog->reject();
        return;
    }
    form->form().firstName->setText(firstName);
    QTest::mouseClick(form->form().mainButton, Qt::LeftButton);
    const QPointer<UserForm> guard(form);
    KyTest::waitUntil([&] { return !guard || guard->page() == UserForm::DonePage; });
    if (guard && guard->isVisible())
        QTest::mouseClick(guard->form().mainButton, Qt::LeftButton);
}

} // namespace

class TestDocumentUsers : public QObject
{
    Q_OBJECT
private slots:
    void firstStartAsksUntilAUserExists();
    void cloudPromptShownOnceForLocalUser();
};

void TestDocumentUsers::firstStartAsksUntilAUserExists()
{
    Fixture fixture;
    QVERIFY(fixture.write());
    fixture.responder.answerWith(clickCancel);
    fixture.responder.answerWith(clickCancel);
    fixture.responder.answerWith([](QDialog *dialog) { addLocalUser(dialog, "Edsger"); });

    QVERIFY(fixture.open());
    const auto &seen = fixture.responder.seen();
    QCOMPARE(seen.size(), 3);
    for (const auto &dialog : seen) {
        QCOMPARE(dialog.className, QStringLiteral("UserForm"));
        QCOMPARE(dialog.parent, fixture.window.data());
        QVERIFY(dialog.expected);
    }
    QCOMPARE(fixture.responder.unexpectedCount(), 0);

    UserModel &users = fixture.users();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.currentIdx(), 0);
    QCOMPARE(users.userAt(0)->identity().firstName, QStringLiteral("Edsger"));
    QCOMPARE(fixture.query("SELECT FirstName, BRecent FROM User"), QStringLiteral("Edsger|1"));
    QCOMPARE(fixture.window->getDocumentController()->tcpxml()->NAME, QStringLiteral("Edsger"));
    for (Document::MenuOptions option : {Document::MenuAssessment, Document::MenuGames,
                                         Document::MenuProgress, Document::MenuSession})
        QVERIFY2(fixture.window->menuEnabled(option), qPrintable(QString::number(option)));
    QVERIFY(!fixture.window->getDocumentController()->addingNewUser(-1));
}

void TestDocumentUsers::cloudPromptShownOnceForLocalUser()
{
    Fixture fixture;
    fixture.app.preferences()->set(PrefStrings::ALWAYS_PROMPT_NUBETA, true);
    QVERIFY(fixture.write([](ClientTable &table) {
        UserClass local = UsersFixture::record("Ada", "Lovelace", "ada@example.org", true);
        local.setPromptUpgradeFlag(true);
        return table.addUser(local);
    }));
    QVERIFY(fixture.query("SELECT Settings FROM User").contains("PromptUpgradeToCloud"));
    QVERIFY(fixture.open());
    QCOMPARE(fixture.responder.seen().size(), 0);

    fixture.responder.answerWith(clickCancel);
    fixture.window->onUserChanged(0);
    QCOMPARE(fixture.responder.seen().size(), 1);
    QCOMPARE(fixture.responder.seen().first().className, QStringLiteral("UserForm"));
    QVERIFY(!fixture.users().userAt(0)->promptUpgradeFlag());
    QVERIFY(!fixture.query("SELECT Settings FROM User").contains("PromptUpgradeToCloud"));

    // Made current again, the user is not asked again.
    fixture.window->onUserChanged(0);
    QTest::qWait(50);
    QCOMPARE(fixture.responder.seen().size(), 1);
}

QTEST_MAIN(TestDocumentUsers)
#include "tst_documentusers.moc"
