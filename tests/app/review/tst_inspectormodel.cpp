/*
 * Qt Test cases that check InspectorModel against expected summaries, owners and listings. Some
 * build the model without any table and put sessions in through fill(); others write rows to a
 * database through ReviewStore or StoreWindow and let fromDatabase() load them. Either way the
 * tests then look straight into the model's two maps, summaries and sessionOwner, which are both
 * keyed by session id and must gain and lose keys together. Each test builds its own model or
 * store, so the order in which they run does not matter.
 */
#include "clienttable.h"
#include "dialogresponder.h"
#include "inspectormodel.h"
#include "journalrecord.h"
#include "journaltable.h"
#include "primarytable.h"
#include "reviewfixture.h"
#include "storefixture.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <iterator>
#include <memory>

// The session summary cache: one session's summary, moving and dropping
// sessions and users, the listings in time order and the read-throughs to
// the Session and Journal tables of a real file.
class TstInspectorModel : public QObject
{
    Q_OBJECT
private slots:
    void mapSessionCarriesTheWholeSummary();
    void changeUserIdMovesOwnersOnly();
    void unknownSessionReadsAsDefaults();
    // Qt Test does not run a slot ending in _data as a test. It calls it first to build the table,
    // then runs the slot of the same name without the suffix once for each row.
    void setSessionTimes_data();
    void setSessionTimes();
    void deviceAndModificationTime();
    void journalChangesFollowOnlyCachedSessions();
    void sessionsListInStartOrder();
    void journalsListOldestFirstEachOnce();
    void loadsRowsWithTheirJournalAndKeepsVanishedEntries();
    void twoStepLoadStopsWhenUsersFail();
    void tableLoadKeepsEveryRowsValues_data();
    void tableLoadKeepsEveryRowsValues();
    void deletingTheBestSessionKeepsTheBest();
    void deleteUserTouchesOnlyThatUser();
    void statusValues_data();
    void statusValues();
    void statusValuesOfOtherIds_data();
    void statusValuesOfOtherIds();
    void journalAsRichTextIsEscaped();
    void fileNameWithoutPath_data();
    void fileNameWithoutPath();
};

namespace {

// Gives one session a complete summary with fixed values; only the achievement and the start vary.
// Several tests compare against these constants, for example 300.5 seconds and level 3 in the
// setSessionTimes rows that expect a value to stay, so a change here has to be carried over there.
void fill(InspectorModel &model, const SessionId &id, const UserId &user, int achievement,
          quint64 start = 1700000000)
{
    DeviceDescription device;
    device.devDescr = QStringLiteral("ThinkPad");
    model.setInspectorForOneSession(id, start, InspectorModel::duration(300.5), 3,
                                    QStringLiteral("notes"), 1700000900, 1.25f, achievement, user,
                                    40, 25, 66, device);
}

// Fixed ids, for tests whose expected order depends on the id text.
SessionId sid(const char *text)
{
    return SessionId(KyUuid(QString::fromLatin1(text)));
}

// Keeps the order of the list, so comparing the result also checks the sorting, and a failed
// comparison prints readable ids.
QStringList texts(const QList<KyUuid> &ids)
{
    QStringList out;
    for (const KyUuid &id : ids)
        out << id.toString();
    return out;
}

} // namespace

// Checks that mapSession() moves an entry to a new id under a new owner. The fields are compared
// one by one so that a single value lost in the move is noticed.
void TstInspectorModel::mapSessionCarriesTheWholeSummary()
{
    InspectorModel model(nullptr);
    // The spy records only what is emitted after it is constructed, so it has to exist before
    // fill() stores the score.
    QSignalSpy best(&model, &InspectorModel::maxAchievement);
    const SessionId from = SessionId::create();
    const SessionId to = SessionId::create();
    const UserId user = UserId::temporaryUserId();
    const UserId other = UserId::temporaryUserId();
    fill(model, from, user, 17);
    QCOMPARE(best.size(), 1);
    // The score is the second argument of the signal.
    QCOMPARE(best.first().at(1).toInt(), 17);

    model.mapSession(from, to, other);
    QVERIFY(!model.summaries.contains(from));
    QVERIFY(!model.sessionOwner.contains(from));
    QCOMPARE(model.sessionOwner.value(to), other);
    // value() returns a copy and adds nothing to the map, so looking an entry up this way cannot
    // create the very entry the test is checking for.
    const InspectorModel::Cache c = model.summaries.value(to);
    QCOMPARE(c.startedAt, quint64(1700000000));
    QCOMPARE(c.durationSecs.count(), 300.5);
    QCOMPARE(c.level, 3);
    QCOMPARE(c.journalText, QStringLiteral("notes"));
    QCOMPARE(c.modifiedAt, quint64(1700000900));
    QCOMPARE(c.averageCoherence, 1.25f);
    QCOMPARE(c.achievementScore, 17);
    QCOMPARE(c.percentMedium, 40.0f);
    QCOMPARE(c.percentHigh, 25.0f);
    QCOMPARE(c.meanHeartRate, 66);
    QCOMPARE(c.recordingDevice.devDescr, QStringLiteral("ThinkPad"));
}

