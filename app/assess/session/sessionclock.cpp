/*
 * Watches a running measurement in two ways: a pie fills as counted time passes, and a timer
 * object looks for missing or poor pulse data. Both read counters kept by the session. The pie
 * works out its progress while painting, so it advances with repaints. The watchdog compares the
 * counters with those it stored earlier, then puts a label on the heart rate graph or has the
 * session handle a sensor timeout.
 */
#include "sessionclock.h"

#include "assessmentrecord.h"
#include "assessmentview.h"
#include "formatting.h"
#include "highdpi.h"
#include "onesession.h"
#include "sessionhrvgraph.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace KyAssess {

namespace {

const QColor kPie(QStringLiteral("#4195DB"));
constexpr int kWatchMs = 8000;

} // namespace

SessionClock::SessionClock(HRVSession *owner)
    : QWidget(owner->view)
    , session(owner)
    , minutes(owner->minutes())
{
    setObjectName(QStringLiteral("SessionClock"));
}

SessionClock::~SessionClock() = default;

void SessionClock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const PainterState saved = savePainterState(&painter);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const double t = session->measurementClock.elapsedSeconds();
    // Stands still while no counted beat came for more than 1.2 s.
    if (1000 * (t - session->artifactSeconds) - session->lastGoodBeatMs <= 1200 && minutes > 0)
        fraction = qMax(fraction, (t - session->artifactSeconds) / (minutes * 60));
    const QRectF r(QPointF(KyHiDPI::scaled1(), KyHiDPI::scaled1()),
                   QPointF(width() - 1 - KyHiDPI::scaled2(), height() - 1 - KyHiDPI::scaled2()));
    QPainterPath pie;
    pie.moveTo(width() / 2, height() / 2);
    // Angles count counterclockwise from three o'clock, so 90 starts at the top and the negative
    // sweep runs clockwise.
    pie.arcTo(r, 90, -360 * fraction);
    pie.closeSubpath();
    painter.fillPath(pie, kPie);
    painter.setPen(kPie);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(r);
    restorePainterState(&painter, saved);
}

Warning::Warning(OneSession *owner)
    : QObject(owner)
    , session(owner)
    , createdMs(AssessClock::current().nowMs())
{
    setObjectName(QStringLiteral("Warning"));
    connect(&timer, &QTimer::timeout, this, &Warning::slotTimer);
    timer.start(AssessClock::current().periodMs(kWatchMs));
}

Warning::~Warning() = default;

void Warning::restart()
{
    lastGoodSeconds = 0;
    timer.start(AssessClock::current().periodMs(kWatchMs));
}

void Warning::slotTimer()
{
    const double delta = session->goodSeconds - lastGoodSeconds;
    lastGoodSeconds = session->goodSeconds;
    if (AssessClock::current().nowMs() - createdMs > 10000 && session->record &&
        session->record->beats.isEmpty()) {
        QPointer<OneSession> target(session);
        // Posted rather than called, because this object is a child of the session and would go
        // with it in the middle of its own timer slot.
        QTimer::singleShot(0, session, [target] {
            if (target)
                target->slotSensorTimeout();
        });
    }
    if (delta > 2)
        return;
    SessionHrvGraph *graph = session->hrvGraph;
    if (!graph || graph->message)
        return;
    const int count = session->ppgCount.load();
    QString text;
    // Samples that keep arriving without enough good seconds mean a poor signal. The earlier count
    // must be nonzero, so this message needs a previous check that saw samples; a count of 0 means
    // none have come.
    if (lastPpgCount != 0 && count - lastPpgCount > session->ppgBlockSize())
        text = tr("Sensor detected, but poor pulse readings. Please adjust sensor or restart.");
    else if (count == 0)
        text = tr("No Sensor Detected. Please adjust sensor or restart.");
    lastPpgCount = count;
    // An empty label would block the next message until a beat removed it.
    if (text.isEmpty())
        return;
    graph->message = new QLabel(text, graph);
    QPalette palette = graph->message->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    graph->message->setPalette(palette);
    graph->message->adjustSize();
    graph->message->move(KyHiDPI(QPoint(50, 10)));
    graph->message->show();
}

} // namespace KyAssess
