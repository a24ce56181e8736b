/*
 * Feeds a dialog's mandala and two small graphs with session data, live scores and settings.
 * NativeWidget's slots bring the dialog's own counters, GraphData and SessionData up to date, then
 * pass the call to Zidezuz, which turns it into calls on the view controller. Stored sessions, the
 * challenge level and the current mode come from the host, which may be null; without it the
 * dialog falls back on defaults.
 */
#include "nativewidget.h"

#include "breathpacer.h"
#include "ibviewcontroller.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "sessiondata.h"
#include "usermodel.h"
#include "viewmode.h"
#include "zidezuzgraph.h"
#include "zidezuzhost.h"

#include <QShowEvent>

ZidezuzHost::~ZidezuzHost() = default;

// ---------------------------------------------------------------------------
// Zidezuz

Zidezuz::Zidezuz(NativeWidget *nativeWidget)
    : QWidget(nativeWidget)
    , m_nativeWidget(nativeWidget)
    , m_controller(new IBViewController(nativeWidget, this))
{
    // Each graph controller gets the address of a GraphData inside the dialog; those members are
    // already constructed, since this runs from the body of NativeWidget's constructor.
    m_controller->cot = new GraphController(&nativeWidget->cotGraphData, m_controller->cotView);
    m_controller->hrv = new GraphController(&nativeWidget->hrvGraphData, m_controller->hrvView);
    m_controller->cot->graph->ibViewController = m_controller;
    m_controller->hrv->graph->ibViewController = m_controller;
    m_controller->setup();

    const QSize size = m_controller->size();
    nativeWidget->resize(size);
    resize(size);
    nativeWidget->setMinimumSize(size);
    nativeWidget->setMaximumSize(size);
}

Zidezuz::~Zidezuz() = default;

void Zidezuz::reset(seconds breath)
{
    m_controller->breathCycleTime = breath;
    m_controller->sessionRequested(nullptr, nullptr);
}

void Zidezuz::sessionRequested(const SessionId *session, SessionData *data)
{
    m_controller->sessionRequested(session, data);
}

void Zidezuz::onIbi(int ibi, int artifactStatus, int msecs)
{
    m_controller->onIBI(ibi, artifactStatus, msecs);
}

void Zidezuz::onScore(int curScore, int curAScore, float curEp, float curHrt, int *iPowerArray,
                      int msecs)
{
    m_controller->cot->graph->onScore(curScore, curAScore, curEp, curHrt, iPowerArray, msecs);
    m_controller->lastRGBScore = curScore;
    m_controller->redrawTicks();
}

void Zidezuz::startSession()
{
    m_controller->startSession();
}

void Zidezuz::stopSession()
{
    m_controller->animateZidezuz(false);
    // -1 lies outside the levels 0 to 2 that NativeWidget counts, so no real score stays behind.
    m_controller->lastRGBScore = -1;
    m_controller->redrawTicks();
}

void Zidezuz::setCurrentTime(int ms)
{
    m_controller->setCurrentTime(ms);
}

void Zidezuz::setChallenge(ChallengeLevel level)
{
    m_controller->setChallenge(level);
    m_controller->cot->graphBackground->refresh();
}

void Zidezuz::setBreath(seconds breath)
{
    const seconds old = m_controller->breathCycleTime;
    m_controller->breathCycleTime = breath;
    // An unchanged cycle leaves the animation alone; a new one is stored before the restart.
    if (old != breath) {
        m_controller->animateZidezuz(false);
        m_controller->animateZidezuz(true);
    }
}

// ---------------------------------------------------------------------------
// NativeWidget

namespace {

// The limit tables hold scores, not the ratios passed in here. A ratio written as 0.6f arrives as
// about 0.60000002, since float's rounding survives the widening.
double cutoff(double ratio)
{
    return PrimaryTable::Gamification::coherenceScore(ratio, false);
}

} // namespace

NativeWidget::NativeWidget(seconds cycle, ZidezuzHost *host)
    : QDialog(host ? host->windowWidget() : nullptr)
    , breathCycle(cycle)
    , m_host(host)
{
    // The blue and green limits of levels 1 to 4; index 0 stays empty.
    blueCutoff = {0, cutoff(double(0.6f)), cutoff(double(0.9f)), cutoff(5), cutoff(55)};
    // The level is the index: entry 2 holds the scores for ratios 0.9 (blue) and 7 (green). Both
    // tables are filled before Zidezuz's constructor receives this dialog.
    greenCutoff = {0, cutoff(1.5), cutoff(7), cutoff(55), cutoff(400)};

    zidezuz = new Zidezuz(this);

    if (m_host) {
        if (BreathPacer *pacer = m_host->breathPacer(); pacer && pacer->isVisible())
            pacer->setShow(false);
        if (UserModel *users = m_host->getUserModel())
            connect(users, &UserModel::updateUserSignal, this, &NativeWidget::onUpdateUser);
    }
    setAutoFillBackground(true);
}

