// A recording from a virtual sensor with the mandala window open: its ring
// and both graphs fill from the live beats and scores, and the stop ends
// its session.

#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "breathmotion.h"
#include "ibviewcontroller.h"
#include "nativewidget.h"
#include "recordingfixture.h"
#include "sessiondata.h"
#include "signalwait.h"
#include "testenvironment.h"
#include "virtualsensorfixture.h"
#include "zidezuzgraph.h"

#include <QDir>
#include <QtTest>

class TstZidezuzRecording : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(KyTest::isIsolatedHome()); }
    void virtualSensorRun();
};

void TstZidezuzRecording::virtualSensorRun()
{
    DocumentFixture fixture;
    // The mandala is a dialog that stays open, not one to answer.
    fixture.responder.leaveAlone(QStringLiteral("NativeWidget"));
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    // The last session ended with the mandala open: the start opens it.
    fixture.app.preferences()->set(QStringLiteral("ZidezuzInUseAtSessionEnd"), true);
    QVERIFY(!rec.window->zidezuz);

    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    rec.controller->startRecording();
    NativeWidget *mandala = rec.window->zidezuz;
    QVERIFY(mandala);
    QVERIFY(mandala->isVisible());
    IBViewController &view = *mandala->zidezuz->viewController();
    QVERIFY(rec.waitForState(QStringLiteral("session_started")));
    QVERIFY(KyTest::waitUntil(
        [&] {
            return mandala->liveData.count >= 2 && view.hrv->graph->valArray.size() >= 10 &&
                   view.lastRGBScore >= 0;
        },
        120000));

    // It breathes with the user's cycle while the beats come in.
    QVERIFY(view.isLive);
    QVERIFY(view.animation->isRunning());

    const QImage image = mandala->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QString folder = QStringLiteral(KY_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    image.save(folder + QStringLiteral("/zidezuz-virtual-sensor.png"));

    // The first tick in its level's colour, the curves drawn.
    const QPoint tick =
        (QPointF(IBViewController::kTimerFrame.topLeft()) + view.tickCentre(0)).toPoint();
    const QColor first = ZidezuzColours::level(mandala->eggTimer.ticks[0]);
    const QRgb pixel = image.pixel(tick);
    QVERIFY(qAbs(qRed(pixel) - first.red()) < 12 && qAbs(qGreen(pixel) - first.green()) < 12 &&
            qAbs(qBlue(pixel) - first.blue()) < 12);
    QVERIFY(!view.hrv->graph->path.isEmpty());
    QVERIFY(!view.cot->graph->path.isEmpty());
    QCOMPARE(view.coherence->text(),
             QString::asprintf("%.1f", double(view.cot->graph->valArray.last().first)));

    QVERIFY(mandala->isVisible());
    rec.controller->stopRecordingOrReplaying();
    QVERIFY(rec.waitForEnd());
    QCOMPARE(view.lastRGBScore, -1);
    QVERIFY(!view.animation->isRunning());
    // It then shows the session just saved.
    QCOMPARE(mandala->sessionData->hrv.beats.isEmpty(), rec.window->viewmode.sessionId().isNull());
    QCOMPARE(mandala->eggTimer.filledTicks, 0);
    QCOMPARE(fixture.app.preferences()->get(QStringLiteral("ZidezuzInUseAtSessionEnd")).toBool(),
             true);
}

QTEST_MAIN(TstZidezuzRecording)
#include "tst_zidezuzrecording.moc"
