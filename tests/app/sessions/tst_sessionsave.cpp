/*
 * Runs the save path against a test database and reads the outcome back with plain SQL, so that
 * the checks do not lean on the code that wrote the row. Most tests build a Store, fill its
 * current session with a valid sample, change the few fields that matter and call toDatabase();
 * the kind of the returned id tells whether the session was stored, found to be a duplicate or
 * refused. Message boxes go to a responder that is renewed for each run. A test that expects a box
 * has to queue the answer before the call that opens it, and cleanup() fails on a box nobody
 * expected.
 */
#include "dialogresponder.h"
#include "journaltable.h"
#include "messagecapture.h"
#include "primarytable.h"
#include "sessiondb.h"
#include "storefixture.h"

#include <QDateTime>
#include <QDir>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using Merivo::ibi_t;

// Saving a session as a new row: validity, the usable-beat check, the
// duplicate check with re-keying, date stamping and the insert; and
// rewriting a stored row from a record.
class TstSessionSave : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void levelPercentages_data();
    void levelPercentages();
    void usableBeats_data();
    void usableBeats();
    void shortSessionStoredNotValid();
    void decidedStatusIsKept();
    void dateStamping_data();
    void dateStamping();
    void duplicates_data();
    void duplicates();
    void handheldDurationChangeIsShown();
    void failedRekeyChangesNothing();
    void usedIdFailsOnThePrimaryKey();
    void failedSaveTellsTheUser_data();
    void failedSaveTellsTheUser();
    void intervalPrecision();
    void updateRewritesTheRow();
    void updateNeedsAStoredId_data();
    void updateNeedsAStoredId();

private:
    // Lives from init() to cleanup(), which Qt Test calls around each data row too, so answers and
    // seen boxes do not leak from one row into the next.
    std::unique_ptr<KyTest::DialogResponder> m_boxes;
};

namespace {

// A fixed start in seconds, so that stored times can be compared with constants and two sessions
// can be given the same or shifted times.
constexpr time_t kStart = 1700000000;

// Adds a way to put an earlier row into the table while s(), the current session, stays free for
// the save under test.
struct Store : StoreWindow
{

    // A valid session of 60 s stored as it is, beside the current one.
    SessionId storeSession(const UserId &user, const QString &device = QString(),
                           time_t ky2Start = 0, int validStatus = 0)
    {
        // A second Session on the same connection and table, so the store's current session is not
        // touched.
        Session first(db.connection(), &table);
        StoreFixture::fillValidSession(first, user, kStart);
        first.ky2DevID = device;
        first.ky2StartTime = ky2Start;
        first.validStatus = validStatus;
        // The second argument is false, so the dates are not stamped. The duplicates test depends
        // on this when it expects LastModified to be still 0.
        return first.toDatabase(true, false, true, false);
    }
};

} // namespace

void TstSessionSave::init()
{
    m_boxes = std::make_unique<KyTest::DialogResponder>();
}

// The count is read before the responder goes away. If the comparison fails, the function returns
// early and the next init() replaces the object.
void TstSessionSave::cleanup()
{
    QCOMPARE(m_boxes->unexpectedCount(), 0);
    m_boxes.reset();
}

// The shares are listed as low, medium, high and add up to 100. High is rounded and limited to 0
// to 100 first, medium gets at most what high leaves, and low is the rest. For 60 and 50, high
// takes 50, medium is cut to 100 - 50 = 50 and low is 0. For 0.4 and 0.4 both round to 0, so low
// is 100.
void TstSessionSave::levelPercentages_data()
{
    QTest::addColumn<double>("medium");
    QTest::addColumn<double>("high");
    QTest::addColumn<QList<int>>("shares");

    QTest::newRow("33.4 33.4") << 33.4 << 33.4 << QList<int>{34, 33, 33};
    QTest::newRow("60 50") << 60.0 << 50.0 << QList<int>{0, 50, 50};
    QTest::newRow("0 120") << 0.0 << 120.0 << QList<int>{0, 0, 100};
    QTest::newRow("0 0") << 0.0 << 0.0 << QList<int>{100, 0, 0};
    QTest::newRow("66.7 33.3") << 66.7 << 33.3 << QList<int>{0, 67, 33};
    QTest::newRow("negative medium") << -5.0 << 40.0 << QList<int>{60, 0, 40};
    QTest::newRow("0.4 0.4") << 0.4 << 0.4 << QList<int>{100, 0, 0};
}

