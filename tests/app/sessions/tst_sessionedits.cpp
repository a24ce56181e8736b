/*
 * Runs the Session table's reads and edits against a database seeded with one row per state, and
 * checks the stored columns, the summary cache and the message boxes shown. Each test builds its
 * own Fixture, whose constructor writes the rows and then loads the cache from them, so edits
 * start from a cache that agrees with the table. Edits that touch several rows or columns are also
 * made to fail halfway, through a trigger or unusable beats, and must then leave the database as
 * it was. Expected boxes have to be given an answer before the call that opens them; cleanup()
 * fails a test that met any other.
 */
#include "dialogresponder.h"
#include "journaltable.h"
#include "messagecapture.h"
#include "primarytable.h"
#include "sessiondb.h"
#include "storefixture.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <limits>
#include <memory>

using Merivo::ibi_t;

// The queries and edits of the Session table, against one database that
// holds rows in every state.
class TstSessionEdits : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each test function, and around each data row of
    // one, so answers left over from one row cannot serve the next.
    void init();
    void cleanup();

    void readsByRowState_data();
    void readsByRowState();
    void userReads();
    void summaryOfExtremeTimes_data();
    void summaryOfExtremeTimes();
    void sessionItems();
    void streamForm();
    void deleteSession();
    void deleteRecordsForUser();
    void deleteRecordsForUserIsAllOrNothing();
    void changeUuid();
    void removeTag_data();
    void removeTag();
    void reassignSession();
    void refusedMoveLeavesTheOldRow();
    void moveKeepsTheRecordingInProgress();
    void resetDateTime();
    void failedTimeShiftLeavesEveryColumn();
    void failureIsShownAfterTheChangeIsUndone_data();
    void failureIsShownAfterTheChangeIsUndone();

private:
    // Answers the modal boxes opened by the code under test, which would otherwise wait for a
    // user. Being replaced in init(), it counts for one test run at a time.
    std::unique_ptr<KyTest::DialogResponder> m_boxes;
};

namespace {

constexpr time_t kStart = 1700000000;

// The values travel through the test data as int and are cast back to State to look up an id.
enum State
{
    Live,
    Deleted,
    Invalid,
    NullStatus,
    DeletedInvalid,
    EarlierLive,
    OtherUser,
};

// One database with one row per state; all but the last belong to `user`.
struct Fixture : StoreWindow
{
    UserId user = UserId::temporaryUserId();
    UserId other = UserId::temporaryUserId();
    // The ids are given out when the rows are written, so tests refer to a row by its state.
    QMap<State, SessionId> ids;

    Fixture()
    {
        services.names.insert(user.toString(), QStringLiteral("Ada Lovelace"));
        StoreFixture::addUsers(*db.connection(), {user, other});
        // Starts lie 1000 s apart and the achievements all differ, so a figure tells which row it
        // came from. The user's highest, 50, belongs to a deleted row, and the 70 above it to the
        // other user.
        add(Live, user, kStart + 1000, 1, false, 5);
        add(Deleted, user, kStart + 2000, 1, true, 50);
        add(Invalid, user, kStart + 3000, -1, false, 20);
        add(NullStatus, user, kStart + 4000, 0, false, 30);
        add(DeletedInvalid, user, kStart + 5000, -1, true, 40);
        // Written after Live but started before it, so the order of insertion cannot pass for the
        // order of time.
        add(EarlierLive, user, kStart, 1, false, 3);
        add(OtherUser, other, kStart + 6000, 1, false, 70);
        // Has to come last: the cache is read from the table, and rows added later would be
        // missing from it.
        services.model.fromDatabase(&table);
    }

    // Stores one row and records its id under the state. The row is modified 100 s after its
    // start, which makes Live's stamp kStart + 1100 in the tests below.
    void add(State state, const UserId &owner, time_t start, int valid, bool deleted,
             int achievement)
    {
        Session s(db.connection(), &table);
        StoreFixture::fillValidSession(s, owner, start);
        s.validStatus = valid;
        s.achievement = achievement;
        s.dateCreated = start;
        s.lastModified = start + 100;
        s.pctMedium = 40;
        s.pctHigh = 25;
        ids.insert(state, s.toDatabase(false, false, true, true));
        // The flag is set on the stored row, since the update needs the id that toDatabase
        // returned.
        if (deleted)
            table.updateDatabase(ids.value(state), QStringLiteral("DeleteFlag"), 1);
    }

