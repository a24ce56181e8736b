// The running assessment offscreen on a test clock: the page layout of both
// kinds, the breathing guide's dots and ball, the heart-rate graph's time
// legend, the pie clock, the sensor watchdog, and beats fed to the session
// through to the finishing step and the stored row (sqlite3).
#include "assessfixture.h"
#include "assessmentrecord.h"
#include "assessmenttable.h"
#include "assessmentview.h"
#include "dialogresponder.h"
#include "documentcontroller.h"
#include "kywidgets.h"
#include "onesession.h"
#include "preferencesmodel.h"
#include "reviewsession.h"
#include "sensormanager.h"
#include "sessionclock.h"
#include "sessionhrvgraph.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "usersettings.h"
#include "virtualsensorfixture.h"
#include "waves.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSqlDatabase>
#include <QtTest>

using namespace KyAssess;

namespace {

// Moves assessment sessions through their states by hand and checks layout, painted pixels,
// warnings and the stored result. Time stands still until a test adds to now, which makes elapsed
// times exact and lets minutes of measurement pass at once. The sensor is silent, so beats reach a
// session through slotRealIbi and pulse samples through slotPpg, called by the tests. A session
// comes from makeSession, leaves calibration through calibrate and is fed by beat;
// slotSessionFinished then plays the end of the device core. The value of now carries over between
// tests, so only differences count.
class ManualClock : public AssessClock
{
public:
    double nowMs() const override { return now; }
    double now = 100000;
};

QString screenshotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    return QStringLiteral(KY_SCREENSHOT_DIR "/") + name;
}

// Rounds to the nearest pixel. Widget coordinates and image pixels agree at a device pixel ratio
// of 1, which the callers rely on.
QColor pixel(const QImage &image, QPointF at)
{
    return image.pixelColor(at.toPoint());
}

QLabel *labelWithText(QWidget *parent, const QString &text)
{
    for (QLabel *label : parent->findChildren<QLabel *>())
        if (label->text() == text)
            return label;
    return nullptr;
}

} // namespace

// init and cleanup rebuild the database, the silent sensor and the page around each test, and a
// function ending in _data supplies the rows for the test of the same name. Tests delete their own
// sessions before cleanup takes the view away.
class TstAssessmentSession : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void hrvLayout_data();
    void hrvLayout();
    void resizedPage_data();
    void resizedPage();
    void guideDots_data();
    void guideDots();
    void timeLegend_data();
    void timeLegend();
    void pulseBlocks_data();
    void pulseBlocks();
    void clockNeverShrinks();
    void watchdog_data();
    void watchdog();
    void lengthAtTheEnd_data();
    void lengthAtTheEnd();
    void excludedBeatHoldsBack();
    void resultRange_data();
    void resultRange();
    void hrvCompletesAndStores();
    void hrvCurveKeepsItsNewestBeats();
    void sensorLock_data();
    void sensorLock();
    void deepBreathingStartsAtABreathEnd_data();
    void deepBreathingStartsAtABreathEnd();

private:
    template <typename Session>
    Session *makeSession();
    // Starts the measurement as the device core's first beats do.
    void calibrate(OneSession *session, double intervalMs);
    void beat(OneSession *session, double intervalMs);
    QString sql(const QString &statement) const { return m_data->sql(statement); }

    ManualClock m_clock;
    // A sensor that opens and sends nothing: the sessions' own device cores
    // start, while the beats come from the test.
    std::unique_ptr<KyTest::VirtualSensorPlug> m_sensor;
    std::unique_ptr<AssessFixture::Database> m_data;
    PreferencesModel *m_prefs = nullptr;
    std::unique_ptr<QScrollArea> m_area;
    // Owned by m_area, which takes over the widget passed to setWidget.
    AssessFixture::CountingView *m_view = nullptr;
};

void TstAssessmentSession::init()
{
    AssessClock::replace(&m_clock);
    m_sensor = std::make_unique<KyTest::VirtualSensorPlug>();
    m_sensor->sensor->setSilent(true);
    m_data = std::make_unique<AssessFixture::Database>(QStringLiteral("session"));
    QVERIFY(m_data->db.isOpen());
    m_prefs = &m_data->prefs;

    m_area = std::make_unique<QScrollArea>();
    // Without a frame and scroll bars the viewport is the full 1100 by 700, which the expected
    // rectangles are based on.
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->resize(1100, 700);
    m_view = new AssessFixture::CountingView;
    m_data->attach(*m_view);
    m_area->setWidget(m_view);
    m_area->show();
}

