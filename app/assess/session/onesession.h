#pragma once

#include "assessclock.h"
#include "coherence/coherencetypes.h"
#include "core/ccore.h"
#include "filtobj.h"

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <atomic>

class KyLabel;
class QLabel;
class QPushButton;
class QResizeEvent;

namespace KyAssess {

class ASessionManager;
class AssessmentRecord;
class AssessmentView;
class PulseGraph;
class ReviewSession;
class SessionClock;
class SessionHrvGraph;
class Warning;
class Waves;

// The heart-rate graph's rectangle in the session page and its plot area in
// the graph's own coordinates.
struct HrvRects
{
    QRect widget;
    QRect plot;
};

// A running assessment: one page over the assessment view from the choice of
// a kind until its card closes it. It owns the record being measured, takes
// every live beat and pulse block, decides when the measurement is complete,
// computes the result and hands it to the beat review.
class OneSession : public QWidget
{
    Q_OBJECT
public:
    enum State
    {
        Idle = 0,
        Calibrating = 1,
        Preparing = 2,
        Measuring = 3,
        Reviewing = 4,
        Done = 5,
        Closed = 6
    };

    explicit OneSession(AssessmentView *view);
    ~OneSession() override;

    // Counted beats add to the measurement; the rest are excluded.
    static bool isCounted(const Merivo::ibi_t &beat) { return beat.isValid(); }

    virtual bool isSessionComplete(Merivo::ibi_t beat);
    virtual HrvRects hrvGraphRect() = 0;
    virtual double hrvGraphTop() = 0;
    virtual void doRealIbi(int artifact, int time, Merivo::ibi_t filtered) = 0;
    virtual void handleSessionTimer() = 0;
    virtual QString subtitle() = 0;
    virtual QString instructions() = 0;
    virtual void doIbiReady(Merivo::ErrorType code, Merivo::SensorType sensor);
    virtual QString picName() = 0;
    virtual bool setup();
    virtual void on_Review();
    virtual void setButtons();
    virtual QString smallPicName() const = 0;
    virtual Merivo::AssessmentType aType() = 0;
    virtual double hrvGraphWidthElapsedT() = 0;
    virtual void stateChanged(State from, State to);
    virtual void doSessionFinished();
    // Lays the page out again for the height its area shows without
    // scrolling; the graphs are placed after it.
    virtual void fitToVisibleHeight() {}

    void postSetup();
    void on_resize(QSize size);
    void on_Button(QPushButton *button);
    // The result of the record's beats for the current user.
    Merivo::Assessment recomputeAssessment(Merivo::ApplyCoherenceArtifact apply,
                                           QVector<Merivo::ibi_t> *keptBeats);
    // The rounded length of beats: whole 5 s steps with 4 s to spare.
    static double roundedLengthMs(const QVector<Merivo::ibi_t> &beats);
    // The heart-rate range of the record's counted beats, in steps of 10:
    // 30 over 180 without any, never an empty span.
    void resultRange();
    void replaceRecord(AssessmentRecord *next);
    // Stops the device core at most once per session.
    void stopCoreOnce();
    // Moves to `to` through the state hook and sets the panel.
    void enterState(State to);
    // Stores the record for the view's user when the finishing step computed
    // it; false, storing nothing, for any other record.
    bool storeRecord();

    double goodSeconds = 0;
    double artifactSeconds = 0;
    double lastGoodBeatMs = 0;
    std::atomic<int> ppgCount{0};
    QTimer sessionTimer;
    AssessmentRecord *record = nullptr;
    QPushButton *backButton = nullptr;
    State state = Idle;
    bool showPulse = true;
    int maxBpm = 80;
    int minBpm = 60;
    ReviewSession *review = nullptr;
    double lengthMs = 0;
    int countedBeats = 0;
    AssessmentView *view;
    SessionHrvGraph *hrvGraph = nullptr;
    PulseGraph *pulseGraph = nullptr;
    KyLabel *picture = nullptr;
    QLabel *instructionText = nullptr;
    // Room left below the lowest graph.
    int spareBelow;
    // Pixels taken from the heart-rate and the pulse plots where the page
    // is too low for them.
    int hrvPlotCut = 0;
    int pulsePlotCut = 0;
    FiltObj filter{FiltObj::Beats};
    int measurementStart = 0;
    Stopwatch measurementClock;
    Warning *warning = nullptr;
    int lowestBpm = 300;
    int highestBpm = 0;
    bool sensorReady = false;
    // Set once the device core has been asked to stop.
    bool coreStopping = false;
    ASessionManager *manager = nullptr;
    // Set when the finishing step replaced the record by a computed result.
    bool resultComputed = false;

    // The pulse block size of the running core (15 until it reports one).
    int ppgBlockSize() const;

public slots:
    void slotSessionFinished();
    void slotIbiReady(int code, int sensorType);
    void slotRealIbi(int interval, int artifact, int time);
    void slotPpg(QByteArray block, double seconds);
    void slotBackButton();
    void slotSensorError(int code);
    void slotSensorTimeout();
    void slotSessionTimer();

protected:
    // The size of the assessment page the session covers, which the graphs'
    // proportions follow (the session itself reaches a little lower).
    QSize pageArea() const;
    // The heart-rate graph at the page's proportions, its plot taking
    // `heightShare` of the page's height.
    HrvRects graphRects(double heightShare);
    // Hands the session to its card on the next turn of the event loop.
    void queueFinish();
    // The height of the page that its area shows without scrolling.
    int visibleHeight() const;
    // The bottom of the lowest graph as the current layout places them.
    int lowestGraphBottom();

    // Where setup put the picture and the instructions.
    QPoint picturePlace;
    QPoint instructionPlace;
};

class HRVSession : public OneSession
{
    Q_OBJECT
public:
    explicit HRVSession(AssessmentView *view);
    ~HRVSession() override;

    bool isSessionComplete(Merivo::ibi_t beat) override;
    HrvRects hrvGraphRect() override;
    double hrvGraphTop() override;
    void doRealIbi(int artifact, int time, Merivo::ibi_t filtered) override;
    void handleSessionTimer() override;
    QString subtitle() override;
    QString instructions() override;
    QString picName() override;
    bool setup() override;
    void setButtons() override;
    QString smallPicName() const override;
    Merivo::AssessmentType aType() override { return Merivo::kAssessmentHrv; }
    double hrvGraphWidthElapsedT() override { return 180; }
    void stateChanged(State from, State to) override;
    void doSessionFinished() override;

    // The HRV duration in minutes the panel shows; 10 without a panel.
    int minutes() const;

    SessionClock *clock = nullptr;
    QWidget *band = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class OneMinuteDeepSession : public OneSession
{
    Q_OBJECT
public:
    explicit OneMinuteDeepSession(AssessmentView *view);
    ~OneMinuteDeepSession() override;

    bool isSessionComplete(Merivo::ibi_t beat) override;
    HrvRects hrvGraphRect() override;
    double hrvGraphTop() override;
    void doRealIbi(int artifact, int time, Merivo::ibi_t filtered) override;
    void handleSessionTimer() override;
    QString subtitle() override;
    QString instructions() override;
    void doIbiReady(Merivo::ErrorType code, Merivo::SensorType sensor) override;
    QString picName() override;
    bool setup() override;
    void on_Review() override;
    void setButtons() override;
    QString smallPicName() const override;
    Merivo::AssessmentType aType() override { return Merivo::kAssessmentDeepBreathing; }
    double hrvGraphWidthElapsedT() override { return 70; }
    void doSessionFinished() override;

    void removeInitialIBIs();
    void fitToVisibleHeight() override;

    Waves *waves = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace KyAssess
