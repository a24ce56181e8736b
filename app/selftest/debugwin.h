#pragma once

#include <QWidget>

// The developer window: it receives the live beats and scores of a
// recording while it is open. So far it is an empty window of its own; the
// live values it shows come with the diagnostics.
class DebugWin : public QWidget
{
    Q_OBJECT
public:
    // Creates and shows the window.
    explicit DebugWin(QWidget *parent);

public slots:
    virtual void onRealIbi(int interval, int, int timeMs);
    virtual void onScore(int level, int accumulated, float coherence, float heartRate, int *power,
                         int timeMs);
};