// Deleting the scroll area deletes the view in it, which comes first because the view is attached
// to the database. m_prefs is cleared before the object it points into goes away.
void TstAssessmentSession::cleanup()
{
    m_area.reset();
    m_prefs = nullptr;
    m_data.reset();
    m_sensor.reset();
    AssessClock::replace(nullptr);
}

// Returns a session that is set up and still idle, or null when setup refuses. Pending events are
// processed so that layout and show events have taken effect before geometry or pixels are read.
// The caller owns the session.
template <typename Session>
Session *TstAssessmentSession::makeSession()
{
    auto *session = new Session(m_view);
    if (!session->setup()) {
        delete session;
        return nullptr;
    }
    QCoreApplication::processEvents();
    return session;
}

// Lets one interval pass and then delivers the beat that ends it. With 923 ms the clock takes 18
// steps of 50 ms, each followed by a session tick, and then jumps the last 23 ms. With 1000 ms
// there are 19 ticks, as the strict comparison keeps a tick from falling on the beat. The beat
// carries whole milliseconds: 833.33 becomes 833, while the clock moves by the full interval.
void TstAssessmentSession::beat(OneSession *session, double intervalMs)
{
    // The session tick runs every 50 ms of the test clock between beats.
    const double end = m_clock.now + intervalMs;
    while (m_clock.now + 50 < end) {
        m_clock.now += 50;
        session->slotSessionTimer();
    }
    m_clock.now = end;
    session->slotRealIbi(int(intervalMs), 0, 0);
}

// Enters calibration directly, without the start button, reports a ready USB pulse sensor and
// feeds equal beats until the session moves on: to Measuring for HRV, to Preparing for deep
// breathing. After six beats it gives up without an error, so the caller has to check the state.
void TstAssessmentSession::calibrate(OneSession *session, double intervalMs)
{
    session->enterState(OneSession::Calibrating);
    session->slotIbiReady(Merivo::kSuccess, Merivo::kSensorUsbPulse);
    for (int i = 0; i < 6 && session->state == OneSession::Calibrating; ++i)
        beat(session, intervalMs);
}

void TstAssessmentSession::hrvLayout_data()
{
    QTest::addColumn<bool>("hidePulse");
    QTest::newRow("with pulse") << false;
    QTest::newRow("pulse hidden") << true;
}

void TstAssessmentSession::hrvLayout()
{
    QFETCH(bool, hidePulse);
    m_prefs->set(QStringLiteral("AssessHidePulse"), hidePulse);
    HRVSession *session = makeSession<HRVSession>();
    QVERIFY(session);
    QCOMPARE(session->objectName(), QStringLiteral("HRVSession"));
    QCOMPARE(session->picture->geometry(), QRect(110, 35, 100, 100));
    QCOMPARE(session->hrvGraph->geometry(), QRect(110, 284, 865, 205));
    QCOMPARE(session->band->pos(), QPoint(0, 264));
    QLabel *title = labelWithText(session, QStringLiteral("Heart Rate Variability (HRV)"));
    QVERIFY(title);
    QCOMPARE(title->pos(), QPoint(110, 244));
    QVERIFY(labelWithText(session, QStringLiteral("Breathe normally")));
    QVERIFY(session->backButton);
    QCOMPARE(session->backButton->pos(), QPoint(15, 5));
    QCOMPARE(session->state, OneSession::Idle);
    // A QRect's bottom is top + height - 1, so the pulse graph ends at 493 + 80 - 1 = 572 and
    // needs 632 with the margin. Without it the heart-rate graph ends at 488 and needs 548. Both
    // stay under the minimum of 705.
    if (hidePulse) {
        QVERIFY(!session->pulseGraph);
        QCOMPARE(session->height(), qMax(705, session->hrvGraph->geometry().bottom() + 60));
    } else {
        QVERIFY(session->pulseGraph);
        QCOMPARE(session->pulseGraph->geometry(), QRect(150, 493, 825, 80));
        // The 825 pixels show 15 s, or 55 pixels per second, and at 350 samples per second each
        // sample is about 0.157 pixels wide.
        QCOMPARE(session->pulseGraph->pixelsPerSample, 825.0 / 15 / 350);
        QCOMPARE(session->height(), qMax(705, session->pulseGraph->geometry().bottom() + 60));
    }

    session->enterState(OneSession::Calibrating);
    QVERIFY(session->clock);
    // The clock is a child of the view, not of the session, so its rectangle is in view
    // coordinates.
    QCOMPARE(session->clock->parentWidget(), static_cast<QWidget *>(m_view));
    QCOMPARE(session->clock->geometry(), QRect(110, 154, 80, 80));
    QVERIFY(session->warning);
    delete session;
}

