/*
 * Tests how the document window handles its users: the first start without any, the User menu's
 * select, edit and delete entries, the cloud controls, the challenge level and the breath time.
 * Each test builds its own Fixture, writes users into a scratch database, queues answers for the
 * dialogs it expects and only then opens the window. Actions go in through menu entries, slots or
 * the toolbar. Results are read from the live models and, where storage matters, by a separate SQL
 * query on the database file, so a value held only in memory doesn't pass.
 */
#include "assessmenttable.h"
#include "challenge.h"
#include "clienttable.h"
#include "dialogresponder.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentui.h"
#include "fakeapplicationwindow.h"
#include "fakecloud.h"
#include "inspector.h"
#include "inspectormodel.h"
#include "journaltable.h"
#include "mactoolbarfunctions.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "tcpxml.h"
#include "testenvironment.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "userform.h"
#include "usermodel.h"
#include "usersfixture.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <chrono>

#include <functional>

namespace {

// A window over a scratch database, with the cloud service unreachable and
// a responder that answers the window's dialogs in order.
struct Fixture
{
    // The cloud is set up as unavailable before any window exists, because the window is made
    // later, in open().
    Fixture()
        : cloud(KyTest::FakeCloud::Unavailable)
    {
        // The intervals are set through a static call and so outlive this fixture. The destructor
        // puts 3000 and 1 back for whatever runs next.
        UserForm::setIntervals(200, 1);
    }
    ~Fixture()
    {
        // The window goes first, while the application, responder and cloud members it was used
        // with still exist. Members are destroyed only after this body has run. If the window
        // already closed and freed itself, the QPointer is null and the delete does nothing.
        delete window.data();
        UserForm::setIntervals(3000, 1);
    }

    QString path() const { return dir.filePath(QStringLiteral("users.kydb")); }
    // Writes the users A, B and C (writeABC) and opens the window.
    bool openABC();

    // Makes the database and lets `fill` write its users.
    bool write(const std::function<bool(ClientTable &)> &fill = {})
    {
        // The controller lives only for this call, so it is gone before the window opens the same
        // file. Without a fill function the result is a database with no users, which the first
        // start test relies on. The fill doesn't run if the database failed to open.
        DocumentController maker(path(), nullptr);
        return maker.isOpen() && (!fill || fill(*maker.clientTable()));
    }

    // Opens the window and waits until its second step has shown it; false
    // when it closed instead.
    bool open()
    {
        // A window that closes while starting up deletes itself and turns the QPointer null. The
        // wait ends on that as well as on success, hence the second check of the pointer after it.
        window = new Document(nullptr, path());
        app.addDocument(window);
        if (!KyTest::waitUntil(
                [&] { return !window || (window->isVisible() && !window->isConstructing()); },
                20000) ||
            !window)
            return false;
        // The toolbar's refresh just after construction makes the current
        // user current once more: it has run when the cloud button is off.
        KyTest::waitUntil(
            [&] { return !window->toolbarActions->toolbarUI->nubetaAction->isEnabled(); });
        // Runs the event loop a little longer, so that work already queued by the toolbar's
        // refresh is done before a test begins to count or compare.
        QTest::qWait(20);
        // The user submenus are filled at the list's first change; a test
        // needs them at once.
        window->onUsersChanged();
        return true;
    }

    // Needs an open window: before open() has succeeded the pointer is null.
    UserModel &users() { return window->getDocumentController()->userModel(); }

    // Reads the file rather than the window's model. Columns come back joined by a bar and rows by
    // line breaks, for example "Edsger|1".
    QString query(const QString &sql) const { return KyTest::sqlite3(path(), sql); }

