/*
 * Checks how journal entries are stored, found, flagged and logged, using a new SQLite file for
 * each test. Rows are written through the records themselves and read back through the table
 * class, while scalar() looks at the raw columns without it. Tests that need rows construct a
 * JournalTable first, because its constructor creates the table. The connection and the directory
 * are shared through members that init() fills and cleanup() clears. The tests of the HTML
 * conversion and of the mood names need no rows, and log output is counted through a capture
 * object.
 */
#include "journal.h"
#include "journaltable.h"
#include "messagecapture.h"
#include "sqlitefile.h"
#include "testenvironment.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QSqlError>
#include <QtTest>

// The Journal table: its creation, reading an entry of a session, adding,
// updating and flagging entries.
class TstJournalTable : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void createsTheTableOnce();
    void entryOfASession();
    void entriesWithoutSessionOrText();
    void addRefusesAStoredId();
    void updateAndDeleteFlag();
    void richText_data();
    void richText();
    void schemaAsStored();
    void liveEntriesNewestFirst();
    void softDeletesOnlyInDeletedList();
    void userRowsAndInProgressLinks();
    void moods_data();
    void moods();
    void logLinesCarryNoText();
    void failedStatementsLogged_data();
    void failedStatementsLogged();

private:
    QVariant scalar(const QString &statement);
    // Owned by the test object: created in init() and deleted in cleanup(), after the database in
    // it has been closed.
    KyTest::ScratchDir *m_dir = nullptr;
    // A handle to the named connection "journal". It must be let go before that connection can be
    // removed.
    QSqlDatabase m_db;
};

namespace {

// Builds a record in memory with a new random id; nothing is stored until updateDatabase() is
// called. LastModified is one second after the creation time, so a mix-up of the two columns
// shows.
JournalRecord entry(const SessionId &session, const UserId &user, qint64 created,
                    const QString &content)
{
    return JournalRecord(JournalId(QUuid::createUuid()), session, user, created, created + 1,
                         QStringLiteral("Happy"), content);
}

} // namespace

void TstJournalTable::init()
{
    m_dir = new KyTest::ScratchDir;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("journal"));
    m_db.setDatabaseName(m_dir->filePath(QStringLiteral("journal.kydb")));
    QVERIFY(m_db.open());
}

// The order matters. Qt warns that a connection is still in use if it is removed while a handle
// refers to it, so the member is replaced by an empty one first. The directory goes last, when the
// file is no longer open.
void TstJournalTable::cleanup()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("journal"));
    delete m_dir;
}

// Gives the first column of the first row. A failed statement, an empty result and a stored NULL
// all satisfy isNull(), so a check for NULL makes sense only where a row is known to exist.
QVariant TstJournalTable::scalar(const QString &statement)
{
    QSqlQuery query(m_db);
    if (!query.exec(statement) || !query.next())
        return QVariant();
    return query.value(0);
}

// The constructor creates the table if it is absent and otherwise leaves the existing one alone,
// which is tested with a name in another case.
void TstJournalTable::createsTheTableOnce()
{
    JournalTable table(&m_db);
    QCOMPARE(
        scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Journal'")).toString(),
        QStringLiteral("CREATE TABLE Journal ( JournalUuid TEXT, UserUuid TEXT, SessionUuid "
                       "TEXT, DateCreated INTEGER, LastModified INTEGER, Mood TEXT, Content "
                       "TEXT, DeleteFlag INTEGER, PRIMARY KEY (JournalUuid))"));

    // SQLite compares table names without regard to case, so "journal" is the same table as
    // "Journal". The second constructor has to accept it, and the count of tables stays at 1.
    QSqlQuery(m_db).exec(QStringLiteral("DROP TABLE Journal"));
    QSqlQuery(m_db).exec(QStringLiteral("CREATE TABLE journal (JournalUuid TEXT)"));
    JournalTable again(&m_db);
    QCOMPARE(
        scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'")).toInt(),
        1);
}

