#pragma once

#include "cwidgetclient.h"
#include "kypoint.h"
#include "livedataobserver.h"
#include "plotarea.h"

#include <QFrame>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QLinearGradient>
#include <QList>

#include <chrono>

class QFontMetrics;

class Accum;
class AccumGraphContainer;
class QGraphicsPathItem;
class QGraphicsScene;
class QLabel;

// The score scale strip left of the accumulated-score view.
class AccumLegend : public QGraphicsView
{
    Q_OBJECT
public:
    AccumLegend(AccumGraphContainer *frame, Accum *accum);
    void doTicks();

private:
    Accum *m_accum;
};

// The session's accumulated coherence score as a filled step area over
// session time, with "The Zone" band.
class Accum : public QGraphicsView, public PlotArea
{
    Q_OBJECT
public:
    using duration = std::chrono::duration<double>;

    // Layout constants in pixels, scaled once.
    struct K
    {
        K();
        int graphHeight; // scene, background and zone layer
        int scoreTop;    // y of the axis maximum
        int axisBottom;  // bottom of the right border, base of the time labels
        int growStep;    // the axis maximum grows by this
        int legendWidth;
        int longTick;
        int shortTick;
        int margin; // the zero line lies this far above axisBottom
    };

    Accum(AccumGraphContainer *frame, QGraphicsScene *scene);
    ~Accum() override;

    void reset();
    void rescale();
    // Fits a stored session of `span` onto the view; `interval` is the time
    // between its score points.
    void rescaleTime(duration span, std::chrono::duration<double, std::milli> interval);
    void onAddAccum(int score, duration time);
    void graphPoint();

    // The y of a score and the x of a time (seconds) in the scene.
    double scoreY(double score) const;
    double timeX(double seconds) const { return pixelsPerSecond * seconds; }
    double zeroY() const { return k.axisBottom - k.margin; }
    AccumLegend *legendView() const { return legend; }
    // From the axis maximum to the zero line, over the scene, on the viewport.
    QRectF plotArea() const override;
    const QList<KyPoint<int>> &scorePoints() const { return points; }

    const K k;
    int gridStep = 1;
    int labelStep = 1;
    double spanFactor = 18.15;
    double tickSeconds = 60;
    double pixelsPerSecond = 1.35;
    int axisMax = 5;
    bool started = false;
    bool needRescale = false;
    bool followNewest = true;

public slots:
    void onHorizScrollMoved(int value);
    void onValueChanged(int value);
    void onTimer();

private:
    void applyStepTable();
    void addLayers();
    void dropPath();

    QGraphicsScene *scene;
    AccumLegend *legend;
    QList<KyPoint<int>> points;
    AccumGraphContainer *container;
    QPainterPath *path = nullptr;
    QGraphicsPathItem *pathItem = nullptr;
    QLinearGradient gradient;
};

// Grid, zero line, right border and time axis of the accumulated-score view.
class AccumGraphBackground : public QGraphicsItem
{
public:
    AccumGraphBackground(Accum *accum, int width, int height);
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    Accum *m_accum;
    int m_width;
    int m_height;
};

// "The Zone": the band between two lines of fixed score growth.
class AccumZoneLayer : public QGraphicsItem
{
public:
    AccumZoneLayer(Accum *accum, int width, int height);
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    void drawZoneText(QPainter *painter);
    static QString zoneText();
    // Between the top of the score axis and the zero line.
    QRectF plotRect() const;
    // Where the band's label stands in the font of `metrics`.
    QRectF zoneTextRect(const QFontMetrics &metrics) const;

private:
    Accum *m_accum;
    int m_width;
    int m_height;
};

// The frame that a graph pane holds under "Accumulated Coherence".
class AccumGraphContainer : public QFrame,
                            public CWidgetClient,
                            public Notifier,
                            public LiveDataObserver
{
    Q_OBJECT
public:
    explicit AccumGraphContainer(QWidget *parent);
    ~AccumGraphContainer() override;

    QWidget *customWidget() override { return nullptr; }
    Accum *accum() const { return m_accum; }

public slots:
    void onScore(int curScore, int curAScore, float curEp, float curHrt, int *iPowerArray,
                 int msecs) override;

signals:
    // The first valid score of the session.
    void started();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QGraphicsScene *m_scene;
    Accum *m_accum;
    QLabel *m_title;
};
