/*
 * Runs one real application window through three situations: opening a new database under four
 * states of the cloud service, a scripted self-test, and opening an empty file. The window is
 * started once and shared, while the tests work on database files of their own. Dialogs are
 * answered by a responder whose answers are queued before the call that raises them, and what it
 * saw is checked afterwards. Windows are deleted through posted events, so the tests send those by
 * hand before they finish.
 */
#include "cloudserver.h"
#include "dialogresponder.h"
#include "document.h"
#include "documentcontroller.h"
#include "httpstestserver.h"
#include "kyronaqt.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "shellfixture.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "storedsessionfixture.h"
#include "testenvironment.h"
#include "testsuite.h"
#include "userform.h"
#include "usermodel.h"
#include "webfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

// What a new user meets first, in the real application window: the user
// form of a new database whether or not a cloud service can be reached;
// and the self-test's steps on the about box and the sessions in the same
// window.
class TstFirstUse : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void userFormWithoutTheService_data();
    void userFormWithoutTheService();
    void selfTestClosesAboutAndSelectsTheNewest();
    void emptyFileIsAskedAbout_data();
    void emptyFileIsAskedAbout();

private:
    KyTest::ScratchDir m_dir;
    std::unique_ptr<KyTest::WebDataFolder> m_data;
    std::unique_ptr<KyTest::TestCertificates> m_certificates;
    // Members are destroyed in reverse order, so the application window goes before the
    // certificates, the data folder and the scratch folder declared above it.
    ShellFixture::RunningApplication m_running;
    kyronaQt *m_app = nullptr;
};

void TstFirstUse::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    // The data folder and the trusted certificates are in place before the window starts, and both
    // stay for all the tests.
    m_data = std::make_unique<KyTest::WebDataFolder>();
    QVERIFY(m_data->isValid());
    m_certificates = std::make_unique<KyTest::TestCertificates>();
    QVERIFY2(m_certificates->isValid(), qPrintable(m_certificates->error()));
    m_certificates->trust();

    QVERIFY(m_running.start());
    m_app = m_running.app;
}

void TstFirstUse::userFormWithoutTheService_data()
{
    QTest::addColumn<QString>("service");
    // The upper limit for the form to leave its connecting page. For "timing out" it is 3000 ms
    // against a transfer timeout of 1000 ms, which leaves two seconds to spare.
    QTest::addColumn<int>("withinMs");
    QTest::addColumn<int>("state");
    // The service is offered (asked to), so only a reachable one shows its
    // introduction; every other case is the local profile at once.
    QTest::newRow("none configured") << "none" << 1000 << int(UserForm::NewLocal);
    QTest::newRow("refused") << "refused" << 3000 << int(UserForm::NewLocal);
    QTest::newRow("timing out") << "hang" << 3000 << int(UserForm::NewLocal);
    QTest::newRow("answering") << "answer" << 5000 << int(UserForm::Intro);
}

