#pragma once

#include "coherence/coherencetypes.h"
#include "kypoint.h"

#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QVector>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;
class QPainter;
class QPushButton;

namespace KyAssess {

class AssessmentView;
class OneSession;

// The beats of a finished or stored assessment as dots on a heart rate over
// time chart, laid over the assessment view. In edit mode single beats can
// be deleted or taken back, and the assessment recomputed and stored,
// restored or deleted. The running session forwards the panel's buttons.
class ReviewSession : public QWidget
{
public:
    struct HRVDot
    {
        double x = 0;
        double y = 0;
        QRectF rect;
        QRegion region;
        Merivo::ibi_t ibi;
        int index = 0;
    };

    ReviewSession(OneSession *session, QWidget *parent);
    ~ReviewSession() override;

    // Drops beats shorter than 20 ms from `beats` and lays out one dot per
    // remaining beat, each at the end of its interval.
    static QVector<HRVDot> makeDots(QRectF chart, QVector<Merivo::ibi_t> &beats, BPM<int> high,
                                    BPM<int> low, double pixelsPerMs);
    // The pixels per millisecond of the time axis at the current scale.
    static double pixelsPerMs();

    void on_Button(QPushButton *button);
    void startEdit(bool on);
    void resetCallbackIbis();
    void undoChanges();
    // Replaces the record by its recomputed result and stores it. False,
    // leaving record and edits as they were, when the edited beats give no
    // result.
    bool save();
    bool areThereEdits();
    bool cancel();
    bool deleteSession();

    bool editing = false;
    bool edited = false;
    QVector<HRVDot> dots;
    OneSession *session;
    double margin = 0;
    QVector<Merivo::ibi_t> callbackIbis;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void drawGrid(QPainter *painter, QRectF chart);

private:
    QRectF chartRect() const;
    // The dot under the point whose index lies within the record's beats.
    const HRVDot *dotAt(const QPoint &point) const;
    void endEdit();
    void queueLock(int state);

    // The review outlives its session by one turn of the event loop after a
    // deletion; the view is what its destruction still reaches.
    QPointer<AssessmentView> m_view;
    // The part of the widget the current paint covers.
    QRect m_exposed;
};

} // namespace KyAssess