void TstJournalTable::entryOfASession()
{
    JournalTable table(&m_db);
    const SessionId session = SessionId::create();
    const UserId user = UserId::temporaryUserId();

    // No entry is reported as a record with a null id, not as an error. The id is therefore what
    // callers test.
    const JournalRecord none = table.getJournal(session);
    QVERIFY(none.journalId.isNull());
    QCOMPARE(none.mood, QStringLiteral("NoMood"));
    QCOMPARE(none.dateCreated, qint64(0));
    QVERIFY(none.content.isEmpty());

    const JournalRecord first = entry(session, user, 1700000000, QStringLiteral("first"));
    const JournalRecord second = entry(session, user, 1700000100, QStringLiteral("second"));
    // The second argument chooses the statement: true inserts a new row, false updates the row
    // with this id.
    QVERIFY(first.updateDatabase(m_db, true));
    QVERIFY(second.updateDatabase(m_db, true));
    // Of several live entries, the one the query returns last.
    const JournalRecord found = table.getJournal(session);
    QCOMPARE(found.journalId, second.journalId);
    QCOMPARE(found.sessionId, session);
    QCOMPARE(found.sessionId.kind(), SessionId::StoredSession);
    QCOMPARE(found.userId, user);
    QCOMPARE(found.dateCreated, qint64(1700000100));
    QCOMPARE(found.lastModified, qint64(1700000101));
    QCOMPARE(found.mood, QStringLiteral("Happy"));
    QCOMPARE(found.content, QStringLiteral("second"));
}

void TstJournalTable::entriesWithoutSessionOrText()
{
    JournalTable table(&m_db);
    const UserId user = UserId::temporaryUserId();
    QVERIFY(
        entry(SessionId(), user, 1700000000, QStringLiteral("loose")).updateDatabase(m_db, true));
    // A missing session is stored as NULL and not as the text of a null id.
    QVERIFY(scalar(QStringLiteral("SELECT SessionUuid FROM Journal")).isNull());

    const SessionId session = SessionId::create();
    QVERIFY(entry(session, user, 1700000000, QString()).updateDatabase(m_db, true));
    // The entry without a session must not be listed, so only one of the two rows is in the map.
    const QMap<QString, QString> linked = table.getAllUserJournalsLinkedToSessions();
    QCOMPARE(linked.size(), 1);
    QVERIFY(linked.contains(session.toString()));
    QCOMPARE(linked.value(session.toString()), QString());
    // Listed with the empty text, not the null string that means "no entry".
    QVERIFY(!linked.value(session.toString()).isNull());
}

void TstJournalTable::addRefusesAStoredId()
{
    KyTest::MessageCapture log;
    JournalTable table(&m_db);
    const UserId user = UserId::temporaryUserId();
    JournalRecord record = entry(SessionId::create(), user, 1700000000, QStringLiteral("a"));
    QVERIFY(record.updateDatabase(m_db, true));
    // The id is the primary key, so a second insert fails, returns false and logs one line.
    // Nothing is overwritten.
    QVERIFY(!record.updateDatabase(m_db, true));
    QCOMPARE(log.count(QStringLiteral("\"Add Journal failed:\"")), 1);
    // Two entries written within one second are two entries.
    record.journalId = JournalId(QUuid::createUuid());
    // Session, user and times are the same as before; the new id alone makes this a separate row.
    QVERIFY(record.updateDatabase(m_db, true));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Journal")).toInt(), 2);
}

// Follows one entry from draft to final text to flagged. After setDeleteFlag() the row is still
// there, but the lookups no longer return it.
void TstJournalTable::updateAndDeleteFlag()
{
    JournalTable table(&m_db);
    const SessionId session = SessionId::create();
    JournalRecord record =
        entry(session, UserId::temporaryUserId(), 1700000000, QStringLiteral("draft"));
    QVERIFY(record.updateDatabase(m_db, true));
    record.content = QStringLiteral("final");
    record.lastModified = 1700000500;
    QVERIFY(record.updateDatabase(m_db, false));
    QCOMPARE(table.getJournal(session).content, QStringLiteral("final"));
    QCOMPARE(table.getJournal(session).lastModified, qint64(1700000500));

    // An update that matches no row still ran.
    QVERIFY(entry(session, UserId::temporaryUserId(), 1, QString()).updateDatabase(m_db, false));

    QVERIFY(record.setDeleteFlag(m_db));
    QVERIFY(table.getJournal(session).journalId.isNull());
    QCOMPARE(scalar(QStringLiteral("SELECT DeleteFlag FROM Journal")).toInt(), 1);
    QVERIFY(scalar(QStringLiteral("SELECT LastModified FROM Journal")).toLongLong() > 1700000500);
    QVERIFY(table.getAllUserJournalsLinkedToSessions().isEmpty());
}

