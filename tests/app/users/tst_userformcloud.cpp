// The user form with the window's own cloud client against the HTTPS
// stand-in service: creating an account, linking an existing one and a
// wrong password go through real requests, and the service and the
// database agree afterwards.

#include "cloudserver.h"
#include "documentcontroller.h"
#include "httpstestserver.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "signalwait.h"
#include "userformfixture.h"
#include "usermodel.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// One data-driven test. Its rows share the data folder, certificates and environment variable that
// initTestCase prepares, while each row builds its own CloudServer and UserFormFixture, so
// accounts and user rows from one case are not carried into the next.
class TestUserFormCloud : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void newUserThroughTheService_data();
    void newUserThroughTheService();

private:
    KyTest::ScratchDir m_data;
    std::unique_ptr<KyTest::TestCertificates> m_certificates;
    // Declared last and so destroyed first: the scoped variable goes while the folder it names
    // still exists.
    std::unique_ptr<KyTest::ScopedEnvironmentVariable> m_folder;
};

void TestUserFormCloud::initTestCase()
{
    // The program's data folder with the service's address and key beside
    // what the build staged.
    const QDir staged(qEnvironmentVariable("KYRONA_DATA_DIR"));
    // Links, not copies, fill the scratch folder. This loop has to finish before KYRONA_DATA_DIR
    // is pointed at m_data below, because the staged path is read from that same variable.
    for (const QString &entry : staged.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QVERIFY(QFile::link(staged.filePath(entry), m_data.filePath(entry)));
    m_certificates = std::make_unique<KyTest::TestCertificates>();
    QVERIFY2(m_certificates->isValid(), qPrintable(m_certificates->error()));
    m_certificates->trust();
    m_folder = std::make_unique<KyTest::ScopedEnvironmentVariable>("KYRONA_DATA_DIR",
                                                                   m_data.path().toUtf8());
}

void TestUserFormCloud::newUserThroughTheService_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    // Holds a UserForm state as an int, so the column needs no metatype registration for the enum;
    // the test casts form->state() before comparing.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("saved");
    QTest::newRow("new account") << "nora@example.org"
                                 << "pw-create-1" << int(UserForm::CreateAccount) << true;
    QTest::newRow("existing account") << "known@example.org"
                                      << "secret1" << int(UserForm::LinkToDevice) << true;
    // Same address as the row above, so the form reaches the same LinkToDevice state and only the
    // password decides the outcome.
    QTest::newRow("wrong password") << "known@example.org"
                                    << "wrong-pw" << int(UserForm::LinkToDevice) << false;
}

void TestUserFormCloud::newUserThroughTheService()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(int, state);
    QFETCH(bool, saved);
    // Started before the fixture opens its window, and declared before it, so the service outlives
    // the form and the document that talk to it.
    KyTest::CloudServer server(*m_certificates);
    QVERIFY(server.start());
    QVERIFY(server.installSites(m_data.path()));
    const KyTest::CloudServer::Account known =
        server.addAccount(QStringLiteral("known@example.org"), QStringLiteral("secret1"));

    // The default constructor installs no FakeCloud, which leaves the window's own client in place
    // for real requests.
    UserFormFixture fixture;
    // Ada is the only user at the start. The counts further down rely on that: a refused login
    // must leave exactly her one row.
    QVERIFY(fixture.open(
        {{QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("ada@example.org")}}));
    fixture.app().preferences()->set(PrefStrings::ALWAYS_PROMPT_NUBETA, true);
    fixture.controller()->addingNewUser(1);
    // A negative person gives the form a null user id, so it is not tied to Ada.
    UserForm *form = fixture.form(-1, UserForm::Automatic);
    QVERIFY(form);
    QVERIFY(KyTest::waitUntil([&] { return form->state() == UserForm::Intro; }, 10000));
    UserFormFixture::click(form->form().mainButton);
    QCOMPARE(int(form->page()), int(UserForm::EmailPage));
    UserFormFixture::type(form->form().email, email);
    UserFormFixture::click(form->form().mainButton);
    // The service said whether the account exists.
    QVERIFY(KyTest::waitUntil([&] { return int(form->state()) == state; }, 10000));
    // At least one request, not exactly one, so a repeated question to the service does not fail
    // the test.
    QVERIFY(server.count(QStringLiteral("user/exists")) >= 1);
    if (state == UserForm::CreateAccount)
        UserFormFixture::type(form->form().firstName, QStringLiteral("Nora"));
    UserFormFixture::type(form->form().password, password);
    UserFormFixture::click(form->form().mainButton);

    UserModel &users = fixture.controller()->userModel();
    // After a refused password the form must stay in LinkToDevice, the model must not know the
    // account's id, and the User table must still count 1, which is Ada.
    if (!saved) {
        QVERIFY(KyTest::waitUntil(
            [&] {
                return UserFormFixture::message(form).startsWith(QStringLiteral("Login Failed"));
            },
            10000));
        QCOMPARE(int(form->state()), state);
        QCOMPARE(users.Uuid2Idx(UserId(known.id)), -1);
        QCOMPARE(fixture.query(QStringLiteral("select count(*) from User")), QStringLiteral("1"));
        return;
    }
    QVERIFY(KyTest::waitUntil([&] { return form->page() == UserForm::DonePage; }, 10000));
    // Read from the service only after the form is done, since the id of a new account does not
    // exist before its request has been handled.
    const KyTest::CloudServer::Account account = server.account(email);
    QVERIFY(!account.id.isEmpty());
    if (state == UserForm::CreateAccount)
        QCOMPARE(account.password, password);
    // The local user is the service's account, under its cloud id.
    QCOMPARE(form->userId().toString(), account.id);
    QCOMPARE(form->userId().kind(), UserId::CloudUser);
    // The model's list and the database row are checked separately, so a user kept only in memory
    // or only in the file fails the test.
    const int index = users.Uuid2Idx(form->userId());
    QVERIFY(index >= 0);
    QCOMPARE(users.userAt(index)->identity().email, email);
    QCOMPARE(fixture.query(QStringLiteral("select count(*) from User where UserUuid = '%1' "
                                          "and Email = '%2'")
                               .arg(account.id, email)),
             QStringLiteral("1"));
}

QTEST_MAIN(TestUserFormCloud)
#include "tst_userformcloud.moc"
