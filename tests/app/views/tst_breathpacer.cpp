#include "breathpacer.h"
#include "kytimer.h"
#include "paintspy.h"
#include "panesfixture.h"
#include "splitters.h"
#include "userclass.h"
#include "viewmode.h"
#include "widgetstyle.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

QImage ledImage(const char *name)
{
    return KyPixmap(QStringLiteral(":/kyronaQt/resources/breath/mac/") + QLatin1String(name))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The LED place that the lit LED holds after `ticks` ticks from the start:
// four ticks per place, down from 0 to 14 and back up.
int expectedIndex(int ticks)
{
    const int move = (ticks / BreathPacer::kSubSteps) % 28;
    return move <= 14 ? move : 28 - move;
}

// A started pacer whose own timer is held, so the test drives every tick.
void startHeld(BreathPacer *pacer)
{
    pacer->start();
    QVERIFY(pacer->stepTimer());
    pacer->stepTimer()->stop();
}

} // namespace

class TestBreathPacer : public QObject
{
    Q_OBJECT
private slots:
    void geometry();
    void markerTextRunsDownwards();
    void sweep();
    void labelSplitLine_data();
    void labelSplitLine();
    void tickInterval_data();
    void tickInterval();
    void buttons_data();
    void buttons();
    void dialogOk();
    void dialogCancel_data();
    void dialogCancel();
    void runControl();
    void tickRepaintsOnlyMovingLeds();
    void screenshotRunning();
};

void TestBreathPacer::geometry()
{
    PanesFixture f;
    QVERIFY(f.window);
    auto *marker = new BreathMarker(f.window, QStringLiteral("Breathe"));
    auto *pacer = new BreathPacer(f.window, marker);
    QCOMPARE(pacer->size(), QSize(59, 349));
    QCOMPARE(pacer->minimumSize(), QSize(59, 349));
    QCOMPARE(pacer->maximumSize(), QSize(59, 1024));
    QCOMPARE(marker->size(), QSize(15, 349));
    QCOMPARE(marker->maximumSize(), QSize(15, 1024));

    // The fifteen fixed LEDs are plain image labels down the column.
    QList<QLabel *> leds;
    for (QLabel *label : pacer->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->metaObject() == &QLabel::staticMetaObject &&
            !label->pixmap(Qt::ReturnByValue).isNull())
            leds.append(label);
    }
    QCOMPARE(leds.size(), BreathPacer::kLedCount);
    std::sort(leds.begin(), leds.end(), [](QLabel *a, QLabel *b) { return a->y() < b->y(); });
    for (int i = 0; i < leds.size(); ++i) {
        QCOMPARE(leds.at(i)->geometry(), QRect(16, 37 + 11 * i, 28, 8));
        QCOMPARE(BreathPacer::ledPlace(i), QPoint(16, 37 + 11 * i));
    }

    // Both buttons 16 below the column, centred at a third and two thirds.
    const QRect faster = pacer->fasterButton()->geometry();
    const QRect slower = pacer->slowerButton()->geometry();
    QCOMPARE(faster.top(), 218);
    QCOMPARE(slower.top(), 218);
    QCOMPARE(faster.x(), 59 / 3 - faster.width() / 2);
    QCOMPARE(slower.x(), 59 - 59 / 3 - slower.width() / 2);
    QCOMPARE(pacer->fasterButton()->toolTip(), QStringLiteral("Breathe faster"));
    QCOMPARE(pacer->slowerButton()->toolTip(), QStringLiteral("Breathe slower"));
    QVERIFY(pacer->fasterButton()->isFlat());
    QCOMPARE(pacer->fasterButton()->iconSize(), QSize(15, 16));
    delete pacer;
    delete marker;

    // The window's own pacer and marker stand beside the HRV graph and take
    // the height of the top pane's frame, once that is at least their own.
    X *wrapper = f.window->splitters->wrapper();
    QVERIFY(wrapper);
    f.window->resize(980, 900);
    QVERIFY(QTest::qWaitFor([&] { return wrapper->height() > 400; }));
    QCOMPARE(f.window->breathPacer->parentWidget(), wrapper);
    QCOMPARE(f.window->breathPacer->width(), 59);
    QCOMPARE(f.window->breathPacer->height(), wrapper->height());
    QCOMPARE(f.window->breathMarker->width(), 15);
    QCOMPARE(f.window->breathMarker->height(), wrapper->height());
}