// The first line is set in bold if a line break follows it, otherwise the first sentence with its
// full stop, otherwise the whole text. The line break wins even over an earlier full stop: "Calm.
// Then\nmore" gives "<b>Calm. Then</b><p>\nmore". The break itself stays with the rest.
void TstJournalTable::richText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("html");
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("first sentence") << "Calm. Then more" << false << "<b>Calm.</b><p> Then more";
    QTest::newRow("first line") << "Calm. Then\nmore" << false << "<b>Calm. Then</b><p>\nmore";
    // A break at the very start ends no line worth marking, so the whole text is bold.
    QTest::newRow("starts with a line break") << "\nCalm" << false << "<b>\nCalm</b>";
    QTest::newRow("neither") << "Calm" << false << "<b>Calm</b>";
    QTest::newRow("escaped") << "a<b & \"c\">. d" << true
                             << "<b>a&lt;b &amp; &quot;c&quot;&gt;.</b><p> d";
    // Without escaping, tags in the text reach the result as they are, so the caller decides
    // whether it is markup or plain text.
    QTest::newRow("not escaped") << "a<i>b</i>" << false << "<b>a<i>b</i></b>";
    QTest::newRow("sentence") << "Hello. World" << true << "<b>Hello.</b><p> World";
    QTest::newRow("line before a later sentence") << "Mr. X\nY" << true << "<b>Mr. X</b><p>\nY";
    QTest::newRow("leading line feed") << "\nab" << true << "<b>\nab</b>";
    QTest::newRow("one word") << "ab" << true << "<b>ab</b>";
}

void TstJournalTable::richText()
{
    QFETCH(QString, text);
    QFETCH(bool, escape);
    QTEST(JournalTable::convertContentToHTML(text, escape), "html");
}

// Reads the file with the sqlite3 shell, since .schema is a command of the shell and not SQL. The
// shell adds the closing semicolon that the stored statement lacks.
void TstJournalTable::schemaAsStored()
{
    JournalTable table(&m_db);
    // SQLite keeps the statement as written, its first two keywords in
    // capitals and without the closing semicolon.
    QCOMPARE(KyTest::sqlite3(m_db.databaseName(), QStringLiteral(".schema Journal")).trimmed(),
             QStringLiteral("CREATE TABLE Journal ( JournalUuid TEXT, UserUuid TEXT, SessionUuid "
                            "TEXT, DateCreated INTEGER, LastModified INTEGER, Mood TEXT, Content "
                            "TEXT, DeleteFlag INTEGER, PRIMARY KEY (JournalUuid));"));
}

void TstJournalTable::liveEntriesNewestFirst()
{
    JournalTable table(&m_db);
    const UserId user = UserId::temporaryUserId();
    const UserId other = UserId::temporaryUserId();
    QList<JournalRecord> written;
    // Written in mixed order, so neither the order of insertion nor its reverse gives the expected
    // list.
    for (qint64 created : {1700000300, 1700000100, 1700000200}) {
        written << entry(SessionId(), user, created, QString::number(created));
        QVERIFY(written.last().updateDatabase(m_db, true));
    }
    // The newest entry of all belongs to someone else and would come first if the user were not
    // taken into account.
    QVERIFY(
        entry(SessionId(), other, 1700000400, QStringLiteral("theirs")).updateDatabase(m_db, true));

    table.getJournals(user);
    QStringList order;
    for (const JournalRecord &r : table.journals)
        order << r.content;
    QCOMPARE(order, QStringList({"1700000300", "1700000200", "1700000100"}));
    QVERIFY(table.journals.front().sessionId.isNull());

    // Elements stay where they are while others come and go.
    const JournalRecord *middle = &*std::next(table.journals.begin());
    // Adding at the front and removing at the back must not move the other elements, because
    // pointers to records are kept while the list changes.
    table.journals.push_front(JournalRecord());
    table.journals.pop_back();
    QCOMPARE(middle->content, QStringLiteral("1700000200"));

    // This is the entry that pop_back() has just taken off the list. Finding it shows that the
    // lookup goes to the database.
    const JournalRecord byId = table.getJournalByJournalUuid(written.at(1).journalId);
    QCOMPARE(byId.content, QStringLiteral("1700000100"));
    QCOMPARE(byId.userId, user);
    QCOMPARE(byId.dateCreated, qint64(1700000100));
    QVERIFY(table.getJournalByJournalUuid(JournalId(QUuid::createUuid())).journalId.isNull());
}

