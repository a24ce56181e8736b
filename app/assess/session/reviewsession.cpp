/*
 * Shows the beats of a session's record as clickable dots on a heart rate chart and lets the user
 * mark beats as removed, then save, cancel or delete. Buttons enter through on_Button() and clicks
 * through mouseReleaseEvent(); edits go straight into session->record->beats, while callbackIbis
 * holds the copy taken when editing began. The dots carry their own copies of the beats plus an
 * index into that list, so the two must change together. Saving and cancelling clear the dots, and
 * the next paintEvent() lays them out again from the record.
 */
#include "reviewsession.h"

#include "assessmentrecord.h"
#include "assessmenttable.h"
#include "assessmentview.h"
#include "core/ccore.h"
#include "formatting.h"
#include "highdpi.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "onesession.h"
#include "statusandcontrol.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace KyAssess {

namespace {

double k(double pixels)
{
    return double(KyHiDPI(pixels));
}

// Turns a beat interval in milliseconds into beats per minute, so 1000 gives 60. Intervals below
// 0.1, zero included, give 0 instead of a division by zero.
double rateOf(double interval)
{
    return interval < 0.1 ? 0 : 60000 / interval;
}

QString rateText(double interval)
{
    return QString::asprintf("%.1lf", rateOf(interval));
}

// What the page shows without scrolling once the chart, wider than the page,
// brings up the horizontal scroll bar. The session's page grows below its
// graphs where fonts are wide; the chart keeps to what is on screen.
QSize visiblePage(AssessmentView *view, QSize fallback)
{
    QScrollArea *area = view ? view->scrollArea() : nullptr;
    if (!area)
        return fallback;
    const QSize most = area->maximumViewportSize();
    return {most.width(), most.height() - area->horizontalScrollBar()->sizeHint().height()};
}

} // namespace

