#pragma once

#include "coherence/coherencetypes.h"
#include "highdpi.h"
#include "kyuuid.h"
#include "livedataobserver.h"
#include "toolbarbuttonstates.h"
#include "viewmode.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <forward_list>
#include <functional>

class BackgroundWidget;
class InspectorModel;
class QPushButton;
class QSpinBox;
class QWidget;
class StatusAndControl;
class StripHost;
class Tcpxml;
class Ui_Assess;
class Ui_StatusAndControlClass;

// The session clock of the strip: shows its counter each second and counts
// on by 1000 ms.
class Clock : public QObject
{
    Q_OBJECT
public:
    explicit Clock(StatusAndControl *strip);

    StatusAndControl *strip;
    QTimer timer;
    int counter = 0; // ms shown at the next tick; 0 = not running

signals:
    void currentTime(int ms);

public slots:
    void onTimer();
};

// The session strip of a document window: clock, heart rate, coherence
// figures and level bar, the record, stop and sound buttons, and the
// assessment panel that takes its place during an assessment.
class StatusAndControl : public QObject, public LiveDataObserver
{
    Q_OBJECT
public:
    using duration = std::chrono::duration<double>;
    using minutes = std::chrono::duration<double, std::ratio<60>>;

    enum ButtonState : int
    {
        ButtonsDisabled = 0,
        ButtonsIdle = 1,
        ButtonsRunning = 2,
    };
    // The assessment panel's controls by number; 9 is the whole panel, 10
    // the strip.
    enum Controller : int
    {
        Start = 0,
        Stop = 1,
        Cancel = 2,
        Delete = 3,
        Done = 4,
        Save = 5,
        Edit = 6,
        Report = 7,
        Minutes = 8,
        Panel = 9,
        Strip = 10,
    };

    class AssessData : public QObject
    {
    public:
        explicit AssessData(StatusAndControl *owner);
        ~AssessData() override;

        void setup();
        // Every button's clicked() reaches onClicked of handler once,
        // however often this is called for that handler.
        void setCallback(QObject *handler, std::function<void(QPushButton *)> onClicked);
        // Sets the minutes box to the whole minutes when not 0; returns
        // what the box shows.
        minutes getSetSessionDuration(minutes length);
        // Report, Delete, Done, Edit, Start, Stop, Cancel, Save.
        QList<QPushButton *> buttonsList() const;
        // The containers in the order controller() searches them.
        QList<QWidget *> controls() const;
        QPushButton *button(Controller id) const;
        QSpinBox *minutesBox() const;

        StatusAndControl *owner;
        Ui_Assess *form;
        BackgroundWidget *panel = nullptr;

    private:
        // The clicks each handler receives, so that a repeated call
        // replaces them rather than adding to them.
        QHash<const QObject *, QList<QMetaObject::Connection>> m_callbacks;
    };

    StatusAndControl(InspectorModel *model, QWidget *container, StripHost *window);
    ~StatusAndControl() override;

    void reset();
    void setButtonStates(Viewmode viewmode);
    void processRecordSessionButton();
    void recordButton();
    void stopButton();
    void readOnly(bool readOnly);
    void enableRecording(bool enable);
    void setButtonSet(int set);
    void setValuesForSession(SessionId sessionId);
    void handleButtons(ButtonState state);
    void changeImage(QPushButton *button, ToolbarButtonStates::ButtonStates state);
    int addMovAvg(Merivo::ibi_t beat, duration now);
    void onUpdate();

    void controller(Controller id, int line, bool show);
    void controllerEnable(Controller id, bool enable);

    bool isMuted() const { return m_muted; }
    AssessData *assessData() const { return m_assess; }
    Ui_StatusAndControlClass *form() const { return m_form; }
    QWidget *stripWidget() const { return m_strip; }
    Clock &clock() { return m_clock; }
    int levelCount(int level) const { return int(m_levelCounts[level]); }

    // "hh:mm:ss" of whole hours and the rest as a time of day.
    static QString clockText(qint64 ms);

public slots:
    void onButtonPressed(QPushButton *button = nullptr);
    void onButtonReleased(QPushButton *button = nullptr);
    void sessionSelected(SessionId sessionId);
    void onPlayButtonClicked();
    void onStop();
    void onIbi(int interval, int artifact, int time) override;
    void onScore(int level, int accumulated, float coherence, float heartRate, int *power,
                 int time) override;
    void onMuteButton();
    void onAppletStarted();
    void onLastAppletClosed();
    void onResize(int width, int height);
    void onHRVDurationChanged(int minutes);

signals:
    void muteChange(bool muted);
    void statusAndControlButtonStateChanged(Viewmode viewmode);
    void playButtonPressed();

private:
    friend class Clock;

    struct Beat
    {
        Merivo::ibi_t beat;
        double time;
    };

    void clearBar();
    void repaintBackground();
    void stopClock();
    void showMuteIcon();
    void setBubble(const QString &name);
    void setShares(int low, int medium, int high);

    QWidget *m_container;
    QWidget *m_strip;
    Ui_StatusAndControlClass *m_form;
    AssessData *m_assess;
    Clock m_clock;
    bool m_recordingAllowed = true;
    int m_buttonSet = 1;
    int m_firstScoreTime = 0;
    bool m_appletConnected = false;
    std::forward_list<Beat> m_heartRateWindow;
    bool m_muted = false;
    InspectorModel *m_model = nullptr;
    StripHost *m_window;
    KyPixmap m_mutePixmap;
    KyPixmap m_volumePixmap;
    QIcon m_muteIcon;
    QIcon m_volumeIcon;
    double m_levelCounts[4] = {0, 0, 0, 0};
    Tcpxml *m_tcp = nullptr;
    int m_scoreCount = 0;
    int m_level = -1;
    float m_coherence = 0;
    int m_rememberedLevel = 0;
    int m_accumulated = 0;
    float m_achievementTotal = 0;
    bool m_hundredPlayed = false;
    int m_scoreTime = 0;
    int m_lastToneTime = 0;
};
