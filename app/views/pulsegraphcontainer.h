#pragma once

#include "cwidgetclient.h"
#include "kypoint.h"
#include "livedataobserver.h"
#include "plotarea.h"
#include "viewmode.h"

#include <QByteArray>
#include <QFrame>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPixmap>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVector>
#include <QWidget>

#include <chrono>
#include <memory>

class PulseGraphContainer;
class Pulse;

// Every pulse sample of a session, in time order. Grows by doubling: a
// session's samples are never removed.
class PpgPoints
{
public:
    PpgPoints();

    void append(const KyPoint<int> &point);
    // An index outside the store is reported and gives the last slot.
    KyPoint<int> at(int index) const;

    int count() const { return m_count; }
    int capacity() const { return m_capacity; }
    // What the store holds allocated, in bytes.
    size_t allocatedBytes() const { return size_t(m_capacity) * sizeof(KyPoint<int>); }

private:
    int m_capacity;
    std::unique_ptr<QVector<KyPoint<int>>> m_samples;
    int m_count = 0;
};

// The curve; it draws only the exposed part of the store.
class PulsePath : public QGraphicsItem
{
public:
    PulsePath(Pulse *pulse, int width, int height);
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    Pulse *m_pulse;
    int m_width;
    int m_height;
    QRectF m_exposed;
};

// Grid and time axis of the pulse view.
class PulseGraphBackground : public QGraphicsItem
{
public:
    PulseGraphBackground(Pulse *pulse, int width, int height, const Viewmode &mode,
                         int minorLabelDistance);
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // While it tells a recording, the time axis shows ticks without labels.
    Viewmode mode;
    // Keeps the repeating grid as a tile (true) or draws it whole each time;
    // the second form is only there to compare the first with.
    void setTiled(bool tiled) { m_tiled = tiled; }

private:
    // Scene pixels after which the grid without labels repeats; 0 when none.
    double tilePeriod() const;
    void drawGrid(QPainter *painter, const QRectF &exposed) const;

    QRectF m_exposed;
    QPixmap m_tile;
    bool m_tiled = true;
    Pulse *m_pulse;
    int m_width;
    int m_height;
    int m_minorLabelDistance;
    int m_timeLabelOffset = 0;
};

// The white strip left of the pulse view with the value ticks and numbers.
class PulseLegend : public QWidget
{
    Q_OBJECT
public:
    PulseLegend(PulseGraphContainer *container, Pulse *pulse);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Pulse *m_pulse;
};

// The pulse view's scroll bar. The curve moves it at each batch, mostly by
// less than a pixel of its slider: it is drawn again only when what it
// shows changed since it was drawn.
class PulseScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit PulseScrollBar(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What the style draws from: the slider's place, the state and the ends.
    struct Picture
    {
        QRect slider;
        int state = 0;
        int active = 0;
        bool atStart = false;
        bool atEnd = false;
        QSize size;
        // The same picture but for the slider's place.
        bool sameFrame(const Picture &o) const
        {
            return state == o.state && active == o.active && atStart == o.atStart &&
                   atEnd == o.atEnd && size == o.size;
        }
        bool operator==(const Picture &o) const { return slider == o.slider && sameFrame(o); }
    };
    Picture picture() const;

    Picture m_drawn;
    bool m_hasDrawn = false;
    // The style's option as of the last event: only the slider's values
    // change between events, and they are set anew each time.
    mutable QStyleOptionSlider m_option;
    mutable bool m_optionValid = false;
};

// The horizontally scrolling view of the pulse wave.
class Pulse : public QGraphicsView, public PlotArea
{
    Q_OBJECT
public:
    using duration = std::chrono::duration<double>;

    struct K
    {
        // Legend geometry in pixels, scaled once.
        struct KPulseLegends
        {
            KPulseLegends();
            int legendWidth;
            int longTick;
            int shortTick;
            int timeAxisHeight;
            int margin;
            int secondsPerLabel; // seconds
        };
    };

    Pulse(PulseGraphContainer *container, QGraphicsScene *scene);
    ~Pulse() override;

    void reset();
    void graphPoint(duration previousTime, duration time, double previousValue, double value);
    // Estimated index of the sample at time t (seconds).
    int time2ppgOffset(duration t);
    void doBackground();
    void doPulsePath();

    // Scene position of a sample.
    QPointF map(const KyPoint<int> &sample) const;
    // The band of the range, over the scene, on the viewport.
    QRectF plotArea() const override;
    // While the view paints itself, the scene rectangles it repaints; empty
    // otherwise. A scroll under the pane's header repaints a band at the top
    // and a strip at the right, whose bounding rectangle is the whole view.
    const QVector<QRectF> &paintedSceneRects() const { return paintedRects; }
    const PpgPoints &store() const { return *points; }
    PulseLegend *legendWidget() const { return legend; }
    bool followsNewest() const { return followNewest; }
    double origin() const { return timeOrigin.count(); }
    void setOrigin(duration t) { timeOrigin = t; }

    const int graphHeight;
    const int scrollBarHeight;
    const K::KPulseLegends legends;
    int tickStep = 50;
    int minorLabelStep = 100;
    int majorLabelStep = 200;
    int topOffset = 4;
    double pixelsPerSecond = 80.0;
    // Batches are plotted before the first beat; the window's replay sets it.
    bool replayMode = false;
    double sampleSpacing;
    // The window may overwrite the range; it is read at paint time.
    int rangeTop = 1000;
    int rangeBottom = 0;
    int pointCounter = 1;
    // Indices of the first samples of the newest run of equal values and of
    // the run before it: the curve's last two points.
    int newestRun = 0;
    int previousRun = 0;

public slots:
    void onAddPulse(KyPoint<int> p);
    void onHorizScrollMoved(int value);

protected:
    bool viewportEvent(QEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class PulseGraphContainer;

    // Where the container's title stands on the viewport.
    QRect titleOnViewport() const;

    // While a batch is taken in, the scroll that keeps the newest sample in
    // sight is made once at its end: scrolling moves the viewport's pixels,
    // and 30 moves where one ends in the same place cost 30 times as much.
    void holdScrolling();
    void releaseScrolling();

    QGraphicsScene *scene;
    QVector<QRectF> paintedRects;
    bool scrollHeld = false;
    int heldScroll = -1;
    duration timeOrigin{0};
    PulseGraphContainer *container;
    std::unique_ptr<PpgPoints> points;
    PulseLegend *legend;
    bool followNewest = true;
};

// The frame that a graph pane holds under "Pulse".
class PulseGraphContainer : public QFrame,
                            public CWidgetClient,
                            public Notifier,
                            public LiveDataObserver
{
    Q_OBJECT
public:
    explicit PulseGraphContainer(QWidget *parent);
    ~PulseGraphContainer() override;

    QWidget *customWidget() override { return nullptr; }
    PulseGraphBackground *currentBackground() const { return background; }
    // The title over the plot, in the frame's coordinates, and the text it
    // is drawn from.
    QRect titleRect() const { return m_titleRect; }
    QGraphicsScene *titleText() const { return m_titleScene; }

private:
    QGraphicsScene scene;

public:
    Pulse *pulse;
    // The first beat has arrived; the window clears it when it resets the
    // graph.
    bool ibiReady = false;

public slots:
    void onPpg(const QByteArray &batch, bool first) override;
    void onIbiReady(Viewmode mode);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class Pulse;

    // The title drawn once on the plot's white, for a device pixel ratio.
    const QPixmap &titleImage(qreal ratio);

    QGraphicsScene *m_titleScene;
    QRect m_titleRect;
    QPixmap m_titleImage;
    PulseGraphBackground *background = nullptr;
};