    // Declared first and therefore destroyed last, so the directory outlasts the other members
    // that may use files in it.
    KyTest::ScratchDir dir;
    KyTest::FakeCloud::Installer cloud;
    KyTest::FakeApplicationWindow app;
    KyTest::DialogResponder responder;
    QPointer<Document> window;
    // Filled by openABC() in the order A, B, C. A test that calls writeABC() with a list of its
    // own leaves this one empty.
    QList<UserId> ids;
};

// Users A (local, most recent), B (cloud, read-only, level 3) and C (local,
// level 2), each with a session, a journal entry and an assessment.
const QStringList kABC{QStringLiteral("Ada"), QStringLiteral("Bea"), QStringLiteral("Cy")};

// Adds the users through the client table, then the rows they own through plain SQL. The ids are
// returned in the order written, and tests use a position in that list as the user's index in the
// model. False means that a step failed and the database may be partly filled.
bool writeABC(Fixture &fixture, QList<UserId> &ids)
{
    const bool written = fixture.write([&](ClientTable &table) {
        for (int i = 0; i < kABC.size(); ++i) {
            UserClass::ConstMembers identity = UsersFixture::identity(
                kABC.at(i), QStringLiteral("Test"), kABC.at(i).toLower() + "@example.org");
            // The id has to be replaced before the record is built from the identity, and the same
            // id is appended to the list below. Only index 1, Bea, gets a cloud id, a token and
            // the read-only mark.
            if (i == 1)
                identity.userId = KyTest::FakeCloud::newCloudId();
            // The level is the index plus one: Ada has 1, Bea 2 and Cy 3. Only Ada, at index 0, is
            // marked as the recent user, so the window starts with her.
            const UserClass record(identity, QString(), i == 0, QString(), 1700000000,
                                   i == 1 ? QStringLiteral("token-b") : QString(), i == 1,
                                   ChallengeLevel(i + 1), UserClass::CloudSynced, QString(), 0);
            if (!table.addUser(record))
                return false;
            ids.append(identity.userId);
        }
        return true;
    });
    if (!written)
        return false;
    // Working copies, since replace() changes the string in place. The search is case-sensitive
    // and must match the opening words of the tables' own statements exactly; the rewritten form
    // does no harm if the table already exists.
    QString journal = JournalTable::createTableStatement();
    QString assessment = KyAssess::AssessmentTable::createAssessmentStatement();
    QStringList statements{journal.replace("Create TABLE", "CREATE TABLE IF NOT EXISTS"),
                           assessment.replace("Create TABLE", "CREATE TABLE IF NOT EXISTS")};
    for (int i = 0; i < ids.size(); ++i) {
        const QString user = ids.at(i).toString();
        // For index 1 this makes session 's1', journal entry 'j1' in that session, and an
        // assessment under 'a1', which is not the id of a session written here. No statement
        // creates the Session table, so it must exist already when these run.
        statements << QStringLiteral("INSERT INTO Session (SessionUuid, UserUuid) VALUES "
                                     "('s%1', '%2')")
                          .arg(i)
                          .arg(user)
                   << QStringLiteral("INSERT INTO Journal (JournalUuid, UserUuid, SessionUuid) "
                                     "VALUES ('j%1', '%2', 's%1')")
                          .arg(i)
                          .arg(user)
                   << QStringLiteral("INSERT INTO Assessment (SessionUuid, UserUuid) VALUES "
                                     "('a%1', '%2')")
                          .arg(i)
                          .arg(user);
    }
    // The file already holds the users at this point; the statements add to it rather than start a
    // new one.
    return KyTest::makeDatabase(fixture.path(), statements);
}

bool Fixture::openABC()
{
    // The order matters: the window reads the users as it starts, and it isn't opened at all if
    // writing them failed.
    return writeABC(*this, ids) && open();
}

// Rows of each table by owner, for before/after comparisons.
QString ownerCounts(const Fixture &fixture)
{
    // Each line is table, owner and count, and the final ORDER BY sorts the whole union, so two
    // results can be compared as plain text. An owner without rows in a table has no line there.
    // Three users with one row in each of four tables give twelve lines.
    return fixture.query(
        "SELECT 'Session', UserUuid, count(*) FROM Session GROUP BY UserUuid UNION ALL "
        "SELECT 'Journal', UserUuid, count(*) FROM Journal GROUP BY UserUuid UNION ALL "
        "SELECT 'Assessment', UserUuid, count(*) FROM Assessment GROUP BY UserUuid UNION ALL "
        "SELECT 'User', UserUuid, count(*) FROM User GROUP BY UserUuid ORDER BY 1, 2");
}

// Returns the menu's texts in order. The optional list receives the matching "Index" properties;
// it is appended to, not cleared, so pass an empty one.
QStringList entries(QMenu *menu, QList<int> *indexes = nullptr)
{
    QStringList names;
    for (QAction *action : menu->actions()) {
        names << action->text();
        if (indexes)
            indexes->append(action->property("Index").toInt());
    }
    return names;
}

// Null when no entry has this text. The tests trigger the result directly, so the name must be one
// the menu holds.
QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Makes the user current as a person does, through the User menu's Select
// entry and so the toolbar's pull-down.
void choose(Fixture &fixture, int index)
{
    // Matches on the "Index" property, the user's position in the model, and not on the place in
    // the menu. An index without an entry does nothing, and choosing the user who is already
    // current changes nothing.
    for (QAction *action : fixture.window->getUi()->userMenu.actions.select->actions()) {
        if (action->property("Index").toInt() == index)
            action->trigger();
    }
}

} // namespace

