#include "inspectormodel.h"
#include "primarytable.h"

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

QTEST_GUILESS_MAIN(TstInspectorModel)
#include "tst_inspectormodel.moc"
