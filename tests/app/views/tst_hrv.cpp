// The HRV graph's scaling rules and its frame's messages and watch.
#include "cwidget.h"
#include "hrvfixture.h"
#include "kywidgets.h"
#include "signalwait.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

// The scaling tests call the graph directly through HrvWindow::graph(). The message and watch
// tests go through w.frame and read the outcome from its two text lines and from w.host, which
// holds the view mode and counts the no-data reports.
class TstHrv : public QObject
{
    Q_OBJECT
private slots:
    void axisFromRates_data();
    void axisFromRates();
    void tickRule_data();
    void tickRule();
    void resetOnAn800PixelView();
    void shortTimeAxisIsOnlyStored();
    void rangeKeepsOutlierOut();
    void beatsAtOrBelowZeroIgnored();

    void graphWidthFollowsFrame();
    void frameReportsSizeToItsPaneOnly();
    void noDataWatchFiresOnce();
    void firstBeatEndsWatchAndMessages();
    void infoMessageReplacesWatch();
    void newerMessageStaysItsFullTime();
    void urgentAndNormalLines();
    void startedOnlyWhileRecordingOrReplaying_data();
    void startedOnlyWhileRecordingOrReplaying();
};

void TstHrv::axisFromRates_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("manualSpan");
    QTest::addColumn<int>("medianIbi"); // beats fed before, 0 for none
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("tick");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("label");
    // Without a manual span the ends are rounded outwards to tens, 62 down to 60 and 87 up to 90,
    // then held within 40 to 190 as the next rows show. A span of 30 gets ticks of 1, grid lines
    // of 5 and labels of 10.
    QTest::newRow("62/87") << 62 << 87 << 0 << 0 << 60 << 90 << 1 << 5 << 10;
    QTest::newRow("45/120") << 45 << 120 << 0 << 0 << 40 << 120 << 5 << 10 << 20;
    QTest::newRow("above 190") << 100 << 230 << 0 << 0 << 100 << 190 << 5 << 10 << 20;
    QTest::newRow("below 40") << 25 << 90 << 0 << 0 << 40 << 90 << 1 << 5 << 10;
    // An interval of 600 ms is 60000 / 600 = 100 bpm, and a span of 200 around it gives 0 to 200.
    // The low and high rates play no part.
    QTest::newRow("manual 200, median 100") << 60 << 80 << 200 << 600 << 0 << 200 << 10 << 20 << 50;
    // Every rate on one multiple of ten: one step of axis, not none.
    QTest::newRow("all at 60") << 60 << 60 << 0 << 0 << 60 << 70 << 1 << 5 << 10;
    // 833 ms is 72 bpm; 20 to either side gives 52 to 92, and both ends are rounded down to 50 and
    // 90.
    QTest::newRow("manual 40, median 72") << 60 << 80 << 40 << 833 << 50 << 90 << 1 << 5 << 10;
    QTest::newRow("manual 60, median 45") << 60 << 80 << 60 << 1333 << 10 << 70 << 5 << 10 << 20;
}

void TstHrv::axisFromRates()
{
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, manualSpan);
    QFETCH(int, medianIbi);
    HrvWindow w;
    HRV &g = w.graph();
    // Three equal beats make the median exactly medianIbi; with 0 the loop does not run at all.
    for (int i = 0; medianIbi && i < 3; ++i)
        g.onIbi(medianIbi, 0, 1000 + 500 * i);
    if (manualSpan)
        g.setBPMRange(manualSpan);

    // Created after the beats and the manual span, so that it records only the signals of the call
    // below.
    QSignalSpy ranges(&g, &HRV::currHrvRange);
    g.calcIntegerTickStep(&low, &high, g.plotHeight() - g.longTick() - g.margin());
    QTEST(g.bottomBpm(), "bottom");
    QTEST(g.topBpm(), "top");
    QTEST(g.tickStep(), "tick");
    QTEST(g.gridStep(), "grid");
    QTEST(g.labelStep(), "label");
    QVERIFY(!ranges.isEmpty());
    // The signal carries the top rate first and the bottom rate second.
    QCOMPARE(ranges.last().at(0).toInt(), g.topBpm());
    QCOMPARE(ranges.last().at(1).toInt(), g.bottomBpm());
    // Rates that all fall on 60 would give an axis of no height and a division by zero, which the
    // extra step of ten prevents.
    QVERIFY(std::isfinite(g.pixelsPerBPM()));
    // The band from the top line to the bottom line holds the whole axis.
    QVERIFY(std::abs(g.ibi2Y(Merivo::ibi_t(60000.0 / g.topBpm(), 1, 0)) - g.margin()) < 1e-6);

    int tick = 0, grid = 0, label = 0;
    // The static rule needs only the span and must agree with what the graph keeps for an
    // automatic axis: 90 - 60 = 30 gives tick 1 and label 10.
    HRV::valueRange2Ticks(g.topBpm() - g.bottomBpm(), &tick, &grid, &label);
    if (!manualSpan) {
        QCOMPARE(tick, g.tickStep());
        QCOMPARE(label, g.labelStep());
    }
}