ReviewSession::ReviewSession(OneSession *owner, QWidget *parent)
    : QWidget(parent)
    , session(owner)
    , m_view(owner->view)
{
    setObjectName(QStringLiteral("ReviewSession"));
    queueLock(3);
    const QSize shown = visiblePage(m_view, owner->size());
    // chartRect() is computed from this widget's height and from margin, so both are set before
    // the dots are laid out.
    resize(owner->width(), shown.height());
    margin = 0.1 * m_view->pageSize.width();
    move(0, 0);
    // makeDots() takes the record's list by reference and removes very short beats from it, so
    // opening a review can already change the record in memory.
    dots = makeDots(chartRect(), owner->record->beats, owner->maxBpm, owner->minBpm, pixelsPerMs());
    if (!dots.isEmpty()) {
        // At least as wide as the page, which nothing else covers any more.
        resize(qMax(shown.width(), int(2 * margin + dots.last().rect.right())), height());
        m_view->resize(size());
        if (QScrollArea *area = m_view->scrollArea())
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

ReviewSession::~ReviewSession()
{
    if (m_view && !m_view->isRecording())
        queueLock(1);
}

void ReviewSession::queueLock(int state)
{
    // The page sends the state to its window from the event loop.
    if (m_view)
        m_view->setLockState(state);
}

double ReviewSession::pixelsPerMs()
{
    // At scale 1 a beat of 1000 ms takes about 13.5 pixels and a minute about 813.
    return k(0.0135469);
}

QRectF ReviewSession::chartRect() const
{
    return QRectF(margin, 0.2 * height(), width() - margin, 0.6 * height());
}

QVector<ReviewSession::HRVDot> ReviewSession::makeDots(QRectF chart, QVector<Merivo::ibi_t> &beats,
                                                       BPM<int> high, BPM<int> low,
                                                       double pixelsPerMs)
{
    // Filtering the caller's list itself, not a copy, keeps dot index i equal to beat index i.
    // dotAt() and mouseReleaseEvent() rely on that.
    beats.erase(std::remove_if(beats.begin(), beats.end(),
                               [](const Merivo::ibi_t &beat) { return beat.ibi < 20; }),
                beats.end());
    QVector<HRVDot> made;
    made.reserve(beats.size());
    // Pixels per BPM: a chart 600 high for 40 to 100 BPM gives 10, so 60 BPM lies 200 above the
    // bottom. Equal limits give 0 and put each dot on the bottom line.
    const double scale = high != low ? chart.height() / (high - low) : 0;
    const double bottom = chart.y() + chart.height();
    const int d = int(k(10.0));
    const double side = k(10.0) + k(1.0);
    double elapsed = 0;
    for (int i = 0; i < beats.size(); ++i) {
        const double rate = rateOf(beats[i].ibi);
        const double v = rate < low ? low : (rate > high ? high : rate);
        elapsed += beats[i].ibi;
        HRVDot dot;
        dot.x = chart.x() + elapsed * pixelsPerMs;
        dot.y = bottom - (v - low) * scale;
        // The round region serves hit testing and clipping; the rectangle below is one scaled
        // pixel larger and takes the outline.
        dot.region = QRegion(QRect(int(int(dot.x) - d / 2), int(int(dot.y) - d / 2), d, d),
                             QRegion::Ellipse);
        dot.rect = QRectF(dot.x - side / 2, dot.y - side / 2, side, side);
        dot.ibi = beats[i];
        dot.index = i;
        made.append(dot);
    }
    return made;
}

void ReviewSession::startEdit(bool on)
{
    editing = on;
    if (m_view)
        m_view->setEditing(on);
    setAttribute(Qt::WA_MouseTracking, on);
    if (on)
        resetCallbackIbis();
    else
        callbackIbis.clear();
}

void ReviewSession::resetCallbackIbis()
{
    // areThereEdits() compares with this copy and undoChanges() restores from it. detach() gives
    // it its own storage at once instead of at the first write to either list.
    callbackIbis = session->record->beats;
    callbackIbis.detach();
}

void ReviewSession::undoChanges()
{
    QVector<Merivo::ibi_t> &beats = session->record->beats;
    const int n = std::min(beats.size(), callbackIbis.size());
    for (int i = 0; i < n; ++i)
        beats[i] = callbackIbis[i];
}

void ReviewSession::endEdit()
{
    setAttribute(Qt::WA_MouseTracking, false);
    startEdit(false);
    session->setButtons();
    repaint();
}

void ReviewSession::on_Button(QPushButton *button)
{
    const int type = button->property("type").toInt();
    if (!editing) {
        if (type == StatusAndControl::Edit) {
            startEdit(true);
        }
        repaint();
        return;
    }
    switch (type) {
    case StatusAndControl::Save:
        // Edit mode stays while the edited beats give no result to store.
        if (save())
            endEdit();
        else
            repaint();
        return;
    case StatusAndControl::Delete:
        // True means confirmed and queued, not yet done. stateChanged() gets both the old state
        // and Done, so session->state is assigned after the call.
        if (deleteSession()) {
            session->stateChanged(session->state, OneSession::Done);
            session->state = OneSession::Done;
            session->setButtons();
            return;
        }
        endEdit();
        return;
    case StatusAndControl::Cancel:
        if (cancel())
            endEdit();
        else
            repaint();
        return;
    default:
        endEdit();
        return;
    }
}

// Sets edited as a side effect, which cancel() and mouseReleaseEvent() use. Just the artifact
// marks are compared, so a beat that is removed and then gets its earlier mark back no longer
// counts as an edit.
bool ReviewSession::areThereEdits()
{
    const QVector<Merivo::ibi_t> &beats = session->record->beats;
    if (callbackIbis.size() != beats.size()) {
        Ky::error() << "Internal error: 2 vectors should have same size but don't";
        return true;
    }
    for (int i = 0; i < beats.size(); ++i) {
        if (beats[i].artifact != callbackIbis[i].artifact) {
            edited = true;
            return true;
        }
    }
    edited = false;
    return false;
}

bool ReviewSession::cancel()
{
    if (!edited)
        return true;
    // Save is the answer that keeps editing: false makes on_Button() stay in edit mode. If no
    // difference remains, the question is skipped.
    if (areThereEdits() &&
        KyMsgBox::question(this, QString(), tr("Cancel: lose your edits?"),
                           KyMsgBox::Save | KyMsgBox::Discard, KyMsgBox::Save) == KyMsgBox::Save)
        return false;
    undoChanges();
    dots.clear();
    return true;
}

bool ReviewSession::deleteSession()
{
    // Discard is the answer that deletes; Save is the default and, like any other answer, leaves
    // the assessment alone.
    if (KyMsgBox::question(this, QString(), tr("Really delete this Assessment?"),
                           KyMsgBox::Save | KyMsgBox::Discard, KyMsgBox::Save) != KyMsgBox::Discard)
        return false;
    QPointer<AssessmentView> target = m_view;
    // The deletion runs from the event loop, after the button handler that led here has returned,
    // so on_Button() can still use the session and this widget. The QPointer is tested again
    // because the view may be gone by then.
    QTimer::singleShot(0, target, [target] {
        if (target)
            target->slot_Delete();
    });
    return true;
}

bool ReviewSession::save()
{
    QVector<Merivo::ibi_t> kept;
    const Merivo::Assessment result =
        session->recomputeAssessment(Merivo::kSkipArtifactPolicy, &kept);
    const bool computed = (result.type == Merivo::kAssessmentDeepBreathing ||
                           result.type == Merivo::kAssessmentHrv) &&
                          !kept.isEmpty();
    if (!computed) {
        KyMsgBox::warning(this, QString(),
                          tr("Too few beats remain to compute the assessment; nothing was saved."));
        return false;
    }
    AssessmentRecord *old = session->record;
    // The new record takes over this id, so it must exist before the constructor call below. A
    // record that already has one keeps it.
    if (old->sessionId.isNull())
        old->sessionId = SessionId::create();
    Merivo::CCore core;
    const float version = float(core.assessmentNorms()[0].version);
    auto *next = new AssessmentRecord(session, result, old->date, old->sessionId, kept, version,
                                      old->age, old->gender);
    // The session is pointed at the new record before the old one is freed, so session->record
    // never dangles. The old one had to live until its date, id, age and gender were read.
    session->record = next;
    delete old;
    dots.clear();
    if (m_view && m_view->database)
        AssessmentTable::toDatabase(*next, *m_view->database, m_view->currentUser);
    return true;
}

// Tests the round regions in order, so where fast beats overlap the earlier one wins: at scale 1,
// beats of 500 ms are under 7 pixels apart but the dots are 10 wide. The returned pointer leads
// into dots and must not be kept once that list changes.
const ReviewSession::HRVDot *ReviewSession::dotAt(const QPoint &point) const
{
    const int count = session->record->beats.size();
    for (const HRVDot &dot : dots) {
        if (dot.index >= 0 && dot.index < count && dot.region.contains(point))
            return &dot;
    }
    return nullptr;
}

void ReviewSession::mouseMoveEvent(QMouseEvent *event)
{
    if (!editing)
        return;
    if (const HRVDot *dot = dotAt(event->pos())) {
        const QString text = dot->ibi.artifact == Merivo::ibi_t::kUserRemoved
                                 ? tr("Click to un-delete this data point (")
                                 : tr("Click to delete this data point (");
        QToolTip::showText(event->globalPos(), text + rateText(dot->ibi.ibi) + tr(" BPM)"), this);
    } else {
        QToolTip::showText(QPoint(0, 0), QString());
    }
}

void ReviewSession::mouseReleaseEvent(QMouseEvent *event)
{
    const HRVDot *found = dotAt(event->pos());
    if (!found)
        return;
    if (!editing) {
        QToolTip::showText(event->globalPos(), rateText(found->ibi.ibi) + tr(" BPM"), this);
        return;
    }
    // The distance of the const pointer from the start gives the index for writable access. found
    // is not used after this, since that access may detach the list and move its elements.
    HRVDot &dot = dots[int(found - dots.constData())];
    QVector<Merivo::ibi_t> &beats = session->record->beats;
    Merivo::ibi_t &beat = beats[dot.index];
    // An excluded beat is taken back, with its artifact mark derived again from its length rather
    // than simply cleared.
    if (!dot.ibi.isValid()) {
        beat = Merivo::ibi_t(dot.ibi.ibi, Merivo::ibi_t::kLive,
                             Merivo::ibi_t::rangeArtifact(dot.ibi.ibi));
    } else {
        const int removed = int(std::count_if(beats.cbegin(), beats.cend(), [](const auto &b) {
            return b.artifact == Merivo::ibi_t::kUserRemoved;
        }));
        // The beat about to go is counted too: of 10 beats a fifth can be removed, a sixth is
        // refused. Beats excluded for other reasons do not count here. The return comes before any
        // change is made.
        if (float(removed + 1) > float(beats.size()) * 0.5f) {
            KyMsgBox::warning(this, QString(), tr("Can't delete more than half the points"),
                              KyMsgBox::Ok);
            return;
        }
        beat = Merivo::ibi_t(dot.ibi.ibi, dot.ibi.type, Merivo::ibi_t::kUserRemoved);
    }
    dot.ibi = beat;
    const bool before = edited;
    // The call refreshes edited, and the buttons are set again just when the first edit appears or
    // the last one vanishes.
    if (areThereEdits() != before)
        session->setButtons();
    repaint();
}

void ReviewSession::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    m_exposed = event->rect();
    const QRect visible = visibleRegion().boundingRect();
    // The margin follows the visible part; a tenth of a long session's full width would push the
    // chart far to the right. chartRect() reads it, so it comes first.
    margin = 0.1 * (visible.isEmpty() ? width() : visible.width());
    const QRectF chart = chartRect();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setAutoFillBackground(true);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(0xE6, 0xE6, 0xE6));
    painter.drawRect(chart);

    const QRect bar(int(margin), int(chart.y() - k(30)), int(chart.width() + k(2)), int(k(30)));
    painter.fillRect(bar, QColor(0x7A, 0x7A, 0x7A));
    const QRect text = bar.adjusted(int(k(5)), int(k(5)), -int(k(10)), 0);
    QFont font = painter.font();
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const AssessmentRecord &record = *session->record;
    painter.drawText(text, 0,
                     QLocale().toString(record.date, QLocale::LongFormat) +
                         QStringLiteral("    Heart Rate Variability (HRV)"));

    const KyPixmap picture(session->smallPicName());
    painter.drawPixmap(text.left(), int(text.top() - 1.2 * picture.height()), picture);
    painter.setPen(QColor(0x7A, 0x7A, 0x7A));
    painter.drawText(int(text.left() + picture.width() + k(10)), int(text.top() - k(15)),
                     m_view ? m_view->activeCardTitle() : QString());

    drawGrid(&painter, chart);

    const int quality = record.assessment.mhrrQuality;
    if (session->aType() == Merivo::kAssessmentDeepBreathing && quality != 0) {
        const PainterState saved = savePainterState(&painter);
        painter.setPen(QPen(Qt::red, KyHiDPI::scaled1()));
        QFont small = painter.font();
        small.setPixelSize(9);
        painter.setFont(small);
        const int c = (text.left() + text.right()) / 2;
        const int w = text.right() - text.left() + 1;
        painter.drawText(int(c + w * 0.18181818181818182), int(text.bottom() + k(15)),
                         tr("Quality Warning: ") + (quality == 1 ? tr("Medium") : tr("Poor")));
        restorePainterState(&painter, saved);
    }

    if (dots.isEmpty())
        dots = makeDots(chart, session->record->beats, session->maxBpm, session->minBpm,
                        pixelsPerMs());
    if (dots.isEmpty())
        return;

    // Only the dots near the exposed part are drawn: an hour of beats is far
    // wider than any screen. The line starts at the last included dot left
    // of that part so that it enters it from the right place.
    const QRect exposed = m_exposed;
    const double reach = k(10.0) + k(1.0);
    // Binary search works because x grows from dot to dot, each beat adding at least 20 ms. At
    // scale 1, an exposed part from 1000 to 1199 takes the dots from 989 to 1210, so circles cut
    // by its edge are drawn as well.
    auto firstAt = std::lower_bound(dots.cbegin(), dots.cend(), exposed.left() - reach,
                                    [](const HRVDot &dot, double x) { return dot.x < x; });
    auto lastAt = std::upper_bound(dots.cbegin(), dots.cend(), exposed.right() + reach,
                                   [](double x, const HRVDot &dot) { return x < dot.x; });
    auto lineFrom = firstAt;
    // The line skips excluded beats, so the search goes back past them to a valid one; if there is
    // none it stops at the first dot.
    while (lineFrom != dots.cbegin()) {
        --lineFrom;
        if (lineFrom->ibi.isValid())
            break;
    }
    auto lineTo = lastAt;
    while (lineTo != dots.cend()) {
        const bool included = lineTo->ibi.isValid();
        ++lineTo;
        if (included)
            break;
    }

    painter.setPen(QPen(QColor(0x33, 0x7E, 0xC9), KyHiDPI::scaled2()));
    const HRVDot *previous = nullptr;
    for (auto it = lineFrom; it != lineTo; ++it) {
        if (!it->ibi.isValid())
            continue;
        if (previous)
            painter.drawLine(QPointF(previous->x, previous->y), QPointF(it->x, it->y));
        previous = &*it;
    }

    const QPen dotPen(QColor(0x44, 0x98, 0xDA), KyHiDPI::scaled2());
    painter.setPen(dotPen);
    painter.setBrush(Qt::white);
    // Dots come after the line so that their white filling covers it. Clipping is lifted before
    // the outline, which reaches beyond the region and would be cut.
    for (auto it = firstAt; it != lastAt; ++it) {
        painter.setClipRegion(it->region);
        painter.fillRect(it->rect, Qt::white);
        painter.setClipping(false);
        painter.drawEllipse(it->rect);
        const bool excluded = !it->ibi.isValid();
        // Excluded beats show a red cross at all times, the others a black one in edit mode. The
        // dot pen is put back for the next circle.
        if (excluded || editing) {
            painter.setPen(excluded ? Qt::red : Qt::black);
            painter.drawText(QPointF(it->x - k(6), it->y + k(5)), QString(QChar(0x00D7)));
            painter.setPen(dotPen);
        }
    }
}