    // Reads one column with plain SQL, past the table's own filters, so deleted and invalid rows
    // can be inspected too. The name is put into the statement as text; the id is bound.
    QVariant column(State state, const char *name)
    {
        return db.scalar(QStringLiteral("SELECT %1 FROM Session WHERE SessionUuid = :id").arg(name),
                         {{QStringLiteral(":id"), ids.value(state).toString()}});
    }
};

} // namespace

void TstSessionEdits::init()
{
    m_boxes = std::make_unique<KyTest::DialogResponder>();
}

void TstSessionEdits::cleanup()
{
    // A box that nobody prepared for fails the test here, even when its other checks passed.
    QCOMPARE(m_boxes->unexpectedCount(), 0);
    m_boxes.reset();
}

void TstSessionEdits::readsByRowState_data()
{
    QTest::addColumn<int>("state");
    // getSessionItem, getSessionItems, getUserItems, getSessionMetaData,
    // haveSession, invalidSessions, deletedSessions
    QTest::addColumn<QList<bool>>("found");

    QTest::newRow("live") << int(Live) << QList<bool>{1, 1, 1, 1, 1, 0, 0};
    QTest::newRow("deleted") << int(Deleted) << QList<bool>{0, 0, 0, 0, 0, 0, 1};
    QTest::newRow("not valid") << int(Invalid) << QList<bool>{0, 0, 0, 0, 0, 1, 0};
    // A row whose status is NULL is in none of the answers: not live, but not listed as invalid or
    // deleted either.
    QTest::newRow("status NULL") << int(NullStatus) << QList<bool>{0, 0, 0, 0, 0, 0, 0};
    // The lists of invalid and deleted rows overlap; a row in both states is in both.
    QTest::newRow("deleted, not valid") << int(DeletedInvalid) << QList<bool>{0, 0, 0, 0, 0, 1, 1};
}

void TstSessionEdits::readsByRowState()
{
    QFETCH(int, state);
    QFETCH(QList<bool>, found);

    Fixture f;
    const SessionId id = f.ids.value(State(state));
    // getUserItems returns the user's rows together, so the id has to be searched for.
    bool inUserItems = false;
    for (const QList<QVariant> &row : f.table.getUserItems(f.user, QStringLiteral("SessionUuid")))
        inUserItems = inUserItems || row.value(0).toString() == id.toString();

    // The order must match the comment in the data function, as the lists are compared by
    // position. The model's owner map stands for getSessionMetaData, having been filled while the
    // Fixture was built.
    const QList<bool> actual{
        f.table.getSessionItem(QStringLiteral("Achievement"), id).isValid(),
        !f.table.getSessionItems(id, QStringLiteral("Achievement")).isEmpty(),
        inUserItems,
        f.services.model.sessionOwner.contains(id),
        f.table.haveSession(id, false),
        f.table.invalidSessions(f.user).contains(id.toString()),
        f.table.deletedSessions(f.user).contains(id),
    };
    QCOMPARE(actual, found);
}

void TstSessionEdits::summaryOfExtremeTimes_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<double>("seconds");
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    QTest::newRow("ten minutes") << qint64(kStart) << qint64(kStart + 600) << 600.0;
    // Times from a damaged file: the span is held at qint64's range.
    QTest::newRow("start at the lowest") << lowest << qint64(100) << double(highest);
    QTest::newRow("end at the lowest") << qint64(100) << lowest << double(lowest);
    QTest::newRow("lowest to highest") << lowest << highest << double(highest);
}

void TstSessionEdits::summaryOfExtremeTimes()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(double, seconds);
    Fixture f;
    const SessionId id = f.ids.value(Live);
    QSqlQuery update(f.sql());
    // The times are written by SQL, straight into the row, to get values into it that no recording
    // would produce.
    QVERIFY(update.prepare(QStringLiteral(
        "UPDATE Session SET IBIStartTime = :start, IBIEndTime = :end WHERE SessionUuid = :id")));
    update.bindValue(QStringLiteral(":start"), start);
    update.bindValue(QStringLiteral(":end"), end);
    update.bindValue(QStringLiteral(":id"), id.toString());
    QVERIFY2(update.exec(), qPrintable(update.lastError().text()));
    // The Fixture has cached this session already; clearing the cache first makes sure that the
    // entry found below was read from the changed row.
    f.services.model.summaries.clear();
    f.services.model.fromDatabase(&f.table);
    QVERIFY(f.services.model.summaries.contains(id));
    QCOMPARE(f.services.model.entry(id).durationSecs.count(), seconds);
}