void TstSessionSave::levelPercentages()
{
    QFETCH(double, medium);
    QFETCH(double, high);
    QFETCH(QList<int>, shares);
    // No row expects -1, so an output that was not written shows up in the comparison.
    int l = -1, m = -1, h = -1;
    Session::levelPercentages(medium, high, l, m, h);
    QCOMPARE((QList<int>{l, m, h}), shares);
}

// Whether a mark makes a beat unusable depends on the beat's type: a mix of marks 1 and 2 is
// refused for type 1 but accepted for type 2, while mark 3 is refused for both. A session without
// beats is treated like one made of artifacts.
void TstSessionSave::usableBeats_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("marks");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("validStatus");

    QTest::newRow("marks 1 and 2 of type 1") << 1 << QList<int>{1, 2} << false << -1;
    QTest::newRow("marks 1 and 2 of type 2") << 2 << QList<int>{1, 2} << true << 1;
    QTest::newRow("mark 3 of type 2") << 2 << QList<int>{3} << false << -1;
    QTest::newRow("mark 3 of type 1") << 1 << QList<int>{3} << false << -1;
    QTest::newRow("no beats at all") << 1 << QList<int>{} << false << -1;
}

void TstSessionSave::usableBeats()
{
    QFETCH(int, type);
    QFETCH(QList<int>, marks);
    QFETCH(bool, stored);
    QFETCH(int, validStatus);

    KyTest::MessageCapture log;
    Store store;
    StoreFixture::fillValidSession(store.s(), UserId::temporaryUserId(), kStart);
    QVector<ibi_t> beats;
    // The marks repeat in turn over 120 beats of 1000 ms. The test for an empty list comes first
    // because i % 0 is undefined; such a row ends up with no beats.
    for (int i = 0; !marks.isEmpty() && i < 120; ++i)
        beats << ibi_t(1000, type, marks.at(i % marks.size()));
    store.s().sampledIbi = beats;

    const SessionId id = store.table.toDatabase(true, true, false);
    QCOMPARE(id.kind(), stored ? SessionId::StoredSession : SessionId::NullSession);
    QCOMPARE(store.rows(), stored ? 1 : 0);
    // The record is marked as not valid even when no row is written.
    QCOMPARE(store.s().validStatus, validStatus);
    // The refusal is logged but shows no message box; one would be unexpected and fail in
    // cleanup().
    QCOMPARE(log.count(QStringLiteral("Session not added because it's all artifacts")),
             stored ? 0 : 1);
}

// A short session is handled differently from one made of artifacts: it does get a row, with
// ValidStatus -1, and the call returns a stored id. Code that goes by the returned kind alone
// cannot tell it from a valid session.
void TstSessionSave::shortSessionStoredNotValid()
{
    Store store;
    StoreFixture::fillValidSession(store.s(), UserId::temporaryUserId(), kStart, 40);
    const SessionId id = store.table.toDatabase(true, true, false);
    QCOMPARE(id.kind(), SessionId::StoredSession);
    // Read with SQL because haveSession() does not report a row that is not valid.
    QCOMPARE(store.db
                 .scalar(QStringLiteral("SELECT ValidStatus FROM Session WHERE SessionUuid = "
                                        ":id"),
                         {{QStringLiteral(":id"), id.toString()}})
                 .toInt(),
             -1);
    // No reader of live rows sees it.
    QVERIFY(!store.table.haveSession(id, false));
    // Too short for a mean heart rate: the field stays as it was.
    QCOMPARE(store.s().avgHRWithoutArtifacts, 0);
}

// The same short sample as in the test above, but with the status already set to 1. The save must
// neither judge it again nor replace the mean heart rate of 71 that came with it.
void TstSessionSave::decidedStatusIsKept()
{
    Store store;
    StoreFixture::fillValidSession(store.s(), UserId::temporaryUserId(), kStart, 40);
    store.s().validStatus = 1; // a loaded or moved session keeps its status
    store.s().avgHRWithoutArtifacts = 71;
    const SessionId id = store.table.toDatabase(true, false, true);
    QVERIFY(store.table.haveSession(id, false));
    QCOMPARE(store.db.scalar(QStringLiteral("SELECT AvgHRWithoutArtifacts FROM Session")).toInt(),
             71);
}

// With stamping on, both dates come from the start of the beats, or from the clock if that start
// is 0. With stamping off, the dates in the record are written as they are.
void TstSessionSave::dateStamping_data()
{
    QTest::addColumn<bool>("stamp");
    QTest::addColumn<qint64>("ibiStart");

    QTest::newRow("from the start") << true << qint64(kStart);
    QTest::newRow("no start: now") << true << qint64(0);
    QTest::newRow("kept") << false << qint64(kStart);
}