void TstFirstUse::userFormWithoutTheService()
{
    QFETCH(QString, service);
    QFETCH(int, withinMs);
    QFETCH(int, state);

    KyTest::CloudServer server(*m_certificates);
    // The rows share one data folder, so the site settings of the row before are removed; without
    // this, "none" would still find a service configured.
    QFile::remove(m_data->path() + "/sites.ini");
    if (service == "refused") {
        QVERIFY(m_data->setSite("Cloud/Host", QString("127.0.0.1:%1").arg(KyTest::closedPort())));
        QVERIFY(m_data->setSite("Cloud/ApiKey", QString(32, QLatin1Char('a'))));
    } else if (service != "none") {
        QVERIFY(server.start());
        QVERIFY(server.installSites(m_data->path()));
        // The server accepts the connection but leaves this one request unanswered, so that the
        // client's own timeout has to end it.
        if (service == "hang")
            server.setFault("service/status", KyTest::CloudServer::Hang);
    }
    m_app->preferences()->set(PrefStrings::ALWAYS_PROMPT_NUBETA, true);
    // A request without an answer fails after a second rather than a minute.
    Nubo::setFactory([](DocumentController *controller, QObject *parent) {
        Nubo *cloud = new Nubo(controller, parent);
        cloud->setTransferTimeout(1000);
        return cloud;
    });

    KyTest::DialogResponder responder;
    // The handler records what it sees and the checks follow outside it, because a failing check
    // inside the lambda would leave just the lambda. The -1 values stand for a form that never
    // came.
    int seenState = -1;
    int seenPage = -1;
    QString title;
    qint64 elapsed = -1;
    QString firstName;
    QString refusal;
    bool emailAsked = false;
    responder.answerWith([&](QDialog *dialog) {
        auto *form = qobject_cast<UserForm *>(dialog);
        if (form) {
            QElapsedTimer clock;
            clock.start();
            // Nested wait while the form is open. If the form is still connecting at the limit,
            // the page and time checks below both fail.
            KyTest::waitUntil([&] { return form->page() != UserForm::ConnectingPage; }, withinMs);
            elapsed = clock.elapsed();
            seenState = int(form->state());
            seenPage = int(form->page());
            title = form->form().title ? form->form().title->text() : QString();
            if (form->state() == UserForm::NewLocal) {
                firstName = form->form().firstName->text();
                // Whether the email field shows decides which of the two refusal texts is expected
                // later.
                emailAsked = form->form().email && form->form().email->isVisible();
                // Without any name the form says what it needs.
                form->form().firstName->clear();
                QTest::mouseClick(form->form().mainButton, Qt::LeftButton);
                QCoreApplication::processEvents();
                if (form->form().messageLabel && form->form().messageGroup->isVisible())
                    refusal = form->form().messageLabel->text();
            }
        }
        // Closes the form without adding a user.
        dialog->done(0);
    });
    // The abandoned form is followed by a second dialog, which gets Ok; that is why two dialogs
    // are awaited below.
    responder.answer(QMessageBox::Ok);
    const QString path = m_dir.filePath(service + ".kydb");
    const int before = m_app->documents().size();
    QVERIFY(m_app->openDatabase(path));
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 2; }, withinMs + 10000));
    // The factory is global, so it is reset before the comparisons; one that fails would otherwise
    // leave the short timeout to later tests.
    Nubo::setFactory(nullptr);
    QCOMPARE(responder.seen().first().className, QStringLiteral("UserForm"));
    QVERIFY2(seenPage != int(UserForm::ConnectingPage),
             qPrintable(QString("still connecting after %1 ms").arg(elapsed)));
    QVERIFY2(elapsed < withinMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(seenState, state);
    QVERIFY(title != QStringLiteral("Connecting to Nubeta server..."));
    if (state == UserForm::NewLocal) {
        // The account's full name, never the home folder's name.
        const passwd *account = ::getpwuid(::getuid());
        // The account's gecos field may hold more items after commas: "Ada Test,Room 1" gives "Ada
        // Test". A missing account or field gives an empty name.
        const QString fullName =
            QString::fromLocal8Bit(account && account->pw_gecos ? account->pw_gecos : "")
                .section(',', 0, 0)
                .trimmed();
        QCOMPARE(firstName, fullName);
        QVERIFY(firstName != QDir(QDir::homePath()).dirName());
        QCOMPARE(refusal, emailAsked ? QStringLiteral("Name or Email required,\nuser not added.")
                                     : QStringLiteral("First Name required,\nuser not added."));
    }
    // In the other two rows the server is never started, so there is nothing to count.
    if (service == "hang" || service == "answer")
        QVERIFY(server.count("service/status") >= 1);
    // Carries out the pending deletions, after which the window without a user must be gone from
    // the list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_app->documents().size(), before);
}

