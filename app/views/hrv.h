#pragma once

#include "filtobj.h"
#include "kypoint.h"
#include "plotarea.h"
#include "taghandler.h"

#include <QGraphicsView>
#include <QList>

#include <chrono>

class HRGraphContainer;
class Legend;
class QGraphicsPathItem;
class QPainterPath;
class QTimer;

// The lowest and highest heart rate of a time window that lie within one
// standard deviation of the window's mean, so single outliers do not stretch
// an axis. A plain record: its users set every field before use.
struct HRVRangeCalc
{
    using duration = std::chrono::duration<double>;

    BPM<double> stdDev;
    duration nextRecalc;
    BPM<double> mean;
    double lastScore;
    QList<KyPoint<Merivo::ibi_t>> *points;
    KyPoint<BPM<double>> low;
    KyPoint<BPM<double>> high;

    // True when the window had to be searched again for a new low or high.
    bool setHighLowVals(Merivo::ibi_t beat, duration now, duration window);
    void visibleStdDev(duration now, duration window);
};

// The heart-rate curve of a session over session time, with its BPM legend,
// grid, time axis and annotation markers. Scales itself to the visible window
// unless the user fixed the spans.
class HRV : public QGraphicsView, public TagHandler, public PlotArea
{
    Q_OBJECT
public:
    using duration = std::chrono::duration<double>;
    using milliseconds = std::chrono::duration<double, std::milli>;

    HRV(HRGraphContainer *frame, QGraphicsScene *scene);
    ~HRV() override;

    void reset();
    void rescaleTime(duration span, milliseconds interval);
    void setTimeAxis(duration span);
    void setBPMRange(BPM<int> span);
    duration timeScaleSecsBasedOnWindowSize() const;
    void doBatch();
    void toggleAnnotations(bool on);

    duration posToTime(QPointF pos) override;
    void addTag(TagItem *item) override;
    void removeTag(TagItem *item) override;

    // Sets the axis from the lowest and highest rate to show and the steps
    // for `height` pixels; low and high come back as used.
    void calcIntegerTickStep(BPM<int> *low, BPM<int> *high, int height);
    static void valueRange2Ticks(BPM<int> range, BPM<int> *tick, BPM<int> *grid, BPM<int> *label);

    double ibi2Y(Merivo::ibi_t beat) const;
    double pixelsPerBPM() const;
    int plotHeight() const;
    // From the top BPM line to the time axis, over the scene, on the viewport.
    QRectF plotArea() const override;
    // Recomputes the height share from the frame's height; a change schedules
    // a redraw.
    void updateHeightPercent(int frameHeight);

    // Read by the legend, the background and the window.
    int legendWidth() const { return m_legendWidth; }
    int longTick() const { return m_longTick; }
    int shortTick() const { return m_shortTick; }
    int timeAxisHeight() const { return m_timeAxisHeight; }
    int margin() const { return m_margin; }
    int topBpm() const { return m_topBpm; }
    int bottomBpm() const { return m_bottomBpm; }
    int tickStep() const { return m_tickStep; }
    int gridStep() const { return m_gridStep; }
    int labelStep() const { return m_labelStep; }
    double tickSeconds() const { return m_tickSeconds; }
    double pixelsPerSecond() const { return m_pixelsPerSecond; }
    int heightPercent() const { return m_heightPercent; }
    int medianBpm() const { return m_medianBpm; }
    double currentBpm() const { return m_currentBpm; }
    duration manualTimeSpan() const { return m_manualTimeSpan; }
    BPM<int> manualBpmSpan() const { return m_manualBpmSpan; }
    bool isWiderThanView() const { return m_widerThanView; }
    bool isFollowingNewest() const { return m_followNewest; }
    double pendingTagTime() const { return m_pendingTagTime.count(); }
    void setPendingTagTime(duration t) { m_pendingTagTime = t; }
    const QList<KyPoint<Merivo::ibi_t>> &points() const { return m_points; }
    const QList<QGraphicsItem *> &tagItems() const { return m_tagItems; }
    const HRVRangeCalc &rangeCalc() const { return m_rangeCalc; }
    Legend *legend() const { return m_legend; }
    HRGraphContainer *container() const { return m_container; }

    // Set by the window around the feed of a stored session: beats are kept
    // but not drawn.
    bool batchMode = false;
    // Scene x 0: the time of the first beat, set by the frame.
    double timeOrigin = 0;
    // The frame was told of the first beat.
    bool started = false;

signals:
    void currHrvRange(int top, int bottom);

public slots:
    void onIbi(int ibi, int artifactStatus, int msecs);
    void onScore(int curScore, int curAScore, float curEp, float curHrt, int *iPowerArray,
                 int msecs);
    void rescale();
    void handleMousePress();
    void handleTagMousePress() override;
    void onHorizScrollMoved(int value);
    void onValueChanged(int value);
    void onTimer();

private:
    void graphPoint(double time, Merivo::ibi_t beat);
    void doBackground();
    void partialReset();
    void setRange(int top, int bottom);
    void applySpan(double span, double pixelsPerPointDivisor);
    int firstPointNotBefore(double t) const;
    int tickHeight() const;

    const int m_fullHeight;
    const int m_scrollBarHeight;
    const int m_windowPixelsPerSecond;
    const int m_legendWidth;
    const int m_longTick;
    const int m_shortTick;
    const int m_timeAxisHeight;
    const int m_margin;
    int m_tickStep = 0;
    int m_gridStep = 0;
    int m_labelStep = 0;
    int m_spareHeight = 0;
    int m_heightPercent = 100;
    double m_pixelsPerPoint = 0;
    double m_tickSeconds = 0;
    double m_pixelsPerSecond = 0;
    bool m_offScale = false;
    QGraphicsScene *m_scene;
    int m_bottomBpm = 60;
    int m_topBpm = 80;
    int m_zoomSpan = 0;
    int m_pointCounter = 1;
    bool m_artifactOn = false;
    bool m_artifactChanged = false;
    HRGraphContainer *m_container;
    duration m_pendingTagTime{0};
    QList<QGraphicsItem *> m_tagItems;
    Legend *m_legend = nullptr;
    QTimer *m_zoomTimer = nullptr;
    QList<KyPoint<Merivo::ibi_t>> m_points;
    double m_sampleInterval = 60;
    QList<Merivo::ibi_t> m_sortedBeats;
    double m_currentBpm = 80;
    bool m_followNewest = true;
    FiltObj m_filter{FiltObj::Beats};
    QGraphicsPathItem *m_pathItem = nullptr;
    QPainterPath *m_path = nullptr;
    BPM<int> m_manualBpmSpan = 0;
    duration m_manualTimeSpan{0};
    bool m_needRescale = false;
    int m_medianBpm = 0;
    HRVRangeCalc m_rangeCalc;
    bool m_widerThanView = false;
};