// Qt Test runs the private slots in the order declared and pairs each one with the slot of the
// same name ending in _data, calling it once per row. Renaming one of a pair means renaming the
// other.
class TestDocumentUsers : public QObject
{
    Q_OBJECT
private slots:
    void firstStartAsksUntilAUserExists();
    void cloudPromptShownOnceForLocalUser();
    void userMenus();
    void selectingUsers();
    void cloudControls_data();
    void cloudControls();
    void loginLogged_data();
    void loginLogged();
    void deleteCurrentRefused();
    void deleteUser_data();
    void deleteUser();
    void editWithoutMenuEntryLogged();
    void challengeChoices();
    void challengeDialogEnds_data();
    void challengeDialogEnds();
    void breathTimeStored();
};

// With no user in the database, the form comes back after each Cancel until a user has been added:
// two refusals and one entry make three dialogs.
void TestDocumentUsers::firstStartAsksUntilAUserExists()
{
    Fixture fixture;
    QVERIFY(fixture.write());
    // The answers are queued before open(), because the forms appear while open() is still waiting
    // for the window.
    fixture.responder.answerWith(UsersFixture::clickCancel);
    fixture.responder.answerWith(UsersFixture::clickCancel);
    fixture.responder.answerWith(
        [](QDialog *dialog) { UsersFixture::addLocalUser(dialog, "Edsger"); });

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
    // The new user must be stored and marked as the recent one, not just be current in the model.
    QCOMPARE(fixture.query("SELECT FirstName, BRecent FROM User"), QStringLiteral("Edsger|1"));
    QCOMPARE(fixture.window->getDocumentController()->tcpxml()->NAME, QStringLiteral("Edsger"));
    for (Document::MenuOptions option : {Document::MenuAssessment, Document::MenuGames,
                                         Document::MenuProgress, Document::MenuSession})
        QVERIFY2(fixture.window->menuEnabled(option), qPrintable(QString::number(option)));
    QVERIFY(!fixture.window->getDocumentController()->addingNewUser(-1));
}

// The offer depends on a flag in the user's record, which showing it clears in both the model and
// the file. The preference and the flag are both set before the window opens, since the offer
// comes during the start.
void TestDocumentUsers::cloudPromptShownOnceForLocalUser()
{
    Fixture fixture;
    fixture.app.preferences()->set(PrefStrings::ALWAYS_PROMPT_NUBETA, true);
    QVERIFY(fixture.write([](ClientTable &table) {
        UserClass local = UsersFixture::record("Ada", "Lovelace", "ada@example.org", true);
        local.setPromptUpgradeFlag(true);
        return table.addUser(local);
    }));
    // Makes sure that the flag really reached the file; otherwise the check below that it has gone
    // would pass without proving anything.
    QVERIFY(fixture.query("SELECT Settings FROM User").contains("PromptUpgradeToCloud"));
    // The window makes the user current as it starts, and offers the cloud.
    fixture.responder.answerWith(UsersFixture::clickCancel);
    QVERIFY(fixture.open());
    QCOMPARE(fixture.responder.seen().size(), 1);
    QCOMPARE(fixture.responder.unexpectedCount(), 0);
    QCOMPARE(fixture.responder.seen().first().className, QStringLiteral("UserForm"));
    QVERIFY(!fixture.users().userAt(0)->promptUpgradeFlag());
    QVERIFY(!fixture.query("SELECT Settings FROM User").contains("PromptUpgradeToCloud"));

    // Made current again, the user is not asked again.
    fixture.window->onUserChanged(0);
    // Gives a dialog that might open late the time to do so before the count is compared.
    QTest::qWait(50);
    QCOMPARE(fixture.responder.seen().size(), 1);
}