void TstAssessmentSession::resizedPage_data()
{
    QTest::addColumn<bool>("hidePulse");
    QTest::newRow("with pulse") << false;
    QTest::newRow("pulse hidden") << true;
}

void TstAssessmentSession::resizedPage()
{
    QFETCH(bool, hidePulse);
    m_prefs->set(QStringLiteral("AssessHidePulse"), hidePulse);
    HRVSession *session = makeSession<HRVSession>();
    QVERIFY(session);
    const QSize before = session->size();
    // The page becomes 900 wide: the graphs follow its proportions.
    m_view->pageSize = QSize(900, 700);
    session->on_resize(QSize(900, 700));
    // The left edge stays at a tenth of the page width, 110 of 1100 and 90 of 900, while top and
    // height are kept. The pulse graph begins 40 pixels further right and shares the right edge:
    // 90 + 715 = 130 + 675 = 805.
    QCOMPARE(session->hrvGraph->geometry(), QRect(90, 284, 715, 205));
    if (hidePulse) {
        QVERIFY(!session->pulseGraph);
        // Only the heart-rate graph moves.
        QCOMPARE(session->size(), before);
    } else {
        QCOMPARE(session->pulseGraph->geometry(), QRect(130, 493, 675, 80));
        QCOMPARE(session->pulseGraph->pixelsPerSecond, 675.0 / 15);
        QCOMPARE(session->size(), QSize(900, qMax(700, 572 + 60)));
        QCOMPARE(m_view->height(), session->height());
    }
    delete session;
}

void TstAssessmentSession::guideDots_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<double>("progress");

    QTest::newRow("idle") << int(OneSession::Idle) << 0.0;
    QTest::newRow("calibrating") << int(OneSession::Calibrating) << 0.0;
    QTest::newRow("preparing") << int(OneSession::Preparing) << 0.3;
    QTest::newRow("measuring") << int(OneSession::Measuring) << 0.3;
}

void TstAssessmentSession::guideDots()
{
    QFETCH(int, state);
    QFETCH(double, progress);
    // A page high enough for the guide and both graphs at their proportions.
    m_area->resize(1100, 900);
    m_view->pageSize = QSize(1100, 900);
    m_view->resize(m_view->pageSize);
    OneMinuteDeepSession *session = makeSession<OneMinuteDeepSession>();
    QVERIFY(session);
    Waves *waves = session->waves;
    // Assigning the field skips what enterState does on entry, so only the painting depends on the
    // state here.
    session->state = OneSession::State(state);
    waves->progress = progress;
    // 73 * 0.3 = 21.9 rounds to 22. The cap of 73 is one more than the last dot index, 72, so at
    // full progress the index lies past the last dot.
    waves->ballIndex = qMin(73, int(std::lround(73 * progress)));
    const QImage image = waves->grab().toImage();
    QCOMPARE(waves->dotCount(), 73);
    QCOMPARE(waves->dots.first().center(), QPointF(110, 525));
    QCOMPARE(waves->yValues(Waves::WaterLine), 405.0);
    QCOMPARE(session->hrvGraph->y(), int(waves->yValues(Waves::WhiteLine) + 40));

    const QColor white(Qt::white);
    const QColor water(QStringLiteral("#4195DB"));
    const QColor dot(QStringLiteral("#569DDB"));
    const QColor trail(QStringLiteral("#9FC9EA"));
    auto at = [&](int i) { return pixel(image, waves->dots[i].center()); };
    switch (OneSession::State(state)) {
    case OneSession::Idle:
        QCOMPARE(at(0), white);
        QCOMPARE(at(1), water);
        QCOMPARE(at(72), water);
        break;
    case OneSession::Calibrating:
        for (int i = 0; i < 73; ++i)
            QCOMPARE(at(i), dot);
        break;
    case OneSession::Preparing:
    case OneSession::Measuring: {
        const QColor passed = state == OneSession::Measuring ? trail : dot;
        QCOMPARE(waves->ballIndex, 22);
        // With ballIndex 22 the white ball covers dot 21. The dots before it take the trail colour
        // only while measuring; in the preparing stage they look like those ahead.
        for (int i = 0; i <= 20; ++i)
            QCOMPARE(at(i), passed);
        QCOMPARE(at(21), white);
        QCOMPARE(at(22), dot);
        QCOMPARE(at(72), dot);
        break;
    }
    default:
        QFAIL("no such row");
    }
    if (state == OneSession::Preparing)
        QVERIFY(
            m_view->grab().save(screenshotPath(QStringLiteral("assessment-deep-preparing.png"))));
    delete session;
}

