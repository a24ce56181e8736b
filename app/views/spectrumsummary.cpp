/*
 * Draws the averaged power spectrum of a session as a filled curve with a value grid and a
 * frequency axis. The update() overloads fill m_averagePower through computeAveragePower() and
 * then derive m_averageMaximum; paintEvent() works from these two alone. A caller therefore
 * updates first and asks for a repaint afterwards. A maximum of 0 doubles as the state in which
 * there is no curve to draw.
 */
#include "spectrumsummary.h"

#include "core/ccore.h"
#include "formatting.h"
#include "highdpi.h"
#include "primarytable.h"

#include <QPainter>
#include <QResizeEvent>

#include <vector>

namespace {

int px(int v)
{
    return int(double(KyHiDPI(v)));
}

const QColor kTextGrey(0x78, 0x78, 0x78);

} // namespace

SpectrumSummary::SpectrumSummary(PrimaryTable *table, QObject *parent)
    : QFrame(qobject_cast<QWidget *>(parent))
    , m_table(table)
    , m_polygon(kValues + 2)
    , m_labels(this, tr("Spectrum Average"), px(40 + 25))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // An explicitly hidden child stays hidden when its parent is shown, so the owner has to show
    // this frame itself.
    hide();
}

void SpectrumSummary::computeAveragePower(SessionId id, PrimaryTable *table, float *out,
                                          QList<KyPoint<Merivo::ibi_t>> beats)
{
    std::vector<Merivo::ibi_t> points;
    if (beats.isEmpty()) {
        if (!table)
            return;
        const QVector<Merivo::ibi_t> stored =
            PrimaryTable::convertBlobToVector<Merivo::ibi_t, short>(
                table->getSessionItem(QStringLiteral("SampledIBI"), id));
        if (stored.isEmpty())
            return;
        points.assign(stored.cbegin(), stored.cend());
    } else {
        // With beats given, neither `id` nor `table` is looked at, so the table may be null on
        // this path.
        points.reserve(size_t(beats.size()));
        for (const KyPoint<Merivo::ibi_t> &beat : beats)
            points.push_back(beat.value);
    }

    // A core of its own: it shares nothing with the live sensor's core.
    Merivo::CCore core;
    core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    const std::vector<double> *average = core.resampleToSpectrumAverage(points);
    if (!average)
        return;
    // Bounded by both lengths: an average with fewer than 64 values leaves the tail of `out` as it
    // was.
    for (int k = 0; k < kValues && k < int(average->size()); ++k)
        out[k] = float(average->at(size_t(k)));
}

void SpectrumSummary::update(SessionId id, QList<KyPoint<Merivo::ibi_t>> beats)
{
    computeAveragePower(id, m_table, m_averagePower, beats);
    m_averageMaximum = 0;
    for (float v : m_averagePower) {
        // Not-a-number values (no window) leave the maximum at 0.
        if (v > m_averageMaximum)
            m_averageMaximum = v;
    }
}

void SpectrumSummary::update(QList<KyPoint<Merivo::ibi_t>> beats)
{
    update(SessionId(), beats);
}

void SpectrumSummary::reset()
{
    m_averageMaximum = 0;
    std::fill(std::begin(m_averagePower), std::end(m_averagePower), 0.0f);
    // Unlike the overloads that take beats, this schedules a repaint, which then shows the message
    // instead of a curve.
    QFrame::update();
}

void SpectrumSummary::resizeEvent(QResizeEvent *event)
{
    notifySize(size());
    QFrame::resizeEvent(event);
}

void SpectrumSummary::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const int W = width();
    const int H = height();
    painter.setBrush(Qt::cyan);

    // Also taken after reset() and when no value is above 0; it keeps scaleTop from becoming a
    // zero divisor.
    if (!(m_averageMaximum > 0)) {
        QFont font = painter.font();
        font.setPixelSize(px(12));
        painter.setFont(font);
        painter.setPen(QPen(kTextGrey, 2));
        painter.drawText(px(40), H / 3, tr("Session is too short: (< 64 seconds)"));
        return;
    }

    const int left = px(25 + 5);
    const int top = px(25);
    const double w = W - px(10);
    const double h = H - px(50);
    // Too small a frame has no plot area to draw into.
    if (w <= 0 || h <= 0)
        return;
    const double bottom = top + h;
    // Below 1 the one grid line is labelled with the maximum itself, so the
    // curve is scaled to it as well.
    const double scaleTop =
        m_averageMaximum >= 1 ? roundTo(m_averageMaximum, 10) : m_averageMaximum;

    // The outline starts on the baseline, points 1 to 63 carry values 0 to 62, and the last two
    // points lead back along the baseline so that the fill closes. With bottom 125, h 100 and
    // scaleTop 50, a value of 25 lands at y = 125 - 50 = 75.
    m_polygon[0] = QPoint(left, int(bottom));
    for (int k = 0; k < kValues - 1; ++k)
        m_polygon[k + 1] = QPoint(int(left + k * w / kValues),
                                  int(bottom - double(m_averagePower[k]) * h / scaleTop));
    m_polygon[kValues] = QPoint(int(left + (kValues - 1) * w / kValues), int(bottom));
    m_polygon[kValues + 1] = m_polygon[0];
    painter.drawPolygon(m_polygon.constData(), m_polygon.size());

    QFont font = painter.font();
    font.setPixelSize(px(8));
    painter.setFont(font);
    painter.setPen(QPen(kTextGrey, 1));
    const int lines = m_averageMaximum >= 1 ? 4 : 1;
    // Line `lines` falls on the top edge, where the curve reaches scaleTop. A scaleTop of 40 gives
    // four lines labelled 10, 20, 30 and 40.
    for (int m = 1; m <= lines; ++m) {
        const double y = h - m * h / lines + top;
        painter.drawLine(QLineF(px(28), y, px(22) + w, y));
        const double value = lines == 4 ? m * scaleTop / 4 : m_averageMaximum;
        painter.drawText(QPointF(0, y + 3), QString::asprintf("%6.1lf", value));
    }

    painter.setPen(QPen(Qt::black, 2));
    // The width w stands for 1 Hz, so a step of 0.2 w is 0.2 Hz and the labels run from 0 to 0.8.
    const double step = 0.2 * w;
    const double labelLeft = px(25) - px(4);
    const QSizeF labelSize = QSize(KyHiDPI(QSize(20, 10)));
    auto tick = [&](double x, const QString &label) {
        painter.drawText(QRectF(QPointF(labelLeft + x, bottom + px(8)), labelSize), Qt::AlignCenter,
                         label);
        painter.drawLine(QLineF(left + x, bottom + px(2), left + x, bottom + px(7)));
    };
    for (int k = 0; k <= 4; ++k) {
        tick(k * step, QString::number(k * 100 / 500.0, 'g', 6).left(4));
        // One extra tick at half a step, 0.1 w, marks 0.1 Hz.
        if (k == 1)
            tick(step / 2, QStringLiteral("0.1"));
    }
}
