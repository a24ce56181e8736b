// The mandala window on its own, over a stand-in document window: the
// cut-off tables, the tick ring, the indicator, the number fields, the
// breathing animation and the two small graphs, with grabbed pixels at the
// positions the layout gives.

#include "breathmotion.h"
#include "ibviewcontroller.h"
#include "imagediff.h"
#include "nativewidget.h"
#include "paintspy.h"
#include "sessiondata.h"
#include "viewgrab.h"
#include "viewmode.h"
#include "zidezuzdata.h"
#include "zidezuzgraph.h"
#include "zidezuzhost.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// The three colours carry no alpha byte, so as int they stay positive and indicator_data can use
// -1 for "no level colour". They are compared through QColor, which reads them as opaque.
const QRgb kLow = 0xB92834;
const QRgb kMedium = 0x245FD2;
const QRgb kHigh = 0x55B619;

// Answers the window's questions from plain fields and records what it asks for, so a test can
// steer it before a call and inspect it afterwards. The window widget, user model and breath pacer
// are null here. The level is read again at each call, so changing it between two resets changes
// what the next one sees.
class FakeHost : public ZidezuzHost
{
public:
    QWidget *windowWidget() override { return nullptr; }
    Viewmode *getViewmode() override { return &mode; }
    ChallengeLevel challengeLevel() override { return level; }
    // Logs the id and the filter flag before filling, so loaded.size() counts the requests even
    // when no fill function is set. In that case the data stays as the caller passed it.
    void setupSessionData(SessionId id, SessionData &data, bool filter) override
    {
        loaded << id;
        filters << filter;
        if (fill)
            fill(data);
    }
    UserModel *getUserModel() override { return nullptr; }
    BreathPacer *breathPacer() override { return nullptr; }
    void storeSetting(const QString &key, const QVariant &value) override { settings[key] = value; }

    Viewmode mode;
    ChallengeLevel level = 2;
    std::function<void(SessionData &)> fill;
    QList<SessionId> loaded;
    QList<bool> filters;
    QMap<QString, QVariant> settings;
};

// The coherence given to a score for the score shown, cs.
float epFor(double cs)
{
    // The inverse is ln(value + 1): a shown score of 1.0 needs about 1.718 here, and 0.0 needs
    // exactly 0. The narrowing to float is why later checks compare against float values widened
    // to double.
    return float(std::exp(cs) - 1.0);
}

// The time has to advance from call to call for a score to be added to the sum;
// achievementOncePerTime covers a repeated time.
void score(NativeWidget &w, int level, double cs, int ms)
{
    w.onScore(level, 0, epFor(cs), 70, nullptr, ms);
}

// Dereferences without a check, so the widget must already own its view. The reference is valid
// only as long as the widget lives.
IBViewController &view(NativeWidget &w)
{
    return *w.zidezuz->viewController();
}

// tickCentre counts from the ring's own corner, so the ring frame's corner is added to get a
// position in a grab of the whole window. toPoint rounds to the nearest pixel instead of cutting
// off.
QPoint tickPixel(NativeWidget &w, int j)
{
    return (QPointF(IBViewController::kTimerFrame.topLeft()) + view(w).tickCentre(j)).toPoint();
}

// Both offsets are fractions of the width, the vertical one measured up from the bottom edge. The
// point therefore keeps to the disc when the frame's height differs from its width.
QPoint discCentre()
{
    const QRect f = IBViewController::kIndicatorFrame;
    const double w = f.width();
    return QPoint(int(f.x() + 0.48 * w), int(f.y() + f.height() - 0.52 * w));
}

bool nearRgb(QRgb pixel, QRgb colour, int tolerance = 12)
{
    return ViewGrab::near(pixel, QColor(colour), tolerance);
}

// The colour of ring position j in a grab: 0, 1, 2 for the levels, -1 else.
int tickAt(const QImage &image, NativeWidget &w, int j)
{
    // One pixel at the tick's centre decides, away from the blended edges of the tick.
    const QRgb pixel = image.pixel(tickPixel(w, j));
    // The order matters: the index in this array is the level returned.
    const QRgb colours[3] = {kLow, kMedium, kHigh};
    for (int level = 0; level < 3; ++level)
        if (nearRgb(pixel, colours[level]))
            return level;
    // The same value marks an unfilled entry in EggTimer::ticks, so ring() can compare the two
    // directly.
    return -1;
}

// Builds a session with known curves. Beats lie one second apart whatever their interval, which
// swings between 740 and 860 ms, about 70 to 81 beats a minute and so inside the 60 to 90 axis. A
// fraction of a second in the duration is cut off for the points but kept in hrv.duration.
SessionData storedSession(double duration, int achievement, float coherence, int level)
{
    SessionData data;
    data.hrv.duration = duration;
    data.achievementTotal = achievement;
    data.avgCoherence = coherence;
    data.challengeLevel = level;
    data.hrv.axisHigh = 90;
    data.hrv.axisLow = 60;
    for (int s = 0; s < int(duration); ++s)
        data.hrv.beats << KyPoint<Merivo::ibi_t>{
            {800.0 + 60 * std::sin(s * 0.6), 1, 0}, double(s), nullptr};
    // Ratios start at 5 s and stop before the end: 40 s give seven of them (5 to 35), 75 s give
    // fourteen. Their values swing between 0.2 and 1.8.
    for (int s = 5; s < int(duration); s += 5)
        data.ratios << KyPoint<double>{1.0 + 0.8 * std::sin(s * 0.2), double(s), nullptr};
    return data;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot's _data partner
// first to fill its table, so the two names must match. The class has no fields: each test builds
// its own objects, and none relies on what an earlier one left behind.
class TstZidezuz : public QObject
{
    Q_OBJECT
private slots:
    void cutoffs_data();
    void cutoffs();
    void eggTimer_data();
    void eggTimer();
    void crowdedArcKeepsItsLength();
    void ring_data();
    void ring();
    void indicator_data();
    void indicator();
    void fields();
    void animation();
    void breathingRunsBothWays_data();
    void breathingRunsBothWays();
    void breathingRepaintsWhatChanged_data();
    void breathingRepaintsWhatChanged();
    void liveGraphsRepaintTheNewSegment_data();
    void liveGraphsRepaintTheNewSegment();
    void coherenceScale_data();
    void coherenceScale();
    void levelWithoutBands();
    void heartRateScale();
    void artifactsMarkedBeforeFiltering_data();
    void artifactsMarkedBeforeFiltering();
    void width();
    void timeMarks();
    void achievementOncePerTime();
    void sessionRequests();
    void stopStoresVisibility();
    void twoWindows();
    void images();
};

// The cut-offs are on the scale of the shown score, ln(value + 1) as in epFor. For level 2,
// 0.641854 is ln 1.9 and 2.079442 is ln 8. Level 3's upper cut-off equals level 4's lower one.
void TstZidezuz::cutoffs_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("blue");
    QTest::addColumn<double>("green");
    QTest::newRow("1") << 1 << 0.470004 << 0.916291;
    QTest::newRow("2") << 2 << 0.641854 << 2.079442;
    QTest::newRow("3") << 3 << 1.791759 << 4.025352;
    QTest::newRow("4") << 4 << 4.025352 << 5.993961;
}