void ReviewSession::drawGrid(QPainter *painter, QRectF chart)
{
    if (session->record->beats.isEmpty())
        return;
    const PainterState saved = savePainterState(painter);
    QPen pen = painter->pen();
    QFont font = painter->font();
    const int span = session->maxBpm - session->minBpm;
    // A range narrower than 10 BPM still gets its top and bottom line.
    const int m = span > 0 ? std::max(1, span / 10) : 0;
    // A span of 60 gives 6 steps of 10 and so 7 lines; a span of 7 gives one step of 7. With span
    // 0 the BPM lines and labels are skipped, which also avoids dividing by it.
    const int lineStep = span >= 10 ? 10 : span;
    pen.setColor(QColor(0xE6, 0xE6, 0xE6));
    painter->setPen(pen);
    for (int j = 0; j <= m && span > 0; ++j) {
        const double y = chart.y() + lineStep * j * chart.height() / span;
        painter->drawLine(QPointF(chart.x(), y), QPointF(chart.x() + chart.width(), y));
    }
    const double perMs = pixelsPerMs();
    // One line per 5 s, reaching the end of the session: 62000 ms gives int(13.2 + 1) = 14 lines,
    // the last at 65 s.
    const int n = int((session->lengthMs + 4000) * 0.0002 + 1);
    // Lines and labels of the time axis only where the paint reaches.
    const auto inView = [this](double x) {
        return x >= m_exposed.left() - 100 && x <= m_exposed.right() + 100;
    };
    for (int j = 0; j < n; ++j) {
        const double x = chart.x() + 5000.0 * j * perMs;
        if (inView(x))
            painter->drawLine(QPointF(x, chart.y()), QPointF(x, chart.y() + chart.height()));
    }
    pen.setColor(QColor(0xA6, 0xA6, 0xA6));
    painter->setPen(pen);
    font.setWeight(75);
    font.setPixelSize(9);
    painter->setFont(font);
    if (span > 0) {
        const int step = int(roundTo(double(span) / m, 1));
        for (int j = 0; j <= m; ++j) {
            const int v = lineStep * j;
            // g is the height in BPM above the chart's bottom, where minBpm lies. For a span below
            // 10 the two labels are minBpm and maxBpm.
            const int g = span >= 10 ? int(roundTo(double(step * (v / 10)), 1)) : v;
            painter->drawText(QPointF(chart.x() - k(20), chart.y() + chart.height() -
                                                             g * chart.height() / span + k(5)),
                              QString::number(session->minBpm + g));
        }
    }
    for (int j = 0; j < n; ++j) {
        const int u = 5000 * j;
        const double x = chart.x() + u * perMs;
        // Every second line gets a label: 5000 is skipped as 5 differs from 0, 10000 passes as 10
        // equals 10. 90000 prints as 1:30.
        if (u / 1000 != (u / 10000) * 10 || !inView(x))
            continue;
        painter->drawText(QPointF(x - k(5), chart.y() + chart.height() + k(20)),
                          QString::asprintf("%d:%02d", u / 60000, (u / 1000) % 60));
    }
    restorePainterState(painter, saved);
}

} // namespace KyAssess