// Two sessions of one user go to a third user while another user's session stays where it is. The
// summaries are keyed by session, so they must come through unchanged: s2 still has its score of
// 2.
void TstInspectorModel::changeUserIdMovesOwnersOnly()
{
    InspectorModel model(nullptr);
    const UserId a = UserId::temporaryUserId();
    const UserId b = UserId::temporaryUserId();
    const UserId c = UserId::temporaryUserId();
    const SessionId s1 = SessionId::create();
    const SessionId s2 = SessionId::create();
    const SessionId s3 = SessionId::create();
    fill(model, s1, a, 1);
    fill(model, s2, a, 2);
    fill(model, s3, b, 3);
    model.changeUserId(a, c);
    QCOMPARE(model.sessionOwner.value(s1), c);
    QCOMPARE(model.sessionOwner.value(s2), c);
    QCOMPARE(model.sessionOwner.value(s3), b);
    QCOMPARE(model.summaries.value(s2).achievementScore, 2);
}

void TstInspectorModel::unknownSessionReadsAsDefaults()
{
    InspectorModel model(nullptr);
    const SessionId id = SessionId::create();
    // entry() returns a reference into the cache and inserts a default summary when the id is
    // unknown. The reference is good only while the entry exists, so every check through c comes
    // before deleteSession().
    const InspectorModel::Cache &c = model.entry(id);
    QCOMPARE(c.level, 1);
    QCOMPARE(c.startedAt, quint64(0));
    // A null text stands for a session without a journal, as distinct from a journal entry that is
    // empty.
    QVERIFY(c.journalText.isNull());
    QCOMPARE(c.recordingDevice.devType, -1);
    // The read leaves the entry behind; dropping it without a table works.
    QVERIFY(model.summaries.contains(id));
    model.deleteSession(id);
    QVERIFY(!model.summaries.contains(id));
}

void TstInspectorModel::setSessionTimes_data()
{
    QTest::addColumn<bool>("nullId");
    // The column type has to match the type in QFETCH exactly, and so do the values streamed into
    // the rows. That is why the end times carry the L suffix.
    QTest::addColumn<long>("end");
    QTest::addColumn<int>("level");
    QTest::addColumn<quint64>("start");
    QTest::addColumn<double>("length");
    QTest::addColumn<int>("levelAfter");
    // The length is the end minus the start: 1800000600 - 1800000000 gives 600 seconds.
    QTest::newRow("all three") << false << 1800000600L << 4 << quint64(1800000000) << 600.0 << 4;
    // With an end of 0 there is nothing to subtract from, so the 300.5 seconds set by fill() stay,
    // while the start and the level are still replaced.
    QTest::newRow("end 0 keeps the duration")
        << false << 0L << 2 << quint64(1800000000) << 300.5 << 2;
    // A level of -1 means no new level, so the 3 from fill() stays; the times still change, to a
    // length of 60 seconds.
    QTest::newRow("level -1 keeps the level")
        << false << 1800000060L << -1 << quint64(1800000000) << 60.0 << 3;
    // All expected values are those of fill(), since the call must be ignored as a whole.
    QTest::newRow("null id changes nothing")
        << true << 1800000060L << 2 << quint64(1700000000) << 300.5 << 3;
}

void TstInspectorModel::setSessionTimes()
{
    QFETCH(bool, nullId);
    QFETCH(long, end);
    QFETCH(int, level);
    InspectorModel model(nullptr);
    // In the null row the summary is filled under the null id itself, so there is an entry that a
    // wrongly accepted call would alter.
    const SessionId id = nullId ? SessionId() : SessionId::create();
    fill(model, id, UserId::temporaryUserId(), 5);
    model.setSessionTimes(1800000000L, end, level, id);
    const InspectorModel::Cache c = model.summaries.value(id);
    // QTEST compares with the named column of the current row.
    QTEST(c.startedAt, "start");
    QTEST(c.durationSecs.count(), "length");
    QTEST(c.level, "levelAfter");
}