void TstZidezuz::cutoffs()
{
    QFETCH(int, level);
    QFETCH(double, blue);
    QFETCH(double, green);
    // No host is given: the tables have to be ready once the widget is constructed, before any
    // reset. They are indexed by the level itself, 1 to 4, not by level minus one.
    NativeWidget w(std::chrono::duration<double>(10), nullptr);
    QVERIFY(std::abs(w.blueCutoff[size_t(level)] - blue) < 1e-6);
    QVERIFY(std::abs(w.greenCutoff[size_t(level)] - green) < 1e-6);
}

// A list of scores (level per score) and what the ring shows after them.
void TstZidezuz::eggTimer_data()
{
    QTest::addColumn<QVector<int>>("levels");
    QTest::addColumn<int>("filled");
    // -1 means the start position is not checked.
    QTest::addColumn<int>("start");
    QTest::addColumn<QVector<int>>("ticks"); // empty: not checked
    // Counts only the scores that came with a level, while EggTimer::count takes in every score.
    QTest::addColumn<int>("counted");

    QVector<int> full;
    // Twelve low, twelve medium and twelve high: k / 12 gives 0 for k up to 11, 1 up to 23 and 2
    // up to 35. The same list serves as the expected ring, because the ring shows the levels'
    // shares as arcs in that order.
    for (int k = 0; k < 36; ++k)
        full << k / 12;
    QVector<int> fullTicks = full;
    // With nothing counted yet there are no shares, so the tick filled by the score is drawn as
    // low. The other 35 stay at -1.
    QTest::newRow("first score without a level")
        << QVector<int>{-1} << 1 << 0 << (QVector<int>{0} + QVector<int>(35, -1)) << 0;
    QTest::newRow("36 scores fill the ring in thirds") << full << 36 << 0 << fullTicks << 36;
    QVector<int> more = full;
    more << 0;
    QTest::newRow("the 37th leaves 35 from position 1") << more << 35 << 1 << QVector<int>() << 37;
    QVector<int> many(400, 2);
    QTest::newRow("400 scores keep 26") << many << 26 << -1 << QVector<int>() << 400;
    // The shares come from the two counted scores only, both medium, yet four ticks are filled.
    // All four therefore show medium, including the two whose scores had no level.
    QVector<int> unscored = {1, -1, -1, 1};
    QTest::newRow("unscored scores advance without counting")
        << unscored << 4 << 0 << (QVector<int>{1, 1, 1, 1} + QVector<int>(32, -1)) << 2;
}

void TstZidezuz::eggTimer()
{
    QFETCH(QVector<int>, levels);
    QFETCH(int, filled);
    QFETCH(int, start);
    QFETCH(QVector<int>, ticks);
    QFETCH(int, counted);
    NativeWidget w(std::chrono::duration<double>(10), nullptr);
    // Starts at the most the ring can hold, so any lower fill replaces it.
    int minimum = 36;
    for (int k = 0; k < levels.size(); ++k) {
        score(w, levels[k], 1.0, 5000 * (k + 1));
        // Before the 37th score the ring is still filling up and small counts are normal. Only
        // from then on does the fill shrink and the lower bound of 26 apply.
        if (k >= 36)
            minimum = std::min(minimum, w.eggTimer.filledTicks);
    }
    QCOMPARE(w.eggTimer.count, levels.size());
    QCOMPARE(w.eggTimer.filledTicks, filled);
    // Filled and empty ticks must add up to the 36 positions at all times.
    QCOMPARE(w.eggTimer.emptyTicks, 36 - filled);
    QCOMPARE(w.liveData.count, counted);
    if (start >= 0)
        QCOMPARE(w.eggTimer.start, start);
    if (levels.size() > 36)
        QVERIFY(minimum >= 26);
    int shown = 0;
    // Recounts the filled positions from the array itself, so filledTicks cannot drift from what
    // would be drawn.
    for (int j = 0; j < 36; ++j)
        shown += w.eggTimer.ticks[size_t(j)] >= 0;
    QCOMPARE(shown, filled);
    if (!ticks.isEmpty())
        for (int j = 0; j < 36; ++j)
            QCOMPARE(w.eggTimer.ticks[size_t(j)], ticks[j]);
}

void TstZidezuz::crowdedArcKeepsItsLength()
{
    // Shares that both round up: 3 filled ticks at a half each would ask
    // for 2 + 2.
    EggTimer timer;
    // Each call fills one more tick and takes the medium and high shares so far, leaving the rest
    // to low. After the third, each share asks for 1.5 ticks, which rounds up to 2.
    timer.incr(0.5f, 0.5f);
    timer.incr(0.5f, 0.5f);
    timer.incr(0.5f, 0.5f);
    int medium = 0;
    int high = 0;
    int shown = 0;
    for (int tick : timer.ticks) {
        shown += tick >= 0;
        medium += tick == 1;
        high += tick == 2;
    }
    // Medium gets its 2 and high only the 1 that is left, so the arcs still cover exactly the 3
    // filled ticks and no low tick remains.
    QCOMPARE(shown, 3);
    QCOMPARE(medium, 2);
    QCOMPARE(high, 1);
}

void TstZidezuz::ring_data()
{
    QTest::addColumn<QVector<int>>("levels");
    QTest::newRow("one of each") << QVector<int>{0, 1, 2};
    QTest::newRow("mostly high") << QVector<int>{2, 2, 2, 0, 2, 1, 2, 2, 2, 2, 2, 2};
    QVector<int> full;
    // Forty scores are more than the 36 positions, so the arcs no longer begin at position 0 and
    // the drawing has to follow the moved start.
    for (int k = 0; k < 40; ++k)
        full << (k % 3);
    QTest::newRow("turned ring") << full;
    QTest::newRow("last without a level") << QVector<int>{0, 1, 2, -1};
}

