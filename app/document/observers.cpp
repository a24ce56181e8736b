// The live-data registrations of a document controller and the pulse
// watchdog that rides on the beat registrations.

#include "documentcontroller.h"
#include "documentwindow.h"
#include "kylog.h"
#include "sensormanager.h"

namespace {

// The signal and slot of each observer kind, as SIGNAL() and SLOT() spell them.
struct ObserverConnection
{
    const char *signal;
    const char *slot;
};

const ObserverConnection kObserverConnections[] = {
    {SIGNAL(scoreChanged(int, int, float, float, int *, int)),
     SLOT(onScore(int, int, float, float, int *, int))},
    {SIGNAL(ibiEvent(int, int, int)), SLOT(onIbi(int, int, int))},
    {SIGNAL(ppgEvent(QByteArray, bool)), SLOT(onPpg(QByteArray, bool))},
    {SIGNAL(realIbiEvent(int, int, int)), SLOT(onRealIbi(int, int, int))},
};

bool validType(int type)
{
    return type >= DocumentController::ScoreObserver &&
           type <= DocumentController::LiveBeatObserver;
}

constexpr int kMissingAfterSeconds = 6;
constexpr int kStopAfterSeconds = 30;

} // namespace

SessionPulseTimeout::SessionPulseTimeout(DocumentController *owner)
    : QObject(owner)
    , controller(owner)
{
    timer.stop();
}

void SessionPulseTimeout::onIbi(int, int, int)
{
    lastBeat = now();
}

void SessionPulseTimeout::onTimer()
{
    const time_t current = now();
    SensorManager *manager = controller->sensorManager();
    DocumentWindow *window = controller->window();
    const bool silent = lastBeat != 0 && current - lastBeat >= kMissingAfterSeconds;
    if (!silent || (manager && manager->busy())) {
        if (missingShown && window)
            window->info(QString(), false);
        missingShown = false;
    } else if (!missingShown) {
        if (window)
            window->info(tr("Missing pulse..."), false);
        missingShown = true;
    }
    if (lastBeat != 0 && current - lastBeat > kStopAfterSeconds) {
        controller->stopRecordingOrReplaying();
        if (window)
            window->info(tr("Pulse Timed out"), true);
    }
}

void DocumentController::setObserver(ObserverType type, QObject *observer, int line)
{
    for (const ObserverList &entry : qAsConst(m_observers)) {
        if (entry.type == type && entry.observer == observer) {
            Ky::warn() << "void DocumentController::setObserver(DocumentController::ObserverType, "
                          "QObject *, int)"
                       << "observer already set Type" << int(type) << "Object:" << observer
                       << "lines:" << entry.line << line;
            return;
        }
    }
    if (type == BeatObserver && !isObserverSet(BeatObserver, &m_pulseTimeout)) {
        m_pulseTimeout.timer.setInterval(1000);
        m_pulseTimeout.timer.start();
        connect(&m_pulseTimeout.timer, &QTimer::timeout, &m_pulseTimeout,
                &SessionPulseTimeout::onTimer, Qt::UniqueConnection);
        m_observers.append({BeatObserver, &m_pulseTimeout, __LINE__});
        connect(m_sensorManager, &SensorManager::ibiEvent, &m_pulseTimeout,
                &SessionPulseTimeout::onIbi);
    }
    m_observers.append({type, observer, line});
    if (!validType(type)) {
        Ky::warn() << "void DocumentController::setObserver(DocumentController::ObserverType, "
                      "QObject *, int)"
                   << "setObserver for invalid type:  " << int(type) << line;
        return;
    }
    const ObserverConnection &connection = kObserverConnections[type];
    connect(m_sensorManager, connection.signal, observer, connection.slot);
}

void DocumentController::setObservers(int line, ObserverType type, QObject *o1, QObject *o2,
                                      QObject *o3, QObject *o4, QObject *o5, QObject *o6,
                                      QObject *o7, QObject *o8, QObject *o9, QObject *o10)
{
    setObserver(type, o1, line);
    for (QObject *observer : {o2, o3, o4, o5, o6, o7, o8, o9, o10}) {
        if (observer)
            setObserver(type, observer, line);
    }
}

void DocumentController::unsetObserver(ObserverType type, QObject *observer, int line)
{
    for (int i = 0; i < m_observers.size(); ++i) {
        const ObserverList &entry = m_observers.at(i);
        if (entry.type != type || entry.observer != observer)
            continue;
        m_observers.removeAt(i);
        if (!validType(type)) {
            Ky::warn() << "internal error.  unsetObserver for invalid type" << int(type);
            return;
        }
        const ObserverConnection &connection = kObserverConnections[type];
        disconnect(m_sensorManager, connection.signal, observer, connection.slot);
        return;
    }
    Ky::warn() << "Internal error, unset " << int(type) << observer << line;
}

void DocumentController::unsetObservers(ObserverType type)
{
    const QList<ObserverList> registered = m_observers;
    for (const ObserverList &entry : registered) {
        if (entry.observer == &m_pulseTimeout) {
            m_pulseTimeout.timer.stop();
            m_pulseTimeout.lastBeat = 0;
            disconnect(&m_pulseTimeout.timer, &QTimer::timeout, &m_pulseTimeout,
                       &SessionPulseTimeout::onTimer);
            m_pulseTimeout.missingShown = false;
        }
        if (entry.type == type)
            unsetObserver(type, entry.observer, entry.line);
    }
}

void DocumentController::unsetAllObservers()
{
    for (ObserverType type : {ScoreObserver, BeatObserver, PulseObserver, LiveBeatObserver})
        unsetObservers(type);
}

bool DocumentController::isObserverSet(ObserverType type, QObject *observer) const
{
    for (const ObserverList &entry : m_observers) {
        if (entry.type == type && entry.observer == observer)
            return true;
    }
    return false;
}