void TstInspectorModel::deviceAndModificationTime()
{
    InspectorModel model(nullptr);
    const SessionId id = SessionId::create();
    fill(model, id, UserId::temporaryUserId(), 7);
    DeviceDescription phone;
    phone.osType = 3;
    phone.devType = 4;
    model.setDeviceDescription(id, phone);
    QCOMPARE(model.summaries.value(id).recordingDevice.devType, 4);
    // Replacing the device must leave the other fields of the summary alone.
    QCOMPARE(model.summaries.value(id).achievementScore, 7);

    // The clock is read before and after the call and the stamp must lie between the two readings.
    // Comparing with a single reading would fail now and then, when the second changes in between.
    const quint64 before = quint64(QDateTime::currentSecsSinceEpoch());
    model.setSessionLastModifiedTime(id);
    const quint64 stamped = model.summaries.value(id).modifiedAt;
    QVERIFY(stamped >= before && stamped <= quint64(QDateTime::currentSecsSinceEpoch()));
    QCOMPARE(model.summaries.value(id).startedAt, quint64(1700000000));
}

void TstInspectorModel::journalChangesFollowOnlyCachedSessions()
{
    InspectorModel model(nullptr);
    const SessionId id = SessionId::create();
    fill(model, id, UserId::temporaryUserId(), 1);
    JournalRecord entry;
    entry.sessionId = id;
    // An entry without text is an entry, not "no journal".
    model.onJournalAdded(entry);
    QCOMPARE(model.summaries.value(id).journalText, QStringLiteral(""));
    // QCOMPARE treats a null and an empty QString as equal, so the comparison above would pass for
    // either. Only this check tells an empty journal from none.
    QVERIFY(!model.summaries.value(id).journalText.isNull());
    model.onJournalRemoved(entry);
    QVERIFY(model.summaries.value(id).journalText.isNull());

    // An entry that belongs to no session must not create a summary under the null id, so the
    // cache still holds just the one session.
    entry.sessionId = SessionId();
    entry.content = QStringLiteral("loose");
    model.onJournalAdded(entry);
    QCOMPARE(model.summaries.size(), 1);
}

void TstInspectorModel::sessionsListInStartOrder()
{
    InspectorModel model(nullptr);
    const UserId user = UserId::temporaryUserId();
    const UserId other = UserId::temporaryUserId();
    // Equal starts go by id text; the map's own order (by UUID, from the
    // greatest down) must not show through.
    fill(model, sid("bbbbbbbb-0000-0000-0000-000000000000"), user, 1, 1700000500);
    fill(model, sid("aaaaaaaa-0000-0000-0000-000000000000"), user, 1, 1700000500);
    fill(model, sid("cccccccc-0000-0000-0000-000000000000"), user, 1, 1600000000);
    // A start of 0 is sorted like any other number and comes first; the session is not left out.
    fill(model, sid("dddddddd-0000-0000-0000-000000000000"), user, 1, 0);
    // A start of 1 would put this session second in the list if sessions of other users were not
    // filtered out.
    fill(model, sid("eeeeeeee-0000-0000-0000-000000000000"), other, 1, 1);

    // The 42 already in the list shows that the start times are appended and that the list is not
    // cleared first. The start of ids.at(0) is therefore found at starts.at(1) here.
    QList<quint64> starts{42};
    const QList<KyUuid> ids = model.userSessionsOrJournals(user, InspectorModel::Sessions, &starts);
    QCOMPARE(texts(ids), (QStringList{"dddddddd-0000-0000-0000-000000000000",
                                      "cccccccc-0000-0000-0000-000000000000",
                                      "aaaaaaaa-0000-0000-0000-000000000000",
                                      "bbbbbbbb-0000-0000-0000-000000000000"}));
    QCOMPARE(starts, (QList<quint64>{42, 0, 1600000000, 1700000500, 1700000500}));
}