void TstAssessmentSession::timeLegend_data()
{
    QTest::addColumn<bool>("hrv");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QList<int>>("ticks");
    QTest::addColumn<QList<int>>("absent");

    QTest::newRow("HRV at the start")
        << true << 0.0 << QList<int>{30, 60, 90, 120, 150} << QList<int>{180};
    QTest::newRow("deep breathing at the start")
        << false << 0.0 << QList<int>{30, 60} << QList<int>{90};
}

void TstAssessmentSession::timeLegend()
{
    QFETCH(bool, hrv);
    QFETCH(double, seconds);
    QFETCH(QList<int>, ticks);
    OneSession *session = hrv ? static_cast<OneSession *>(makeSession<HRVSession>())
                              : makeSession<OneMinuteDeepSession>();
    QVERIFY(session);
    session->state = OneSession::Measuring;
    session->measurementClock.restart();
    m_clock.now += seconds * 1000;
    const HrvRects r = session->hrvGraphRect();
    // The number of seconds that the plot's width stands for, so width / w converts seconds to
    // pixels. Were it 160 s on 800 pixels, the 30 s line would be 150 pixels from the left edge.
    const double w = session->hrvGraphWidthElapsedT();
    const QImage image = session->hrvGraph->grab().toImage();
    const int y = r.plot.top() + r.plot.height() / 3;
    const QColor background = pixel(image, QPointF(r.plot.left() + 12, y));
    // A line position that is not a whole pixel can be painted in either neighbouring column, so
    // the one to the left counts too.
    auto drawnAt = [&](int s) {
        const int x = int(r.plot.left() + r.plot.width() / w * s);
        return pixel(image, QPointF(x, y)) != background ||
               pixel(image, QPointF(x - 1, y)) != background;
    };
    for (int s : ticks)
        QVERIFY2(drawnAt(s), qPrintable(QString::number(s)));
    // Nothing after the last tick up to the plot's right edge.
    const int after = int(r.plot.left() + r.plot.width() / w * ticks.last()) + 3;
    for (int x = after; x < r.plot.right(); ++x)
        QVERIFY2(pixel(image, QPointF(x, y)) == background, qPrintable(QString::number(x)));
    delete session;
}

void TstAssessmentSession::pulseBlocks_data()
{
    QTest::addColumn<QList<int>>("zeroAt");
    QTest::addColumn<int>("elements");

    // Each block holds 15 samples; -1 marks a full block.
    QTest::newRow("first block full") << QList<int>{-1} << 15;
    // The five samples before the zero are drawn and the nine after it are dropped. A zero in a
    // later block leaves the earlier one whole: 15 + 3 = 18.
    QTest::newRow("zero as sixth sample") << QList<int>{5} << 5;
    QTest::newRow("zero in a later block") << QList<int>{-1, 3} << 18;
}

void TstAssessmentSession::pulseBlocks()
{
    QFETCH(QList<int>, zeroAt);
    QFETCH(int, elements);
    HRVSession *session = makeSession<HRVSession>();
    QVERIFY(session);
    PulseGraph *graph = session->pulseGraph;
    for (int zero : zeroAt) {
        QVector<qint32> samples(15, 500);
        if (zero >= 0)
            samples[zero] = 0;
        session->slotPpg(QByteArray(reinterpret_cast<const char *>(samples.constData()),
                                    samples.size() * int(sizeof(qint32))),
                         0);
    }
    QCOMPARE(graph->path.elementCount(), elements);
    // 500 is half the plot's height above its bottom.
    QCOMPARE(graph->path.elementAt(0).y, 20 + 60 - 30.0);

    // A long run scrolls: the curve never grows beyond one width of samples.
    QVector<qint32> block(15, 700);
    const QByteArray bytes(reinterpret_cast<const char *>(block.constData()), 60);
    // 600 blocks are 9000 samples, about 1414 pixels at 825 / 15 / 350 pixels each, well over the
    // graph's width of 825. Some 5250 samples fit, and the check below tolerates two more.
    for (int i = 0; i < 600; ++i)
        session->slotPpg(bytes, 0);
    QVERIFY(graph->path.currentPosition().x() <= graph->width());
    QVERIFY(graph->path.elementCount() <= graph->width() / graph->pixelsPerSample + 2);
    QVERIFY(graph->path.elementAt(0).x >= 0);
    delete session;
}