void TstSessionSave::dateStamping()
{
    QFETCH(bool, stamp);
    QFETCH(qint64, ibiStart);

    Store store;
    StoreFixture::fillValidSession(store.s(), UserId::temporaryUserId(), kStart);
    store.s().ibiStartTime = ibiStart;
    store.s().validStatus = 1; // a start of 0 would fail the date rule
    // The two dates differ by one second, so writing one of them into both columns, or swapping
    // them, would be noticed.
    store.s().dateCreated = 1600000000;
    store.s().lastModified = 1600000001;
    // The moment of the save is not known exactly, so the clock is read on both sides and the
    // stamped date has to lie between the readings.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(store.table.toDatabase(true, stamp, false).kind(), SessionId::StoredSession);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const qint64 created =
        store.db.scalar(QStringLiteral("SELECT DateCreated FROM Session")).toLongLong();
    const qint64 modified =
        store.db.scalar(QStringLiteral("SELECT LastModified FROM Session")).toLongLong();
    if (!stamp) {
        QCOMPARE(created, qint64(1600000000));
        QCOMPARE(modified, qint64(1600000001));
    } else if (ibiStart != 0) {
        QCOMPARE(created, ibiStart);
        QCOMPARE(modified, ibiStart);
    } else {
        QVERIFY(created >= before && created <= after);
        // Both dates must be equal even if the clock moves on to the next second during the save.
        QCOMPARE(modified, created);
    }
}

