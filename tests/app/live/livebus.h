#pragma once

#include "livedataobserver.h"

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <type_traits>

// Emits the four live-data signals of the sensor manager with exactly their
// signatures, and connects receivers to them as the document controller does
// when a session starts. Stands in for the sensor manager in tests of
// receivers.
class LiveBus : public QObject
{
    Q_OBJECT
public:
    // The document controller's observer types.
    enum ObserverType
    {
        Score = 0,
        Beat = 1,
        PulseWave = 2,
        LiveBeat = 3,
    };

    using QObject::QObject;

    // Connects the signal of the type to the receiver's own override of the
    // matching method (onScore, onIbi, onPpg, onRealIbi); false when the
    // receiver keeps the silent default for it.
    template <class Receiver>
    bool setObserver(ObserverType type, Receiver *receiver)
    {
        return setObserver(this, type, receiver);
    }
    template <class Receiver>
    bool removeObserver(ObserverType type, Receiver *receiver)
    {
        return removeObserver(this, type, receiver);
    }

    // The same wiring from any sender of these four signals (the real sensor
    // manager included).
    template <class Bus, class Receiver>
    static bool setObserver(Bus *bus, ObserverType type, Receiver *receiver)
    {
        return wire(true, bus, type, receiver);
    }
    template <class Bus, class Receiver>
    static bool removeObserver(Bus *bus, ObserverType type, Receiver *receiver)
    {
        return wire(false, bus, type, receiver);
    }

    // A 240-byte pulse batch: 30 (time in ms, value) pairs of 32-bit integers
    // in host order.
    static QByteArray pulseBatch(const QVector<qint32> &values, qint32 firstTimeMs);

signals:
    void scoreChanged(int, int, float, float, int *, int);
    void ibiEvent(int, int, int);
    void ppgEvent(QByteArray, bool);
    void realIbiEvent(int, int, int);

private:
    template <class C, class R, class... A>
    static C *ownerOf(R (C::*)(A...));

    template <class Bus, class Signal, class Receiver, class Slot>
    static bool link(bool attach, Bus *bus, Signal signal, Receiver *receiver, Slot slot)
    {
        using Owner = std::remove_pointer_t<decltype(ownerOf(slot))>;
        if constexpr (std::is_same_v<Owner, LiveDataObserver>) {
            return false;
        } else {
            if (attach)
                return bool(QObject::connect(bus, signal, receiver, slot));
            return QObject::disconnect(bus, signal, receiver, slot);
        }
    }

    template <class Bus, class Receiver>
    static bool wire(bool attach, Bus *bus, ObserverType type, Receiver *receiver)
    {
        switch (type) {
        case Score:
            return link(attach, bus, &Bus::scoreChanged, receiver, &Receiver::onScore);
        case Beat:
            return link(attach, bus, &Bus::ibiEvent, receiver, &Receiver::onIbi);
        case PulseWave:
            return link(attach, bus, &Bus::ppgEvent, receiver, &Receiver::onPpg);
        case LiveBeat:
            break;
        }
        return link(attach, bus, &Bus::realIbiEvent, receiver, &Receiver::onRealIbi);
    }
};
