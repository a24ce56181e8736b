#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The mandala's breath: a side running evenly from `from` to `to` in half a
// breath and back in the next half, breath after breath until stopped. It
// wakes the event loop only when the side as drawn, on whole pixels, changes
// from one frame to the next, instead of at every frame of the screen.
class BreathMotion : public QObject
{
    Q_OBJECT
public:
    explicit BreathMotion(QObject *parent = nullptr);

    void start(double from, double to, int halfMs);
    void stop();

    bool isRunning() const { return m_running; }
    double from() const { return m_from; }
    double to() const { return m_to; }
    int halfMs() const { return m_halfMs; }
    // Half breaths done since the start.
    int halves() const;
    // The side `ms` after the start.
    double sideAt(qint64 ms) const;
    // Milliseconds from one frame of the screen to the next.
    static int frameMs();

signals:
    // The side now, each time the drawn side changes.
    void sideChanged(double side);

private:
    void step();

    QElapsedTimer m_clock;
    QTimer m_timer;
    double m_from = 0;
    double m_to = 0;
    int m_halfMs = 0;
    long m_drawn = -1;
    bool m_running = false;
};