// The select and delete menus list all three users, while Edit leaves out Bea. Its entries
// therefore carry the indexes 0 and 2, which shows that the property follows the model and not the
// menu position.
void TestDocumentUsers::userMenus()
{
    Fixture fixture;
    QVERIFY(fixture.openABC());
    const QList<UserId> &ids = fixture.ids;
    fixture.window->onUsersChanged();
    UserModel &users = fixture.users();
    QStringList names;
    for (const UserId &id : ids)
        names << users.getName(id);
    const UserMenu::Actions &menus = fixture.window->getUi()->userMenu.actions;
    QList<int> selectIdx, deleteIdx, editIdx;
    QCOMPARE(entries(menus.select, &selectIdx), names);
    QCOMPARE(entries(menus.deleteUser, &deleteIdx), names);
    QCOMPARE(entries(menus.edit, &editIdx), (QStringList{names.at(0), names.at(2)}));
    QCOMPARE(selectIdx, (QList<int>{0, 1, 2}));
    QCOMPARE(deleteIdx, (QList<int>{0, 1, 2}));
    QCOMPARE(editIdx, (QList<int>{0, 2}));

    // A rebuild replaces the entries rather than adding to them.
    fixture.window->onUsersChanged();
    QCOMPARE(menus.select->actions().size(), 3);
}

void TestDocumentUsers::selectingUsers()
{
    Fixture fixture;
    QVERIFY(fixture.openABC());
    const QList<UserId> &ids = fixture.ids;
    Document *window = fixture.window;
    DocumentController *controller = window->getDocumentController();
    UserModel &users = fixture.users();
    QCOMPARE(users.currentIdx(), 0);
    Inspector *inspector = window->toolbarActions->inspector;
    // A made-up session serves as a marker: it must survive choosing the current user again and be
    // cleared by a real switch.
    const SessionId shown = SessionId::create();
    inspector->onSessionChanged(shown);
    QSignalSpy switched(window, &Document::userSwitched);
    const UserMenu::Actions &menus = window->getUi()->userMenu.actions;
    // The user already current: nothing changes, the session stays.
    entry(menus.select, users.getName(ids.at(0)))->trigger();
    QCOMPARE(switched.size(), 0);
    QCOMPARE(users.currentIdx(), 0);
    QCOMPARE(inspector->selectedSession(), shown);

    entry(menus.select, users.getName(ids.at(1)))->trigger();
    QCOMPARE(users.currentIdx(), 1);
    QCOMPARE(switched.size(), 1);
    QVERIFY(inspector->selectedSession().isNull());
    QCOMPARE(controller->tcpxml()->NAME, users.getFirstAndLastNameOrEmail(1));
    // Bea's record was written with level 1 + 1, so the switch must bring the level along from her
    // record.
    QCOMPARE(controller->challengeLevel(), 2);
    QCOMPARE(
        fixture.query("SELECT BRecent FROM User WHERE UserUuid = '" + ids.at(1).toString() + "'"),
        QStringLiteral("1"));
    // Ada was marked recent before, so a count of one shows that the switch took the mark from her
    // as well as giving it to Bea.
    QCOMPARE(fixture.query("SELECT count(*) FROM User WHERE BRecent = 1"), QStringLiteral("1"));
    const QList<Document::MenuOptions> dependent{Document::MenuAssessment, Document::MenuGames,
                                                 Document::MenuProgress, Document::MenuSession};
    for (Document::MenuOptions option : dependent)
        QVERIFY(window->menuEnabled(option));

    // Without a current user the index is -1, and the commands that work on a user's data must be
    // off.
    controller->setNoCurrentUser();
    QCOMPARE(users.currentIdx(), -1);
    for (Document::MenuOptions option : dependent)
        QVERIFY(!window->menuEnabled(option));
}
// The first row meets all four conditions, and each row after it breaks exactly one, so a failing
// row names the condition that was not respected.
void TestDocumentUsers::cloudControls_data()
{
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("cloudId");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("up, token, cloud id, writable") << true << true << true << false << true;
    QTest::newRow("down") << false << true << true << false << false;
    QTest::newRow("no token") << true << false << true << false << false;
    QTest::newRow("local id") << true << true << false << false << false;
    QTest::newRow("read-only") << true << true << true << true << false;
}