void TstSessionEdits::userReads()
{
    Fixture f;
    // Every row counts for the best achievement, deleted and invalid ones too.
    QCOMPARE(f.table.getMaxAchievementForUser(f.user), 50);
    // A user without rows gives 0 and not an error.
    QCOMPARE(f.table.getMaxAchievementForUser(UserId::temporaryUserId()), 0);

    // The null name between the two columns is skipped, so the start time is value 1 of each row
    // and not value 2.
    const QList<QList<QVariant>> rows = f.table.getUserItems(
        f.user, QStringLiteral("SessionUuid"), QString(), QStringLiteral("IBIStartTime"));
    // Two of the user's six rows are live. The earlier one comes first although it was written
    // later.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).value(0).toString(), f.ids.value(EarlierLive).toString());
    QCOMPARE(rows.at(0).value(1).toLongLong(), qint64(kStart));
    QCOMPARE(rows.at(1).value(0).toString(), f.ids.value(Live).toString());

    // Starting from -1 shows that both values are really set; the second call must replace the
    // first call's results with 0.
    long first = -1, last = -1;
    f.table.getFirstAndLastForThisUser(f.user, first, last);
    QCOMPARE(first, long(kStart));
    // This is the start of the latest live session, not its end, and the deleted and invalid rows
    // that start later do not move it.
    QCOMPARE(last, long(kStart + 1000));
    f.table.getFirstAndLastForThisUser(UserId::temporaryUserId(), first, last);
    QCOMPARE(first, 0L);
    QCOMPARE(last, 0L);

    QCOMPARE(f.table.deletedSessions(f.user).first().kind(), SessionId::StoredSession);
    // The summary cache holds the three live rows, with their figures.
    QCOMPARE(f.services.model.summaries.size(), 3);
    // The figures come from the row written by add(): start kStart + 1000, 60 s of beats,
    // achievement 5 and 25 percent high.
    const InspectorModel::Cache live = f.services.model.summaries.value(f.ids.value(Live));
    QCOMPARE(live.startedAt, quint64(kStart + 1000));
    QCOMPARE(live.durationSecs.count(), 60.0);
    QCOMPARE(live.achievementScore, 5);
    QCOMPARE(live.level, 2);
    QCOMPARE(live.percentHigh, 25.0f);
}

void TstSessionEdits::sessionItems()
{
    KyTest::MessageCapture log;
    Fixture f;
    const SessionId id = f.ids.value(Live);
    // A skipped null name leaves no gap: two names give two values, in the order asked for.
    const QList<QVariant> two = f.table.getSessionItems(id, QStringLiteral("PctMedium"), QString(),
                                                        QStringLiteral("PctHigh"));
    QCOMPARE(two.size(), 2);
    QCOMPARE(two.at(0).toFloat(), 40.0f);
    QCOMPARE(two.at(1).toFloat(), 25.0f);
    // Column names are matched without regard to case.
    QCOMPARE(f.table.getSessionItem(QStringLiteral("achievement"), id).toInt(), 5);

    // A null id gives an invalid value quietly, while the id of the current session is also
    // reported in the log, as it has no stored row to read.
    QVERIFY(!f.table.getSessionItem(QStringLiteral("Achievement"), SessionId()).isValid());
    QCOMPARE(log.lines().size(), 0);
    QVERIFY(!f.table.getSessionItem(QStringLiteral("Achievement"), SessionId::kCurrentSessionId())
                 .isValid());
    QCOMPARE(log.count(QStringLiteral("called incorrectly on current session")), 1);
    // Only the table's own column names ever reach a statement.
    QVERIFY(!f.table.getSessionItem(QStringLiteral("1; DROP TABLE Session"), id).isValid());
    QVERIFY(f.table.getSessionItems(id, QStringLiteral("PctHigh FROM User --")).isEmpty());
    QVERIFY(f.table.getUserItems(f.user, QStringLiteral("sqlite_version()")).isEmpty());
    // The seven rows are still there, so the name carrying a DROP was not run.
    QCOMPARE(f.rows(), 7);
}