NativeWidget::~NativeWidget() = default;

// Asks the host's mode, independently of m_sessionRunning, which follows startSession() and
// stopSession(); false without a host or a mode.
bool NativeWidget::sessionRunning() const
{
    Viewmode *mode = m_host ? m_host->getViewmode() : nullptr;
    return mode && (mode->isRecording() || mode->isReplaying());
}

void NativeWidget::onScore(int curScore, int curAScore, float curEp, float curHrt, int *iPowerArray,
                           int msecs)
{
    if (curScore >= 0 && curScore <= 2) {
        ++liveData.levelCounts[size_t(curScore)];
        liveData.time = msecs;
        ++liveData.count;
    }
    float medium = 0;
    float high = 0;
    // After scores 0, 0, 1 and 2 both shares are 0.25. A score outside 0 to 2 is not counted but
    // is still passed on, so the count can be zero here.
    if (liveData.count > 0) {
        medium = float(liveData.levelCounts[1]) / float(liveData.count);
        high = float(liveData.levelCounts[2]) / float(liveData.count);
    }
    eggTimer.incr(medium, high);
    zidezuz->onScore(curScore, curAScore, curEp, curHrt, iPowerArray, msecs);
}

void NativeWidget::onIbi(int ibi, int artifactStatus, int msecs)
{
    liveData.time = msecs;
    zidezuz->onIbi(ibi, artifactStatus, msecs);
}

void NativeWidget::sessionRequested(SessionId id, bool)
{
    // A stored session keeps level 1; a null id takes the host's level.
    challenge = 1;
    sessionData = std::make_unique<SessionData>();
    if (id.isNull()) {
        if (m_host)
            challenge = m_host->challengeLevel();
    } else if (m_host) {
        m_host->setupSessionData(id, *sessionData, false);
    }
    hrvGraphData.challenge = challenge;
    cotGraphData.challenge = challenge;
    // The id is this call's own copy, so its address holds only until the return; the SessionData
    // lasts until the next request replaces it.
    zidezuz->sessionRequested(&id, sessionData.get());
}

void NativeWidget::sessionSelected(SessionId id)
{
    reset();
    sessionRequested(id, false);
}

void NativeWidget::reset()
{
    scoreSum = 0;
    // Passes null pointers to the controller before sessionRequested() below frees the old
    // SessionData.
    zidezuz->reset(breathCycle);
    liveData.clear();
    sessionRequested(SessionId(), false);
}

void NativeWidget::startSession()
{
    if (m_sessionRunning)
        return;
    m_sessionRunning = true;
    eggTimer.reset();
    zidezuz->startSession();
}

void NativeWidget::stopSession()
{
    if (!m_sessionRunning)
        return;
    m_sessionRunning = false;
    if (m_host)
        m_host->storeSetting(PrefStrings::ZIDEZUZ_IN_USE_AT_SESSION_END, isVisible());
    eggTimer.reset();
    zidezuz->stopSession();
}

void NativeWidget::setChallenge(ChallengeLevel level)
{
    challenge = level;
    hrvGraphData.challenge = level;
    cotGraphData.challenge = level;
    zidezuz->setChallenge(level);
}

void NativeWidget::onCurrentTime(int t)
{
    zidezuz->setCurrentTime(t);
}

void NativeWidget::onUpdateUser(const UserClass *user)
{
    if (user)
        zidezuz->setBreath(seconds(user->getBreathCycleTimeMSecs()));
}

void NativeWidget::showEvent(QShowEvent *event)
{
    // During a recording or replay a request would replace the current SessionData, so the dialog
    // then just appears. Otherwise it requests the mode's session, or a null id without a mode.
    if (!sessionRunning()) {
        Viewmode *mode = m_host ? m_host->getViewmode() : nullptr;
        sessionRequested(mode ? mode->sessionId() : SessionId(), false);
    }
    emit showSignal(true);
    QDialog::showEvent(event);
}

// Hiding only signals: scores and intervals are still taken in while the dialog is hidden.
void NativeWidget::hideEvent(QHideEvent *event)
{
    emit showSignal(false);
    QDialog::hideEvent(event);
}