void TstZidezuz::ring()
{
    QFETCH(QVector<int>, levels);
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    w.reset();
    w.show();
    // ViewGrab::shown reads what the window has on screen, so the window must be exposed before
    // the scores arrive.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int k = 0; k < levels.size(); ++k)
        score(w, levels[k], 1.0, 5000 * (k + 1));
    // What the window shows of the ring, the parts under the mandala's
    // corners too, is what it shows when drawn afresh.
    const auto shown = [&] {
        // Pending repaints run first; otherwise the picture would predate the last score.
        QApplication::processEvents();
        return ViewGrab::shown(*view(w).timerBkg);
    };
    QCOMPARE(shown(), ViewGrab::drawnAfresh(*view(w).timerBkg));
    const QImage image = ViewGrab::grab(w);
    // A last score without a level hides the whole ring, although the timer keeps its filled
    // ticks. Every position must then read -1 in the grab.
    const bool hidden = levels.last() == -1;
    for (int j = 0; j < 36; ++j) {
        const int expected = hidden ? -1 : w.eggTimer.ticks[size_t(j)];
        QVERIFY2(tickAt(image, w, j) == expected,
                 qPrintable(QStringLiteral("position %1: %2, not %3")
                                .arg(j)
                                .arg(tickAt(image, w, j))
                                .arg(expected)));
    }
}

void TstZidezuz::indicator_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("colour"); // -1: none of the level colours
    QTest::newRow("low") << 0 << int(kLow);
    QTest::newRow("medium") << 1 << int(kMedium);
    QTest::newRow("high") << 2 << int(kHigh);
    QTest::newRow("none") << -1 << -1;
}

void TstZidezuz::indicator()
{
    QFETCH(int, level);
    QFETCH(int, colour);
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    w.reset();
    score(w, level, 1.0, 5000);
    const QRgb pixel = ViewGrab::grab(w).pixel(discCentre());
    if (colour >= 0) {
        // The point lies within the disc's flat colour, so a narrow tolerance is enough.
        QVERIFY(nearRgb(pixel, QRgb(colour), 4));
    } else {
        // The wide tolerance works the other way here: even a faded or blended level colour would
        // count as a match and fail the check.
        for (QRgb c : {kLow, kMedium, kHigh})
            QVERIFY(!nearRgb(pixel, c, 40));
    }
}

void TstZidezuz::fields()
{
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    IBViewController &v = view(w);
    // Sets the texts shown before any session. The length starts as "00.00" with a dot, while
    // running times are written with a colon.
    v.setup();
    QCOMPARE(v.coherence->text(), QStringLiteral("0.0"));
    QCOMPARE(v.length->text(), QStringLiteral("00.00"));
    QCOMPARE(v.achievement->text(), QStringLiteral("0"));

    // Values chosen so that each field formats visibly: 75 s become " 1:15" with a space in place
    // of the leading zero, and 1.46 rounds to "1.5". The level 3 differs from the host's 2, which
    // shows that the stored session's level wins.
    host.fill = [](SessionData &data) { data = storedSession(75, 17, 1.46f, 3); };
    w.sessionRequested(SessionId::create(), false);
    QCOMPARE(v.length->text(), QStringLiteral(" 1:15"));
    QCOMPARE(v.achievement->text(), QStringLiteral("17"));
    QCOMPARE(v.coherence->text(), QStringLiteral("1.5"));
    QCOMPARE(v.challenge, 3);

    // A null id asks for the live session: the fields go back to zero and the level comes from the
    // host again.
    w.sessionRequested(SessionId(), false);
    QCOMPARE(v.achievement->text(), QStringLiteral("0"));
    QCOMPARE(v.coherence->text(), QStringLiteral("0.0"));
    QCOMPARE(v.challenge, host.level);
    score(w, 1, 1.2, 5000);
    QCOMPARE(v.coherence->text(), QStringLiteral("1.2"));
    // The achievement is the sum of the scores shown as a whole number, here 1.2 as "1".
    QCOMPARE(v.achievement->text(), QStringLiteral("1"));

    // 3,725,000 ms are 62 minutes and 5 seconds. The full hour is dropped, so the field reads
    // "02:05". Unlike the stored length, the minutes are padded with a zero.
    w.onCurrentTime(3725000);
    QCOMPARE(v.length->text(), QStringLiteral("02:05"));
}

void TstZidezuz::animation()
{
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(8), &host);
    IBViewController &v = view(w);
    // Set on the view directly; the half-breath duration checked below is derived from it.
    v.breathCycleTime = std::chrono::duration<double>(8);

    // A beat before the start marks the view live: the breathing stays off.
    w.onIbi(800, 0, 1000);
    QVERIFY(v.isLive);
    w.startSession();
    QVERIFY(!v.animation->isRunning());
    // Stopping clears isLive, and without that the next startSession would not start the breathing
    // either.
    w.stopSession();
    QVERIFY(!v.isLive);

    w.startSession();
    QVERIFY(v.animation->isRunning());
    // One run of the animation is half a breath: 8 s give 4000 ms from full width down to 85
    // percent of it.
    QCOMPARE(v.animation->halfMs(), 4000);
    QCOMPARE(v.animation->from(), double(IBViewController::kZidezuzFrame.width()));
    QCOMPARE(v.animation->to(), 0.85 * IBViewController::kZidezuzFrame.width());
    w.stopSession();
    QVERIFY(!v.animation->isRunning());

    // A new breath cycle while no session runs starts the breathing with it.
    UserClass user;
    user.setBreathCycleTime(6.0);
    // No startSession comes before this: the user's new cycle of 6 s alone sets the breathing
    // going, at 3000 ms a half.
    w.onUpdateUser(&user);
    QVERIFY(v.animation->isRunning());
    QCOMPARE(v.animation->halfMs(), 3000);

    // It shrinks the mandala about its centre.
    QTRY_VERIFY(v.zidezuzItself->side > 0 &&
                v.zidezuzItself->side < 0.97 * IBViewController::kZidezuzFrame.width());
    // The half pixel leaves room for rounding; below 85 percent the mandala must not go.
    QVERIFY(v.zidezuzItself->side >= 0.85 * IBViewController::kZidezuzFrame.width() - 0.5);
}