void TstFirstUse::selfTestClosesAboutAndSelectsTheNewest()
{
    const QString path = m_dir.filePath("selftest.kydb");
    QVERIFY(ShellFixture::databaseWithUser(path));
    QList<SessionId> stored;
    {
        // The block ends the writer before the window opens the same file.
        DocumentController writer(path, nullptr);
        QVERIFY(writer.isOpen());
        const UserId user = writer.userModel().userIdx2userId(0);
        // Stored out of their time order: the newest is not the last row.
        for (time_t start : {1700005000, 1700009000, 1700001000}) {
            Session s;
            KyTest::SessionShape shape;
            shape.start = start;
            KyTest::fillSession(s, shape);
            s.userId = user;
            s.database = writer.database();
            // The ids are kept in the order of storing: at(0) starts at 1700005000, at(1) at
            // 1700009000 and at(2) at 1700001000.
            stored << s.toDatabase(true, false, true, true);
            QVERIFY(!stored.last().isNull());
        }
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(documents);
    QFile script(documents + "/kyTest.txt");
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One command per line, and one click on the continue button for each: five commands, five
    // calls of step() below.
    script.write("OpenAbout\nCloseAbout\nProgress\nSelectSession 0\nSelectSession 2\n");
    script.close();

    KyTest::DialogResponder responder;
    // The test clicks through the self-test window itself, so the responder must not answer it.
    responder.leaveAlone(QStringLiteral("Testsuite"));
    Document *doc = ShellFixture::openAndWait(m_app, path);
    QVERIFY(doc);
    auto *suite = new Testsuite(doc, *doc->getDocumentController()->database());
    // Looked up anew at each call, and a hidden window is found too, so visibility is checked
    // separately.
    auto about = [] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String("about"))
                return window;
        }
        return static_cast<QWidget *>(nullptr);
    };
    auto step = [&] {
        QTest::mouseClick(suite->continueButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    };
    step();
    QVERIFY(about() && about()->isVisible());
    step();
    QVERIFY(KyTest::waitUntil([&] { return !about()->isVisible(); }, 2000));
    step();
    step();
    // "SelectSession 0" is the newest session, "SelectSession 2" the oldest.
    QVERIFY(KyTest::waitUntil([&] { return doc->getSessionInView() == stored.at(1); }, 5000));
    // Newest first, the starts are 1700009000, 1700005000 and 1700001000, so index 2 is the
    // session stored last.
    step();
    QVERIFY(KyTest::waitUntil([&] { return doc->getSessionInView() == stored.at(2); }, 5000));
    // The suite was given the document and its database, so it goes before the document closes.
    delete suite;
    QFile::remove(script.fileName());
    doc->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TstFirstUse::emptyFileIsAskedAbout_data()
{
    QTest::addColumn<bool>("make");
    QTest::newRow("left as it is") << false;
    QTest::newRow("made a database") << true;
}

void TstFirstUse::emptyFileIsAskedAbout()
{
    QFETCH(bool, make);
    const QString path = m_dir.filePath(make ? "empty-made.kydb" : "empty-kept.kydb");
    {
        // Opening for writing creates the file with no bytes in it; the block closes it before the
        // application opens it.
        QFile empty(path);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    const int before = m_app->documents().size();
    KyTest::DialogResponder responder;
    // Answers are used in the order queued: one for "No"; for "Yes" three, the question, the user
    // form and the box after it.
    responder.answer(make ? QMessageBox::Yes : QMessageBox::No);
    if (make) {
        // The new database asks for its first user; closed unanswered.
        responder.answerWith([](QDialog *form) { form->done(0); });
        responder.answer(QMessageBox::Ok);
    }
    m_app->openDatabase(path);
    QVERIFY(KyTest::waitUntil([&] { return responder.pendingAnswers() == 0; }, 10000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(responder.seen().first().isMessageBox);
    QVERIFY2(responder.seen().first().text.contains("is empty"),
             qPrintable(responder.seen().first().text));
    QCOMPARE(responder.unexpectedCount(), 0);
    // Declined, the file must still have zero bytes; accepted, it must have content.
    QCOMPARE(QFileInfo(path).size() > 0, make);
    if (make) {
        QCOMPARE(responder.seen().at(1).className, QStringLiteral("UserForm"));
        // The Session table in the schema shows that a real database was made, not merely a file
        // with something in it.
        QVERIFY(KyTest::sqlite3(
                    path, "select count(*) from sqlite_master where name = 'Session'") == "1");
    }
    // Either way no document is left over: none was wanted, or its first user was refused.
    QVERIFY(KyTest::waitUntil([&] { return m_app->documents().size() == before; }, 5000));
}

QTEST_MAIN(TstFirstUse)
#include "tst_firstuse.moc"
