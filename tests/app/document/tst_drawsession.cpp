// A stored session drawn at once in a real document window: the pulse
// batches and bounds, the beats as the HRV graph receives them, the tags and
// the annotations command, the beat pacing, the drawing flag, the compress
// request after the pass, and a grabbed image of the drawn window.

#include "accumgraphcontainer.h"
#include "bigcoherencebars.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "documentui.h"
#include "hrgraphcontainer.h"
#include "kymenuaction.h"
#include "primarytable.h"
#include "pulsegraphcontainer.h"
#include "replayrecords.h"
#include "sensormanager.h"
#include "sessiondata.h"
#include "signalwait.h"
#include "storedsessionfixture.h"
#include "tag.h"
#include "testenvironment.h"

#include <QDir>
#include <QtTest>

using Merivo::ibi_t;

namespace {

// Samples rising from 120 to 870 and back.
QVector<short> pulseBetween120And870(int count)
{
    QVector<short> samples;
    // The remainder runs from 0 to 750: j = 0 gives 120, j = 10 gives 870, and j = 11 wraps to 74,
    // so 194. Eleven samples therefore already contain both extremes.
    for (int j = 0; j < count; ++j)
        samples << short(120 + (j * 75) % 751);
    return samples;
}

// Compares the area the two images share, so a difference in size is not counted. Each comparison
// adds 0 or 1.
int changedPixels(const QImage &a, const QImage &b)
{
    int changed = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

} // namespace

// pulseBatches tests the feeding of samples without a window; the other tests draw into a real
// Document. SensorManager is one instance for the whole process, so its pacing outlives a single
// test and is compared only after a fresh draw.
class TstDrawSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pulseBatches_data();
    void pulseBatches();
    void drawAll();
    void edges_data();
    void edges();
    void beatAsTheGraphGetsIt();

private:
    Document *windowWith(DocumentFixture &fixture, const std::function<void(Session &)> &fill,
                         SessionId &id);
};

void TstDrawSession::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
}

// The caller's fill function decides what the session holds. Null comes back when storing or
// opening fails, and the id is set before the window is opened on it.
Document *TstDrawSession::windowWith(DocumentFixture &fixture,
                                     const std::function<void(Session &)> &fill, SessionId &id)
{
    const QString path = fixture.databaseWithOneUser(QStringLiteral("draw.kydb"));
    id = KyTest::storeSession(path, fill);
    Document *window = id.isNull() ? nullptr : fixture.open(path);
    if (!window)
        return nullptr;
    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);
    window->setSessionInView(id);
    return window;
}

// Only full batches of 30 pairs are handed on: 65 samples make two and leave five over. The
// bounds, however, cover all samples, so 29 samples give no batch and still 870 and 120.
void TstDrawSession::pulseBatches_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("batches");
    QTest::addColumn<int>("highest");
    QTest::addColumn<int>("lowest");
    QTest::newRow("65 samples") << 65 << 2 << 870 << 120;
    QTest::newRow("60 samples") << 60 << 2 << 870 << 120;
    QTest::newRow("29 samples") << 29 << 0 << 870 << 120;
    // With no samples the bounds come out crossed, highest 0 below lowest 1000, and a caller can
    // meet them in that form.
    QTest::newRow("none") << 0 << 0 << 0 << 1000;
}

void TstDrawSession::pulseBatches()
{
    QFETCH(int, samples);
    QFETCH(int, batches);
    QFETCH(int, highest);
    QFETCH(int, lowest);
    const QVector<short> values = pulseBetween120And870(samples);
    // In milliseconds, which makes 64 samples a second.
    const double interval = 15.625;
    QList<QPair<QByteArray, bool>> handed;
    const ReplayRecords::PulseBounds bounds =
        ReplayRecords::feedPulse(values, interval, [&handed](const QByteArray &batch, bool first) {
            handed << qMakePair(batch, first);
        });
    QCOMPARE(handed.size(), batches);
    QCOMPARE(bounds.highest, highest);
    QCOMPARE(bounds.lowest, lowest);
    for (int k = 0; k < handed.size(); ++k) {
        // The flag marks the first batch of a pass and no later one.
        QCOMPARE(handed.at(k).second, k == 0);
        for (int m = 0; m < SensorManager::PulseBatch::kPairs; ++m) {
            const KyPoint<int> point =
                SensorManager::PulseBatch::getPointFromArray(m, handed.at(k).first);
            // The index runs on across batches: pair 0 of the second batch is sample 30.
            const int j = k * SensorManager::PulseBatch::kPairs + m;
            QCOMPARE(point.value, int(values.at(j)));
            // The time is cut to whole milliseconds before it becomes seconds. Sample 30 lies at
            // 468.75 ms and is expected at 0.468 s.
            QCOMPARE(point.time, int(j * interval) * 0.001);
        }
    }
}