// The running breath as the event loop drives it: the mandala shrinks and
// grows back smoothly, breath after breath, never jumping between its two
// sizes from one frame to the next; and the loop wakes for it only when the
// side as drawn changes, not at every frame of the screen.
void TstZidezuz::breathingRunsBothWays_data()
{
    QTest::addColumn<double>("cycle");
    QTest::addColumn<int>("halves");
    // Faster than a pixel a frame: every frame draws another size.
    QTest::newRow("0.6 s") << 0.6 << 4;
    // Slower: several frames show each size, and are left out.
    QTest::newRow("2 s") << 2.0 << 2;
}

void TstZidezuz::breathingRunsBothWays()
{
    QFETCH(double, cycle);
    QFETCH(int, halves);
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(cycle), &host);
    IBViewController &v = view(w);
    v.breathCycleTime = std::chrono::duration<double>(cycle);
    const double full = IBViewController::kZidezuzFrame.width();
    // The breath moves between full size and 85 percent, so this is the distance covered in each
    // half.
    const double range = 0.15 * full;
    // Seconds to half a breath in milliseconds: 0.6 s give 300 ms, 2 s give 1000 ms.
    const double halfMs = cycle * 500;

    QElapsedTimer clock;
    QList<QPair<qint64, double>> frames;
    // Ends the connection when it is destroyed. It is declared after the clock and the frames and
    // so goes first, which means the lambda can never run on locals that are already gone.
    QObject context;
    connect(v.animation, &BreathMotion::sideChanged, &context,
            [&](double side) { frames << qMakePair(clock.nsecsElapsed(), side); });
    // Must start before the session, since the handler reads the clock at the first side change.
    clock.start();
    w.startSession();
    QTRY_VERIFY_WITH_TIMEOUT(v.animation->halves() >= halves, 20000);
    // Taken before the session stops, from real time and not from the number of halves asked for.
    // On a slow machine the limit on the frame count below grows with the time that really passed.
    const double elapsedHalves = double(clock.elapsed()) / halfMs;
    w.stopSession();

    double smallest = full;
    double largest = 0;
    // Every check compares a frame with the one before it, so the first frame only serves as a
    // start. With no frames at all, smallest stays at full size and the check after the loop
    // fails.
    for (int i = 1; i < frames.size(); ++i) {
        const double elapsedMs = double(frames[i].first - frames[i - 1].first) * 1e-6;
        // For the 0.6 s cycle, a frame 16 ms after the last may move (16 + 20) / 300, or 12
        // percent of the range, plus one pixel for rounding. A jump from one end to the other
        // would need far more time than that.
        const double step = std::abs(frames[i].second - frames[i - 1].second);
        // A late frame may move further, never more than the time allows.
        QVERIFY2(step <= range * (elapsedMs + 20) / halfMs + 1.0,
                 qPrintable(QStringLiteral("%1 -> %2 in %3 ms")
                                .arg(frames[i - 1].second)
                                .arg(frames[i].second)
                                .arg(elapsedMs)));
        // Sizes are compared as whole pixels, since that is what gets drawn. Two frames in a row
        // with the same rounded size would mean a wake for nothing.
        QVERIFY2(std::lround(frames[i].second) != std::lround(frames[i - 1].second),
                 qPrintable(QStringLiteral("%1 drawn again").arg(frames[i].second)));
        // Two milliseconds of slack for timers that fire slightly early.
        QVERIFY(elapsedMs >= BreathMotion::frameMs() - 2);
        smallest = std::min(smallest, frames[i].second);
        largest = std::max(largest, frames[i].second);
    }
    // Both ends must be reached to within a fifth of the range, without requiring a frame exactly
    // at the turning point. A breath that only shrank would fail the next check.
    QVERIFY(smallest <= full - 0.8 * range);
    QVERIFY(largest >= full - 0.2 * range);
    // At most one wake for each whole pixel the breath crosses.
    QVERIFY2(frames.size() <= (elapsedHalves + 1) * (range + 2),
             qPrintable(QString::number(frames.size())));
}

void TstZidezuz::breathingRepaintsWhatChanged_data()
{
    QTest::addColumn<QList<double>>("sides");
    const double full = IBViewController::kZidezuzFrame.width();
    QList<double> shrinking;
    QList<double> growing;
    // Steps of a 60 Hz frame over a half breath of three seconds.
    for (double side = full; side >= 0.85 * full; side -= 0.15 * full / 180)
        shrinking << side;
    // The same sizes backwards. Growing has to cover more of the ring beneath at each step, while
    // shrinking has to uncover and restore it.
    for (auto it = shrinking.crbegin(); it != shrinking.crend(); ++it)
        growing << *it;
    QTest::newRow("shrinking") << shrinking;
    QTest::newRow("growing") << growing;
    // Sides just before, on and after a rounding step: full - 10.4 rounds to full - 10, while full
    // - 10.6 rounds to full - 11. Repainting by whole pixels goes astray here first.
    QTest::newRow("half pixels") << QList<double>{full - 10.4,  full - 10.5, full - 10.6,
                                                  full - 11.49, full - 11.5, full - 12.5};
    // Grows part of the way back and then ends with a side of 0, which is not a size the breath
    // ever passes through.
    QTest::newRow("stopped") << QList<double>{0.85 * full, 0.9 * full, 0.0};
    // A frame late under load: the whole way down at once.
    QTest::newRow("one step") << QList<double>{0.85 * full};
}

void TstZidezuz::breathingRepaintsWhatChanged()
{
    QFETCH(QList<double>, sides);
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(8), &host);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ZidezuzImageView *mandala = view(w).zidezuzItself;
    // What the window's backing store holds, not a fresh rendering.
    const auto shown = [&] {
        QApplication::processEvents();
        return ViewGrab::shown(*mandala);
    };
    // Taken before the first size change, as the picture the later ones must differ from at least
    // once.
    const QImage first = shown();
    QVERIFY(!first.isNull());
    bool moved = false;
    for (double side : sides) {
        mandala->setSide(side);
        const QImage last = shown();
        moved = moved || last != first;
        // Compared after every single side, because a strip left unpainted at one size may be
        // covered again at the next.
        QVERIFY2(last == ViewGrab::drawnAfresh(*mandala), qPrintable(QString::number(side)));
    }
    // Guards against an empty success: if the mandala never changed, each comparison above would
    // hold without proving anything.
    QVERIFY(moved);
    // Beneath the mandala lies the ring's picture, which covers all of its
    // place: the window's own background is not painted under it.
    // The mandala paints the ring's part beneath itself, so that the ring's
    // view is not painted first.
    KyTest::PaintSpy window(&view(w));
    KyTest::PaintSpy ring(view(w).timerBkg);
    // The sides are run through a second time because the spies were only just put in place.
    // Handling events after each side keeps the repaints from merging into one.
    for (double side : sides) {
        mandala->setSide(side);
        QApplication::processEvents();
    }
    QCOMPARE(window.pixels, 0);
    QCOMPARE(ring.pixels, 0);
}

