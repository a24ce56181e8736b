#pragma once

#include <QByteArray>
#include <QObject>
#include <QVector>

// Emits the four live-data signals of the sensor manager with exactly their
// signatures, and connects receivers to them by signature as the document
// controller does when a session starts. Stands in for the sensor manager in
// tests of receivers until that bus is built.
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

    // Connects the signal of the type to the receiver's slot of the same
    // signature (onScore, onIbi, onPpg, onRealIbi); false when the receiver
    // has no such slot.
    bool setObserver(ObserverType type, QObject *receiver);
    bool removeObserver(ObserverType type, QObject *receiver);

    // The same wiring from any sender of these four signals (the real sensor
    // manager included).
    static bool setObserver(QObject *bus, ObserverType type, QObject *receiver);
    static bool removeObserver(QObject *bus, ObserverType type, QObject *receiver);

    // A 240-byte pulse batch: 30 (time in ms, value) pairs of 32-bit integers
    // in host order.
    static QByteArray pulseBatch(const QVector<qint32> &values, qint32 firstTimeMs);

signals:
    void scoreChanged(int, int, float, float, int *, int);
    void ibiEvent(int, int, int);
    void ppgEvent(QByteArray, bool);
    void realIbiEvent(int, int, int);
};