void TstAssessmentSession::clockNeverShrinks()
{
    m_prefs->set(QStringLiteral("HrvAssessmentDuration"), 10);
    HRVSession *session = makeSession<HRVSession>();
    QVERIFY(session);
    session->enterState(OneSession::Calibrating);
    SessionClock *clock = session->clock;
    QCOMPARE(clock->minutes, 10.0);
    session->state = OneSession::Measuring;
    session->measurementClock.restart();
    m_clock.now += 60000;
    // The last counted beat is placed at the present moment, so no stall is seen and the full
    // minute counts: 60 s of 10 minutes is 0.1.
    session->lastGoodBeatMs = 60000;
    // Grabbing paints the clock, and painting is what brings fraction up to date.
    clock->grab();
    QCOMPARE(clock->fraction, 0.1);
    // On the 80 by 80 clock (48, 20) is 8 right of and 20 above the centre, about 22 degrees past
    // twelve and inside the 36 degrees that 0.1 fills. (20, 40) is straight left of the centre, at
    // 270 degrees.
    const QImage filled = clock->grab().toImage();
    // A quarter past on the pie is blue, three quarters is not yet.
    QCOMPARE(pixel(filled, QPointF(48, 20)), QColor(QStringLiteral("#4195DB")));
    QVERIFY(pixel(filled, QPointF(20, 40)) != QColor(QStringLiteral("#4195DB")));

    // A stall of more than 1.2 s without a counted beat holds the pie.
    m_clock.now += 5000;
    // 65 s have passed but the last counted beat was at 60 s, so the pie stays at 0.1 and does not
    // go on to 0.108.
    clock->grab();
    QCOMPARE(clock->fraction, 0.1);
    // A restarted measurement clock does not run it back.
    session->measurementClock.restart();
    // With both values at zero there is no stall, and the fraction would fall to 0 if the pie did
    // not keep what it had reached.
    session->lastGoodBeatMs = 0;
    clock->grab();
    QCOMPARE(clock->fraction, 0.1);
    QVERIFY(m_view->grab().save(screenshotPath(QStringLiteral("assessment-hrv-measuring.png"))));
    delete session;
}

void TstAssessmentSession::watchdog_data()
{
    QTest::addColumn<int>("firstSamples");
    QTest::addColumn<int>("secondSamples");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");

    const QString none = QStringLiteral("No Sensor Detected. Please adjust sensor or restart.");
    const QString poor = QStringLiteral(
        "Sensor detected, but poor pulse readings. Please adjust sensor or restart.");
    QTest::newRow("silent sensor") << 0 << 0 << none << none;
    QTest::newRow("samples but no beats") << 30 << 60 << QString() << poor;
}

// Calls the timer's slot by hand at 8 s and 16 s of test time. The first call can only warn, as 10
// s without a beat are not over yet; the second also ends the session. ppgCount decides the text:
// without samples no sensor is reported, while samples without beats show nothing at first and a
// poor pulse the second time.
void TstAssessmentSession::watchdog()
{
    QFETCH(int, firstSamples);
    QFETCH(int, secondSamples);
    QFETCH(QString, firstText);
    QFETCH(QString, secondText);
    HRVSession *session = makeSession<HRVSession>();
    QVERIFY(session);
    session->enterState(OneSession::Calibrating);
    Warning *warning = session->warning;
    QVERIFY(warning);
    QCOMPARE(warning->timer.interval(), 8000);

    m_clock.now += 8000;
    session->ppgCount = firstSamples;
    warning->slotTimer();
    QCoreApplication::processEvents();
    QCOMPARE(m_view->sensorProblem, 0);
    QCOMPARE(session->hrvGraph->message ? session->hrvGraph->message->text() : QString(),
             firstText);
    if (session->hrvGraph->message)
        QCOMPARE(session->hrvGraph->message->pos(), QPoint(50, 10));

    m_clock.now += 8000;
    session->ppgCount = secondSamples;
    warning->slotTimer();
    QVERIFY(session->hrvGraph->message);
    QCOMPARE(session->hrvGraph->message->text(), secondText);
    QCOMPARE(session->hrvGraph->message->palette().color(QPalette::WindowText), QColor(Qt::white));
    // No beat in more than 10 s: the session is ended.
    QCoreApplication::processEvents();
    QCOMPARE(m_view->sensorProblem, 3);
    QVERIFY(session->coreStopping);
    delete session;
}

void TstAssessmentSession::lengthAtTheEnd_data()
{
    QTest::addColumn<double>("lastBeat");
    QTest::addColumn<double>("lengthMs");
    QTest::addColumn<int>("state");

    QTest::newRow("56,049 ms is too short") << 1049.0 << 60000.0 << int(OneSession::Done);
    QTest::newRow("56,050 ms is reviewed") << 1050.0 << 65000.0 << int(OneSession::Reviewing);
}