// Flags one of two entries and asks each way of reading for it. Only deletedJournals() may return
// it, and only for its own user.
void TstJournalTable::softDeletesOnlyInDeletedList()
{
    JournalTable table(&m_db);
    const UserId user = UserId::temporaryUserId();
    const SessionId session = SessionId::create();
    const JournalRecord kept = entry(SessionId(), user, 1700000000, QStringLiteral("kept"));
    const JournalRecord gone = entry(session, user, 1700000100, QStringLiteral("gone"));
    QVERIFY(kept.updateDatabase(m_db, true));
    QVERIFY(gone.updateDatabase(m_db, true));
    QVERIFY(gone.setDeleteFlag(m_db));

    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Journal WHERE DeleteFlag = 1")).toInt(),
             1);
    QVERIFY(scalar(QStringLiteral("SELECT LastModified FROM Journal WHERE DeleteFlag = 1"))
                .toLongLong() > gone.lastModified);
    QCOMPARE(table.deletedJournals(user), QList<JournalId>{gone.journalId});
    QVERIFY(table.deletedJournals(UserId::temporaryUserId()).isEmpty());
    table.getJournals(user);
    QCOMPARE(int(table.journals.size()), 1);
    QCOMPARE(table.journals.front().journalId, kept.journalId);
    QVERIFY(table.getJournalByJournalUuid(gone.journalId).journalId.isNull());
    QVERIFY(table.getJournal(session).journalId.isNull());
    // A null string means that the session has no entry, as opposed to the empty string of an
    // entry without text.
    QVERIFY(table.contentBySessionId(session).isNull());
}

void TstJournalTable::userRowsAndInProgressLinks()
{
    JournalTable table(&m_db);
    const UserId user = UserId::temporaryUserId();
    const UserId other = UserId::temporaryUserId();
    // The fixed id that stands for a session still being recorded. Entries written meanwhile carry
    // it until the session gets its own.
    const SessionId running(SessionId::kSessionRecordingInProgressId());
    const JournalRecord live = entry(running, user, 1700000000, QStringLiteral("live"));
    const JournalRecord deleted = entry(running, user, 1700000100, QStringLiteral("deleted"));
    QVERIFY(live.updateDatabase(m_db, true));
    QVERIFY(deleted.updateDatabase(m_db, true));
    QVERIFY(deleted.setDeleteFlag(m_db));
    QVERIFY(
        entry(SessionId(), other, 1700000200, QStringLiteral("other")).updateDatabase(m_db, true));

    const SessionId stored = SessionId::create();
    // Moves the link of flagged rows too, which is why two rows are counted below, although the
    // lookup by session returns the live text only.
    QVERIFY(table.updateSessionIdFromInProgress(stored));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Journal WHERE SessionUuid = '%1'")
                        .arg(stored.toString()))
                 .toInt(),
             2);
    QCOMPARE(table.contentBySessionId(stored), QStringLiteral("live"));

    // Deletes the user's rows for good, flagged ones included. Only the other user's row is left.
    QVERIFY(JournalTable::deleteJournalsForUser(m_db, user));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Journal")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT Content FROM Journal")).toString(),
             QStringLiteral("other"));
}

// The position in the list of names is the value expected for the mood, from 0 for "Excited" to 8
// for "NoMood". Names are matched with their case, so "happy" is unknown and gives 8 as well as a
// log line.
void TstJournalTable::moods_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("logged");
    const QStringList names = {"Excited", "Happy",   "Peaceful", "Content", "Sad",
                               "Bored",   "Anxious", "Angry",    "NoMood"};
    for (int i = 0; i < names.size(); ++i)
        QTest::newRow(qPrintable(names.at(i))) << names.at(i) << i << false;
    QTest::newRow("lower case") << "happy" << 8 << true;
    QTest::newRow("empty") << "" << 8 << true;
}