void TestBreathPacer::markerTextRunsDownwards()
{
    PanesFixture f;
    QVERIFY(f.window);
    BreathMarker *marker = f.window->breathMarker;
    QVERIFY(!marker->isHidden());
    const QImage image = marker->grab().toImage().convertToFormat(QImage::Format_ARGB32);

    QLabel probe;
    WidgetStyle(&probe, WidgetStyle::Plain, 13, QColor(0x78, 0x78, 0x78), nullptr, 0);
    const int start = QFontMetrics(probe.font()).horizontalAdvance(QStringLiteral("BBBBBB"));

    // Text pixels are the dark ones inside the panel's edge.
    int count = 0;
    int top = image.height();
    int bottom = 0;
    for (int y = 1; y < image.height() - 1; ++y) {
        for (int x = 1; x < image.width() - 1; ++x) {
            if (qGray(image.pixel(x, y)) < 200) {
                ++count;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    QVERIFY(count > 20);
    QVERIFY2(top >= start,
             qPrintable(QStringLiteral("text from %1, expected from %2").arg(top).arg(start)));
    // "Breathe" along the column is far longer than the marker is wide.
    QVERIFY(bottom - top > 3 * marker->width());
}

void TestBreathPacer::sweep()
{
    PanesFixture f;
    QVERIFY(f.window);
    BreathPacer *pacer = f.window->breathPacer;
    startHeld(pacer);
    QCOMPARE(pacer->ledIndex(), 0);
    QVERIFY(pacer->goingDown());
    QCOMPARE(pacer->label(PacerLabel::Hot)->pos(), QPoint(16, 37));
    QCOMPARE(pacer->label(PacerLabel::Bright)->pos(), QPoint(-50, -50));
    QCOMPARE(pacer->label(PacerLabel::Dim)->pos(), QPoint(-50, -50));
    QCOMPARE(pacer->label(PacerLabel::Next)->pos(), QPoint(16, 48));

    for (int tick = 1; tick <= 2 * 112; ++tick) {
        pacer->next();
        QCOMPARE(pacer->ledIndex(), expectedIndex(tick));
        QCOMPARE(pacer->subStep(), tick % 4);
        const int index = pacer->ledIndex();
        // The direction turns on reaching either end.
        const bool down = (tick % 112) < 56;
        QCOMPARE(pacer->goingDown(), down);
        const int d = down ? 1 : -1;
        QCOMPARE(pacer->label(PacerLabel::Hot)->pos(), BreathPacer::ledPlace(index));
        QCOMPARE(pacer->label(PacerLabel::Bright)->pos(), BreathPacer::ledPlace(index - d));
        QCOMPARE(pacer->label(PacerLabel::Dim)->pos(), BreathPacer::ledPlace(index - 2 * d));
        QCOMPARE(pacer->label(PacerLabel::Next)->pos(), BreathPacer::ledPlace(index + d));
    }
    // Back at the top going down: the trail is off the panel again.
    QCOMPARE(pacer->ledIndex(), 0);
    QCOMPARE(pacer->label(PacerLabel::Bright)->pos(), QPoint(-50, -50));
    QCOMPARE(pacer->label(PacerLabel::Next)->pos(), QPoint(16, 48));
    QCOMPARE(BreathPacer::ledPlace(15), QPoint(-50, -50));
    QCOMPARE(BreathPacer::ledPlace(-1), QPoint(-50, -50));
}

void TestBreathPacer::labelSplitLine_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("upperRows"); // label rows from 1 that show the upper image
    QTest::addColumn<bool>("successorOnTop");
    // Going down the successor grows from the top; going up from the bottom.
    QTest::newRow("down, sub-step 2") << 2 << 3 << true;
    QTest::newRow("down, sub-step 1") << 1 << 2 << true;
    QTest::newRow("down, sub-step 3") << 3 << 5 << true;
    QTest::newRow("up, sub-step 2") << 58 << 3 << false;
}

void TestBreathPacer::labelSplitLine()
{
    QFETCH(int, ticks);
    QFETCH(int, upperRows);
    QFETCH(bool, successorOnTop);
    PanesFixture f;
    QVERIFY(f.window);
    BreathPacer *pacer = f.window->breathPacer;
    startHeld(pacer);
    for (int i = 0; i < ticks; ++i)
        pacer->next();

    const QImage own = ledImage("breath-pacer-led-on");
    const QImage successor = ledImage("breath-pacer-led-bright");
    QCOMPARE(own.size(), QSize(28, 8));
    const QImage grabbed =
        pacer->label(PacerLabel::Hot)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(grabbed.size(), QSize(28, 8));
    if (ticks == 2)
        QVERIFY(saveScreenshot(grabbed.scaled(28 * 8, 8 * 8),
                               QStringLiteral("pacer-label-substep2.png")));

    // Rows 1 to 6 lie inside the outline; the split line divides them.
    const int inner = 6;
    const int lowerRows = inner - upperRows;
    const QImage &upper = successorOnTop ? successor : own;
    const QImage &lower = successorOnTop ? own : successor;
    for (int row = 1; row <= inner; ++row) {
        const bool inUpper = row <= upperRows;
        // Upper rows show the upper image from its row `lowerRows`, lower
        // rows the lower image from row 1.
        const int sourceRow = inUpper ? lowerRows + row - 1 : row - upperRows;
        const QImage &source = inUpper ? upper : lower;
        for (int x : {3, 14, 24})
            QCOMPARE(grabbed.pixelColor(x, row), source.pixelColor(x, sourceRow));
    }
    QCOMPARE(grabbed.pixelColor(0, 0), QColor(129, 130, 130));
    QCOMPARE(grabbed.pixelColor(27, 7), QColor(129, 130, 130));
    const QImage dim = pacer->label(PacerLabel::Dim)->grab().toImage();
    QCOMPARE(dim.pixelColor(0, 0), QColor(180, 181, 181));
    const QImage next = pacer->label(PacerLabel::Next)->grab().toImage();
    QCOMPARE(next.pixelColor(0, 0), QColor(129, 130, 130));
}

void TestBreathPacer::tickInterval_data()
{
    QTest::addColumn<double>("cycle");
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("12 s") << 12.0 << 107;
    QTest::newRow("10 s") << 10.0 << 89;
    QTest::newRow("30 s") << 30.0 << 267;
    QTest::newRow("4 s") << 4.0 << 35;
}

void TestBreathPacer::tickInterval()
{
    QFETCH(double, cycle);
    QFETCH(int, milliseconds);
    PanesFixture f;
    QVERIFY(f.window);
    f.user()->setBreathCycleTime(cycle);
    BreathPacer *pacer = f.window->breathPacer;
    pacer->start();
    KyTimer *timer = pacer->stepTimer();
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->name(), QStringLiteral("Breath"));
    QCOMPARE(timer->interval(), milliseconds);
    // One sweep down and back up is 112 ticks: exactly one cycle.
    QVERIFY(qAbs(112 * timer->intervalSecs() - cycle) < 1e-9);
    pacer->stop();
}

void TestBreathPacer::buttons_data()
{
    QTest::addColumn<double>("before");
    QTest::addColumn<bool>("slower");
    QTest::addColumn<double>("after");
    QTest::newRow("30 slower") << 30.0 << true << 30.0;
    QTest::newRow("4 faster") << 4.0 << false << 4.0;
    QTest::newRow("29.8 slower") << 29.8 << true << 30.0;
    QTest::newRow("not a number") << qQNaN() << true << 4.0;
    QTest::newRow("10 faster") << 10.0 << false << 9.5;
    QTest::newRow("10 slower") << 10.0 << true << 10.5;
}

void TestBreathPacer::buttons()
{
    QFETCH(double, before);
    QFETCH(bool, slower);
    QFETCH(double, after);
    PanesFixture f;
    QVERIFY(f.window);
    f.user()->setBreathCycleTime(before);
    BreathPacer *pacer = f.window->breathPacer;
    pacer->start();
    QSignalSpy changed(pacer, &BreathPacer::timeChanged);
    QSignalSpy stored(f.users(), &UserModel::updateUserSignal);

    (slower ? pacer->slowerButton() : pacer->fasterButton())->click();

    QCOMPARE(f.user()->getBreathCycleTimeMSecs(), after);
    QCOMPARE(pacer->cycle(), after);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(stored.count(), 1);
    QVERIFY(qAbs(pacer->stepTimer()->intervalSecs() - after / 112) < 1e-12);
    QVERIFY(f.storedUserColumn(QStringLiteral("Settings"))
                .contains(QStringLiteral("CycleTimeMSecs=\"%1\"").arg(after * 1000)));
    pacer->stop();
}

void TestBreathPacer::dialogOk()
{
    PanesFixture f;
    QVERIFY(f.window);
    f.user()->setBreathCycleTime(8.0);
    BreathPacer *pacer = f.window->breathPacer;
    pacer->start();
    QSignalSpy changed(pacer, &BreathPacer::timeChanged);

    bool seen = false;
    f.responder.answerWith([&](QDialog *dialog) {
        auto *seconds = qobject_cast<BreathSecondsDialog *>(dialog);
        QVERIFY(seconds);
        seen = true;
        QCOMPARE(seconds->windowTitle(), QStringLiteral("Breath Pacer Cycle Time"));
        QCOMPARE(seconds->parentWidget(), f.window);
        QVERIFY(!(seconds->windowFlags() & Qt::WindowContextHelpButtonHint));
        QDoubleSpinBox *spin = seconds->spinBox();
        QCOMPARE(spin->value(), 8.0);
        QCOMPARE(spin->minimum(), 4.0);
        QCOMPARE(spin->maximum(), 30.0);
        QCOMPARE(spin->singleStep(), 0.5);
        QCOMPARE(spin->decimals(), 1);
        // Sizes by the margin of 30 pixels.
        const int m = 30;
        QLabel *label = seconds->label();
        QCOMPARE(label->text(), QStringLiteral("Seconds: "));
        QCOMPARE(label->pos(), QPoint(m, m));
        QCOMPARE(spin->pos(), QPoint(label->width() + m, m));
        QDialogButtonBox *box = seconds->buttonBox();
        const int width = label->width() + spin->width() + 3 * m;
        QCOMPARE(box->geometry(), QRect(0, spin->height() + 2 * m, width - m, box->height()));
        QCOMPARE(seconds->size(), QSize(width, box->geometry().bottom() + 1 + m / 2));
        QVERIFY(
            saveScreenshot(seconds->grab().toImage(), QStringLiteral("breath-seconds-dialog.png")));
        spin->stepUp();
        spin->stepUp();
        QCOMPARE(spin->value(), 9.0);
        spin->setValue(12.3);
        QCOMPARE(spin->value(), 12.3);
        spin->setValue(31);
        QCOMPARE(spin->value(), 30.0);
        spin->setValue(12.5);
        box->button(QDialogButtonBox::Ok)->click();
    });
    pacer->resetTime();
    QVERIFY(seen);
    QCOMPARE(f.user()->getBreathCycleTimeMSecs(), 12.5);
    QVERIFY(f.storedUserColumn(QStringLiteral("Settings"))
                .contains(QStringLiteral("CycleTimeMSecs=\"12500\"")));
    QCOMPARE(changed.count(), 0);
    QVERIFY(qAbs(pacer->stepTimer()->intervalSecs() - 12.5 / 112) < 1e-12);
    QCOMPARE(f.responder.unexpectedCount(), 0);
    pacer->stop();
}

void TestBreathPacer::dialogCancel_data()
{
    QTest::addColumn<bool>("closeButton");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close button") << true;
}

void TestBreathPacer::dialogCancel()
{
    QFETCH(bool, closeButton);
    PanesFixture f;
    QVERIFY(f.window);
    f.user()->setBreathCycleTime(8.0);
    BreathPacer *pacer = f.window->breathPacer;
    pacer->start();
    const double interval = pacer->stepTimer()->intervalSecs();
    QSignalSpy stored(f.users(), &UserModel::updateUserSignal);
    QSignalSpy changed(pacer, &BreathPacer::timeChanged);
    f.responder.answerWith([&](QDialog *dialog) {
        auto *seconds = qobject_cast<BreathSecondsDialog *>(dialog);
        QVERIFY(seconds);
        seconds->spinBox()->setValue(20);
        QVERIFY(seconds->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        if (closeButton)
            seconds->close();
        else
            seconds->buttonBox()->button(QDialogButtonBox::Cancel)->click();
    });
    pacer->resetTime();
    QCOMPARE(f.responder.pendingAnswers(), 0);
    QCOMPARE(f.user()->getBreathCycleTimeMSecs(), 8.0);
    QCOMPARE(stored.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(pacer->stepTimer()->intervalSecs(), interval);
    pacer->stop();
}

void TestBreathPacer::runControl()
{
    PanesFixture f;
    QVERIFY(f.window);
    BreathPacer *pacer = f.window->breathPacer;
    BreathMarker *marker = pacer->marker();
    QVERIFY(!pacer->isRunning());
    QVERIFY(pacer->isHidden());
    QVERIFY(!marker->isHidden());

    // Stopping a pacer that does not run changes nothing, marker included.
    pacer->stop();
    QVERIFY(pacer->isHidden());
    QVERIFY(!marker->isHidden());
    marker->hide();
    pacer->stop();
    QVERIFY(marker->isHidden());
    marker->show();

    // Idle: the marker stands in for the pacer.
    pacer->setShow(true);
    QVERIFY(!pacer->isRunning());
    QVERIFY(pacer->isHidden());
    QVERIFY(!marker->isHidden());

    // Not wanted: neither shows, whatever setShow asks.
    pacer->init(false);
    QVERIFY(pacer->isHidden() && marker->isHidden());
    pacer->setShow(true);
    QVERIFY(pacer->isHidden() && marker->isHidden());
    QVERIFY(pacer->showRequested());
    QVERIFY(!pacer->showAllowed());

    // Wanted again, during a recording: it starts from the top.
    pacer->init(true);
    f.window->getViewmode()->setRecording(Viewmode::RecordingSessionView);
    pacer->setShow(true);
    QVERIFY(pacer->isRunning());
    QVERIFY(!pacer->isHidden());
    QVERIFY(marker->isHidden());
    pacer->stepTimer()->stop();
    for (int i = 0; i < 10; ++i)
        pacer->next();
    QCOMPARE(pacer->ledIndex(), 2);
    pacer->setShow(true);
    QVERIFY(pacer->isRunning());
    QCOMPARE(pacer->ledIndex(), 0);
    QCOMPARE(pacer->subStep(), 0);
    QVERIFY(pacer->goingDown());
    for (PacerLabel::Role role :
         {PacerLabel::Hot, PacerLabel::Bright, PacerLabel::Dim, PacerLabel::Next})
        QVERIFY(!pacer->label(role)->isHidden());

    // A running pacer really ticks.
    const int before = pacer->subStep();
    QVERIFY(QTest::qWaitFor([&] { return pacer->subStep() != before; }, 5000));

    // Stopped: the marker returns, the moving labels go.
    pacer->stop();
    QVERIFY(!pacer->isRunning());
    QVERIFY(pacer->isHidden());
    QVERIFY(!marker->isHidden());
    QVERIFY(pacer->label(PacerLabel::Hot)->isHidden());
    f.window->getViewmode()->setRecording(Viewmode::NotRecording);
}

// While the pacer runs, a tick repaints the moving LEDs and, where a move
// uncovered a place, what lies there; the rest of the column stays as it
// was drawn. What the window shows equals a fresh drawing of it.
void TestBreathPacer::tickRepaintsOnlyMovingLeds()
{
    PanesFixture f;
    QVERIFY(f.window);
    BreathPacer *pacer = f.window->breathPacer;
    QWidget *top = pacer->window();
    QVERIFY(QTest::qWaitForWindowExposed(top));
    startHeld(pacer);
    QVERIFY(pacer->isVisible());
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    settle();

    QList<PacerLabel *> moving;
    for (PacerLabel::Role role :
         {PacerLabel::Hot, PacerLabel::Bright, PacerLabel::Dim, PacerLabel::Next})
        moving << pacer->label(role);
    std::vector<std::unique_ptr<KyTest::PaintSpy>> leds;
    for (PacerLabel *label : qAsConst(moving))
        leds.push_back(std::make_unique<KyTest::PaintSpy>(label));
    // The frame and every other widget in it: the fifteen fixed LEDs, the
    // captions and the buttons.
    KyTest::PaintSpy frame(pacer);
    std::vector<std::unique_ptr<KyTest::PaintSpy>> beneath;
    for (QWidget *child : pacer->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!moving.contains(static_cast<PacerLabel *>(child)))
            beneath.push_back(std::make_unique<KyTest::PaintSpy>(child));
    QVERIFY(beneath.size() >= 15);

    const QRect area(pacer->mapTo(top, QPoint()), pacer->size());
    // The fresh drawing paints the widgets once more: those paints are not
    // the ticks' and are taken off again.
    const auto compareWithFreshDrawing = [&](int tick) {
        std::vector<int> counts{frame.paints};
        for (const auto &spy : leds)
            counts.push_back(spy->paints);
        for (const auto &spy : beneath)
            counts.push_back(spy->paints);
        const QImage shown =
            top->windowHandle()
                ->screen()
                ->grabWindow(top->winId(), area.x(), area.y(), area.width(), area.height())
                .toImage()
                .convertToFormat(QImage::Format_ARGB32);
        const QImage fresh = top->grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shown.size(), fresh.size());
        QVERIFY2(shown == fresh, qPrintable(QStringLiteral("after tick %1").arg(tick)));
        auto count = counts.cbegin();
        frame.paints = *count++;
        for (const auto &spy : leds)
            spy->paints = *count++;
        for (const auto &spy : beneath)
            spy->paints = *count++;
    };

    // Down to the bottom, the turn, and a few places back up: 18 moves.
    const int ticks = 72;
    for (int tick = 1; tick <= ticks; ++tick) {
        pacer->next();
        settle();
        if (tick % 5 == 0)
            compareWithFreshDrawing(tick);
    }
    compareWithFreshDrawing(ticks);

    // The lit LED repaints on every tick.
    QVERIFY2(leds[0]->paints >= ticks / 2, qPrintable(QString::number(leds[0]->paints)));
    // Beneath the LEDs only an uncovered place repaints, at most a couple
    // per move: far fewer than a repaint of all on every tick.
    int under = 0;
    for (const auto &spy : beneath)
        under += spy->paints;
    QVERIFY2(frame.paints <= ticks / 2, qPrintable(QString::number(frame.paints)));
    QVERIFY2(under <= ticks, qPrintable(QString::number(under)));
    pacer->stop();
}

void TestBreathPacer::screenshotRunning()
{
    PanesFixture f;
    QVERIFY(f.window);
    BreathPacer *pacer = f.window->breathPacer;
    startHeld(pacer);
    for (int i = 0; i < 22; ++i)
        pacer->next();
    QCOMPARE(pacer->ledIndex(), 5);
    const QImage image = f.window->grab().toImage();
    // The lit LED shows in the window at its place in the pacer.
    const QPoint hot = pacer->mapTo(f.window, BreathPacer::ledPlace(5) + QPoint(14, 6));
    const QImage on = ledImage("breath-pacer-led-on");
    const QImage bright = ledImage("breath-pacer-led-bright");
    // At sub-step 2 going down the lower half is still the lit image.
    QCOMPARE(image.pixelColor(hot * image.devicePixelRatio()), on.pixelColor(14, 3));
    const QPoint above = pacer->mapTo(f.window, BreathPacer::ledPlace(5) + QPoint(14, 2));
    QCOMPARE(image.pixelColor(above * image.devicePixelRatio()), bright.pixelColor(14, 4));
    QVERIFY(saveScreenshot(image, QStringLiteral("panes-pacer-running.png")));
    pacer->stop();
}

QTEST_MAIN(TestBreathPacer)
#include "tst_breathpacer.moc"