void TestDocumentUsers::cloudControls()
{
    QFETCH(bool, service);
    QFETCH(bool, token);
    QFETCH(bool, cloudId);
    QFETCH(bool, readOnly);
    QFETCH(bool, enabled);
    Fixture fixture;
    QVERIFY(fixture.write([&](ClientTable &table) {
        UserClass::ConstMembers identity = UsersFixture::identity("Ada", "Test", "ada@example.org");
        if (cloudId)
            identity.userId = KyTest::FakeCloud::newCloudId();
        // The record is written without a token. Token and read-only state are set on the live
        // model below, once the window is open and the user chosen.
        return table.addUser(UserClass(identity, QString(), true, QString(), 1700000000, QString(),
                                       false, 1, UserClass::CloudSynced, QString(), 0));
    }));
    QVERIFY(fixture.open());
    UserModel &users = fixture.users();
    choose(fixture, 0);
    users.setCloudToken(token ? QStringLiteral("token-a") : QString(), users.userAt(0), readOnly);

    // The opposite state is sent first, so that the second call is always a real change. For the
    // row "down" the service is first reported up and then down.
    fixture.window->serviceAvailable(!service);
    QCOMPARE(fixture.window->getViewmode()->cloudAvailable, !service);
    fixture.window->serviceAvailable(service);
    QCOMPARE(fixture.window->menuEnabled(Document::MenuNubeta), enabled);
    QCOMPARE(fixture.window->getViewmode()->cloudAvailable, service);
}

// The quotation marks belong to the expected text, as Qt's debug stream prints a QString in
// quotes. A read-only login is logged like any other, but leaves the cloud menu off.
void TestDocumentUsers::loginLogged_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("nubeta");
    QTest::newRow("login") << true << false << "\"Nubeta login\"" << true;
    QTest::newRow("read-only login") << true << true << "\"Nubeta login\"" << false;
    QTest::newRow("logout") << false << false << "\"Nubeta logout\"" << false;
}

void TestDocumentUsers::loginLogged()
{
    QFETCH(bool, loggedIn);
    QFETCH(bool, readOnly);
    QFETCH(QString, line);
    QFETCH(bool, nubeta);
    Fixture fixture;
    QVERIFY(fixture.openABC());
    // Switched off beforehand, so that an enabled menu afterwards can only come from the login.
    // The log capture starts after the window is open, which keeps messages from the start out of
    // the count.
    fixture.window->setMenuEnabled(Document::MenuNubeta, false);
    KyTest::MessageCapture log;
    fixture.window->getDocumentController()->onLogin(loggedIn, 0, QString(), readOnly);
    QCOMPARE(log.count(line), 1);
    QCOMPARE(fixture.window->menuEnabled(Document::MenuNubeta), nubeta);
}

// Deleting the current user ends in a message instead of the usual question. The counts by owner
// are taken before and after to show that no row was touched.
void TestDocumentUsers::deleteCurrentRefused()
{
    Fixture fixture;
    QVERIFY(fixture.openABC());
    const QList<UserId> &ids = fixture.ids;
    choose(fixture, 0);
    const QString before = ownerCounts(fixture);
    fixture.responder.answer(QMessageBox::Ok);
    entry(fixture.window->getUi()->userMenu.actions.deleteUser, fixture.users().getName(ids.at(0)))
        ->trigger();
    QCOMPARE(fixture.responder.seen().size(), 1);
    QCOMPARE(fixture.responder.seen().first().text,
             QStringLiteral("Can't remove current user.\nChange users and then delete"));
    QCOMPARE(ownerCounts(fixture), before);
    QCOMPARE(fixture.users().size(), 3);
}

void TestDocumentUsers::deleteUser_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("delete") << "delete";
    QTest::newRow("failure halfway") << "failure";
}

