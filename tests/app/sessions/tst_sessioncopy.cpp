/*
 * Copies stored sessions between two open databases through PrimaryTable::copyRecord and checks
 * what reaches the target. A Pair holds one window per database, each with its own tables,
 * services and summary cache. A test stores a row in the source, calls Pair::copy and compares the
 * result code with the target's rows, cache, log and sync count. The codes are 0 for copied, 1 for
 * failed and 2 for a duplicate. Failures are staged with source rows that are not live or with a
 * trigger in the target.
 */
#include "journaltable.h"
#include "messagecapture.h"
#include "primarytable.h"
#include "sessiondb.h"
#include "storefixture.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

// Copying a stored session with its journal entry from one open database
// into another.
class TstSessionCopy : public QObject
{
    Q_OBJECT
private slots:
    void copyCarriesEveryColumn();
    // Qt Test calls the slot ending in _data first, to fill the table for the slot of the same
    // name, so the two names must stay in step.
    void pasteResults_data();
    void pasteResults();
    void missingSourceRows_data();
    void missingSourceRows();
    void sessionWithoutJournal();
    void failedCopyLeavesNothing_data();
    void failedCopyLeavesNothing();
};

namespace {

constexpr time_t kStart = 1700000000;

struct Window : StoreWindow
{

    // Writes one session and returns its stored id. A valid of 0 is the case the data rows call
    // "status NULL". The delete flag needs a second update, after the row exists.
    SessionId store(const UserId &user, time_t start, int valid = 1, bool deleted = false)
    {
        Session s(db.connection(), &table);
        StoreFixture::fillValidSession(s, user, start);
        s.validStatus = valid;
        // The created, start and modified times all differ, so a mixed-up column shows in the
        // comparison.
        s.dateCreated = start - 50;
        s.lastModified = start + 500;
        // Columns that disagree with the coherence values: a copy's summary
        // is scored from the values.
        s.achievement = 999;
        s.avgCoherence = 42;
        // Each value v is scored as ln(1 + v), so these give 0.69, 0.69 and 1.39. The summary
        // shows their rounded sum and their mean.
        s.entrainmentParameter = {1.0f, 1.0f, 3.0f};
        // The line break in the note has to survive the text form of the tags.
        s.tags = {SessionTag{5, QStringLiteral("Calm"), QStringLiteral("two\nlines")}};
        s.ky2DevID = QStringLiteral("KY2-1");
        const SessionId id = s.toDatabase(false, false, true, true);
        if (deleted)
            table.updateDatabase(id, QStringLiteral("DeleteFlag"), 1);
        return id;
    }
};

struct Pair
{
    Window source;
    Window target;
    UserId owner = UserId::temporaryUserId();
    UserId first = UserId::temporaryUserId();
    UserId second = UserId::temporaryUserId();

    // The services are passed target first, the reverse of the two databases before them.
    int copy(const SessionId &id, const UserId &user)
    {
        return PrimaryTable::copyRecord(source.sql(), target.sql(), id, user, target.services,
                                        source.services);
    }
};

// Returns the first matching row, or an empty record when the query fails or finds nothing. The
// column name becomes part of the SQL text because a name cannot be bound; the value is bound.
QSqlRecord row(SessionDb &db, const QString &condition, const QString &value)
{
    QSqlQuery query(*db.connection());
    query.prepare(QStringLiteral("SELECT * FROM Session WHERE %1 = :v").arg(condition));
    query.bindValue(QStringLiteral(":v"), value);
    if (!query.exec() || !query.next())
        return QSqlRecord();
    return query.record();
}

} // namespace

