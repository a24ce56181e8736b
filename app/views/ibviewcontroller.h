#pragma once

#include "kyuuid.h"

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <chrono>

class GraphController;
class IBViewController;
class NativeWidget;
class QPainter;
class BreathMotion;
class TimerView;
struct SessionData;

// The level disc beside the mandala's number fields.
class CoherenceIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit CoherenceIndicator(QWidget *parent);

    QPixmap bkg;
    int score = -1; // -1 none, 0 low, 1 medium, 2 high

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The mandala image, scaled about its centre by the breathing animation,
// over the part of the ring's view that it covers.
class ZidezuzImageView : public QWidget
{
    Q_OBJECT
public:
    ZidezuzImageView(TimerView *backdrop, QWidget *parent);

    QPixmap image;
    double side = 0; // drawn width in pixels; the full width when 0

    // The mandala at its current size, in this view's coordinates.
    void paintMandala(QPainter &painter);
    // A new size from the breathing: repaints only when the drawn size
    // changes, and only the squares of the old and the new size.
    void setSide(double next);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int drawnSide() const;
    QRect square() const;

    TimerView *m_backdrop;
    QHash<int, QPixmap> m_scaled;
    qreal m_scaledRatio = 0;
};

// The timer background with the ring of ticks over it.
class TimerView : public QWidget
{
    Q_OBJECT
public:
    TimerView(IBViewController *controller, QWidget *parent);

    // Draws the ring anew into its cached image.
    void redrawTicks();
    // Keeps the ring cached between frames (true) or draws it on every
    // frame; the second form is only there to measure the first.
    void setRingCached(bool cached) { m_cached = cached; }
    // The background and ring within `area`: copied from the cache, or the
    // whole ring drawn anew when it is not kept.
    void paintArea(QPainter &painter, const QRect &area);

    QPixmap image;
    QImage ring;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawRing(QPainter &painter) const;

    IBViewController *m_controller;
    bool m_cached = true;
};

// The content of the mandala window: the breathing mandala inside the
// tick ring, the coherence indicator, the coherence, length and achievement
// fields and the hosts of the two graphs.
class IBViewController : public QWidget
{
    Q_OBJECT
public:
    using seconds = std::chrono::duration<double>;

    // The layout of the content view.
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 620;
    static const QRect kTimerFrame;
    static const QRect kZidezuzFrame;
    static const QRect kIndicatorFrame;
    static const QRect kCoherenceFrame;
    static const QRect kLengthFrame;
    static const QRect kAchievementFrame;
    static const QRect kCotFrame;
    static const QRect kHrvFrame;
    static constexpr double kAngleStep = 0.17453292519943295;

    explicit IBViewController(NativeWidget *nativeWidget, QWidget *parent = nullptr);
    ~IBViewController() override;

    void setup();
    void startSession();
    void sessionRequested(const SessionId *session, SessionData *data);
    void onIBI(int ibi, int artifactStatus, int msecs);
    void animateZidezuz(bool on);
    void setCurrentTime(int ms);
    void setChallenge(int level);
    void redrawTicks();

    // Centre of ring position j in the timer view, and its radius.
    QPointF tickCentre(int j) const;

    CoherenceIndicator *coherenceIndicator = nullptr;
    QLabel *coherence = nullptr;
    QLabel *length = nullptr;
    QLabel *achievement = nullptr;
    ZidezuzImageView *zidezuzItself = nullptr;
    TimerView *timerBkg = nullptr;
    QWidget *cotView = nullptr;
    QWidget *hrvView = nullptr;
    GraphController *cot = nullptr;
    GraphController *hrv = nullptr;
    SessionData *sessionData = nullptr; // not owned
    int challenge = 1;
    seconds lastCSTime{0};
    int lastRGBScore = -1;
    bool isLive = false;
    NativeWidget *nativeWidget = nullptr; // not owned
    BreathMotion *animation = nullptr;
    std::array<QPixmap, 3> tickImg;
    QPixmap zidezuzImg;
    QPixmap timerBkgImg;
    seconds breathCycleTime{10};
};
