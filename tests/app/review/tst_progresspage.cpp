// The progress page around the chart: its size, the cloud status strip and
// its buttons.
#include "documentcontroller.h"
#include "progressfixture.h"
#include "usermodel.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using Kind = ProgressFixture::Kind;

// Qt Test calls init() and cleanup() around each test function and each data row, so every row
// starts with its own fixture and store, and no users or sessions carry over.
class TstProgressPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void narrowWindowGetsTheDefaultSize();
    void status_data();
    void status();
    void sameAvailabilityUpdatesOnce();
    void withoutCloudClient();
    void buttonsReachTheWindow();
    void cloudReportsReachThePanel();
    void followsTheUsersNewId();

private:
    std::unique_ptr<ProgressFixture> f;
};

void TstProgressPage::init()
{
    f = std::make_unique<ProgressFixture>();
}

// The check for unexpected message boxes must come before reset(), because the responder is part
// of the fixture and goes with it.
void TstProgressPage::cleanup()
{
    QCOMPARE(f->responder.unexpectedCount(), 0);
    f.reset();
}

void TstProgressPage::narrowWindowGetsTheDefaultSize()
{
    const UserId ann = f->addUser("Ann", "Berg");
    f->makeCurrent(ann);
    // The window is shrunk before build(), so the page is made in a space below 400 by 700 in both
    // directions.
    f->host->resize(300, 500);
    Progress *page = f->host->build(true);
    QCOMPARE(page->size(), QSize(400, 700));
    QCOMPARE(page->pageLayout()->height, 700);
}

// Each row pairs a kind of user with one progress report, since the text depends on both: the
// all-zero report reads differently for a local user, one without a token and one with a token.
void TstProgressPage::status_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("report"); // remaining, total, isJournal, state
    QTest::addColumn<QString>("text");      // empty: the text is hidden
    QTest::addColumn<QString>("shown");     // s set-up and info, l login, a active icon

    const QList<int> inSync{0, 0, 0, 0};
    // A negative first value is a condition and not a count: here -4 gives unavailable, further
    // down -1 gives not logged in and -2 gives not syncing.
    QTest::newRow("unreachable") << int(ProgressFixture::CloudWithToken) << QList<int>{-4, 0, 0, 0}
                                 << QStringLiteral("Unavailable.") << QString();
    QTest::newRow("local user") << int(ProgressFixture::Local) << inSync << QString()
                                << QStringLiteral("s");
    // The user's missing token decides here. The same zeros with a token give the "done" row.
    QTest::newRow("no token") << int(ProgressFixture::Cloud) << inSync
                              << QStringLiteral("Not logged in.") << QStringLiteral("l");
    QTest::newRow("token gone") << int(ProgressFixture::CloudWithToken) << QList<int>{-1, 0, 0, 0}
                                << QStringLiteral("Not logged in.") << QStringLiteral("l");
    QTest::newRow("paused") << int(ProgressFixture::CloudWithToken) << QList<int>{-2, 0, 0, 0}
                            << QStringLiteral("Not syncing.") << QString();
    // The text counts what is finished, while the report carries what remains: 20 total less 12
    // remaining gives 8.
    QTest::newRow("sessions step")
        << int(ProgressFixture::CloudWithToken) << QList<int>{12, 20, 0, 4}
        << QStringLiteral("Sync in progress. 8 of 20 session records up to date.")
        << QStringLiteral("a");
    QTest::newRow("journal step") << int(ProgressFixture::CloudWithToken)
                                  << QList<int>{12, 20, 1, 6}
                                  << QStringLiteral(
                                         "Sync in progress. 8 of 20 journal records up to date.")
                                  << QStringLiteral("a");
    // With nothing remaining the state decides: 3 reads as connecting, while 0 and 7 read as in
    // sync in the rows below.
    QTest::newRow("connecting") << int(ProgressFixture::CloudWithToken) << QList<int>{0, 0, 0, 3}
                                << QStringLiteral("Connecting...") << QString();
    // The 3 comes from the sessions status() adds for the user, not from the report.
    QTest::newRow("done") << int(ProgressFixture::CloudWithToken) << inSync
                          << QStringLiteral("In sync. 3 sessions.") << QString();
    QTest::newRow("last date sent")
        << int(ProgressFixture::CloudWithToken) << QList<int>{0, 0, 0, 7}
        << QStringLiteral("In sync. 3 sessions.") << QString();
}

