#include "inspectormodel.h"
#include "primarytable.h"
#include "storefixture.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QtTest>

// The parts of the session summary cache that the session store keeps
// current: one session's summary, moving it to another id, owners and
// dropping a session.
class TstInspectorModel : public QObject
{
    Q_OBJECT
private slots:
    void mapSessionCarriesTheWholeSummary();
    void changeUserIdMovesOwnersOnly();
    void unknownSessionReadsAsDefaults();
    void statusValues_data();
    void statusValues();
    void statusValuesOfOtherIds_data();
    void statusValuesOfOtherIds();
};

namespace {

void fill(InspectorModel &model, const SessionId &id, const UserId &user, int achievement)
{
    DeviceDescription device;
    device.devDescr = QStringLiteral("ThinkPad");
    model.setInspectorForOneSession(id, 1700000000, InspectorModel::duration(300.5), 3,
                                    QStringLiteral("notes"), 1700000900, 1.25f, achievement, user,
                                    40, 25, 66, device);
}

} // namespace

void TstInspectorModel::mapSessionCarriesTheWholeSummary()
{
    InspectorModel model(nullptr);
    QSignalSpy best(&model, &InspectorModel::maxAchievement);
    const SessionId from = SessionId::create();
    const SessionId to = SessionId::create();
    const UserId user = UserId::temporaryUserId();
    const UserId other = UserId::temporaryUserId();
    fill(model, from, user, 17);
    QCOMPARE(best.size(), 1);
    QCOMPARE(best.first().at(1).toInt(), 17);

    model.mapSession(from, to, other);
    QVERIFY(!model.summaries.contains(from));
    QVERIFY(!model.sessionOwner.contains(from));
    QCOMPARE(model.sessionOwner.value(to), other);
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
    const InspectorModel::Cache &c = model.entry(id);
    QCOMPARE(c.level, 1);
    QCOMPARE(c.startedAt, quint64(0));
    QVERIFY(c.journalText.isNull());
    QCOMPARE(c.recordingDevice.devType, -1);
    // The read leaves the entry behind; dropping it without a table works.
    QVERIFY(model.summaries.contains(id));
    model.deleteSession(id);
    QVERIFY(!model.summaries.contains(id));
}

void TstInspectorModel::statusValues_data()
{
    QTest::addColumn<double>("medium");
    QTest::addColumn<double>("high");
    QTest::addColumn<QList<int>>("shares"); // low, medium, high
    QTest::newRow("low takes the remainder") << 33.4 << 33.4 << QList<int>{34, 33, 33};
    QTest::newRow("low clamped") << 0.0 << 100.4 << QList<int>{0, 0, 100};
    QTest::newRow("medium takes the remainder") << 60.0 << 50.0 << QList<int>{0, 50, 50};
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
    model.entry(id).durationSecs = InspectorModel::duration(3725.5);
    model.entry(id).averageCoherence = 2.5f;
    model.entry(id).achievementScore = 42;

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
    QVERIFY(w.db.insertRow({{"SessionUuid", invalid.toString()},
                            {"ValidStatus", -1},
                            {"avgHRWithoutArtifacts", 66},
                            {"PctMedium", 10},
                            {"PctHigh", 10}}));
    model.fromDatabase(&w.table);
    const SessionId ids[] = {SessionId(), SessionId::kCurrentSessionId(),
                             SessionId::kSessionRecordingInProgressId(), SessionId::create(),
                             invalid};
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

QTEST_GUILESS_MAIN(TstInspectorModel)
#include "tst_inspectormodel.moc"