// 55 beats of 1000 ms plus the last one make 56,049 or 56,050 ms. That single millisecond lifts
// lengthMs from 60000 to 65000 and turns Done into Reviewing.
void TstAssessmentSession::lengthAtTheEnd()
{
    QFETCH(double, lastBeat);
    QFETCH(double, lengthMs);
    QFETCH(int, state);
    HRVSession *session = makeSession<HRVSession>();
    QVERIFY(session);
    calibrate(session, 1000);
    QCOMPARE(session->state, OneSession::Measuring);
    // Counts the beats in the record, so it does not matter how many of the calibration beats were
    // kept.
    while (session->record->beats.size() < 55)
        beat(session, 1000);
    beat(session, lastBeat);
    session->slotSessionFinished();
    QCOMPARE(session->lengthMs, lengthMs);
    QCOMPARE(int(session->state), state);
    QCoreApplication::processEvents();
    if (state == OneSession::Done) {
        QCOMPARE(m_view->finished, 1);
        QVERIFY(!session->clock);
    } else {
        // Under 64 s of valid beats the SDK computes nothing and keeps no
        // beats: no review opens, the card closes the session, and Save
        // keeps such a record out of the table.
        QCOMPARE(session->record->type(), Merivo::kAssessmentNotComputed);
        QVERIFY(!session->review);
        QCOMPARE(m_view->finished, 1);
        QPushButton save;
        save.setProperty("type", 5);
        session->on_Button(&save);
    }
    QCOMPARE(sql(QStringLiteral("select count(*) from Assessment")), QStringLiteral("0"));
    delete session;
}

void TstAssessmentSession::excludedBeatHoldsBack()
{
    OneMinuteDeepSession *session = makeSession<OneMinuteDeepSession>();
    QVERIFY(session);
    calibrate(session, 923);
    QCOMPARE(session->state, OneSession::Preparing);
    for (int i = 0; i < 3; ++i)
        beat(session, 923);
    const double good = session->goodSeconds;
    // Progress is a fraction of 60 s. Counting the whole long beat would add 2.5 / 60, about
    // 0.042, while the limit checked at the end is 1.3 / 60, about 0.022.
    const double progress = session->waves->progress;
    // 2500 ms after a run of 923 ms is marked as an artifact. The beat stays in the record, but
    // its 2.5 s go to artifactSeconds and not to goodSeconds.
    beat(session, 2500);
    const Merivo::ibi_t &stored = session->record->beats.last();
    QCOMPARE(stored.ibi, 2500.0);
    QCOMPARE(int(stored.artifact), 1);
    QCOMPARE(stored.type, 0);
    QCOMPARE(session->artifactSeconds, 2.5);
    QCOMPARE(session->goodSeconds, good);
    // The guide stood still for the 2.5 s without a counted beat.
    QVERIFY(session->waves->progress - progress < 1.3 / 60);
    delete session;
}

void TstAssessmentSession::resultRange_data()
{
    QTest::addColumn<QList<double>>("intervals");
    QTest::addColumn<int>("minBpm");
    QTest::addColumn<int>("maxBpm");

    // One beat at 55 bpm followed by 70 at 72 bpm. The single slow beat, delivered while still
    // calibrating, pulls the lower bound to 50, and 72 is rounded up to 80.
    QList<double> faster{60000.0 / 55};
    for (int i = 0; i < 70; ++i)
        faster << 60000.0 / 72;
    QTest::newRow("first beat 55 bpm") << faster << 50 << 80;
    // Exactly 60 stays the lower bound, and the upper bound is a full step of ten above it.
    QTest::newRow("steady 60 bpm") << QVector<double>(70, 1000.0).toList() << 60 << 70;
}

void TstAssessmentSession::resultRange()
{
    QFETCH(QList<double>, intervals);
    QFETCH(int, minBpm);
    QFETCH(int, maxBpm);
    HRVSession *session = makeSession<HRVSession>();
    QVERIFY(session);
    session->enterState(OneSession::Calibrating);
    // Both lists last longer than the 56.05 s needed for a review: 1.09 + 70 * 0.833 is about 59.4
    // s, and 70 beats of 1 s are 70 s.
    for (double interval : intervals)
        beat(session, interval);
    session->slotSessionFinished();
    QCOMPARE(session->state, OneSession::Reviewing);
    QCOMPARE(session->minBpm, minBpm);
    QCOMPARE(session->maxBpm, maxBpm);
    delete session;
}