void TstProgressPage::status()
{
    QFETCH(int, kind);
    QFETCH(QList<int>, report);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    const UserId user = f->addUser("Ann", "Berg", Kind(kind));
    f->addSessions(user, 3);
    Progress *page = f->show(user);
    QVERIFY(page);
    // The report is passed straight to the slot after the page is shown, so it replaces the status
    // the page found for itself while it was built.
    page->onProgress(report.at(0), report.at(1), report.at(2) != 0, report.at(3));

    // isHidden() tells whether this widget itself was hidden. isVisible() would also depend on its
    // parent widgets.
    QCOMPARE(!page->statusLabel()->isHidden(), !text.isEmpty());
    if (!text.isEmpty()) {
        QCOMPARE(page->statusLabel()->text(), text);
        QCOMPARE(page->statusLabel()->width(), 1000);
    }
    // The title comes and goes with the status text, so a local user sees neither.
    QCOMPARE(!page->titleLabel()->isHidden(), !text.isEmpty());
    // The letter s covers two widgets, which must appear together: the set-up button and the info
    // label beside it.
    QCOMPARE(!page->setUpButton()->isHidden(), shown.contains('s'));
    QCOMPARE(!page->infoLabel()->isHidden(), shown.contains('s'));
    QCOMPARE(!page->logInButton()->isHidden(), shown.contains('l'));
    QCOMPARE(!page->activeSyncIcon()->isHidden(), shown.contains('a'));
}

// A progress text serves as the marker. If a repeated availability were handled again, it would
// replace that text, so the text survives only when the page ignores a value it already has.
void TstProgressPage::sameAvailabilityUpdatesOnce()
{
    const UserId user = f->addUser("Ann", "Berg", ProgressFixture::CloudWithToken);
    f->addSessions(user, 3);
    Progress *page = f->show(user);
    QVERIFY(page);
    // The page asked once while building: the service is not reachable.
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Unavailable."));
    page->onProgress(12, 20, false, 4);
    page->cloudAvailable(false);
    QCOMPARE(page->statusLabel()->text(),
             QStringLiteral("Sync in progress. 8 of 20 session records up to date."));
    // The client is made reachable before the page is told, so that both agree when the page works
    // out its new status.
    f->host->cloud->setReachable(true);
    page->cloudAvailable(true);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("In sync. 3 sessions."));
    page->onProgress(12, 20, false, 4);
    page->cloudAvailable(true);
    QCOMPARE(page->statusLabel()->text(),
             QStringLiteral("Sync in progress. 8 of 20 session records up to date."));
}

void TstProgressPage::withoutCloudClient()
{
    const UserId user = f->addUser("Ann", "Berg", ProgressFixture::CloudWithToken);
    f->addSessions(user, 2);
    // The client is switched off before show(), because the page has to be made without one.
    f->host->withCloud = false;
    Progress *page = f->show(user);
    QVERIFY(page);
    page->cloudAvailable(false);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Unavailable."));
    // Deleting asks no sync of a client that is not there.
    page->progressView()->selectAll();
    // The answer is queued first, since deleteSessions() asks its question before it returns.
    f->responder.answerText(QStringLiteral("Delete"));
    QVERIFY(page->progressView()->deleteSessions());
    // Deleted sessions stay in the table with DeleteFlag set to 1, so the test counts flagged rows
    // and not missing ones.
    QCOMPARE(f->sqlite(QStringLiteral("SELECT count(*) FROM Session WHERE DeleteFlag = 1")),
             QStringLiteral("2"));
}

