// The document window's journal dialog: opened through the window's slots,
// reporting to its controller, freed after it closed, and saved when the
// window goes while it is open.
#include "clienttable.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "journal.h"
#include "nubo.h"
#include "signalwait.h"
#include "usermodel.h"
#include "usersfixture.h"

#include <QSqlQuery>
#include <QTextEdit>
#include <QtTest>

class TstDocumentJournal : public QObject
{
    Q_OBJECT
private slots:
    void openAddCloseAndFree();
    void menuCommandShowsAndHides();
    void windowClosedWithJournalOpen();
    void userSwitchAppliesAndFollows();
};

namespace {

int journalRows(const QString &path, const QString &where = QStringLiteral("1"))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
    db.setDatabaseName(path);
    int rows = -1;
    if (db.open()) {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT count(*) FROM Journal WHERE ") + where) &&
            query.next())
            rows = query.value(0).toInt();
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return rows;
}

} // namespace

void TstDocumentJournal::openAddCloseAndFree()
{
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser();
    // The journal is a tool window, not a question to answer.
    fixture.responder.leaveAlone(QStringLiteral("Journal"));
    QPointer<Document> window = fixture.open(path);
    QVERIFY(window);
    const int syncsBefore = window->controller.cloud()->forceSyncRequests();

    window->addJournal_triggered();
    QPointer<Journal> journal = window->journal;
    QVERIFY(journal);
    QCOMPARE(window->controller.journal(), journal.data());
    QVERIFY(journal->isVisible());
    QCOMPARE(journal->parentWidget(), window.data());
    QCOMPARE(journal->entryWidgets().size(), 1);
    QVERIFY(journal->selectedWidget()->isNew());
    journal->editor()->setPlainText(QStringLiteral("After lunch"));

    window->setMenuEnabled(Document::MenuJournal, false);
    QVERIFY(journal->close());
    QVERIFY(window->menuEnabled(Document::MenuJournal));
    QCOMPARE(window->controller.cloud()->forceSyncRequests(), syncsBefore + 1);
    // Freed shortly after, and forgotten by window and controller.
    QVERIFY(journal);
    QVERIFY(KyTest::waitUntil([&] { return journal.isNull(); }));
    QCOMPARE(window->journal, nullptr);
    QCOMPARE(window->controller.journal(), nullptr);
    QCOMPARE(journalRows(path, QStringLiteral("Content = 'After lunch' AND Mood = 'NoMood'")), 1);
    QCOMPARE(fixture.responder.unexpectedCount(), 0);
}

void TstDocumentJournal::menuCommandShowsAndHides()
{
    DocumentFixture fixture;
    // The journal is a tool window, not a question to answer.
    fixture.responder.leaveAlone(QStringLiteral("Journal"));
    QPointer<Document> window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    window->aJournal(SessionId(), false);
    QPointer<Journal> journal = window->journal;
    QVERIFY(journal);
    QVERIFY(journal->isVisible());
    QVERIFY(journal->entryWidgets().isEmpty());
    // The command again hides the open dialog; once more shows it.
    window->aJournal(SessionId(), false);
    QVERIFY(!journal->isVisible());
    window->aJournal(SessionId(), false);
    QVERIFY(journal->isVisible());
    QCOMPARE(window->journal, journal.data());

    // Closed and shown again before the delay: the dialog stays.
    QVERIFY(journal->close());
    window->aJournal(SessionId(), false);
    QVERIFY(journal->isVisible());
    QTest::qWait(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(journal);
    QVERIFY(journal->isVisible());
    // Adding always starts a fresh dialog.
    window->addJournal_triggered();
    QVERIFY(journal.isNull());
    QVERIFY(window->journal);
    QCOMPARE(window->journal->entryWidgets().size(), 1);
}

void TstDocumentJournal::windowClosedWithJournalOpen()
{
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser();
    // The journal is a tool window, not a question to answer.
    fixture.responder.leaveAlone(QStringLiteral("Journal"));
    QPointer<Document> window = fixture.open(path);
    QVERIFY(window);
    window->addJournal_triggered();
    QPointer<Journal> journal = window->journal;
    QVERIFY(journal);
    journal->editor()->setPlainText(QStringLiteral("Written last"));
    delete window.data();
    QVERIFY(journal.isNull());
    QCOMPARE(journalRows(path, QStringLiteral("Content = 'Written last'")), 1);
}

void TstDocumentJournal::userSwitchAppliesAndFollows()
{
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser();
    {
        DocumentController maker(path, nullptr);
        QVERIFY(maker.clientTable()->addUser(UsersFixture::record(
            QStringLiteral("Bo"), QStringLiteral("Berg"), QStringLiteral("bo@example.org"))));
    }
    fixture.responder.leaveAlone(QStringLiteral("Journal"));
    QPointer<Document> window = fixture.open(path);
    QVERIFY(window);
    UserModel &users = window->controller.userModel();
    QCOMPARE(users.size(), 2);
    const int other = users.currentIdx() == 0 ? 1 : 0;
    const UserId first = users.userIdx2userId(users.currentIdx());

    window->addJournal_triggered();
    QPointer<Journal> journal = window->journal;
    QVERIFY(journal);
    QCOMPARE(journal->userId(), first);
    journal->editor()->setPlainText(QStringLiteral("Before the switch"));

    // The entry is stored for the user it was written for, then the dialog
    // shows the new user's entries.
    window->onUserChanged(other);
    QCOMPARE(journalRows(path, QStringLiteral("Content = 'Before the switch' AND UserUuid = '") +
                                   first.toString() + QStringLiteral("'")),
             1);
    QVERIFY(journal);
    QCOMPARE(journal->userId(), users.userIdx2userId(other));

    // A hidden dialog is left as it is.
    journal->hide();
    window->onUserChanged(users.Uuid2Idx(first));
    QCOMPARE(journal->userId(), users.userIdx2userId(other));
}

QTEST_MAIN(TstDocumentJournal)
#include "tst_documentjournal.moc"
