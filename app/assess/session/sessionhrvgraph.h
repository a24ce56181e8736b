#pragma once

#include "coherence/coherencetypes.h"
#include "plotarea.h"

#include <QPainterPath>
#include <QWidget>

class QLabel;

namespace KyAssess {

class OneSession;
struct HrvRects;

// The heart-rate curve of the measurement with its rate and time legends.
class SessionHrvGraph : public QWidget, public PlotArea
{
public:
    struct K
    {
        int leftLegendWidth;
        int spareHeight;
        int bottomGap;
        int spareMargin;
        int bottomLegendHeight;
    };

    SessionHrvGraph(OneSession *session, QWidget *parent);
    ~SessionHrvGraph() override;

    // Builds the curve again from the measurement's stored beats.
    void recalcPath();
    void appendIbiToPath(QPainterPath &path, Merivo::ibi_t beat);
    // Moves the curve so that its last point stands at the plot's right edge
    // once it has passed it.
    void pinNewestToRightEdge();
    void leftLegend(QPainter &painter, const HrvRects &r);
    void bottomLegend(QPainter &painter, const HrvRects &r);
    // The plot of the session's layout.
    QRectF plotArea() const override;

    OneSession *session;
    K k;
    bool showLabels;
    QPainterPath path;
    QLabel *message = nullptr;
    double lastPaintSeconds = 0;
    // Where the curve's first point would lie had no scrolled-out point been
    // dropped; the time legend's ticks move with it.
    double startX = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Drops the points that scrolled out left of the plot, so a long
    // measurement paints no more than a plot's width of curve.
    void dropScrolledOut(double plotLeft);
};

// The raw pulse wave of the last seconds.
class PulseGraph : public QWidget, public PlotArea
{
public:
    PulseGraph(OneSession *session, QWidget *parent);
    ~PulseGraph() override;

    // One device block of 32-bit samples; the seconds are not used.
    void onPpg(const QByteArray &block, double seconds);
    // Below the heart-rate graph, as wide as its plot.
    void place(const HrvRects &r);
    // The plot's height, which the wave's scale follows.
    void setPlotHeight(int height);
    // Below the label band, across the graph.
    QRectF plotArea() const override;
    static constexpr int kPlotHeight = 60;
    static constexpr int kLabelHeight = 20;
    static constexpr int kGap = 5;

    OneSession *session;
    QPainterPath path;
    int plotHeight = kPlotHeight;
    int labelHeight = kLabelHeight;
    double visibleSeconds = 15;
    double valueScale;
    double sampleSeconds = 1.0 / 350;
    int gap = kGap;
    double pixelsPerSecond = 0;
    double pixelsPerSample = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace KyAssess