void TstProgressPage::buttonsReachTheWindow()
{
    const UserId local = f->addUser("Ann", "Berg");
    const UserId cloud = f->addUser("Bo", "Lind", ProgressFixture::Cloud);
    // A reachable service offers a local user the set-up.
    f->host->cloud->setReachable(true);
    Progress *page = f->show(local);
    QVERIFY(page);
    QVERIFY(!page->setUpButton()->isHidden());
    QTest::mouseClick(page->setUpButton(), Qt::LeftButton);
    QCOMPARE(f->host->cloudSetUps, 1);

    // The same page is kept for the second user. The current user is changed first and the page is
    // told afterwards.
    f->makeCurrent(cloud);
    page->onUserChanged(cloud);
    // A report of zeros leaves the choice to the user's kind, which without a token brings up the
    // log-in button.
    page->onProgress(0, 0, false, 0);
    QVERIFY(!page->logInButton()->isHidden());
    QTest::mouseClick(page->logInButton(), Qt::LeftButton);
    QCOMPARE(f->host->cloudLogins, 1);
}

void TstProgressPage::cloudReportsReachThePanel()
{
    const UserId user = f->addUser("Ann", "Berg", ProgressFixture::CloudWithToken);
    f->addSessions(user, 3);
    // Both counters are read before the page exists, so that what building and showing it adds can
    // be measured.
    const int stepsBefore = f->host->cloud->housekeepingSteps;
    const int syncsBefore = f->host->cloud->forceSyncRequests();
    Progress *page = f->show(user);
    QVERIFY(page);
    // Building the chart runs a housekeeping step; showing the page asks
    // for a sync.
    QCOMPARE(f->host->cloud->housekeepingSteps, stepsBefore + 1);
    // Housekeeping must run exactly once, but for sync requests only an increase is required.
    QVERIFY(f->host->cloud->forceSyncRequests() > syncsBefore);
    // The signal is emitted by the client and onProgress() is not called here, so this also proves
    // the connection between the two. 10 less 5 remaining gives 5.
    emit f->host->cloud->nuboProgress(5, 10, true, 6);
    QCOMPARE(page->statusLabel()->text(),
             QStringLiteral("Sync in progress. 5 of 10 journal records up to date."));
    // The first argument alone differs between the two calls: false brings the log-in text, true
    // goes back to the session count.
    page->onLogin(false, 0, QString(), false);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("Not logged in."));
    page->onLogin(true, 0, QString(), false);
    QCOMPARE(page->statusLabel()->text(), QStringLiteral("In sync. 3 sessions."));
}

void TstProgressPage::followsTheUsersNewId()
{
    const UserId ann = f->addUser("Ann", "Berg");
    const UserId bo = f->addUser("Bo", "Lind");
    f->addSessions(ann, 2);
    f->addSessions(bo, 1);
    Progress *page = f->show(ann);
    QVERIFY(page);
    UserModel &users = f->controller()->userModel();

    // Another user's new id leaves the chart alone.
    UserClass::ConstMembers other = users.userAt(users.Uuid2Idx(bo))->identity();
    // Only the copied identity gets the new id. The old one is passed to updateUser() beside it,
    // because the new object no longer carries it.
    other.userId = UserId::temporaryUserId();
    QVERIFY(users.updateUser(UserClass(other, *users.userAt(users.Uuid2Idx(bo))), bo, false));
    QCOMPARE(page->currentUser(), ann);

    UserClass::ConstMembers identity = users.userAt(users.Uuid2Idx(ann))->identity();
    identity.userId = UserId::temporaryUserId();
    QVERIFY(users.updateUser(UserClass(identity, *users.userAt(users.Uuid2Idx(ann))), ann, false));
    // No onUserChanged() is called, so the page must have taken the new id from the model's
    // update.
    QCOMPARE(page->currentUser(), identity.userId);
    // Ann has two sessions and Bo one, so the count also shows whose chart is in view.
    QCOMPARE(page->progressView()->ctx().count, 2);
}

QTEST_MAIN(TstProgressPage)
#include "tst_progresspage.moc"