void TstSessionCopy::copyCarriesEveryColumn()
{
    Pair p;
    const SessionId id = p.source.store(p.owner, kStart);
    StoreFixture::addJournal(p.source.sql(), id, p.owner, QStringLiteral("breathing slowly"),
                             1690000000);
    const QSqlRecord sourceBefore = row(p.source.db, QStringLiteral("SessionUuid"), id.toString());

    QCOMPARE(p.copy(id, p.first), 0);
    QCOMPARE(p.target.rows(), 1);
    // The copy has a new id that is not known here, so it is looked up by its new owner.
    const QSqlRecord copy = row(p.target.db, QStringLiteral("UserUuid"), p.first.toString());
    const SessionId newId(KyUuid(copy.value(QStringLiteral("SessionUuid")).toString()));
    QCOMPARE(newId.kind(), SessionId::StoredSession);
    QVERIFY(newId != id);
    // Apart from the two ids, which must change, each listed field has to equal the source's; the
    // message names the column that differs.
    for (const QString &name : PrimaryTable::fieldStringList()) {
        if (name == QLatin1String("SessionUuid") || name == QLatin1String("UserUuid"))
            continue;
        QVERIFY2(copy.value(name) == sourceBefore.value(name), qPrintable(name));
    }
    QVERIFY(copy.value(QStringLiteral("Endian")).isNull());
    // The source is only read.
    QCOMPARE(row(p.source.db, QStringLiteral("SessionUuid"), id.toString()), sourceBefore);

    const JournalRecord entry = p.target.journals.getJournal(newId);
    QVERIFY(!entry.journalId.isNull());
    QVERIFY(entry.journalId != p.source.journals.getJournal(id).journalId);
    QCOMPARE(entry.userId, p.first);
    QCOMPARE(entry.created, qint64(1690000000));
    // The creation time is carried over, while the modified time must be later than it.
    QVERIFY(entry.modified > 1690000000);
    QCOMPARE(entry.content, QStringLiteral("breathing slowly"));
    QCOMPARE(entry.mood, QStringLiteral("Peaceful"));

    const InspectorModel::Cache summary = p.target.services.model.summaries.value(newId);
    QCOMPARE(p.target.services.model.sessionOwner.value(newId), p.first);
    QCOMPARE(summary.journalText, QStringLiteral("breathing slowly"));
    QCOMPARE(summary.achievementScore, 3); // ln 2 + ln 2 + ln 4 = 2.77
    // The mean of the three logarithms, about 0.92, and not the 42 stored as avgCoherence.
    QCOMPARE(summary.averageCoherence, float(4 * std::log(2.0) / 3));
    QCOMPARE(summary.startedAt, quint64(kStart));
    QCOMPARE(summary.durationSecs.count(), 60.0);
    QCOMPARE(summary.modifiedAt, quint64(kStart + 500));
    QCOMPARE(p.target.services.syncRequests, 1);
    QCOMPARE(p.source.services.syncRequests, 0);
    QVERIFY(p.source.services.model.summaries.isEmpty());
}

void TstSessionCopy::pasteResults_data()
{
    QTest::addColumn<QString>("standing"); // what the target holds already
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("rows");

    QTest::newRow("nothing") << QString() << 0 << 1;
    QTest::newRow("pasted before") << "copy" << 2 << 1;
    // Duplicates are judged per user: the first user can still receive what the second already
    // has.
    QTest::newRow("pasted for another user") << "other user" << 0 << 2;
    // The deleted row stays in the table beside the new copy, hence two rows.
    QTest::newRow("deleted row does not block") << "deleted" << 0 << 2;
    QTest::newRow("row not valid blocks") << "not valid" << 2 << 1;
}

void TstSessionCopy::pasteResults()
{
    QFETCH(QString, standing);
    QFETCH(int, result);
    QFETCH(int, rows);

    KyTest::MessageCapture log;
    Pair p;
    const SessionId id = p.source.store(p.owner, kStart);
    // The rows stored straight into the target share the new owner and the start time with the
    // copy to come, but were not copied from the source. A duplicate is thus recognised without a
    // common id.
    if (standing == QLatin1String("copy"))
        QCOMPARE(p.copy(id, p.first), 0);
    else if (standing == QLatin1String("other user"))
        QCOMPARE(p.copy(id, p.second), 0);
    else if (standing == QLatin1String("deleted"))
        p.target.store(p.first, kStart, 1, true);
    else if (standing == QLatin1String("not valid"))
        p.target.store(p.first, kStart, -1);

    QCOMPARE(p.copy(id, p.first), result);
    QCOMPARE(p.target.rows(), rows);
    QCOMPARE(log.count(QStringLiteral("Duplicate Session, not copied")), result == 2 ? 1 : 0);
}