void TstSessionEdits::streamForm()
{
    Fixture f;
    // The stream form describes the session loaded in the table, so a row has to be loaded first.
    QVERIFY(f.table.fromDatabase(f.ids.value(Live)));
    QString text;
    // The text is complete once the temporary stream ends with this statement. The name comes from
    // the one the Fixture registered for the user, and the date is formatted here in the same way,
    // which keeps the test independent of the time zone.
    QDebug(&text) << f.table;
    QCOMPARE(text, QStringLiteral("Session: (\"Ada Lovelace\" \"%1\" duration:60) ")
                       .arg(QDateTime::fromSecsSinceEpoch(kStart + 1000).toString()));
}

void TstSessionEdits::deleteSession()
{
    Fixture f;
    // The spy must be connected before the deletion to catch the signal.
    QSignalSpy best(&f.services.model, &InspectorModel::maxAchievement);
    const SessionId id = f.ids.value(Live);
    f.table.deleteSession(id);
    // Deleting is a flag on a row that stays, which is why the column can still be read here.
    QCOMPARE(f.column(Live, "DeleteFlag").toInt(), 1);
    // The stamp moves past the stored kStart + 1100.
    QVERIFY(f.column(Live, "LastModified").toLongLong() > kStart + 1100);
    QVERIFY(!f.table.haveSession(id, false));
    QVERIFY(f.table.deletedSessions(f.user).contains(id));
    QVERIFY(!f.services.model.summaries.contains(id));
    QCOMPARE(best.size(), 1);
    // The best achievement announced is 50, from a row that was already deleted, as such rows
    // still count towards it.
    QCOMPARE(best.first().at(1).toInt(), 50);
}

void TstSessionEdits::deleteRecordsForUser()
{
    Fixture f;
    // Unlike deleteSession, this removes rows for good, whatever their state: six of the seven go,
    // along with one of the two users.
    QVERIFY(f.table.deleteRecordsForUser(f.user));
    QCOMPARE(f.rows(), 1);
    QCOMPARE(f.column(OtherUser, "Achievement").toInt(), 70);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM User")).toInt(), 1);
}

void TstSessionEdits::deleteRecordsForUserIsAllOrNothing()
{
    Fixture f;
    // Refusing the deletion in User tests that both tables change together: sessions removed
    // before the refusal must come back.
    QVERIFY(f.db.exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON User BEGIN SELECT "
                                     "RAISE(ABORT, 'users are kept'); END")));
    // The answer is queued first because the box blocks the call below until it is closed.
    m_boxes->answer(QMessageBox::Ok);
    QVERIFY(!f.table.deleteRecordsForUser(f.user));
    QCOMPARE(m_boxes->seen().size(), 1);
    QVERIFY(m_boxes->seen().first().text.startsWith(QLatin1String("Error deleting user\n")));
    QCOMPARE(f.rows(), 7);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM User")).toInt(), 2);
}

void TstSessionEdits::changeUuid()
{
    Fixture f;
    const UserId cloud = UserId::temporaryUserId();
    // The new id is passed first and the old one second.
    f.table.changeUuid(&cloud, &f.user);
    QCOMPARE(StoreFixture::count(*f.db.connection(),
                                 QStringLiteral("SELECT count(*) FROM Session WHERE UserUuid = :u"),
                                 {{QStringLiteral(":u"), cloud.toString()}}),
             6);
    // A change of owner id is not an edit of the session, so the modified stamp stays.
    QCOMPARE(f.column(Live, "LastModified").toLongLong(), qint64(kStart + 1100));
    // The cache has to follow the table for the sessions moved, and leave the other user's alone.
    QCOMPARE(f.services.model.sessionOwner.value(f.ids.value(Live)), cloud);
    QCOMPARE(f.services.model.sessionOwner.value(f.ids.value(OtherUser)), f.other);
}

void TstSessionEdits::removeTag_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("ownSession");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("titlesLeft");
    QTest::addColumn<bool>("written");

    // One call takes away one tag, the first in list order, even if another has the same time.
    QTest::newRow("first of two at one time")
        << 12.5 << true << true << QStringList{"Second", "Other"} << true;
    // A time without a tag still counts as success, and the row is written again with a new stamp.
    QTest::newRow("no tag at that time")
        << 13.0 << true << true << QStringList{"First", "Second", "Other"} << true;
    // A session other than the one loaded is refused, and nothing is written.
    QTest::newRow("another session")
        << 12.5 << false << false << QStringList{"First", "Second", "Other"} << false;
}

