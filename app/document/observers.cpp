// The live-data registrations of a document controller and the pulse
// watchdog that rides on the beat registrations.

#include "documentcontroller.h"
#include "documentwindow.h"
#include "kylog.h"
#include "sensormanager.h"

namespace {

// Valid types are tested as one unbroken range, so the enumerators must stay consecutive with
// ScoreObserver lowest and LiveBeatObserver highest. A new type needs a place inside that range
// and a case in connectObserver.
bool validType(int type)
{
    return type >= DocumentController::ScoreObserver &&
           type <= DocumentController::LiveBeatObserver;
}

// Counted from the last beat: with a beat at second 100, the notice comes from second 106 on, and
// the stop at the first tick from second 131 on, because the stop compares with > and the notice
// with >=.
constexpr int kMissingAfterSeconds = 6;
constexpr int kStopAfterSeconds = 30;

} // namespace

SessionPulseTimeout::SessionPulseTimeout(DocumentController *owner)
    : QObject(owner)
    , controller(owner)
{
    timer.stop();
}

// The values do not matter here; the arrival of a beat is itself the sign of life that onTimer
// measures from.
void SessionPulseTimeout::onIbi(int, int, int)
{
    lastBeat = now();
}

void SessionPulseTimeout::onTimer()
{
    const time_t current = now();
    SensorManager *manager = controller->sensorManager();
    DocumentWindow *window = controller->window();
    // A lastBeat of 0 means no beat has come yet, so the wait for the first beat counts neither as
    // silence nor as a timeout.
    const bool silent = lastBeat != 0 && current - lastBeat >= kMissingAfterSeconds;
    if (!silent || (manager && manager->busy())) {
        // The line is cleared only if this watchdog wrote to it; otherwise each tick would wipe
        // messages shown by others.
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

void DocumentController::addObserver(ObserverType type, QObject *object, LiveDataObserver *observer,
                                     unsigned taken, int line)
{
    if (!object) {
        Ky::warn() << "setObserver without an observer, type" << int(type) << "line" << line;
        return;
    }
    for (const ObserverList &entry : qAsConst(m_observers)) {
        if (entry.type == type && entry.observer == object) {
            Ky::warn() << "void DocumentController::setObserver(DocumentController::ObserverType, "
                          "QObject *, int)"
                       << "observer already set Type" << int(type) << "Object:" << object
                       << "lines:" << entry.line << line;
            return;
        }
    }
    // The mask holds one bit per type: type 2 needs bit value 4 in taken. The range test comes
    // first because shifting by a negative or too large type is undefined.
    if (validType(type) && !(taken & (1u << type))) {
        Ky::warn() << "setObserver: the observer does not take type" << int(type) << object
                   << "line" << line;
        return;
    }
    // The first beat registration brings in the watchdog as a beat observer of its own; later ones
    // find it in the list and leave its timer alone.
    if (type == BeatObserver && !isObserverSet(BeatObserver, &m_pulseTimeout)) {
        m_pulseTimeout.timer.setInterval(1000);
        m_pulseTimeout.timer.start();
        // The unique connection matters when the watchdog's entry was removed through
        // unsetObserver, which leaves the timer's connection in place: a second one would run
        // onTimer twice per tick.
        connect(&m_pulseTimeout.timer, &QTimer::timeout, &m_pulseTimeout,
                &SessionPulseTimeout::onTimer, Qt::UniqueConnection);
        m_observers.append({BeatObserver, &m_pulseTimeout, __LINE__,
                            connectObserver(BeatObserver, &m_pulseTimeout, &m_pulseTimeout)});
    }
    // An invalid type is still listed, with an empty connection, so that a repeat is caught as a
    // duplicate and unsetObserver can find it. No data reaches it.
    if (!validType(type)) {
        m_observers.append({type, object, line, {}});
        Ky::warn() << "void DocumentController::setObserver(DocumentController::ObserverType, "
                      "QObject *, int)"
                   << "setObserver for invalid type:  " << int(type) << line;
        return;
    }
    m_observers.append({type, object, line, connectObserver(type, object, observer)});
}

// Object and observer are two views of one receiver: the first bounds the connection's life, the
// second is the raw pointer the lambda calls. The returned handle lets unsetObserver cut exactly
// this registration.
QMetaObject::Connection DocumentController::connectObserver(ObserverType type, QObject *object,
                                                            LiveDataObserver *observer)
{
    // The object is the connection's context: its end ends the connection,
    // and a receiver in another thread hears in its own.
    switch (type) {
    case ScoreObserver:
        return connect(m_sensorManager, &SensorManager::scoreChanged, object,
                       [observer](int level, int accumulated, float coherence, float heartRate,
                                  int *power, int timeMs) {
                           observer->onScore(level, accumulated, coherence, heartRate, power,
                                             timeMs);
                       });
    case BeatObserver:
        return connect(m_sensorManager, &SensorManager::ibiEvent, object,
                       [observer](int interval, int artifact, int timeMs) {
                           observer->onIbi(interval, artifact, timeMs);
                       });
    case PulseObserver:
        return connect(
            m_sensorManager, &SensorManager::ppgEvent, object,
            [observer](const QByteArray &batch, bool first) { observer->onPpg(batch, first); });
    case LiveBeatObserver:
        return connect(m_sensorManager, &SensorManager::realIbiEvent, object,
                       [observer](int interval, int artifact, int timeMs) {
                           observer->onRealIbi(interval, artifact, timeMs);
                       });
    }
    return {};
}

// Removes the first match and stops there, which is enough because addObserver refuses a second
// entry with the same type and object.
void DocumentController::unsetObserver(ObserverType type, QObject *observer, int line)
{
    for (int i = 0; i < m_observers.size(); ++i) {
        const ObserverList &entry = m_observers.at(i);
        if (entry.type != type || entry.observer != observer)
            continue;
        // Copied before removeAt, since entry refers into the list and is no longer valid once the
        // element is gone.
        const QMetaObject::Connection connection = entry.connection;
        m_observers.removeAt(i);
        if (!validType(type)) {
            Ky::warn() << "internal error.  unsetObserver for invalid type" << int(type);
            return;
        }
        disconnect(connection);
        return;
    }
    Ky::warn() << "Internal error, unset " << int(type) << observer << line;
}

void DocumentController::unsetObservers(ObserverType type)
{
    // The loop runs over a copy because unsetObserver removes entries from m_observers while it
    // goes on.
    const QList<ObserverList> registered = m_observers;
    for (const ObserverList &entry : registered) {
        if (entry.observer == &m_pulseTimeout) {
            m_pulseTimeout.timer.stop();
            // Back to "no beat yet": a beat time kept from this run would make the next one look
            // silent from its first tick.
            m_pulseTimeout.lastBeat = 0;
            disconnect(&m_pulseTimeout.timer, &QTimer::timeout, &m_pulseTimeout,
                       &SessionPulseTimeout::onTimer);
            m_pulseTimeout.missingShown = false;
        }
        if (entry.type == type)
            unsetObserver(type, entry.observer, entry.line);
    }
}

// Goes through the four valid types; entries listed under an invalid type are not touched.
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