void TstHrv::tickRule_data()
{
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("tick");
    // Each span here ends up with 8 to 12 ticks: 600 / 60 = 10, 240 / 30 = 8, 180 / 15 = 12.
    QTest::newRow("600 s") << 600.0 << 60.0;
    QTest::newRow("240 s") << 240.0 << 30.0;
    QTest::newRow("180 s") << 180.0 << 15.0;
    QTest::newRow("3600 s") << 3600.0 << 300.0;
    QTest::newRow("360 s") << 360.0 << 30.0;
    QTest::newRow("120 s") << 120.0 << 15.0;
}

void TstHrv::tickRule()
{
    QFETCH(double, span);
    HrvWindow w;
    HRV &g = w.graph();
    g.rescaleTime(HRV::duration(span), HRV::milliseconds(500));
    QTEST(g.tickSeconds(), "tick");
    // The span is spread over 760 px, 40 less than the 800 px width of the graph.
    QCOMPARE(g.pixelsPerSecond(), 760.0 / span);
}

void TstHrv::resetOnAn800PixelView()
{
    HrvWindow w;
    HRV &g = w.graph();
    QCOMPARE(g.width(), 800);
    QCOMPARE(g.plotHeight(), 218);
    g.reset();
    QCOMPARE(g.timeScaleSecsBasedOnWindowSize().count(), 160.0);
    // 760 px over the 160 s above.
    QCOMPARE(g.pixelsPerSecond(), 4.75);
    QCOMPARE(g.tickSeconds(), 15.0);
}

void TstHrv::shortTimeAxisIsOnlyStored()
{
    HrvWindow w;
    HRV &g = w.graph();
    g.reset();
    const double pps = g.pixelsPerSecond();
    const double tick = g.tickSeconds();
    // 30 s is remembered as the manual span, but the scale in use must not move, so both values
    // were read beforehand.
    g.setTimeAxis(HRV::duration(30));
    QCOMPARE(g.manualTimeSpan().count(), 30.0);
    QCOMPARE(g.pixelsPerSecond(), pps);
    QCOMPARE(g.tickSeconds(), tick);
}

void TstHrv::rangeKeepsOutlierOut()
{
    QList<KyPoint<Merivo::ibi_t>> points;
    // The last two members start at 200 and 20, far outside the rates fed below, so that the
    // expected 70 and 60 can only come from the beats.
    HRVRangeCalc range{
        0, HRVRangeCalc::duration(0), 0, 0, &points, {200, 0, nullptr}, {20, 0, nullptr}};
    // The calculator reads the beats through its pointer to the list, so each beat is appended
    // before the call that takes it into account.
    const auto feed = [&](double bpm, double t) {
        const Merivo::ibi_t beat(60000.0 / bpm, 1, 0);
        points.append({beat, t, nullptr});
        range.setHighLowVals(beat, HRVRangeCalc::duration(t), HRVRangeCalc::duration(160));
    };
    double t = 1;
    // i % 11 walks through 0 to 10, so the rates cycle from 60 to 70.
    for (int i = 0; i < 40; ++i, t += 0.5)
        feed(60 + i % 11, t);
    feed(150, t);
    t += 0.5;
    // These ten beats reach only 69, so the expected high of 70 has to come from the beats before
    // the outlier.
    for (int i = 0; i < 10; ++i, t += 0.5)
        feed(60 + i % 11, t);
    QVERIFY2(range.high.value <= 70.01, qPrintable(QString::number(range.high.value)));
    QVERIFY(range.high.value >= 69.99);
    QVERIFY(std::abs(range.low.value - 60) < 0.01);
    QVERIFY(range.stdDev >= 8);
}