void TstInspectorModel::journalsListOldestFirstEachOnce()
{
    ReviewStore store;
    const UserId user = UserId::temporaryUserId();
    // QVERIFY returns only from the lambda when it fails. The failure is recorded, but the test
    // itself carries on with its next line.
    const auto add = [&](const char *id, qint64 created, const UserId &owner) {
        const JournalRecord entry(JournalId(QString::fromLatin1(id)), SessionId(), owner, created,
                                  created, QStringLiteral("Peaceful"), QStringLiteral("x"));
        QVERIFY(entry.updateDatabase(*store.db.connection(), true));
    };
    JournalTable create(store.db.connection());
    add("10000000-0000-0000-0000-000000000001", 1700000300, user);
    // Two entries share one second. A listing that used the time as a unique key would lose one of
    // them.
    add("10000000-0000-0000-0000-000000000002", 1700000100, user);
    add("10000000-0000-0000-0000-000000000003", 1700000100, user);
    add("10000000-0000-0000-0000-000000000004", 1700000200, user);
    // This is earlier than every undeleted entry of the user under test, so it would come first if
    // the owner were ignored.
    add("10000000-0000-0000-0000-000000000005", 1700000000, UserId::temporaryUserId());
    // Created at second 1, this entry would head the list if the delete flag were ignored. It is
    // written first and flagged afterwards, as the flag needs a stored row.
    const JournalRecord gone(JournalId(QStringLiteral("10000000-0000-0000-0000-000000000006")),
                             SessionId(), user, 1, 1, QStringLiteral("Peaceful"), QString());
    QVERIFY(gone.updateDatabase(*store.db.connection(), true));
    QVERIFY(gone.setDeleteFlag(*store.db.connection()));

    const QStringList ids =
        texts(store.model.userSessionsOrJournals(user, InspectorModel::Journals));
    // The two entries of one second each once, in either order, then the rest
    // by time; the deleted entry and the other user's are left out.
    QCOMPARE(ids.size(), 4);
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cbegin() + 2),
             (QSet<QString>{"10000000-0000-0000-0000-000000000002",
                            "10000000-0000-0000-0000-000000000003"}));
    QCOMPARE(ids.at(2), QStringLiteral("10000000-0000-0000-0000-000000000004"));
    QCOMPARE(ids.at(3), QStringLiteral("10000000-0000-0000-0000-000000000001"));
}

void TstInspectorModel::loadsRowsWithTheirJournalAndKeepsVanishedEntries()
{
    ReviewStore store;
    const UserId user = UserId::temporaryUserId();
    const SessionId first = SessionId::create();
    const SessionId second = SessionId::create();
    QVERIFY(store.addSession(first, user, 1700000000, 570));
    // The delete flag keeps this row out of the load, which is why one summary is expected from
    // two stored sessions.
    QVERIFY(store.addSession(second, user, 1700100000, 60, {{"DeleteFlag", 1}}));
    const JournalRecord entry(JournalId(QUuid::createUuid()), first, user, 1700000600, 1700000600,
                              QStringLiteral("Peaceful"), QStringLiteral("calm"));
    JournalTable create(store.db.connection());
    QVERIFY(entry.updateDatabase(*store.db.connection(), true));

    store.model.fromDatabase(&store.table);
    QCOMPARE(store.model.summaries.size(), 1);
    const InspectorModel::Cache c = store.model.summaries.value(first);
    QCOMPARE(c.startedAt, quint64(1700000000));
    QCOMPARE(c.durationSecs.count(), 570.0);
    // This level, the heart rate of 64 and the achievement of 100 below are not set in this test;
    // they come from the row that addSession() writes by default.
    QCOMPARE(c.level, 2);
    QCOMPARE(c.journalText, QStringLiteral("calm"));
    QCOMPARE(c.meanHeartRate, 64);
    QCOMPARE(store.model.sessionOwner.value(first), user);
    QCOMPARE(store.users.getMaxAchievement(user), 100);

    // A refresh rewrites listed sessions and leaves the others' entries.
    QVERIFY(store.db.exec(QStringLiteral("UPDATE Session SET DeleteFlag = 1")));
    QVERIFY(store.addSession(SessionId::create(), user, 1700200000, 60));
    store.model.fromDatabase(&store.table);
    QCOMPARE(store.model.summaries.size(), 2);
    QVERIFY(store.model.summaries.contains(first));
}

void TstInspectorModel::twoStepLoadStopsWhenUsersFail()
{
    ReviewStore store;
    QVERIFY(store.addSession(SessionId::create(), UserId::temporaryUserId(), 1700000000, 60));
    ClientTable clients(&store.users, nullptr, store.db.connection());
    // The table is dropped after the ClientTable is constructed, so the failure happens during the
    // load and not at setup.
    QVERIFY(store.db.exec(QStringLiteral("DROP TABLE User")));
    {
        KyTest::DialogResponder responder;
        // The answer has to be queued before the load, because the message box blocks inside
        // fromDatabase(). No answer left afterwards proves that the box was really shown.
        responder.answer(QMessageBox::Ok);
        store.model.fromDatabase(&clients, &store.table);
        QCOMPARE(responder.pendingAnswers(), 0);
    }
    QVERIFY(store.model.summaries.isEmpty());

    // A newly constructed ClientTable lets the same load succeed. The session row is still there,
    // so the failed attempt cost nothing but the load.
    ClientTable again(&store.users, nullptr, store.db.connection());
    store.model.fromDatabase(&again, &store.table);
    QCOMPARE(store.model.summaries.size(), 1);
}

