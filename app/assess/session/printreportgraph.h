#pragma once

#include "coherence/coherencetypes.h"

#include <QRectF>
#include <QWidget>

class QPainter;
class QPaintEvent;

namespace KyAssess {

class HrvReport;
class OneMinuteDeepReport;
class OneSession;
class Report;

// The picture of a recording on a report page: the heart rate of the drawn
// beats over time as one line, with a labelled time axis and rate axis. The
// subclasses choose the vertical scale.
class PrintReportGraph : public QWidget
{
public:
    explicit PrintReportGraph(Report *report);
    ~PrintReportGraph() override;

    virtual void drawVerticalLegend(QPainter &painter);
    virtual void drawBottomLegend(QPainter &painter);
    virtual double ibiToY(Merivo::ibi_t beat) = 0;

    // A beat is drawn when unmarked, or marked and accepted.
    static bool isDrawn(const Merivo::ibi_t &beat);

    int top = 120;
    int bottom = 40;
    double timeOrigin = 50.5;
    double pixelsPerSecond = 0;
    double pixelsPerBpm = 0;
    double middle = 0;
    double labelX = 0;
    double tickX = 0;
    Report *report;
    QRectF plot;
    const OneSession *session;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class HrvPrintReportGraph : public PrintReportGraph
{
public:
    explicit HrvPrintReportGraph(HrvReport *report);

    void drawVerticalLegend(QPainter &painter) override;
    double ibiToY(Merivo::ibi_t beat) override;
};

class OneMinuteDeepPrintReportGraph : public PrintReportGraph
{
public:
    explicit OneMinuteDeepPrintReportGraph(OneMinuteDeepReport *report);

    void drawVerticalLegend(QPainter &painter) override;
    double ibiToY(Merivo::ibi_t beat) override;
};

} // namespace KyAssess