void TstDrawSession::drawAll()
{
    DocumentFixture fixture;
    SessionId id;
    Document *window = windowWith(
        fixture,
        [](Session &s) {
            // 1200 beats over 600 seconds put a beat every half second. The checks below rest on
            // this: beat 10 lies at 5.0 s and the pacing is 500 ms.
            KyTest::fillSession(s, {600, 1200, 120, 0, true, 1700000000});
            s.pulse = pulseBetween120And870(65);
            s.tags = {{95.0, QStringLiteral("Deep breath"), QStringLiteral("eyes closed")}};
        },
        id);
    QVERIFY(window);
    window->resize(1105, 690);
    DocumentController &controller = window->controller;
    SensorManager *manager = SensorManager::getInstance();
    // Grabbed after the resize and before the draw, so that the two images match in size and
    // differ by what was drawn.
    const QImage before = window->grab().toImage();

    QList<bool> drawingDuringPass;
    // The newTag signal is used as a probe inside the pass. The session has one tag, so the list
    // must hold exactly one entry, and that entry must be true.
    connect(window->hrGraph, &HRGraphContainer::newTag, this,
            [&] { drawingDuringPass << controller.wholeSessionDrawing(); });

    window->replaySession(Document::ReplayDrawAll);
    // The flag is already down again when replaySession returns, so drawing at once needs no event
    // loop to finish.
    QVERIFY(!controller.wholeSessionDrawing());
    QCOMPARE(drawingDuringPass, QList<bool>{true});
    // The compress request comes after the pass, on the event loop.
    QVERIFY(controller.compressedHRV());
    QVERIFY(KyTest::waitUntil([&] { return !controller.compressedHRV(); }, 1000));

    // Unlike a timed replay, the draw leaves the window idle, with no observer registered and none
    // of the three replay threads created.
    QCOMPARE(int(window->getViewmode()->recording()), int(Viewmode::NotRecording));
    QVERIFY(controller.observers().isEmpty());
    QVERIFY(!controller.beatReplayThread() && !controller.scoreReplayThread() &&
            !controller.pulseReplayThread());

    const HRV &graph = window->hrGraph->graph;
    QCOMPARE(graph.points().size(), 1200);
    QCOMPARE(graph.points().at(10).time, 5.0);
    QCOMPARE(graph.tagItems().size(), 1);
    QVERIFY(window->getUi()->viewMenu.actions.annotations->isEnabled());
    QCOMPARE(window->accumGraph->accum()->scorePoints().size(), 120);

    Pulse *pulse = window->pulseGraph->pulse;
    // The 65 samples arrive as two batches of 30; the last five never reach the store.
    QCOMPARE(pulse->store().count(), 60);
    QCOMPARE(pulse->rangeTop, 900);
    QCOMPARE(pulse->rangeBottom, 200);

    QCOMPARE(window->ratios->lowShare, 30);
    QCOMPARE(window->ratios->mediumShare, 40);
    QCOMPARE(window->ratios->highShare, 30);

    // The pacing keeps the session's beat interval.
    QCOMPARE(manager->pacing().interval, 500.0);
    // Lets queued events run, since one of them could still overwrite the interval after the pass.
    QTest::qWait(20);
    QCOMPARE(manager->pacing().interval, 500.0);

    QTest::qWait(50);
    const QImage after = window->grab().toImage();
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    QVERIFY(after.save(QStringLiteral(KY_SCREENSHOT_DIR "/session-drawn-at-once.png")));
    // The images show the whole window, so the graph's position is mapped into window coordinates.
    // Counting inside this rectangle keeps changes in other panes from passing the test.
    const QRect hrv(window->hrGraph->mapTo(window, QPoint(0, 0)), window->hrGraph->size());
    QVERIFY(changedPixels(before.copy(hrv), after.copy(hrv)) > 2000);
}

