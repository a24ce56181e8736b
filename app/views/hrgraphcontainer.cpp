#include "hrgraphcontainer.h"

#include "graphhost.h"
#include "highdpi.h"
#include "kywidgets.h"
#include "legend.h"
#include "widgetstyle.h"

#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>

namespace {

const QColor kGrey(0x78, 0x78, 0x78);

// Wide enough for the window's longest message; longer texts wrap onto the
// line's four rows.
constexpr int kMessageWidth = 520;

} // namespace

GraphHost::~GraphHost() = default;

HRGraphContainer::HRGraphContainer(QWidget *window, GraphHost *host)
    : QFrame(window)
    , m_host(host)
    , graph(this, &m_scene)
{
    setLineWidth(0);

    auto *title = new QLabel(QStringLiteral("HRV"), this);
    m_messageLine = new KyLabel(QString(19, QLatin1Char(' ')), this);
    m_infoLine = new KyLabel(QString(19, QLatin1Char(' ')), this);
    for (QLabel *label :
         {title, static_cast<QLabel *>(m_messageLine), static_cast<QLabel *>(m_infoLine)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The title stands at the top of its rectangle, clear of the grid's top
    // line, which runs where a centred title had its baseline.
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_messageLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_infoLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The window's texts may carry a user's name or a device's text.
    m_messageLine->setTextFormat(Qt::PlainText);
    m_infoLine->setTextFormat(Qt::PlainText);
    m_messageLine->setWordWrap(true);
    m_infoLine->setWordWrap(true);
    WidgetStyle(title, WidgetStyle::Plain, 13, kGrey, nullptr, 0);
    WidgetStyle(m_messageLine, WidgetStyle::Plain, 13, kGrey, nullptr, 0);

    const int h = title->fontMetrics().height();
    const int left = 10 + graph.legendWidth();
    title->setGeometry(
        KyHiDPI(QRect(left, 2, title->fontMetrics().horizontalAdvance(title->text()), h + 5)));
    const QRect message(left, 2 + (h + 5) + 10, kMessageWidth, 4 * (h + 5));
    m_messageLine->setGeometry(message);
    m_infoLine->setGeometry(message.translated(0, 30));
    showWrittenLines();
}

void HRGraphContainer::showWrittenLines()
{
    // A blank line shows nothing, and stays off the graph: a label over the
    // scrolling graph keeps Qt from moving the pixels beneath it, which are
    // drawn anew at each scroll instead.
    for (QLabel *line : {static_cast<QLabel *>(m_messageLine), static_cast<QLabel *>(m_infoLine)})
        line->setVisible(!line->text().trimmed().isEmpty());
}

HRGraphContainer::~HRGraphContainer() = default;

void HRGraphContainer::setIntervals(int noDataMs, int messageMs)
{
    m_noDataMs = noDataMs;
    m_messageMs = messageMs;
}

void HRGraphContainer::onIbi(int ibi, int artifactStatus, int msecs)
{
    if (graph.timeOrigin == 0) {
        graph.timeOrigin = msecs * 0.001;
        graph.legend()->viewport()->update();
    }
    graph.onIbi(ibi, artifactStatus, msecs);
}

void HRGraphContainer::onScore(int curScore, int curAScore, float curEp, float curHrt,
                               int *iPowerArray, int msecs)
{
    graph.onScore(curScore, curAScore, curEp, curHrt, iPowerArray, msecs);
}

void HRGraphContainer::putUpCheckPulseMsg()
{
    if (m_host)
        m_host->noDataFromDevice();
}

void HRGraphContainer::clearInfoMessage()
{
    clearMessage();
}

void HRGraphContainer::setMessage(const QString &text, bool urgent)
{
    const QString family = m_messageLine->font().family();
    if (urgent) {
        WidgetStyle(m_infoLine, WidgetStyle::Plain, 13, Qt::black, &family,
                    WidgetStyle::Bold | WidgetStyle::Italic);
        m_infoLine->setText(text);
        showWrittenLines();
    } else {
        WidgetStyle(m_messageLine, WidgetStyle::Plain, 13, kGrey, &family, WidgetStyle::Reset);
        m_messageLine->setText(text);
        showWrittenLines();
    }
}

void HRGraphContainer::replacePendingTimer(int ms, void (HRGraphContainer::*slot)())
{
    if (m_pendingTimer) {
        m_pendingTimer->stop();
        // It may be the timer whose timeout runs this.
        m_pendingTimer->deleteLater();
    }
    m_pendingTimer = nullptr;
    if (ms < 0)
        return;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // A coarse timer may fire a few percent early; a message stays its full time.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, slot);
    m_pendingTimer = timer;
    timer->start(ms);
}

void HRGraphContainer::infoMessage(const QString &text, bool urgent)
{
    setMessage(text, urgent);
    replacePendingTimer(m_messageMs, &HRGraphContainer::clearInfoMessage);
}

void HRGraphContainer::clearMessage()
{
    // The graph's first reset runs before the lines exist.
    if (m_messageLine)
        m_messageLine->clear();
    if (m_infoLine)
        m_infoLine->clear();
    if (m_messageLine && m_infoLine)
        showWrittenLines();
    replacePendingTimer(-1, nullptr);
}

void HRGraphContainer::startedSession()
{
    graph.started = false;
    setMessage(tr("Calibrating.  Please wait..."), false);
    replacePendingTimer(m_noDataMs, &HRGraphContainer::putUpCheckPulseMsg);
}

void HRGraphContainer::emitStarted()
{
    graph.legend()->viewport()->update();
    show();
    clearMessage();
    Viewmode *mode = m_host ? m_host->getViewmode() : nullptr;
    if (mode && (mode->isRecording() || mode->isReplaying()))
        emit started(*mode);
}

void HRGraphContainer::resizeEvent(QResizeEvent *event)
{
    graph.setGeometry(graph.x(), graph.y(), event->size().width() - graph.legendWidth(),
                      graph.height());
    QFrame::resizeEvent(event);
    notifySize(event->size());
    graph.updateHeightPercent(event->size().height());
}
