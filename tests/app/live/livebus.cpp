#include "livebus.h"

#include <cstring>

namespace {

struct Wiring
{
    const char *signal;
    const char *slot;
};

Wiring wiring(LiveBus::ObserverType type)
{
    switch (type) {
    case LiveBus::Score:
        return {SIGNAL(scoreChanged(int, int, float, float, int *, int)),
                SLOT(onScore(int, int, float, float, int *, int))};
    case LiveBus::Beat:
        return {SIGNAL(ibiEvent(int, int, int)), SLOT(onIbi(int, int, int))};
    case LiveBus::PulseWave:
        return {SIGNAL(ppgEvent(QByteArray, bool)), SLOT(onPpg(QByteArray, bool))};
    case LiveBus::LiveBeat:
        break;
    }
    return {SIGNAL(realIbiEvent(int, int, int)), SLOT(onRealIbi(int, int, int))};
}

} // namespace

bool LiveBus::setObserver(ObserverType type, QObject *receiver)
{
    return setObserver(this, type, receiver);
}

bool LiveBus::removeObserver(ObserverType type, QObject *receiver)
{
    return removeObserver(this, type, receiver);
}

bool LiveBus::setObserver(QObject *bus, ObserverType type, QObject *receiver)
{
    const Wiring w = wiring(type);
    return bool(connect(bus, w.signal, receiver, w.slot));
}

bool LiveBus::removeObserver(QObject *bus, ObserverType type, QObject *receiver)
{
    const Wiring w = wiring(type);
    return disconnect(bus, w.signal, receiver, w.slot);
}

QByteArray LiveBus::pulseBatch(const QVector<qint32> &values, qint32 firstTimeMs)
{
    QByteArray batch(240, '\0');
    for (int i = 0; i < 30 && i < values.size(); ++i) {
        const qint32 pair[2] = {firstTimeMs + qint32(i) * 4, values.at(i)};
        std::memcpy(batch.data() + 8 * i, pair, sizeof pair);
    }
    return batch;
}