// A live beat or score adds a segment to a small graph: that segment is
// repainted, not the graph, and the window shows what a whole drawing would.
void TstZidezuz::liveGraphsRepaintTheNewSegment_data()
{
    QTest::addColumn<bool>("heartRate");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<int>("spacing");
    // Past the 90 s the graph shows at first, so that it grows and scrolls;
    // a jump off the scale redraws the whole graph once.
    QVector<double> beats;
    // 130 beats at 800 ms reach 104 s, past the 90 s shown. The usual intervals give 70 to 81
    // beats a minute; the single one of 1300 ms gives about 46 and forces a new scale.
    for (int k = 0; k < 130; ++k)
        beats << (k == 70 ? 1300 : 800 + 60 * std::sin(k * 0.6));
    QVector<double> scores;
    // Thirty scores at 5 s reach 150 s. The one of 3.2 lies above the 2.3 at which a fresh level 2
    // graph ends, the others stay at 1.8 or below.
    for (int k = 0; k < 30; ++k)
        scores << (k == 12 ? 3.2 : 1.0 + 0.8 * std::sin(k * 0.7));
    QTest::newRow("heart rate") << true << beats << 800;
    QTest::newRow("coherence") << false << scores << 5000;
}

void TstZidezuz::liveGraphsRepaintTheNewSegment()
{
    QFETCH(bool, heartRate);
    QFETCH(QVector<double>, values);
    QFETCH(int, spacing);
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    w.reset();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    GraphController &controller = heartRate ? *view(w).hrv : *view(w).cot;
    // A reference on purpose: it shows the range after each beat or score, while top and bottom in
    // the loop are copies from before it.
    const GraphData &data = heartRate ? w.hrvGraphData : w.cotGraphData;
    // Lets the first full painting finish before the spies start counting.
    QApplication::processEvents();
    KyTest::PaintSpy graph(controller.graph);
    KyTest::PaintSpy background(controller.graphBackground);
    const int scrolled = controller.scroll->horizontalScrollBar()->value();
    int segments = 0;
    for (int k = 0; k < values.size(); ++k) {
        const float top = data.top;
        const float bottom = data.bottom;
        // Both counters are emptied for every step, so the limit applies to one new segment and
        // not to a running total.
        graph.clear();
        background.clear();
        const int before = controller.scroll->horizontalScrollBar()->value();
        const int width = controller.graph->width();
        if (heartRate)
            w.onIbi(int(values[k]), 0, spacing * (k + 1));
        else
            score(w, 1, values[k], spacing * (k + 1));
        QApplication::processEvents();
        // Only when scale, scroll position and width are all unchanged can a small repaint be
        // expected. Any of these changing moves what is already drawn, and the graph may then be
        // repainted whole.
        if (top == data.top && bottom == data.bottom &&
            before == controller.scroll->horizontalScrollBar()->value() &&
            width == controller.graph->width()) {
            ++segments;
            // A segment's box: a few seconds wide, at most the graph's height.
            const qint64 most = 24 * GraphController::kGraphHeight;
            // The limit is an area: a box 24 pixels wide over the full height of the graph.
            QVERIFY2(graph.pixels <= most,
                     qPrintable(QString("%1 px at %2").arg(graph.pixels).arg(k)));
            QVERIFY2(background.pixels <= most,
                     qPrintable(QString("%1 px at %2").arg(background.pixels).arg(k)));
        }
        // What the window got is the graph drawn whole.
        const QImage shown = ViewGrab::shown(controller);
        const QImage fresh = ViewGrab::drawnAfresh(controller);
        // Antialiased segments drawn each in its own clip blend a level or
        // two apart from the curve drawn at once; a segment missed or cut
        // short is far darker or brighter.
        const auto [worst, apart] = KyTest::imageDifference(shown, fresh);
        // This check runs for every step, including those that rescale or scroll. The worst
        // difference decides; the number of differing pixels only goes into the message.
        QVERIFY2(
            shown.size() == fresh.size() && worst <= 6,
            qPrintable(
                QString("%1 pixels up to %2 levels apart at %3").arg(apart).arg(worst).arg(k)));
    }
    // More than half of the steps must have been measured as single segments, that is at least 66
    // of 130 beats or 16 of 30 scores. Otherwise a graph that rescaled at every step would pass
    // without its repaints being checked.
    QVERIFY(segments > values.size() / 2);
    // Only the heart rate row has to end scrolled further than it began; for coherence the second
    // half makes the check hold.
    QVERIFY(controller.scroll->horizontalScrollBar()->value() > scrolled || !heartRate);
    QVERIFY(!controller.graph->path.isEmpty());
}

// Scores on a fresh live graph of a level: the range after the last one.
void TstZidezuz::coherenceScale_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QVector<double>>("scores");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("ceiling");
    // The top's label: none at the level's own top, whole numbers from 10.
    QTest::addColumn<QString>("topLabel");
    QTest::newRow("fresh level 1") << 1 << QVector<double>{} << 1.5 << 0.0 << 1.5 << QString();
    QTest::newRow("fresh level 2") << 2 << QVector<double>{} << 2.3 << 0.0 << 2.3 << QString();
    QTest::newRow("fresh level 3") << 3 << QVector<double>{} << 4.3 << 0.0 << 4.3 << QString();
    QTest::newRow("fresh level 4") << 4 << QVector<double>{} << 6.0 << 0.0 << 6.0 << QString();
    QTest::newRow("in range kept")
        << 2 << QVector<double>{0.5, 1.2, 2.2} << 2.3 << 0.0 << 2.3 << QString();
    // A score of zero does not count as in range: it moves the top from 2.3 to 3.0, just as a
    // score equal to the top does in the next row.
    QTest::newRow("zero") << 2 << QVector<double>{0.0} << 3.0 << 0.0 << 3.0 << QString("3.0");
    QTest::newRow("equal to top") << 2 << QVector<double>{2.3} << 3.0 << 0.0 << 3.0
                                  << QString("3.0");
    // 3.2 lifts the ceiling to the next half, 3.5, while the top drawn is the whole number below
    // it, 3.0. The score thus lies above the top but still under the ceiling. The rows with 11.1
    // and 14.2 follow the same pattern.
    QTest::newRow("above: drawn with the whole top")
        << 2 << QVector<double>{3.2} << 3.0 << 0.0 << 3.5 << QString("3.0");
    QTest::newRow("above ten") << 2 << QVector<double>{4.0, 11.1} << 11.0 << 0.0 << 11.5
                               << QString("11");
    QTest::newRow("far above ten")
        << 3 << QVector<double>{14.2} << 14.0 << 0.0 << 14.5 << QString("14");
}

