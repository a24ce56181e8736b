// Copying sessions between the databases of two real windows of the
// application window: the clipboard shared by every window, each paste's
// one message, the rows it adds, and the clipboard going with any window.
#include "dialogresponder.h"
#include "document.h"
#include "documentcontroller.h"
#include "kyronaqt.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "session.h"
#include "shellfixture.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "storedsessionfixture.h"
#include "tcpxml.h"
#include "testenvironment.h"
#include "viewmode.h"

#include <QAction>
#include <QApplication>
#include <QtTest>

#include <memory>

// QtTest runs initTestCase() once, then init() and cleanup() around each case and each data row.
// The application window and the source document stay open for the whole run, while the target is
// replaced every time, so row counts in a target start at 0.
class TstSessionClipboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void onlyTheLastFailureIsShown();
    void secondPasteIsADuplicate();
    void pasteCommandCountsTheClipboardEverywhere();
    void anyWindowClosingEmptiesTheClipboard();

private:
    QString dbPath(const QString &name) const { return m_dir.filePath(name); }
    UserId firstUser(const QString &path) const;
    int sessionRows(const QString &path) const;
    QStringList warnings() const;

    // Declared before m_keeper, so it is destroyed after it.
    KyTest::ScratchDir m_dir;
    kyronaQt *m_app = nullptr;
    // Deleted with the test object, before the application.
    std::unique_ptr<QWidget> m_keeper;
    KyTest::DialogResponder *m_responder = nullptr;
    Document *m_source = nullptr;
    Document *m_target = nullptr;
    // The two sessions stored in the source database, in the order of their start times: at(0)
    // starts at 1700000000 and at(1) at 1700100000.
    QList<SessionId> m_good;
};

// Reads the file itself rather than asking the document. There is no ORDER BY, so the result is
// definite only while the database holds a single user.
UserId TstSessionClipboard::firstUser(const QString &path) const
{
    return UserId(KyTest::sqlite3(path, QStringLiteral("SELECT UserUuid FROM User LIMIT 1")));
}

// Counts what is stored in the file, independent of what a window shows. Text that is not a number
// counts as 0.
int TstSessionClipboard::sessionRows(const QString &path) const
{
    return KyTest::sqlite3(path, QStringLiteral("SELECT count(*) FROM Session")).toInt();
}

// Returns the text of every box since init() made the responder, not just the latest. Comparing
// with a one-element list therefore also proves that no second box came up.
QStringList TstSessionClipboard::warnings() const
{
    QStringList texts;
    for (const KyTest::DialogResponder::Seen &seen : m_responder->seen())
        texts << seen.text;
    return texts;
}

void TstSessionClipboard::initTestCase()
{
    // Comes first because everything below writes settings and databases under the home folder.
    QVERIFY(KyTest::isIsolatedHome());
    m_keeper = std::make_unique<QWidget>(); // keeps the application from a last-window quit
    m_keeper->show();
    QDir().mkpath(kyronaQt::defaultDatabasePath());
    // This database must exist before the application window is built, because the wait further
    // down expects exactly one document to open without being asked for.
    QVERIFY(ShellFixture::databaseWithUser(kyronaQt::defaultDatabasePath() + "/Kyrona.kydb"));
    QVERIFY(ShellFixture::databaseWithUser(dbPath("source.kydb")));
    for (time_t start : {time_t(1700000000), time_t(1700100000)}) {
        const SessionId id = KyTest::storeSession(dbPath("source.kydb"), [&](Session &s) {
            KyTest::fillSession(s, [&] {
                KyTest::SessionShape shape;
                shape.start = start;
                return shape;
            }());
            // Set after fillSession(), so the session belongs to the user of the source database
            // whatever the fill left there.
            s.userId = firstUser(dbPath("source.kydb"));
        });
        QVERIFY(!id.isNull());
        m_good << id;
    }
    delete Tcpxml::getInstance(nullptr, false, 0);
    {
        // The scope destroys the settings object, after its sync(), before the application window
        // is constructed.
        PreferencesModel settings;
        settings.set(PrefStrings::ENABLE_MULTIPLE_DATABASES, true);
        settings.set(PrefStrings::ENABLE_TCP, false);
        settings.sync();
    }
    m_app = new kyronaQt(nullptr, Qt::WindowFlags());
    // Cuts every connection from the window's destroyed signal to the application object, so the
    // end of the window cannot reach it.
    QObject::disconnect(m_app, &QObject::destroyed, qApp, nullptr);
    QVERIFY(KyTest::waitUntil([&] { return m_app->documents().size() == 1; }));
    m_source = ShellFixture::openAndWait(m_app, dbPath("source.kydb"));
    QVERIFY(m_source);
}