void TstInspectorModel::tableLoadKeepsEveryRowsValues_data()
{
    // The two columns vary what the cache holds before the load and whether anything is connected
    // to maxAchievement. Neither may change what is loaded from the rows.
    QTest::addColumn<bool>("prefilled");
    QTest::addColumn<bool>("listened");
    QTest::newRow("empty cache") << false << true;
    QTest::newRow("cache already holding entries") << true << true;
    QTest::newRow("no receiver of the offers") << false << false;
}

// Rows of several users and version texts, a journal on some, and one id
// stored twice in another case: each entry holds its own row's values (the
// later row's for the repeated id), whatever the cache held before, and
// each user's best achievement reaches the user list whether or not anyone
// hears the offers.
void TstInspectorModel::tableLoadKeepsEveryRowsValues()
{
    QFETCH(bool, prefilled);
    QFETCH(bool, listened);
    ReviewStore store;
    // The third user's text is not a UUID. It must still come back as the same user and of the
    // same kind.
    const UserId users[] = {UserId::temporaryUserId(), UserId::temporaryUserId(),
                            UserId(QStringLiteral("not an id"))};
    const QString versions[] = {
        QStringLiteral("2.1.7"),   QStringLiteral("2.1.7"), QString(),
        QStringLiteral("Unknown"), QStringLiteral("3.4"),   QStringLiteral("1.x.2")};
    struct Expected
    {
        UserId user;
        qint64 start;
        int achievement;
        QString version;
        QString journal;
    };
    // The map holds one expectation for each id, so a repeated id replaces its earlier one. The
    // list keeps the order of insertion, from which the checks below recover the row number.
    QMap<SessionId, Expected> expected;
    QList<SessionId> ids;
    JournalTable create(store.db.connection());
    for (int i = 0; i < 150; ++i) {
        const SessionId id = SessionId::create();
        // Row 10, for example, belongs to users[1], starts at 1700010000, has an achievement of
        // 370, version 3.4 and no journal, as 10 % 4 is 2. The modulo makes the scores rise and
        // fall, so the best one is not simply that of the last row: row 14 has 518 % 500 = 18.
        const Expected e{users[i % 3], 1700000000 + i * 1000, (i * 37) % 500, versions[i % 6],
                         i % 4 == 0 ? QStringLiteral("note %1").arg(i) : QString()};
        QVERIFY(store.addSession(id, e.user, e.start, 60 + i,
                                 {{"Achievement", e.achievement},
                                  {"SoftwareVer", e.version},
                                  {"DeviceDescr", QStringLiteral("device %1").arg(i % 2)}}));
        if (!e.journal.isNull()) {
            const JournalRecord entry(JournalId(QUuid::createUuid()), id, e.user, e.start, e.start,
                                      QStringLiteral("Peaceful"), e.journal);
            QVERIFY(entry.updateDatabase(*store.db.connection(), true));
        }
        expected.insert(id, e);
        ids << id;
    }
    // The same id in capitals, stored later: its values win.
    const SessionId twice = ids.at(10);
    // The score of 499 is above that of every other row of users[1], so this row also decides that
    // user's best. The length stays 60 + 10, so the check by row number further down holds for
    // this id too.
    const Expected later{users[1], 1600000000, 499, QStringLiteral("9.8.7"), QString()};
    QVERIFY(store.addSession(twice, later.user, later.start, 60 + 10,
                             {{"SessionUuid", twice.toString().toUpper()},
                              {"Achievement", later.achievement},
                              {"SoftwareVer", later.version},
                              {"DeviceDescr", QStringLiteral("device 0")}}));
    expected.insert(twice, later);

    // Texts beyond plain ASCII, empty ones, NULLs and BLOBs in text columns
    // read as the driver reads them.
    const QString odd[] = {
        QStringLiteral("OSDescr = 'Gr\u00fc\u00dfe', DeviceDescr = ''"),
        QStringLiteral("OSDescr = NULL, CoreModuleVersion = x'616263'"),
        QStringLiteral("SensorVersion = 'a' || char(0) || 'b', DeviceDescr = x''"),
        QStringLiteral("DeviceDescr = x'ff00', OSDescr = char(233, 8364)"),
        QStringLiteral("UserUuid = NULL"),
    };
    // The updates go to rows 20 to 24, in the order of the array.
    for (int i = 0; i < int(std::size(odd)); ++i) {
        QVERIFY(store.db.exec(QStringLiteral("UPDATE Session SET %1 WHERE SessionUuid = '%2'")
                                  .arg(odd[i], ids.at(20 + i).toString())));
    }
    // The last update removed the user of row 24. The session must still have an owner entry,
    // holding the null user, and its score no longer counts for users[0].
    expected[ids.at(24)].user = UserId();
    // An id text going on past the id with a character beyond ASCII: the
    // id is read from its start, and the journal entry linked to that very
    // text is its entry.
    const SessionId longer = ids.at(28);
    // Row 28 was chosen because 28 is divisible by 4 and so has a journal. Without one, the
    // changed link between the two tables would not be tested.
    QVERIFY(!expected.value(longer).journal.isNull());
    // Both tables get the same longer text, so the entry and its session still match each other
    // exactly.
    for (const char *table : {"Session", "Journal"}) {
        QVERIFY(store.db.exec(
            QStringLiteral("UPDATE %1 SET SessionUuid = SessionUuid || char(233) WHERE "
                           "SessionUuid = '%2'")
                .arg(QLatin1String(table), longer.toString())));
    }

    const SessionId elsewhere = SessionId::create();
    if (prefilled) {
        // This session has no row in the table, so the load must leave it in place. The two below
        // do have rows but are given another owner and a start of 42, which the load has to
        // overwrite.
        fill(store.model, elsewhere, users[0], 7);
        fill(store.model, ids.at(3), users[2], 3, 42);
        fill(store.model, ids.at(140), users[1], 3, 42);
    }
    // Created after the entries above, whose own offers would otherwise be counted as well.
    std::unique_ptr<QSignalSpy> offered;
    if (listened)
        offered = std::make_unique<QSignalSpy>(&store.model, &InspectorModel::maxAchievement);
    store.model.fromDatabase(&store.table);

    // 150 different ids are stored, and the prefilled session without a row makes 151. The
    // repeated id adds no entry.
    QCOMPARE(store.model.summaries.size(), expected.size() + (prefilled ? 1 : 0));
    QCOMPARE(store.model.sessionOwner.size(), store.model.summaries.size());
    // One offer is made for each stored row, including the one whose values are replaced: 150 ids
    // and one repeat give 151.
    if (offered)
        QCOMPARE(offered->size(), expected.size() + 1);
    QCOMPARE(store.model.summaries.contains(elsewhere), prefilled);
    QMap<QString, int> best;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString row = it.key().toString();
        QVERIFY2(store.model.summaries.contains(it.key()), qPrintable(row));
        const InspectorModel::Cache c = store.model.summaries.value(it.key());
        const int index = ids.indexOf(it.key());
        QCOMPARE(c.startedAt, quint64(it->start));
        QCOMPARE(c.durationSecs.count(), double(60 + index));
        QCOMPARE(c.achievementScore, it->achievement);
        QCOMPARE(c.journalText, it->journal);
        // Needed beside the comparison above, which cannot tell a null text from an empty one.
        QCOMPARE(c.journalText.isNull(), it->journal.isNull());
        // The expected version is parsed from the text of this very row, so a version carried over
        // from a neighbouring row shows up here.
        QVERIFY2(c.recordingDevice.softwareVer ==
                     DeviceDescription::softwareVerFromString(it->version),
                 qPrintable(row + QLatin1Char(' ') + it->version));
        QCOMPARE(store.model.sessionOwner.value(it.key()), it->user);
        QCOMPARE(store.model.sessionOwner.value(it.key()).kind(), it->user.kind());
        // The query below looks for the id as toString() writes it, which finds the earlier row
        // and not the one in capitals whose values the cache must hold.
        if (it.key() == twice)
            continue;
        // The driver's own conversion is the reference for the odd texts: whatever it makes of a
        // BLOB, a NULL or an invalid byte, the cache must hold the same.
        QSqlQuery driver(*store.db.connection());
        // Just the first 36 characters are compared, the length of an id, so that the row with the
        // extra character is found too.
        QVERIFY(driver.exec(QStringLiteral("SELECT CoreModuleVersion, SensorVersion, "
                                           "DeviceDescr, OSDescr FROM Session WHERE "
                                           "substr(SessionUuid, 1, 36) = '%1'")
                                .arg(row)));
        QVERIFY(driver.next());
        const QString shown[] = {c.recordingDevice.coreModuleVersion,
                                 c.recordingDevice.sensorVersion, c.recordingDevice.devDescr,
                                 c.recordingDevice.osDescr};
        for (int k = 0; k < 4; ++k) {
            const QString read = driver.value(k).toString();
            QCOMPARE(shown[k], read);
            QCOMPARE(shown[k].isNull(), read.isNull());
        }
    }
    // The literal is split before the e because a hex escape takes in every hex digit that follows
    // it; joined, the e would become part of the last byte's escape.
    QCOMPARE(store.model.summaries.value(ids.at(20)).recordingDevice.osDescr,
             QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                               "e"));
    // The text is a, a zero character and b. A size of 3 shows that it was not cut off at the
    // zero.
    QCOMPARE(store.model.summaries.value(ids.at(22)).recordingDevice.sensorVersion.size(), 3);
    // Both maps run in key order, as every reader of them expects.
    QCOMPARE(store.model.sessionOwner.keys(), store.model.summaries.keys());
    QVERIFY(std::is_sorted(store.model.summaries.keyBegin(), store.model.summaries.keyEnd()));
    // The best score is worked out again from the expected rows and compared with what reached the
    // user list. The scores of 7 and 3 from the prefilled entries are too low to affect it.
    for (const UserId &user : users) {
        int top = 0;
        for (const Expected &e : expected)
            top = e.user == user ? std::max(top, e.achievement) : top;
        QCOMPARE(store.users.getMaxAchievement(user), top);
    }
}