void TstSessionCopy::missingSourceRows_data()
{
    QTest::addColumn<int>("valid");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("deleted") << 1 << true;
    QTest::newRow("not valid") << -1 << false;
    QTest::newRow("status NULL") << 0 << false;
}

void TstSessionCopy::missingSourceRows()
{
    QFETCH(int, valid);
    QFETCH(bool, deleted);
    KyTest::MessageCapture log;
    Pair p;
    const SessionId id = p.source.store(p.owner, kStart, valid, deleted);
    QCOMPARE(p.copy(id, p.first), 1);
    // An id that no row holds gives the same code as a row that is not live, and each of the two
    // calls logs one error.
    QCOMPARE(p.copy(SessionId::create(), p.first), 1);
    QCOMPARE(p.target.rows(), 0);
    QCOMPARE(log.count(QStringLiteral("failed with error")), 2);
    QCOMPARE(p.target.services.syncRequests, 0);
}

void TstSessionCopy::sessionWithoutJournal()
{
    Pair p;
    const SessionId id = p.source.store(p.owner, kStart);
    QCOMPARE(p.copy(id, p.first), 0);
    QCOMPARE(p.target.journalRows(), 0);
    // One copy was made, so the first key in the cache is the new session.
    const SessionId newId = p.target.services.model.summaries.firstKey();
    QVERIFY(p.target.services.model.summaries.value(newId).journalText.isEmpty());

    // A source file without any journal is only read, never given one.
    QVERIFY(p.source.db.exec(QStringLiteral("DROP TABLE Journal")));
    // The second user is needed here, as the first already has this session and would get 2.
    QCOMPARE(p.copy(id, p.second), 0);
    // sqlite_master lists the tables of the file, so a count of 0 shows that the copy did not
    // create Journal in the source.
    QCOMPARE(p.source.db
                 .scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = "
                                        "'Journal'"))
                 .toInt(),
             0);
}

void TstSessionCopy::failedCopyLeavesNothing_data()
{
    QTest::addColumn<QString>("refusingTable");
    QTest::addColumn<QString>("logged");
    // The row and its journal entry arrive together or not at all.
    QTest::newRow("journal entry refused") << "Journal"
                                           << "Add Journal failed:";
    QTest::newRow("session row refused") << "Session"
                                         << "refused here";
}

void TstSessionCopy::failedCopyLeavesNothing()
{
    QFETCH(QString, refusingTable);
    QFETCH(QString, logged);

    KyTest::MessageCapture log;
    Pair p;
    const SessionId id = p.source.store(p.owner, kStart);
    StoreFixture::addJournal(p.source.sql(), id, p.owner, QStringLiteral("text"));
    // ABORT backs out just the refused insert and leaves an open transaction standing, so anything
    // the copy wrote earlier has to be rolled back by the copy itself.
    QVERIFY(p.target.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN "
                                            "SELECT RAISE(ABORT, 'refused here'); END")
                                 .arg(refusingTable)));
    QCOMPARE(p.copy(id, p.first), 1);
    QCOMPARE(log.count(logged), 1);
    QCOMPARE(p.target.rows(), 0);
    QCOMPARE(p.target.journalRows(), 0);
    // No row stands behind a failed copy, so it must not appear in the cache or ask for a sync.
    QVERIFY(p.target.services.model.summaries.isEmpty());
    QCOMPARE(p.target.services.syncRequests, 0);
}

QTEST_MAIN(TstSessionCopy)
#include "tst_sessioncopy.moc"