// A run longer than the graph's window, whose curve is rebuilt (a resize,
// a change of the rate range): the newest beat stays at the plot's right
// edge, and the curve goes on scrolling from there.
void TstAssessmentSession::hrvCurveKeepsItsNewestBeats()
{
    m_prefs->set(QStringLiteral("HrvAssessmentDuration"), 10);
    HRVSession *session = makeSession<HRVSession>();
    QVERIFY(session);
    calibrate(session, 1000);
    QCOMPARE(session->state, OneSession::Measuring);
    SessionHrvGraph *graph = session->hrvGraph;
    const double window = session->hrvGraphWidthElapsedT();
    // One beat a second fills the window and runs 60 s beyond it. Grabbing at every tenth beat
    // paints the curve while it grows.
    for (int i = 0; i < int(window) + 60 && session->state == OneSession::Measuring; ++i) {
        beat(session, 1000);
        if (i % 10 == 0)
            graph->grab();
    }
    QCOMPARE(session->state, OneSession::Measuring);
    graph->resize(graph->width() - 20, graph->height());
    graph->grab();
    const HrvRects r = session->hrvGraphRect();
    // Pixels per second, so 2 * step lets the curve end up to two beats of 1 s away from the edge.
    const double step = r.plot.width() / window;
    QVERIFY2(qAbs(graph->path.currentPosition().x() - r.plot.right()) <= 2 * step,
             qPrintable(QString::number(graph->path.currentPosition().x())));
    for (int i = 0; i < 5; ++i)
        beat(session, 1000);
    graph->grab();
    QVERIFY2(qAbs(graph->path.currentPosition().x() - r.plot.right()) <= 2 * step,
             qPrintable(QString::number(graph->path.currentPosition().x())));
    delete session;
}

void TstAssessmentSession::hrvCompletesAndStores()
{
    m_prefs->set(QStringLiteral("HrvAssessmentDuration"), 2);
    HRVSession *session = makeSession<HRVSession>();
    QVERIFY(session);
    calibrate(session, 923);
    QCOMPARE(session->state, OneSession::Measuring);
    // Ends at the first beat that brings the counted time to 120 s. A beat adds 0.923 s, which is
    // why the total stays below 121.
    while (session->state == OneSession::Measuring)
        beat(session, 923);
    QCOMPARE(session->state, OneSession::Reviewing);
    QVERIFY(session->coreStopping);
    QVERIFY(session->goodSeconds >= 120);
    QVERIFY(session->goodSeconds < 121);

    // The device core's end: computed and stored at once.
    session->slotSessionFinished();
    QVERIFY(session->review);
    QCOMPARE(session->record->type(), Merivo::kAssessmentHrv);
    const QStringList row =
        sql(QStringLiteral("select Type, Duration >= 120, abs(meanBPM - 65) <= 2, LimitsVersion, "
                           "Age, Gender, ValuesForThisAge, SessionUuid from Assessment"))
            .split(QLatin1Char('|'));
    QCOMPARE(row.mid(0, 7), QStringList({"2", "1", "1", "3.0", "40", "1", "40,7.67,17.84,28"}));
    QCOMPARE(row.value(7), session->record->sessionId.toString());
    delete session;
}

void TstAssessmentSession::deepBreathingStartsAtABreathEnd_data()
{
    QTest::addColumn<double>("interval");
    // One dot takes 60 / 73 = 0.822 s, so the ball is past dot 11 from 9.04 to 9.86 s and past dot
    // 22 from 18.08 to 18.90 s. Counted from the start of the stage, beats 923 ms apart hit the
    // first stretch at 9.23 s. Those 1110 ms apart fall at 8.88 and 9.99 s, miss it, and hit the
    // second at 18.87 s.
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    // Seconds into the stage while the ball stands past the dot.
    QTest::newRow("past dot 11") << 923.0 << 9.04 << 9.86;
    // Beats that step over dot 11's stretch wait for dot 22's.
    QTest::newRow("past dot 22") << 1110.0 << 18.08 << 18.90;
}