void TestDocumentUsers::deleteUser()
{
    QFETCH(QString, answer);
    Fixture fixture;
    QList<UserId> ids;
    // Uses writeABC() and open() separately instead of openABC(), because the trigger for the
    // failure case has to be in the database before the window opens it.
    QVERIFY(writeABC(fixture, ids));
    if (answer == "failure") {
        // Sessions, row and journal entries go before the assessments refuse.
        QVERIFY(KyTest::makeDatabase(fixture.path(),
                                     {"CREATE TRIGGER keep BEFORE DELETE ON Assessment BEGIN "
                                      "SELECT RAISE(ABORT, 'results are kept'); END"}));
    }
    QVERIFY(fixture.open());
    UserModel &users = fixture.users();
    // The current user stands after the one deleted.
    choose(fixture, 2);
    // Bea is at index 1 and the current user Cy at index 2. After a deletion Cy moves up to index
    // 1, so the checks at the end compare his id and not his index.
    const UserId bea = ids.at(1);
    bool readOnly = false;
    QCOMPARE(ClientTable::getCloudToken(bea, &readOnly), QStringLiteral("token-b"));
    const QString before = ownerCounts(fixture);
    const QString name = users.getName(bea);

    if (answer == "cancel") {
        fixture.responder.answer(QMessageBox::Cancel);
    } else {
        // Deleting is confirmed by the button's text. In the failure case a second dialog follows
        // and needs an answer of its own; the check that no answers are pending proves that it
        // appeared.
        fixture.responder.answerText(QStringLiteral("Delete"));
        if (answer == "failure")
            fixture.responder.answer(QMessageBox::Ok);
    }
    entry(fixture.window->getUi()->userMenu.actions.deleteUser, name)->trigger();
    QCOMPARE(fixture.responder.pendingAnswers(), 0);
    QCOMPARE(fixture.responder.seen().first().text,
             "Delete user " + name + "?\nDo you want to delete this user and all associated data?");

    // Cancelling and failing halfway must end alike: all rows, the current user and the stored
    // token are as before. For the failure this means that the deletions made before the trigger
    // fired were undone.
    if (answer != "delete") {
        QCOMPARE(ownerCounts(fixture), before);
        QCOMPARE(users.size(), 3);
        QCOMPARE(users.currentIdx(), 2);
        QCOMPARE(ClientTable::getCloudToken(bea, &readOnly), QStringLiteral("token-b"));
        return;
    }
    QStringList kept = before.split('\n');
    // Builds the expected result from the old one by dropping the lines that contain Bea's id.
    // remove_if only moves the kept lines to the front; erase then cuts off the rest.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const QString &row) { return row.contains(bea.toString()); }),
               kept.end());
    // Twelve lines before, less Bea's four, one for each table.
    QCOMPARE(kept.size(), 8);
    QCOMPARE(ownerCounts(fixture), kept.join('\n'));
    QVERIFY(ClientTable::getCloudToken(bea, &readOnly).isEmpty());
    QCOMPARE(users.size(), 2);
    QCOMPARE(users.userIdx2userId(users.currentIdx()), ids.at(2));
    QCOMPARE(entries(fixture.window->getUi()->userMenu.actions.select),
             (QStringList{users.getName(ids.at(0)), users.getName(ids.at(2))}));
}

void TestDocumentUsers::editWithoutMenuEntryLogged()
{
    Fixture fixture;
    QVERIFY(fixture.openABC());
    KyTest::MessageCapture log;
    // Called directly and not through a menu action, so the slot has no entry from which to learn
    // the user. It must log one critical message and open no form.
    fixture.window->onUserMenuEditTriggered();
    QCOMPARE(log.count("onUserMenuEditTriggered 1026 internal error: can't find user to edit"), 1);
    QCOMPARE(log.count(QtCriticalMsg), 1);
    QCOMPARE(fixture.responder.seen().size(), 0);
}

// The slot takes the pull-down's index, and the level is that index plus one: index 2 gives level
// 3. Index 4 is no level but opens the Challenge dialog, and cancelling that keeps level 3. The
// server's value trails by one choice: 1 after the first, 3 after the second, even though the
// second was cancelled.
void TestDocumentUsers::challengeChoices()
{
    Fixture fixture;
    QVERIFY(fixture.openABC());
    DocumentController *controller = fixture.window->getDocumentController();
    choose(fixture, 0);
    QCOMPARE(controller->challengeLevel(), 1);
    fixture.window->onChallengeChanged(2);
    QCOMPARE(controller->challengeLevel(), 3);
    // The server takes the level in force before the choice.
    QCOMPARE(controller->tcpxml()->LVL, 1);

    fixture.responder.answerText(QStringLiteral("Cancel"));
    fixture.window->onChallengeChanged(4);
    QCOMPARE(fixture.responder.seen().size(), 1);
    QCOMPARE(fixture.responder.seen().first().className, QStringLiteral("Challenge"));
    QCOMPARE(controller->challengeLevel(), 3);
    QCOMPARE(controller->tcpxml()->LVL, 3);
}