void TstHrv::beatsAtOrBelowZeroIgnored()
{
    HrvWindow w;
    HRV &g = w.graph();
    g.onIbi(0, 0, 1000);
    g.onIbi(-800, 0, 1500);
    QVERIFY(g.points().isEmpty());
    // Only a beat that is kept may start the graph; an ignored one must leave this flag alone.
    QVERIFY(!g.started);
    g.onIbi(800, 0, 2000);
    QCOMPARE(g.points().size(), 1);
    QVERIFY(g.started);
}

void TstHrv::graphWidthFollowsFrame()
{
    HrvWindow w(QSize(300, 238));
    // The graph is 40 px narrower than its frame: 300 - 40 = 260, and 500 - 40 = 460 after the
    // resize.
    QCOMPARE(w.graph().width(), 260);
    w.frame->resize(500, 238);
    QCOMPARE(w.graph().width(), 460);
}

void TstHrv::frameReportsSizeToItsPaneOnly()
{
    HrvWindow w(QSize(600, 238));
    CWidget pane(nullptr, 1);
    QCOMPARE(w.frame->customWidget(), nullptr);
    w.frame->resize(620, 238); // no pane holds the frame yet
    // (-1, -1) shows that the pane has not been told any size.
    QCOMPARE(pane.clientSize(), QSize(-1, -1));
    w.frame->setNotifiable(&pane);
    w.frame->resize(640, 250);
    QCOMPARE(pane.clientSize(), QSize(640, 250));
    QCOMPARE(pane.titlePosition(), QPoint(0, 0));
    // 250 px is 105 % of the full height: the graph is redrawn taller.
    QCOMPARE(w.graph().heightPercent(), 105);
    // The new height may arrive only after events have run, so it is waited for.
    QVERIFY(KyTest::waitUntil([&] { return w.graph().height() == 250; }));
}

void TstHrv::noDataWatchFiresOnce()
{
    HrvWindow w;
    // The first interval is the wait of the no-data watch, the second how long a message stays,
    // both in milliseconds.
    w.frame->setIntervals(50, 50);
    w.host.mode.turnOnRecording();
    w.frame->startedSession();
    QCOMPARE(w.frame->messageLine()->text(), QStringLiteral("Calibrating.  Please wait..."));
    QVERIFY(KyTest::waitUntil([&] { return w.host.noData == 1; }));
    // Four times the interval, enough for a repeating timer to show itself.
    QTest::qWait(200);
    QCOMPARE(w.host.noData, 1);
    QCOMPARE(w.host.mode.getHardwareError(), Viewmode::NoPulseData);
}

void TstHrv::firstBeatEndsWatchAndMessages()
{
    HrvWindow w;
    w.frame->setIntervals(100, 100);
    w.host.mode.turnOnRecording();
    w.frame->infoMessage(QStringLiteral("urgent"), true);
    // Fills the normal line next to the urgent one set above, so that the beat has both to clear.
    w.frame->startedSession();
    QVERIFY(!w.frame->messageLine()->text().isEmpty());
    QVERIFY(w.frame->messageLine()->isVisibleTo(w.frame));
    QVERIFY(w.frame->infoLine()->isVisibleTo(w.frame));
    w.frame->onIbi(800, 0, 4000);
    QVERIFY(w.frame->messageLine()->text().isEmpty());
    QVERIFY(w.frame->infoLine()->text().isEmpty());
    // Blank lines stay off the scrolling graph.
    QVERIFY(!w.frame->messageLine()->isVisibleTo(w.frame));
    QVERIFY(!w.frame->infoLine()->isVisibleTo(w.frame));
    QCOMPARE(w.frame->pendingTimer(), nullptr);
    // Beat times come in milliseconds and the origin is in seconds: 4000 becomes 4.0.
    QCOMPARE(w.graph().timeOrigin, 4.0);
    // Three times the watch interval: a watch still running would have reported by now.
    QTest::qWait(300);
    QCOMPARE(w.host.noData, 0);
}