// Without a device, equal times make a duplicate and the stored row takes over the incoming id.
// With a handheld, the same device and device start make a duplicate even if the beat times
// differ, and the stored row keeps its id. Rows that are flagged as deleted or belong to another
// user do not count, but rows that are not valid do.
void TstSessionSave::duplicates_data()
{
    QTest::addColumn<QString>("storedDevice"); // ky2DevID of the stored row
    QTest::addColumn<QString>("device");       // ky2DevID of the record
    QTest::addColumn<bool>("storedDeleted");
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<int>("storedValid");
    QTest::addColumn<bool>("sameTimes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("rekeyed");

    const int dup = SessionId::DuplicateSession;
    const int stored = SessionId::StoredSession;
    QTest::newRow("same times, no device: re-keyed")
        << QString() << QString() << false << false << 1 << true << dup << 1 << true;
    QTest::newRow("same times, stored not valid")
        << QString() << QString() << false << false << -1 << true << dup << 1 << true;
    QTest::newRow("handheld transferred twice")
        << QStringLiteral("KY2-0042") << QStringLiteral("KY2-0042") << false << false << 1 << false
        << dup << 1 << false;
    QTest::newRow("handheld, same times")
        << QStringLiteral("KY2-0042") << QStringLiteral("KY2-0042") << false << false << 1 << true
        << dup << 1 << false;
    // Both devices report the same start, so the device id and the beat times are what set these
    // two sessions apart.
    QTest::newRow("other handheld, other times")
        << QStringLiteral("KY2-0042") << QStringLiteral("KY2-0043") << false << false << 1 << false
        << stored << 2 << false;
    // The deleted row is still in the table, hence two rows after the save.
    QTest::newRow("deleted row is no duplicate")
        << QString() << QString() << true << false << 1 << true << stored << 2 << false;
    QTest::newRow("another user's row is no duplicate")
        << QString() << QString() << false << true << 1 << true << stored << 2 << false;
}

// Each row plays through the same steps: store a session with a journal entry and a summary in the
// model, then save a like one under another id. Afterwards the session table, the journal and the
// model must agree on which id survived.
void TstSessionSave::duplicates()
{
    QFETCH(QString, storedDevice);
    QFETCH(QString, device);
    QFETCH(bool, storedDeleted);
    QFETCH(bool, otherUser);
    QFETCH(int, storedValid);
    QFETCH(bool, sameTimes);
    QFETCH(int, kind);
    QFETCH(int, rows);
    QFETCH(bool, rekeyed);

    Store store;
    const UserId user = UserId::temporaryUserId();
    const UserId owner = otherUser ? UserId::temporaryUserId() : user;
    // The device start lies 7 s before the beats and is the same in both sessions, so a match by
    // handheld does not depend on the beat times, which may be an hour apart.
    const SessionId storedId = store.storeSession(
        owner, storedDevice, storedDevice.isEmpty() ? 0 : kStart - 7, storedValid);
    QCOMPARE(storedId.kind(), SessionId::StoredSession);
    if (storedDeleted)
        QVERIFY(store.table.updateDatabase(storedId, QStringLiteral("DeleteFlag"), 1));
    StoreFixture::addJournal(store.sql(), storedId, owner, QStringLiteral("calm"));
    // The 9 is the achievement score that has to turn up under the new id after re-keying.
    store.services.model.setInspectorForOneSession(storedId, kStart, PrimaryTable::duration(60), 2,
                                                   QStringLiteral("calm"), kStart, 0.5f, 9, owner,
                                                   10, 20, 60, DeviceDescription());

    // The same session coming back under another id.
    Session &again = store.s();
    StoreFixture::fillValidSession(again, user, sameTimes ? kStart : kStart + 3600);
    again.ky2DevID = device;
    again.ky2StartTime = device.isEmpty() ? 0 : kStart - 7;
    const SessionId downloaded = again.sessionId;

    const SessionId result = store.table.toDatabase(false, false, false);
    QCOMPARE(int(result.kind()), kind);
    QCOMPARE(store.rows(), rows);
    // A table name cannot be bound as an SQL parameter, so it is put into the text; the id is
    // bound.
    const auto rowsWith = [&](const char *table, const SessionId &id) {
        return StoreFixture::count(
            store.sql(),
            QStringLiteral("SELECT count(*) FROM %1 WHERE SessionUuid = :id").arg(table),
            {{QStringLiteral(":id"), id.toString()}});
    };
    // Re-keying moves three things together: the session row, its journal entry and the summary in
    // the model. If one stayed behind, it would point to an id that no longer exists in the table.
    if (rekeyed) {
        QCOMPARE(rowsWith("Session", storedId), 0);
        QCOMPARE(rowsWith("Session", downloaded), 1);
        QCOMPARE(rowsWith("Journal", downloaded), 1);
        QVERIFY(!store.services.model.summaries.contains(storedId));
        QCOMPARE(store.services.model.summaries.value(downloaded).achievementScore, 9);
        QCOMPARE(store.services.model.sessionOwner.value(downloaded), user);
        // Nothing else of the stored row changed.
        QCOMPARE(store.db.scalar(QStringLiteral("SELECT LastModified FROM Session")).toLongLong(),
                 qint64(0));
    } else {
        // Here the old id must survive everywhere, whether the incoming session was dropped as a
        // handheld duplicate or stored beside the first one.
        QCOMPARE(rowsWith("Session", storedId), 1);
        QCOMPARE(rowsWith("Journal", storedId), 1);
        QVERIFY(store.services.model.summaries.contains(storedId));
    }
}

// The device and its start match the stored row, but the beats start 5 s later and the session has
// another length. It is still a duplicate and adds no row; the difference is reported once in a
// message box and once in the log.
void TstSessionSave::handheldDurationChangeIsShown()
{
    KyTest::MessageCapture log;
    Store store;
    const UserId user = UserId::temporaryUserId();
    QCOMPARE(store.storeSession(user, QStringLiteral("KY2-7"), kStart).kind(),
             SessionId::StoredSession);

    StoreFixture::fillValidSession(store.s(), user, kStart + 5, 100);
    store.s().ky2DevID = QStringLiteral("KY2-7");
    store.s().ky2StartTime = kStart;
    // Queued before the save, because the box opens while toDatabase() is running.
    m_boxes->answer(QMessageBox::Ok);
    QCOMPARE(store.table.toDatabase(true, true, false).kind(), SessionId::DuplicateSession);
    QCOMPARE(m_boxes->seen().size(), 1);
    // Compared by its beginning, since what follows the last label differs from run to run.
    QVERIFY(m_boxes->seen().first().text.startsWith(
        QLatin1String("session duration changed from 50 to 60 sessionUUID:")));
    QCOMPARE(log.count(QStringLiteral("kyrona2 parse error:  session duration changed from")), 1);
    QCOMPARE(store.rows(), 1);
}

// Re-keying needs two updates, one in Session and one in Journal, and they have to succeed or fail
// together. The trigger lets the first pass and stops the second.
void TstSessionSave::failedRekeyChangesNothing()
{
    KyTest::MessageCapture log;
    Store store;
    const UserId user = UserId::temporaryUserId();
    const SessionId storedId = store.storeSession(user);
    StoreFixture::addJournal(store.sql(), storedId, user, QStringLiteral("calm"));
    store.services.model.setInspectorForOneSession(storedId, kStart, PrimaryTable::duration(60), 2,
                                                   QString(), kStart, 0.5f, 9, user, 10, 20, 60,
                                                   DeviceDescription());
    // The journal refuses the second of the two statements.
    QVERIFY(store.db.exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF SessionUuid ON Journal BEGIN SELECT "
                       "RAISE(ABORT, 'journal is read-only'); END")));

    StoreFixture::fillValidSession(store.s(), user, kStart);
    m_boxes->answer(QMessageBox::Ok);
    const SessionId result = store.table.toDatabase(false, false, false);
    // A failed re-key is reported as null and not as a duplicate, so the caller can tell that
    // nothing was settled.
    QCOMPARE(result.kind(), SessionId::NullSession);
    QCOMPARE(log.count(QStringLiteral("Error fixing duplicate journal")), 1);
    QCOMPARE(m_boxes->seen().size(), 1);
    // The row is found under its old id again, so the update of Session that had already run was
    // undone.
    QCOMPARE(StoreFixture::count(store.sql(),
                                 QStringLiteral("SELECT count(*) FROM Session WHERE SessionUuid = "
                                                ":id"),
                                 {{QStringLiteral(":id"), storedId.toString()}}),
             1);
    QCOMPARE(store.rows(), 1);
    // The model has to follow the database: it keeps the old id because the change there did not
    // go through.
    QVERIFY(store.services.model.summaries.contains(storedId));
    QVERIFY(!store.services.model.summaries.contains(store.s().sessionId));
}