void TstSessionClipboard::init()
{
    // Each case pastes into a fresh database of its own.
    static int round = 0;
    // Data rows count too: the two rows of refusals() get target1.kydb and target2.kydb, and the
    // next case gets target3.kydb.
    const QString path = dbPath(QStringLiteral("target%1.kydb").arg(++round));
    QVERIFY(ShellFixture::databaseWithUser(path));
    m_target = ShellFixture::openAndWait(m_app, path);
    QVERIFY(m_target);
    m_responder = new KyTest::DialogResponder;
}

void TstSessionClipboard::cleanup()
{
    delete m_responder;
    m_responder = nullptr;
    if (m_target)
        m_target->close();
    m_target = nullptr;
    // Deferred deletions normally wait for the event loop. Delivering them here finishes off
    // closed windows between cases, and refusals() relies on the clipboard having gone with them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TstSessionClipboard::refusals_data()
{
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("intoSource");
    QTest::addColumn<QString>("text");
    // The box carries its title and its reason in one text, divided by the line break.
    const QString title = QStringLiteral("Copy and Paste Sessions Between Databases\n");
    QTest::newRow("nothing copied") << false << false << title + "No sessions copied yet.";
    QTest::newRow("the same window") << true << true << title + "Cannot copy to the same document";
}

// With nothing copied the target is a valid one, and with sessions copied the target is their own
// window, so each row has a single ground for refusal.
void TstSessionClipboard::refusals()
{
    QFETCH(bool, copy);
    QFETCH(bool, intoSource);
    QFETCH(QString, text);
    // The window closed after the case before took its clipboard along.
    QCOMPARE(m_app->sessionsInClipboard(), 0u);
    const QString source = dbPath("source.kydb");
    const int before = sessionRows(source);
    if (copy)
        m_app->setSessionClipboard(m_source, m_good, firstUser(source));
    Document *into = intoSource ? m_source : m_target;
    // Queued before the paste because the box appears during that call; the texts are checked as
    // soon as it returns.
    m_responder->answer(QMessageBox::Ok);
    m_app->pasteSessionClipboard(into, firstUser(into->getDocumentController()->path()));
    QCOMPARE(warnings(), QStringList{text});
    QCOMPARE(m_responder->seen().first().parent, nullptr);
    // The source must keep its rows in both cases. The target must stay at 0 even in the row that
    // never pastes into it.
    QCOMPARE(sessionRows(source), before);
    QCOMPARE(sessionRows(m_target->getDocumentController()->path()), 0);
}

void TstSessionClipboard::onlyTheLastFailureIsShown()
{
    // Mixes a duplicate, a new session and an unknown id in one paste. The duplicate fails first
    // and the unknown id last, so the single message has to be the one about copying and not the
    // one about duplicates.
    const QString target = m_target->getDocumentController()->path();
    const UserId user = firstUser(target);
    QVERIFY(!user.isNull());
    // The first is already there, the second is new, the third is missing.
    m_app->setSessionClipboard(m_source, {m_good.at(0)}, firstUser(dbPath("source.kydb")));
    m_app->pasteSessionClipboard(m_target, user);
    QCOMPARE(sessionRows(target), 1);
    QVERIFY(warnings().isEmpty());

    m_app->setSessionClipboard(m_source, {m_good.at(0), m_good.at(1), SessionId::create()},
                               firstUser(dbPath("source.kydb")));
    // The unknown id is counted too: the clipboard counts what was selected, not what the source
    // can deliver.
    QCOMPARE(m_app->sessionsInClipboard(), 3u);
    m_responder->answer(QMessageBox::Ok);
    m_app->pasteSessionClipboard(m_target, user);
    QCOMPARE(warnings(),
             QStringList{"Copy Record Problem: There was a problem copying the session"});
    // One row from the first paste plus one new row makes 2. A failure before or after the good
    // session does not hold it back.
    QCOMPARE(sessionRows(target), 2);
    // The start time picks out m_good.at(1), and the user id shows that the copy belongs to the
    // target's user, not to the source's.
    QCOMPARE(KyTest::sqlite3(target, "SELECT count(*) FROM Session WHERE UserUuid = '" +
                                         user.toString() + "' AND IBIStartTime = 1700100000"),
             QStringLiteral("1"));
}

void TstSessionClipboard::secondPasteIsADuplicate()
{
    const QString target = m_target->getDocumentController()->path();
    const UserId user = firstUser(target);
    QVERIFY(!user.isNull());
    m_app->setSessionClipboard(m_source, m_good, firstUser(dbPath("source.kydb")));
    m_app->pasteSessionClipboard(m_target, user);
    QCOMPARE(sessionRows(target), 2);
    QVERIFY(warnings().isEmpty());
    // Pasting keeps the clipboard: the same selection comes again.
    QCOMPARE(m_app->sessionsInClipboard(), 2u);
    m_responder->answer(QMessageBox::Ok);
    m_app->pasteSessionClipboard(m_target, user);
    // Both sessions fail this time, yet there is one message for the whole paste.
    QCOMPARE(warnings(), QStringList{"Duplicate Session: Copy session failed"});
    QCOMPARE(sessionRows(target), 2);
}

void TstSessionClipboard::pasteCommandCountsTheClipboardEverywhere()
{
    m_app->setSessionClipboard(m_source, {m_good.at(0), m_good.at(1), SessionId::create()},
                               firstUser(dbPath("source.kydb")));
    // Goes through the default database's window, the source and the target, so the count must
    // reach windows that had no part in the copying.
    for (Document *window : m_app->documents()) {
        // All windows get the same view, with nothing recording and no session, so that the state
        // of the paste action is comparable among them.
        window->setViewMode(Viewmode::ProgressView, Viewmode::NotRecording, SessionId());
        window->resetMenuStates();
        QAction *paste = window->MenuOptionToAction(Document::MenuPaste);
        QVERIFY(paste);
        QCOMPARE(paste->text(), QStringLiteral("Paste selected sessions to this user: 3"));
        QVERIFY(paste->isEnabled());
    }
}

void TstSessionClipboard::anyWindowClosingEmptiesTheClipboard()
{
    const QString third = dbPath("third.kydb");
    QVERIFY(ShellFixture::databaseWithUser(third));
    Document *other = ShellFixture::openAndWait(m_app, third);
    QVERIFY(other);
    m_app->setSessionClipboard(m_source, m_good, firstUser(dbPath("source.kydb")));
    QCOMPARE(m_app->sessionsInClipboard(), 2u);
    // Neither the source nor the target: still the clipboard goes.
    other->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Retries for a while, so the clipboard may also be emptied by a later event than the ones
    // just delivered.
    QTRY_COMPARE(m_app->sessionsInClipboard(), 0u);
    m_responder->answer(QMessageBox::Ok);
    // The target is still open and has a valid user, so the refusal can come from the empty
    // clipboard alone.
    m_app->pasteSessionClipboard(m_target, firstUser(m_target->getDocumentController()->path()));
    QCOMPARE(warnings(), QStringList{"Copy and Paste Sessions Between Databases\nNo sessions "
                                     "copied yet."});
    QCOMPARE(sessionRows(m_target->getDocumentController()->path()), 0);
}

QTEST_MAIN(TstSessionClipboard)
#include "tst_sessionclipboard.moc"
