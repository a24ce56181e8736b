#pragma once

#include "filtobj.h"
#include "hrv.h"
#include "kypoint.h"
#include "plotarea.h"

#include <QLabel>
#include <QPainterPath>
#include <QPixmap>
#include <QRect>
#include <QVector>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <utility>

class GraphController;
class IBViewController;
class QScrollArea;
struct GraphData;
struct SessionData;

// One small graph of the mandala window: a single path of values over time.
// View type 0 plots coherence scores, view type 1 the heart rate.
class Graph : public QWidget, public PlotArea
{
    Q_OBJECT
public:
    using seconds = std::chrono::duration<double>;
    // [value, time in seconds]: coherence scores for type 0, filtered beat
    // intervals in ms for type 1.
    using Pair = std::pair<float, float>;

    explicit Graph(QWidget *parent);

    void newPath();
    void releasePath();
    void newSession();
    bool resetCotTopBottomWithCS(float cs);
    void graphValue(double value, seconds time, bool shouldScroll);
    void onScore(int curScore, int curAScore, float curEp, float curHrt, int *iPowerArray,
                 int msecs);
    void onIBI(int ibi, int artifactStatus, int msecs);
    void redrawWithNewTop(int newTop, int newBottom, const char *format, float intervalInSeconds);
    // From the scale's top to its bottom, over the whole graph.
    QRectF plotArea() const override;

    QPainterPath path;
    const SessionData *sessionData = nullptr;
    IBViewController *ibViewController = nullptr;
    GraphController *graphController = nullptr;
    QVector<Pair> valArray;
    GraphData *graphData = nullptr;
    HRVRangeCalc rangeCalc{};
    QList<KyPoint<Merivo::ibi_t>> ibiPoints;
    FiltObj ibiFiltObj{FiltObj::Beats};

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setLegends(const char *format);
    // The part of the path that can reach into `area`: a path of its own
    // whose stroke there is the whole path's.
    QPainterPath pathWithin(const QRect &area) const;

    // Each value's x lies at or right of the one before: a paint can draw
    // just the values about its area.
    bool m_rising = true;
};

// The progress history has a chart background of the same name; the
// mandala's lives in a namespace of its own.
namespace Mandala {

// The chart image behind a graph; under the coherence graph also the
// coloured level bands with their cut-off lines.
class GraphBackground : public QWidget
{
    Q_OBJECT
public:
    explicit GraphBackground(QWidget *parent);

    // Redraws the bands and places the cut-off labels for the current scale.
    void refresh();

    Graph *graph = nullptr; // not owned
    QPixmap img;
    // Only the coherence graph asks for its bands.
    bool drawColors = false;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The cut-offs of the level shown; false when there are no bands.
    bool cutoffs(double *blue, double *green) const;
    // The bands for the band heights, drawn through the chart's shape; kept
    // until the heights change.
    const QImage &bands(float yb, float yg);

    QImage m_bands;
    float m_bandsYb = -1;
    float m_bandsYg = -1;
};

} // namespace Mandala

// Time marks every 30 s along the bottom of a graph.
class TimeLegend : public QWidget
{
    Q_OBJECT
public:
    explicit TimeLegend(QWidget *parent);

    QString str;
    Graph *graph = nullptr; // not owned

    // The rectangle and text of mark j.
    // Whole pixels keep the marks drawn alike in every frame.
    static QRectF markRect(int j, double spacing)
    {
        return {std::round(j * spacing) - 15, 2, 70, 12};
    }
    static QString markText(int j);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The content of one graph: title, value legends, the scroll area that
// holds the graph over its time legend, and the background under it.
class GraphController : public QWidget
{
    Q_OBJECT
public:
    using seconds = std::chrono::duration<double>;

    static constexpr int kWidth = 380;
    static constexpr int kHeight = 115;
    static constexpr int kLegendWidth = 38;
    static constexpr int kTitleHeight = 16;
    static constexpr int kGraphHeight = 66;
    static constexpr int kTimeHeight = 14;
    static constexpr int kScrollWidth = kWidth - kLegendWidth - 2;

    GraphController(GraphData *data, QWidget *parent);

    void setup(int viewType);
    void resetFrameWithTime(seconds t);
    void drawCoTLabelsWithCutoff(float yb, float blueCutoff, float yg, float greenCutoff,
                                 float topCSValue, bool clearTop);
    // A level without cut-offs shows no labels.
    void clearCoTLabels();
    void reset() {}

    // Where the graph area lies in this view.
    QRect graphRect() const;

    QScrollArea *scroll = nullptr;
    QLabel *vTopLegend = nullptr;
    QLabel *vMidLegend = nullptr;
    QLabel *vBotLegend = nullptr;
    QWidget *scrollDocument = nullptr;
    Graph *graph = nullptr;
    QLabel *graphTitle = nullptr;
    Mandala::GraphBackground *graphBackground = nullptr;
    TimeLegend *timeLegend = nullptr;
    QLabel *cotVTopLegend = nullptr;
    QLabel *cotVMidLegend = nullptr;
    QLabel *cotVBotLegend = nullptr;
    int viewType = 0;
    QRect vTopLegendFrame;
};

namespace ZidezuzColours {
// Heart-rate path, band lines and time marks.
QColor heartRate();
QColor bandLine();
QColor timeMark();
QColor level(int level);
} // namespace ZidezuzColours