// A deleted row is skipped by the duplicate check but still occupies its primary key. Saving under
// the same id therefore gets as far as the insert and fails there, with one log line, one message
// box and no second row.
void TstSessionSave::usedIdFailsOnThePrimaryKey()
{
    KyTest::MessageCapture log;
    Store store;
    const UserId user = UserId::temporaryUserId();
    const SessionId storedId = store.storeSession(user);
    QVERIFY(store.table.updateDatabase(storedId, QStringLiteral("DeleteFlag"), 1));

    StoreFixture::fillValidSession(store.s(), user, kStart);
    // Replaces the id of the sample with the one already in the table, which is what provokes the
    // key conflict.
    store.s().sessionId = storedId;
    m_boxes->answer(QMessageBox::Ok);
    QCOMPARE(store.table.toDatabase(false, false, false).kind(), SessionId::NullSession);
    QCOMPARE(log.count(QStringLiteral("Error writing session")), 1);
    QCOMPARE(m_boxes->seen().size(), 1);
    QCOMPARE(store.rows(), 1);
}

// Two ways to make the insert fail in an otherwise working database. Without the column the row
// does not fit the table. Through the view the sessions can still be read, but SQLite does not
// insert into a plain view.
void TstSessionSave::failedSaveTellsTheUser_data()
{
    QTest::addColumn<QStringList>("damage");
    QTest::newRow("a column missing")
        << QStringList{QStringLiteral("ALTER TABLE Session DROP COLUMN AvgCoherence")};
    QTest::newRow("a view in the table's place")
        << QStringList{QStringLiteral("ALTER TABLE Session RENAME TO Stored"),
                       QStringLiteral("CREATE VIEW Session AS SELECT * FROM Stored")};
}

void TstSessionSave::failedSaveTellsTheUser()
{
    QFETCH(QStringList, damage);
    KyTest::MessageCapture log;
    Store store;
    // The statement is passed as the message, so that a failure in the preparation is not taken
    // for a failure of the save.
    for (const QString &statement : damage)
        QVERIFY2(store.db.exec(statement), qPrintable(statement));
    StoreFixture::fillValidSession(store.s(), UserId::temporaryUserId(), kStart);
    m_boxes->answer(QMessageBox::Ok);
    QCOMPARE(store.table.toDatabase(true, true, false).kind(), SessionId::NullSession);
    QCOMPARE(log.count(QStringLiteral("Error writing session")), 1);
    QCOMPARE(m_boxes->seen().size(), 1);
    // The text has to name the database file with the separators of the platform. The reason that
    // follows depends on the damage, so the comparison stops before it.
    const QString text = m_boxes->seen().first().text;
    QVERIFY2(text.startsWith(QStringLiteral("The session could not be saved into %1: ")
                                 .arg(QDir::toNativeSeparators(store.sql().databaseName()))),
             qPrintable(text));
}

