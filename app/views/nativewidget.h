#pragma once

#include "kyuuid.h"
#include "livedataobserver.h"
#include "userclass.h"
#include "zidezuzdata.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <chrono>
#include <memory>

class IBViewController;
class NativeWidget;
class ZidezuzHost;
struct SessionData;

// The mandala view inside its dialog: turns each call into one on the
// dialog's own view controller.
class Zidezuz : public QWidget
{
    Q_OBJECT
public:
    using seconds = std::chrono::duration<double>;

    explicit Zidezuz(NativeWidget *nativeWidget);
    ~Zidezuz() override;

    QSize sizeHint() const override { return {150, 40}; }

    void reset(seconds breath);
    void sessionRequested(const SessionId *session, SessionData *data);
    void onIbi(int ibi, int artifactStatus, int msecs);
    void onScore(int curScore, int curAScore, float curEp, float curHrt, int *iPowerArray,
                 int msecs);
    void startSession();
    void stopSession();
    void setCurrentTime(int ms);
    void setChallenge(ChallengeLevel level);
    void setBreath(seconds breath);

    IBViewController *viewController() const { return m_controller; }

private:
    NativeWidget *m_nativeWidget;
    IBViewController *m_controller;
};

// The mandala window of a document window: follows a live or replayed
// session with the breathing mandala, the tick ring and two small graphs,
// and shows the session selected in the window when none runs.
class NativeWidget : public QDialog, public LiveDataObserver
{
    Q_OBJECT
public:
    using seconds = std::chrono::duration<double>;

    NativeWidget(seconds breathCycle, ZidezuzHost *host);
    ~NativeWidget() override;

    // True while the window records or replays.
    bool sessionRunning() const;
    ZidezuzHost *host() const { return m_host; }

    std::array<double, 5> blueCutoff{};
    std::array<double, 5> greenCutoff{};
    seconds breathCycle;
    Zidezuz *zidezuz = nullptr;
    std::unique_ptr<SessionData> sessionData;
    float scoreSum = 0;
    EggTimer eggTimer;
    LiveData liveData;
    int challenge = 1;
    GraphData hrvGraphData;
    GraphData cotGraphData;

signals:
    void showSignal(bool shown);

public slots:
    void sessionRequested(SessionId id, bool flag);
    void sessionSelected(SessionId id);
    void reset();
    void onIbi(int ibi, int artifactStatus, int msecs) override;
    void onScore(int curScore, int curAScore, float curEp, float curHrt, int *iPowerArray,
                 int msecs) override;
    // A session starts once, however often the window's menu states ask for
    // it while a recording runs, and ends once: the ring fills without
    // clearing, and the in-use setting is written at a session's end only.
    void stopSession();
    void startSession();
    void setChallenge(ChallengeLevel level);
    void onCurrentTime(int t);
    void onUpdateUser(const UserClass *user);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    ZidezuzHost *m_host;
    bool m_sessionRunning = false;
};