// The pacing is the session's 600 seconds divided by its beats: 1200 beats give 500 ms and 600
// give 1000 ms. With no beats there is nothing to divide by, and 120000 is expected.
void TstDrawSession::edges_data()
{
    QTest::addColumn<int>("beats");
    QTest::addColumn<int>("tags");
    QTest::addColumn<int>("pulseSamples");
    QTest::addColumn<bool>("annotations");
    QTest::addColumn<int>("rangeTop");
    QTest::addColumn<int>("rangeBottom");
    QTest::addColumn<double>("pacing");
    QTest::newRow("no tag, no pulse") << 1200 << 0 << 0 << false << 0 << 1000 << 500.0;
    QTest::newRow("two tags") << 600 << 2 << 90 << true << 900 << 200 << 1000.0;
    QTest::newRow("no beats") << 0 << 0 << 30 << false << 900 << 200 << 120000.0;
}

void TstDrawSession::edges()
{
    QFETCH(int, beats);
    QFETCH(int, tags);
    QFETCH(int, pulseSamples);
    QFETCH(bool, annotations);
    QFETCH(int, rangeTop);
    QFETCH(int, rangeBottom);
    QFETCH(double, pacing);
    DocumentFixture fixture;
    SessionId id;
    Document *window = windowWith(
        fixture,
        [&](Session &s) {
            KyTest::fillSession(s, {600, beats, 120, 0, false, 1700000000});
            s.pulse = pulseBetween120And870(pulseSamples);
            // The tags lie at 30 and 90 seconds, well inside the session.
            for (int k = 0; k < tags; ++k)
                s.tags << SessionTag{30.0 + 60 * k, QStringLiteral("Tag %1").arg(k), QString()};
        },
        id);
    QVERIFY(window);
    // An earlier session left the annotations on.
    window->getUi()->viewMenu.actions.annotations->setEnabled(true);
    // The annotations command was enabled just before, so the rows expecting false prove that the
    // draw switches it off.
    window->replaySession(Document::ReplayDrawAll);
    QCOMPARE(window->getUi()->viewMenu.actions.annotations->isEnabled(), annotations);
    // Tags appear only along with beats; a session without beats must show none.
    QCOMPARE(window->hrGraph->graph.tagItems().size(), beats > 0 ? tags : 0);
    QCOMPARE(window->pulseGraph->pulse->rangeTop, rangeTop);
    QCOMPARE(window->pulseGraph->pulse->rangeBottom, rangeBottom);
    QCOMPARE(SensorManager::getInstance()->pacing().interval, pacing);
    // The integer division rounds down to full batches: 90 stays 90, 30 stays 30 and 0 stays 0.
    QCOMPARE(window->pulseGraph->pulse->store().count(), pulseSamples / 30 * 30);
}

// Hands a SessionData straight to drawWholeSession, with no database between, so that the one beat
// can carry values chosen to show how it is converted.
void TstDrawSession::beatAsTheGraphGetsIt()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    SessionData data;
    data.hrv.beatInterval = 250;
    data.hrv.beats << KyPoint<ibi_t>{ibi_t(812.7, ibi_t::kResampled, 1), 3.25, nullptr};
    // Empties the graph first, so the count of one below can only come from this draw.
    window->hrGraph->graph.reset();
    window->drawWholeSession(data);
    const QList<KyPoint<ibi_t>> &points = window->hrGraph->graph.points();
    QCOMPARE(points.size(), 1);
    // The fraction is cut off, not rounded: 812.7 becomes 812, where rounding would give 813. The
    // artifact mark 1 and the time pass through unchanged.
    QCOMPARE(points.at(0).value.ibi, 812.0);
    QCOMPARE(int(points.at(0).value.artifact), 1);
    QCOMPARE(points.at(0).time, 3.25);
}

QTEST_MAIN(TstDrawSession)
#include "tst_drawsession.moc"