void TstSessionEdits::removeTag()
{
    QFETCH(double, time);
    QFETCH(bool, ownSession);
    QFETCH(bool, result);
    QFETCH(QStringList, titlesLeft);
    QFETCH(bool, written);

    Fixture f;
    const SessionId id = f.ids.value(Live);
    const QList<SessionTag> tags{{12.5, QStringLiteral("First"), QString()},
                                 {12.5, QStringLiteral("Second"), QString()},
                                 {40.0, QStringLiteral("Other"), QStringLiteral("a note")}};
    // The stamp is set to a known old value together with the tags, so any later write to the row
    // can be seen by its change.
    QVERIFY(f.table.updateDatabase(id, {QStringLiteral("Tags"), QStringLiteral("LastModified")},
                                   {SessionTag::convertToString(tags), qint64(kStart)},
                                   f.db.connection()));
    // removeTag works on the session loaded in the table, so the tags just stored have to be read
    // in first.
    QVERIFY(f.table.fromDatabase(id));

    const SessionId target = ownSession ? id : f.ids.value(EarlierLive);
    QCOMPARE(f.table.removeTag(target, PrimaryTable::duration(time)), result);
    QStringList titles;
    // The titles are taken from the stored column, not from the loaded session, to show that the
    // removal reached the database.
    for (const SessionTag &tag : SessionTag::convertFromString(f.column(Live, "Tags").toString()))
        titles << tag.title;
    QCOMPARE(titles, titlesLeft);
    QCOMPARE(f.column(Live, "LastModified").toLongLong() != qint64(kStart), written);
}

void TstSessionEdits::reassignSession()
{
    Fixture f;
    const SessionId id = f.ids.value(Live);
    // The session gets a journal entry first, since a move has to take the entry along.
    const JournalId entry =
        StoreFixture::addJournal(*f.db.connection(), id, f.user, QStringLiteral("slow breaths"));
    QVERIFY(f.table.reassignSession(id, f.other));

    // The old row and entry stay, flagged; a new row and entry stand beside.
    QCOMPARE(f.rows(), 8);
    QCOMPARE(f.column(Live, "DeleteFlag").toInt(), 1);
    const QList<QList<QVariant>> moved =
        f.table.getUserItems(f.other, QStringLiteral("SessionUuid"), QStringLiteral("IBIStartTime"),
                             QStringLiteral("Achievement"), QStringLiteral("DateCreated"),
                             QStringLiteral("LastModified"));
    // The other user now has two live sessions. The moved one starts at kStart + 1000 and the
    // existing one at kStart + 6000, so the moved one is first.
    QCOMPARE(moved.size(), 2);
    const QList<QVariant> &copy = moved.at(0);
    const SessionId newId(KyUuid(copy.value(0).toString()));
    QCOMPARE(newId.kind(), SessionId::StoredSession);
    QVERIFY(newId != id);
    QCOMPARE(copy.value(1).toLongLong(), qint64(kStart + 1000));
    QCOMPARE(copy.value(2).toInt(), 5);
    // The copy keeps its creation and modified times; a move does not make the session look new.
    QCOMPARE(copy.value(3).toLongLong(), qint64(kStart + 1000));
    QCOMPARE(copy.value(4).toLongLong(), qint64(kStart + 1100));

    QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM Journal")).toInt(), 2);
    // The old entry is read by its own id with plain SQL, because its session is now deleted and
    // the flag itself is what matters.
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT DeleteFlag FROM Journal WHERE JournalUuid = :j"),
                         {{QStringLiteral(":j"), entry.toString()}})
                 .toInt(),
             1);
    // The entry hangs on the new session's id and has an id of its own, so the old and new entries
    // stay separate records.
    const JournalRecord newEntry = f.journals.getJournal(newId);
    QVERIFY(!newEntry.journalId.isNull());
    QVERIFY(newEntry.journalId != entry);
    QCOMPARE(newEntry.userId, f.other);
    QCOMPARE(newEntry.content, QStringLiteral("slow breaths"));
    QCOMPARE(newEntry.dateCreated, qint64(1700000000));

    // The cache drops the old id and gains the new one, under the new owner.
    QVERIFY(!f.services.model.summaries.contains(id));
    QCOMPARE(f.services.model.sessionOwner.value(newId), f.other);
    QCOMPARE(f.services.model.summaries.value(newId).startedAt, quint64(kStart + 1000));
}