void TstInspectorModel::deletingTheBestSessionKeepsTheBest()
{
    ReviewStore store;
    const UserId user = UserId::temporaryUserId();
    const SessionId best = SessionId::create();
    QVERIFY(store.addSession(best, user, 1700000000, 60, {{"Achievement", 250}}));
    QVERIFY(store.addSession(SessionId::create(), user, 1700100000, 60));
    store.model.fromDatabase(&store.table);
    QCOMPARE(store.users.getMaxAchievement(user), 250);

    // The session is deleted through the table, not the model, so this also checks that the model
    // follows the deletion.
    store.table.deleteSession(best);
    QVERIFY(!store.model.summaries.contains(best));
    QVERIFY(!store.model.sessionOwner.contains(best));
    // The user's best is a record that outlives the session it came from. It is not worked out
    // again from the sessions that remain.
    QCOMPARE(store.users.getMaxAchievement(user), 250);
}

void TstInspectorModel::deleteUserTouchesOnlyThatUser()
{
    InspectorModel model(nullptr);
    const UserId gone = UserId::temporaryUserId();
    const UserId kept = UserId::temporaryUserId();
    const SessionId a = SessionId::create();
    const SessionId b = SessionId::create();
    const SessionId c = SessionId::create();
    fill(model, a, gone, 1);
    fill(model, b, kept, 1);
    fill(model, c, gone, 1);
    model.deleteUser(gone);
    // Both maps are compared as whole key lists, so an entry left behind in just one of them is
    // noticed.
    QCOMPARE(model.summaries.keys(), QList<SessionId>{b});
    QCOMPARE(model.sessionOwner.keys(), QList<SessionId>{b});
    QCOMPARE(model.sessionOwner.value(b), kept);
}

