#pragma once

#include <QWidget>

class QPainter;
class QPaintEvent;

namespace KyAssess {

class OneAssessment;

// The small line graph of a card's past MHRR results beside its gray square,
// newest at the left, each dated vertically under its dot. It keeps nothing:
// every paint reads the card's history list.
class AssessmentHistoryGraph : public QWidget
{
public:
    explicit AssessmentHistoryGraph(OneAssessment *card);

    // The value axis over the results' MHRRs: top and bottom on multiples
    // of 5, never an empty range.
    static void valueRange(const QList<double> &mhrrs, double *top, double *bottom);
    // Columns for n results: the smallest multiple of 8 above n.
    static int columns(int results) { return (results / 8 + 1) * 8; }

    void drawGrid(QPainter *painter, double top, double range, double step);

    OneAssessment *card;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace KyAssess