void TstZidezuz::coherenceScale()
{
    QFETCH(int, level);
    QFETCH(QVector<double>, scores);
    QFETCH(double, top);
    QFETCH(double, bottom);
    QFETCH(double, ceiling);
    QFETCH(QString, topLabel);
    FakeHost host;
    // Has to be set before reset(), which takes the level and with it the starting range from the
    // host.
    host.level = level;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    w.reset();
    for (int k = 0; k < scores.size(); ++k)
        score(w, 1, scores[k], 5000 * (k + 1));
    // The fields are floats, so the expected value takes the same route: 2.3 as a float, widened
    // again, is not the double 2.3.
    QCOMPARE(double(w.cotGraphData.top), double(float(top)));
    QCOMPARE(double(w.cotGraphData.bottom), double(float(bottom)));
    QCOMPARE(double(w.cotGraphData.ceiling), double(float(ceiling)));
    // The scale factor must follow each change of range, or curve and bands would be drawn at
    // heights of the old one.
    QCOMPARE(double(w.cotGraphData.pixelsPerVal),
             double(w.cotGraphData.height / (w.cotGraphData.top - w.cotGraphData.bottom)));
    QCOMPARE(view(w).cot->cotVTopLegend->text(), topLabel);
}

void TstZidezuz::levelWithoutBands()
{
    FakeHost host;
    // The cut-off tables are checked for levels 1 to 4 only; level 5 stands for one without bands
    // and gets a plain range up to 2.0.
    host.level = 5;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    w.reset();
    QCOMPARE(double(w.cotGraphData.top), 2.0);
    GraphController &cot = *view(w).cot;
    const QImage image = ViewGrab::grab(w);
    // graphRect() counts from the controller's corner, so it is moved by the frame's corner to fit
    // a grab of the whole window.
    const QRect graph = cot.graphRect().translated(IBViewController::kCotFrame.topLeft());
    for (QRgb c : {kLow, kMedium, kHigh})
        QCOMPARE(ViewGrab::count(image, graph, [c](QRgb p) { return nearRgb(p, c, 20); }), 0);
    QVERIFY(cot.cotVBotLegend->text().isEmpty());
    QVERIFY(cot.cotVMidLegend->text().isEmpty());

    // Level 2 for comparison: its bands at the computed heights.
    host.level = 2;
    // The same widget is reset, so the bands and their labels must come back after a level that
    // had none.
    w.reset();
    const QImage banded = ViewGrab::grab(w);
    const GraphData &d = w.cotGraphData;
    // Heights are measured up from the graph's lower edge while y grows downwards, hence the
    // subtraction. With a range of 0 to 2.3, the lower cut-off of 0.64 lies about 28 percent up
    // and the upper one of 2.08 about 90 percent up.
    const int yb = int(graph.top() + d.height - (w.blueCutoff[2] - d.bottom) * d.pixelsPerVal);
    const int yg = int(graph.top() + d.height - (w.greenCutoff[2] - d.bottom) * d.pixelsPerVal);
    const int x = graph.left() + 200;
    // Each band is sampled halfway between its edges, so a pixel of rounding at a cut-off does not
    // matter. The high band is the thin one, about a tenth of the height.
    QVERIFY(nearRgb(banded.pixel(x, (yb + graph.bottom()) / 2), kLow, 20));
    QVERIFY(nearRgb(banded.pixel(x, (yb + yg) / 2), kMedium, 20));
    QVERIFY(nearRgb(banded.pixel(x, (graph.top() + yg) / 2), kHigh, 20));
    QCOMPARE(cot.cotVBotLegend->text(), QStringLiteral("0.6"));
    QCOMPARE(cot.cotVMidLegend->text(), QStringLiteral("2.1"));
}

void TstZidezuz::heartRateScale()
{
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    w.reset();
    QCOMPARE(double(w.hrvGraphData.top), 80.0);
    QCOMPARE(double(w.hrvGraphData.bottom), 60.0);
    GraphController &hrv = *view(w).hrv;
    QCOMPARE(hrv.vTopLegend->text(), QStringLiteral("80"));
    // 800 ms is 75 beats a minute. Thirty equal beats narrow the range from 60 to 80 down to 70 to
    // 80, with 75 as the middle label.
    for (int k = 1; k <= 30; ++k)
        w.onIbi(800, 0, 800 * k);
    QCOMPARE(double(w.hrvGraphData.top), 80.0);
    QCOMPARE(double(w.hrvGraphData.bottom), 70.0);
    QCOMPARE(hrv.vTopLegend->text(), QStringLiteral("80"));
    QCOMPARE(hrv.vMidLegend->text(), QStringLiteral("75"));
    QCOMPARE(hrv.vBotLegend->text(), QStringLiteral("70"));
}

void TstZidezuz::artifactsMarkedBeforeFiltering_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("counts");
    // The rows bracket the accepted intervals on both sides: 333 and 2000 ms, about 180 and 30
    // beats a minute, still count, while 250 and 2500 ms do not.
    QTest::newRow("250 ms") << 250 << false;
    QTest::newRow("2500 ms") << 2500 << false;
    QTest::newRow("333 ms") << 333 << true;
    QTest::newRow("2000 ms") << 2000 << true;
}

void TstZidezuz::artifactsMarkedBeforeFiltering()
{
    QFETCH(int, interval);
    QFETCH(bool, counts);
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    w.reset();
    // Eight steady beats give the smoothing something to pull the odd interval towards.
    for (int k = 1; k <= 8; ++k)
        w.onIbi(800, 0, 800 * k);
    Graph &graph = *view(w).hrv->graph;
    // Read from the graph instead of assuming eight, so only the effect of the last beat is
    // measured.
    const int before = graph.ibiPoints.size();
    // The smoothed beat would lie in range: only the mark keeps it out.
    w.onIbi(interval, 0, 800 * 9);
    QCOMPARE(graph.ibiPoints.size(), before + (counts ? 1 : 0));
}