void TstSessionEdits::refusedMoveLeavesTheOldRow()
{
    Fixture f;
    // A stored row whose beats are all artifacts: its copy is refused.
    const SessionId id = f.ids.value(Live);
    // Each beat gets the out-of-range flag, which leaves the copy no usable beat.
    QVERIFY(f.table.updateDatabase(id, QStringLiteral("ArtifactFlag"),
                                   QByteArray(120, char(ibi_t::kOutOfRange))));
    const JournalId entry =
        StoreFixture::addJournal(*f.db.connection(), id, f.user, QStringLiteral("kept"));

    m_boxes->answer(QMessageBox::Ok);
    QVERIFY(!f.table.reassignSession(id, f.other));
    QCOMPARE(m_boxes->seen().size(), 1);
    // No eighth row was added, and the checks below show that the old row and its entry were not
    // flagged as deleted.
    QCOMPARE(f.rows(), 7);
    QVERIFY(f.table.haveSession(id, false));
    QCOMPARE(f.journals.getJournal(id).journalId, entry);
    QCOMPARE(f.services.model.sessionOwner.value(id), f.user);

    // A row that is not live cannot be moved either.
    m_boxes->answer(QMessageBox::Ok);
    // This refusal opens a box too, which is why a second answer was queued.
    QVERIFY(!f.table.reassignSession(f.ids.value(Deleted), f.other));
    QCOMPARE(f.rows(), 7);
}

void TstSessionEdits::moveKeepsTheRecordingInProgress()
{
    Fixture f;
    PrimaryTable &table = f.table;
    // The table is put into the state of a running recording: an empty session under the
    // in-progress id, then seven beats and one score.
    table.reset();
    table.currentSession().sessionId = SessionId(SessionId::kSessionRecordingInProgressId());
    table.currentSession().userId = f.user;
    for (int i = 0; i < 7; ++i)
        table.onIbi(1000, 0, 500 * i);
    table.onScore(2, 2, 1.0f, 60, nullptr, 20000);
    // A copy, while "after" below refers to the session in the table, so the two can differ if the
    // move touches it.
    const SessionRecord before = table.currentSession();

    // The move reads another stored session; loading that into the current one would wipe the
    // recording.
    QVERIFY(table.reassignSession(f.ids.value(Live), f.other));
    const Session &after = table.currentSession();
    QCOMPARE(after.sessionId, before.sessionId);
    QCOMPARE(after.userId, before.userId);
    QCOMPARE(after.sampledIbi.size(), 7);
    QCOMPARE(after.zoneScore, before.zoneScore);
    // One score was fed in, so its share is 100 percent. The stored session being moved has 25,
    // which would show here if it had been loaded.
    QCOMPARE(after.pctHigh, 100.0f);
}

void TstSessionEdits::resetDateTime()
{
    Fixture f;
    const SessionId id = f.ids.value(Live);
    // Zero is a time that was not set. Both zone times are zeroed here so that the shift meets
    // that case.
    QVERIFY(
        f.table.updateDatabase(id,
                               {QStringLiteral("ZoneEPStartTime"), QStringLiteral("ZoneEPEndTime"),
                                QStringLiteral("LastModified")},
                               {0, 0, qint64(kStart + 1100)}, f.db.connection()));
    const char *const shifted[] = {"DateCreated",  "LastModified", "PulseStartTime",
                                   "PulseEndTime", "IBIStartTime", "IBIEndTime"};
    // The old values are read before the shift and compared by difference, so the test need not
    // know what each column held.
    QMap<QString, qint64> before;
    for (const char *column : shifted)
        before.insert(QLatin1String(column), f.column(Live, column).toLongLong());

    // The shift is in seconds, here one hour back. The modified stamp moves by the same amount
    // instead of being set to the present.
    QVERIFY(f.table.resetDateTime(id, -3600));
    for (const char *column : shifted)
        QCOMPARE(f.column(Live, column).toLongLong(), before.value(QLatin1String(column)) - 3600);
    // An unset time stays 0; shifting it would give -3600, which would read as a real moment.
    QCOMPARE(f.column(Live, "ZoneEPStartTime").toLongLong(), qint64(0));
    QCOMPARE(f.column(Live, "ZoneEPEndTime").toLongLong(), qint64(0));
    // Other rows stay as they were.
    QCOMPARE(f.column(EarlierLive, "IBIStartTime").toLongLong(), qint64(kStart));
}