void TstInspectorModel::journalAsRichTextIsEscaped()
{
    InspectorModel model(nullptr);
    const SessionId id = SessionId::create();
    fill(model, id, UserId::temporaryUserId(), 1);
    // The text holds an ampersand, quotes, angle brackets and a full stop, so escaping and the
    // split after the first sentence are tested together.
    model.entry(id).journalText = QStringLiteral("Tom & \"Jerry\" <i>x</i>. Then more");
    QCOMPARE(model.getJournal(id, false), QStringLiteral("Tom & \"Jerry\" <i>x</i>. Then more"));
    // The first sentence, with its full stop, is set in bold and the rest follows as a new
    // paragraph, leading space included. The text has to be escaped before the tags are added, or
    // the tags would be escaped with it.
    QCOMPARE(
        model.getJournal(id, true),
        QStringLiteral("<b>Tom &amp; &quot;Jerry&quot; &lt;i&gt;x&lt;/i&gt;.</b><p> Then more"));
    // A session without a journal gives a null text even in rich form, not an empty pair of tags.
    QVERIFY(model.getJournal(SessionId::create(), true).isNull());
}

void TstInspectorModel::fileNameWithoutPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ordinary") << "/home/a/Documents/Kyrona/Kyrona.kydb"
                              << "Kyrona.kydb";
    QTest::newRow("no dot") << "/tmp/sessions"
                            << "sessions.";
    // Only the directories are removed; a name with several dots keeps all of its parts.
    QTest::newRow("two dots") << "/tmp/my.old.kydb"
                              << "my.old.kydb";
}

void TstInspectorModel::fileNameWithoutPath()
{
    QFETCH(QString, path);
    // The path is only taken apart as text here: none of the files in the rows is created by the
    // test.
    InspectorModel model(nullptr, nullptr, nullptr, path);
    QTEST(model.getDbFileWithoutPath(), "shown");
    QCOMPARE(model.databasePath(), path);
}