void TstZidezuz::width()
{
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    w.reset();
    GraphController &cot = *view(w).cot;
    const float pps = w.cotGraphData.pixelsPerSecond;
    // The factor is 1/90: one view's width shows 90 seconds.
    QCOMPARE(double(pps), double(float(GraphController::kScrollWidth) * 0.011111111f));
    const auto documentWidth = [&] { return cot.scrollDocument->width(); };
    // A live session has no length yet: one view wide.
    QCOMPARE(documentWidth(), int(double(pps) * 90));

    // Fewer than 6 pairs: every call sets the width.
    cot.resetFrameWithTime(std::chrono::duration<double>(200));
    // The document is 30 s longer than the time asked for, but never shorter than the view: 200 s
    // give 230, while 10 s would give 40 and are raised to 90.
    QCOMPARE(documentWidth(), int(double(pps) * 230));
    cot.resetFrameWithTime(std::chrono::duration<double>(10));
    QCOMPARE(documentWidth(), int(double(pps) * 90));
    // Graph and time legend must take the document's width, or the marks would no longer line up
    // with the curve.
    QCOMPARE(cot.graph->width(), documentWidth());
    QCOMPARE(cot.timeLegend->width(), documentWidth());

    for (int k = 1; k <= 6; ++k)
        score(w, 1, 1.0, 5000 * k);
    QCOMPARE(documentWidth(), int(double(pps) * 90));
    // 40 s plus 30 is still under 90, so the width stays. The next score at 100 s is the first to
    // widen it, to 130.
    score(w, 1, 1.0, 40000);
    QCOMPARE(documentWidth(), int(double(pps) * 90));
    score(w, 1, 1.0, 100000);
    QCOMPARE(documentWidth(), int(double(pps) * 130));

    // A stored 40 s session: one view wide.
    host.fill = [](SessionData &data) { data = storedSession(40, 3, 1.0f, 2); };
    w.sessionRequested(SessionId::create(), false);
    QCOMPARE(documentWidth(), int(double(pps) * 90));
    QCOMPARE(view(w).hrv->scrollDocument->width(), int(double(pps) * 90));
}

void TstZidezuz::timeMarks()
{
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    w.reset();
    GraphController &hrv = *view(w).hrv;
    hrv.resetFrameWithTime(std::chrono::duration<double>(200));
    // The positions below are worked out as if the legend began at the scroll area's left edge,
    // which holds only while this is 0.
    QCOMPARE(hrv.timeLegend->x(), 0);
    const QImage image = ViewGrab::grab(w);
    const QPoint legend = IBViewController::kHrvFrame.topLeft() + hrv.scroll->geometry().topLeft() +
                          QPoint(0, GraphController::kGraphHeight);
    const double spacing = double(w.hrvGraphData.pixelsPerSecond) * 30;
    // Sampled from the grab at a spot with no mark, and used both to fill the expected picture and
    // to tell text from ground.
    const QRgb background = image.pixel(legend + QPoint(5, 12));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    const QStringList texts = {QStringLiteral("00:30"), QStringLiteral("01:00"),
                               QStringLiteral("01:30")};
    // Marks come every 30 s, beginning with 00:30. The loop ends early at a mark that would not
    // fit into the visible width, as the grab does not show it.
    for (int j = 1; j <= 3; ++j) {
        const QRectF r = TimeLegend::markRect(j, spacing);
        if (r.left() + 40 > GraphController::kScrollWidth)
            break;
        // The mark as its text alone draws it, beside the grab's pixels.
        QImage expected(QSize(GraphController::kScrollWidth, GraphController::kTimeHeight),
                        QImage::Format_ARGB32);
        expected.fill(background);
        {
            // The inner block ends the painter before the picture's pixels are read.
            QPainter painter(&expected);
            painter.setFont(font);
            painter.setPen(ZidezuzColours::timeMark());
            painter.drawText(r, Qt::AlignLeft | Qt::AlignTop, texts[j - 1]);
        }
        // Clipped to the picture, because a mark's rectangle may reach past it and pixel() needs
        // valid coordinates.
        const QRect area = r.toAlignedRect() & expected.rect();
        int ink = 0;
        int differ = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb want = expected.pixel(x, y);
                ink += want != background;
                differ += !ViewGrab::near(image.pixel(legend + QPoint(x, y)), QColor(want), 24);
            }
        // At least 21 pixels of text must exist, so an empty mark cannot pass, and at most one in
        // twenty of them may differ from the grab.
        QVERIFY2(ink > 20 && differ * 20 <= ink, qPrintable(texts[j - 1]));
    }
    // No mark at the legend's start.
    QVERIFY(!ViewGrab::hasInk(image, QRect(legend + QPoint(0, 2), QSize(int(spacing) - 20, 12)),
                              background));
}

void TstZidezuz::achievementOncePerTime()
{
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    w.reset();
    // Two scores with the same time count once: the sum stays at 1.4 and becomes 2.8 only with the
    // score at 10 s, shown rounded as "3".
    score(w, 1, 1.4, 5000);
    score(w, 1, 1.4, 5000);
    QCOMPARE(double(w.scoreSum), double(1.4f));
    score(w, 1, 1.4, 10000);
    QCOMPARE(double(w.scoreSum), double(1.4f + 1.4f));
    QCOMPARE(view(w).achievement->text(), QStringLiteral("3"));
}

