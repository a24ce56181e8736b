#include "journaltable.h"
#include "messagecapture.h"
#include "testenvironment.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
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

private:
    QVariant scalar(const QString &statement);
    KyTest::ScratchDir *m_dir = nullptr;
    QSqlDatabase m_db;
};

namespace {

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

void TstJournalTable::cleanup()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("journal"));
    delete m_dir;
}

QVariant TstJournalTable::scalar(const QString &statement)
{
    QSqlQuery query(m_db);
    if (!query.exec(statement) || !query.next())
        return QVariant();
    return query.value(0);
}

void TstJournalTable::createsTheTableOnce()
{
    JournalTable table(&m_db);
    QCOMPARE(
        scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Journal'")).toString(),
        QStringLiteral("CREATE TABLE Journal ( JournalUuid TEXT, UserUuid TEXT, SessionUuid "
                       "TEXT, DateCreated INTEGER, LastModified INTEGER, Mood TEXT, Content "
                       "TEXT, DeleteFlag INTEGER, PRIMARY KEY (JournalUuid))"));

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

    const JournalRecord none = table.getJournal(session);
    QVERIFY(none.journalId.isNull());
    QCOMPARE(none.mood, QStringLiteral("NoMood"));
    QCOMPARE(none.dateCreated, qint64(0));
    QVERIFY(none.content.isEmpty());

    const JournalRecord first = entry(session, user, 1700000000, QStringLiteral("first"));
    const JournalRecord second = entry(session, user, 1700000100, QStringLiteral("second"));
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
    QVERIFY(scalar(QStringLiteral("SELECT SessionUuid FROM Journal")).isNull());

    const SessionId session = SessionId::create();
    QVERIFY(entry(session, user, 1700000000, QString()).updateDatabase(m_db, true));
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
    QVERIFY(!record.updateDatabase(m_db, true));
    QCOMPARE(log.count(QStringLiteral("\"Add Journal failed:\"")), 1);
    // Two entries written within one second are two entries.
    record.journalId = JournalId(QUuid::createUuid());
    QVERIFY(record.updateDatabase(m_db, true));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Journal")).toInt(), 2);
}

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

void TstJournalTable::richText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("html");
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("first sentence") << "Calm. Then more" << false << "<b>Calm.</b><p> Then more";
    QTest::newRow("first line") << "Calm. Then\nmore" << false << "<b>Calm. Then</b><p>\nmore";
    QTest::newRow("starts with a line break") << "\nCalm" << false << "<b>\nCalm</b>";
    QTest::newRow("neither") << "Calm" << false << "<b>Calm</b>";
    QTest::newRow("escaped") << "a<b & \"c\">. d" << true
                             << "<b>a&lt;b &amp; &quot;c&quot;&gt;.</b><p> d";
    QTest::newRow("not escaped") << "a<i>b</i>" << false << "<b>a<i>b</i></b>";
}

void TstJournalTable::richText()
{
    QFETCH(QString, text);
    QFETCH(bool, escape);
    QTEST(JournalTable::convertContentToHTML(text, escape), "html");
}

QTEST_GUILESS_MAIN(TstJournalTable)
#include "tst_journaltable.moc"