void TstInspectorModel::statusValues_data()
{
    QTest::addColumn<double>("medium");
    QTest::addColumn<double>("high");
    QTest::addColumn<QList<int>>("shares"); // low, medium, high
    // The three shares must add up to 100. Both 33.4 values round to 33, which leaves 34 for low.
    QTest::newRow("low takes the remainder") << 33.4 << 33.4 << QList<int>{34, 33, 33};
    // 100 - 100.4 would make low negative, so it is held at 0.
    QTest::newRow("low clamped") << 0.0 << 100.4 << QList<int>{0, 0, 100};
    // When the two given shares exceed 100 together, high keeps its 50 and medium is cut to the 50
    // that remain.
    QTest::newRow("medium takes the remainder") << 60.0 << 50.0 << QList<int>{0, 50, 50};
    // 62.5 rounds up to 63. Medium would round to 38 and bring the sum to 101, so it gets the
    // remaining 37.
    QTest::newRow("halves go up") << 37.5 << 62.5 << QList<int>{0, 37, 63};
    QTest::newRow("exact") << 20.0 << 30.0 << QList<int>{50, 20, 30};
}

void TstInspectorModel::statusValues()
{
    QFETCH(double, medium);
    QFETCH(double, high);
    QFETCH(QList<int>, shares);
    StoreWindow w;
    InspectorModel &model = w.services.model;
    const SessionId id = SessionId::create();
    QVERIFY(w.db.insertRow({{"SessionUuid", id.toString()},
                            {"ValidStatus", 1},
                            {"avgHRWithoutArtifacts", 66},
                            {"PctMedium", medium},
                            {"PctHigh", high}}));
    model.fromDatabase(&w.table);
    // Set after the load, which would overwrite these fields from the row. The values differ from
    // anything stored, so the checks show that length, coherence and achievement are taken from
    // the cache entry.
    model.entry(id).durationSecs = InspectorModel::duration(3725.5);
    model.entry(id).averageCoherence = 2.5f;
    model.entry(id).achievementScore = 42;

    // The shares start at -9, which no result can be, so an output that is never written fails the
    // comparison.
    int low = -9, med = -9, hi = -9, achievement = 0;
    double heartRate = 0;
    InspectorModel::duration length(-1);
    float coherence = 0;
    QCOMPARE(model.getStatusValues(id, low, med, hi, heartRate, length, coherence, achievement), 0);
    QCOMPARE((QList<int>{low, med, hi}), shares);
    QCOMPARE(heartRate, 66.0);
    QCOMPARE(length.count(), 3725.5);
    QCOMPARE(coherence, 2.5f);
    QCOMPARE(achievement, 42);
}

void TstInspectorModel::statusValuesOfOtherIds_data()
{
    // The rows hold an index into the ids array of the test, because some of those ids are created
    // only when the test runs. Both have to be kept in the same order.
    QTest::addColumn<int>("which");
    QTest::newRow("null") << 0;
    QTest::newRow("current session") << 1;
    QTest::newRow("recording in progress") << 2;
    QTest::newRow("no row") << 3;
    QTest::newRow("not valid") << 4;
}

void TstInspectorModel::statusValuesOfOtherIds()
{
    QFETCH(int, which);
    StoreWindow w;
    InspectorModel &model = w.services.model;
    const SessionId invalid = SessionId::create();
    // This row has usable percentages and a heart rate; the valid status of -1 alone must make the
    // call refuse it.
    QVERIFY(w.db.insertRow({{"SessionUuid", invalid.toString()},
                            {"ValidStatus", -1},
                            {"avgHRWithoutArtifacts", 66},
                            {"PctMedium", 10},
                            {"PctHigh", 10}}));
    model.fromDatabase(&w.table);
    const SessionId ids[] = {SessionId(), SessionId::kCurrentSessionId(),
                             SessionId::kSessionRecordingInProgressId(), SessionId::create(),
                             invalid};
    // Nonzero starting values show which outputs a refused call resets and which it leaves alone.
    // The shares and the length go to 0, while the heart rate stays at 8 and the achievement at 7.
    int low = 5, med = 5, hi = 5, achievement = 7;
    double heartRate = 8;
    InspectorModel::duration length(9);
    float coherence = 3;
    QCOMPARE(
        model.getStatusValues(ids[which], low, med, hi, heartRate, length, coherence, achievement),
        -1);
    QCOMPARE((QList<int>{low, med, hi}), (QList<int>{0, 0, 0}));
    QCOMPARE(length.count(), 0.0);
    QCOMPARE(heartRate, 8.0);
    QCOMPARE(achievement, 7);
}

// Supplies main() with the application object that the message box test needs. The moc output is
// included below because a Q_OBJECT class defined in a source file has no header through which it
// could be built separately.
QTEST_MAIN(TstInspectorModel)
#include "tst_inspectormodel.moc"