void TstAssessmentSession::deepBreathingStartsAtABreathEnd()
{
    QFETCH(double, interval);
    QFETCH(double, from);
    QFETCH(double, to);
    OneMinuteDeepSession *session = makeSession<OneMinuteDeepSession>();
    QVERIFY(session);
    calibrate(session, interval);
    QCOMPARE(session->state, OneSession::Preparing);
    double decidingProgress = 0;
    while (session->state == OneSession::Preparing) {
        // Read before the beat, this is the position noted at the previous one. After the loop it
        // therefore holds the value that led to the switch to Measuring.
        decidingProgress = session->waves->progressAtBeat;
        beat(session, interval);
        // Ends the loop with a failure if the guide runs through without the measurement starting.
        QVERIFY(decidingProgress < 1);
    }
    QCOMPARE(session->state, OneSession::Measuring);
    // The beat after the ball passed the dot.
    QVERIFY2(decidingProgress * 60 >= from && decidingProgress * 60 <= to,
             qPrintable(QString::number(decidingProgress * 60)));
    // The index of the first measured beat. The beats before it stay in the record.
    const int start = session->measurementStart;
    QCOMPARE(start, session->record->beats.size());
    // 60 to 70 in both rows, although 1110 ms is 54 bpm: the beats of the preparing stage do not
    // widen the range with which the measurement starts.
    QCOMPARE(session->minBpm, 60);
    QCOMPARE(session->maxBpm, 70);

    while (session->state == OneSession::Measuring)
        beat(session, interval);
    QCOMPARE(session->state, OneSession::Reviewing);
    QVERIFY(session->goodSeconds > 60);
    session->slotSessionFinished();
    QVERIFY(!session->waves);
    QCOMPARE(session->record->type(), Merivo::kAssessmentDeepBreathing);
    // Stored at completion, before Done.
    const QStringList row = sql(QStringLiteral("select Type, Duration, LiveIBI from Assessment"))
                                .split(QLatin1Char('|'));
    QCOMPARE(row.value(0), QStringLiteral("1"));
    QVERIFY2(qAbs(row.value(1).toDouble() - 60) <= 2, qPrintable(row.value(1)));
    QVERIFY(row.value(2).startsWith(QString::number(interval)));
    QCOMPARE(m_view->finished, 0);
    delete session;
}

void TstAssessmentSession::sensorLock_data()
{
    QTest::addColumn<bool>("heldAtSetup");
    QTest::addColumn<bool>("takenBeforeStart");

    QTest::newRow("free") << false << false;
    QTest::newRow("held by another window at setup") << true << false;
    QTest::newRow("taken by another window after setup") << false << true;
}

// The lock belongs to one window at a time. Held by another at setup, it makes setup fail before a
// graph exists; taken between setup and start, it leaves the session idle without a watchdog.
// Either way one message box appears and the other window keeps its lock.
void TstAssessmentSession::sensorLock()
{
    QFETCH(bool, heldAtSetup);
    QFETCH(bool, takenBeforeStart);
    DocumentController own(m_data->dir.filePath(QStringLiteral("own.kydb")), nullptr);
    DocumentController other(m_data->dir.filePath(QStringLiteral("other.kydb")), nullptr);
    m_view->controller = &own;
    SensorManager *sensors = SensorManager::getInstance();
    QVERIFY(!sensors->getSemaphoreDatabaseLock());
    KyTest::DialogResponder responder;
    // The answer must be waiting before the message box opens, because a modal box blocks the test
    // until it is closed.
    if (heldAtSetup || takenBeforeStart)
        responder.answer(QMessageBox::Ok);

    if (heldAtSetup) {
        QVERIFY(sensors->takeSensorLock(&other));
        // Created directly and not through makeSession, which would delete the refused session
        // before it can be looked at.
        auto *session = new HRVSession(m_view);
        QVERIFY(!session->setup());
        QVERIFY(!session->hrvGraph);
        delete session;
    } else {
        HRVSession *session = makeSession<HRVSession>();
        QVERIFY(session);
        if (takenBeforeStart)
            QVERIFY(sensors->takeSensorLock(&other));
        QPushButton start;
        start.setProperty("type", 0);
        session->on_Button(&start);
        if (takenBeforeStart) {
            QCOMPARE(session->state, OneSession::Idle);
            QVERIFY(!session->warning);
        } else {
            QCOMPARE(session->state, OneSession::Calibrating);
            QCOMPARE(sensors->getSemaphoreDatabaseLock(), &own);
        }
        delete session;
    }
    // A session frees the lock only when its own window holds it.
    QCOMPARE(sensors->getSemaphoreDatabaseLock(),
             heldAtSetup || takenBeforeStart ? &other : nullptr);
    // Both controllers end with this function while the manager and the view live on, so neither
    // may keep a pointer to them.
    sensors->setSemaphoreDatabaseLock(nullptr);
    m_view->controller = nullptr;
    QCOMPARE(responder.pendingAnswers(), 0);
    QCOMPARE(responder.unexpectedCount(), 0);
    if (heldAtSetup || takenBeforeStart) {
        QCOMPARE(responder.seen().size(), 1);
        QCOMPARE(responder.seen().first().text,
                 QStringLiteral("Another Database Session Already Running"));
    }
}

QTEST_MAIN(TstAssessmentSession)
#include "tst_assessmentsession.moc"