void TstSessionEdits::failedTimeShiftLeavesEveryColumn()
{
    KyTest::MessageCapture log;
    Fixture f;
    const SessionId id = f.ids.value(Live);
    // The sixth of the eight column updates fails.
    QVERIFY(f.db.exec(QStringLiteral("CREATE TRIGGER stop BEFORE UPDATE OF IBIEndTime ON Session "
                                     "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END")));
    // All eight columns are compared, those updated before the failure and those not reached.
    const char *const columns[] = {"DateCreated",     "LastModified", "PulseStartTime",
                                   "PulseEndTime",    "IBIStartTime", "IBIEndTime",
                                   "ZoneEPStartTime", "ZoneEPEndTime"};
    QMap<QString, qint64> before;
    for (const char *column : columns)
        before.insert(QLatin1String(column), f.column(Live, column).toLongLong());

    m_boxes->answer(QMessageBox::Ok);
    QVERIFY(!f.table.resetDateTime(id, 600));
    QCOMPARE(m_boxes->seen().size(), 1);
    // The box passes on the database's own message, so the cause is visible to the user.
    QVERIFY(m_boxes->seen().first().text.contains(QLatin1String("disk on fire")));
    // The failure is also logged once, under the name of the function.
    QCOMPARE(log.count(QStringLiteral("void PrimaryTable::resetDateTime(SessionId, int)")), 1);
    for (const char *column : columns)
        QCOMPARE(f.column(Live, column).toLongLong(), before.value(QLatin1String(column)));
}

void TstSessionEdits::failureIsShownAfterTheChangeIsUndone_data()
{
    // Three edits share one rule: roll back first, and show the message box afterwards. The
    // operation is chosen by name so that the same check runs on each.
    QTest::addColumn<QString>("operation");
    QTest::newRow("deleting a user") << "deleteRecordsForUser";
    QTest::newRow("moving a session") << "reassignSession";
    QTest::newRow("shifting a session's times") << "resetDateTime";
}

void TstSessionEdits::failureIsShownAfterTheChangeIsUndone()
{
    QFETCH(QString, operation);
    KyTest::MessageCapture log;
    Fixture f;
    const SessionId id = f.ids.value(Live);
    // Each branch sets up a failure that comes after the edit has begun: a kept user, a session
    // without usable beats, or a refused column.
    if (operation == QLatin1String("deleteRecordsForUser")) {
        QVERIFY(f.db.exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON User BEGIN SELECT "
                                         "RAISE(ABORT, 'users are kept'); END")));
    } else if (operation == QLatin1String("reassignSession")) {
        QVERIFY(f.table.updateDatabase(id, QStringLiteral("ArtifactFlag"),
                                       QByteArray(120, char(ibi_t::kOutOfRange))));
    } else {
        QVERIFY(f.db.exec(QStringLiteral("CREATE TRIGGER stop BEFORE UPDATE OF IBIEndTime ON "
                                         "Session BEGIN SELECT RAISE(ABORT, 'no'); END")));
    }

    // The message box runs the event loop: another part of the program that
    // writes meanwhile (a sync pass, say) must keep what it wrote.
    bool wrote = false;
    // The handler runs while the box is open and writes through the same connection. If the edit's
    // transaction were still open, this write would join it and vanish in the rollback that
    // follows.
    m_boxes->answerWith([&](QDialog *box) {
        wrote = f.db.exec(QStringLiteral("UPDATE Session SET Achievement = 99 WHERE SessionUuid = "
                                         "'%1'")
                              .arg(f.ids.value(OtherUser).toString()));
        // The handler has to close the box itself, or the edit would not return.
        static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    });
    if (operation == QLatin1String("deleteRecordsForUser"))
        QVERIFY(!f.table.deleteRecordsForUser(f.user));
    else if (operation == QLatin1String("reassignSession"))
        QVERIFY(!f.table.reassignSession(id, f.other));
    else
        QVERIFY(!f.table.resetDateTime(id, 600));

    QCOMPARE(m_boxes->seen().size(), 1);
    // Shows that the handler ran and its update was accepted; without this, a box that never
    // opened could be mistaken for a lost write.
    QVERIFY(wrote);
    // The other user's row began with 70, so 99 means that the write outlived the undone edit.
    QCOMPARE(f.column(OtherUser, "Achievement").toInt(), 99);
    QCOMPARE(f.rows(), 7);
}

// The message boxes are widgets, so these tests need the full application object and not just a
// core one.
QTEST_MAIN(TstSessionEdits)
#include "tst_sessionedits.moc"