void TestDocumentUsers::challengeDialogEnds_data()
{
    // How the user leaves the dialog opened from "Set Default...", and the
    // level the window and the user's record have afterwards.
    QTest::addColumn<QString>("how");
    // The level in force in the window, as opposed to the default in the user's record, which the
    // next column holds as text because the query returns text.
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("stored");
    QTest::newRow("Cancel") << "cancel" << 3 << "2";
    QTest::newRow("Escape") << "escape" << 3 << "2";
    QTest::newRow("close button") << "close" << 3 << "2";
    QTest::newRow("Ok on 1-Low") << "ok" << 1 << "1";
}

void TestDocumentUsers::challengeDialogEnds()
{
    QFETCH(QString, how);
    QFETCH(int, level);
    QFETCH(QString, stored);
    Fixture fixture;
    QVERIFY(fixture.openABC());
    DocumentController *controller = fixture.window->getDocumentController();
    choose(fixture, 0);
    // The index -1 addresses the current user, Ada. Her stored default becomes 2 and the window's
    // level 3, two different values, so a cancelled dialog that mixed them up would be noticed.
    fixture.users().setDefaultChallenge(-1, 2);
    fixture.window->onChallengeChanged(2);
    QCOMPARE(controller->challengeLevel(), 3);
    const QString column = "SELECT DefaultChallengeLevel FROM User WHERE UserUuid = '" +
                           fixture.ids.at(0).toString() + "'";
    QCOMPARE(fixture.query(column), QStringLiteral("2"));

    bool closable = false;
    // This runs while the key press further down is still being handled. It captures by reference,
    // so the locals it uses must stay alive until the dialog has ended.
    fixture.responder.answerWith([&](QDialog *shown) {
        auto *dialog = qobject_cast<Challenge *>(shown);
        QVERIFY(dialog);
        closable = dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint);
        if (how == QLatin1String("cancel")) {
            QTest::mouseClick(dialog->ui.cancelOkBox->button(QDialogButtonBox::Cancel),
                              Qt::LeftButton);
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (how == QLatin1String("close")) {
            dialog->close();
        } else {
            // This button is the choice "1-Low"; the number in its name is not the level.
            QTest::mouseClick(dialog->ui.radioButton_4, Qt::LeftButton);
            QTest::mouseClick(dialog->ui.cancelOkBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        }
    });
    QComboBox *pulldown = fixture.window->toolbarActions->toolbarUI->macToolbarFunctions()
                              ->controller()
                              ->challengePullDown()
                              ->popup();
    // "Set Default..." is the last item: End picks it as the keyboard does.
    QVERIFY(pulldown->isEnabled());
    // The dialog opens and is answered within this call, so the checks can follow at once.
    QTest::keyClick(pulldown, Qt::Key_End);
    QCOMPARE(fixture.responder.seen().size(), 1);
    QVERIFY(closable);
    QCOMPARE(controller->challengeLevel(), level);
    QCOMPARE(fixture.window->toolbarActions->challengeLevel(), level);
    // The pull-down must not stay on "Set Default..." but return to the level in force: level 3 is
    // index 2, level 1 is index 0.
    QCOMPARE(pulldown->currentIndex(), level - 1);
    QCOMPARE(fixture.query(column), stored);
}

void TestDocumentUsers::breathTimeStored()
{
    Fixture fixture;
    QVERIFY(fixture.openABC());
    const QList<UserId> &ids = fixture.ids;
    choose(fixture, 0);
    fixture.window->updateBreathTime(std::chrono::duration<double>(4.5));
    QVERIFY(
        fixture.query("SELECT Settings FROM User WHERE UserUuid = '" + ids.at(0).toString() + "'")
            .contains("CycleTimeMSecs=\"4500\""));
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestDocumentUsers)
#include "tst_documentusers.moc"