void TstZidezuz::sessionRequests()
{
    FakeHost host;
    host.level = 3;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    host.fill = [](SessionData &data) { data = storedSession(90, 9, 1.2f, 4); };
    const SessionId stored = SessionId::create();
    w.sessionRequested(stored, false);
    QCOMPARE(host.loaded.size(), 1);
    QCOMPARE(host.loaded.first(), stored);
    QCOMPARE(host.filters.first(), false);
    // Viewing a stored session changes the level of the view, here to 4, but not the widget's own,
    // which still has its starting value of 1 and not the host's 3.
    QCOMPARE(w.challenge, 1);
    QCOMPARE(view(w).challenge, 4);
    QVERIFY(!view(w).hrv->graph->path.isEmpty());
    QVERIFY(!view(w).cot->graph->path.isEmpty());

    w.sessionRequested(SessionId(), false);
    // The live session is not loaded from the host, so the count stays at one.
    QCOMPARE(host.loaded.size(), 1);
    QCOMPARE(w.challenge, 3);
    QCOMPARE(view(w).challenge, 3);
    // The level is held in three places, the widget, the view and the graph data, and a live
    // request must bring all of them into line.
    QCOMPARE(w.cotGraphData.challenge, 3);

    // Shown during a recording: the live session stays.
    host.mode.setRecording(Viewmode::RecordingSessionView);
    host.mode.setSessionId(stored);
    // The mode already names the stored session at this point. Only the recording state keeps
    // show() from loading it over the running one.
    w.startSession();
    score(w, 1, 1.0, 5000);
    w.show();
    QCOMPARE(host.loaded.size(), 1);
    QCOMPARE(view(w).coherence->text(), QStringLiteral("1.0"));
    // The window has to be hidden first, so that the next show() is a real change and looks at the
    // mode again, now with no recording.
    w.hide();
    host.mode.setRecording(Viewmode::NotRecording);
    w.show();
    QCOMPARE(host.loaded.size(), 2);
    QCOMPARE(host.loaded.last(), stored);
}

void TstZidezuz::stopStoresVisibility()
{
    FakeHost host;
    NativeWidget w(std::chrono::duration<double>(10), &host);
    QSignalSpy shown(&w, &NativeWidget::showSignal);
    w.show();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.last().first().toBool(), true);
    // Started and stopped while visible, so true is stored. The setting is written when a session
    // ends, not when the window is shown or hidden.
    w.startSession();
    w.stopSession();
    QCOMPARE(host.settings.value(QStringLiteral("ZidezuzInUseAtSessionEnd")), QVariant(true));
    w.hide();
    QCOMPARE(shown.last().first().toBool(), false);
    // Without a session there is no end to store.
    w.stopSession();
    // The window is hidden by now, so a stop that stored anything would have turned this into
    // false.
    QCOMPARE(host.settings.value(QStringLiteral("ZidezuzInUseAtSessionEnd")), QVariant(true));
    w.startSession();
    w.stopSession();
    QCOMPARE(host.settings.value(QStringLiteral("ZidezuzInUseAtSessionEnd")), QVariant(false));
    // Stopping also empties the ring and clears the last score's level, so nothing of the session
    // is left for the next one.
    QCOMPARE(w.eggTimer.filledTicks, 0);
    QCOMPARE(view(w).lastRGBScore, -1);
    // The dialog keeps the size of its view.
    QCOMPARE(w.size(), QSize(IBViewController::kWidth, IBViewController::kHeight));
    QCOMPARE(w.minimumSize(), w.maximumSize());
}

void TstZidezuz::twoWindows()
{
    FakeHost hostA;
    FakeHost hostB;
    NativeWidget a(std::chrono::duration<double>(10), &hostA);
    NativeWidget b(std::chrono::duration<double>(10), &hostB);
    a.reset();
    b.reset();
    ViewGrab::grab(b);
    // The reference for the second window, taken before the first gets any score. The two have
    // separate hosts, so a change here could only come from state shared between the widgets.
    const QImage bBefore = ViewGrab::grab(b);
    for (int k = 1; k <= 12; ++k)
        score(a, 2, 1.6, 5000 * k);
    const QImage aAfter = ViewGrab::grab(a);
    const QImage bAfter = ViewGrab::grab(b);
    QCOMPARE(bAfter, bBefore);
    // All twelve scores are high, so the arc begins with a high tick at position 0.
    QCOMPARE(tickAt(aAfter, a, 0), 2);
    QCOMPARE(tickAt(bAfter, b, 0), -1);
    QCOMPARE(view(a).coherence->text(), QStringLiteral("1.6"));
    QCOMPARE(view(b).coherence->text(), QStringLiteral("0.0"));
    ViewGrab::save(aAfter, QStringLiteral("zidezuz-two-windows-a"));
    ViewGrab::save(bAfter, QStringLiteral("zidezuz-two-windows-b"));
}

void TstZidezuz::images()
{
    FakeHost host;
    host.level = 2;
    NativeWidget live(std::chrono::duration<double>(10), &host);
    live.reset();
    live.startSession();
    // One entry for each of the twenty scores below; the two counts must match.
    const int levels[] = {0, 0, 1, 0, 1, 1, 2, 1, 2, 2, 2, 1, 2, 2, 2, 2, 1, 2, 2, 2};
    int t = 0;
    for (int k = 0; k < 20; ++k) {
        for (int b = 0; b < 6; ++b) {
            // Six beats of 830 ms put the scores 4980 ms apart, close to the usual 5 s. After
            // twenty scores the time is 99.6 s, past the 90 s one view shows.
            t += 830;
            live.onIbi(int(830 + 90 * std::sin(t * 0.00063)), 0, t);
        }
        // The scores climb from 0.6 to 2.31, so the last one just passes the 2.3 at which a fresh
        // level 2 graph ends.
        score(live, levels[k], 0.6 + 0.09 * k, t);
    }
    live.onCurrentTime(t);
    ViewGrab::save(ViewGrab::grab(live), QStringLiteral("zidezuz-live"));

    // Set only after the live window has been grabbed. Both widgets share this host, and the 600 s
    // session gives 600 beats and 119 ratios to draw.
    host.fill = [](SessionData &data) { data = storedSession(600, 212, 1.8f, 2); };
    NativeWidget stored(std::chrono::duration<double>(10), &host);
    stored.sessionRequested(SessionId::create(), false);
    const QImage image = ViewGrab::grab(stored);
    ViewGrab::save(image, QStringLiteral("zidezuz-stored"));
    // The stored curves are drawn in their colours.
    const QRect hrvGraph =
        view(stored).hrv->graphRect().translated(IBViewController::kHrvFrame.topLeft());
    // A count and not an exact picture: more than 100 pixels near the curve's colour show that it
    // was drawn, whatever its exact course. The coherence curve is checked the same way in white.
    QVERIFY(ViewGrab::count(image, hrvGraph, [](QRgb p) {
                return ViewGrab::near(p, ZidezuzColours::heartRate(), 10);
            }) > 100);
    const QRect cotGraph =
        view(stored).cot->graphRect().translated(IBViewController::kCotFrame.topLeft());
    QVERIFY(ViewGrab::count(image, cotGraph,
                            [](QRgb p) { return ViewGrab::near(p, Qt::white, 10); }) > 100);
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstZidezuz)
#include "tst_zidezuz.moc"
