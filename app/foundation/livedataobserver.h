#pragma once

#include <QByteArray>

// What a receiver of a running session's live data hears: the score after
// each beat, the cleaned beat intervals, the pulse batches and the beats as
// the sensor gave them. A receiver overrides the kinds it takes; the others
// stay silent. The document controller connects the sensor manager's
// signals to these, so that a receiver without the method it is registered
// for is caught when the program is built or when it is registered.
class LiveDataObserver
{
public:
    virtual void onScore(int level, int accumulated, float coherence, float heartRate, int *power,
                         int timeMs);
    virtual void onIbi(int interval, int artifact, int timeMs);
    // 30 pulse samples as (time in ms, value) pairs; `first` marks the first
    // batch of a session.
    virtual void onPpg(const QByteArray &batch, bool first);
    virtual void onRealIbi(int interval, int artifact, int timeMs);

protected:
    // Receivers are deleted through their own class, never through this.
    ~LiveDataObserver() = default;
};