void TstJournalTable::moods()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(bool, logged);
    KyTest::MessageCapture log;
    QCOMPARE(int(Journal::kStringToMood(text)), value);
    QCOMPARE(log.count(QStringLiteral("Invalid mood:")), logged ? 1 : 0);
    // Converting back works for known names only: "happy" became 8, and 8 gives "NoMood".
    if (!logged)
        QCOMPARE(Journal::kMoodString(Journal::Mood(value)), text);
    QCOMPARE(log.count(QtCriticalMsg), logged ? 1 : 0);

    // Forgets the lines of the first half, so the count below covers the next call alone.
    log.clear();
    // One past the last valid value, 8. The result is a name of its own and not "NoMood".
    QCOMPARE(Journal::kMoodString(Journal::Mood(9)), QStringLiteral("InvalidMood"));
    QCOMPARE(log.count(QStringLiteral("Invalid Mood 9")), 1);
}

// Logs a record in two ways, through a refused insert and through the debug operator. Both may
// name ids and the length of the text but nothing of the text itself.
void TstJournalTable::logLinesCarryNoText()
{
    JournalTable table(&m_db);
    KyTest::MessageCapture log;
    const QString secret = QStringLiteral("my private thoughts");
    JournalRecord record =
        entry(SessionId::create(), UserId::temporaryUserId(), 1700000000, secret);
    QVERIFY(record.updateDatabase(m_db, true));
    QVERIFY(!record.updateDatabase(m_db, true));
    QCOMPARE(log.count(QStringLiteral("\"Add Journal failed:\"")), 1);
    // The refused insert names the full id. The debug output has only its first 7 characters, so
    // it does not add to this count.
    QCOMPARE(log.count(record.journalId.toString()), 1);
    // The temporary QDebug sends its message when it is destroyed at the end of this statement, so
    // the line is there for the checks that follow.
    QDebug(QtDebugMsg) << record;
    QCOMPARE(
        log.count(QStringLiteral("Journal:jId: %1 :uId: %2")
                      .arg(record.journalId.toString().left(7), record.userId.toString().left(7))),
        1);
    // The text has 19 characters, and both the refused insert and the debug output give that
    // length.
    QCOMPARE(log.count(QStringLiteral("%1 characters").arg(secret.size())), 2);
    QCOMPARE(log.count(secret), 0);
    // Looks for the beginning of the text too, "my private", so that a shortened excerpt would
    // also be noticed.
    QCOMPARE(log.count(secret.left(10)), 0);
}

void TstJournalTable::failedStatementsLogged_data()
{
    // A statement the database refuses, and the line that says so.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("message");
    QTest::newRow("delete user's rows")
        << "CREATE TRIGGER refuse BEFORE DELETE ON Journal BEGIN SELECT RAISE(ABORT, 'no'); END"
        << "Delete Journal failed.";
    // With the column renamed, the query for the texts names a column that no longer exists and
    // fails.
    QTest::newRow("texts of sessions") << "ALTER TABLE Journal RENAME COLUMN Content TO Body"
                                       << "Error finding journals of sessions";
}

// The entry is stored before the database is changed, because an insert would also fail once the
// column has another name. Each refusal then has to produce one critical message and no more.
void TstJournalTable::failedStatementsLogged()
{
    QFETCH(QString, refusal);
    QFETCH(QString, message);
    JournalTable table(&m_db);
    const UserId user = UserId::temporaryUserId();
    const JournalRecord record = entry(SessionId::create(), user, 1700000000, QStringLiteral("x"));
    QVERIFY(record.updateDatabase(m_db, true));
    QSqlQuery change(m_db);
    QVERIFY2(change.exec(refusal), qPrintable(change.lastError().text()));
    KyTest::MessageCapture log;
    // The kind of refusal decides which call is made: the trigger stops deletion, the renamed
    // column stops reading.
    if (refusal.startsWith(QLatin1String("CREATE TRIGGER"))) {
        QVERIFY(!JournalTable::deleteJournalsForUser(m_db, user));
        QCOMPARE(log.count(user.toString()), 1);
        // The refused deletion has left the row in place.
        QCOMPARE(scalar(QStringLiteral("select count(*) from journal")).toInt(), 1);
    } else {
        // On failure the map is empty even though a linked entry is stored, so only the log tells
        // this case from having no entries.
        QVERIFY(table.getAllUserJournalsLinkedToSessions().isEmpty());
    }
    QCOMPARE(log.count(message), 1);
    QCOMPARE(log.count(QtCriticalMsg), 1);
}

// These tests use no widgets, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TstJournalTable)
#include "tst_journaltable.moc"