// The two ways of writing differ in precision: the insert keeps fractions, while update() cuts
// them off without rounding, so 3.91 becomes 3. The entrainment interval is also stored as a
// thousandfold: 4.9995 is inserted as 4999.5 and becomes 4999 after update().
void TstSessionSave::intervalPrecision()
{
    Store store;
    StoreFixture::fillValidSession(store.s(), UserId::temporaryUserId(), kStart);
    store.s().ibiInterval = ibi_t(500.75, 1, 0);
    store.s().pulseInterval = ibi_t(3.91, 1, 0);
    store.s().entrainmentInterval = 4.9995;
    const SessionId id = store.table.toDatabase(true, true, false);
    // The query has no WHERE clause; that works because the store holds a single row.
    const auto value = [&](const char *column) {
        return store.db.scalar(QStringLiteral("SELECT %1 FROM Session").arg(column)).toDouble();
    };
    QCOMPARE(value("IBIIntervalTime"), 500.75);
    QCOMPARE(value("PulseIntervalTime"), 3.91);
    QCOMPARE(value("EntrainmentIntervalTime"), 4999.5);

    QVERIFY(store.s().update());
    QCOMPARE(value("IBIIntervalTime"), 500.0);
    QCOMPARE(value("PulseIntervalTime"), 3.0);
    QCOMPARE(value("EntrainmentIntervalTime"), 4999.0);
    QCOMPARE(id, store.s().sessionId);
}

// update() finds the row by its session id, so even the owner may change. The fields altered here
// cover an id, a date, numbers, text, tags and the delete flag, and the row count shows that the
// row was rewritten and not added again.
void TstSessionSave::updateRewritesTheRow()
{
    Store store;
    StoreFixture::fillValidSession(store.s(), UserId::temporaryUserId(), kStart);
    const SessionId id = store.table.toDatabase(true, true, false);

    Session &s = store.s();
    const UserId otherUser = UserId::temporaryUserId();
    s.userId = otherUser;
    s.lastModified = 1800000000;
    s.achievement = 42;
    // 12.5 has an exact binary form, so it comes back from the database unchanged.
    s.pctHigh = 12.5f;
    s.tags = {SessionTag{12.5, QStringLiteral("Breath"), QString()}};
    s.deleteFlag = true;
    s.ky2DevID = QStringLiteral("KY2-9");
    QVERIFY(s.update());

    const auto value = [&](const char *column) {
        return store.db.scalar(
            QStringLiteral("SELECT %1 FROM Session WHERE SessionUuid = :id").arg(column),
            {{QStringLiteral(":id"), id.toString()}});
    };
    QCOMPARE(value("UserUuid").toString(), otherUser.toString());
    QCOMPARE(value("LastModified").toLongLong(), qint64(1800000000));
    QCOMPARE(value("Achievement").toInt(), 42);
    QCOMPARE(value("PctHigh").toFloat(), 12.5f);
    QCOMPARE(value("Tags").toString(), SessionTag::convertToString(s.tags));
    QCOMPARE(value("DeleteFlag").toInt(), 1);
    QCOMPARE(value("ky2DevID").toString(), QStringLiteral("KY2-9"));
    QCOMPARE(store.rows(), 1);
}

// These ids are null or stand for a state and not for a row, so update() has to refuse them.
void TstSessionSave::updateNeedsAStoredId_data()
{
    QTest::addColumn<KyUuid>("id");
    QTest::newRow("null") << KyUuid();
    QTest::newRow("current session") << SessionId::kCurrentSessionId();
    QTest::newRow("recording in progress") << SessionId::kSessionRecordingInProgressId();
    QTest::newRow("duplicate") << KyUuid::kDuplicateId();
}

void TstSessionSave::updateNeedsAStoredId()
{
    QFETCH(KyUuid, id);
    Store store;
    StoreFixture::fillValidSession(store.s(), UserId::temporaryUserId(), kStart);
    // Stored under a proper id first, so that there is a row which a wrong update could damage.
    const SessionId stored = store.table.toDatabase(true, true, false);
    store.s().sessionId = SessionId(id);
    store.s().achievement = 99;
    QVERIFY(!store.s().update());
    // 7 is the achievement the row was stored with; 99 here would mean that the refused update
    // reached it after all.
    QCOMPARE(store.db
                 .scalar(QStringLiteral("SELECT Achievement FROM Session WHERE SessionUuid = "
                                        ":id"),
                         {{QStringLiteral(":id"), stored.toString()}})
                 .toInt(),
             7);
}

// Needs the full application object because the tests deal with message boxes, which are widgets.
QTEST_MAIN(TstSessionSave)
#include "tst_sessionsave.moc"