void TstHrv::infoMessageReplacesWatch()
{
    HrvWindow w;
    // The message outlasts the watch, so at 200 ms the watch would have fired while the text must
    // still be there.
    w.frame->setIntervals(100, 250);
    w.frame->startedSession();
    w.frame->infoMessage(QStringLiteral("Sensor found"), false);
    QTest::qWait(200);
    QCOMPARE(w.host.noData, 0);
    QCOMPARE(w.frame->messageLine()->text(), QStringLiteral("Sensor found"));
    QVERIFY(KyTest::waitUntil([&] { return w.frame->messageLine()->text().isEmpty(); }));
    // Waits once more for longer than the watch, to show that the end of the message does not
    // start it again.
    QTest::qWait(150);
    QCOMPARE(w.host.noData, 0);
}

void TstHrv::newerMessageStaysItsFullTime()
{
    HrvWindow w;
    // 25 s scaled to 500 ms; the second message comes "20 s" after the first.
    w.frame->setIntervals(500, 500);
    QElapsedTimer clock;
    clock.start();
    w.frame->infoMessage(QStringLiteral("first"), false);
    QTest::qWait(400);
    w.frame->infoMessage(QStringLiteral("second"), false);
    const qint64 second = clock.elapsed();
    // Now about 700 ms in: the first message would have ended at 500, the second lasts until about
    // 900.
    QTest::qWait(300); // past the first message's end
    QCOMPARE(w.frame->messageLine()->text(), QStringLiteral("second"));
    QVERIFY(KyTest::waitUntil([&] { return w.frame->messageLine()->text().isEmpty(); }));
    // Allows the timer to be 10 ms early.
    QVERIFY2(clock.elapsed() - second >= 490,
             qPrintable(QString::number(clock.elapsed() - second)));
}

void TstHrv::urgentAndNormalLines()
{
    HrvWindow w;
    w.frame->setMessage(QStringLiteral("plain"), false);
    w.frame->setMessage(QStringLiteral("urgent"), true);
    QCOMPARE(w.frame->messageLine()->text(), QStringLiteral("plain"));
    QCOMPARE(w.frame->infoLine()->text(), QStringLiteral("urgent"));
    QVERIFY(w.frame->infoLine()->font().bold());
    QVERIFY(w.frame->infoLine()->font().italic());
    QVERIFY(!w.frame->messageLine()->font().bold());
    // The urgent line sits 30 px below the normal one, so both can be read at once.
    QCOMPARE(w.frame->infoLine()->y() - w.frame->messageLine()->y(), 30);
    w.frame->clearMessage();
    QVERIFY(w.frame->messageLine()->text().isEmpty());
    QVERIFY(w.frame->infoLine()->text().isEmpty());
}

void TstHrv::startedOnlyWhileRecordingOrReplaying_data()
{
    // The enum travels as an int and is cast back where the mode is set.
    QTest::addColumn<int>("recording");
    QTest::addColumn<int>("emitted");
    QTest::newRow("stored session") << int(Viewmode::NotRecording) << 0;
    QTest::newRow("recording") << int(Viewmode::RecordingSessionView) << 1;
    QTest::newRow("recording an assessment") << int(Viewmode::RecordingAssessment) << 1;
    QTest::newRow("replaying") << int(Viewmode::ReplayingSessionView) << 1;
}

void TstHrv::startedOnlyWhileRecordingOrReplaying()
{
    QFETCH(int, recording);
    HrvWindow w;
    w.host.mode.setRecording(Viewmode::Recording(recording));
    QSignalSpy started(w.frame, &HRGraphContainer::started);
    w.frame->startedSession();
    // Several beats are fed to show that the signal comes once for a session, not once per beat.
    for (int i = 0; i < 3; ++i)
        w.frame->onIbi(800, 0, 1000 + 800 * i);
    QTEST(int(started.size()), "emitted");
    // The row for a stored session emits nothing, so there is no argument to look at.
    if (!started.isEmpty())
        QCOMPARE(started.first().first().value<Viewmode>().recording(),
                 Viewmode::Recording(recording));
}

QTEST_MAIN(TstHrv)
#include "tst_hrv.moc"
